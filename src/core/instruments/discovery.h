#pragma once
// How a crawler found a watched page, told from one scan's crawler trail: through a sitemap,
// by links from other pages it crawled first, directly, or not knowably because the log starts
// after the page went live. The rules only; the façade records the verdicts in the store.

#include "core/base/str.h"
#include "core/base/time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core {

// How a crawler found a page; stored by name.
enum class Via : int32_t { Unknown = 0, Sitemap = 1, Link = 2, Direct = 3 };

// One verdict for one page and one crawler.
struct DiscoveryRow {
    std::optional<std::string> Bot;
    std::optional<std::string> Role;  // "retrieval agent" or "crawler"
    std::optional<std::string> Narrative;
    Via Kind = Via::Unknown;
    std::optional<Time::Instant> FirstFetch;  // UTC
    std::optional<double> Hours;              // publication to first fetch; never stored
    friend bool operator==(const DiscoveryRow&, const DiscoveryRow&) = default;
};

namespace Discovery {

// One request of a crawler's trail.
struct Fetch {
    Str Bot;
    Str Target;  // the request target as the log gives it
    Time::Instant Time;
};

// "Unknown", "Sitemap", "Link" or "Direct"; the number for a value without a name.
std::string Name(Via kind);
// The value a stored name gives: a name (case-sensitive) or a number; anything else Unknown.
Via FromName(const std::optional<std::string>& name);

// An answer-time agent ("chatgpt-user", "claude-user", "duckassist" ...), by name.
bool IsRetrievalAgent(std::string_view bot);
// A target that names a sitemap file (".xml" or ".xml.gz", no query after it).
bool IsSitemap(std::string_view target);
// A time text read as UTC (a zone designator or offset converted); none when absent or unparseable.
std::optional<Time::Instant> P(const std::optional<std::string>& text);
// One row per crawler that fetched the page in the trail: crawler rows first, then by first fetch.
// `publication` is the page's day as typed (a bare day is its midnight); `logStart` is the
// earliest time of the scan. The host is not used.
std::vector<DiscoveryRow> For(std::string_view host, const std::optional<std::string>& page,
                              const std::optional<std::string>& publication, const std::vector<Fetch>& trail,
                              Time::Instant logStart);
// Crawler rows before every other row, then by first fetch (none last); stable.
void Order(std::vector<DiscoveryRow>& rows);

}  // namespace Discovery
}  // namespace Tarrow::Core
