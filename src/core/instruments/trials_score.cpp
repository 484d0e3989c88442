// Scoring a trial: the page's citation rates before and after the change against the control
// arm's, and the verdict on the difference.

#include "core/base/clock.h"
#include "core/base/text.h"
#include "core/instruments/people_text.h"
#include "core/instruments/trials.h"
#include "core/instruments/trials_internal.h"
#include "core/instruments/utc_text.h"
#include "core/store/store.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Tarrow::Core::Trials {

namespace {

constexpr double kWorked = 0.1;  // net citations/day that a change must move
constexpr double kMoved = 0.05;  // what counts as a rise of the page or a move of the arm

std::string Signed(double v) {
    return PeopleText::Number(v, "+0.00;-0.00");
}

// Sets the verdict in the result and returns the matching text, so the deltas and the net must be
// filled in first. The net is tested before anything else, with strict limits: a net of exactly
// 0.1 is not yet WORKED.
std::string VerdictText(TrialResult& r) {
    if (r.Net > kWorked) {
        r.Verdict = "WORKED";
        return "the page gained " + Signed(r.PageDelta) +
               " citations/day while everything you did not touch moved " + Signed(r.ControlDelta) +
               ". The difference, " + Signed(r.Net) + "/day, is yours.";
    }
    if (r.Net < -kWorked) {
        r.Verdict = "BACKFIRED";
        return "the page LOST ground relative to the control arm (" + Signed(r.Net) +
               "/day). Whatever you did, undo it.";
    }
    // Page +0.30 and arm +0.25 leave a net of +0.05, which is PLATFORM. The arm's move can only be
    // a rise here: had it fallen by more than 0.05 while the page rose by more than 0.05, the net
    // would exceed 0.1 and have returned as WORKED.
    if (std::abs(r.ControlDelta) > kMoved && r.PageDelta > kMoved && std::abs(r.Net) <= kWorked) {
        r.Verdict = "PLATFORM";
        return "the page rose " + Signed(r.PageDelta) + "/day -- and so did everything you did not touch (" +
               Signed(r.ControlDelta) +
               "/day). This was the platform, not you. A before/after study would have called this a win and "
               "been wrong.";
    }
    r.Verdict = "NOTHING";
    return "no measurable difference against the control arm (" + Signed(r.Net) +
           "/day). The change did nothing. That is a real result and it is worth knowing.";
}

// change + days; nothing when that leaves the dates the program can count.
std::optional<Time::Instant> Shift(Time::Instant change, int64_t days) {
    // The 64-bit day count keeps the product from overflowing for every 32-bit number of days.
    const Time::Instant t = change + std::chrono::seconds(days * 86400);
    if (!Time::InRange(t)) return std::nullopt;
    return t;
}

// Takes 64 bits so that even the smallest 32-bit day count can be negated; -20 reads "20 days each
// way".
std::string DaysEachWay(int64_t days) {
    return PeopleText::Count(days < 0 ? -days : days) + " days each way";
}

constexpr std::string_view kBeyond = "beyond the dates this program can count";

// Pages are gathered per host so that Rates goes through a host's citations once for the whole
// group, not once per page.
struct ControlGroup {
    std::optional<std::string> Host;
    PageList Pages;
};

// The control arm as (host, page) pairs grouped by host in order of first appearance, and the
// number of pairs.
std::vector<ControlGroup> ControlArm(const TarrowDoc& doc, const Trial& t, size_t& pairs) {
    std::vector<ControlGroup> groups;
    pairs = 0;
    const auto add = [&](const std::optional<std::string>& host, const std::optional<std::string>& page) {
        auto it =
            std::find_if(groups.begin(), groups.end(), [&](const ControlGroup& g) { return g.Host == host; });
        if (it == groups.end()) it = groups.insert(groups.end(), ControlGroup{host, {}});
        it->Pages.push_back(page);
        ++pairs;
    };
    // An explicit list replaces the property's own pages. Without one, each page of the property
    // except the tested one joins, the paths being compared without regard to case.
    if (!t.controls.empty()) {
        for (const auto& c : t.controls) add(t.site, c);
    } else if (t.site && doc.Sites) {
        const auto own = doc.Sites->find(*t.site);
        if (own != doc.Sites->end() && own->second && own->second->Pages)
            for (const auto& [path, page] : *own->second->Pages)
                if (!t.page || !Text::EqualsIgnoreCase(path, *t.page)) add(t.site, path);
    }
    // This adds to the arm even when the controls were listed explicitly. The trial's own property
    // is passed over, since the step above has already dealt with it.
    if (t.cross && doc.Sites) {
        for (const auto& [host, site] : *doc.Sites) {
            if (t.site && Text::EqualsIgnoreCase(host, *t.site)) continue;
            if (site && site->Pages)
                for (const auto& [path, page] : *site->Pages) add(host, path);
        }
    }
    return groups;
}

}  // namespace

std::pair<double, double> Rates(const TarrowDoc& doc, const std::optional<std::string>& host,
                                const PageList& pages, Time::Instant baselineStart, Time::Instant change,
                                Time::Instant periodEnd, Time::Instant now) {
    if (!host || !doc.Sites) return {0, 0};
    const auto found = doc.Sites->find(*host);
    if (found == doc.Sites->end() || !found->second) return {0, 0};
    const SiteDoc& site = *found->second;
    Text::CiSet wanted;
    for (const auto& p : pages)
        if (p) wanted.insert(*p);
    // A running trial is divided by the days elapsed, not by its full length: 10 citations 5 days
    // into a 14-day trial give 2 per day.
    const Time::Instant afterEnd = std::min(periodEnd, now);

    int64_t before = 0, after = 0;
    if (site.CiteT) {
        for (const auto& [key, entry] : *site.CiteT) {
            // An entry holds its time, label and path in the first three places; shorter ones
            // cannot be judged and are passed over.
            if (!entry || entry->size() < 3) continue;
            const auto& label = (*entry)[1];
            const auto& path = (*entry)[2];
            if (!path || !wanted.contains(*path)) continue;
            if (!label || !Store::Counted(*label)) continue;
            const auto t = UtcText::Parse((*entry)[0]);
            if (!t) continue;
            // A citation at the very instant of the change counts as after, so none is counted
            // twice. Those before the baseline or past the end of the period count on neither
            // side.
            if (baselineStart <= *t && *t < change)
                ++before;
            else if (change <= *t && *t <= afterEnd)
                ++after;
        }
    }
    // The floor of one day prevents a division by zero and keeps a short span from inflating the
    // rate: 3 citations in half a day give 3, not 6.
    return {static_cast<double>(before) / std::max(1.0, UtcText::Days(baselineStart, change)),
            static_cast<double>(after) / std::max(1.0, UtcText::Days(change, afterEnd))};
}

// Works through the reasons for PENDING first: an unreadable change, dates out of range, too few
// days. Only after these is the store document consulted, so a pending result keeps its rates at
// zero.
TrialResult Score(const TarrowDoc& doc, const Trial& t) {
    TrialResult r;
    r.Trial = t;
    const auto change = UtcText::Parse(t.changed);
    if (!change) {
        r.Verdict = "PENDING";
        r.Text = "bad change date";
        return r;
    }
    // Widened before the minus sign, because negating the smallest 32-bit value would overflow.
    const auto baseline = Shift(*change, -int64_t{t.days});
    const auto end = Shift(*change, t.days);
    if (!baseline || !end) {
        // A trial stored with such a day count can never be scored; the others still are.
        r.Verdict = "PENDING";
        r.Text = "cannot be scored: its " + DaysEachWay(t.days) + " reach " + std::string(kBeyond);
        return r;
    }
    const Time::Instant baselineStart = *baseline;
    const Time::Instant periodEnd = *end;
    const Time::Instant now = Clock::UtcNow();
    r.Done = now >= periodEnd;
    r.Days = t.days;
    double daysIn = UtcText::Days(*change, now);
    // The upper limit comes first and zero last, so a change in the future, or a negative day
    // count, ends at 0. Part days are then dropped: 5.9 becomes 5.
    if (daysIn > t.days) daysIn = t.days;
    if (daysIn < 0) daysIn = 0;
    r.DaysIn = static_cast<int32_t>(std::trunc(daysIn));
    if (r.DaysIn < 3) {
        r.Verdict = "PENDING";
        r.Text = PeopleText::Count(3 - r.DaysIn) +
                 " more day(s) before there is enough after-data to say anything";
        return r;
    }

    std::tie(r.Before, r.After) =
        Rates(doc, t.site, PageList{t.page}, baselineStart, *change, periodEnd, now);
    // ControlArm fills this in before the loop body first runs; the divisor below relies on it.
    size_t pairs = 0;
    double beforeSum = 0, afterSum = 0;
    for (const ControlGroup& g : ControlArm(doc, t, pairs)) {
        const auto [b, a] = Rates(doc, g.Host, g.Pages, baselineStart, *change, periodEnd, now);
        beforeSum += b;
        afterSum += a;
    }
    // All groups share the same time spans, so their summed rates divided by the number of pages
    // give the mean per page: 2 per day over 10 pages is 0.2. With an empty arm the divisor is 1,
    // the arm's rates are 0 and the net equals the page's own change.
    const double k = pairs >= 2 ? static_cast<double>(pairs) : 1.0;
    r.ControlBefore = beforeSum / k;
    r.ControlAfter = afterSum / k;
    r.PageDelta = r.After - r.Before;
    r.ControlDelta = r.ControlAfter - r.ControlBefore;
    // A page going from 0.2 to 0.5 against an arm going from 0.1 to 0.15 gives 0.3 less 0.05, a
    // net of 0.25.
    r.Net = r.PageDelta - r.ControlDelta;
    r.Text = VerdictText(r);
    // Before the period ends the verdict rests on the data so far, and the text says so with a
    // prefix such as "[5/14 days in]".
    if (!r.Done)
        r.Text = "[" + PeopleText::Count(r.DaysIn) + "/" + PeopleText::Count(t.days) + " days in] " + r.Text;
    return r;
}

// Applies the same two shifts as Score, so registration and scoring agree on which day counts are
// possible.
void CheckDays(Time::Instant change, int32_t days) {
    if (!Shift(change, -int64_t{days}) || !Shift(change, days))
        throw std::invalid_argument("A trial of " + DaysEachWay(days) + " would reach " +
                                    std::string(kBeyond) + ". Choose fewer days.");
}

// An unscorable trial yields a PENDING result instead of an exception, so it does not keep the
// others from being scored.
std::vector<TrialResult> Results(const TarrowDoc& doc) {
    std::vector<TrialResult> out;
    for (const Trial& t : All()) out.push_back(Score(doc, t));
    return out;
}

}  // namespace Tarrow::Core::Trials
