// Windows of experiments: overlap, the conflict check before a registration, and grading
// against a scan.

#include "core/base/clock.h"
#include "core/base/text.h"
#include "core/instruments/lab.h"
#include "core/instruments/lab_internal.h"
#include "core/instruments/people_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Tarrow::Core::Lab {

namespace {

// Engines compare ignoring case; two absent engines are the same, one absent one is not.
bool SameEngine(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return Text::EqualsIgnoreCase(*a, *b);
}

std::string_view View(const std::optional<std::string>& s) {
    return s ? std::string_view(*s) : std::string_view();
}

// Whether an experiment on `engine` takes a fetch by the engine label: every label for no
// engine or "Any", else the labels that begin with the engine's name.
bool TakesLabel(const std::optional<std::string>& engine, std::string_view label) {
    if (!engine || engine->empty() || *engine == "Any") return true;
    return Text::StartsWithIgnoreCase(label, *engine);
}

struct Fetch {
    std::optional<std::string> Path;
    Time::Instant Time;
};

// Fills the results of items[index] from the scan and marks it resolved; the other items are only
// read. The fields mentioned and cited stay as they are, since the log cannot tell them.
void Grade(std::vector<Experiment>& items, size_t index, const Window& window, const ScanResult& scan) {
    Experiment& e = items[index];
    std::vector<Fetch> fetches;
    for (const CiteEvent& c : scan.Cites) {
        if (c.Time.IsNull()) continue;
        if (!SiteMatches(c.Host.View(), View(e.site))) continue;
        if (!TakesLabel(e.engine, c.Engine.View())) continue;
        const auto t = Time::ParseIso(c.Time.View());
        // Both ends are inclusive: for a window from 12:00:00 to 12:20:00, a fetch at exactly
        // 12:20:00 still counts.
        if (!t || *t < window.Start || *t > window.End) continue;
        fetches.push_back({c.Path.Opt(), *t});
    }

    bool confounded = false;
    // Looks at the other experiments whether resolved or not, so the result does not depend on the
    // order in which they are graded.
    for (size_t j = 0; j < items.size() && !confounded; ++j) {
        if (j == index) continue;
        const Experiment& other = items[j];
        confounded = SiteMatches(View(other.site), View(e.site)) && SameEngine(other.engine, e.engine) &&
                     Overlaps(other, window.Start, window.End);
    }

    // Must come before the pages and the lag are derived: both rely on the earliest fetch standing
    // first.
    std::stable_sort(fetches.begin(), fetches.end(),
                     [](const Fetch& a, const Fetch& b) { return a.Time < b.Time; });
    e.confounded = confounded;
    e.resolved = true;
    e.fetches = static_cast<int32_t>(std::min<size_t>(fetches.size(), std::numeric_limits<int32_t>::max()));
    e.pages.clear();
    // Pages are distinct and in order of first fetch, while the count keeps repeats: fetches of
    // /a, /b and /a give fetches 3 and pages /a, /b. Fetches without a path share one absent
    // entry.
    for (const Fetch& f : fetches)
        if (std::find(e.pages.begin(), e.pages.end(), f.Path) == e.pages.end()) e.pages.push_back(f.Path);
    // -1 marks no fetch because 0 is a real value, for a fetch at the very start of the window.
    e.lag = fetches.empty() ? -1.0 : static_cast<double>((fetches.front().Time - window.Start).count());
}

}  // namespace

std::optional<Window> WindowOf(const Experiment& x) {
    if (!x.t0) return std::nullopt;
    const auto t0 = Time::ParseIso(*x.t0);
    if (!t0) return std::nullopt;
    return Window{*t0, *t0 + std::chrono::minutes(x.win)};
}

// The arguments are not interchangeable: "Any" is a wildcard only as the filter, and only in this
// exact spelling, while host names compare ignoring case.
bool SiteMatches(std::string_view host, std::string_view filter) {
    if (Text::Trim(filter).empty() || filter == "Any") return true;
    return Text::EqualsIgnoreCase(host, filter);
}

// Both comparisons are strict, so 12:00 to 12:20 and 12:20 to 12:40 do not overlap. An experiment
// without a usable t0 overlaps nothing.
bool Overlaps(const Experiment& x, Time::Instant start, Time::Instant end) {
    const auto window = WindowOf(x);
    return window && window->Start < end && window->End > start;
}

std::optional<std::string> Conflict(const std::optional<std::string>& engine,
                                    const std::optional<std::string>& site, int32_t window) {
    const Time::Instant now = Clock::UtcNow();
    const Time::Instant end = now + std::chrono::minutes(window);
    for (const Experiment& q : All()) {
        if (!SameEngine(q.engine, engine)) continue;
        // Tried both ways because either side may be the wildcard: a new question on one host
        // meets a running one on "Any" only through the second call.
        if (!SiteMatches(View(q.site), View(site)) && !SiteMatches(View(site), View(q.site))) continue;
        // The span starts now, so an experiment whose window has closed does not block, even when
        // it is not graded yet.
        if (!Overlaps(q, now, end)) continue;
        const auto w = WindowOf(q);
        if (!w) continue;
        return "\"" + std::string(View(q.prompt)) + "\" is still running on " + std::string(View(engine)) +
               ". Its window closes at " + PeopleText::Date(PeopleText::ToLocal(w->End), "HH:mm") + " " +
               "your time.\n\nIf you ask now, a fetch could belong to either question and " +
               "would be attributed to neither. Wait for the window to close.";
    }
    return std::nullopt;
}

void Resolve(const ScanResult& scan) {
    // Without a usable last time nothing is graded and the file is not written.
    const std::optional<Time::Instant> last =
        scan.Last.IsNull() ? std::nullopt : Time::ParseIso(scan.Last.View());
    InstrumentFile::Update(kCodec, [&](std::vector<Experiment>& items) {
        bool graded = false;
        for (size_t i = 0; i < items.size(); ++i) {
            // A grade is final: later scans skip the entry, even when their log holds more fetches
            // for its window.
            if (items[i].resolved) continue;
            // An entry without a usable t0 has no window and stays ungraded. With t0 12:00 and win
            // 20, a log ending at 12:19 leaves the entry open, while one ending at 12:20 grades
            // it.
            const auto window = WindowOf(items[i]);
            if (!window) continue;
            // Only a log that reaches the end of the window can grade it.
            if (!last || *last < window->End) continue;
            Grade(items, i, *window, scan);
            graded = true;
        }
        return graded;
    });
}

}  // namespace Tarrow::Core::Lab
