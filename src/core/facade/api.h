#pragma once
// The façade through which the window reaches the core: status, scans, the data of THE TARROW
// page, property management and exports. The operations that return a result record turn every
// failure into a record with Ok false. Between calls it keeps the store document it last read or
// saved (doc_cache.h), used only while the store file is unchanged.

#include "core/engine/engine.h"
#include "core/instruments/discovery.h"
#include "core/store/doc.h"
#include "core/store/store.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Api {

inline constexpr std::string_view kAllProperties = "All properties";
inline constexpr std::string_view kVersion = "1.21.0";

struct Res {
    bool Ok = true;
    std::string Message;
};

struct PreflightRes : Res {
    std::vector<std::string> Hosts;
    std::optional<ScanResult> Scan;
    int64_t Lines = 0;
    int32_t LogFiles = 0;
    int32_t GscFiles = 0;
};

struct ScanRes : Res {
    MergeResult Merge;
    std::vector<std::string> Hosts;
    int64_t Lines = 0;
    int32_t LogFiles = 0;
    int32_t GscFiles = 0;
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
PreflightRes Preflight(const std::vector<std::string>& files);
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

// Writes the discovery verdicts of every watched page that the scan's trail shows fetched into
// the document; a definite verdict stays as first stored. Neither loads nor saves.
void RecordDiscovery(TarrowDoc& doc, const ScanResult& scan);
// The stored verdicts of one watched page, from a freshly loaded document.
std::vector<DiscoveryRow> DiscoveryFor(const std::optional<std::string>& host,
                                       const std::optional<std::string>& page);

}  // namespace Tarrow::Core::Api
