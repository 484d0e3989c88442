// Citations grouped by the method codes of the tagged pages.

#include "core/store/methods.h"
#include "core/store/store.h"

#include <algorithm>

namespace Tarrow::Core::Store {

// Joins the saved manifest with the store's citation counts and adds the results up per method
// code. Each tagged page adds its citations, less the forced ones, to the row of every code it
// carries, so one citation can appear in several rows. Properties outside the filter or absent
// from the store are left out.
std::vector<MethodStat> CitationsByMethod(const TarrowDoc& doc, const HostFilter& hosts) {
    const MethodKey key = LoadMethodKey();
    const Manifest manifest = LoadManifest();
    std::vector<MethodStat> rows;
    DocMap<size_t> rowOf;  // code -> index in rows
    const auto& sites = Or(doc.Sites);
    for (const auto& [host, pages] : manifest) {
        if (hosts && !hosts->contains(host)) continue;
        const auto site = sites.find(host);
        if (site == sites.end()) continue;
        for (const auto& [path, codes] : Or(pages)) {
            // A page unknown to the store stays at zero but still counts in Pages, which lowers
            // the rate.
            int64_t cites = 0;
            if (const PageDoc* page = Get(Or(site->second).Pages, path)) {
                const auto verified = [](const std::string& label) { return Counted(label); };
                cites = int64_t{SumIf(page->Cites, verified)} - SumIf(page->Forced, verified);
                // If forced citations outnumber the counted ones, the difference stops at zero: 5
                // less 2 gives 3, 1 less 2 gives 0.
                cites = std::max<int64_t>(cites, 0);
            }
            for (const OptString& code : Or(codes)) {
                if (!code) continue;  // a null in a hand-edited list names no method
                auto at = rowOf.find(*code);
                if (at == rowOf.end()) {
                    const auto label = key.find(*code);
                    rows.push_back(
                        {*code, label != key.end() && label->second ? *label->second : *code, 0, 0, 0});
                    at = rowOf.emplace(*code, rows.size() - 1).first;
                }
                MethodStat& row = rows[at->second];
                row.Pages = Sat32(int64_t{row.Pages} + 1);
                if (cites > 0) row.CitedPages = Sat32(int64_t{row.CitedPages} + 1);
                row.Citations = Sat32(row.Citations + cites);
            }
        }
    }
    // Codes equal in both rate and citations keep the order in which the manifest brought them up.
    std::stable_sort(rows.begin(), rows.end(), [](const MethodStat& a, const MethodStat& b) {
        if (a.CiteRate() != b.CiteRate()) return a.CiteRate() > b.CiteRate();
        return a.Citations > b.Citations;
    });
    return rows;
}

}  // namespace Tarrow::Core::Store
