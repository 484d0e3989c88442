#pragma once
// Lookup tables of the line loop, keyed by texts of one file (agents, referrers, paths, client
// addresses). A large log has hundreds of thousands of client addresses, so a lookup must touch
// as few cache lines as it can: every slot keeps the key's full hash, and the address table
// keeps short keys and their counters in the slot itself.

#include "core/base/slices.h"
#include "core/base/str.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Engine {

// A fast 64-bit hash of a text, for tables that live in memory only.
inline uint64_t HashText(std::string_view s) noexcept {
    constexpr uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull, k2 = 0x8ebc6af09c88c6e3ull;
    auto mix = [](uint64_t a, uint64_t b) {
        const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
        return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
    };
    auto read8 = [](const char* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    auto read4 = [](const char* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<uint64_t>(v);
    };
    const char* p = s.data();
    size_t n = s.size();
    uint64_t seed = k0 ^ n;
    uint64_t a = 0, b = 0;
    if (n <= 16) {
        if (n >= 8) {
            a = read8(p);
            b = read8(p + n - 8);
        } else if (n >= 4) {
            a = read4(p);
            b = read4(p + n - 4);
        } else if (n > 0) {
            a = (static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16) |
                (static_cast<uint64_t>(static_cast<unsigned char>(p[n >> 1])) << 8) |
                static_cast<unsigned char>(p[n - 1]);
        }
    } else {
        for (; n > 16; p += 16, n -= 16) seed = mix(read8(p) ^ k1, read8(p + 8) ^ seed);
        a = read8(p + n - 16);
        b = read8(p + n - 8);
    }
    return mix(k1 ^ s.size(), mix(a ^ k1, b ^ seed) ^ k2);
}

// Entries keyed by their text, each made once and never moved while the table lives (the
// line loop keeps pointers to them). Info names its key member as Info::kText.
template <typename Info>
class TextTable {
public:
    // The entry of a text, made (empty but for its key) when it is new; `fresh` tells which.
    Info& Get(std::string_view s, uint64_t h, bool* fresh = nullptr) {
        if (slots_.empty()) Rehash(1024);
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (!slot.info) {
                Info& info = items_.emplace_back();
                info.*Info::kText = Str(s);
                const std::string_view key = (info.*Info::kText).View();
                slot = {h, &info, key.data(), key.size()};
                if (items_.size() * 2 > slots_.size()) Rehash(slots_.size() * 2);
                if (fresh) *fresh = true;
                return info;
            }
            if (slot.Holds(s, h)) {
                if (fresh) *fresh = false;
                return *slot.info;
            }
        }
    }
    Info& Get(std::string_view s) { return Get(s, HashText(s)); }
    size_t size() const { return items_.size(); }
    // Hints that a text of this hash is about to be looked up: first its slot, then, once the
    // slot has arrived, the entry and the key it names.
    void Prefetch(uint64_t h) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[h & (slots_.size() - 1)]);
    }
    // The entry of a text already in the table, or null; nothing is made.
    const Info* Peek(std::string_view s, uint64_t h) const {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask; slots_[i].info; i = (i + 1) & mask)
            if (slots_[i].Holds(s, h)) return slots_[i].info;
        return nullptr;
    }
    void PrefetchEntry(uint64_t h) const {
        if (slots_.empty()) return;
        const Slot& slot = slots_[h & (slots_.size() - 1)];
        if (!slot.info) return;
        __builtin_prefetch(slot.info);
        // The whole key: agents run over two or three cache lines.
        const char* key = slot.key;
        const size_t lines = std::min<size_t>((reinterpret_cast<uintptr_t>(key) % 64 + slot.size + 63) / 64, 4);
        for (size_t k = 0; k < lines; ++k) __builtin_prefetch(key + 64 * k);
    }
    void Clear() {
        slots_ = {};
        items_ = {};
    }

private:
    // The slot keeps where the key's bytes are and how many, so that a lookup reads the key
    // without first reading the entry.
    struct Slot {
        uint64_t hash = 0;
        Info* info = nullptr;
        const char* key = nullptr;
        size_t size = 0;
        bool Holds(std::string_view s, uint64_t h) const {
            return hash == h && size == s.size() && (size == 0 || std::memcmp(key, s.data(), size) == 0);
        }
    };
    void Rehash(size_t size) {
        std::vector<Slot> next(size);
        for (const Slot& s : slots_) {
            if (!s.info) continue;
            size_t i = s.hash & (size - 1);
            while (next[i].info) i = (i + 1) & (size - 1);
            next[i] = s;
        }
        slots_.swap(next);
    }
    std::vector<Slot> slots_;
    std::deque<Info> items_;
};

// A client address of one file, with what the line loop learns about it, in half a cache
// line: a large log has hundreds of thousands of addresses and a scan may run one table per
// core. Addresses of up to 15 bytes (every IPv4 address) are compared inside the entry.
struct alignas(32) AddrEntry {
    char key[15] = {};  // the address when it fits, padded with zeros
    uint8_t info = 0;   // the key's size (0: no entry, 16: longer than the room), then flags
    Str ip;
    // The swarm group this address was last counted in (its serial, 0 for none), and its
    // place there.
    uint32_t lastGroup = 0;
    uint32_t lastSlot = 0;

    static constexpr uint8_t kSize = 31, kAssets = 32, kAioKnown = 64, kAio = 128;
    static bool Inline(std::string_view s) { return !s.empty() && s.size() < 16; }
    std::string_view Key() const {
        return (info & kSize) == 16 ? ip.View() : std::string_view(key, info & kSize);
    }
    bool Holds(std::string_view s) const {
        if (Inline(s)) return (info & kSize) == s.size() && std::memcmp(key, s.data(), s.size()) == 0;
        return (info & kSize) == 16 && ip.View() == s;
    }
    // Fetched an asset answered 200.
    bool Assets() const { return info & kAssets; }
    void MarkAssets() { info |= kAssets; }
    // Lies in the Google AIO ranges: -1 while not yet known.
    int Aio() const { return info & kAioKnown ? (info & kAio ? 1 : 0) : -1; }
    void SetAio(bool in) { info = static_cast<uint8_t>(info | kAioKnown | (in ? kAio : 0)); }
};
static_assert(sizeof(AddrEntry) == 32);

// Client addresses, the entries kept in the slots: one cache line per lookup. Entries move
// when the table grows, so a reference holds only until the next Get.
class AddrTable {
public:
    void Prefetch(uint64_t h) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[h & (slots_.size() - 1)]);
    }
    AddrEntry& Get(std::string_view s) { return Get(s, HashText(s)); }
    AddrEntry& Get(std::string_view s, uint64_t h) {
        if (slots_.empty()) Rehash(1024);
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            AddrEntry& e = slots_[i];
            if (e.info == 0) {
                if ((count_ + 1) * 10 > slots_.size() * 7) {
                    Rehash(slots_.size() * 2);
                    return Get(s, h);
                }
                ++count_;
                if (AddrEntry::Inline(s)) {
                    std::memcpy(e.key, s.data(), s.size());
                    e.info = static_cast<uint8_t>(s.size());
                } else {
                    e.info = 16;
                }
                e.ip = Str(s);
                return e;
            }
            if (e.Holds(s)) return e;
        }
    }
    // The entry of an address already in the table, or null.
    const AddrEntry* Find(std::string_view s) const { return Find(s, HashText(s)); }
    const AddrEntry* Find(std::string_view s, uint64_t h) const {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask; slots_[i].info != 0; i = (i + 1) & mask)
            if (slots_[i].Holds(s)) return &slots_[i];
        return nullptr;
    }
    template <typename F>
    void ForEach(F f) {
        for (AddrEntry& e : slots_)
            if (e.info != 0) f(e);
    }
    size_t size() const { return count_; }

private:
    // The hashes are not kept: they are made again here, a few times over a table's life.
    void Rehash(size_t size) {
        std::vector<AddrEntry> next(size);
        for (AddrEntry& e : slots_) {
            if (e.info == 0) continue;
            size_t i = HashText(e.Key()) & (size - 1);
            while (next[i].info != 0) i = (i + 1) & (size - 1);
            next[i] = std::move(e);
        }
        slots_.swap(next);
    }
    std::vector<AddrEntry> slots_;
    size_t count_ = 0;
};

// A set of texts, each kept as one shared Str (the client addresses of a file that drew an
// asset, asked about by the swarm pass).
class AddrSet {
public:
    void Add(const Str& text, uint64_t h) {
        if ((count_ + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? 1024 : slots_.size() * 2);
        const size_t mask = slots_.size() - 1;
        size_t i = h & mask;
        for (; slots_[i].text; i = (i + 1) & mask)
            if (slots_[i].hash == h && slots_[i].text == text) return;
        slots_[i] = {h, text};
        ++count_;
    }
    bool Contains(std::string_view s) const {
        if (slots_.empty()) return false;
        const uint64_t h = HashText(s);
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask; slots_[i].text; i = (i + 1) & mask)
            if (slots_[i].hash == h && slots_[i].text.View() == s) return true;
        return false;
    }
    void AddAll(const AddrSet& other) {
        for (const Slot& s : other.slots_)
            if (s.text) Add(s.text, s.hash);
    }
    bool empty() const { return count_ == 0; }
    // Lets go of every text, on up to `threads` threads: the set of a large log holds many.
    void Clear(size_t threads) {
        const size_t n = slots_.size();
        ForSlices(n, std::min(threads, n / 65536 + 1), [&](size_t, size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) slots_[i].text = Str();
        });
        std::vector<Slot>().swap(slots_);
        count_ = 0;
    }

private:
    struct Slot {
        uint64_t hash = 0;
        Str text;
    };
    void Rehash(size_t size) {
        std::vector<Slot> next(size);
        for (Slot& s : slots_) {
            if (!s.text) continue;
            size_t i = s.hash & (size - 1);
            while (next[i].text) i = (i + 1) & (size - 1);
            next[i] = std::move(s);
        }
        slots_.swap(next);
    }
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

}  // namespace Tarrow::Core::Engine
