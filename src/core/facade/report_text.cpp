// The small text functions of the client report and the margin labels.

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"
#include "core/facade/margin.h"
#include "core/facade/report.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tarrow::Core {

namespace Report {

namespace {

// Length of the UTF-8 sequence that starts with `lead` (the text is valid UTF-8).
int SequenceLength(unsigned char lead) {
    // The lead byte alone decides: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4. A
    // continuation byte such as 0x80 would be counted as 2, so callers must stand at the start of
    // a sequence.
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Joins the payload bits of one sequence, six from each byte after the first: C3 A9 gives (0x03 <<
// 6) | 0x29 = 0xE9. The cast through unsigned char keeps bytes from 0x80 up from turning negative
// where char is signed.
char32_t Decode(std::string_view seq) {
    const auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(seq[i])); };
    switch (seq.size()) {
        case 1:
            return b(0);
        case 2:
            return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default:
            return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

// Appends to what `out` already holds and needs valid UTF-8, which E sees to before calling.
void Escape(std::string_view s, std::string& out) {
    for (size_t i = 0; i < s.size();) {
        const std::string_view seq = s.substr(i, SequenceLength(static_cast<unsigned char>(s[i])));
        i += seq.size();
        if (seq.size() == 1) {
            switch (seq[0]) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&#39;";
                    break;
                default:
                    out += seq[0];
            }
            continue;
        }
        const char32_t cp = Decode(seq);
        // U+00A0 to U+00FF and everything above U+FFFF become decimal references, so "é" is
        // written as "&#233;". Other multi-byte characters, such as U+2013, are copied as they
        // are.
        if ((cp >= 0xA0 && cp <= 0xFF) || cp > 0xFFFF) {
            // Twelve characters hold any 32-bit number, so the conversion cannot fail. to_chars
            // writes no terminator, hence the append by range.
            char digits[12];
            const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(cp)).ptr;
            out += "&#";
            out.append(digits, end);
            out += ';';
        } else {
            out += seq;
        }
    }
}

}  // namespace

std::string E(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    if (Text::IsValidUtf8(value))
        Escape(value, out);
    else
        Escape(Text::RepairUtf8(value), out);
    return out;
}

// No value gives the same empty text as an empty string. The explicit string_view picks the other
// overload; a plain std::string would convert to either parameter type and be ambiguous.
std::string E(const std::optional<std::string>& value) {
    return value ? E(std::string_view(*value)) : std::string();
}

std::string N(int64_t count) {
    return Format::Number(count, "N0", Culture::Invariant());
}

// Replaces each match, then cuts at the first " (": "Google AIO (x)" becomes "Google AI Overview".
std::string Pretty(std::string_view label) {
    static constexpr std::string_view from = "Google AIO", to = "Google AI Overview";
    std::string out;
    for (size_t at = 0;;) {
        const size_t hit = label.find(from, at);
        if (hit == std::string_view::npos) {
            out.append(label.substr(at));
            break;
        }
        out.append(label.substr(at, hit - at)).append(to);
        at = hit + from.size();
    }
    if (const size_t cut = out.find(" ("); cut != std::string::npos) out.resize(cut);
    return out;
}

std::string_view BandCls(int32_t kind) {
    switch (kind) {
        case 0:
            return "solid";
        case 1:
            return "settling";
        default:
            return "soft";
    }
}

}  // namespace Report

namespace Margin {

// Unlike BandCls, an unknown kind gives an empty label here and not the weakest one.
std::string_view Label(int32_t kind) {
    switch (kind) {
        case 0:
            return "verified";
        case 1:
            return "\u00B1settling";
        case 2:
            return "\u00B1estimate";
        default:
            return "";
    }
}

}  // namespace Margin

}  // namespace Tarrow::Core
