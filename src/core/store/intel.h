#pragma once
// The intelligence summary: what the engines and crawlers did with each page (zero-click pages,
// pages taken and never cited, pages seen in search and never taken, crawl-to-citation lags,
// coverage), the stored crawler errors, crawler statistics and swarms with their verdicts, the
// newly cited and gone-quiet pages, the exclusion summary and the headline numbers. Like the
// other queries these take the document the caller loaded and change nothing.

#include "core/store/access.h"
#include "core/store/doc.h"
#include "core/store/queries.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tarrow::Core::Store {

// A page that engines newly started to cite, or stopped citing.
struct MoverRow {
    std::string Host;
    std::string Path;
    OptString First;  // first citation; absent in a gone-quiet row
    std::string Last;
    int32_t Citations = 0;  // every label; 0 without a page record
    int32_t DaysQuiet = 0;  // whole days since the last citation; 0 in a newly-cited row
    friend bool operator==(const MoverRow&, const MoverRow&) = default;
};

struct MoverLists {
    std::vector<MoverRow> Newly;  // latest first citation first
    std::vector<MoverRow> Quiet;  // longest silence first
    friend bool operator==(const MoverLists&, const MoverLists&) = default;
};

// The verdict word on a swarm and the explanation shown beside it.
struct SwarmVerdict {
    std::string Verdict;
    std::string Why;
    friend bool operator==(const SwarmVerdict&, const SwarmVerdict&) = default;
};

struct Kpi {
    double MedianLagDays = 0;  // first training-crawler fetch to first citation; 0 without one
    int32_t Citations = 0;     // every label
    int32_t Clicks = 0;        // Search Console clicks, cut toward zero
    int32_t Eaten = 0;
    int32_t Never = 0;
    int32_t ServerErrors = 0;
    int32_t LowerBounds = 0;
    bool NoMedian = false;  // no lag entered the median
    friend bool operator==(const Kpi&, const Kpi&) = default;
};

// A cited page that Search Console sends no clicks.
struct ZeroRow {
    std::string Host;
    std::string Path;
    Counts Engines;  // engine label -> citations
    double Impressions = 0;
    double Position = 0;
    int32_t Citations = 0;
    int32_t Visits = 0;
    friend bool operator==(const ZeroRow&, const ZeroRow&) = default;
};

// A page that training crawlers took and no engine ever cited.
struct EatenRow {
    std::string Host;
    std::string Path;
    std::string Crawlers;  // names joined with ", "
    OptString FirstIngest;
    int32_t Fetches = 0;
    friend bool operator==(const EatenRow&, const EatenRow&) = default;
};

struct CoverageRow {
    std::string Host;
    std::string Path;
    std::string Crawlers;  // empty when never taken
    double Clicks = 0;
    int32_t Citations = 0;
    bool Ingested = false;
    friend bool operator==(const CoverageRow&, const CoverageRow&) = default;
};

// A page with Search Console impressions that no crawler took and no engine cited.
struct NeverRow {
    std::string Host;
    std::string Path;
    double Impressions = 0;
    double Clicks = 0;
    double Position = 0;
    friend bool operator==(const NeverRow&, const NeverRow&) = default;
};

// From a page's first training-crawler fetch to its first citation at or after it.
struct LagRow {
    std::string Host;
    std::string Path;
    std::string FirstIngest;
    std::string FirstCitation;
    std::string Crawlers;
    double Days = 0;
    bool LowerBound = false;  // the first fetch lies at the start of the logs: the lag may be longer
    friend bool operator==(const LagRow&, const LagRow&) = default;
};

// A stored crawler error, as stored.
struct ErrorRow {
    std::string Host;
    OptString Time;
    OptString Crawler;
    OptString Path;
    OptString Status;
    bool ServerError = false;
    friend bool operator==(const ErrorRow&, const ErrorRow&) = default;
};

struct CrawlerRow {
    std::string Host;
    std::string Crawler;
    OptString Kind;  // "answer", "ingest" or "search"
    OptString First;
    OptString Last;
    int64_t Hits = 0;
    bool IsNew = false;  // first seen within the last 7 days
    friend bool operator==(const CrawlerRow&, const CrawlerRow&) = default;
};

// A stored swarm with its verdict.
struct ShadowOut {
    std::string Host;
    OptString Bucket;  // the 6-hour window
    OptString Path;
    std::string Verdict;
    std::string Why;
    int32_t Ips = 0;
    int32_t Hits = 0;
    int32_t Nets = 0;     // distinct /16 networks
    int32_t InRange = 0;  // addresses inside published engine ranges
    friend bool operator==(const ShadowOut&, const ShadowOut&) = default;
};

struct ContamRow {
    std::string Reason;  // an exclusion reason as the engine stores it
    int64_t Lines = 0;
    friend bool operator==(const ContamRow&, const ContamRow&) = default;
};

// The lines that the exclusion rules removed.
struct Contamination {
    std::vector<ContamRow> Rows;  // most lines first
    int64_t Lines = 0;
    int64_t Skipped = 0;
    double Percent = 0;  // Skipped share of Lines, 0 to 100
    friend bool operator==(const Contamination&, const Contamination&) = default;
};

struct Intel {
    Store::Kpi Kpi;
    std::vector<ZeroRow> Zero;
    std::vector<LagRow> Lag;
    std::vector<CoverageRow> Coverage;
    std::vector<ErrorRow> Errors;
    std::vector<CrawlerRow> Crawlers;
    std::vector<ShadowOut> Shadow;
    std::vector<EatenRow> Eaten;
    std::vector<NeverRow> Never;
    std::vector<MoverRow> Newly;
    std::vector<MoverRow> Quiet;
    Store::Contamination Contamination;
    int32_t LowerBounds = 0;  // lag rows left out of the median
    int32_t NewCrawlers = 0;
    friend bool operator==(const Intel&, const Intel&) = default;
};

// The summary over the given properties, visited in the given order (a host named twice counts
// twice in the per-property lists); a host without a property is skipped.
Intel GetIntel(const TarrowDoc& doc, const std::vector<std::string>& hosts);
Contamination GetContamination(const TarrowDoc& doc, const HostFilter& hosts);

// Pages whose first citation lies within `newDays` days, and pages whose last citation lies
// more than `quietDays` days back.
MoverLists Movers(const TarrowDoc& doc, const HostFilter& hosts, int32_t newDays, int32_t quietDays);
// How a swarm's addresses spread: over how many /16 networks, and whether any lies in a range
// that an answer engine publishes. A swarm never counts as a citation, whatever its verdict.
SwarmVerdict ShadowVerdict(int32_t ips, int32_t nets, int32_t inRange);

}  // namespace Tarrow::Core::Store
