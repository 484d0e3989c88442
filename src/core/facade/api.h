#pragma once
// The façade through which the window reaches the core: status, scans, the data of THE TARROW
// page, property management and exports. The operations that return a result record turn every
// failure into a record with Ok false. Between calls it keeps the store document it last read or
// saved (doc_cache.h), used only while the store file is unchanged.

#include "core/engine/engine.h"
#include "core/instruments/discovery.h"
#include "core/store/doc.h"
#include "core/store/fanouts.h"
#include "core/store/store.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarrow::Core::Api {

inline constexpr std::string_view kAllProperties = "All properties";
inline constexpr std::string_view kVersion = "1.21.0";

struct Res {
    bool Ok = true;
    std::string Message;
    // What the owner should know even when the operation succeeded (a file left out, a store
    // file that does not read), each a whole sentence.
    std::vector<std::string> Notes;
};

// A new result of its kind that failed with the message, every other field at its default.
template <typename R>
R Failed(std::string message) {
    R failed;
    failed.Ok = false;
    failed.Message = std::move(message);
    return failed;
}

struct PreflightRes : Res {
    std::vector<std::string> Hosts;
    std::optional<ScanResult> Scan;
    int64_t Lines = 0;
    int32_t LogFiles = 0;
    int32_t GscFiles = 0;
    int64_t Known = 0;  // lines of the line format passed over as already in the store
};

struct ScanRes : Res {
    MergeResult Merge;
    std::vector<std::string> Hosts;
    int64_t Lines = 0;
    int32_t LogFiles = 0;
    int32_t GscFiles = 0;
    int64_t Known = 0;  // lines of the line format passed over as already in the store
};

struct StatusRes : Res {
    std::string Version{kVersion};
    std::string StorePath;
    std::string StoreDate;
    std::vector<Store::SiteRow> Sites;
};

struct TarrowRes : Res {
    std::optional<std::string> Filter;
    std::vector<Store::Card> Cards;
    std::vector<Store::SiteRow> Sites;
    std::vector<Store::EventRow> Events;
    Store::EngineTotals Engines;
    std::vector<Store::PageRow> Pages;
    Store::Funnel Funnel;
    std::vector<Store::TrendRow> Trend;
    std::vector<Store::RatioRow> Ratios;
};

// The loaded document (shared and immutable), the hosts a property filter selects and all hosts.
struct HostSelection {
    std::shared_ptr<const TarrowDoc> Doc;
    std::vector<std::string> Selected;
    std::vector<std::string> All;
};

// "All properties", an empty or absent filter and a host that no property has select every host.
HostSelection Hosts(const std::optional<std::string>& filter);
// `known`: the logs the store remembers as merged (Store::KnownLogs).
PreflightRes Preflight(const std::vector<std::string>& files, const std::vector<FedLog>& known = {});
ScanRes Scan(const std::vector<std::string>& files, const PreflightRes* pre = nullptr);

StatusRes Status();
TarrowRes Tarrow(const std::optional<std::string>& filter);
Store::GapSummary Gap(const std::optional<std::string>& filter);
Store::ForcedSummary Forced(const std::optional<std::string>& filter);

// The name shown for a property: the override of the settings, else a name made from the host.
std::string DisplayName(std::string_view host);
std::vector<std::string> IgnoredHosts();
void RemoveProperty(const std::optional<std::string>& host);
void RestoreProperty(const std::optional<std::string>& host);
Res ClearTarrow();

// The two lines that head every CSV export: "Orvane Desk — <title> — exported <local time>"
// and the empty line.
std::vector<std::string> Stamp(std::string_view title);

// The result of an export: the file written and, for a CSV table, its number of data rows.
struct ExportRes : Res {
    std::string Path;
    int32_t Rows = 0;
};

// The four exports, each writing one file to a path the window has chosen; the folder is made
// when missing and an existing file is replaced. Every failure gives Ok false with its message.
// None changes the data folder, and none goes through the demo pseudonyms.
ExportRes ExportCsv(const std::optional<std::string>& kind, const std::optional<std::string>& filter,
                    const std::string& path);
ExportRes ExportReport(const std::optional<std::string>& host, const std::string& path);
ExportRes ExportEventSheet(const Store::FanOut& fanOut, std::string_view page, const std::string& path);
ExportRes ExportManual(const std::string& path);

// Writes the discovery verdicts of every watched page that the scan's trail shows fetched into
// the document; a definite verdict stays as first stored. Neither loads nor saves.
void RecordDiscovery(TarrowDoc& doc, const ScanResult& scan);
// The stored verdicts of one watched page, from a freshly loaded document.
std::vector<DiscoveryRow> DiscoveryFor(const std::optional<std::string>& host,
                                       const std::optional<std::string>& page);

// The public counters: headline totals of the whole store as indented JSON, every value a
// text. `since` is the owner's first day of continuous measurement as typed; absent or
// unreadable, it gives 0 days measured.
std::string CountersJson(const std::optional<std::string>& since);
// The proof block of one page: its earliest counted citation, its engine and the number of
// counted citations, as indented JSON; nothing without that property or such a citation.
std::optional<std::string> ProofJson(const std::optional<std::string>& host,
                                     const std::optional<std::string>& page, std::string_view published);

}  // namespace Tarrow::Core::Api

// Sitemaps, rework flags, the lookups of the panels and the forwards to the instruments.

#include "core/instruments/fx.h"
#include "core/instruments/lab.h"
#include "core/instruments/trials.h"
#include "core/instruments/watch.h"
#include "core/store/health.h"
#include "core/store/intel.h"

namespace Tarrow::Core::Api {

// What committing a sitemap would change on its property.
struct SitemapPreview {
    std::string Host;  // the property's host: the sitemap's, lower case and without "www."
    int32_t Added = 0;
    int32_t Changed = 0;
    int32_t Deleted = 0;
    // Why a commit would be refused (the store keeps no property of the host yet); empty when
    // the sitemap can be committed.
    std::string Refused;
    friend bool operator==(const SitemapPreview&, const SitemapPreview&) = default;
};

// One row of the intersect chart's page chooser.
struct PageStat {
    std::string Path;
    int32_t Cites = 0;  // verified citations in the property's timeline
    Store::ClickTier Tier = Store::ClickTier::NoClick;
    friend bool operator==(const PageStat&, const PageStat&) = default;
};

// A sitemap whose bytes pass this, plain or once inflated, is no sitemap (the format allows
// 50 MB) and reads as empty; it is read no further, so that no file can fill the memory.
inline constexpr size_t kMaxSitemapBytes = size_t(64) << 20;

// A file whose name contains "sitemap" and ends ".xml" or ".xml.gz", in any letter case.
bool IsSitemapFile(const std::optional<std::string>& path);
// The sitemap's text, inflated when the name ends ".gz"; the empty text on any failure.
std::string ReadSitemapText(const std::string& path);
// Nothing when the file holds no usable sitemap. Saves nothing.
std::optional<SitemapPreview> PreviewSitemap(const std::string& path);
// Records the sitemap's changes with the labels. Throws, changing nothing, when the store keeps
// no property of the host (no log lines and no Search Console queries): its next load would drop
// the commit.
void CommitSitemap(const std::string& path, const std::optional<std::vector<std::string>>& labels);
// Every change label in use, once regardless of letter case, in the culture's order.
std::vector<std::string> KnownLabels();
// Marks every page of the property, or those under `prefix`, as changed today and notes the
// rework of the day; returns the number of pages marked, 0 without saving for an unknown host.
int32_t FlagRework(const std::string& host, const std::optional<std::string>& prefix,
                   const std::optional<std::vector<std::string>>& labels);
// The first-level folders of the property's pages ("/blog/"), once regardless of letter case.
std::vector<std::string> PathPrefixes(const std::string& host);
// The property's page paths in ordinal order.
std::vector<std::string> PagesFor(const std::string& host);
// The crawler names of every property, in ordinal order.
std::vector<std::string> KnownBots();
// The pages of a property with their verified citations and click tiers, most cited first,
// from a document the caller has just loaded.
std::vector<PageStat> PageStats(const TarrowDoc& doc, const std::optional<std::string>& host);

Store::Intel Intel(const std::optional<std::string>& filter);
std::vector<Store::PageHealth> Health(const std::optional<std::string>& filter, int32_t days);

std::vector<LabResult> LabResults();
std::vector<Lab::SeriesRow> LabSeries();
Lab::Board LabScore();
std::vector<Forecast> Forecasts();
// Every trial, whatever the filter selects.
std::vector<TrialResult> TrialResults(const std::optional<std::string>& filter);
std::vector<WatchRow> Watchlist();

}  // namespace Tarrow::Core::Api
