#pragma once
// Ordinal ordering of many texts through fixed-size keys. The queries sort tens of thousands of
// rows by texts that mostly begin alike (times of one year, paths under one folder); comparing
// whole texts again and again dominates such a sort. A key holds the 24 bytes that follow the
// prefix all texts share (a whole time text "yyyy-MM-ddTHH:mm:ss" fits), so most comparisons are
// integer comparisons; only texts whose keys are equal need the texts themselves compared.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Tarrow::Core::Store {

struct TextKey {
    uint64_t A = 0, B = 0, C = 0;
    friend auto operator<=>(const TextKey&, const TextKey&) = default;
};

// The number of bytes with which every text of the range begins alike.
template <class Range, class Text>
size_t SharedPrefix(const Range& range, Text text) {
    auto it = std::begin(range);
    if (it == std::end(range)) return 0;
    const std::string_view first = text(*it);
    size_t n = first.size();
    for (++it; it != std::end(range) && n > 0; ++it) {
        const std::string_view s = text(*it);
        n = static_cast<size_t>(
            std::mismatch(first.begin(), first.begin() + std::min(n, s.size()), s.begin()).first -
            first.begin());
    }
    return n;
}

// The 24 bytes after the first `skip`, big-endian, bytes past the end counted as zero. For two
// texts that share their first `skip` bytes, unequal keys order them as the texts compare
// ordinally (a text that ends early has zeros where the other has bytes, and is shorter);
// equal keys say nothing.
inline TextKey KeyOf(std::string_view s, size_t skip = 0) {
    unsigned char bytes[24] = {};
    if (skip < s.size()) std::memcpy(bytes, s.data() + skip, std::min<size_t>(sizeof bytes, s.size() - skip));
    auto word = [&](int from) {
        uint64_t w = 0;
        for (int i = from; i < from + 8; ++i) w = w << 8 | bytes[i];
        return w;
    };
    return TextKey{word(0), word(8), word(16)};
}

// Ordinal comparison of two texts with their keys (made with the same `skip`).
inline std::strong_ordering CompareKeyed(const TextKey& ka, std::string_view a, const TextKey& kb,
                                         std::string_view b) {
    if (const auto order = ka <=> kb; order != 0) return order;
    const int c = a.compare(b);
    return c < 0   ? std::strong_ordering::less
           : c > 0 ? std::strong_ordering::greater
                   : std::strong_ordering::equal;
}

}  // namespace Tarrow::Core::Store
