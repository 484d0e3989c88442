#pragma once
// Building small store documents for the query tests, under a fixed clock.

#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/time.h"
#include "core/store/store.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::Test {

// UTC now 2024-05-01T12:00:00: the 7-day cut-off is 2024-04-24T12:00:00, the 24-hour one
// 2024-04-30T12:00:00 and the 30-day one 2024-04-01T12:00:00.
struct QueryClock {
    QueryClock() { Core::Clock::SetFixed(*Core::Time::ParseIso("2024-05-01T12:00:00")); }
    ~QueryClock() { Core::Clock::Reset(); }
};

using Pairs = std::vector<std::pair<std::string, int32_t>>;

// A map's entries in its order (the maps' own == ignores order).
inline Pairs Entries(const Core::DocMap<int32_t>& map) {
    return Pairs(map.begin(), map.end());
}

inline void SetCounts(std::optional<Core::DocMap<int32_t>>& slot, const Pairs& counts) {
    slot.emplace();
    for (const auto& [k, n] : counts) slot->insert_or_assign(k, n);
}

// A page with citations per label and rendered visits.
inline Core::PageDoc& CitedPage(Core::SiteDoc& site, const std::string& path, const Pairs& cites,
                                int32_t visits = 0) {
    Core::PageDoc& page = Core::Store::Page(site, path);
    SetCounts(page.Cites, cites);
    page.Visits = visits;
    return page;
}

// One citation-timeline entry; a path of nullptr leaves the entry at two texts.
inline void Timeline(Core::SiteDoc& site, const std::string& key, const std::string& time,
                     const std::string& label, const char* path = "/p") {
    Core::StrList entry{time, label};
    if (path) entry.emplace_back(path);
    site.CiteT->insert_or_assign(key, std::move(entry));
}

// One member of every row, in row order.
template <class Row, class T>
std::vector<T> Column(const std::vector<Row>& rows, T Row::*member) {
    std::vector<T> out;
    for (const Row& r : rows) out.push_back(r.*member);
    return out;
}

inline Core::Store::HostSet Hosts(std::initializer_list<const char*> hosts) {
    Core::Store::HostSet set;
    for (const char* h : hosts) set.insert(h);
    return set;
}

// A page's crawler fetches by name, with the first fetch.
inline Core::IngestDoc& Ingested(Core::SiteDoc& site, const std::string& path, const Pairs& bots,
                                 Core::OptString first) {
    Core::IngestDoc& in = (*site.Ingest)[path].emplace();
    SetCounts(in.Bots, bots);
    in.First = std::move(first);
    return in;
}

// Sets the current culture for one test.
class WithCulture {
public:
    explicit WithCulture(Core::Culture c) : before_(Core::Culture::Current()) {
        Core::Culture::SetCurrent(std::move(c));
    }
    ~WithCulture() { Core::Culture::SetCurrent(before_); }

private:
    Core::Culture before_;
};

}  // namespace Tarrow::Test
