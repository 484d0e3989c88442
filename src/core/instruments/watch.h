#pragma once
// The watchlist, kept in "watch.json" in the data folder: pages the owner follows from the day
// they went live. Each row is worked out from the store document when asked for: how long until
// a training crawler took the page, how long until an answer engine cited it, which engine came
// first, and one state word. Every operation reads the file afresh.

#include "core/base/time.h"
#include "core/store/doc.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core {

// One watched page; the members carry the names of the file's members.
struct Watched {
    std::optional<std::string> host;
    std::optional<std::string> page;
    std::optional<std::string> pub;  // the day the page went live, as typed
    std::optional<std::string> note;
    friend bool operator==(const Watched&, const Watched&) = default;
};

// The state of one watched page in the store. Day counts are fractional days.
struct WatchRow {
    Watched Item;
    std::string State = "WAITING";  // "CITED", "CRAWLED", "EATEN, NEVER USED" or "WAITING"
    std::optional<std::string> FirstEngine;
    DocMap<int32_t> Engines;  // verified citations per engine label, in time order of first use
    int32_t Cites = 0;        // verified citations less forced ones, never below 0
    int32_t Arrivals = 0;
    int32_t Ingested = 0;
    std::optional<Time::Instant> Pub;
    std::optional<Time::Instant> FirstIngest;
    std::optional<Time::Instant> FirstCite;
    std::optional<Time::Instant> LastCite;
    std::optional<double> DaysToIngest;
    std::optional<double> DaysIngestToCite;
    std::optional<double> DaysToCite;
    std::optional<double> DaysSinceCite;
};

namespace Watch {

inline constexpr std::string_view kFile = "watch.json";

// Every watched page, in the order added; empty when the file is missing or unreadable.
std::vector<Watched> All();
// Writes the file in the list's order. Throws when it cannot be written.
void Save(const std::vector<Watched>& items);
// Appends a page unless the same host and page (ignoring case) is watched already, in which
// case the file is not written. Throws when it cannot be written.
void Add(const std::optional<std::string>& host, const std::optional<std::string>& page,
         const std::optional<std::string>& pub, const std::optional<std::string>& note);
// Takes every item of the host and page (ignoring case) off the list; writes the file even
// when there was none.
void Remove(const std::optional<std::string>& host, const std::optional<std::string>& page);
// A time text read as UTC (a zone designator or offset converted); none when absent or unparseable.
std::optional<Time::Instant> P(const std::optional<std::string>& text);
// One row per watched page, newest publication first; pages without a valid publication day last.
std::vector<WatchRow> Rows(const TarrowDoc& doc);

}  // namespace Watch
}  // namespace Tarrow::Core
