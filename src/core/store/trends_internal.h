#pragma once
// What the parts of the trend report share: the counted citations as rows.

#include "core/base/time.h"
#include "core/store/fanouts.h"
#include "core/store/trends.h"

#include <string>
#include <vector>

namespace Tarrow::Core::Store::TrendParts {

struct CiteRow {
    std::string Day;    // the first ten characters of the time text
    std::string Month;  // the first seven of the day
    std::string Family;
    std::string Path;
    Time::Instant Time;  // the earliest representable instant when the text does not read as one
};

// Rising and fading pages, first-ever citations, page pairs and subjects; `report` already has
// its first and last day.
void PageMoves(const std::vector<CiteRow>& rows, TrendReport& report);
void FirstEver(const std::vector<CiteRow>& rows, TrendReport& report);
void Pairs(const std::vector<FanOut>& fanouts, TrendReport& report);
void Subjects(const std::vector<FanOut>& fanouts, TrendReport& report);

}  // namespace Tarrow::Core::Store::TrendParts
