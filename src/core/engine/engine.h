#pragma once
// The log scan engine: turns staged access logs and Search Console exports into one
// ScanResult of classified, keyed events. It keeps nothing between scans except the host
// detected for each file path and the cached range list in the data folder.

#include "core/base/http.h"
#include "core/base/line_reader.h"
#include "core/base/small_str.h"
#include "core/base/str.h"
#include "core/engine/event_list.h"

#include <tsl/ordered_map.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarrow::Core {

// (host, name) and (host, path) pairs that key the result's maps.
struct HostKey {
    Str Host, Name;
    friend bool operator==(const HostKey&, const HostKey&) = default;
};
struct HostKeyHash {
    size_t operator()(const HostKey& k) const noexcept {
        return std::hash<std::string_view>{}(k.Host.View()) * 31 +
               std::hash<std::string_view>{}(k.Name.View());
    }
};

struct SiteMeta {
    std::vector<std::string> Files;                  // opened log files, names without folders
    tsl::ordered_map<std::string, int32_t> ExtRefs;  // foreign host -> assets or pixel drawn there
    tsl::ordered_map<std::string, int64_t> Dropped;  // exclusion reason -> lines
    int64_t Lines = 0;
    int64_t Skipped = 0;
};

struct CiteEvent {
    SmallStr Key;
    Str Host, Path, Engine, Ip, Time, Note;
};
struct RenderEvent {
    SmallStr Key;
    Str Host, Path, Ip, Time;
};
struct ArrivalEvent {
    SmallStr Key;
    Str Host, Path, Engine, Time;
};
struct IngestEvent {
    SmallStr Key;
    Str Host, Path, Bot, Time;
};
struct ErrEvent {
    SmallStr Key;
    Str Host, Path, Bot, Status, Time;
    bool ServerError = false;
};
struct CrawlerHit {
    Str Host, Bot, Kind, First, Last;
    int64_t Hits = 0;
};
struct ShadowHit {
    Str Key, Host, Bucket, Path;
    int32_t Ips = 0, Hits = 0, Nets = 0, InRange = 0;
};
struct PageStat {
    double Clicks = 0, Impr = 0, Pos = 0;
};
// One Search Console query; the store keeps the same record.
struct QueryRow {
    std::optional<std::string> Query;
    double Clicks = 0, Impr = 0, Pos = 0;
    friend bool operator==(const QueryRow&, const QueryRow&) = default;
};

// What the store remembers of a log it merged, so that a later scan knows the log again (grown,
// renamed, rotated or compressed) and skips the part already merged. Sizes and digests are of
// the log's text: the bytes after decompression.
struct FedLog {
    std::optional<std::string> Head;  // digest of the first min(kHeadBytes, Bytes) bytes
    int64_t Bytes = 0;                // bytes of text merged
    std::optional<std::string> Hash;  // digest of those bytes
    int64_t Lines = 0;                // lines of the line format among them
    std::optional<std::string> Host;  // the property its lines went to last
    static constexpr int64_t kHeadBytes = 64 * 1024;
    friend bool operator==(const FedLog&, const FedLog&) = default;
};
// One log a scan read: what to remember of it now and, when it went on from a remembered one,
// the digest of that one, which it replaces.
struct FedRead {
    FedLog Log;
    std::optional<std::string> Continues;
};

struct TrailEntry {
    Str Target;                       // request target as written in the line
    std::chrono::sys_seconds Time{};  // UTC instant
};
struct StatusEntry {
    Str Status, Time;
};

struct ScanResult {
    EventList<CiteEvent> Cites;
    EventList<RenderEvent> Renders;
    EventList<ArrivalEvent> Arrivals;
    tsl::ordered_map<HostKey, std::vector<TrailEntry>, HostKeyHash> Trail;  // (host, crawler)
    tsl::ordered_map<HostKey, StatusEntry, HostKeyHash> LastStatus;         // (host, path)
    Str First, Last;
    EventList<IngestEvent> Ingest;
    EventList<ErrEvent> Errors;
    std::vector<CrawlerHit> Crawlers;
    std::vector<ShadowHit> Shadow;
    tsl::ordered_map<std::string, SiteMeta> Meta;
    tsl::ordered_map<HostKey, PageStat, HostKeyHash> GscPages;  // (host, path)
    tsl::ordered_map<std::string, std::vector<QueryRow>> GscQueries;
    int64_t Lines = 0;
    int32_t LogFiles = 0;
    int32_t GscFiles = 0;
    std::vector<FedRead> Fed;  // one per log opened, in path order
    int64_t Known = 0;         // lines of the line format skipped as already merged
    std::vector<std::string> Notes;  // the files left out unread, each named
};

// An IPv4 range: the network has every bit outside the mask cleared.
struct Range {
    uint32_t Network = 0, Mask = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

struct BotClass {
    const char* Name = nullptr;  // null when the agent is no known crawler
    const char* Kind = nullptr;  // "answer", "ingest" or "search"
};

struct RenderSiteResult {
    std::optional<std::string> Own, Foreign;
};

class CsvSheet;

// One data row of a CSV sheet, read as header name -> cell text: a view into its sheet, valid
// while the sheet lives. A record shorter than the header reads empty in the columns it lacks.
class CsvRow {
public:
    // The cell of a column; nothing when the sheet has no such column.
    std::optional<std::string_view> Find(std::string_view column) const;

private:
    friend class CsvSheet;
    CsvRow(const CsvSheet* sheet, size_t row) : sheet_(sheet), row_(row) {}
    const CsvSheet* sheet_;
    size_t row_;
};

// A sheet past this many cells is no Search Console export (those hold a few thousand).
inline constexpr size_t kMaxCsvCells = 4'000'000;

// A sheet with more than kMaxCsvCells cells, or too large to index.
class CsvTooLarge : public std::length_error {
public:
    using std::length_error::length_error;
};

// The data rows of a CSV sheet under its header. The cells are kept packed, each as its length
// and bytes in one buffer with one offset per row, so a sheet of empty fields takes a few bytes
// per field rather than a string each.
class CsvSheet {
public:
    using Columns = std::map<std::string, size_t, std::less<>>;  // header name -> field index

    class Iterator {
    public:
        Iterator(const CsvSheet* sheet, size_t row) : sheet_(sheet), row_(row) {}
        CsvRow operator*() const { return CsvRow(sheet_, row_); }
        Iterator& operator++() {
            ++row_;
            return *this;
        }
        bool operator==(const Iterator&) const = default;

    private:
        const CsvSheet* sheet_;
        size_t row_;
    };

    size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    CsvRow operator[](size_t row) const { return CsvRow(this, row); }
    CsvRow at(size_t row) const;  // throws std::out_of_range
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, ends_.size()}; }

private:
    friend class CsvRow;
    friend struct CsvSheetBuilder;
    Columns columns_;
    size_t width_ = 0;            // the header's fields; later fields of a record are dropped
    std::string cells_;           // each kept cell as a LEB128 length and its bytes
    std::vector<uint32_t> ends_;  // where each row's cells end in cells_
};

// Sheets of one Search Console export: lower-cased file name -> text.
using SheetSet = tsl::ordered_map<std::string, std::string>;

namespace Engine {

// ---- scan driver, file kinds, event key
// `known`: the logs merged before; the part of a log that one of them covers is skipped.
ScanResult Scan(const std::vector<std::string>& paths, const std::vector<FedLog>& known = {});
bool IsLog(std::string_view path);
bool IsGsc(std::string_view path);

// A part of an event key: a text, a possibly-null text or an integer; null is written "None".
class KeyPart {
public:
    KeyPart(std::nullptr_t) {}
    KeyPart(std::string_view s) : text_(s), null_(false) {}
    KeyPart(const char* s) : text_(s ? s : ""), null_(s == nullptr) {}
    KeyPart(const std::string& s) : text_(s), null_(false) {}
    KeyPart(const Str& s) : text_(s.View()), null_(s.IsNull()) {}
    KeyPart(const std::optional<std::string>& s) : text_(s ? std::string_view(*s) : ""), null_(!s) {}
    KeyPart(int64_t v);
    KeyPart(int32_t v) : KeyPart(static_cast<int64_t>(v)) {}
    std::string_view Text() const {
        if (null_) return "None";
        return number_ ? std::string_view(digits_, digitCount_) : text_;
    }

private:
    std::string_view text_;
    char digits_[24] = {};
    size_t digitCount_ = 0;
    bool null_ = true;
    bool number_ = false;
};
std::string Key(std::initializer_list<KeyPart> parts);
template <typename... P>
std::string Key(const P&... parts) {
    return Key({KeyPart(parts)...});
}

// ---- classification tables and classifiers
BotClass ClassifyBot(std::string_view agent);
std::optional<std::string> ClassifyCitation(std::string_view ip, std::string_view agent,
                                            std::string_view referrer,
                                            const std::vector<Range>& answerRanges);
std::optional<std::string> IsContaminated(std::string_view ip, std::string_view agent);
std::optional<std::string> RefEngine(std::string_view referrer);
bool NotAPage(std::string_view path);
bool HasHandParams(std::string_view target);

const std::vector<Range>& GoogleAioNets();
const std::vector<Range>& PerplexityNets();

// ---- access-log reading
// How many threads read logs: 0 (the default) means one per core. Tests and benchmarks set
// 1 to compare against a one-thread run.
void SetParallelism(size_t threads);
// The size of the blocks a file is cut into for parsing on several threads: 0 (the default)
// means a few MiB. Tests set small sizes to put block edges everywhere.
void SetBlockBytes(size_t bytes);
ScanResult ParseLogs(const std::vector<std::string>& paths, const std::vector<Range>& answerRanges,
                     const std::vector<FedLog>& known = {});
// Opens a log for reading, through gzip decompression when its name ends ".gz", inflated on a
// thread of its own unless `inflateAhead` is false (the caller has a thread for it). Throws
// OpenError.
std::unique_ptr<LineReader> OpenText(const std::string& path, bool inflateAhead = true);
// The bytes of the log's text that OpenText splits into lines.
std::unique_ptr<ByteSource> OpenTextSource(const std::string& path, bool inflateAhead = true);
std::optional<std::string> ToUtcIso(std::string_view raw);
std::string NormPath(std::string_view target);

// The fields of one line of the combined log format, as views into the line.
struct LineFields {
    std::string_view Ip, Time, Method, Target, Status, Size;
};
// Matches the line format from the start of the line.
bool MatchLine(std::string_view line, LineFields& out);
bool IsAsset(std::string_view target);
bool IsPixel(std::string_view target);
// Both at once, reading the target's pieces once (the line loop asks both of every target).
struct TargetKind {
    bool Asset = false, Pixel = false;
};
TargetKind KindOfTarget(std::string_view target);
// The referrer and the agent text: the fourth and sixth pieces of the line split at '"'.
void RefAndAgent(std::string_view line, std::string_view& referrer, std::string_view& agent);

// ---- addresses and ranges
std::optional<uint32_t> TryV4(std::string_view text);
std::vector<Range> Nets(const std::vector<std::string>& cidrs);
// The ranges sorted by network, each range that lies inside another dropped: the form in which
// InNets looks an address up by halves. Covers the same addresses.
std::vector<Range> SortNets(std::vector<Range> ranges);
// Whether the address lies in one of the ranges. A list of more than a few ranges must be in
// SortNets' form (it is searched by halves); a short one may be in any order.
bool InNets(std::string_view address, const std::vector<Range>& ranges);
bool InNets(uint32_t address, const std::vector<Range>& ranges);
int64_t Net16(std::string_view address);
// The published ranges of ChatGPT's answer-time agent: the cached list while it is younger
// than a day, else one fetch of it, else the stale cache, else none. Never fails.
std::vector<Range> OpenAiNets(std::chrono::milliseconds timeout = std::chrono::seconds(15));
// How the list is fetched: url and time-out to the reply; throws when no reply came.
using RangeFetch = std::function<Http::Reply(const std::string& url, std::chrono::milliseconds timeout)>;
// Replaces the fetch (tests); an empty function restores the HTTPS GET. Returns the one in force.
RangeFetch SetRangeFetch(RangeFetch fetch);

// ---- host detection
std::string StripWww(std::string_view host);
std::string HostFromUrl(std::string_view url);
std::string SniffHost(const std::string& path, int limit);
std::string HostFromFilename(std::string_view path);
std::string DetectHost(const std::string& path);
RenderSiteResult RenderSite(std::string_view referrer, std::string_view propertyHost);
// Whether a host is one that is never taken for the property itself.
bool IsExternalReferrerHost(std::string_view host);

// ---- Search Console import
// Adds the pages and queries of the exports (loose CSV files and zip archives) to `result`.
void ParseGscFiles(const std::vector<std::string>& paths, ScanResult& result);
// Imports one set of sheets: "pages.csv" names the property, "queries.csv" its queries. Both
// are read before anything is added, so a sheet that throws CsvTooLarge leaves the set out.
void Ingest(const SheetSet& set, ScanResult& result);
// The rows under the first record, the header. Throws CsvTooLarge past kMaxCsvCells cells.
CsvSheet ReadCsv(std::string_view text);
// A cell as an invariant number; 0 when it is missing, no number, or not finite.
double Num(const CsvRow& row, std::string_view column);

// ---- passes after reading
std::optional<std::string> Bucket6(std::string_view utc);
void PairAio(ScanResult& result);
void MarkForced(ScanResult& result);

}  // namespace Engine

// Engine labels and notes.
namespace Labels {
inline constexpr std::string_view ChatGpt = "ChatGPT";
inline constexpr std::string_view ChatGptUnverified = "ChatGPT (unverified)";
inline constexpr std::string_view Perplexity = "Perplexity";
inline constexpr std::string_view PerplexitySpoof = "Perplexity (spoof)";
inline constexpr std::string_view ClaudeUnverifiable = "Claude (unverifiable)";
inline constexpr std::string_view DuckAssist = "DuckAssist";
inline constexpr std::string_view GoogleAio = "Google AIO";
inline constexpr std::string_view NoteTracking = "url carried tracking parameters";
inline constexpr std::string_view NoteHuman = "a human was on this page minutes before the fetch";
}  // namespace Labels

}  // namespace Tarrow::Core
