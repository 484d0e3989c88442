#pragma once
// A complete text form of a scan result, so that two results can be compared whole and a
// difference shows where it is.

#include "core/engine/engine.h"

#include <string>

namespace Tarrow::Test {

std::string Dump(const Tarrow::Core::ScanResult& r);

}  // namespace Tarrow::Test
