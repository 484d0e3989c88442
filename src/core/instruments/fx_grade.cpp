// Grading forecasts against the crawler trails of a scan.

#include "core/base/text.h"
#include "core/base/time.h"
#include "core/instruments/fx.h"
#include "core/instruments/fx_internal.h"
#include "core/instruments/people_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Tarrow::Core::Fx {

namespace {

// Grades open forecasts from a scan and words the verdicts. Resolve runs inside one file update:
// for each unresolved forecast it advances the covered log time, has Collect pick the fetch times
// of the page and its control, adds them to the counters and passes them on. GradeAfterChange
// takes forecasts whose change is made, GradeBeforeChange the rest. A verdict that sets resolved
// is final, because later scans skip that forecast; PENDING and NOT YET leave it open for the next
// one.
const Time::Instant kEarliest = Time::ToInstant({1, 1, 1, 0, 0, 0});
const Time::Instant kLatest = Time::ToInstant({9999, 12, 31, 23, 59, 59});

constexpr std::string_view kSilence =
    "SILENCE IS NOT AN ANSWER UNTIL THE LOG COVERS THE WINDOW. \"It never came\" and \"you have not "
    "downloaded that day yet\" look identical from here, and treating them the same is how a measurement "
    "becomes a horoscope.";

// The view points into the forecast's own string, so it must not outlive a change to that member.
std::string_view View(const std::optional<std::string>& s) {
    return s ? std::string_view(*s) : std::string_view();
}

// White space counts as filled here, unlike in the Blank test used at registration.
bool Filled(const std::optional<std::string>& s) {
    return s && !s->empty();
}

// A window end that would leave the dates a time text can hold is held at their edge, so that a
// stored forecast with any window still grades.
Time::Instant WindowEnd(Time::Instant change, int32_t hours) {
    // The product is taken in 64 bits, because the largest 32-bit window times 3600 would overflow
    // 32 bits. A change at 2024-01-01T00:00:00 with 24 hours ends at 2024-01-02T00:00:00.
    const int64_t end = change.time_since_epoch().count() + int64_t{hours} * 3600;
    return std::clamp(Time::Instant(std::chrono::seconds(end)), kEarliest, kLatest);
}

// The counters are 32-bit in the file; they stop at the largest value instead of wrapping.
void AddSaturating(int32_t& counter, size_t count) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // The count is capped before the cast and the sum is made in 64 bits, so neither step can
    // overflow. A counter at 2147483640 with 20 more stops at 2147483647.
    const int64_t sum = int64_t{counter} + static_cast<int64_t>(std::min<size_t>(count, kMax));
    counter = static_cast<int32_t>(std::min(sum, kMax));
}

std::string Hours1(double hours) {
    return PeopleText::Number(hours, "F1");
}

std::string Day(Time::Instant t) {
    return PeopleText::Date(t, "yyyy-MM-dd HH:mm");
}

// The times are unsorted, since Collect may join the trails of several crawlers; code that needs
// the first one must search for it.
struct Times {
    std::vector<Time::Instant> Page, Control;
};

Times Collect(const Forecast& f, const ScanResult& scan) {
    Times times;
    for (const auto& [key, entries] : scan.Trail) {
        if (!Text::EqualsIgnoreCase(key.Host.View(), View(f.site))) continue;
        // An empty bot lets every crawler of the site through, so their fetches are pooled as if
        // they came from one.
        if (Filled(f.bot) && !Text::EqualsIgnoreCase(key.Name.View(), *f.bot)) continue;
        for (const TrailEntry& e : entries) {
            // The page is tested first, so a fetch that matches both paths counts for the page and
            // never for the control.
            if (Same(e.Target.View(), View(f.page)))
                times.Page.push_back(e.Time);
            else if (Filled(f.control) && Same(e.Target.View(), *f.control))
                times.Control.push_back(e.Time);
        }
    }
    return times;
}

std::vector<Time::Instant> Between(const std::vector<Time::Instant>& times, Time::Instant from,
                                   Time::Instant to) {
    std::vector<Time::Instant> out;
    for (Time::Instant t : times)
        if (t >= from && t <= to) out.push_back(t);
    return out;
}

Time::Instant Earliest(const std::vector<Time::Instant>& times) {
    // The list must not be empty, as the result of the search is dereferenced; callers test that
    // first.
    return *std::min_element(times.begin(), times.end());
}

// The change was made: the page's fetches inside its window decide.
void GradeAfterChange(Forecast& f, const Times& times, std::optional<Time::Instant> last) {
    // A stored time that can't be parsed falls back to the earliest date, so grading goes on
    // instead of failing.
    const Time::Instant change = Time::ParseIso(*f.at).value_or(kEarliest);
    const Time::Instant end = WindowEnd(change, f.win);
    const auto inWindow = Between(times.Page, change, end);
    const auto controlInWindow = Between(times.Control, change, end);
    std::vector<Time::Instant> early;
    for (Time::Instant t : times.Page)
        if (t < change) early.push_back(t);

    // This comes before the window test, so an early fetch decides even when another follows. With
    // the change at 10:00 and fetches at 09:00 and 12:00, a positive forecast is dead on arrival.
    // A negative one passes over the early fetch and is judged by the window alone.
    if (!early.empty() && f.expect) {
        f.resolved = true;
        f.verdict = "DEAD ON ARRIVAL";
        f.before = Time::FormatIso(Earliest(early));
        f.note =
            "The crawler fetched this page BEFORE the change. The change was not the mechanism, and the "
            "after-data cannot say otherwise.";
    } else if (!inWindow.empty()) {
        const Time::Instant first = Earliest(inWindow);
        // The lag below is in hours: a fetch 5000 seconds after the change is 1.3888... hours and
        // is kept as 1.39.
        f.first = Time::FormatIso(first);
        // Two decimals, halves to even.
        f.lag = std::nearbyint(static_cast<double>((first - change).count()) / 3600.0 * 100) / 100;
        f.resolved = true;
        // The control is checked before the expectation, so a fetch of it in the window withholds
        // both CONFIRMED and REFUTED.
        if (!controlInWindow.empty()) {
            f.verdict = "CONFOUNDED";
            f.note = "It came — " + Hours1(f.lag) + "h after the change. BUT the control page " + "(" +
                     std::string(View(f.control)) + ") was fetched in the same window, and you did not " +
                     "change that one. So the crawler was moving anyway. This result cannot be attributed to "
                     "what you did, and publishing it as if it could is exactly how this field ended up full "
                     "of folklore.";
        } else if (f.expect) {
            f.verdict = "CONFIRMED";
            f.note = "Predicted, and it happened: " + std::string(Filled(f.bot) ? View(f.bot) : "a crawler") +
                     " fetched the page " + Hours1(f.lag) + "h " +
                     "after the change, and the control page was not touched.";
        } else {
            f.verdict = "REFUTED";
            f.note =
                "You predicted it would NOT come. It came, " + Hours1(f.lag) + "h after the " +
                "change. The prediction is refuted — which is a result, and a better one than being right "
                "would have been.";
        }
    } else if (last && *last >= end) {
        // An absence is final only because the log reaches the window's end, with equality being
        // enough. A log without times can't get here and stays pending.
        f.resolved = true;
        if (f.expect) {
            f.verdict = "REFUTED";
            f.note =
                "The window closed and " + std::string(Filled(f.bot) ? View(f.bot) : "no crawler") +
                " never came. The log covers the whole window, so this is a real absence, not a gap in the "
                "data. The prediction is refuted.";
        } else {
            f.verdict = "CONFIRMED";
            f.note =
                "You predicted it would NOT come, and it did not — across a window the log fully covers. A "
                "registered, dated, falsifiable negative that survived its window. Almost nobody in this "
                "field "
                "is willing to write one of those down in advance.";
        }
    } else {
        // Resolved stays false, so the next scan grades the forecast again and replaces this note.
        f.verdict = "PENDING";
        if (last) {
            // The difference is positive, since a log reaching the end was handled above. A log up
            // to 06:00 and a window closing at 18:00 leave 12 hours.
            const double toCome = static_cast<double>((end - *last).count()) / 3600.0;
            f.note = "No fetch yet. The log reaches " + Day(*last) + "Z and the window " + "closes " +
                     Day(end) + "Z — " + PeopleText::Number(toCome, "F0") + "h of log still to come.\n\n" +
                     std::string(kSilence);
        } else {
            f.note = "No fetch yet. The scanned log carries no times, and the window closes " + Day(end) +
                     "Z.\n\n" + std::string(kSilence);
        }
    }
}

// The change is not made yet: a fetch now can only kill a positive forecast. Returns whether
// the forecast changed.
bool GradeBeforeChange(Forecast& f, const Times& times) {
    // A negative forecast is not settled by a fetch now, because its window has not begun; it
    // falls through to NOT YET.
    if (!times.Page.empty() && f.expect) {
        f.resolved = true;
        f.verdict = "DEAD ON ARRIVAL";
        // The fetch goes into first here, while an early fetch found after the change was marked
        // goes into before.
        f.first = Time::FormatIso(Earliest(times.Page));
        f.note =
            std::string(Filled(f.bot) ? View(f.bot) : "A crawler") +
            " fetched this page BEFORE you made the change. Whatever you were about to do, it was not the "
            "mechanism — the page was already reachable by whatever route it actually took. Nothing that "
            "happens after this can rescue the hypothesis, and running it anyway would only manufacture a "
            "coincidence.";
        return true;
    }
    // Verdict and note are set again on each scan, but the false result means they alone don't
    // cause the file to be written.
    f.verdict = "NOT YET";
    f.note =
        "Registered. The clock starts when you mark the change as made — the window belongs to the change, "
        "not "
        "to the paperwork.";
    return false;
}

}  // namespace

bool Same(std::string_view a, std::string_view b) {
    const auto norm = [](std::string_view p) {
        // The query has to go before the slashes, or the slash in "/a/?x=1" would not be at the
        // end. Both "" and "///" become "/", and "/Tools/" equals "/tools?x=1".
        p = p.substr(0, p.find('?'));
        while (!p.empty() && p.back() == '/') p.remove_suffix(1);
        return p.empty() ? std::string_view("/") : p;
    };
    return Text::EqualsIgnoreCase(norm(a), norm(b));
}

void Resolve(const ScanResult& scan) {
    // A missing or unreadable last time leaves this empty: cov is then not advanced, and no
    // forecast can be settled by absence.
    const std::optional<Time::Instant> last =
        scan.Last.IsNull() ? std::nullopt : Time::ParseIso(scan.Last.View());
    InstrumentFile::Update(kCodec, [&](std::vector<Forecast>& items) {
        bool changed = false;
        for (Forecast& f : items) {
            if (f.resolved) continue;
            if (last) {
                std::string covered = Time::FormatIso(*last);
                // Comparing the texts compares the times, because the format has a fixed width
                // with the largest unit first. An older log therefore never moves cov back, and an
                // absent cov is below any time.
                if (covered > f.cov.value_or("")) {
                    f.cov = std::move(covered);
                    changed = true;
                }
            }
            const Times times = Collect(f, scan);
            if (!times.Page.empty() || !times.Control.empty()) changed = true;
            // The counters take in the fetches Collect found both inside and outside the window,
            // so n can be above zero while the verdict is pending.
            if (!times.Page.empty()) AddSaturating(f.n, times.Page.size());
            if (!times.Control.empty()) AddSaturating(f.cn, times.Control.size());
            if (Filled(f.at)) {
                GradeAfterChange(f, times, last);
                // Grading after the change rewrites at least the verdict and its note, so it
                // always counts as a change.
                changed = true;
            } else if (GradeBeforeChange(f, times)) {
                changed = true;
            }
        }
        // False leaves the file as it is, for instance when all forecasts are already resolved.
        return changed;
    });
}

}  // namespace Tarrow::Core::Fx
