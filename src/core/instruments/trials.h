#pragma once
// Page-change trials, kept in "trials.json" in the data folder: the owner registers a change to
// one page at the moment of making it, and the trial is scored from the store document whenever
// its results are asked for: the page's verified citations per day after the change against
// before it, less the same difference over a control arm of pages left alone. Trials never
// change after registration; scores are not stored.

#include "core/base/time.h"
#include "core/store/doc.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarrow::Core {

using PageList = std::vector<std::optional<std::string>>;

// One registered trial; the members carry the names of the file's members.
struct Trial {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> site;
    std::optional<std::string> page;
    std::optional<std::string> hyp;
    std::optional<std::string> changed;  // UTC "yyyy-MM-ddTHH:mm:ss", the instant of the change
    int32_t days = 14;                   // length of the baseline and of the trial period
    bool cross = true;                   // every page of every other property joins the control arm
    PageList controls;                   // empty: every other page of the property
    friend bool operator==(const Trial&, const Trial&) = default;
};

// The score of one trial; rates are verified citations per day (per control page for the arm).
struct TrialResult {
    ::Tarrow::Core::Trial Trial;
    std::string Verdict;  // "PENDING", "WORKED", "BACKFIRED", "PLATFORM" or "NOTHING"
    std::string Text;
    double Before = 0;
    double After = 0;
    double ControlBefore = 0;
    double ControlAfter = 0;
    double PageDelta = 0;
    double ControlDelta = 0;
    double Net = 0;
    int32_t Days = 0;
    int32_t DaysIn = 0;  // whole days since the change, from 0 to Days
    bool Done = false;   // the trial period is over
};

namespace Trials {

inline constexpr std::string_view kFile = "trials.json";

// Every trial, newest change first; empty when the file is missing or unreadable.
std::vector<Trial> All();
// Writes the file in the list's order. Throws when it cannot be written.
void Save(const std::vector<Trial>& items);
// Registers a trial whose change is made now. Throws std::invalid_argument, before anything is
// written, when its baseline or period would leave the dates the program can count, and
// std::system_error when the file cannot be written.
Trial Start(const std::optional<std::string>& name, const std::optional<std::string>& site,
            const std::optional<std::string>& page, const std::optional<std::string>& hypothesis,
            int32_t days, bool cross, const std::optional<PageList>& controls = std::nullopt);
// Verified citations per day of the host's pages (matched whole, ignoring case): before in
// [baselineStart, change), after in [change, min(periodEnd, now)]; each over at least one day.
std::pair<double, double> Rates(const TarrowDoc& doc, const std::optional<std::string>& host,
                                const PageList& pages, Time::Instant baselineStart, Time::Instant change,
                                Time::Instant periodEnd, Time::Instant now);
// Scores one trial at the current instant. A trial whose baseline or period leaves the dates
// the program can count scores PENDING with a text saying it cannot be scored.
TrialResult Score(const TarrowDoc& doc, const Trial& t);
// One score per trial, in the order of All().
std::vector<TrialResult> Results(const TarrowDoc& doc);

}  // namespace Trials
}  // namespace Tarrow::Core
