#pragma once
// The card of one property on THE TARROW page: its verified citations, the last week, the pages
// cited and the visitors sent back, the engines that cite it and how much log the figures rest
// on. The page supplies the actions; a card only wires them to its links and badge.

#include "app/shell/widgets.h"

#include "core/store/queries.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Tarrow::App {

namespace Cards {

// Called with the card's host; an empty function means the card offers no such action.
using Action = std::function<void(const std::string& host)>;

// The whole card of one property; change is the marker of the last scan (0: none).
Box* Build(const Core::Store::Card& card, const Action& csv, const Action& report, int64_t change,
           const Action& dismiss, const Action& remove);
// How sure a figure is: 0 verified, 1 settling, anything else an estimate.
Box* MarginPill(int kind);
// The amber badge of a non-zero change; a press on it dismisses the marker.
Box* ChangeBadge(const std::string& host, int64_t change, const Action& dismiss);

}  // namespace Cards
}  // namespace Tarrow::App
