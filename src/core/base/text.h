#pragma once
// Text helpers that never depend on the process locale: ASCII case folding, code-point
// counting and cutting, UTF-8 repair, white-space trimming and the invariant integer parse.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Tarrow::Core::Text {

constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string ToLowerAscii(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix);
// Finds `needle` in `hay` folding ASCII letters of both; `needle` must already be lower case.
bool ContainsLowerNeedle(std::string_view hay, std::string_view lowerNeedle);

// Trims ASCII white space and the Unicode space characters at both ends.
std::string_view Trim(std::string_view s);

// Number of Unicode code points; invalid bytes count one each.
size_t CodePoints(std::string_view s);
// The first `n` code points, never cut inside a UTF-8 sequence.
std::string_view FirstCodePoints(std::string_view s, size_t n);

bool IsAscii(std::string_view s);
bool IsValidUtf8(std::string_view s);
// Replaces every maximal invalid subsequence by U+FFFD.
std::string RepairUtf8(std::string_view s);
// Appends the UTF-8 form of a code point below U+110000 that is no surrogate.
void AppendUtf8(std::string& out, uint32_t cp);

std::vector<std::string_view> Split(std::string_view s, char sep);

// Invariant integer parse: optional surrounding white space and one leading sign.
std::optional<int64_t> ParseInt(std::string_view s);

// Hashing and equality that fold ASCII letters, for sets of hosts compared without regard to case.
struct CiHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept;
};
struct CiEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return EqualsIgnoreCase(a, b); }
};
using CiSet = std::unordered_set<std::string, CiHash, CiEqual>;

// Bytes read from a file as UTF-8 text, unless a byte-order mark names UTF-16 or UTF-32; the
// mark itself is dropped and invalid sequences become U+FFFD.
std::string DecodeWithBom(std::string_view bytes);

}  // namespace Tarrow::Core::Text
