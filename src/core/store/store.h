#pragma once
// The event store: loading, saving and merging the store document, and the small helpers the
// merge and the queries share. The document is never held between calls: callers load it,
// work on it and save it, all under the store lock when they change it. The read-only queries
// are declared in queries.h, the null-safe readers they share in access.h.

#include "core/base/folder_lock.h"
#include "core/base/text.h"
#include "core/engine/engine.h"
#include "core/store/doc.h"
#include "core/store/queries.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Tarrow::Core {

// What one merge did.
struct MergeResult {
    std::vector<std::string> Hosts;  // touched properties, ordinal order
    int32_t NewC = 0;
    int32_t NewR = 0;
    int32_t DupC = 0;
    int32_t DupR = 0;
    int32_t NewI = 0;
    int32_t NewE = 0;
    int32_t NewS = 0;
    int32_t NewA = 0;
    int32_t DupA = 0;
    int32_t NewF = 0;
};

namespace Store {

inline constexpr size_t kSeenCap = 400000;
inline constexpr size_t kCiteTCap = 60000;
inline constexpr size_t kErrorsCap = 3000;
inline constexpr size_t kShadowCap = 800;
inline constexpr size_t kArrTCap = 500;
inline constexpr size_t kPosHistCap = 400;
inline constexpr size_t kQueriesCap = 200;
// Logs remembered as merged, so that feeding one again counts only what was appended to it.
inline constexpr size_t kFedLogsCap = 10000;

// Every load -> change -> save of the store holds this lock, so that a change saved while a
// scan was reading its logs is part of what the scan's merge starts from, whichever process
// saved it: the data folder's lock first, then the process's store mutex. It may be taken again
// by the thread that holds it. Throws Files::LockBusy.
class Lock {
public:
    Lock();

private:
    Files::FolderLock folder_;
    std::unique_lock<std::recursive_mutex> lock_;
};

// The process's store mutex alone, for a load that changes nothing: a reader never waits for
// another process (a save replaces the file whole, so a load sees the old store or the new).
// Holding it, take no other lock.
class ReadLock {
public:
    ReadLock();

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

// A set of seen event keys that keeps insertion order: the stored list's keys in stored order
// (a repeated key once, at its first place), then the keys added.
class SeenSet {
public:
    explicit SeenSet(const StrList* stored);
    // Makes room for `more` keys at once, so that adding a large scan does not grow the slots
    // again and again.
    void Reserve(size_t more);
    // True when the key was not in the set yet.
    bool Add(std::string_view key);
    bool Contains(std::string_view key) const { return slots_[Probe(key, Hash(key))] != 0; }
    size_t size() const { return order_.size(); }
    // The newest `cap` keys, oldest first.
    StrList Tail(size_t cap = kSeenCap) const;
    // Replaces `stored` (the list the set was made from) with Tail(cap). When that list held no
    // repeat and no null, it is changed in place: the added keys appended and the oldest cut.
    // The set must not be used afterwards.
    void WriteBack(StrList& stored, size_t cap = kSeenCap);

private:
    // Open addressing: a slot holds 32 bits of the key's hash and the key's place in order_, so
    // that a probe reads the key itself only when those bits match. A merge fills seven sets of
    // up to 400,000 keys; a node per key, or a look at every key met on the way, would cost more
    // than the rest of the merge.
    static uint64_t Hash(std::string_view key) { return DocKeyHash()(key); }
    // The slot that holds the key, or the free slot where it would go.
    size_t Probe(std::string_view key, uint64_t hash) const;
    void Place(uint64_t hash, size_t index);
    void Grow();

    std::vector<uint64_t> slots_;  // (hash >> 32) << 32 | place in order_ + 1; 0 is free
    const StrList* source_ = nullptr;
    bool clean_ = true;  // the stored list held every key once and no null
    std::vector<std::string_view> order_;
    std::deque<std::string> added_;  // owns the added keys; a deque never moves its elements
};

std::string Now();
std::string UtcCut(std::chrono::seconds span);
TarrowDoc Blank();
// The stored document, pruned; a blank one on every failure.
TarrowDoc Load();
// Writes the document through a temporary file of its own and a rename; false on failure, with the
// reason in `why` when given. A store file that exists but cannot be read is first kept aside
// as "tarrow.json.unreadable-<UTC yyyyMMddHHmmss>".
bool Save(TarrowDoc& doc, std::string* why = nullptr);
// When the last load found a store file that exists but does not read: a sentence naming it
// and saying where the next save keeps it. None after a load or save of a readable store.
std::optional<std::string> UnreadableNote();
void Clear();
Text::CiSet IgnoredSet();
SiteDoc& Site(TarrowDoc& doc, const std::string& host);
PageDoc& Page(SiteDoc& site, const std::string& path);
StrList Tail(const SeenSet& set);
bool Counted(std::string_view label);
// Log lines, Search Console queries or their date: what keeps a property through the pruning.
bool HoldsScanData(const SiteDoc& site);
void PrunePhantoms(TarrowDoc& doc);
std::string FilePath();

MergeResult Merge(TarrowDoc& doc, const ScanResult& scan);
// The remembered logs that a scan may skip: those of properties still in the store.
std::vector<FedLog> KnownLogs(const TarrowDoc& doc);
// Remembers the logs a scan read, each replacing the one it went on from; the least recently
// merged go first beyond kFedLogsCap, and those of removed properties are forgotten. Merge
// calls it.
void RememberLogs(TarrowDoc& doc, const ScanResult& scan);

}  // namespace Store
}  // namespace Tarrow::Core
