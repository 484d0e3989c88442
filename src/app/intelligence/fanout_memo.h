#pragma once
// The fan-outs of the properties of one loaded document, found once for all the tabs that show
// them: the fan-out, coverage and trends tabs of a page build read the same document, and a tab
// built when it is first shown reads it again. Safe to call from any thread.

#include "core/store/doc.h"
#include "core/store/fanouts.h"

#include <memory>
#include <string>

namespace Tarrow::App {

// The fan-outs of `host` in `doc` with the burst window, as Store::FanOuts gives them. They are
// kept while the document lives and the culture that writes and orders their starts is the same.
Core::Store::SharedFanOuts FanOutsOf(const std::shared_ptr<const Core::TarrowDoc>& doc,
                                     const std::string& host);

// The same as a source for the core's reports over several properties; holds `doc` while it lives.
Core::Store::FanOutSource FanOutSourceOf(std::shared_ptr<const Core::TarrowDoc> doc);

}  // namespace Tarrow::App
