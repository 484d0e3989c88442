// The time measures of the staleness board, the names of its states and its export table.

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/store/health.h"

namespace Tarrow::Core::Store {

namespace {

// The fixed culture keeps stored dates from being read differently under another user's regional
// settings.
std::optional<Time::Instant> ParseTime(std::string_view s) {
    if (s.empty()) return std::nullopt;
    return Format::ParseDate(s, Culture::Invariant());
}

// Takes strings and string views alike, since the loop reads either as a view. With an end of 31
// May and 30 days, the window starts on 1 May and its middle is 16 May; citations on the 3rd, 5th
// and 20th give 1 - 2 = -1.
template <class Times>
double Slope(const Times& times, std::string_view end, int32_t days) {
    if (times.size() < 2) return 0;
    const auto last = ParseTime(end);
    if (!last) return 0;
    const std::chrono::seconds span(int64_t(days) * 86400);
    const Time::Instant start = *last - span;
    // Halving seconds rather than days keeps odd windows exact: 7 days split at 3.5.
    const Time::Instant middle = *last - span / 2;  // half days count
    int64_t older = 0, newer = 0;
    for (std::string_view t : times) {
        const auto when = ParseTime(t);
        if (!when || *when < start) continue;
        // A time exactly at the middle belongs to the newer half, one exactly at the start to the
        // older.
        if (*when < middle)
            ++older;
        else
            ++newer;
    }
    return static_cast<double>(newer - older);
}

}  // namespace

// Counts full 24-hour spans, not calendar days: noon on the 1st to 11:00 on the 3rd is 47 hours
// and gives 1. A result of 0 doesn't tell a short span from an unreadable time.
int32_t DaysBetween(std::string_view from, std::string_view to) {
    const auto a = ParseTime(from);
    const auto b = ParseTime(to);
    if (!a || !b || *b <= *a) return 0;
    return Sat32((*b - *a).count() / 86400);
}

double HalfSlope(const std::vector<std::string>& times, std::string_view end, int32_t days) {
    return Slope(times, end, days);
}

double HalfSlope(const std::vector<std::string_view>& times, std::string_view end, int32_t days) {
    return Slope(times, end, days);
}

// There is no default case, so a compiler can warn when a new state lacks a name here.
std::string StateName(PageState state) {
    switch (state) {
        case PageState::Gone404:
            return "Gone404";
        case PageState::RedWentCold:
            return "RedWentCold";
        case PageState::RedNeverEarned:
            return "RedNeverEarned";
        case PageState::Opportunity:
            return "Opportunity";
        case PageState::Amber:
            return "Amber";
        case PageState::GreenFlagged:
            return "GreenFlagged";
        case PageState::Green:
            return "Green";
        case PageState::Grey:
            return "Grey";
        case PageState::Retired:
            return "Retired";
    }
    return Format::Number(static_cast<int32_t>(state), "", Culture::Invariant());
}

Table HealthTable(const TarrowDoc& doc, const HostFilter& hosts, int32_t days) {
    Table table;
    // The cells of each row below follow this order, so a column must be added or moved in both
    // places.
    table.Header = {"page",   "property",   "state",      "since",    "verified",
                    "forced", "unverified", "days_quiet", "position", "why"};
    for (const PageHealth& h : Health(doc, hosts, days)) {
        // DaysQuiet below 0 and a position of 0 mean no value and become empty cells, while a
        // quiet time of 0 days is written as 0.
        table.Rows.push_back(
            {h.Path, h.Host, StateName(h.State), h.Since, int64_t(h.Verified), int64_t(h.Forced),
             int64_t(h.Unverified), h.DaysQuiet < 0 ? Cell(std::string()) : Cell(int64_t(h.DaysQuiet)),
             h.Position > 0 ? Format::Number(h.Position, "F1", Culture::Current()) : std::string(), h.Why});
    }
    return table;
}

}  // namespace Tarrow::Core::Store
