#pragma once
// The lab of prompt experiments, kept in "lab.json" in the data folder. The owner registers a
// question before asking an engine; the first scan whose log reaches past the end of its
// window grades it once: the engine's answer-time fetches of the property inside the window,
// how soon the first came, and which pages were taken. Every operation reads the file afresh.

#include "core/base/time.h"
#include "core/engine/engine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::Core {

// One registered experiment; the members carry the names of the file's members.
struct Experiment {
    std::optional<std::string> id;
    std::optional<std::string> series;  // blank: no series
    std::optional<std::string> engine;  // "Any" or an engine name
    std::optional<std::string> prompt;
    std::optional<std::string> tier;
    std::optional<std::string> site;  // "Any" or blank: every property
    std::optional<std::string> target;
    std::optional<std::string> t0;  // UTC "yyyy-MM-ddTHH:mm:ss", start of the window
    int32_t win = 20;               // minutes
    std::optional<std::string> notes;
    bool resolved = false;
    bool confounded = false;
    int32_t fetches = 0;
    double lag = -1;  // seconds from t0 to the first fetch; -1 when none
    std::vector<std::optional<std::string>> pages;
    std::optional<bool> mentioned;
    std::optional<bool> cited;
};

struct LabResult {
    Experiment Item;
    std::string Verdict;
    std::string Text;
};

namespace Lab {

struct Board {
    int32_t Earned = 0, Rejected = 0, Parametric = 0, Invisible = 0, Pending = 0, Confounded = 0;
    int32_t Total() const { return Earned + Rejected + Parametric + Invisible; }
    double UseRate() const;
    double WeightShare() const;
};

struct SeriesRow {
    std::string Name;
    std::optional<std::string> Engine, Site, Tier, Prompt;
    int32_t Count = 0, Fetched = 0, Mentioned = 0, Scored = 0;
    double FetchRate() const;
    std::pair<double, double> Ci95() const;  // Wilson score interval at 95 %
    std::string Strength() const;
};

inline constexpr std::string_view kFile = "lab.json";

// Every experiment, newest first; empty when the file is missing or unreadable.
std::vector<Experiment> All();
// Writes the file in the list's order. Throws when it cannot be written.
void Save(const std::vector<Experiment>& items);
// Registers an experiment whose window opens now. Throws when the file cannot be written.
Experiment Start(const std::optional<std::string>& engine, const std::optional<std::string>& prompt,
                 const std::optional<std::string>& tier, const std::optional<std::string>& site,
                 const std::optional<std::string>& target, int32_t window,
                 const std::optional<std::string>& series);
// The message when a running experiment on the engine and property blocks a new one.
std::optional<std::string> Conflict(const std::optional<std::string>& engine,
                                    const std::optional<std::string>& site, int32_t window);
// Grades every open experiment whose window the scan's log covers; writes only when one was.
void Resolve(const ScanResult& scan);
// Whether x's window overlaps (start, end); windows that only touch do not.
bool Overlaps(const Experiment& x, Time::Instant start, Time::Instant end);
// Whether a host passes a site filter (blank or "Any" passes every host).
bool SiteMatches(std::string_view host, std::string_view filter);
// One verdict per experiment, newest first.
std::vector<LabResult> Results();
Board Score();
// Series rows, most scored first.
std::vector<SeriesRow> Series();

}  // namespace Lab
}  // namespace Tarrow::Core
