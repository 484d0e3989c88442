// The façade's kept store document and the stamp of the file it came from.

#include "core/facade/doc_cache.h"

#include "core/base/text.h"
#include "core/store/json_codec.h"
#include "core/store/store.h"
#include "core/store/vault.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tarrow::Core::Api::DocCache {

namespace {

// What tells one store file from another. The times alone may not: two saves within one tick
// of the file system's clock, to a file of the same size on a reused inode, look the same. The
// seal header cannot: its nonce is drawn anew at every save.
struct Stamp {
    std::string Path;
    dev_t Dev = 0;
    ino_t Ino = 0;
    off_t Size = 0;
    int64_t MtimeSec = 0, MtimeNsec = 0;
    int64_t CtimeSec = 0, CtimeNsec = 0;
    std::array<uint8_t, Vault::kHeaderSize> Header{};
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

// The stamp of a sealed store file; nothing for a missing, unreadable or plain file.
std::optional<Stamp> StampOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<Stamp> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        Stamp s;
        s.Path = path;
        s.Dev = st.st_dev;
        s.Ino = st.st_ino;
        s.Size = st.st_size;
        s.MtimeSec = st.st_mtim.tv_sec;
        s.MtimeNsec = st.st_mtim.tv_nsec;
        s.CtimeSec = st.st_ctim.tv_sec;
        s.CtimeNsec = st.st_ctim.tv_nsec;
        const ssize_t n = ::pread(fd, s.Header.data(), s.Header.size(), 0);
        if (n == static_cast<ssize_t>(s.Header.size()) && Vault::IsSealed(s.Header)) out = std::move(s);
    }
    ::close(fd);
    return out;
}

// The stamp of the store file; nothing when the file cannot be stamped (Store::Load, which
// reads a blank document then, never fails).
std::optional<Stamp> StoreStamp() {
    try {
        return StampOf(Store::FilePath());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether every text of the document is valid UTF-8, so that writing and reading it back gives
// the same document.
template <class T>
bool ExactText(const T& v) {
    using namespace JsonCodec;
    if constexpr (std::is_same_v<T, std::string>) {
        return Text::IsValidUtf8(v);
    } else if constexpr (IsOptional<T>::value) {
        return !v || ExactText(*v);
    } else if constexpr (IsVector<T>::value) {
        return std::all_of(v.begin(), v.end(), [](const auto& e) { return ExactText(e); });
    } else if constexpr (IsDocMap<T>::value) {
        return std::all_of(v.begin(), v.end(),
                           [](const auto& kv) { return ExactText(kv.first) && ExactText(kv.second); });
    } else if constexpr (Record<T>) {
        return std::apply([&](const auto&... f) { return (ExactText(v.*(f.member)) && ...); },
                          Fields<T>::list);
    } else if constexpr (std::is_same_v<T, ErrRow>) {
        return ExactText(v.Time) && ExactText(v.Bot) && ExactText(v.Path) && ExactText(v.Status);
    } else if constexpr (std::is_same_v<T, ShadowRow>) {
        return ExactText(v.Bucket) && ExactText(v.Path);
    } else {
        static_assert(std::is_arithmetic_v<T>, "a member type the check does not know");
        return true;
    }
}

// ExactText of a whole document, its lists and properties checked on several threads: the
// check follows every save of a scan, and a document at its caps holds millions of texts.
bool ExactDocument(const TarrowDoc& doc) {
    static_assert(std::tuple_size_v<decltype(JsonCodec::Fields<TarrowDoc>::list)> == 14,
                  "every member of the document is checked below");
    std::vector<std::variant<const StrList*, const SiteDoc*>> parts;
    for (const auto* list :
         {&doc.SeenC, &doc.SeenR, &doc.SeenA, &doc.SeenF, &doc.SeenI, &doc.SeenE, &doc.SeenS})
        if (*list) parts.emplace_back(&**list);
    if (doc.Sites)
        for (const auto& [host, site] : *doc.Sites)
            if (site) parts.emplace_back(&*site);
    std::atomic<size_t> next{0};
    std::atomic<bool> exact{true};
    JsonCodec::OnWorkers(parts.size(), [&] {
        for (size_t i; exact && (i = next.fetch_add(1)) < parts.size();)
            if (!std::visit([](const auto* part) { return ExactText(*part); }, parts[i])) exact = false;
    });
    if (!exact || !ExactText(doc.Created) || !ExactText(doc.Updated) || !ExactText(doc.Ignored) ||
        !ExactText(doc.Reworks) || !ExactText(doc.FedLogs))
        return false;
    if (doc.Sites)
        for (const auto& [host, site] : *doc.Sites)
            if (!ExactText(host)) return false;
    return true;
}

// A document without properties is cheap to read again, and a blank one (what an unreadable
// file loads as) carries the time of its own load, which a kept copy would freeze.
bool WorthKeeping(const TarrowDoc& doc) {
    return doc.Sites && !doc.Sites->empty();
}

// Every function below runs under the store mutex (Current takes it, the callers of the others
// hold the store lock); the cache's own mutex only keeps its members consistent.
std::mutex gMutex;
std::shared_ptr<TarrowDoc> gKept;  // null when nothing is kept
Stamp gStamp;
bool gChecked = true;  // false for an adopted document whose texts are yet to be checked

// The kept document when the stamp is the one of the file it came from. An adopted document is
// checked here, at its first use, rather than after the save that made it: a scan need not wait
// for the check.
std::shared_ptr<TarrowDoc> KeptFor(const std::optional<Stamp>& stamp) {
    std::shared_ptr<TarrowDoc> kept;
    {
        std::lock_guard guard(gMutex);
        if (!stamp || !gKept || gStamp != *stamp) return nullptr;
        kept = gKept;
        if (gChecked) return kept;
    }
    const bool exact = ExactDocument(*kept);
    std::lock_guard guard(gMutex);
    if (gKept == kept) gChecked = exact;
    return exact ? kept : nullptr;  // a kept document found inexact is dropped by the caller
}

}  // namespace

DocPtr Current() {
    Store::ReadLock lock;
    // Taken before the read, so that a file replaced while it is read differs next time.
    const std::optional<Stamp> stamp = StoreStamp();
    if (auto kept = KeptFor(stamp)) return kept;
    Drop();  // the old document is freed before the new one is read
    auto doc = std::make_shared<TarrowDoc>(Store::Load());
    if (stamp && WorthKeeping(*doc)) {
        std::lock_guard guard(gMutex);
        gKept = doc;
        gStamp = *stamp;
        gChecked = true;
    }
    return doc;
}

TarrowDoc Take() {
    std::shared_ptr<TarrowDoc> kept = KeptFor(StoreStamp());
    Drop();
    if (!kept) return Store::Load();
    // Nobody else can come by a new reference: every reader gets one under the store lock.
    if (kept.use_count() == 1) return std::move(*kept);
    return *kept;
}

void Adopt(TarrowDoc&& doc) {
    const std::optional<Stamp> stamp = StoreStamp();
    if (!stamp || doc.Version != 2) return Drop();
    if (!doc.Sites) doc.Sites.emplace();
    Store::PrunePhantoms(doc);
    if (!WorthKeeping(doc)) return Drop();
    auto kept = std::make_shared<TarrowDoc>(std::move(doc));
    std::lock_guard guard(gMutex);
    gKept = std::move(kept);
    gStamp = *stamp;
    gChecked = false;
}

void Drop() {
    std::shared_ptr<TarrowDoc> old;
    {
        std::lock_guard guard(gMutex);
        old = std::move(gKept);
        gKept.reset();
    }
    // The document is freed here, outside the cache's own lock.
}

}  // namespace Tarrow::Core::Api::DocCache
