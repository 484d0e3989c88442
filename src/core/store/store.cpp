// Loading, saving and clearing the store file, and the helpers shared by merge and queries.

#include "core/store/store.h"

#include "core/base/clock.h"
#include "core/base/files.h"
#include "core/base/time.h"
#include "core/store/json.h"
#include "core/store/paths.h"
#include "core/store/vault.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace Tarrow::Core::Store {

namespace {

std::recursive_mutex gStoreMutex;

// The store file as this process last read or wrote it intact. A file that differs from it
// has changed behind our back and is checked before a save may replace it.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const Stamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};
std::mutex gStampMutex;
std::optional<std::pair<std::string, Stamp>> gKnownGood;
std::optional<std::string> gUnreadable;  // the path of a store file the last load could not read

void NoteUnreadable(std::optional<std::string> path) {
    std::lock_guard lock(gStampMutex);
    gUnreadable = std::move(path);
}

std::optional<Stamp> StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

void RememberGood(const std::string& path) {
    auto s = StampOf(path);
    std::lock_guard lock(gStampMutex);
    if (s)
        gKnownGood = {path, *s};
    else
        gKnownGood.reset();
}

bool KnownGood(const std::string& path) {
    auto s = StampOf(path);
    std::lock_guard lock(gStampMutex);
    return s && gKnownGood && gKnownGood->first == path && gKnownGood->second == *s;
}

// The document in the file, or nothing when it does not read as a version-2 document.
std::optional<TarrowDoc> ReadFile(const std::string& path) {
    try {
        std::string text = Vault::ReadMaybeSealed(path);
        std::optional<TarrowDoc> doc = Json::Read(text);
        if (!doc || doc->Version != 2) return std::nullopt;
        return doc;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Moves an existing store file that does not read out of the way, so that no save replaces
// months of evidence the owner might still recover (another machine's seal, a newer version).
void KeepUnreadableAside(const std::string& path) {
    if (!std::filesystem::exists(path) || KnownGood(path)) return;
    if (ReadFile(path)) return;
    Files::KeepAside(path);
}

}  // namespace

namespace {

// The folder to lock: made when missing, so that two windows' first saves are kept apart too.
// A folder that cannot be made or is refused is not locked; the save names the failure.
std::string FolderToLock() {
    try {
        return Paths::EnsureData();
    } catch (const std::exception&) {
        return Paths::Data();
    }
}

}  // namespace

Lock::Lock() : folder_(FolderToLock()), lock_(gStoreMutex) {}

ReadLock::ReadLock() : lock_(gStoreMutex) {}

std::string FilePath() {
    return Paths::Join(Paths::Data(), "tarrow.json");
}

std::string Now() {
    return Time::FormatIso(Clock::LocalNow());
}

std::string UtcCut(std::chrono::seconds span) {
    return Time::FormatIso(Clock::UtcNow() - span);
}

TarrowDoc Blank() {
    TarrowDoc doc;
    doc.Created = Now();
    doc.Updated = doc.Created;
    return doc;
}

TarrowDoc Load() {
    try {
        const std::string path = FilePath();
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            NoteUnreadable(std::nullopt);
            return Blank();
        }
        std::optional<TarrowDoc> doc = ReadFile(path);
        if (!doc) {
            NoteUnreadable(path);
            return Blank();
        }
        NoteUnreadable(std::nullopt);
        if (!doc->Sites) doc->Sites.emplace();
        PrunePhantoms(*doc);
        RememberGood(path);
        return std::move(*doc);
    } catch (const std::exception&) {
        return Blank();
    }
}

bool Save(TarrowDoc& doc, std::string* why) {
    try {
        const Lock lock;
        const std::string folder = Paths::EnsureData();
        doc.Updated = Now();
        const std::string text = Json::Write(doc);
        const Vault::Bytes sealed = Vault::Seal(text);
        const std::string path = Paths::Join(folder, "tarrow.json");
        KeepUnreadableAside(path);
        Files::ReplaceWhole(path, sealed);
        RememberGood(path);
        NoteUnreadable(std::nullopt);
        return true;
    } catch (const std::exception& e) {
        if (why) *why = e.what();
        return false;
    }
}

std::optional<std::string> UnreadableNote() {
    std::lock_guard lock(gStampMutex);
    if (!gUnreadable) return std::nullopt;
    return "The store file " + *gUnreadable +
           " could not be read (sealed by another user or on another computer, damaged, or not JSON). "
           "The window starts from an empty store; the next save keeps the old file aside as " +
           *gUnreadable + ".unreadable-<date and time>.";
}

void Clear() {
    const Lock lock;
    std::error_code ec;
    std::filesystem::remove(FilePath(), ec);
}

Text::CiSet IgnoredSet() {
    const TarrowDoc doc = Load();
    Text::CiSet set;
    if (doc.Ignored)
        for (const auto& h : *doc.Ignored)
            if (h) set.insert(*h);
    return set;
}

SiteDoc& Site(TarrowDoc& doc, const std::string& host) {
    if (!doc.Sites) doc.Sites.emplace();
    auto it = doc.Sites->find(host);
    if (it == doc.Sites->end()) it = doc.Sites->emplace(host, SiteDoc()).first;
    // A property stored as null is taken as a new one rather than a crash.
    if (!it->second) it.value().emplace();
    return *it.value();
}

PageDoc& Page(SiteDoc& site, const std::string& path) {
    if (!site.Pages) site.Pages.emplace();
    auto it = site.Pages->find(path);
    if (it == site.Pages->end()) it = site.Pages->emplace(path, PageDoc()).first;
    if (!it->second) it.value().emplace();
    return *it.value();
}

StrList Tail(const SeenSet& set) {
    return set.Tail(kSeenCap);
}

bool Counted(std::string_view label) {
    return label.find("unverif") == std::string_view::npos && label.find("spoof") == std::string_view::npos;
}

bool HoldsScanData(const SiteDoc& site) {
    return site.Lines > 0 || (site.Queries && !site.Queries->empty()) ||
           (site.GscAsOf && !site.GscAsOf->empty());
}

void PrunePhantoms(TarrowDoc& doc) {
    if (!doc.Sites) return;
    Text::CiSet ignored;
    if (doc.Ignored)
        for (const auto& h : *doc.Ignored)
            if (h) ignored.insert(*h);
    std::vector<std::string> hosts;
    for (const auto& [host, site] : *doc.Sites) hosts.push_back(host);
    for (const std::string& host : hosts) {
        const auto& site = doc.Sites->at(host);
        bool drop = ignored.contains(host);
        if (!drop) {
            drop = !site || !HoldsScanData(*site);
        }
        if (drop) doc.Sites->erase(host);
    }
}

SeenSet::SeenSet(const StrList* stored) {
    size_t want = 16;
    const size_t n = stored ? stored->size() : 0;
    while (want < (n + n / 2 + 16)) want <<= 1;
    slots_.assign(want, 0);
    source_ = stored;
    if (!stored) return;
    order_.reserve(n);
    // The slots are met in no order at all: each key's slot is fetched while the keys before it
    // are placed.
    constexpr size_t kAhead = 16;
    uint64_t ahead[kAhead];
    const size_t mask = slots_.size() - 1;
    auto hashOf = [&](size_t i) {
        const auto& key = (*stored)[i];
        const uint64_t hash = key ? Hash(*key) : 0;
        __builtin_prefetch(&slots_[hash & mask]);
        ahead[i % kAhead] = hash;
    };
    for (size_t i = 0; i < std::min(n, kAhead); ++i) hashOf(i);
    for (size_t i = 0; i < n; ++i) {
        const auto& key = (*stored)[i];
        const uint64_t hash = ahead[i % kAhead];
        if (i + kAhead < n) hashOf(i + kAhead);
        if (!key) {
            clean_ = false;  // a null entry names no event
            continue;
        }
        uint64_t& slot = slots_[Probe(*key, hash)];
        if (slot) {
            clean_ = false;
            continue;
        }
        order_.push_back(*key);
        slot = (hash >> 32 << 32) | order_.size();
    }
}

void SeenSet::WriteBack(StrList& stored, size_t cap) {
    if (&stored != source_ || !clean_) {
        stored = Tail(cap);
        return;
    }
    stored.reserve(stored.size() + added_.size());
    for (std::string& key : added_) stored.emplace_back(std::move(key));
    if (stored.size() > cap)
        stored.erase(stored.begin(), stored.begin() + static_cast<ptrdiff_t>(stored.size() - cap));
    added_.clear();
    order_.clear();
    slots_.clear();
}

size_t SeenSet::Probe(std::string_view key, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    const uint64_t tag = hash >> 32;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint64_t slot = slots_[i];
        if (!slot || ((slot >> 32) == tag && order_[(slot & 0xFFFFFFFFu) - 1] == key)) return i;
    }
}

void SeenSet::Place(uint64_t hash, size_t index) {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i]) i = (i + 1) & mask;
    slots_[i] = (hash >> 32 << 32) | (index + 1);
}

void SeenSet::Grow() {
    slots_.assign(slots_.size() * 2, 0);
    for (size_t i = 0; i < order_.size(); ++i) Place(Hash(order_[i]), i);
}

void SeenSet::Reserve(size_t more) {
    const size_t n = order_.size() + more;
    size_t want = slots_.size();
    while ((n + 1) * 3 > want * 2) want <<= 1;
    order_.reserve(n);
    if (want == slots_.size()) return;
    slots_.assign(want, 0);
    for (size_t i = 0; i < order_.size(); ++i) Place(Hash(order_[i]), i);
}

bool SeenSet::Add(std::string_view key) {
    if ((order_.size() + 1) * 3 > slots_.size() * 2) Grow();
    const uint64_t hash = Hash(key);
    uint64_t& slot = slots_[Probe(key, hash)];
    if (slot) return false;
    order_.push_back(added_.emplace_back(key));
    slot = (hash >> 32 << 32) | order_.size();
    return true;
}

StrList SeenSet::Tail(size_t cap) const {
    const size_t skip = order_.size() > cap ? order_.size() - cap : 0;
    StrList out;
    out.reserve(order_.size() - skip);
    for (size_t i = skip; i < order_.size(); ++i) out.emplace_back(std::string(order_[i]));
    return out;
}

}  // namespace Tarrow::Core::Store
