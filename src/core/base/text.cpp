/*
 * Text helpers that work on bytes and views: comparison that ignores ASCII case, trimming,
 * splitting, integer parsing and UTF-8 checks. The UTF-8 functions walk a text with ValidSeq,
 * which gives either the length of a valid sequence or the number of bad bytes to step over, so
 * counting, cutting and repairing agree on where each character ends. Trim relies in the same way
 * on WhiteAt and WhiteBefore. Trim, FirstCodePoints and Split return views into their input, which
 * must outlive them.
 */
#include "core/base/text.h"

#include <cstring>
#include <limits>

namespace Tarrow::Core::Text {

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && EqualsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

// Only the haystack is folded, so the needle must already be in lower case; a capital letter in it
// would never match.
bool ContainsLowerNeedle(std::string_view hay, std::string_view needle) {
    if (needle.empty()) return true;
    // Without this check the unsigned subtraction below would wrap round to a huge value.
    if (hay.size() < needle.size()) return false;
    const size_t last = hay.size() - needle.size();
    for (size_t i = 0; i <= last; ++i) {
        size_t j = 0;
        while (j < needle.size() && AsciiLower(hay[i + j]) == needle[j]) ++j;
        if (j == needle.size()) return true;
    }
    return false;
}

namespace {

// Length of the white-space character at the start of `s`, or 0.
size_t WhiteAt(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.empty()) return 0;
    const unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c == 0xC2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (s.size() >= 3) {
        if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;                  // U+1680
        // The third byte is tested only against an upper bound here, so values below 0x80 get
        // through and are turned away by the return.
        if (c == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
            return (b(2) >= 0x80) ? 3 : 0;                                         // U+2000-200A, 2028, 2029, 202F
        if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;                  // U+205F
        if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;                  // U+3000
    }
    return 0;
}

// Length of the white-space character that ends `s`, or 0.
size_t WhiteBefore(std::string_view s) {
    if (s.empty()) return 0;
    const unsigned char last = static_cast<unsigned char>(s.back());
    if (last < 0x80) return WhiteAt(s.substr(s.size() - 1));
    // Tries the last two bytes, then the last three, and accepts only a character that fills the
    // whole tail. For E2 80 83 the tail 80 83 gives 0 and the full three bytes give 3.
    for (size_t len = 2; len <= 3 && len <= s.size(); ++len) {
        std::string_view tail = s.substr(s.size() - len);
        if (WhiteAt(tail) == len) return len;
    }
    return 0;
}

// Length of a valid UTF-8 sequence at the start of `s`, or 0 when it is not valid; on failure
// `bad` holds how many bytes form the maximal invalid subpart.
size_t ValidSeq(std::string_view s, size_t& bad) {
    // The text must not be empty, as its first byte is read unchecked.
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    bad = 1;
    if (c < 0x80) return 1;
    size_t need;
    // The range allowed for the second byte, narrowed below for some lead bytes: E0 and F0 exclude
    // overlong forms, ED excludes surrogates, and F4 excludes values above U+10FFFF. Later bytes
    // use the full range 80 to BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) { need = 2; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) need = 2;
    else if (c == 0xED) { need = 2; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) need = 2;
    else if (c == 0xF0) { need = 3; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) { need = 3; hi = 0x8F; }
    else return 0;
    for (size_t k = 1; k <= need; ++k) {
        if (k >= s.size()) { bad = k; return 0; }
        const unsigned char x = b(k);
        const unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
        // The offending byte is not counted as bad, since it may start a character of its own: in
        // E2 82 41, bad is 2 and 41 is then read as a letter.
        if (x < l || x > h) { bad = k; return 0; }
    }
    return need + 1;
}

}  // namespace

std::string_view Trim(std::string_view s) {
    for (size_t n; (n = WhiteAt(s)) > 0;) s.remove_prefix(n);
    for (size_t n; (n = WhiteBefore(s)) > 0;) s.remove_suffix(n);
    return s;
}

// An invalid subpart counts as one code point, matching the single replacement character
// RepairUtf8 writes for it.
size_t CodePoints(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        size_t bad;
        const size_t len = ValidSeq(s.substr(i), bad);
        i += len ? len : bad;
        ++n;
    }
    return n;
}

// Cuts only between sequences, so a character is never split; a text with fewer than n code points
// comes back whole.
std::string_view FirstCodePoints(std::string_view s, size_t n) {
    size_t i = 0;
    size_t k = 0;
    // An ASCII byte is a code point of its own; most texts are ASCII throughout.
    for (; k < n && i < s.size() && static_cast<unsigned char>(s[i]) < 0x80; ++k) ++i;
    for (; k < n && i < s.size(); ++k) {
        size_t bad;
        const size_t len = ValidSeq(s.substr(i), bad);
        i += len ? len : bad;
    }
    return s.substr(0, i);
}

bool IsAscii(std::string_view s) {
    const char* p = s.data();
    size_t n = s.size();
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        // The mask picks the top bit of each of the eight bytes, which is set only outside ASCII,
        // so byte order does not matter.
        if (w & 0x8080808080808080ULL) return false;
        p += 8;
        n -= 8;
    }
    while (n--) if (static_cast<unsigned char>(*p++) >= 0x80) return false;
    return true;
}

bool IsValidUtf8(std::string_view s) {
    if (IsAscii(s)) return true;
    for (size_t i = 0; i < s.size();) {
        size_t bad;
        const size_t len = ValidSeq(s.substr(i), bad);
        if (!len) return false;
        i += len;
    }
    return true;
}

std::string RepairUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size();) {
        size_t bad;
        const size_t len = ValidSeq(s.substr(i), bad);
        if (len) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            // U+FFFD in UTF-8. It takes three bytes, so the result can be longer than the input.
            out.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
    return out;
}

// Empty parts are kept, so there is one part more than there are separators: "a,,b" gives "a", ""
// and "b", and an empty text gives one empty part.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// Folds each byte before mixing it in, so texts equal under EqualsIgnoreCase get the same hash.
size_t CiHash::operator()(std::string_view s) const noexcept {
    size_t h = 1469598103934665603ULL;
    for (char c : s) h = (h ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211ULL;
    return h;
}

// Accepts surrounding white space and one sign, then digits alone; a bare sign, other characters
// or a value outside 64 bits give nullopt.
std::optional<int64_t> ParseInt(std::string_view s) {
    s = Trim(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Checks before multiplying that the new value stays within 2^63, one above the largest
        // positive result. After 922337203685477580 the digit 8 still passes and 9 is refused.
        if (value > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1 - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // A magnitude of exactly 2^63 is valid only with a minus sign, as the smallest int64_t.
    if (!negative && value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    // Negating while still unsigned avoids signed overflow for that smallest value.
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

}  // namespace Tarrow::Core::Text
