#pragma once
// The store document and its records: plain data, filled and read by the merge, the sitemap
// commits, the façade and the queries. Any string, list, map or record may be absent (null in
// the file), so each sits in a std::optional; code that reads a collection must allow for that.
// Maps keep their entries in the order in which they were added.

#include "core/engine/engine.h"

#include <tsl/ordered_map.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarrow::Core {

// Hashes std::string and std::string_view alike, so maps can be searched by a view. A short
// multiply-and-fold hash: loading a document hashes millions of short keys.
struct DocKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
        auto fold = [](uint64_t a, uint64_t b) {
            const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
            return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
        };
        const char* p = s.data();
        size_t n = s.size();
        uint64_t h = 0x243F6A8885A308D3ull ^ n;
        for (; n >= 8; p += 8, n -= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            h = fold(h ^ w, 0x9E3779B97F4A7C15ull);
        }
        if (n) {
            uint64_t w = 0;
            std::memcpy(&w, p, n);
            h = fold(h ^ w, 0x9E3779B97F4A7C15ull);
        }
        return static_cast<size_t>(fold(h, 0xBF58476D1CE4E5B9ull));
    }
};

// An ordered map with string keys compared exactly. Its entries live in one vector: an empty
// map allocates nothing, which matters with tens of thousands of pages of several maps each.
template <class V>
using DocMap =
    tsl::ordered_map<std::string, V, DocKeyHash, std::equal_to<>, std::allocator<std::pair<std::string, V>>,
                     std::vector<std::pair<std::string, V>>>;

using OptString = std::optional<std::string>;
using StrList = std::vector<OptString>;  // a null element is an absent element

// One page of a property.
struct PageDoc {
    std::optional<DocMap<int32_t>> Cites{std::in_place};                     // engine label -> citations
    int32_t Visits = 0;                                                      // rendered visits
    std::optional<DocMap<int32_t>> Arr{std::in_place};                       // engine -> arrivals
    std::optional<std::vector<std::optional<StrList>>> ArrT{std::in_place};  // [time, engine], oldest first
    std::optional<DocMap<int32_t>> Forced{std::in_place};     // engine label -> forced citations
    std::optional<DocMap<int32_t>> ForcedWhy{std::in_place};  // reason -> forced citations
    double Clicks = 0;
    double Impr = 0;
    double Pos = 0;
    std::optional<DocMap<double>> PosHist{std::in_place};    // UTC day -> position
    std::optional<DocMap<double>> ClickHist{std::in_place};  // day -> clicks
    friend bool operator==(const PageDoc&, const PageDoc&) = default;
};

// Crawler fetches of one page.
struct IngestDoc {
    std::optional<DocMap<int32_t>> Bots{std::in_place};  // crawler name -> fetches
    OptString First;
    OptString Last;
    friend bool operator==(const IngestDoc&, const IngestDoc&) = default;
};

// Statistics of one crawler on one property.
struct CrawlerDoc {
    OptString Kind = std::string();  // "answer", "ingest" or "search"
    int64_t Hits = 0;
    OptString First;
    OptString Last;
    friend bool operator==(const CrawlerDoc&, const CrawlerDoc&) = default;
};

// One change of a page.
struct ChangeRec {
    OptString Date = std::string();  // UTC day
    OptString Kind = std::string();  // "added", "changed" or "deleted"
    std::optional<StrList> Labels{std::in_place};
    friend bool operator==(const ChangeRec&, const ChangeRec&) = default;
};

// One crawler fetch answered with a 4xx or 5xx status; stored as a five-element array.
struct ErrRow {
    OptString Time;
    OptString Bot;
    OptString Path;
    OptString Status;
    bool ServerError = false;
    friend bool operator==(const ErrRow&, const ErrRow&) = default;
};

// One suspicious swarm; stored as a six-element array.
struct ShadowRow {
    OptString Bucket;
    OptString Path;
    int32_t Ips = 0;
    int32_t Hits = 0;
    int32_t Nets = 0;
    int32_t InRange = 0;
    friend bool operator==(const ShadowRow&, const ShadowRow&) = default;
};

// One property.
struct SiteDoc {
    OptString FirstEvent;
    OptString LastEvent;
    OptString LastScan;
    OptString CovFirst;
    OptString CovLast;
    int64_t Lines = 0;
    int64_t Skipped = 0;
    std::optional<StrList> Files{std::in_place};
    std::optional<DocMap<std::optional<PageDoc>>> Pages{std::in_place};
    std::optional<std::vector<std::optional<QueryRow>>> Queries{std::in_place};
    OptString GscAsOf;
    std::optional<DocMap<int32_t>> ExtRefs{std::in_place};
    std::optional<DocMap<std::optional<StrList>>> CiteT{std::in_place};  // key -> [time, engine label, path]
    std::optional<DocMap<std::optional<StrList>>> Disc{std::in_place};   // "path|crawler" -> four texts
    std::optional<DocMap<std::optional<IngestDoc>>> Ingest{std::in_place};
    std::optional<DocMap<std::optional<CrawlerDoc>>> Crawlers{std::in_place};
    std::optional<std::vector<std::optional<ErrRow>>> Errors{std::in_place};
    std::optional<std::vector<std::optional<ShadowRow>>> Shadow{std::in_place};
    std::optional<DocMap<int64_t>> Dropped{std::in_place};
    std::optional<StrList> IgnoredPages{std::in_place};
    std::optional<DocMap<OptString>> SitemapSeen{std::in_place};
    std::optional<DocMap<std::optional<std::vector<std::optional<ChangeRec>>>>> Changes{std::in_place};
    std::optional<DocMap<std::optional<StrList>>> PageLastStatus{std::in_place};  // path -> [status, time]
    friend bool operator==(const SiteDoc&, const SiteDoc&) = default;
};

// The store document.
struct TarrowDoc {
    int32_t Version = 2;
    OptString Created;
    OptString Updated;
    std::optional<DocMap<std::optional<SiteDoc>>> Sites{std::in_place};
    std::optional<StrList> SeenC{std::in_place};
    std::optional<StrList> SeenR{std::in_place};
    std::optional<StrList> SeenA{std::in_place};
    std::optional<StrList> SeenF{std::in_place};
    std::optional<StrList> SeenI{std::in_place};
    std::optional<StrList> SeenE{std::in_place};
    std::optional<StrList> SeenS{std::in_place};
    std::optional<StrList> Ignored{std::in_place};
    std::optional<DocMap<OptString>> Reworks{std::in_place};  // UTC day -> rework text
    // The logs merged, least recently merged first. A reader that does not know the member
    // passes over it, and a document without it reads as one that remembers no log.
    std::optional<std::vector<std::optional<FedLog>>> FedLogs{std::in_place};
    friend bool operator==(const TarrowDoc&, const TarrowDoc&) = default;
};

// The two shapes of the method files: the method key (code -> label) and the manifest
// (host -> path -> labels).
using MethodKey = DocMap<OptString>;
using StrListMap = DocMap<std::optional<StrList>>;
using Manifest = DocMap<std::optional<StrListMap>>;

}  // namespace Tarrow::Core
