// The watchlist's rows: the state of each watched page in the store document.

#include "core/base/clock.h"
#include "core/base/text.h"
#include "core/instruments/utc_text.h"
#include "core/instruments/watch.h"
#include "core/store/store.h"

#include <algorithm>
#include <limits>

namespace Tarrow::Core::Watch {

namespace {

struct Citation {
    std::string Engine;
    Time::Instant Time;
};

// A sum of stored counts, saturated to the 32-bit range.
int32_t Sum(const std::optional<DocMap<int32_t>>& counts) {
    int64_t sum = 0;
    if (counts)
        for (const auto& [name, n] : *counts) sum += n;
    return static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Forced citations under verified labels: the collected citations hold only those, so a forced
// spoofed citation takes nothing off them.
int64_t VerifiedForced(const std::optional<DocMap<int32_t>>& forced) {
    int64_t sum = 0;
    if (forced)
        for (const auto& [label, n] : *forced)
            if (Store::Counted(label)) sum += n;
    return sum;
}

// The gap in days from `from` to `to`, when both are known and `to` is strictly later.
std::optional<double> Gap(const std::optional<Time::Instant>& from, const std::optional<Time::Instant>& to) {
    if (!from || !to || *to <= *from) return std::nullopt;
    return UtcText::Days(*from, *to);
}

// The verified citations of one page: counted labels only, paths matched ignoring case.
std::vector<Citation> VerifiedCitations(const SiteDoc& site, std::string_view page) {
    std::vector<Citation> out;
    if (!site.CiteT) return out;
    for (const auto& [key, entry] : *site.CiteT) {
        if (!entry || entry->size() < 3) continue;
        const auto& time = (*entry)[0];
        const auto& label = (*entry)[1];
        const auto& path = (*entry)[2];
        if (!path || !Text::EqualsIgnoreCase(*path, page)) continue;
        if (!label || !Store::Counted(*label)) continue;
        const auto t = P(time);
        if (!t) continue;
        out.push_back({*label, *t});
    }
    return out;
}

WatchRow RowOf(const Watched& item, const TarrowDoc& doc, Time::Instant now) {
    WatchRow row;
    row.Item = item;
    row.Pub = P(item.pub);
    // An item without a host or page names no property and no page of one.
    if (!item.host || !item.page || !doc.Sites) return row;
    const auto found = doc.Sites->find(*item.host);
    if (found == doc.Sites->end() || !found->second) return row;
    const SiteDoc& site = *found->second;
    const std::string& page = *item.page;

    if (site.Ingest) {
        const auto ingest = site.Ingest->find(page);
        if (ingest != site.Ingest->end() && ingest->second) {
            row.FirstIngest = P(ingest->second->First);
            row.Ingested = Sum(ingest->second->Bots);
        }
    }

    std::vector<Citation> cites = VerifiedCitations(site, page);
    const int32_t collected =
        static_cast<int32_t>(std::min<size_t>(cites.size(), std::numeric_limits<int32_t>::max()));
    row.Cites = collected;
    if (site.Pages) {
        const auto p = site.Pages->find(page);
        if (p != site.Pages->end() && p->second) {
            row.Arrivals = Sum(p->second->Arr);
            row.Cites = static_cast<int32_t>(
                std::max<int64_t>(0, int64_t{collected} - VerifiedForced(p->second->Forced)));
        }
    }

    if (!cites.empty()) {
        std::stable_sort(cites.begin(), cites.end(),
                         [](const Citation& a, const Citation& b) { return a.Time < b.Time; });
        row.FirstCite = cites.front().Time;
        row.FirstEngine = cites.front().Engine;
        row.LastCite = cites.back().Time;
        row.DaysSinceCite = UtcText::Days(*row.LastCite, now);
        for (const Citation& c : cites) ++row.Engines[c.Engine];
    }

    row.DaysToIngest = Gap(row.Pub, row.FirstIngest);
    row.DaysIngestToCite = Gap(row.FirstIngest, row.FirstCite);
    row.DaysToCite = Gap(row.Pub, row.FirstCite);

    if (row.Cites > 0)
        row.State = "CITED";
    else if (row.Ingested <= 0)
        row.State = "WAITING";
    else if (row.Ingested >= 3)
        row.State = "EATEN, NEVER USED";
    else
        row.State = "CRAWLED";
    return row;
}

}  // namespace

std::vector<WatchRow> Rows(const TarrowDoc& doc) {
    const Time::Instant now = Clock::UtcNow();
    std::vector<WatchRow> rows;
    for (const Watched& item : All()) rows.push_back(RowOf(item, doc, now));
    // Newest publication first; a row without one counts as the earliest possible time.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const WatchRow& a, const WatchRow& b) { return a.Pub > b.Pub; });
    return rows;
}

}  // namespace Tarrow::Core::Watch
