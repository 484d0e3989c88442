// The staleness board: a health state and its reason for every page.

#include "core/store/health.h"
#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/store/sitemaps.h"
#include "core/store/store.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace Tarrow::Core::Store {

namespace {

// A property's citation timeline, per page: the times of the verified citations and the number
// of the others.
struct PageCites {
    // A verified citation without a time is kept here as an empty view.
    std::vector<std::string_view> Verified;  // texts of the document
    int64_t Other = 0;
};

// The 404 and 410 errors of one page.
struct Gone {
    std::string Earliest;  // earliest non-empty time
    std::string Latest;    // latest time
    bool Timed = false;    // some row has a non-empty time
};

using ViewMap = std::unordered_map<std::string_view, PageCites, DocKeyHash, std::equal_to<>>;

// Goes through the timeline once, so that Health can look a page up instead of searching all
// citations for it. The keys and times are views into the document.
ViewMap Timeline(const SiteDoc& site) {
    ViewMap pages;
    for (const auto& [key, entry] : Or(site.CiteT)) {
        // An entry must reach as far as its path, since this board judges pages; a citation
        // without one has no page to count for.
        if (!entry || entry->size() < 3) continue;
        const std::string* label = At(entry, 1);
        const std::string* path = At(entry, 2);
        if (!label || !path) continue;  // names no citation of a page
        PageCites& cites = pages[*path];
        // A missing time still counts as a citation; it never parses, so it is never the latest.
        const std::string* time = At(entry, 0);
        if (Counted(*label))
            cites.Verified.push_back(time ? std::string_view(*time) : std::string_view());
        else
            ++cites.Other;
    }
    return pages;
}

// Gathers the errors by path. The status is searched as text, so a row counts when "404" or "410"
// stands anywhere in it.
std::unordered_map<std::string_view, Gone> GoneErrors(const SiteDoc& site) {
    std::unordered_map<std::string_view, Gone> gone;
    for (const auto& row : Or(site.Errors)) {
        if (!row || !row->Path) continue;
        const std::string_view status = TextOf(row->Status);
        if (status.find("404") == std::string_view::npos && status.find("410") == std::string_view::npos)
            continue;
        Gone& g = gone[*row->Path];
        const std::string_view time = TextOf(row->Time);
        if (time > g.Latest) g.Latest = time;
        if (time.empty()) continue;
        // Timed marks the first real time. Without it the initial empty Earliest would sort before
        // every time and never be replaced. Rows with no time, the 3rd and the 1st of May give
        // Earliest the 1st, Latest the 3rd and Timed true.
        if (!g.Timed || time < g.Earliest) g.Earliest = time;
        g.Timed = true;
    }
    return gone;
}

// A page with 404/410 errors is back when its last status is a 2xx that came after every one of them.
bool CameBack(const SiteDoc& site, const std::string& path, const Gone& errors) {
    // The stored pair is read as status, then time. A missing or short pair, or a status not
    // starting with 2, leaves the page gone.
    const StrList* last = Get(site.PageLastStatus, path);
    if (!last || last->size() < 2 || !(*last)[0] || !(*last)[0]->starts_with('2')) return false;
    // With no timed error there is nothing to compare against, so the 2xx alone is enough, even
    // without a time of its own.
    if (!errors.Timed) return true;
    // Strictly later: a 200 with the same time as the latest error doesn't bring the page back.
    return (*last)[1] && *(*last)[1] > errors.Latest;
}

std::string Whole(int64_t n) {
    return Format::Number(n, "", Culture::Current());
}

// The state and reason by the first rule that applies; sets DaysQuiet on the way.
void Judge(PageHealth& row, bool gone, bool crawled, const std::vector<std::string_view>& verifiedTimes,
           const std::string& end, int32_t days) {
    // The order of the tests below is the rule: each one that applies returns, so later ones may
    // rely on the earlier having failed. Health must have filled the counts, position, coverage
    // and LastCited before the call.
    auto set = [&](PageState state, std::string why) {
        row.State = state;
        row.Why = std::move(why);
    };
    const auto flagged = [&] { return Whole(row.Forced) + " forced / " + Whole(row.Unverified) + " unverified"; };
    // Comes before the coverage test, so a lost cited page is reported even when the logs are
    // short. A gone page that was never verified falls through to the rules below.
    if (gone && row.Verified > 0)
        return set(PageState::Gone404, "was cited, now 404 -- bleeding earned citations");
    // Fewer covered days than the window can't show silence. 29 days against a window of 30 is
    // Grey, 30 is judged. DaysQuiet stays -1 here.
    if (row.CoverageDays < days)
        return set(PageState::Grey, "insufficient coverage (" + Whole(row.CoverageDays) + "d < " +
                                        Whole(days) + "d) -- not judged");
    // Each path in this block returns, so past it the page has at least one verified citation.
    if (row.Verified == 0) {
        if (!crawled) return set(PageState::Grey, "not crawled in window -- undiscovered, not stale");
        // A position of 0 stands for none and is kept out. This test precedes the flagged one, so
        // a page at position 8 with forced citations is still an Opportunity.
        if (row.Position > 0 && row.Position <= 15)
            return set(PageState::Opportunity, "ranks pos " +
                                                   Format::Number(row.Position, "F0", Culture::Current()) +
                                                   " but not cited -- prime GEO target (+115% lift zone)");
        if (row.Forced > 0 || row.Unverified > 0)
            return set(PageState::RedNeverEarned,
                       "crawled, never verified-cited (" + flagged() + " don't count)");
        return set(PageState::RedNeverEarned, "crawled, never cited");
    }
    // DaysBetween gives 0 for an empty LastCited, so a page without a usable citation time never
    // counts as cold.
    row.DaysQuiet = DaysBetween(row.LastCited, end);
    if (row.DaysQuiet >= days)
        return set(PageState::RedWentCold, "was cited, silent " + Whole(row.DaysQuiet) +
                                               "d -- regression (clears on renewed citation)");
    // A page with as many citations in the later half as in the earlier one is not cooling; nor is
    // one with fewer than two times, where the slope is 0.
    if (HalfSlope(verifiedTimes, end, days) < 0)
        return set(PageState::Amber, "cited but cooling -- best pointed-massage target");
    if (row.Forced > 0 || row.Unverified > 0)
        return set(PageState::GreenFlagged, "cited & healthy -- but " + flagged() + " alongside");
    set(PageState::Green, "cited & healthy");
}

}  // namespace

std::vector<PageHealth> Health(const TarrowDoc& doc, const HostFilter& hosts, int32_t days) {
    // Used as the end of the window only for a property whose coverage end is empty.
    const std::string now = Time::FormatIso(Clock::UtcNow());
    std::unordered_set<std::string_view> removed;
    for (const auto& h : Or(doc.Ignored))
        if (h) removed.insert(*h);

    std::vector<PageHealth> rows;
    ForEachSite(doc, hosts, [&](const std::string& host, const SiteDoc& site) {
        if (removed.contains(host)) return;
        const int32_t coverage = DaysBetween(TextOf(site.CovFirst), TextOf(site.CovLast));
        // Silence is measured up to the end of the property's logs, not to the present. Otherwise
        // pages would turn cold merely because no newer logs had been read.
        const std::string end = TextOf(site.CovLast).empty() ? now : *site.CovLast;
        const std::string firstCrawl(TextOf(site.CovFirst));
        ViewMap timeline = Timeline(site);
        std::unordered_set<std::string_view> retired;
        for (const auto& p : Or(site.IgnoredPages))
            if (p) retired.insert(*p);
        // Taken from the property's crawler list, so all pages of one property share the same
        // answer.
        const bool crawled = !Or(site.Crawlers).empty();
        const auto goneErrors = GoneErrors(site);

        for (const auto& [path, slot] : Or(site.Pages)) {
            PageHealth& row = rows.emplace_back();
            row.Host = host;
            row.Path = path;
            // A retired page gets a row but no judgement: its counts stay 0 and its DaysQuiet and
            // AgeAtCite stay -1.
            if (retired.contains(path)) {
                row.State = PageState::Retired;
                row.Why = "retired -- culled on purpose, kept for history";
                continue;
            }
            const PageDoc& page = Or(slot);
            auto cites = timeline.find(path);
            PageCites* own = cites == timeline.end() ? nullptr : &cites->second;

            row.Forced = Sum(page.Forced);
            // Forced citations are taken out of the counted labels. 5 cites with 2 forced give 3;
            // 1 with 2 forced gives 0, not -1.
            row.Verified = Sat32(
                std::max<int64_t>(0, int64_t(SumIf(page.Cites, Counted)) - SumIf(page.Forced, Counted)));
            row.Unverified = own ? Sat32(own->Other) : 0;
            row.Position = page.Pos;
            row.HasSearchData = page.Impr > 0 || page.Pos > 0;
            row.CoverageDays = coverage;
            row.FirstCrawl = firstCrawl;

            // A page without a timeline needs an empty list that outlives the expression. With it
            // both arms of the choice below are lvalues, so Judge gets a reference and no times
            // are copied.
            static const std::vector<std::string_view> kNone;
            const std::vector<std::string_view>* times = own ? &own->Verified : nullptr;
            // The latest time is the greatest text. Empty times sort first, so they win only when
            // there is no other, and LastCited then stays empty.
            if (times && !times->empty()) row.LastCited = *std::max_element(times->begin(), times->end());
            if (!row.LastCited.empty()) {
                std::string changed = LastChange(doc, host, path);
                // Without a recorded change the start of coverage stands in, so the age is then
                // counted from the first day of the logs.
                if (changed.empty()) changed = row.FirstCrawl;
                if (!changed.empty()) {
                    // The citation is cut to its day: a change at noon and a citation that same
                    // evening give 0, because the day's start lies before the change.
                    row.AgeAtCite = DaysBetween(changed, Text::FirstCodePoints(row.LastCited, 10));
                    row.OverYear = row.AgeAtCite > 365;
                }
            }

            bool gone = false;
            if (const auto g = goneErrors.find(path); g != goneErrors.end()) {
                gone = !CameBack(site, path, g->second);
                if (gone) row.Since = g->second.Earliest;
            }
            Judge(row, gone, crawled, times ? *times : kNone, end, days);
        }
    });
    // States go by their enum values, so renumbering PageState reorders the board.
    std::stable_sort(rows.begin(), rows.end(), [](const PageHealth& a, const PageHealth& b) {
        if (a.State != b.State) return a.State < b.State;
        return a.Verified > b.Verified;
    });
    return rows;
}

}  // namespace Tarrow::Core::Store
