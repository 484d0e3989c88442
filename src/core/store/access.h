#pragma once
// Null-safe reading of the store document, and the host filter of the queries. A document read
// from a plain JSON file may hold null wherever a string, list, map or record stands, and a
// reader must never turn that into a crash: an absent collection reads as empty, an absent record
// as a freshly made one, an absent text as the empty text. Counts read from the document are
// summed in 64 bits and saturated.

#include "core/store/doc.h"

#include <tsl/ordered_set.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace Tarrow::Core::Store {

// The value held, or a default-made one when absent (an empty collection, a fresh record).
template <class T>
const T& Or(const std::optional<T>& value) {
    static const T fresh{};
    return value ? *value : fresh;
}

// The text held, or the empty text when absent.
inline std::string_view TextOf(const OptString& s) {
    return s ? std::string_view(*s) : std::string_view();
}

// Element `i` of a list of texts, or null when the list is absent, too short, or holds null there.
inline const std::string* At(const std::optional<StrList>& list, size_t i) {
    if (!list || i >= list->size() || !(*list)[i]) return nullptr;
    return &*(*list)[i];
}

// The value under `key`, or null when the map is absent or lacks the key.
template <class V, class K>
const V* Get(const std::optional<DocMap<V>>& map, const K& key) {
    if (!map) return nullptr;
    auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}
// The same for a map of values that may be null: null also when the entry holds null.
template <class V, class K>
const V* Get(const std::optional<DocMap<std::optional<V>>>& map, const K& key) {
    if (!map) return nullptr;
    auto it = map->find(key);
    return it == map->end() || !it->second ? nullptr : &*it->second;
}

inline int32_t Sat32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Sum of the counts of a map (absent: 0) whose key passes `keep`, saturated to 32 bits.
template <class Pred>
int32_t SumIf(const DocMap<int32_t>& map, Pred keep) {
    int64_t sum = 0;
    for (const auto& [key, n] : map)
        if (keep(key)) sum += n;
    return Sat32(sum);
}
template <class Pred>
int32_t SumIf(const std::optional<DocMap<int32_t>>& map, Pred keep) {
    return SumIf(Or(map), keep);
}
inline int32_t Sum(const DocMap<int32_t>& map) {
    return SumIf(map, [](const std::string&) { return true; });
}
inline int32_t Sum(const std::optional<DocMap<int32_t>>& map) {
    return Sum(Or(map));
}

// Adds `n` to the count under `key`, creating it at 0; saturated to 32 bits.
template <class K>
void AddTo(DocMap<int32_t>& map, const K& key, int64_t n) {
    auto it = map.find(key);
    if (it == map.end())
        map.emplace(std::string(key), Sat32(n));
    else
        it.value() = Sat32(it->second + n);
}

// The properties a query covers. Absent (std::nullopt) means every property of the document;
// otherwise a set of hosts compared ordinally (case-sensitive), kept in insertion order.
using HostSet = tsl::ordered_set<std::string, DocKeyHash, std::equal_to<>>;
using HostFilter = std::optional<HostSet>;

// Calls f(host, site) for each property of the document that the filter covers, in document order.
template <class F>
void ForEachSite(const TarrowDoc& doc, const HostFilter& hosts, F&& f) {
    for (const auto& [host, site] : Or(doc.Sites))
        if (!hosts || hosts->contains(host)) f(host, Or(site));
}

// A decimal count as a whole number: cut toward zero, saturated to 32 bits, not-a-number as 0.
inline int32_t Trunc32(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::trunc(v), lo, hi));
}

}  // namespace Tarrow::Core::Store
