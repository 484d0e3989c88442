#pragma once
// What the parts of the trend report share: the counted citations as rows.

#include "core/base/time.h"
#include "core/store/fanouts.h"
#include "core/store/trends.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Store::TrendParts {

// A row names the texts of the document it was read from and the family names of the call
// that made it; it lives no longer than either.
struct CiteRow {
    std::string_view Day;    // the first ten characters of the time text
    std::string_view Month;  // the first seven of the day
    std::string_view Family;
    std::string_view Path;
    Time::Instant Time;     // the earliest representable instant when the text does not read as one
    uint32_t FamilyNo = 0;  // the family's number among the families of the call
};

// Rising and fading pages, first-ever citations, page pairs and subjects; `report` already has
// its first and last day.
void PageMoves(const std::vector<CiteRow>& rows, TrendReport& report);
void FirstEver(const std::vector<CiteRow>& rows, TrendReport& report);
using FanOutRefs = std::vector<const FanOut*>;
void Pairs(const FanOutRefs& fanouts, TrendReport& report);
void Subjects(const FanOutRefs& fanouts, TrendReport& report);
void Pairs(const std::vector<FanOut>& fanouts, TrendReport& report);
void Subjects(const std::vector<FanOut>& fanouts, TrendReport& report);

}  // namespace Tarrow::Core::Store::TrendParts
