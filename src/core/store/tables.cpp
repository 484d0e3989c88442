// The export tables that come from THE TARROW page's queries, the health board and the
// fan-outs, and the choice of a table by its name.

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/store/fanouts.h"
#include "core/store/health.h"
#include "core/store/queries.h"
#include "core/store/tables_internal.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace Tarrow::Core::Store {

namespace {

// Builds an export table from its name. The Table constructor passes the name to Named, which
// picks one builder; the builder runs its query over the properties in scope and lays the results
// out as rows under a fixed header. Names of the intelligence summary are tried first and go
// through Tables::FromIntel. A Cell holds only a text or a whole number, so rates and positions
// become texts here in the user's culture, while counts stay numbers. The cells of a row must
// follow the order of the header, since nothing checks one against the other.
constexpr std::string_view kSeparator = " | ";

std::string Join(const std::vector<std::string>& pages) {
    std::string out;
    for (const std::string& p : pages) {
        if (!out.empty()) out += kSeparator;
        out += p;
    }
    return out;
}

// Gathers the fan-outs host by host and sorts them only once they are all together, so the bursts
// of different properties interleave by time.
Table FanOutTable(const TarrowDoc& doc, const HostFilter& hosts) {
    std::vector<FanOut> all;
    auto add = [&](const std::string& host) {
        for (FanOut& f : FanOuts(doc, host, kBurstWindow)) all.push_back(std::move(f));
    };
    // A filter that is present but empty gives no rows; only an absent filter means the document's
    // own properties.
    if (hosts) {
        for (const std::string& host : *hosts) add(host);
    } else {
        for (const auto& [host, site] : Or(doc.Sites)) add(host);
    }
    const Culture& culture = Culture::Current();
    // Newest first: the start texts are compared in the user's culture with the sign turned round.
    // The stable sort leaves equal starts in the order they were gathered.
    std::stable_sort(all.begin(), all.end(),
                     [&](const FanOut& a, const FanOut& b) { return culture.Compare(a.Start, b.Start) > 0; });

    Table table;
    table.Header = {"when (UTC)",
                    "property",
                    "engine",
                    "page count",
                    "window (sec)",
                    "likely subject",
                    "pages retrieved together",
                    "clicked (gsc)"};
    for (const FanOut& f : all) {
        std::vector<std::string> clicked;
        for (const std::string& page : f.Pages) {
            // A page without a tier entry is treated like one marked NoClick and stays out of the
            // clicked list.
            const auto tier = f.Tiers.find(page);
            if (tier != f.Tiers.end() && tier->second != ClickTier::NoClick) clicked.push_back(page);
        }
        // The size is unsigned and would narrow, so the variant takes it only through the explicit
        // int64_t. An empty clicked list shows as a dash rather than a blank.
        table.Rows.push_back({f.Start, f.Host, f.Engine, int64_t(f.Pages.size()), int64_t(f.Window),
                              f.Subject, Join(f.Pages), clicked.empty() ? std::string("—") : Join(clicked)});
    }
    return table;
}

Table EventTable(const TarrowDoc& doc, const HostFilter& hosts) {
    Table table;
    table.Header = {"when (UTC)", "engine", "page", "property", "verified"};
    // The rows keep the order in which Events yields them; nothing is sorted here.
    for (const EventRow& e : Events(doc, hosts, 5000))
        table.Rows.push_back(
            {e.Time, e.Engine, e.Path, e.Host, std::string(e.Verified ? "yes" : "unverifiable")});
    return table;
}

// The rate is a fraction turned into a percentage text: 0.254 becomes 25.4 and then "25.4%", with
// the decimal sign of the user's culture.
Table RatioTable(const TarrowDoc& doc, const HostFilter& hosts) {
    const Culture& culture = Culture::Current();
    Table table;
    table.Header = {"engine", "citations", "cited pages", "pages that got a visit", "visit rate"};
    for (const RatioRow& r : Ratios(doc, hosts))
        table.Rows.push_back({r.Engine, int64_t(r.Citations), int64_t(r.CitedPages), int64_t(r.VisitedPages),
                              Format::Number(r.VisitRate * 100, "F1", culture) + "%"});
    return table;
}

Table PageTable(const TarrowDoc& doc, const HostFilter& hosts) {
    std::vector<PageRow> rows = Rows(doc, hosts);
    // Most citations first; pages with equal totals keep the order that Rows gave them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PageRow& a, const PageRow& b) { return a.Total > b.Total; });
    const Culture& culture = Culture::Current();
    Table table;
    table.Header = {"page",       "property",        "citations",   "engines", "rendered visits",
                    "gsc clicks", "gsc impressions", "gsc position"};
    // Clicks and impressions pass through Trunc32 because a Cell has no decimal form. A position
    // of 0 stands for no position and leaves the cell blank.
    for (const PageRow& r : rows)
        table.Rows.push_back({r.Path, r.Host, int64_t(r.Total), EngStr(r.Cites), int64_t(r.Visits),
                              int64_t(Trunc32(r.Clicks)), int64_t(Trunc32(r.Impr)),
                              r.Pos == 0 ? std::string() : Format::Number(r.Pos, "F1", culture)});
    return table;
}

// The summary's hosts: the filter's, or every property's, in ordinal order.
std::vector<std::string> SortedHosts(const TarrowDoc& doc, const HostFilter& hosts) {
    std::vector<std::string> list;
    if (hosts)
        list.assign(hosts->begin(), hosts->end());
    else
        for (const auto& [host, site] : Or(doc.Sites)) list.push_back(host);
    std::sort(list.begin(), list.end());
    return list;
}

// The summary is computed only after IsIntel has accepted the name, so the other tables don't pay
// for it. Names are compared exactly: "Health" matches nothing and gives nullopt.
std::optional<Table> Named(const TarrowDoc& doc, const HostFilter& hosts, std::string_view kind) {
    if (Tables::IsIntel(kind)) return Tables::FromIntel(GetIntel(doc, SortedHosts(doc, hosts)), kind);
    if (kind == "health") return HealthTable(doc, hosts, 30);
    if (kind == "fanout") return FanOutTable(doc, hosts);
    if (kind == "events") return EventTable(doc, hosts);
    if (kind == "ratios") return RatioTable(doc, hosts);
    if (kind == "pages") return PageTable(doc, hosts);
    return std::nullopt;
}

}  // namespace

// The counts are written in the invariant culture, so the text is the same for every user: 3 and 1
// under labels A and B give "A=3; B=1". An empty map gives an empty text.
std::string EngStr(const DocMap<int32_t>& counts) {
    std::string out;
    for (const auto& [label, n] : counts) {
        if (!out.empty()) out += "; ";
        out += label;
        out += '=';
        out += Format::Number(n, "", Culture::Invariant());
    }
    return out;
}

// Named builds its result from a default Table, so the assignment doesn't call this constructor
// again. An absent kind is handled like an unknown name: one header column and no rows.
Table::Table(const TarrowDoc& doc, const HostFilter& hosts, const OptString& kind) {
    if (std::optional<Table> named = kind ? Named(doc, hosts, *kind) : std::nullopt)
        *this = std::move(*named);
    else
        Header = {"(unknown table)"};
}

}  // namespace Tarrow::Core::Store
