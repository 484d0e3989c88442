// The façade's discovery verdicts: recorded into the scan's document after the merge, and read
// back for one watched page.

#include "core/instruments/discovery.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/facade/api.h"
#include "core/facade/doc_cache.h"
#include "core/instruments/watch.h"

namespace Tarrow::Core::Api {

namespace {

// A stored verdict that a later scan may not replace.
bool Definite(const DocMap<std::optional<StrList>>& disc, const std::string& key) {
    const auto it = disc.find(key);
    if (it == disc.end() || !it->second || it->second->size() < 2) return false;
    return (*it->second)[1] != "Unknown";
}

std::vector<Discovery::Fetch> TrailOf(const ScanResult& scan, std::string_view host) {
    std::vector<Discovery::Fetch> trail;
    for (const auto& [key, entries] : scan.Trail) {
        if (!Text::EqualsIgnoreCase(key.Host.View(), host)) continue;
        for (const TrailEntry& e : entries) trail.push_back({key.Name, e.Target, e.Time});
    }
    return trail;
}

}  // namespace

void RecordDiscovery(TarrowDoc& doc, const ScanResult& scan) {
    const std::vector<Watched> watched = Watch::All();
    if (watched.empty() || !doc.Sites) return;
    // A scan without a first time counts as covering every window.
    const Time::Instant logStart = Discovery::P(scan.First.Opt()).value_or(Time::ToInstant(Time::Civil{}));
    for (const Watched& item : watched) {
        if (!item.host || !item.page) continue;  // names no property or page
        auto found = doc.Sites->find(*item.host);
        if (found == doc.Sites->end() || !found->second) continue;
        SiteDoc& site = *found.value();
        const std::vector<Discovery::Fetch> trail = TrailOf(scan, *item.host);
        if (trail.empty()) continue;
        const std::vector<DiscoveryRow> rows =
            Discovery::For(*item.host, item.page, item.pub, trail, logStart);
        if (rows.empty()) continue;
        // A property read from a file with "disc": null gets its map here, instead of failing
        // this scan and every later one.
        if (!site.Disc) site.Disc.emplace();
        for (const DiscoveryRow& row : rows) {
            const std::string key = *item.page + "|" + row.Bot.value_or("");
            if (Definite(*site.Disc, key)) continue;
            (*site.Disc)[key] =
                StrList{row.FirstFetch ? Time::FormatIso(*row.FirstFetch) + "Z" : std::string(),
                        Discovery::Name(row.Kind), row.Role.value_or(""), row.Narrative.value_or("")};
        }
    }
}

std::vector<DiscoveryRow> DiscoveryFor(const std::optional<std::string>& host,
                                       const std::optional<std::string>& page) {
    std::vector<DiscoveryRow> rows;
    if (!host || !page) return rows;
    const DocCache::DocPtr doc = DocCache::Current();
    if (!doc->Sites) return rows;
    const auto found = doc->Sites->find(*host);
    if (found == doc->Sites->end() || !found->second || !found->second->Disc) return rows;
    for (const auto& [key, value] : *found->second->Disc) {
        const size_t bar = key.find('|');
        if (bar == std::string::npos) continue;
        if (!Text::EqualsIgnoreCase(std::string_view(key).substr(0, bar), *page)) continue;
        if (!value || value->size() < 4) continue;
        const StrList& v = *value;
        DiscoveryRow row;
        row.Bot = key.substr(bar + 1);
        row.FirstFetch = Discovery::P(v[0]);
        row.Kind = Discovery::FromName(v[1]);
        row.Role = v[2];
        row.Narrative = v[3];
        rows.push_back(std::move(row));
    }
    Discovery::Order(rows);
    return rows;
}

}  // namespace Tarrow::Core::Api
