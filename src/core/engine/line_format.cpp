// The combined log format matched by hand (the line loop must not run a regex engine per
// line), the asset and pixel patterns, time conversion and path normalisation.

#include "core/base/text.h"
#include "core/base/time.h"
#include "core/engine/engine.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tarrow::Core::Engine {

namespace {

// \s as the pattern engine reads it: space, tab, LF, FF, CR.
inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

#if defined(__SSE2__)
// Bit k set when byte k of the 16 at p is at most ' ': every white space byte, and the other
// control bytes, which the caller sorts out one by one (they are rare in a log).
inline unsigned LowMask(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(' ')), v)));
}
#endif

// The first position at or after i holding a or b, or the size.
inline size_t FirstOf(std::string_view s, size_t i, char a, char b) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        if (const unsigned m = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)))))
            return i + static_cast<size_t>(__builtin_ctz(m));
    }
    // The rest as the block that ends with the text, the bytes before i masked off.
    if (i < s.size() && s.size() >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + s.size() - 16));
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
                               _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)))) >>
                           (16 - (s.size() - i));
        return m ? i + static_cast<size_t>(__builtin_ctz(m)) : s.size();
    }
#endif
    while (i < s.size() && s[i] != a && s[i] != b) ++i;
    return i;
}

// End of the run of non-space characters starting at i (i itself when there is none).
inline size_t RunEnd(std::string_view s, size_t i) {
#if defined(__SSE2__)
    while (i + 16 <= s.size()) {
        for (unsigned m = LowMask(s.data() + i); m; m &= m - 1) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(m));
            // Of the bytes up to ' ', white space are tab, LF, FF, CR and the space: bits 9,
            // 10, 12, 13 and 32.
            if ((0x100003600ull >> static_cast<unsigned char>(s[at])) & 1) return at;
        }
        i += 16;
    }
#endif
    while (i < s.size() && !IsSpace(s[i])) ++i;
    return i;
}

// The part after the request target: '"' ' ' \d{3} ' ' \S+ at position r (r holds the quote).
inline bool TailAt(std::string_view s, size_t r, LineFields& out) {
    if (r + 6 >= s.size()) return false;
    if (s[r] != '"' || s[r + 1] != ' ' || !IsDigit(s[r + 2]) || !IsDigit(s[r + 3]) || !IsDigit(s[r + 4]) ||
        s[r + 5] != ' ' || IsSpace(s[r + 6]))
        return false;
    out.Status = s.substr(r + 2, 3);
    out.Size = s.substr(r + 6, RunEnd(s, r + 6) - (r + 6));
    return true;
}

}  // namespace

bool MatchLine(std::string_view s, LineFields& out) {
    // (\S+) ' ' \S+ ' ' \S+ ' ' '['
    size_t i = RunEnd(s, 0);
    if (i == 0 || i >= s.size() || s[i] != ' ') return false;
    out.Ip = s.substr(0, i);
    for (int field = 0; field < 2; ++field) {
        const size_t start = i + 1;
        i = RunEnd(s, start);
        if (i == start || i >= s.size() || s[i] != ' ') return false;
    }
    if (i + 1 >= s.size() || s[i + 1] != '[') return false;
    // ([^\]]+) '] "'
    const size_t t0 = i + 2;
    const size_t t1 = FirstOf(s, t0, ']', ']');
    if (t1 >= s.size()) return false;
    if (t1 == t0 || t1 + 2 >= s.size() || s[t1 + 1] != ' ' || s[t1 + 2] != '"') return false;
    out.Time = s.substr(t0, t1 - t0);
    // (\S+) ' '
    const size_t m0 = t1 + 3;
    const size_t m1 = RunEnd(s, m0);
    if (m1 == m0 || m1 >= s.size() || s[m1] != ' ') return false;
    out.Method = s.substr(m0, m1 - m0);
    // (\S+)[^"]*" then the tail. The target run is greedy and may hold quotes, so the regex
    // backtracks: first the whole run with the first quote after it, then each quote inside
    // the run from the right, the run cut just before it.
    const size_t p = m1 + 1;
    const size_t q = RunEnd(s, p);
    if (q == p) return false;
    const size_t after = FirstOf(s, q, '"', '"');
    if (after < s.size() && TailAt(s, after, out)) {
        out.Target = s.substr(p, q - p);
        return true;
    }
    for (size_t x = q; x-- > p + 1;) {
        if (s[x] == '"' && TailAt(s, x, out)) {
            out.Target = s.substr(p, x - p);
            return true;
        }
    }
    return false;
}

namespace {
// Whether a text is one of the asset extensions, in any case.
bool IsAssetExt(std::string_view e) {
    if (e.size() < 2 || e.size() > 5) return false;
    char low[5];
    for (size_t k = 0; k < e.size(); ++k) low[k] = Text::AsciiLower(e[k]);
    const std::string_view x(low, e.size());
    switch (e.size()) {
        case 2:
            return x == "js";
        case 3:
            return x == "css" || x == "png" || x == "jpg" || x == "gif" || x == "svg" || x == "ico";
        case 4:
            return x == "jpeg" || x == "webp" || x == "woff";
        default:
            return x == "woff2";
    }
}

// Calls f on each piece of the target between question marks until f returns true.
template <typename F>
bool AnyQueryPiece(std::string_view t, F f) {
    for (size_t start = 0;;) {
        const size_t q = FirstOf(t, start, '?', '?');
        if (f(t.substr(start, q - start))) return true;
        if (q == t.size()) return false;
        start = q + 1;
    }
}
}  // namespace

// An extension must be followed by '?' or the end and holds neither '.' nor '?', so only the
// text after the last dot of a piece between question marks can be one.
namespace {
bool AssetPiece(std::string_view piece) {
    // An extension has at most five characters, so only the last six can hold its dot.
    const size_t from = piece.size() > 6 ? piece.size() - 6 : 0;
    for (size_t k = piece.size(); k-- > from;)
        if (piece[k] == '.') return IsAssetExt(piece.substr(k + 1));
    return false;
}

// "/px.php" holds no '?', so it matches only at the end of a piece between question marks.
bool PixelPiece(std::string_view piece) {
    // Most pieces fail on their last letter, before the call.
    return !piece.empty() && (piece.back() | 0x20) == 'p' && Text::EndsWithIgnoreCase(piece, "/px.php");
}
}  // namespace

bool IsAsset(std::string_view t) {
    return AnyQueryPiece(t, AssetPiece);
}

bool IsPixel(std::string_view t) {
    return AnyQueryPiece(t, PixelPiece);
}

TargetKind KindOfTarget(std::string_view t) {
    TargetKind kind;
    AnyQueryPiece(t, [&](std::string_view piece) {
        kind.Asset = kind.Asset || AssetPiece(piece);
        kind.Pixel = kind.Pixel || PixelPiece(piece);
        return kind.Asset && kind.Pixel;
    });
    return kind;
}

void RefAndAgent(std::string_view line, std::string_view& referrer, std::string_view& agent) {
    referrer = {};
    agent = {};
    // Positions of the first six quotes; the referrer lies between the third and fourth, the
    // agent after the fifth (up to the sixth or the end).
    size_t quote[6];
    size_t found = 0;
    size_t i = 0;
    const size_t n = line.size();
#if defined(__SSE2__)
    const __m128i dq = _mm_set1_epi8('"');
    auto quotes16 = [&](size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, dq))));
    };
    auto take = [&](uint64_t m, size_t base) {
        for (; m && found < 6; m &= m - 1) quote[found++] = base + static_cast<size_t>(__builtin_ctzll(m));
    };
    for (; found < 6 && i + 64 <= n; i += 64)
        take(quotes16(i) | quotes16(i + 16) << 16 | quotes16(i + 32) << 32 | quotes16(i + 48) << 48, i);
    for (; found < 6 && i + 16 <= n; i += 16) take(quotes16(i), i);
    // The last bytes as one block that ends with the line, the bytes already seen masked off.
    if (found < 6 && i < n && n >= 16) {
        take(quotes16(n - 16) >> (16 - (n - i)), i);
        i = n;
    }
#endif
    for (; found < 6 && i < n; ++i)
        if (line[i] == '"') quote[found++] = i;
    if (found >= 3) {
        const size_t end = found >= 4 ? quote[3] : n;
        referrer = line.substr(quote[2] + 1, end - quote[2] - 1);
    }
    if (found >= 5) {
        const size_t end = found >= 6 ? quote[5] : n;
        agent = line.substr(quote[4] + 1, end - quote[4] - 1);
    }
}

std::optional<std::string> ToUtcIso(std::string_view raw) {
    const size_t sp = raw.find(' ');
    const std::string_view first = raw.substr(0, sp);
    // dd/MMM/yyyy:HH:mm:ss
    if (first.size() != 20 || first[2] != '/' || first[6] != '/' || first[11] != ':' || first[14] != ':' ||
        first[17] != ':')
        return std::nullopt;
    auto num = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t k = at; k < at + n; ++k) {
            if (!IsDigit(first[k])) return -1;
            v = v * 10 + (first[k] - '0');
        }
        return v;
    };
    Time::Civil c;
    c.day = num(0, 2);
    c.month = Time::MonthFromAbbrev(first.substr(3, 3));
    c.year = num(7, 4);
    c.hour = num(12, 2);
    c.minute = num(15, 2);
    c.second = num(18, 2);
    if (!Time::IsValid(c)) return std::nullopt;
    int sign = 1;
    int64_t hours = 0, minutes = 0;
    if (sp != std::string_view::npos) {
        const std::string_view rest = raw.substr(sp + 1);
        const std::string_view offset = rest.substr(0, rest.find(' '));
        // Sign, hours and minutes are characters one, two and three, four and five; any of them
        // may be a character of several bytes.
        const std::string_view signChar = Text::FirstCodePoints(offset, 1);
        const std::string_view hoursText = Text::FirstCodePoints(offset.substr(signChar.size()), 2);
        const std::string_view minutesText =
            Text::FirstCodePoints(offset.substr(signChar.size() + hoursText.size()), 2);
        if (Text::CodePoints(hoursText) < 2 || Text::CodePoints(minutesText) < 2) return std::nullopt;
        sign = signChar == "+" ? 1 : -1;
        const auto h = Text::ParseInt(hoursText);
        const auto m = Text::ParseInt(minutesText);
        if (!h || !m) return std::nullopt;
        hours = *h;
        minutes = *m;
    }
    const auto utc = Time::ToInstant(c) - std::chrono::seconds(sign * (hours * 3600 + minutes * 60));
    if (!Time::InRange(utc)) return std::nullopt;
    return Time::FormatIso(utc);
}

std::string_view NormPathView(std::string_view target) {
    std::string_view s = target;
    size_t skip = 0;
    if (s.substr(0, 7) == "http://")
        skip = 7;
    else if (s.substr(0, 8) == "https://")
        skip = 8;
    if (skip && skip < s.size() && s[skip] != '/') {
        const size_t slash = s.find('/', skip);
        s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
    }
    s = s.substr(0, FirstOf(s, 0, '?', '#'));
    return s.empty() ? std::string_view("/") : s;
}

std::string NormPath(std::string_view target) {
    return std::string(NormPathView(target));
}

std::unique_ptr<ByteSource> OpenTextSource(const std::string& path, bool inflateAhead) {
    auto source = OpenFileSource(path);
    if (Text::EndsWithIgnoreCase(path, ".gz")) {
        const size_t slash = path.find_last_of('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        source = GzipSource(std::move(source), name);
        if (inflateAhead) source = Prefetch(std::move(source));
    }
    return source;
}

std::unique_ptr<LineReader> OpenText(const std::string& path, bool inflateAhead) {
    return std::make_unique<LineReader>(OpenTextSource(path, inflateAhead));
}

}  // namespace Tarrow::Core::Engine
