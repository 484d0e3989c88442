/*
 * Turns JSON text into the store's records in one forward walk, without building a tree.
 * ReadDocument makes sure the text has padding, starts the parser and hands a cursor on the root
 * to Reader::Into, which picks a reader by the C++ type; containers come back to Into through
 * Elements and Members. The parser moves forward only, so a value must be finished before the next
 * one is asked for. Errors travel as a thrown Failure that collects the path as it unwinds, and
 * ToError makes the final exception of it. A shift and a root depth let a piece cut out of a
 * larger text report offsets and nesting as if read in place.
 */
#pragma once
// The reading machinery behind Ctx and CtxIndent, shared by the reading entry points: a reader
// over simdjson's on-demand parser that visits every value of the text, the field tables'
// generated record readers and the row converters. Only the store's .cpp files include it.

#include "core/base/text.h"
#include "core/store/json.h"
#include "core/store/json_codec.h"

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::Core::JsonCodec {

namespace Parsing {

namespace od = simdjson::ondemand;

// Bounds the recursion of Into and Skip, and so the stack they use. The message in Enter spells
// the number out and has to change with it.
inline constexpr int kMaxDepth = 64;
// The parser may load bytes beyond the end of the text. Callers that reserve kReadPadding spare
// bytes therefore meet the capacity test in ReadDocument and avoid a second copy.
static_assert(Json::kReadPadding >= simdjson::SIMDJSON_PADDING);

// Thrown inside the reader; gathers the path while it unwinds and becomes a JsonReadError.
struct Failure {
    std::string reason;
    // Counted in bytes from the start of the whole text, with the reader's shift already added.
    size_t offset;
    std::vector<std::pair<std::string, size_t>> path;  // innermost first; a key, or an index when npos
};

// Whether `s` holds a backslash. Reads only inside `s`; a short text takes one or two loads.
inline bool HasBackslash(std::string_view s) {
    const char* p = s.data();
    const size_t n = s.size();
#if defined(__SSE2__)
    const __m128i slash = _mm_set1_epi8('\\');
    auto any = [&](__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, slash)) != 0; };
    if (n >= 16) {
        for (size_t i = 0; i + 16 <= n; i += 16)
            if (any(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)))) return true;
        // The last load ends on the last byte and may overlap the one before, so the tail is
        // covered without leaving `s`: with n = 20 the loads cover bytes 0 to 15 and 4 to 19.
        return any(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)));
    }
    return any(JsonDetail::LoadShort(p, n, ' '));
#else
    return std::memchr(p, '\\', n) != nullptr;
#endif
}

// Exactly the four whitespace characters of JSON; std::isspace would also let form feed and
// vertical tab through.
inline bool IsWs(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// A raw token runs up to the next token, so `12 ,` yields "12 " with the blank. Only the end is
// cut, which keeps data() usable as the position for a failure.
inline std::string_view Trimmed(std::string_view tok) {
    while (!tok.empty() && IsWs(tok.back())) tok.remove_suffix(1);
    return tok;
}

// Judges by the first byte alone, so "nul" still counts as null. ReadInt and ReadDouble compare
// the result with "a number", so that wording is more than message text.
inline const char* KindOf(std::string_view tok) {
    if (tok.empty()) return "nothing";
    switch (tok[0]) {
        case '{':
            return "an object";
        case '[':
            return "an array";
        case '"':
            return "a string";
        case 't':
        case 'f':
            return "a boolean";
        case 'n':
            return "null";
        default:
            return (tok[0] == '-' || (tok[0] >= '0' && tok[0] <= '9')) ? "a number" : "an invalid token";
    }
}

// Decimal means written with a fraction or an exponent, whatever the value: 1e3 is Decimal
// although it is whole.
enum class Num { Invalid, Integer, Decimal };

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
inline Num NumberShape(std::string_view t) {
    const size_t n = t.size();
    size_t i = 0;
    auto digit = [&](size_t k) { return k < n && t[k] >= '0' && t[k] <= '9'; };
    if (i < n && t[i] == '-') ++i;
    if (!digit(i)) return Num::Invalid;
    // A leading zero stands alone. For "01" the scan stops at i = 1 with n = 2, and the final
    // length test refuses it.
    if (t[i] == '0')
        ++i;
    else
        while (digit(i)) ++i;
    bool decimal = false;
    if (i < n && t[i] == '.') {
        ++i;
        if (!digit(i)) return Num::Invalid;
        while (digit(i)) ++i;
        decimal = true;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digit(i)) return Num::Invalid;
        while (digit(i)) ++i;
        decimal = true;
    }
    if (i != n) return Num::Invalid;
    return decimal ? Num::Decimal : Num::Integer;
}

class Reader;

// Borrows both the reader and the value, which live in the caller's frame, so a cursor must not
// outlive the call it is passed to.
struct Cursor {
    Reader& r;
    od::value& v;
    int depth;  // containers around v
};

// The methods are const because the moving state lies in the parser's document, not here; reading
// still advances it. raw_json_token only peeks, while opening a container or decoding a string
// consumes the value. A scalar that was only peeked at is passed over by the loop of the container
// around it.
class Reader {
  public:
    Reader(const char* base, size_t size, ptrdiff_t shift, od::document& doc)
        : base_(base), end_(base + size), shift_(shift), doc_(doc) {}

    [[noreturn]] void Fail(const char* at, std::string reason) const {
        // A null position stands for the end of the text. With a shift of -1 the added opening
        // bracket would come out at -1, hence the clamp to 0.
        ptrdiff_t off = (at ? at : end_) - base_ + shift_;
        if (off < 0) off = 0;
        throw Failure{std::move(reason), static_cast<size_t>(off), {}};
    }
    // A failure reported by the parser while it moves between values.
    [[noreturn]] void Fail(simdjson::error_code e) const {
        const char* at = nullptr;
        // When the parser can name no position, as after the last token, the failure is placed at
        // the end of the text.
        if (doc_.current_location().get(at) != simdjson::SUCCESS) at = nullptr;
        Fail(at, std::string("invalid JSON: ") + simdjson::error_message(e));
    }
    void Check(simdjson::error_code e) const {
        if (e != simdjson::SUCCESS) [[unlikely]]
            Fail(e);
    }
    void Check(simdjson::error_code e, const char* at) const {
        if (e != simdjson::SUCCESS) [[unlikely]]
            Fail(at, std::string("invalid JSON: ") + simdjson::error_message(e));
    }

    // Must run before the container is opened and its children are visited. A cursor at depth 63
    // may still open a container, the 64th; one at depth 64 fails.
    void Enter(const Cursor& c, std::string_view tok) const {
        if (c.depth + 1 > kMaxDepth) [[unlikely]]
            Fail(tok.data(), "the nesting is deeper than 64 levels");
    }

    void ExpectNull(std::string_view tok) const {
        // Callers have looked at the first letter only, so "nul" and "nullx" are caught here.
        if (Trimmed(tok) != "null") Fail(tok.data(), "invalid JSON: not a valid literal");
    }

    // The member name of a field, unescaped.
    std::string_view KeyOf(od::field& f) const {
        // The name ends at the quote before the colon that the parser found ahead of the value.
        const char* raw = f.key().raw();
        // Needs the value unread, since its start is the anchor for walking back. In `"ab" : 7`
        // the value is at byte 7 and raw at 1; q goes from 6 to the colon at 5, then past the
        // blank to the closing quote at 3, giving a length of 3 - 1 = 2.
        const char* q = f.value().raw_json_token().data() - 1;
        while (IsWs(*q)) --q;
        --q;  // the colon
        while (IsWs(*q)) --q;
        const std::string_view key(raw, static_cast<size_t>(q - raw));
        if (!HasBackslash(key)) [[likely]]
            return key;
        std::string_view unescaped;
        // The decoded name lies in the parser's string buffer, while a name without escapes points
        // into the text; either view needs its backing storage alive. raw - 1 is the opening
        // quote, where a failure is reported.
        Check(f.unescaped_key().get(unescaped), raw - 1);
        return unescaped;
    }

    void ReadString(Cursor& c, OptString& out) const {
        const std::string_view tok = c.v.raw_json_token();
        if (tok[0] == '"') [[likely]] {
            const std::string_view t = Trimmed(tok);
            // A lone quote is its own first and last byte; without the size test, t.size() - 2
            // would wrap around.
            if (t.size() < 2 || t.back() != '"') Fail(tok.data(), "invalid JSON: malformed string");
            const std::string_view body = t.substr(1, t.size() - 2);
            if (!HasBackslash(body)) {
                out.emplace(body);
            } else {
                std::string_view s;
                Check(c.v.get_string().get(s), tok.data());
                out.emplace(s);
            }
        } else if (tok[0] == 'n') {
            ExpectNull(tok);
            // null leaves the member without a value, whereas "" gives it an empty string.
            out.reset();
        } else {
            Fail(tok.data(), std::string("expected a string, found ") + KindOf(tok));
        }
    }

    template <class T>
    void ReadInt(Cursor& c, T& out) const {
        const std::string_view tok = Trimmed(c.v.raw_json_token());
        // The shape is settled before the conversion because from_chars stops at the first byte it
        // cannot use: "12.5" would pass as 12.
        switch (NumberShape(tok)) {
            case Num::Integer:
                break;
            case Num::Decimal:
                Fail(tok.data(), "expected an integer, found a number with a fraction or exponent");
            case Num::Invalid:
                if (std::string_view(KindOf(tok)) == "a number")
                    Fail(tok.data(), "invalid JSON: malformed number");
                Fail(tok.data(), std::string("expected an integer, found ") + KindOf(tok));
        }
        int64_t v = 0;
        // Always parsed as 64 bits, so that 2147483648 is read in full and then refused for a
        // 32-bit member instead of being cut down by the cast.
        const auto res = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        if (res.ec != std::errc() || (sizeof(T) < sizeof(int64_t) && (v < INT32_MIN || v > INT32_MAX)))
            Fail(tok.data(), sizeof(T) < sizeof(int64_t) ? "the integer is outside the 32-bit range"
                                                         : "the integer is outside the 64-bit range");
        out = static_cast<T>(v);
    }

    void ReadDouble(Cursor& c, double& out) const {
        // The parser's number reading follows the JSON grammar; only its failures need telling apart.
        if (c.v.get_double().get(out) == simdjson::SUCCESS) [[likely]]
            return;
        // A failed get_double does not move the parser, so the token can still be examined. Null
        // is refused here; an optional member has taken it earlier in ReadOptional. A well-formed
        // number that gets to the last line, such as 1e400, is too large.
        const std::string_view tok = Trimmed(c.v.raw_json_token());
        if (std::string_view(KindOf(tok)) != "a number")
            Fail(tok.data(), std::string("expected a number, found ") + KindOf(tok));
        if (NumberShape(tok) == Num::Invalid) Fail(tok.data(), "invalid JSON: malformed number");
        Fail(tok.data(), "the number is outside the range of a double");
    }

    // Visits a value that no record member takes, so that it is checked like every other.
    void Skip(Cursor& c) const {
        const std::string_view tok = c.v.raw_json_token();
        switch (tok[0]) {
            case '{': {
                Enter(c, tok);
                od::object obj;
                Check(c.v.get_object().get(obj), tok.data());
                Members(c, obj, [&](std::string_view, Cursor& child) { Skip(child); });
                break;
            }
            case '[': {
                Enter(c, tok);
                od::array arr;
                Check(c.v.get_array().get(arr), tok.data());
                Elements(c, arr, [&](size_t, Cursor& child) { Skip(child); });
                break;
            }
            case '"': {
                const std::string_view t = Trimmed(tok);
                if (t.size() < 2 || t.back() != '"') Fail(tok.data(), "invalid JSON: malformed string");
                // Decoding is what checks the escapes, so the string is decoded and the result
                // dropped. UTF-8 and control characters were already checked by the parser's scan
                // of the whole text.
                if (std::memchr(t.data(), '\\', t.size())) {
                    std::string_view s;
                    Check(c.v.get_string().get(s), tok.data());
                }
                break;
            }
            case 't':
                if (Trimmed(tok) != "true") Fail(tok.data(), "invalid JSON: not a valid literal");
                break;
            case 'f':
                if (Trimmed(tok) != "false") Fail(tok.data(), "invalid JSON: not a valid literal");
                break;
            case 'n':
                ExpectNull(tok);
                break;
            default:
                // Whatever starts with no known letter, quote or bracket must be a number, so a
                // stray word ends up here too.
                if (NumberShape(Trimmed(tok)) == Num::Invalid)
                    Fail(tok.data(), "invalid JSON: not a JSON value");
        }
    }

    // Hands each element of `arr`, the array at c, to `each` with its index and cursor.
    template <class F>
    void Elements(Cursor& c, od::array& arr, F&& each) const {
        size_t i = 0;
        for (auto er : arr) {
            od::value ev;
            Check(std::move(er).get(ev));
            Cursor child{c.r, ev, c.depth + 1};
            // Only failures inside the element get its index. One met while moving on to the next
            // element is thrown above, outside the try, and so carries just the path of the array.
            try {
                each(i, child);
            } catch (Failure& fail) {
                fail.path.emplace_back(std::string(), i);
                throw;
            }
            ++i;
        }
    }

    // Hands each member of `obj`, the object at c, to `each` with its name and cursor.
    template <class F>
    void Members(Cursor& c, od::object& obj, F&& each) const {
        for (auto fr : obj) {
            od::field f;
            Check(std::move(fr).get(f));
            // The name is taken before `each` runs because KeyOf needs the value unread. The view
            // stays valid for the catch below: the parser adds decoded strings to its buffer and
            // does not reuse it within a document.
            const std::string_view key = KeyOf(f);
            Cursor child{c.r, f.value(), c.depth + 1};
            try {
                each(key, child);
            } catch (Failure& fail) {
                fail.path.emplace_back(key, std::string::npos);
                throw;
            }
        }
    }

    // The array or object at c, which must be one.
    od::array OpenArray(Cursor& c) const {
        // The kind is tested first for the sake of the message. Null is refused as well, so a list
        // that may be null has to be reached through ReadOptional.
        const std::string_view tok = c.v.raw_json_token();
        if (tok[0] != '[') Fail(tok.data(), std::string("expected an array, found ") + KindOf(tok));
        Enter(c, tok);
        od::array arr;
        Check(c.v.get_array().get(arr), tok.data());
        return arr;
    }
    od::object OpenObject(Cursor& c) const {
        const std::string_view tok = c.v.raw_json_token();
        if (tok[0] != '{') Fail(tok.data(), std::string("expected an object, found ") + KindOf(tok));
        Enter(c, tok);
        od::object obj;
        Check(c.v.get_object().get(obj), tok.data());
        return obj;
    }

    template <class T>
    void Into(Cursor& c, T& out) const;

    // A row stored as an array: an array of at least `least` elements hands each element to
    // `element` with its index; any other value is passed over (checked) and leaves the row at
    // its defaults.
    template <class F>
    void ReadRow(Cursor& c, size_t least, F&& element) const {
        const std::string_view tok = c.v.raw_json_token();
        if (tok[0] != '[') {
            Skip(c);
            return;
        }
        Enter(c, tok);
        od::array arr;
        Check(c.v.get_array().get(arr), tok.data());
        size_t n = 0;
        // Counting walks the array and rewinds it, so the elements can still be visited
        // afterwards. The count has to come first because a row that is too short must keep all
        // its defaults rather than be half filled.
        Check(arr.count_elements().get(n));
        if (n < least)
            Elements(c, arr, [&](size_t, Cursor& child) { Skip(child); });
        else
            Elements(c, arr, element);
    }

    // true or false; null reads as false.
    bool ReadFlag(Cursor& c) const {
        const std::string_view t = Trimmed(c.v.raw_json_token());
        if (t == "true") return true;
        if (t == "false" || t == "null") return false;
        Fail(t.data(), std::string("expected true, false or null, found ") + KindOf(t));
    }

  private:
    template <class T>
    void ReadOptional(Cursor& c, std::optional<T>& out) const;
    template <class E>
    void ReadVector(Cursor& c, std::vector<E>& out) const;
    template <class V>
    void ReadMap(Cursor& c, DocMap<V>& out) const;
    template <class R>
    void ReadRecord(Cursor& c, R& out) const;

    // The start of the bytes the parser really reads, which is the padded copy if one was made:
    // tokens point there, and offsets are taken by subtracting it.
    const char* base_;
    const char* end_;
    // Where base_ would lie in the whole text. It is -1 for a text wrapped in an added bracket,
    // and one less than the run's offset for a run of members wrapped in braces.
    ptrdiff_t shift_;
    od::document& doc_;
};

template <class T>
struct Unwrap {
    using type = T;
};
template <class T>
struct Unwrap<std::optional<T>> {
    using type = T;
};

// Collections whose elements are small enough that counting them first, to allocate once, costs
// less than growing; counting a collection of records would walk their whole content twice.
template <class E>
constexpr bool kCountFirst = [] {
    using U = typename Unwrap<E>::type;
    return std::is_arithmetic_v<U> || std::is_same_v<U, std::string> || std::is_same_v<U, StrList>;
}();

template <class T>
void Reader::ReadOptional(Cursor& c, std::optional<T>& out) const {
    const std::string_view tok = c.v.raw_json_token();
    if (tok[0] == 'n') {
        ExpectNull(tok);
        out.reset();
        return;
    }
    // Starts from a fresh value, so when a member is repeated the later one replaces the earlier
    // instead of being merged into it.
    out.emplace();
    Into(c, *out);
}

template <class E>
void Reader::ReadVector(Cursor& c, std::vector<E>& out) const {
    od::array arr = OpenArray(c);
    out.clear();
    if constexpr (kCountFirst<E>) {
        size_t n = 0;
        // count_elements rewinds the array, so the loop below still begins at the first element.
        Check(arr.count_elements().get(n));
        out.reserve(n);
    }
    // The reference to the new element stays good while it is filled, since reading a child adds
    // nothing to `out` itself.
    Elements(c, arr, [&](size_t, Cursor& child) { Into(child, out.emplace_back()); });
}

template <class V>
void Reader::ReadMap(Cursor& c, DocMap<V>& out) const {
    od::object obj = OpenObject(c);
    out.clear();
    if constexpr (kCountFirst<V>) {
        size_t n = 0;
        Check(obj.count_fields().get(n));
        out.reserve(n);
    }
    Members(c, obj, [&](std::string_view key, Cursor& child) {
        // A repeated key keeps its first place and takes the later value.
        auto [it, fresh] = out.try_emplace(std::string(key));
        V& slot = it.value();
        // Without the reset a repeated record would be laid over the first:
        // {"k":{"x":1},"k":{"y":2}} would keep x, although the later value lacks it.
        if (!fresh) slot = V{};
        Into(child, slot);
    });
}

// Turns an index known at run time into a member with its own type: the fold compares `which` with
// each table index and stops at the first match. An index outside the table reads nothing, and
// then the value has not been checked either.
template <class R, size_t... I>
void ReadField(const Reader& r, Cursor& c, R& out, size_t which, std::index_sequence<I...>) {
    constexpr auto& fields = Fields<R>::list;
    (void)((which == I ? (r.Into(c, out.*(std::get<I>(fields).member)), true) : false) || ...);
}

template <class R>
void Reader::ReadRecord(Cursor& c, R& out) const {
    od::object obj = OpenObject(c);
    constexpr auto& fields = Fields<R>::list;
    constexpr size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    static constexpr auto names =
        std::apply([](const auto&... f) { return std::array<std::string_view, n>{f.name...}; }, fields);

    // With a table a, b, c and a text in the order a, c, b: after a, next is 1; c misses there, is
    // found by the search at 2 and sets next to 3; b is then searched from the start.
    size_t next = 0;  // members mostly come in table order: try the one after the last match first
    Members(c, obj, [&](std::string_view key, Cursor& child) {
        size_t which = n;
        if (next < n && names[next] == key) {
            which = next;
        } else {
            for (size_t k = 0; k < n; ++k)
                if (names[k] == key) {
                    which = k;
                    break;
                }
        }
        if (which == n) {
            Skip(child);  // a member no record knows
        } else {
            ReadField(*this, child, out, which, std::make_index_sequence<n>{});
            next = which + 1;
        }
    });
}

template <class T>
void Reader::Into(Cursor& c, T& out) const {
    // The order matters: OptString has to be taken by ReadString before the general optional test
    // can claim it. A type with no branch stops the build at the assertion at the end; bool is
    // one, as flags are read through ReadFlag by the row converter.
    if constexpr (std::is_same_v<T, OptString>) {
        ReadString(c, out);
    } else if constexpr (IsOptional<T>::value) {
        ReadOptional(c, out);
    } else if constexpr (IsVector<T>::value) {
        ReadVector(c, out);
    } else if constexpr (IsDocMap<T>::value) {
        ReadMap(c, out);
    } else if constexpr (Record<T>) {
        ReadRecord(c, out);
    } else if constexpr (std::is_same_v<T, ErrRow>) {
        out = ErrRowConverter::Read(c);
    } else if constexpr (std::is_same_v<T, ShadowRow>) {
        out = ShadowRowConverter::Read(c);
    } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
        ReadInt(c, out);
    } else {
        static_assert(std::is_same_v<T, double>, "a type the JSON form does not know");
        ReadDouble(c, out);
    }
}

// Where the parser's first pass stopped: the first byte that is not UTF-8, or the string that
// holds an unescaped control character or is never closed.
inline size_t LocateScanError(std::string_view text, simdjson::error_code e) {
    if (e == simdjson::UTF8_ERROR) {
        for (size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                ++i;
                continue;
            }
            // The lead byte only gives the length, so 0xE2 asks for three bytes; whether they are
            // valid is left to the check on the slice. A sequence cut off by the end of the text
            // is reported at its lead byte.
            const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            if (i + len > text.size() || !Text::IsValidUtf8(text.substr(i, len))) return i;
            i += len;
        }
        return 0;
    }
    bool inString = false;
    size_t opened = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inString) {
            if (c == '"') inString = true, opened = i;
        } else if (c == '\\') {
            // Steps over the escaped byte, so that \" does not end the string and the second
            // backslash of a pair does not start another escape.
            ++i;
        } else if (c == '"') {
            inString = false;
        } else if (static_cast<unsigned char>(c) < 0x20 && e == simdjson::UNESCAPED_CHARS) {
            return i;
        }
    }
    // An unclosed string is reported at its opening quote. For errors that leave no string open,
    // the offset falls back to 0.
    return inString ? opened : 0;
}

template <class T>
std::optional<T> ReadDocument(od::parser& parser, std::string_view text, size_t capacity, ptrdiff_t shift,
                              int rootDepth) {
    // Declared out here because the view may point into it, and it must live until the document
    // has been read.
    simdjson::padded_string copy;
    simdjson::padded_string_view view;
    if (capacity >= text.size() + simdjson::SIMDJSON_PADDING) {
        view = simdjson::padded_string_view(text.data(), text.size(), capacity);
    } else {
        copy = simdjson::padded_string(text);
        view = copy;
    }
    od::document doc;
    const auto scan = parser.iterate(view).get(doc);
    if (scan != simdjson::SUCCESS) {
        const auto off = static_cast<ptrdiff_t>(LocateScanError(text, scan)) + shift;
        throw Failure{std::string("invalid JSON: ") + simdjson::error_message(scan),
                      static_cast<size_t>(off < 0 ? 0 : off),
                      {}};
    }
    Reader r(view.data(), view.length(), shift, doc);

    std::string_view tok;
    r.Check(doc.raw_json_token().get(tok), view.data());
    // A type that is no vector is taken to be an object. Strings, numbers and rows therefore have
    // to come wrapped in an array, as a vector of one element.
    const char open = IsVector<T>::value ? '[' : '{';
    if (tok[0] == 'n') {
        r.ExpectNull(tok);
        // The null was only peeked at, so the parser's position says nothing about what follows.
        // The token includes trailing blanks: for "null " it reaches the end of the text, for
        // "null 1" it stops short of the 1.
        if (tok.data() + tok.size() != view.data() + view.length())
            r.Fail(tok.data() + tok.size(), "invalid JSON: more text after the JSON value");
        return std::nullopt;
    }
    if (tok[0] != open)
        r.Fail(tok.data(),
               std::string(open == '[' ? "expected an array, found " : "expected an object, found ") +
                   KindOf(tok));
    od::value root;
    // simdjson gives a document as a value only when the root is an object or array, which the
    // bracket test above has ensured.
    r.Check(doc.get_value().get(root), tok.data());
    std::optional<T> out(std::in_place);
    // The root depth makes the nesting limit match that of the whole text. For an added array it
    // is -1, so entering that array counts as 0 and its element sits at depth 0 like an ordinary
    // root.
    Cursor c{r, root, rootDepth};
    r.Into(c, *out);
    const char* rest = nullptr;
    // Once the root is used up the parser has no position left and the call fails. Success means
    // that a token remains, as in `{} x`.
    if (doc.current_location().get(rest) == simdjson::SUCCESS)
        r.Fail(rest, "invalid JSON: more text after the JSON value");
    return out;
}

// The same with a parser of its own.
template <class T>
std::optional<T> ReadDocument(std::string_view text, size_t capacity, ptrdiff_t shift, int rootDepth) {
    od::parser parser;
    return ReadDocument<T>(parser, text, capacity, shift, rootDepth);
}

// Walks the path backwards, since the innermost step was added first. The steps (index 2), "a b",
// x come out as $.x['a b'][2]. A number other than npos marks an index, and the key is then
// ignored.
inline std::string PathText(const std::vector<std::pair<std::string, size_t>>& path) {
    std::string out = "$";
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (it->second != std::string::npos) {
            out += '[' + std::to_string(it->second) + ']';
            continue;
        }
        const std::string& key = it->first;
        // An empty key, or one that starts with a digit, goes into the quoted form, so "" is
        // written as [''].
        bool plain = !key.empty() && !(key[0] >= '0' && key[0] <= '9');
        for (char ch : key)
            plain = plain && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                              (ch >= '0' && ch <= '9') || ch == '_');
        if (plain) {
            out += '.' + key;
        } else {
            out += "['";
            for (char ch : key) {
                // Keeps the quoted form unambiguous: the key it's becomes ['it\'s'].
                if (ch == '\'' || ch == '\\') out += '\\';
                out += ch;
            }
            out += "']";
        }
    }
    return out;
}

// A store document of this size or more is read in parts on several threads (json_read_parts.cpp).
bool ReadsInParts(size_t textSize);
// The capacity counts the readable bytes from text.data(); when it leaves too little padding, the
// text is copied first. A null document gives nullopt, and errors are thrown as Failure, just as
// in ReadDocument.
std::optional<TarrowDoc> ReadInParts(std::string_view text, size_t capacity);

inline JsonReadError ToError(const Failure& f) {
    std::string path = PathText(f.path);
    // Built before `path` is moved into the exception.
    const std::string message = "The JSON text could not be read at " + path + " (byte " +
                                std::to_string(f.offset) + "): " + f.reason;
    return JsonReadError(message, std::move(path), f.offset);
}

}  // namespace Parsing

using namespace Parsing;  // for the converters below

template <class Cur>
ErrRow ErrRowConverter::Read(Cur& c) {
    ErrRow row;
    // The order here is the order of the elements in the stored array. The fifth element is the
    // flag, and a sixth or later one is checked and dropped.
    OptString* texts[] = {&row.Time, &row.Bot, &row.Path, &row.Status};
    c.r.ReadRow(c, 5, [&](size_t i, Cursor& element) {
        if (i < 4)
            c.r.ReadString(element, *texts[i]);
        else if (i == 4)
            row.ServerError = c.r.ReadFlag(element);
        else
            c.r.Skip(element);
    });
    return row;
}

template <class Cur>
ShadowRow ShadowRowConverter::Read(Cur& c) {
    ShadowRow row;
    OptString* texts[] = {&row.Bucket, &row.Path};
    int32_t* counts[] = {&row.Ips, &row.Hits, &row.Nets, &row.InRange};
    // Four elements are enough although six are known: a row of four fills Ips and Hits from
    // elements 2 and 3 and leaves Nets and InRange at their defaults.
    c.r.ReadRow(c, 4, [&](size_t i, Cursor& element) {
        if (i < 2)
            c.r.ReadString(element, *texts[i]);
        else if (i < 6)
            c.r.ReadInt(element, *counts[i - 2]);
        else
            c.r.Skip(element);
    });
    return row;
}

}  // namespace Tarrow::Core::JsonCodec
