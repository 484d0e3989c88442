// Text read from files whose byte-order mark may name another encoding than UTF-8.

#include "core/base/text.h"

#include <cstdint>

namespace Tarrow::Core::Text {

// The lead byte holds the sequence length and the top bits, and each following byte holds six more
// bits behind 0x80. U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Builds the value from its most significant byte down, so only the index depends on the byte
// order: little-endian AC 20 gives 0x20AC. The caller must make sure that `at + width` stays
// within `b`.
uint32_t Unit(std::string_view b, size_t at, size_t width, bool big) {
    uint32_t v = 0;
    for (size_t k = 0; k < width; ++k) {
        const auto byte =
            static_cast<uint32_t>(static_cast<unsigned char>(b[at + (big ? k : width - 1 - k)]));
        v = (v << 8) | byte;
    }
    return v;
}

std::string FromUtf16(std::string_view b, bool big) {
    std::string out;
    out.reserve(b.size());
    size_t i = 0;
    for (; i + 2 <= b.size(); i += 2) {
        const uint32_t u = Unit(b, i, 2, big);
        // A high surrogate counts only with a low one right behind it: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 4 <= b.size()) {
            const uint32_t low = Unit(b, i + 2, 2, big);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner becomes U+FFFD alone; the unit after it is still read on
        // its own in the next round.
        AppendUtf8(out, (u >= 0xD800 && u < 0xE000) ? kReplacement : u);
    }
    // An odd byte left at the end is half a unit and shows as one U+FFFD.
    if (i < b.size()) AppendUtf8(out, kReplacement);
    return out;
}

std::string FromUtf32(std::string_view b, bool big) {
    std::string out;
    out.reserve(b.size());
    size_t i = 0;
    for (; i + 4 <= b.size(); i += 4) {
        const uint32_t u = Unit(b, i, 4, big);
        AppendUtf8(out, (u > 0x10FFFF || (u >= 0xD800 && u < 0xE000)) ? kReplacement : u);
    }
    if (i < b.size()) AppendUtf8(out, kReplacement);
    return out;
}

}  // namespace

std::string DecodeWithBom(std::string_view b) {
    if (b.substr(0, 3) == "\xEF\xBB\xBF") return RepairUtf8(b.substr(3));
    // Must come before the UTF-16 tests, because this mark begins with FF FE too. The explicit
    // length keeps the zero bytes in the literal.
    if (b.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) return FromUtf32(b.substr(4), false);
    if (b.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) return FromUtf32(b.substr(4), true);
    if (b.substr(0, 2) == "\xFF\xFE") return FromUtf16(b.substr(2), false);
    if (b.substr(0, 2) == "\xFE\xFF") return FromUtf16(b.substr(2), true);
    return RepairUtf8(b);
}

}  // namespace Tarrow::Core::Text
