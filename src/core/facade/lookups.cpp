// The lookups of the dialogs and panels: pages, crawler names, the intersect chart's page
// chooser, the intelligence summary and the health board of the selected properties, and the
// instruments' lists reached through the façade.

#include "core/facade/api.h"
#include "core/facade/page_ops_internal.h"
#include "core/store/access.h"

#include <algorithm>
#include <set>

namespace Tarrow::Core::Api {

std::vector<std::string> PagesFor(const std::string& host) {
    // The references below point into the shared document, so kept has to live as long as they are
    // used.
    const DocCache::DocPtr kept = PageOps::Read();
    const TarrowDoc& doc = *kept;
    const SiteDoc* site = PageOps::Find(doc, host);
    std::vector<std::string> paths;
    if (!site) return paths;
    for (const auto& [path, page] : Store::Or(site->Pages)) paths.push_back(path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> KnownBots() {
    const DocCache::DocPtr kept = PageOps::Read();
    const TarrowDoc& doc = *kept;
    // The set sorts the names and drops repeats: a crawler found under two properties is listed
    // once.
    std::set<std::string> names;
    for (const auto& [host, site] : Store::Or(doc.Sites))
        for (const auto& [name, crawler] : Store::Or(Store::Or(site).Crawlers))
            if (!name.empty()) names.insert(name);
    return {names.begin(), names.end()};
}

std::vector<PageStat> PageStats(const TarrowDoc& doc, const std::optional<std::string>& host) {
    std::vector<PageStat> rows;
    if (!host) return rows;
    const SiteDoc* site = PageOps::Find(doc, *host);
    if (!site) return rows;

    DocMap<int32_t> cites;  // path -> verified citations, in order of first count
    for (const auto& [key, entry] : Store::Or(site->CiteT)) {
        // A null from either lookup skips the entry, as does a label that Store::Counted rejects,
        // so the counts cover complete, counted entries alone.
        const std::string* label = Store::At(entry, 1);
        const std::string* path = Store::At(entry, 2);
        if (!label || !path || !Store::Counted(*label)) continue;
        Store::AddTo(cites, *path, 1);
    }
    const auto& pages = Store::Or(site->Pages);
    for (const auto& [path, page] : pages) {
        const auto it = cites.find(path);
        const int32_t count = it == cites.end() ? 0 : it->second;
        // The tier is asked for only when the page has a counted citation; without one it is
        // NoClick, whatever clicks the page has.
        rows.push_back(
            {path, count, count > 0 ? Store::PageClickTier(site, path) : Store::ClickTier::NoClick});
    }
    // Cited paths that the property has no page for still get a row. With pages /a and /b and
    // citations /b twice and /c once, the loop above adds /a with 0 and /b with 2, this one adds
    // /c with 1, and the sort gives /b, /c, /a.
    for (const auto& [path, count] : cites)
        if (!pages.contains(path)) rows.push_back({path, count, Store::ClickTier::NoClick});
    // Equal counts fall back to the path, so the order does not depend on how the maps are walked.
    std::stable_sort(rows.begin(), rows.end(), [](const PageStat& a, const PageStat& b) {
        return a.Cites != b.Cites ? a.Cites > b.Cites : a.Path < b.Path;
    });
    return rows;
}

Store::Intel Intel(const std::optional<std::string>& filter) {
    const HostSelection sel = Hosts(filter);
    return Store::GetIntel(*sel.Doc, sel.Selected);
}

std::vector<Store::PageHealth> Health(const std::optional<std::string>& filter, int32_t days) {
    const HostSelection sel = Hosts(filter);
    Store::HostSet set;
    for (const std::string& h : sel.Selected) set.insert(h);
    return Store::Health(*sel.Doc, set, days);
}

std::vector<LabResult> LabResults() {
    return Lab::Results();
}
std::vector<Lab::SeriesRow> LabSeries() {
    return Lab::Series();
}
Lab::Board LabScore() {
    return Lab::Score();
}
std::vector<Forecast> Forecasts() {
    return Fx::All();
}
std::vector<TrialResult> TrialResults(const std::optional<std::string>& filter) {
    // The selection is a temporary that lasts until the end of this statement, long enough for
    // Results to read through its Doc; a reference to that document must not be kept beyond it.
    return Trials::Results(*Hosts(filter).Doc);
}
std::vector<WatchRow> Watchlist() {
    return Watch::Rows(*PageOps::Read());
}

}  // namespace Tarrow::Core::Api
