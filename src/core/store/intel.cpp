// The intelligence summary over a list of properties, and the exclusion summary.

#include "core/store/intel.h"
#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/time.h"
#include "core/store/store.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>

namespace Tarrow::Core::Store {

namespace {

// Two numbers of opposite sign can't overflow, so when the sum does, the sign of b alone tells
// which limit was passed: the maximum plus 1 stays at the maximum.
int64_t AddSat64(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

// A decimal count as a whole number: cut toward zero, saturated, not-a-number as 0.
int32_t WholeCount(double v) {
    // clamp lets not-a-number through, and casting that or an out-of-range double to an integer is
    // undefined, so both are dealt with before the cast. 2.9 gives 2, -2.9 gives -2 and 3e9 gives
    // 2147483647.
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::trunc(v), lo, hi));
}

// Gives the names in stored order, parted by commas; the fetch counts are not used, and no bots
// give an empty text.
std::string JoinNames(const IngestDoc& ingest) {
    std::string names;
    for (const auto& [name, n] : Or(ingest.Bots)) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

std::optional<Time::Instant> Parse(std::string_view text) {
    return Format::ParseDate(text, Culture::Invariant());
}

// Citation times of each page of a property, gathered once so that the lag step stays linear.
DocMap<std::vector<std::string_view>> TimesByPath(const SiteDoc& site) {
    // The label is not looked at, so citations under any label count for the lag. Entries lacking
    // a time or a path are left out, and the times are views into the document.
    DocMap<std::vector<std::string_view>> times;
    for (const auto& [key, entry] : Or(site.CiteT)) {
        const std::string* time = At(entry, 0);
        const std::string* path = At(entry, 2);
        if (time && path) times[*path].push_back(*time);
    }
    return times;
}

// Lag rows of one property; lags that may be longer than measured are counted, not kept.
void AddLags(Intel& intel, std::vector<double>& lagHours, const std::string& host, const SiteDoc& site) {
    // Without a readable coverage start no lag of this property can be marked as a lower bound.
    const auto coverageStart = site.CovFirst ? Parse(*site.CovFirst) : std::nullopt;
    auto times = TimesByPath(site);
    for (const auto& [path, slot] : Or(site.Ingest)) {
        const IngestDoc& ingest = Or(slot);
        const PageDoc* page = Get(site.Pages, path);
        // A lag needs both ends: a page with citations and a known first fetch.
        if (!page || Sum(page->Cites) <= 0 || !ingest.First) continue;
        auto found = times.find(path);
        if (found == times.end()) continue;
        auto& cited = found.value();
        // Sorting is required by the binary search below, and the times are gathered in stored
        // order, which need not be by time.
        std::sort(cited.begin(), cited.end());
        // Finds the earliest citation at or after the first fetch; earlier ones can't stem from
        // it. A fetch on the 2nd and citations on the 1st, 4th and 9th give the 4th, a lag of 2
        // days.
        const auto first = std::lower_bound(cited.begin(), cited.end(), std::string_view(*ingest.First));
        if (first == cited.end()) continue;
        const auto ingestAt = Parse(*ingest.First);
        const auto citedAt = Parse(*first);
        if (!ingestAt || !citedAt) continue;
        const double hours = std::chrono::duration<double>(*citedAt - *ingestAt).count() / 3600.0;
        // The search compared texts, while this compares parsed times, and the two can disagree
        // when times are written in different forms.
        if (hours < 0) continue;
        // A page first fetched within two hours of the start of the logs may well have been
        // fetched before them, so its true lag can be longer than the measured one.
        const bool lowerBound = coverageStart && *ingestAt - *coverageStart <= std::chrono::hours(2);
        // The row is listed either way, in days. Only the hours that feed the median leave the
        // lower bounds out.
        intel.Lag.push_back(LagRow{host, path, *ingest.First, std::string(*first), JoinNames(ingest),
                                   hours / 24.0, lowerBound});
        if (lowerBound)
            ++intel.LowerBounds;
        else
            lagHours.push_back(hours);
    }
}

// Sorts one property's pages into the lists and adds to the caller's running totals. A page can
// land in several lists: cited without clicks goes to Zero, fetched without citations to Eaten,
// and each page once to Coverage.
void AddPages(Intel& intel, int64_t& citations, double& clicks, const std::string& host,
              const SiteDoc& site) {
    const auto& ingestMap = Or(site.Ingest);
    for (const auto& [path, slot] : Or(site.Pages)) {
        const PageDoc& page = Or(slot);
        const int32_t c = Sum(page.Cites);
        const auto ingestIt = ingestMap.find(path);
        const bool ingested = ingestIt != ingestMap.end();
        citations += c;
        clicks += page.Clicks;
        if (c > 0 && page.Clicks == 0)
            intel.Zero.push_back(ZeroRow{host, path, Or(page.Cites), page.Impr, page.Pos, c, page.Visits});
        std::string names;
        if (ingested) {
            const IngestDoc& ingest = Or(ingestIt->second);
            // Eaten takes a copy of the names, because Coverage moves them away afterwards.
            names = JoinNames(ingest);
            if (c == 0) intel.Eaten.push_back(EatenRow{host, path, names, ingest.First, Sum(ingest.Bots)});
        }
        intel.Coverage.push_back(CoverageRow{host, path, std::move(names), page.Clicks, c, ingested});
    }
    // A crawler's fetch makes no page record, so a page that only crawlers took is met here:
    // eaten, and never cited nor clicked.
    const auto& pages = Or(site.Pages);
    for (const auto& [path, slot] : ingestMap) {
        // Pages with a record were handled in the loop above; without this test they would be
        // listed twice.
        if (pages.contains(path)) continue;
        const IngestDoc& ingest = Or(slot);
        std::string names = JoinNames(ingest);
        intel.Eaten.push_back(EatenRow{host, path, names, ingest.First, Sum(ingest.Bots)});
        intel.Coverage.push_back(CoverageRow{host, path, std::move(names), 0, 0, true});
    }
    for (const auto& [path, slot] : pages) {
        const PageDoc& page = Or(slot);
        // Shown in search, but neither fetched nor cited.
        if (page.Impr > 0 && !ingestMap.contains(path) && Sum(page.Cites) == 0)
            intel.Never.push_back(NeverRow{host, path, page.Impr, page.Clicks, page.Pos});
    }
}

// Copies the stored errors, crawlers and shadow rows out under their host. Each shadow row also
// gets a verdict and a reason, worked out here from its counts.
void AddStored(Intel& intel, const std::string& host, const SiteDoc& site, const std::string& weekCut) {
    // A null element of a stored list is an absent element.
    for (const auto& slot : Or(site.Errors)) {
        if (!slot) continue;
        const ErrRow& e = *slot;
        intel.Errors.push_back(ErrorRow{host, e.Time, e.Bot, e.Path, e.Status, e.ServerError});
    }
    for (const auto& [name, slot] : Or(site.Crawlers)) {
        const CrawlerDoc& c = Or(slot);
        // A crawler without a first time is not called new. One first seen exactly at the cut is.
        const bool isNew = c.First && *c.First >= weekCut;
        intel.Crawlers.push_back(CrawlerRow{host, name, c.Kind, c.First, c.Last, c.Hits, isNew});
    }
    for (const auto& slot : Or(site.Shadow)) {
        if (!slot) continue;
        const ShadowRow& s = *slot;
        auto [verdict, why] = ShadowVerdict(s.Ips, s.Nets, s.InRange);
        intel.Shadow.push_back(ShadowOut{host, s.Bucket, s.Path, std::move(verdict), std::move(why), s.Ips,
                                         s.Hits, s.Nets, s.InRange});
    }
}

template <class Row, class Less>
void SortRows(std::vector<Row>& rows, Less less) {
    // Stable, so rows that tie stay in the order of the host list and, within a property, in
    // stored order.
    std::stable_sort(rows.begin(), rows.end(), less);
}

// Takes its own copy to sort. The list must not be empty, since n / 2 - 1 would wrap around;
// GetIntel checks that first. {1, 3, 10} gives 3 and {1, 3, 10, 20} gives 6.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

// Gathers rows property by property, sorts the lists, then derives the key figures from them.
// Hosts the store doesn't have are skipped without an error.
Intel GetIntel(const TarrowDoc& doc, const std::vector<std::string>& hosts) {
    Intel intel;
    int64_t citations = 0;
    double clicks = 0;
    std::vector<double> lagHours;
    const std::string weekCut = UtcCut(std::chrono::days(7));
    const auto& sites = Or(doc.Sites);
    for (const std::string& host : hosts) {
        const auto it = sites.find(host);
        if (it == sites.end()) continue;
        const SiteDoc& site = Or(it->second);
        AddPages(intel, citations, clicks, host, site);
        AddLags(intel, lagHours, host, site);
        AddStored(intel, host, site, weekCut);
    }

    SortRows(intel.Lag, [](const LagRow& a, const LagRow& b) { return a.Days < b.Days; });
    SortRows(intel.Zero, [](const ZeroRow& a, const ZeroRow& b) { return a.Citations > b.Citations; });
    SortRows(intel.Eaten, [](const EatenRow& a, const EatenRow& b) { return a.Fetches > b.Fetches; });
    SortRows(intel.Never, [](const NeverRow& a, const NeverRow& b) { return a.Impressions > b.Impressions; });
    // Newest first; errors without a time come last, as an empty text is the smallest.
    SortRows(intel.Errors,
             [](const ErrorRow& a, const ErrorRow& b) { return TextOf(a.Time) > TextOf(b.Time); });
    SortRows(intel.Shadow,
             [](const ShadowOut& a, const ShadowOut& b) { return TextOf(a.Bucket) > TextOf(b.Bucket); });
    // Fetched pages come before all others, and within both groups the most cited lead.
    SortRows(intel.Coverage, [](const CoverageRow& a, const CoverageRow& b) {
        if (a.Ingested != b.Ingested) return a.Ingested;
        return a.Citations > b.Citations;
    });
    SortRows(intel.Crawlers, [](const CrawlerRow& a, const CrawlerRow& b) { return a.Hits > b.Hits; });

    Kpi& kpi = intel.Kpi;
    // Tells a missing median from a true lag of 0 days, since MedianLagDays is 0 in both cases. It
    // is read before the hours are moved into Median.
    kpi.NoMedian = lagHours.empty();
    kpi.MedianLagDays = lagHours.empty() ? 0.0 : Median(std::move(lagHours)) / 24.0;
    kpi.Citations = Sat32(citations);
    // Clicks are added up as decimals and cut once at the end: two pages with 0.5 each give 1,
    // where cutting per page would give 0.
    kpi.Clicks = WholeCount(clicks);
    kpi.LowerBounds = intel.LowerBounds;
    kpi.Eaten = Sat32(static_cast<int64_t>(intel.Eaten.size()));
    kpi.Never = Sat32(static_cast<int64_t>(intel.Never.size()));
    kpi.ServerErrors = Sat32(std::count_if(intel.Errors.begin(), intel.Errors.end(),
                                           [](const ErrorRow& e) { return e.ServerError; }));
    intel.NewCrawlers = Sat32(std::count_if(intel.Crawlers.begin(), intel.Crawlers.end(),
                                            [](const CrawlerRow& c) { return c.IsNew; }));

    // The two queries below take a host filter, so the list is turned into a set. An empty list
    // becomes an empty set, which is still a filter and not the same as passing none.
    HostSet set(hosts.begin(), hosts.end());
    intel.Contamination = GetContamination(doc, set);
    auto movers = Movers(doc, set, 7, 14);
    intel.Newly = std::move(movers.Newly);
    intel.Quiet = std::move(movers.Quiet);
    return intel;
}

// Adds up the read and skipped lines over the chosen properties and merges the drop reasons by
// name.
Contamination GetContamination(const TarrowDoc& doc, const HostFilter& hosts) {
    Contamination out;
    DocMap<int64_t> byReason;  // in order of first mention
    ForEachSite(doc, hosts, [&](const std::string&, const SiteDoc& site) {
        out.Lines = AddSat64(out.Lines, site.Lines);
        out.Skipped = AddSat64(out.Skipped, site.Skipped);
        for (const auto& [reason, n] : Or(site.Dropped)) {
            // Adds the reason at 0 if it is new, so the sum on the next line serves first and
            // repeated mentions alike.
            auto [it, added] = byReason.try_emplace(reason, 0);
            it.value() = AddSat64(it->second, n);
        }
    });
    out.Rows.reserve(byReason.size());
    for (const auto& [reason, n] : byReason) out.Rows.push_back(ContamRow{reason, n});
    // Largest first; reasons with equal counts keep the order of first mention.
    std::stable_sort(out.Rows.begin(), out.Rows.end(),
                     [](const ContamRow& a, const ContamRow& b) { return a.Lines > b.Lines; });
    // 50 skipped of 200 lines give 25. With no lines the share is 0, which avoids a division by
    // zero.
    out.Percent =
        out.Lines > 0 ? static_cast<double>(out.Skipped) / static_cast<double>(out.Lines) * 100.0 : 0.0;
    return out;
}

}  // namespace Tarrow::Core::Store
