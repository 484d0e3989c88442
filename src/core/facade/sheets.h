#pragma once
// The working sheet of one page of a fan-out: a printable HTML page that states the burst,
// shows the page's click tier, lists the pages pulled together and offers an editable notes
// area. Filled from a fixed template; every outside text is HTML-escaped. Real hosts and
// paths only: nothing here goes through the demo pseudonyms.

#include "core/store/fanouts.h"

#include <string>
#include <string_view>

namespace Tarrow::Core::Sheets {

// The whole sheet for `page` of the fan-out, the version text in its footer. A page that is
// not among the fan-out's pages marks no row as its own.
std::string EventSheet(const Store::FanOut& fanOut, std::string_view page, std::string_view version);

// The words and the colour of a click tier; a value outside the four tiers reads as NoClick.
std::string_view TierWords(Store::ClickTier tier);
std::string_view TierColour(Store::ClickTier tier);

// & < > and the double quote as entities, in that order; apostrophes stay as they are.
std::string Esc(std::string_view text);

}  // namespace Tarrow::Core::Sheets
