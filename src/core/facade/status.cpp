// What the window's one update path reads: the status, THE TARROW page's data, and the gap and
// forced-citation summaries of the selected properties.

#include "core/facade/api.h"

#include "core/base/folder_lock.h"
#include "core/base/settings.h"
#include "core/facade/doc_cache.h"
#include "core/store/paths.h"

#include <future>

namespace Tarrow::Core::Api {

namespace {

std::vector<Store::SiteRow> Named(std::vector<Store::SiteRow> rows) {
    for (Store::SiteRow& row : rows) row.DisplayName = DisplayName(row.Host);
    return rows;
}

// Whether the filter names one stored property; any other filter selects every property.
bool NamesOne(const TarrowDoc& doc, const std::optional<std::string>& filter) {
    return filter && !filter->empty() && *filter != kAllProperties && doc.Sites &&
           doc.Sites->contains(*filter);
}

HostSelection Select(DocCache::DocPtr doc, const std::vector<Store::SiteRow>& sites,
                     const std::optional<std::string>& filter) {
    HostSelection out;
    for (const Store::SiteRow& row : sites) out.All.push_back(row.Host);
    out.Selected = NamesOne(*doc, filter) ? std::vector<std::string>{*filter} : out.All;
    out.Doc = std::move(doc);
    return out;
}

Store::HostFilter SetOf(const std::vector<std::string>& hosts) {
    Store::HostSet set;
    for (const std::string& h : hosts) set.insert(h);
    return set;
}

// The selected hosts as the filter of the queries that visit properties in document order, so
// that the order of the set does not matter and the property list need not be made.
Store::HostFilter SelectedSet(const TarrowDoc& doc, const std::optional<std::string>& filter) {
    Store::HostSet set;
    if (NamesOne(doc, filter)) {
        set.insert(*filter);
    } else if (doc.Sites) {
        for (const auto& [host, site] : *doc.Sites) set.insert(host);
    }
    return set;
}

}  // namespace

HostSelection Hosts(const std::optional<std::string>& filter) {
    DocCache::DocPtr doc = DocCache::Current();
    const std::vector<Store::SiteRow> sites = Store::SiteList(*doc);
    return Select(std::move(doc), sites, filter);
}

StatusRes Status() {
    try {
        const DocCache::DocPtr kept = DocCache::Current();
        const TarrowDoc& doc = *kept;
        StatusRes res;
        res.StorePath = Store::FilePath();
        res.StoreDate = doc.Updated.value_or("");
        res.Sites = Named(Store::SiteList(doc));
        Settings::EnsureLoaded(Paths::Data());
        for (auto note : {Store::UnreadableNote(), Settings::UnreadableNote(), Files::FolderLock::Waiting()})
            if (note) res.Notes.push_back(std::move(*note));
        return res;
    } catch (const std::exception& e) {
        return Failed<StatusRes>(e.what());
    }
}

TarrowRes Tarrow(const std::optional<std::string>& filter) {
    try {
        DocCache::DocPtr kept = DocCache::Current();
        std::vector<Store::SiteRow> sites = Store::SiteList(*kept);
        const HostSelection sel = Select(std::move(kept), sites, filter);
        const Store::HostFilter set = SetOf(sel.Selected);
        const TarrowDoc& doc = *sel.Doc;
        // The queries only read the shared document, so the larger ones run side by side (one
        // that cannot get a thread runs here, when its result is asked for).
        const auto aside = [](auto query) {
            return std::async(std::launch::async | std::launch::deferred, query);
        };
        auto events = aside([&] { return Store::Events(doc, set, 5000); });
        auto pages = aside([&] { return Store::Rows(doc, set); });
        auto ratios = aside([&] { return Store::Ratios(doc, set); });
        auto trend = aside([&] { return Store::Trend(doc, set, 30); });
        TarrowRes res;
        res.Filter = filter;
        for (const std::string& host : sel.Selected) {
            Store::Card card = Store::CardData(doc, host);
            card.DisplayName = DisplayName(host);
            res.Cards.push_back(std::move(card));
        }
        res.Sites = Named(std::move(sites));
        // The cards of the selected hosts, in their order, are what the engine totals sum.
        res.Engines = Store::SumCards(res.Cards);
        res.Funnel = Store::GetFunnel(doc, set);
        res.Events = events.get();
        res.Pages = pages.get();
        res.Trend = trend.get();
        res.Ratios = ratios.get();
        return res;
    } catch (const std::exception& e) {
        return Failed<TarrowRes>(e.what());
    }
}

Store::GapSummary Gap(const std::optional<std::string>& filter) {
    const DocCache::DocPtr doc = DocCache::Current();
    return Store::Gap(*doc, SelectedSet(*doc, filter));
}

Store::ForcedSummary Forced(const std::optional<std::string>& filter) {
    const DocCache::DocPtr doc = DocCache::Current();
    return Store::Forced(*doc, SelectedSet(*doc, filter));
}

}  // namespace Tarrow::Core::Api
