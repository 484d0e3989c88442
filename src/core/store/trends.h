#pragma once
// The trend report: a read-only index over what the store holds for the properties in scope.
// Citation volume and engine-family mix by month, which families crawl and whether they cite,
// pages rising and fading over the last 30 days against the 30 before, first-ever citations of
// the last 14 days, pages that fan-outs fetch together, and the subjects behind the fan-outs.
// It states what the logs show; with little history it marks itself as an early read.

#include "core/store/access.h"
#include "core/store/doc.h"
#include "core/store/fanouts.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Store {

struct MonthCount {
    std::string Month;  // "yyyy-MM"
    int32_t Count = 0;
    friend bool operator==(const MonthCount&, const MonthCount&) = default;
};

struct MonthMix {
    std::string Month;
    DocMap<int32_t> Families;  // family -> citations, in order of the month's first citation
    friend bool operator==(const MonthMix&, const MonthMix&) = default;
};

struct CrawlCiteRow {
    std::string Family;
    std::string State;  // "citing", "crawling, not yet citing" or "-"
    int32_t Fetches = 0;
    int32_t Citations = 0;
    friend bool operator==(const CrawlCiteRow&, const CrawlCiteRow&) = default;
};

struct PageMove {
    std::string Path;
    int32_t Recent = 0;  // citations in the last 30 days
    int32_t Prior = 0;   // citations in the 30 days before
    friend bool operator==(const PageMove&, const PageMove&) = default;
};

struct FirstCitation {
    std::string Label;
    std::string Day;
    friend bool operator==(const FirstCitation&, const FirstCitation&) = default;
};

struct PagePair {
    std::string First;
    std::string Second;
    int32_t FanOuts = 0;  // fan-outs that fetched both
    friend bool operator==(const PagePair&, const PagePair&) = default;
};

struct SubjectRow {
    std::string Subject;
    std::string Families;  // joined by "/"
    int32_t FanOuts = 0;
    int32_t Recent = 0;  // fan-outs in the last 30 days
    int32_t Prior = 0;   // fan-outs in the 30 days before
    friend bool operator==(const SubjectRow&, const SubjectRow&) = default;
};

struct TrendReport {
    std::string FirstDay;
    std::string LastDay;
    std::vector<MonthCount> Volume;
    std::vector<MonthMix> Mix;
    std::string Overall;  // the dominant family over the whole window
    std::string Latest;   // the dominant family of the latest month
    std::vector<CrawlCiteRow> CrawlCite;
    std::vector<PageMove> Rising;
    std::vector<PageMove> Fading;
    std::vector<FirstCitation> FirstEver;
    std::vector<PagePair> Pairs;
    std::vector<SubjectRow> Subjects;
    int32_t Citations = 0;
    int32_t FanOutCount = 0;
    int32_t Months = 0;
    bool Early = false;  // directional only
    friend bool operator==(const TrendReport&, const TrendReport&) = default;
};

TrendReport Trends(const TarrowDoc& doc, const HostFilter& hosts);
// The same with each property's fan-outs taken from `fanouts`.
TrendReport Trends(const TarrowDoc& doc, const HostFilter& hosts, const FanOutSource& fanouts);

// The family of an engine label or a crawler name ("OpenAI", "Claude", ...).
std::string EngineFamily(std::string_view label);
// The label without its qualifier: cut before the first " (" that follows the first character.
std::string EngineBase(std::string_view label);

}  // namespace Tarrow::Core::Store
