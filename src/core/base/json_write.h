#pragma once
// The one JSON writer of the system. Every JSON file goes through it so that every file escapes
// alike: everything outside printable ASCII and the HTML-sensitive characters " & ' + < > ` become
// \u escapes with upper-case hex digits, and doubles take their shortest round-trip form.

#include <nlohmann/json_fwd.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Tarrow::Core {

// A value that JSON cannot carry (a double that is not finite, binary data).
class JsonWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class JsonLayout { Compact, Indented };

// Appends `s` as a quoted JSON string. Invalid UTF-8 is written as U+FFFD.
void AppendJsonString(std::string& out, std::string_view s);
// The JSON text of a finite double: what std::to_chars gives, the shortest that reads back.
std::string JsonDouble(double v);

namespace JsonDetail {
// 1 for every byte that is not copied as it stands: controls, DEL, the HTML-sensitive characters,
// the quotation mark, the backslash and every byte of a multi-byte sequence.
constexpr std::array<uint8_t, 256> MakeEscapeTable() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = (c < 0x20 || c >= 0x7F) ? 1 : 0;
    for (char c : {'"', '\\', '&', '\'', '+', '<', '>', '`'}) t[static_cast<uint8_t>(c)] = 1;
    return t;
}
inline constexpr std::array<uint8_t, 256> kEscape = MakeEscapeTable();

#if defined(__SSE2__)
// The n < 16 bytes at p in one register, without reading past them: the first and the last
// eight bytes (overlapping), or the bytes followed by `pad`.
inline __m128i LoadShort(const char* p, size_t n, char pad) {
    uint64_t lo = 0x0101010101010101ull * static_cast<uint8_t>(pad), hi = lo;
    if (n >= 8) {
        std::memcpy(&lo, p, 8);
        std::memcpy(&hi, p + n - 8, 8);
    } else if (n) {
        std::memcpy(&lo, p, n);
    }
    return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}

// 16 bytes at once: a control character, DEL or anything from 0x80 up, or one of the eight.
inline bool NeedsEscape16(__m128i v) {
    auto eq = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const __m128i low = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), eq(0x7F));
    const __m128i a = _mm_or_si128(_mm_or_si128(eq('"'), eq('\\')), _mm_or_si128(eq('&'), eq('\'')));
    const __m128i b = _mm_or_si128(_mm_or_si128(eq('+'), eq('<')), _mm_or_si128(eq('>'), eq('`')));
    return _mm_movemask_epi8(_mm_or_si128(low, _mm_or_si128(a, b))) != 0;
}
#endif

// Copies n bytes; short copies without a call (two overlapping moves).
inline void CopyBytes(char* o, const char* p, size_t n) {
    if (n > 32) {
        std::memcpy(o, p, n);
    } else if (n >= 16) {
        uint64_t a[2], b[2];
        std::memcpy(a, p, 16);
        std::memcpy(b, p + n - 16, 16);
        std::memcpy(o, a, 16);
        std::memcpy(o + n - 16, b, 16);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + n - 8, 8);
        std::memcpy(o, &a, 8);
        std::memcpy(o + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        std::memcpy(o, &a, 4);
        std::memcpy(o + n - 4, &b, 4);
    } else {
        for (size_t i = 0; i < n; ++i) o[i] = p[i];
    }
}

// Whether any byte of `s` must be escaped. Reads only inside `s`; the short texts of a store
// take one or two loads.
inline bool NeedsEscape(std::string_view s) {
    const char* p = s.data();
    const size_t n = s.size();
#if defined(__SSE2__)
    if (n >= 16) {
        for (size_t i = 0; i + 16 <= n; i += 16)
            if (NeedsEscape16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)))) return true;
        return NeedsEscape16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)));  // the tail
    }
    return NeedsEscape16(LoadShort(p, n, 'a'));  // 'a' needs no escape
#else
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i) any |= kEscape[static_cast<uint8_t>(p[i])];
    return any != 0;
#endif
}
}  // namespace JsonDetail

// A streaming writer. Compact writes no white space at all; Indented puts every member and
// element on its own line, two spaces per level, one blank after each colon, and keeps an empty
// object or array as {} or [] on its line. Text is gathered in a small buffer and moved to the
// result in blocks, so the result's memory is written once, front to back.
class JsonWriter {
  public:
    explicit JsonWriter(JsonLayout layout = JsonLayout::Compact, std::string_view newline = "\n");
    // Room to set aside in the result up front: a good estimate of the final size saves growing.
    void ExpectSize(size_t bytes) { out_.reserve(bytes); }

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }

    void Key(std::string_view name) {
        String(name);
        Colon();
    }
    // A member name known to need no escaping (ASCII letters, digits and '_').
    void PlainKey(std::string_view name) {
        BeforeValue();
        char* o = Room(name.size() + 4);
        *o++ = '"';
        std::memcpy(o, name.data(), name.size());
        o += name.size();
        *o++ = '"';
        pos_ = static_cast<size_t>(o - stage_.get());
        Colon();
    }

    void String(std::string_view s) {
        BeforeValue();
        if (s.size() <= kShort) {
            // The usual short text that needs no escape: one pass, straight into the buffer.
            char* o = Room(s.size() + 2);
            *o++ = '"';
            if (!JsonDetail::NeedsEscape(s)) {
                JsonDetail::CopyBytes(o, s.data(), s.size());
                o[s.size()] = '"';
                pos_ = static_cast<size_t>(o + s.size() + 1 - stage_.get());
                return;
            }
        }
        Put('"');
        EscapedBody(s);
        Put('"');
    }
    void Null() {
        BeforeValue();
        PutRaw("null", 4);
    }
    void Bool(bool b) {
        BeforeValue();
        b ? PutRaw("true", 4) : PutRaw("false", 5);
    }
    void Int(int64_t v);
    void UInt(uint64_t v);
    // Throws JsonWriteError for NaN and infinities.
    void Double(double v);

    // A value already in JSON form, as this writer writes it (compact): copied as it stands.
    void RawValue(std::string_view json);

    // The text written so far; the writer is empty afterwards.
    std::string Take();

  private:
    static constexpr size_t kStage = 64 * 1024;
    static constexpr size_t kShort = 256;

    char* Room(size_t n) {
        if (kStage - pos_ < n) Flush();
        return stage_.get() + pos_;
    }
    void Put(char c) { *Room(1) = c, ++pos_; }
    void PutRaw(const char* p, size_t n) {
        std::memcpy(Room(n), p, n);
        pos_ += n;
    }
    void PutLong(const char* p, size_t n);  // any length
    void Flush();
    void BeforeValue() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (!first_) Put(',');
        first_ = false;
        if (indent_ && depth_ > 0) Break();
    }
    void Colon() {
        if (indent_)
            PutRaw(": ", 2);
        else
            Put(':');
        afterKey_ = true;
    }
    void EscapedBody(std::string_view s);  // `s` escaped, without quotes
    void Break();
    void Open(char c) {
        BeforeValue();
        Put(c);
        ++depth_;
        first_ = true;
    }
    void Close(char c) {
        --depth_;
        if (indent_ && !first_) Break();
        Put(c);
        first_ = false;
    }

    std::string out_;                // text moved out of the buffer so far
    std::unique_ptr<char[]> stage_;  // the buffer: [0, pos_) written
    size_t pos_ = 0;
    bool indent_;
    std::string newline_;
    int depth_ = 0;
    bool first_ = true;      // nothing written yet in the innermost open container
    bool afterKey_ = false;  // a member name was written and waits for its value
};

// Writes a document-model value with the same escaping and number forms as JsonWriter.
// Indented text ends its lines with a line feed.
std::string WriteJson(const nlohmann::ordered_json& value, JsonLayout layout = JsonLayout::Compact);

}  // namespace Tarrow::Core
