// IPv4 arithmetic: strict dotted quads, CIDR ranges and /16 networks.

#include "core/base/text.h"
#include "core/engine/engine.h"

#include <algorithm>

namespace Tarrow::Core::Engine {

std::optional<uint32_t> TryV4(std::string_view s) {
    uint32_t value = 0;
    size_t i = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (i >= s.size() || s[i] != '.') return std::nullopt;
            ++i;
        }
        const size_t start = i;
        uint32_t v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 4) {
            v = v * 10 + static_cast<uint32_t>(s[i] - '0');
            ++i;
        }
        const size_t digits = i - start;
        if (digits == 0 || digits > 3 || v > 255) return std::nullopt;
        // Other parsers read a leading zero as octal: such a text names no one address.
        if (digits > 1 && s[start] == '0') return std::nullopt;
        value = (value << 8) | v;
    }
    if (i != s.size()) return std::nullopt;
    return value;
}

std::vector<Range> Nets(const std::vector<std::string>& cidrs) {
    std::vector<Range> out;
    for (const std::string& text : cidrs) {
        const auto parts = Text::Split(text, '/');
        if (parts.size() != 2) continue;
        const auto address = TryV4(parts[0]);
        const auto length = Text::ParseInt(parts[1]);
        if (!address || !length || *length < 0 || *length > 32) continue;
        const uint32_t mask = *length == 0 ? 0u : static_cast<uint32_t>(0xFFFFFFFFull << (32 - *length));
        out.push_back({*address & mask, mask});
    }
    return out;
}

std::vector<Range> SortNets(std::vector<Range> ranges) {
    // Wider first among equal networks, so a range is met after any range that holds it.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        return a.Network != b.Network ? a.Network < b.Network : a.Mask < b.Mask;
    });
    std::vector<Range> out;
    out.reserve(ranges.size());
    // Two ranges either nest or are apart, so the last one kept is the only one that can hold
    // the next.
    for (const Range& r : ranges)
        if (out.empty() || (r.Network & out.back().Mask) != out.back().Network) out.push_back(r);
    return out;
}

bool InNets(uint32_t address, const std::vector<Range>& ranges) {
    constexpr size_t kWalked = 8;
    if (ranges.size() <= kWalked) {
        for (const Range& r : ranges)
            if ((address & r.Mask) == r.Network) return true;
        return false;
    }
    // The ranges are apart and sorted: only the last one starting at or before the address can
    // hold it.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), address,
                               [](uint32_t a, const Range& r) { return a < r.Network; });
    if (it == ranges.begin()) return false;
    --it;
    return (address & it->Mask) == it->Network;
}

bool InNets(std::string_view address, const std::vector<Range>& ranges) {
    if (ranges.empty()) return false;
    const auto a = TryV4(address);
    return a && InNets(*a, ranges);
}

int64_t Net16(std::string_view s) {
    if (s.empty() || s.find(':') != std::string_view::npos) return -1;
    const size_t d1 = s.find('.');
    if (d1 == std::string_view::npos || d1 == 0) return -1;
    const size_t d2 = s.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return -1;
    const auto a = Text::ParseInt(s.substr(0, d1));
    const auto b = Text::ParseInt(s.substr(d1 + 1, d2 - d1 - 1));
    if (!a || !b || *a < INT32_MIN || *a > INT32_MAX || *b < INT32_MIN || *b > INT32_MAX) return -1;
    // In 64 bits, so that no text can overflow the product.
    return (*a * 256) | *b;
}

}  // namespace Tarrow::Core::Engine
