/*
 * Turns strings, numbers and whole document trees into JSON text. JsonWriter gathers its output in
 * the fixed buffer stage_, filled up to pos_, and moves it to out_ when the next piece does not
 * fit; Take hands out the result and resets the writer. WriteNode walks a tree and drives a writer
 * node by node. AppendJsonString and JsonDouble need no writer but share EscapeOne and
 * FormatDouble with it, so both routes give the same text.
 */
#include "core/base/json_write.h"

#include "core/base/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace Tarrow::Core {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
using JsonDetail::kEscape;

// The code point of the valid UTF-8 sequence at p (lead byte >= 0x80) and its length.
size_t DecodeUtf8(const uint8_t* p, uint32_t& cp) {
    const uint8_t c = p[0];
    if (c < 0xE0) {
        cp = (uint32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (c < 0xF0) {
        // For example E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
        cp = (uint32_t(c & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    cp = (uint32_t(c & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) |
         (p[3] & 0x3F);
    return 4;
}

// Writes six characters; `unit` must fit in 16 bits, as higher bits are dropped.
char* PutU(char* o, uint32_t unit) {
    *o++ = '\\';
    *o++ = 'u';
    *o++ = kHex[(unit >> 12) & 0xF];
    *o++ = kHex[(unit >> 8) & 0xF];
    *o++ = kHex[(unit >> 4) & 0xF];
    *o++ = kHex[unit & 0xF];
    return o;
}

// Writes the escape of the character at p into o (room for 12) and advances p past it.
// `s` must be valid UTF-8.
char* EscapeOne(const uint8_t*& p, char* o) {
    const uint8_t c = *p;
    if (c >= 0x80) {
        uint32_t cp = 0;
        p += DecodeUtf8(p, cp);
        // Four hex digits cannot hold this, so it becomes a surrogate pair, the case that needs
        // all 12 characters. U+1F600 leaves 0xF600, which splits into D83D and DE00.
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            o = PutU(o, 0xD800 + (cp >> 10));
            return PutU(o, 0xDC00 + (cp & 0x3FF));
        }
        return PutU(o, cp);
    }
    ++p;
    char second = 0;
    switch (c) {
        case '\\':
            second = '\\';
            break;
        case '\b':
            second = 'b';
            break;
        case '\f':
            second = 'f';
            break;
        case '\n':
            second = 'n';
            break;
        case '\r':
            second = 'r';
            break;
        case '\t':
            second = 't';
            break;
        default:
            return PutU(o, c);
    }
    *o++ = '\\';
    *o++ = second;
    return o;
}

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

int DecimalDigits(uint64_t n) {
    int d = 1;
    // The test of d comes first because bound wraps after 10^19, the largest power of ten in 64
    // bits. Zero counts as one digit.
    for (uint64_t bound = 10; d < 20 && n >= bound; bound *= 10) ++d;
    return d;
}

// The text std::to_chars gives for v, found without it for the common doubles that are short
// decimals: for the smallest k with round(|v| * 10^k) / 10^k == |v|, that integer's digits are the
// shortest that read back to v (below 2^50 no other decimal of k places lies as near). The layout
// then follows to_chars: plain or exponent notation, whichever is shorter, plain on a tie.
char* FormatDouble(char* o, double v) {
    const double a = std::fabs(v);
    // Zero, very small and very large values go to std::to_chars at the end.
    if (a >= 1e-5 && a < 1e15) {
        // For 0.25, k = 0 and 1 leave fractions and k = 2 gives n = 25, so nd = 2 and x = -1.
        // Plain "0.25" takes 4 characters against 7 for "2.5e-01" and wins.
        for (int k = 0; k < 10; ++k) {
            const double m = a * kPow10[k];
            // m only grows with k, so no later k can pass either.
            if (m >= 1125899906842624.0) break;  // 2^50
            const double r =
                static_cast<double>(static_cast<int64_t>(m + 0.5));  // m + 0.5 is exact below 2^50
            // A cheap sieve first (the right k leaves m within a few units of the last place of
            // an integer), then the exact test.
            if (std::fabs(m - r) > m * 1e-15 || r / kPow10[k] != a) continue;
            uint64_t n = static_cast<uint64_t>(r);
            const int nd = DecimalDigits(n);
            const int x = nd - 1 - k;  // exponent of the leading digit
            char digits[20];
            std::to_chars(digits, digits + 20, n);
            // Zeros at the end of n are dropped from the exponent form but still written in the
            // plain one: 100000 has s = 1 and becomes "1e+05", 5 characters against 6.
            int s = nd;  // significant digits
            while (s > 1 && digits[s - 1] == '0') --s;
            const int expLen = (x >= 100 || x <= -100) ? 3 : 2;
            const int sciLen = s + (s > 1 ? 1 : 0) + 2 + expLen;
            // From 1 up this is the whole digits, then the point and fraction if any; below 1 it
            // is "0.", the leading zeros and the digits. 0.00012 has x = -4 and s = 2, so both
            // forms take 7 characters and the tie keeps it plain.
            const int fixLen = x >= 0 ? (x + 1) + (s > x + 1 ? s - x : 0) : 2 + (-x - 1) + s;
            if (std::signbit(v)) *o++ = '-';
            if (fixLen <= sciLen) {
                if (x >= 0) {
                    const int whole = x + 1;  // digits before the point; nd >= whole when k == 0
                    for (int i = 0; i < whole; ++i) *o++ = i < nd ? digits[i] : '0';
                    if (s > whole) {
                        *o++ = '.';
                        for (int i = whole; i < s; ++i) *o++ = digits[i];
                    }
                } else {
                    *o++ = '0';
                    *o++ = '.';
                    for (int i = 0; i < -x - 1; ++i) *o++ = '0';
                    for (int i = 0; i < s; ++i) *o++ = digits[i];
                }
            } else {
                *o++ = digits[0];
                if (s > 1) {
                    *o++ = '.';
                    for (int i = 1; i < s; ++i) *o++ = digits[i];
                }
                *o++ = 'e';
                *o++ = x < 0 ? '-' : '+';
                const int ax = x < 0 ? -x : x;
                if (ax >= 100) *o++ = static_cast<char>('0' + ax / 100);
                *o++ = static_cast<char>('0' + (ax / 10) % 10);
                *o++ = static_cast<char>('0' + ax % 10);
            }
            return o;
        }
    }
    return std::to_chars(o, o + 32, v).ptr;
}

// Pure ASCII is valid UTF-8, so this cheap pass spares most such strings the full validation.
bool HasHighBytes(std::string_view s) {
    for (char c : s)
        if (static_cast<uint8_t>(c) >= 0x80) return true;
    return false;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
    // Declared out here because `s` becomes a view into it and is read until the end.
    std::string repaired;
    if (HasHighBytes(s) && !Text::IsValidUtf8(s)) s = repaired = Text::RepairUtf8(s);
    out.push_back('"');
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const auto* run = p;
        while (p < end && !kEscape[*p]) ++p;
        out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (p == end) break;
        char buf[12];
        out.append(buf, static_cast<size_t>(EscapeOne(p, buf) - buf));
    }
    out.push_back('"');
}

// ---- JsonWriter

JsonWriter::JsonWriter(JsonLayout layout, std::string_view newline)
    : stage_(new char[kStage]), indent_(layout == JsonLayout::Indented), newline_(newline) {}

void JsonWriter::Flush() {
    out_.append(stage_.get(), pos_);
    pos_ = 0;
}

// Fills the buffer to its last byte before each flush, so the text may be longer than the buffer,
// which Room could not offer. From an empty buffer, 70000 bytes go in as 65536 and then 4464.
void JsonWriter::PutLong(const char* p, size_t n) {
    while (n) {
        if (pos_ == kStage) Flush();
        const size_t k = std::min(n, kStage - pos_);
        std::memcpy(stage_.get() + pos_, p, k);
        pos_ += k, p += k, n -= k;
    }
}

void JsonWriter::EscapedBody(std::string_view s) {
    std::string repaired;
    if (HasHighBytes(s) && !Text::IsValidUtf8(s)) s = repaired = Text::RepairUtf8(s);
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const auto* run = p;
        while (p < end && !kEscape[*p]) ++p;
        PutLong(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (p == end) break;
        // Room may flush and so change pos_; the new pos_ is therefore worked out from the pointer
        // it returns.
        char* o = Room(12);
        pos_ = static_cast<size_t>(EscapeOne(p, o) - stage_.get());
    }
}

void JsonWriter::Break() {
    PutRaw(newline_.data(), newline_.size());
    // Indentation goes in pieces of at most 64, so deep nesting never asks Room for more than
    // that: depth 40 writes 64 and then 16 spaces.
    for (size_t n = static_cast<size_t>(depth_) * 2; n;) {
        const size_t k = std::min<size_t>(n, 64);
        std::memset(Room(k), ' ', k);
        pos_ += k, n -= k;
    }
}

void JsonWriter::Int(int64_t v) {
    BeforeValue();
    // The longest value, the lowest int64_t, takes 20 characters.
    char* o = Room(24);
    pos_ = static_cast<size_t>(std::to_chars(o, o + 24, v).ptr - stage_.get());
}

void JsonWriter::UInt(uint64_t v) {
    BeforeValue();
    char* o = Room(24);
    pos_ = static_cast<size_t>(std::to_chars(o, o + 24, v).ptr - stage_.get());
}

void JsonWriter::Double(double v) {
    // Tested before BeforeValue, so a refused number leaves no stray comma and the writer's state
    // unchanged.
    if (!std::isfinite(v))
        throw JsonWriteError(std::isnan(v) ? "A number that is not a number (NaN) cannot be written as JSON"
                                           : "An infinite number cannot be written as JSON");
    BeforeValue();
    // Shortest text that reads back to the same double; integral values carry no fraction.
    char* o = Room(32);
    pos_ = static_cast<size_t>(FormatDouble(o, v) - stage_.get());
}

void JsonWriter::RawValue(std::string_view json) {
    BeforeValue();
    if (json.size() < kStage / 2) {
        PutRaw(json.data(), json.size());
    } else {
        // A large text skips the buffer. What is already gathered, including the comma or key
        // before this value, must reach out_ first to keep the order.
        Flush();
        out_.append(json);
    }
}

std::string JsonWriter::Take() {
    Flush();
    std::string out = std::move(out_);
    // A moved-from string has unspecified content, so it is emptied explicitly. The layout and
    // newline stay for the next text.
    out_.clear();
    depth_ = 0;
    first_ = true;
    afterKey_ = false;
    return out;
}

std::string JsonDouble(double v) {
    if (!std::isfinite(v)) throw JsonWriteError("A number that is not finite cannot be written as JSON");
    char buf[32];
    return std::string(buf, FormatDouble(buf, v));
}

// ---- document model

namespace {
void WriteNode(JsonWriter& w, const nlohmann::ordered_json& j) {
    using Type = nlohmann::ordered_json::value_t;
    switch (j.type()) {
        case Type::null:
            w.Null();
            break;
        case Type::boolean:
            w.Bool(j.get<bool>());
            break;
        case Type::number_integer:
            w.Int(j.get<int64_t>());
            break;
        // Kept apart from the signed case so that values above the int64_t maximum come out right.
        case Type::number_unsigned:
            w.UInt(j.get<uint64_t>());
            break;
        case Type::number_float:
            w.Double(j.get<double>());
            break;
        case Type::string:
            w.String(j.get_ref<const std::string&>());
            break;
        case Type::array:
            w.BeginArray();
            for (const auto& e : j) WriteNode(w, e);
            w.EndArray();
            break;
        case Type::object:
            w.BeginObject();
            for (auto it = j.begin(); it != j.end(); ++it) {
                // Key must come first: it sets afterKey_, which makes the value follow the colon
                // with no comma or line break.
                w.Key(it.key());
                WriteNode(w, it.value());
            }
            w.EndObject();
            break;
        case Type::binary:
        case Type::discarded:
            // The exception drops the writer local to WriteJson, so no partial text reaches the
            // caller.
            throw JsonWriteError("Binary data cannot be written as JSON");
    }
}
}  // namespace

std::string WriteJson(const nlohmann::ordered_json& value, JsonLayout layout) {
    JsonWriter w(layout, "\n");
    WriteNode(w, value);
    return w.Take();
}

}  // namespace Tarrow::Core
