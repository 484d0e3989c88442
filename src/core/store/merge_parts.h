#pragma once
// The parts of the merge that run on the store's workers: the seen-key checks of each keyed
// kind, the keyed events of one property, and the caps of one property. Each part touches
// data no other part running beside it touches, and runs its events in scan order, so the
// document comes out as a merge on one thread would leave it.

#include "core/store/store.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Store::MergeParts {

// The merge's passes over the scan, in the order a merge on one thread makes them. A failure
// of an earlier pass, or of an earlier event in the same pass, is the one reported.
enum Pass : int {
    kCites,
    kRenders,
    kForced,
    kArrivals,
    kIngest,
    kErrors,
    kStatus,
    kCrawlers,
    kShadow,
    kPasses
};

// For each keyed kind, one flag per event: its key was not seen before. `forced` has one flag
// per citation, set for a new one with a note.
struct Fresh {
    std::vector<char> cites, renders, forced, arrivals, ingest, errors, shadow;
};

// Checks every key of the scan against the document's seen lists, on the workers (one list
// each), and writes each list back with its new keys.
Fresh CheckKeys(TarrowDoc& doc, const ScanResult& scan);

// The keyed events of one property: the passes that only change that property.
struct Share {
    std::string host;
    SiteDoc* site = nullptr;
    std::vector<uint32_t> events[kPasses];  // per pass, the events the property takes, in order
    bool touched = false;
    // The first failure: its pass and event.
    int failedPass = kPasses;
    size_t failedAt = 0;
    std::exception_ptr failure;
};

// Runs the keyed passes of every share on the workers.
void FoldShares(std::vector<Share>& shares, const ScanResult& scan, const Fresh& fresh);

// Cuts every property's capped lists.
void CapSites(TarrowDoc& doc);

// A collection that a loaded document holds as null where the merge must write to it: the
// merge fails with a message rather than guessing.
[[noreturn]] inline void Damaged(const std::string& what) {
    throw std::runtime_error("The store file is damaged: " + what +
                             " is missing, so the scan could not be added to it.");
}
template <class T>
T& Need(std::optional<T>& slot, const char* what, std::string_view where) {
    if (!slot) Damaged(std::string(what) + " of " + std::string(where));
    return *slot;
}

inline int32_t AddSat(int32_t a, int64_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(a) + b,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

template <class Map>
void Bump(Map& map, std::string_view key, int64_t by = 1) {
    auto it = map.find(key);
    if (it == map.end())
        map.emplace(std::string(key), AddSat(0, by));
    else
        it.value() = AddSat(it->second, by);
}

// "Lower the first, raise the last" for optional time texts, compared ordinally.
inline void Lower(OptString& slot, std::string_view t) {
    if (!slot || *slot > t) slot = std::string(t);
}
inline void Raise(OptString& slot, std::string_view t) {
    if (!slot || *slot < t) slot = std::string(t);
}

}  // namespace Tarrow::Core::Store::MergeParts
