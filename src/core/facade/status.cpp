// What the window's one update path reads: the status, THE TARROW page's data, and the gap and
// forced-citation summaries of the selected properties.

#include "core/facade/api.h"

#include "core/facade/doc_cache.h"
#include "core/store/paths.h"

namespace Tarrow::Core::Api {

namespace {

std::vector<Store::SiteRow> NamedSites(const TarrowDoc& doc) {
    std::vector<Store::SiteRow> rows = Store::SiteList(doc);
    for (Store::SiteRow& row : rows) row.DisplayName = DisplayName(row.Host);
    return rows;
}

Store::HostFilter SetOf(const std::vector<std::string>& hosts) {
    Store::HostSet set;
    for (const std::string& h : hosts) set.insert(h);
    return set;
}

}  // namespace

StatusRes Status() {
    try {
        const DocCache::DocPtr kept = DocCache::Current();
        const TarrowDoc& doc = *kept;
        StatusRes res;
        res.StorePath = Store::FilePath();
        res.StoreDate = doc.Updated.value_or("");
        res.Sites = NamedSites(doc);
        return res;
    } catch (const std::exception& e) {
        StatusRes failed;
        failed.Ok = false;
        failed.Message = e.what();
        return failed;
    }
}

TarrowRes Tarrow(const std::optional<std::string>& filter) {
    try {
        const HostSelection sel = Hosts(filter);
        const Store::HostFilter set = SetOf(sel.Selected);
        const TarrowDoc& doc = *sel.Doc;
        TarrowRes res;
        res.Filter = filter;
        for (const std::string& host : sel.Selected) {
            Store::Card card = Store::CardData(doc, host);
            card.DisplayName = DisplayName(host);
            res.Cards.push_back(std::move(card));
        }
        res.Sites = NamedSites(doc);
        res.Events = Store::Events(doc, set, 5000);
        res.Engines = Store::Engines(doc, set);
        res.Pages = Store::Rows(doc, set);
        res.Funnel = Store::GetFunnel(doc, set);
        res.Trend = Store::Trend(doc, set, 30);
        res.Ratios = Store::Ratios(doc, set);
        return res;
    } catch (const std::exception& e) {
        TarrowRes failed;
        failed.Ok = false;
        failed.Message = e.what();
        return failed;
    }
}

Store::GapSummary Gap(const std::optional<std::string>& filter) {
    const HostSelection sel = Hosts(filter);
    return Store::Gap(*sel.Doc, SetOf(sel.Selected));
}

Store::ForcedSummary Forced(const std::optional<std::string>& filter) {
    const HostSelection sel = Hosts(filter);
    return Store::Forced(*sel.Doc, SetOf(sel.Selected));
}

}  // namespace Tarrow::Core::Api
