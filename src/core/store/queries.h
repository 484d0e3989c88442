#pragma once
// The read-only queries behind THE TARROW page: per-property rows and cards, citation events,
// engine totals, the page funnel, the daily trend, the per-engine ratios, the forced citations
// and the gap. They take the document the caller loaded, change nothing and touch no file.
//
// Host filter (HostFilter, access.h): absent for every property, or a set of hosts compared
// ordinally. Properties are visited in the document's order and pages in each property's page
// order; only Engines visits the hosts in the filter's own (insertion) order.
//
// Time windows end now and are cut with UtcCut; a citation whose time text equals the cut-off
// lies inside. Citation times come from each property's timeline (SiteDoc::CiteT); an entry
// without a time or an engine label names no citation and is passed over.

#include "core/store/access.h"
#include "core/store/doc.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tarrow::Core::Store {

using Counts = DocMap<int32_t>;  // engine label (or name, reason, site) -> count, in order of first entry

// One property.
struct SiteRow {
    std::string Host;
    OptString LastScan;  // local time text
    OptString FirstEvent;
    OptString LastEvent;
    OptString DisplayName;  // filled in by the façade
    int64_t Lines = 0;
    int32_t Citations = 0;  // every label
    int32_t Visits = 0;
    int32_t Pages = 0;
    friend bool operator==(const SiteRow&, const SiteRow&) = default;
};

// One page.
struct PageRow {
    std::string Host;
    std::string Path;
    Counts Cites;
    int32_t Total = 0;
    int32_t Visits = 0;
    double Clicks = 0;
    double Impr = 0;
    double Pos = 0;
    friend bool operator==(const PageRow&, const PageRow&) = default;
};

// One property card.
struct Card {
    std::string Host;
    OptString DisplayName;  // filled in by the façade
    OptString LastScan;
    Counts AllTime;  // every label
    Counts Week;     // last 7 days
    Counts Day;      // last 24 hours
    Counts ExtRefs;  // other sites that drew the property's pixel or assets
    int64_t Lines = 0;
    int32_t Verified = 0;      // AllTime of verified labels
    int32_t VerifiedWeek = 0;  // Week of verified labels
    int32_t CitedPages = 0;
    int32_t Visits = 0;
    int32_t Files = 0;
    int32_t Arrivals = 0;  // of verified engines
    friend bool operator==(const Card&, const Card&) = default;
};

// One citation.
struct EventRow {
    std::string Time;  // UTC time text
    std::string Host;
    std::string Engine;
    std::string Path;  // empty when the timeline entry has none
    bool Verified = false;
    friend bool operator==(const EventRow&, const EventRow&) = default;
};

struct EngineTotals {
    Counts AllTime;
    Counts Week;
    Counts Day;
    friend bool operator==(const EngineTotals&, const EngineTotals&) = default;
};

// Pages known (pages or crawled paths), crawled by a training crawler, cited, cited and visited.
struct Funnel {
    int32_t Known = 0;
    int32_t Crawled = 0;
    int32_t Cited = 0;
    int32_t Visited = 0;
    friend bool operator==(const Funnel&, const Funnel&) = default;
};

// Citations of one UTC day.
struct TrendRow {
    std::string Day;  // "yyyy-MM-dd"
    Counts ByEngine;
    int32_t Total = 0;
    friend bool operator==(const TrendRow&, const TrendRow&) = default;
};

// One engine: an engine label of the citations or an engine name of the arrivals.
struct RatioRow {
    std::string Engine;
    double VisitRate = 0;  // VisitedPages / CitedPages
    int32_t Citations = 0;
    int32_t CitedPages = 0;
    int32_t VisitedPages = 0;
    int32_t Visits = 0;
    int32_t Arrivals = 0;
    int32_t Forced = 0;  // set in the rows of Gap only

    // Citations per arrival; 0 without arrivals.
    double Gap() const { return Arrivals <= 0 ? 0.0 : static_cast<double>(Citations) / Arrivals; }
    bool SentNobody() const { return Citations > 0 && Arrivals == 0; }
    friend bool operator==(const RatioRow&, const RatioRow&) = default;
};

// One group of forced citations of one page.
struct ForcedRow {
    std::string Host;
    std::string Path;
    std::string Engine;  // "-" when none is known
    std::string Reason;
    std::string Grade;  // "confirmed" or "likely"
    int32_t Count = 0;
    friend bool operator==(const ForcedRow&, const ForcedRow&) = default;
};

struct ForcedSummary {
    std::vector<ForcedRow> Rows;
    Counts ByReason;
    int32_t Total = 0;
    friend bool operator==(const ForcedSummary&, const ForcedSummary&) = default;
};

struct GapSummary {
    std::vector<RatioRow> Rows;        // verified engines, forced citations taken out
    std::vector<RatioRow> Unverified;  // unverified labels with citations
    int32_t Verified = 0;              // verified citations less every forced one, at least 0
    int32_t Arrivals = 0;              // of the verified engines
    int32_t All = 0;                   // citations under every label
    int32_t Forced = 0;
    int32_t UntiedVisits = 0;  // rendered visits that no engine's arrivals account for

    // The citations that do not count.
    int32_t Rejected() const;
    // Verified / All; 1 without citations.
    double VerifiedRate() const { return All <= 0 ? 1.0 : static_cast<double>(Verified) / All; }
    // Verified citations per arrival; 0 without arrivals.
    double Gap() const { return Arrivals <= 0 ? 0.0 : static_cast<double>(Verified) / Arrivals; }
    bool SentNobody() const { return Verified > 0 && Arrivals == 0; }
    friend bool operator==(const GapSummary&, const GapSummary&) = default;
};

// Every property, most citations first, ties by host.
std::vector<SiteRow> SiteList(const TarrowDoc& doc);
// One row per page, in document order.
std::vector<PageRow> Rows(const TarrowDoc& doc, const HostFilter& hosts);
// The card of a property of the document; std::invalid_argument for any other host.
Card CardData(const TarrowDoc& doc, const std::string& host);
// The latest `cap` citations, newest first.
std::vector<EventRow> Events(const TarrowDoc& doc, const HostFilter& hosts, int32_t cap);
// The cards' three maps summed over the filter's hosts that are properties.
EngineTotals Engines(const TarrowDoc& doc, const HostFilter& hosts);
// The three maps of the cards summed in their order: Engines of the cards' hosts.
EngineTotals SumCards(const std::vector<Card>& cards);
Funnel GetFunnel(const TarrowDoc& doc, const HostFilter& hosts);
// Citations per UTC day since `days` days ago, oldest day first; days without any are left out.
std::vector<TrendRow> Trend(const TarrowDoc& doc, const HostFilter& hosts, int32_t days);

// Per engine, most citations first.
std::vector<RatioRow> Ratios(const TarrowDoc& doc, const HostFilter& hosts);
// Recorded and inferred forced citations, largest groups first.
ForcedSummary Forced(const TarrowDoc& doc, const HostFilter& hosts);
GapSummary Gap(const TarrowDoc& doc, const HostFilter& hosts);

}  // namespace Tarrow::Core::Store
