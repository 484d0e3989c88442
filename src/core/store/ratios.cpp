// What the engines took against what they sent back: per-engine ratios, the forced citations
// (a person handed the engine the address) and the gap summary built from both.

#include "core/store/access.h"
#include "core/store/fill.h"
#include "core/store/store.h"
#include "core/store/text_order.h"

#include <algorithm>
#include <string_view>

namespace Tarrow::Core::Store {

namespace {

constexpr std::string_view kNeverFound = "never crawled, never surfaced -- no way to find it";

bool Verified(const std::string& label) {
    return Counted(label);
}

// A person on the page shortly before the fetch is proof; every other note only suggests it.
std::string GradeOf(std::string_view reason) {
    return reason.starts_with("a human") ? "confirmed" : "likely";
}

void Add(int32_t& slot, int64_t n) {
    slot = Sat32(slot + n);
}

}  // namespace

int32_t GapSummary::Rejected() const {
    return Sat32(static_cast<int64_t>(All) - Verified - Forced);
}

std::vector<RatioRow> Ratios(const TarrowDoc& doc, const HostFilter& hosts) {
    std::vector<RatioRow> rows;  // in order of creation
    DocMap<size_t> index;        // engine text -> place in rows
    auto get = [&](const std::string& engine) -> RatioRow& {
        auto it = index.find(engine);
        if (it != index.end()) return rows[it->second];
        index.emplace(engine, rows.size());
        RatioRow& row = rows.emplace_back();
        row.Engine = engine;
        return row;
    };
    ForEachSite(doc, hosts, [&](const std::string&, const SiteDoc& site) {
        for (const auto& [path, slot] : Or(site.Pages)) {
            const PageDoc& page = Or(slot);
            for (const auto& [label, n] : Or(page.Cites)) {
                RatioRow& row = get(label);
                Add(row.Citations, n);
                Add(row.CitedPages, 1);
                if (page.Visits >= 1) {
                    Add(row.VisitedPages, 1);
                    Add(row.Visits, page.Visits);
                }
            }
            for (const auto& [engine, n] : Or(page.Arr)) Add(get(engine).Arrivals, n);
        }
    });
    for (RatioRow& row : rows)
        row.VisitRate = row.CitedPages < 1 ? 0.0 : static_cast<double>(row.VisitedPages) / row.CitedPages;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RatioRow& a, const RatioRow& b) { return a.Citations > b.Citations; });
    return rows;
}

namespace {

// One group of forced citations as gathered, pointing into the document.
struct ForcedRef {
    const std::string* Host;
    std::string_view Path;
    std::string_view Engine;
    std::string_view Reason;
    int32_t Count;
};

// Calls f(ForcedRef) for every recorded and inferred group of forced citations, in document order.
template <class F>
void ForEachForced(const TarrowDoc& doc, const HostFilter& hosts, F&& f) {
    ForEachSite(doc, hosts, [&](const std::string& host, const SiteDoc& site) {
        const auto& pages = Or(site.Pages);
        const bool searchData = std::any_of(pages.begin(), pages.end(), [](const auto& entry) {
            const PageDoc& page = Or(entry.second);
            return page.Impr > 0 || page.Clicks > 0;
        });
        for (const auto& [path, slot] : pages) {
            const PageDoc& page = Or(slot);
            const auto& forced = Or(page.Forced);
            const std::string_view engine = forced.empty() ? std::string_view("-") : forced.begin()->first;
            for (const auto& [reason, n] : Or(page.ForcedWhy)) f(ForcedRef{&host, path, engine, reason, n});

            if (!searchData) continue;
            // Verified citations beyond the recorded forced ones, of a page that no search
            // showed and no training crawler fetched: only the address itself led there.
            const int64_t beyond = static_cast<int64_t>(SumIf(page.Cites, Verified)) - Sum(forced);
            if (beyond <= 0 || page.Impr > 0 || Or(site.Ingest).contains(path)) continue;
            const auto& cites = Or(page.Cites);
            const auto first =
                std::find_if(cites.begin(), cites.end(), [](const auto& e) { return Verified(e.first); });
            f(ForcedRef{&host, path,
                        first == cites.end() ? std::string_view("-") : std::string_view(first->first),
                        kNeverFound, Sat32(beyond)});
        }
    });
}

}  // namespace

ForcedSummary Forced(const TarrowDoc& doc, const HostFilter& hosts) {
    ForcedSummary sum;
    std::vector<ForcedRef> refs;
    ForEachForced(doc, hosts, [&](const ForcedRef& r) {
        AddTo(sum.ByReason, r.Reason, r.Count);
        Add(sum.Total, r.Count);
        refs.push_back(r);
    });
    // Ordered by reference, the place of gathering breaking the remaining ties as a stable sort
    // would; the rows are made once, in their final order.
    struct Slot {
        int32_t Count;
        uint32_t At;  // place in refs
        TextKey Path;
    };
    const size_t skip = SharedPrefix(refs, [](const ForcedRef& r) { return r.Path; });
    std::vector<Slot> order;
    order.reserve(refs.size());
    for (uint32_t i = 0; i < refs.size(); ++i)
        order.push_back(Slot{refs[i].Count, i, KeyOf(refs[i].Path, skip)});
    std::sort(order.begin(), order.end(), [&](const Slot& a, const Slot& b) {
        if (a.Count != b.Count) return a.Count > b.Count;
        const auto path = CompareKeyed(a.Path, refs[a.At].Path, b.Path, refs[b.At].Path);
        return path != 0 ? path < 0 : a.At < b.At;
    });
    sum.Rows.resize(order.size());
    FillInParts(order.size(), [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const ForcedRef& r = refs[order[i].At];
            sum.Rows[i] = ForcedRow{
                *r.Host, std::string(r.Path), std::string(r.Engine), std::string(r.Reason), GradeOf(r.Reason),
                r.Count};
        }
    });
    return sum;
}

GapSummary Gap(const TarrowDoc& doc, const HostFilter& hosts) {
    GapSummary gap;
    const std::vector<RatioRow> ratios = Ratios(doc, hosts);
    int64_t verified = 0, arrivals = 0, all = 0;
    for (const RatioRow& row : ratios) {
        all += row.Citations;
        if (Verified(row.Engine)) {
            gap.Rows.push_back(row);
            verified += row.Citations;
            arrivals += row.Arrivals;
        } else if (row.Citations > 0) {
            gap.Unverified.push_back(row);
        }
    }
    gap.Arrivals = Sat32(arrivals);
    gap.All = Sat32(all);

    // Only the forced citations' total and their sums per engine are needed, not the ordered
    // rows. With no negative count (which only a hand-edited file holds) a saturated sum does
    // not depend on the order of its terms, so the rows need not be made and sorted.
    int32_t forcedTotal = 0;
    int64_t forcedVerified = 0;  // of verified engines: a forced spoofed citation was never verified
    bool negative = false;
    DocMap<int64_t> perEngine;
    ForEachForced(doc, hosts, [&](const ForcedRef& r) {
        Add(forcedTotal, r.Count);
        if (Counted(r.Engine)) forcedVerified += r.Count;
        negative |= r.Count < 0;
        auto it = perEngine.find(r.Engine);
        if (it == perEngine.end())
            perEngine.emplace(std::string(r.Engine), r.Count);
        else
            it.value() += r.Count;
    });
    DocMap<int32_t> byEngine;
    if (negative) {
        for (const ForcedRow& row : Forced(doc, hosts).Rows) AddTo(byEngine, row.Engine, row.Count);
    } else {
        for (const auto& [engine, n] : perEngine) byEngine.emplace(engine, Sat32(n));
    }
    gap.Forced = forcedTotal;
    verified -= forcedVerified;
    gap.Verified = verified < 1 ? 0 : Sat32(verified);
    for (RatioRow& row : gap.Rows) {
        auto it = byEngine.find(row.Engine);
        if (it == byEngine.end()) continue;
        row.Forced = it->second;
        row.Citations = std::max<int32_t>(0, Sat32(static_cast<int64_t>(row.Citations) - it->second));
    }
    std::erase_if(gap.Rows,
                  [](const RatioRow& r) { return r.Citations <= 0 && r.Arrivals <= 0 && r.Forced <= 0; });
    std::stable_sort(gap.Rows.begin(), gap.Rows.end(),
                     [](const RatioRow& a, const RatioRow& b) { return a.Citations > b.Citations; });

    int64_t visits = 0;
    ForEachSite(doc, hosts, [&](const std::string&, const SiteDoc& site) {
        for (const auto& [path, slot] : Or(site.Pages)) visits += Or(slot).Visits;
    });
    visits -= gap.Arrivals;
    gap.UntiedVisits = visits < 1 ? 0 : Sat32(visits);
    return gap;
}

}  // namespace Tarrow::Core::Store
