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

std::optional<Stamp> StampOf(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

void RememberGood(const std::string& path) {
    auto s = StampOf(path);
    std::lock_guard lock(gStampMutex);
    if (s) gKnownGood = {path, *s};
    else gKnownGood.reset();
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

Lock::Lock() : lock_(gStoreMutex) {}

std::string FilePath() { return Paths::Join(Paths::Data(), "tarrow.json"); }

std::string Now() { return Time::FormatIso(Clock::LocalNow()); }

std::string UtcCut(std::chrono::seconds span) { return Time::FormatIso(Clock::UtcNow() - span); }

TarrowDoc Blank() {
    TarrowDoc doc;
    doc.Created = Now();
    doc.Updated = doc.Created;
    return doc;
}

TarrowDoc Load() {
    try {
        const std::string path = FilePath();
        if (!std::filesystem::exists(path)) return Blank();
        std::optional<TarrowDoc> doc = ReadFile(path);
        if (!doc) return Blank();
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
        const std::string folder = Paths::EnsureData();
        doc.Updated = Now();
        const std::string text = Json::Write(doc);
        const Vault::Bytes sealed = Vault::Seal(text);
        const std::string path = Paths::Join(folder, "tarrow.json");
        KeepUnreadableAside(path);
        Files::ReplaceWhole(path, sealed);
        RememberGood(path);
        return true;
    } catch (const std::exception& e) {
        if (why) *why = e.what();
        return false;
    }
}

void Clear() {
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

StrList Tail(const SeenSet& set) { return set.Tail(kSeenCap); }

bool Counted(std::string_view label) {
    return label.find("unverif") == std::string_view::npos && label.find("spoof") == std::string_view::npos;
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
            drop = !site || (site->Lines <= 0 && (!site->Queries || site->Queries->empty()) &&
                             (!site->GscAsOf || site->GscAsOf->empty()));
        }
        if (drop) doc.Sites->erase(host);
    }
}

namespace {
uint64_t HashKey(std::string_view s) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}
}  // namespace

SeenSet::SeenSet(const StrList* stored) {
    size_t want = 16;
    const size_t n = stored ? stored->size() : 0;
    while (want < (n + n / 2 + 16)) want <<= 1;
    slots_.assign(want, std::string_view());
    source_ = stored;
    if (!stored) return;
    order_.reserve(n);
    for (const auto& key : *stored) {
        if (!key) {
            clean_ = false;  // a null entry names no event
            continue;
        }
        if (Insert(*key)) order_.push_back(*key);
        else clean_ = false;
    }
}

void SeenSet::WriteBack(StrList& stored, size_t cap) {
    if (&stored != source_ || !clean_) {
        stored = Tail(cap);
        return;
    }
    stored.reserve(stored.size() + added_.size());
    for (std::string& key : added_) stored.emplace_back(std::move(key));
    if (stored.size() > cap) stored.erase(stored.begin(), stored.begin() + static_cast<ptrdiff_t>(stored.size() - cap));
    added_.clear();
    order_.clear();
    slots_.clear();
}

bool SeenSet::Find(std::string_view key) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = HashKey(key) & mask;; i = (i + 1) & mask) {
        const std::string_view slot = slots_[i];
        if (!slot.data()) return false;
        if (slot == key) return true;
    }
}

bool SeenSet::Insert(std::string_view key) {
    if ((used_ + 1) * 3 > slots_.size() * 2) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = HashKey(key) & mask;; i = (i + 1) & mask) {
        std::string_view& slot = slots_[i];
        if (!slot.data()) {
            // An empty key still needs a non-null data pointer to mark its slot as taken.
            slot = key.data() ? key : std::string_view("", 0);
            ++used_;
            return true;
        }
        if (slot == key) return false;
    }
}

void SeenSet::Grow() {
    std::vector<std::string_view> old(slots_.size() * 2, std::string_view());
    old.swap(slots_);
    used_ = 0;
    for (const std::string_view& k : old)
        if (k.data()) Insert(k);
}

bool SeenSet::Add(std::string_view key) {
    if (Find(key)) return false;
    const std::string& owned = added_.emplace_back(key);
    Insert(owned);
    order_.push_back(owned);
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
