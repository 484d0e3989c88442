#pragma once
// The staleness board: one health state and a one-line reason for every page of the chosen
// properties, judged over a window of days, and the same rows as an export table. Pure queries
// over the document the caller loaded.

#include "core/store/access.h"
#include "core/store/doc.h"
#include "core/store/table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Store {

// The numeric order is the board's order, most urgent first.
enum class PageState : int32_t {
    Gone404 = 0,
    RedWentCold = 1,
    RedNeverEarned = 2,
    Opportunity = 3,
    Amber = 4,
    GreenFlagged = 5,
    Green = 6,
    Grey = 7,
    Retired = 8,
};

// "Gone404", "RedWentCold", ...; the number for a value without a name.
std::string StateName(PageState state);

struct PageHealth {
    std::string Host;
    std::string Path;
    PageState State = PageState::Gone404;
    std::string Why;
    std::string Since;       // earliest 404/410 error time of a gone page
    std::string LastCited;   // latest verified citation
    std::string FirstCrawl;  // the property's coverage start
    double Position = 0;     // latest Search Console position
    int32_t Verified = 0;    // verified citations, forced ones taken out
    int32_t Forced = 0;
    int32_t Unverified = 0;  // timeline entries under labels that do not count
    int32_t DaysQuiet = -1;  // latest verified citation to the end of the logs; -1 when not computed
    int32_t CoverageDays = 0;
    int32_t AgeAtCite = -1;  // last change to the day of the latest verified citation; -1 when not computed
    bool HasSearchData = false;
    bool OverYear = false;  // AgeAtCite above 365
    friend bool operator==(const PageHealth&, const PageHealth&) = default;
};

// Every page of the covered properties that are not removed, ordered by state, then by verified
// citations (most first); ties keep document order.
std::vector<PageHealth> Health(const TarrowDoc& doc, const HostFilter& hosts, int32_t days);
// The rows of Health as the "health" export table.
Table HealthTable(const TarrowDoc& doc, const HostFilter& hosts, int32_t days);

// Whole days from `from` to `to` (times or days), truncated; 0 when negative or when either
// is absent or does not parse.
int32_t DaysBetween(std::string_view from, std::string_view to);

// Citations in the later half of the `days` before `end` (times after `end` included) less those
// in the earlier half; times before the window are ignored. 0 with fewer than two times or when
// `end` does not parse. Negative means the page is cited less than before.
double HalfSlope(const std::vector<std::string>& times, std::string_view end, int32_t days);
double HalfSlope(const std::vector<std::string_view>& times, std::string_view end, int32_t days);

}  // namespace Tarrow::Core::Store
