/*
 * Turns an instant into text by a date pattern and reads text back into an instant, both guided by
 * a Culture. For writing, Date expands a one-letter pattern from the culture, decides once whether
 * month names are genitive, and FormatCustom walks the pattern, appending to one string. For
 * reading, ParseDateZoned tries the strict stored form, then the ISO form, then the culture's
 * short date, and the first success wins. The fuller readers share a Reader cursor that moves only
 * over text that matched. A bad pattern throws, while unreadable text gives nullopt.
 */
#include "core/base/format.h"

#include "core/base/text.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace Tarrow::Core::Format {

namespace {

// Being noreturn, it can end a switch case without a break; dropping the attribute would make
// those cases look like fall-through.
[[noreturn]] void Unsupported(std::string_view pattern) {
    throw std::invalid_argument("unsupported date pattern: " + std::string(pattern));
}

// Pads with zeros on the left up to width but never cuts: with width 2, 5 gives "05" and 2024
// stays "2024". A minus sign is not counted in the width, so -5 gives "-05".
void Digits(std::string& out, int value, int width) {
    char buf[16];
    // Widening to 64 bits before negating keeps the smallest int from overflowing.
    const auto r = std::to_chars(buf, buf + sizeof buf, value < 0 ? -static_cast<int64_t>(value) : value);
    if (value < 0) out += '-';
    for (auto i = r.ptr - buf; i < width; ++i) out += '0';
    out.append(buf, static_cast<size_t>(r.ptr - buf));
}

// Needs i to be a valid index, since the count starts at 1 for p[i] itself. Callers then add n - 1
// to their index and let the loop's own increment step past the run.
size_t RunLength(std::string_view p, size_t i) {
    size_t n = 1;
    while (i + n < p.size() && p[i + n] == p[i]) ++n;
    return n;
}

// Month names take the genitive form when the pattern shows the day number beside them.
bool ShowsDayNumber(std::string_view p) {
    // Quoted and escaped text is skipped, so a literal 'de' in a pattern does not count as a day
    // number.
    for (size_t i = 0; i < p.size(); ++i) {
        const char ch = p[i];
        if (ch == '\'' || ch == '"') {
            for (++i; i < p.size() && p[i] != ch; ++i)
                if (p[i] == '\\') ++i;
        } else if (ch == '\\') {
            ++i;
        } else if (ch == 'd') {
            const size_t n = RunLength(p, i);
            // Three or more letters would ask for a day name, not a number, so only "d" and "dd"
            // count.
            if (n <= 2) return true;
            i += n - 1;
        }
    }
    return false;
}

// Appends to out as it goes, so an unsupported token can throw with out half written; Date keeps
// that string local and it is dropped. The genitive choice comes from the caller because it
// depends on the whole pattern, which the one-letter call made for "%" cannot see.
void FormatCustom(std::string& out, const Time::Civil& t, std::string_view p, bool genitive,
                  const Culture& c) {
    for (size_t i = 0; i < p.size(); ++i) {
        const char ch = p[i];
        switch (ch) {
            case 'd':
            case 'M':
            case 'y':
            case 'h':
            case 'H':
            case 'm':
            case 's':
            case 't': {
                const size_t n = RunLength(p, i);
                i += n - 1;
                // Numbers of day, month, hour, minute and second are padded to two digits at most,
                // so "HHH" writes the same as "HH".
                const int two = static_cast<int>(std::min<size_t>(n, 2));
                switch (ch) {
                    case 'd':
                        if (n > 2) Unsupported(p);  // day names are not kept
                        Digits(out, t.day, two);
                        break;
                    case 'M':
                        if (n <= 2)
                            Digits(out, t.month, two);
                        else if (n == 3)
                            out += (genitive ? c.AbbreviatedMonthGenitiveNames
                                             : c.AbbreviatedMonthNames)[t.month - 1];
                        else
                            out += (genitive ? c.MonthGenitiveNames : c.MonthNames)[t.month - 1];
                        break;
                    case 'y':
                        // For the year 2005, "y" gives "5", "yy" gives "05" and "yyyy" gives
                        // "2005"; longer runs pad further with zeros.
                        if (n <= 2)
                            Digits(out, t.year % 100, two);
                        else
                            Digits(out, t.year, static_cast<int>(n));
                        break;
                    case 'h':
                        // The twelve-hour clock has no hour 0: 0 and 12 both give 12, and 13 gives
                        // 1.
                        Digits(out, t.hour % 12 == 0 ? 12 : t.hour % 12, two);
                        break;
                    case 'H':
                        Digits(out, t.hour, two);
                        break;
                    case 'm':
                        Digits(out, t.minute, two);
                        break;
                    case 's':
                        Digits(out, t.second, two);
                        break;
                    case 't': {
                        const std::string& designator = t.hour < 12 ? c.AMDesignator : c.PMDesignator;
                        // A single "t" takes the first code point and not the first byte, so a
                        // designator outside ASCII is not cut in the middle of a character.
                        out += n == 1 ? std::string(Text::FirstCodePoints(designator, 1)) : designator;
                        break;
                    }
                }
                break;
            }
            case 'f':
            case 'F':
            case 'g':
            case 'K':
            case 'z':
                Unsupported(p);
            case ':':
                out += c.TimeSeparator;
                break;
            case '/':
                out += c.DateSeparator;
                break;
            case '\'':
            case '"': {
                size_t j = i + 1;
                for (; j < p.size() && p[j] != ch; ++j) {
                    // A backslash inside quotes makes the next character literal, so an escaped
                    // quote does not close the text. ShowsDayNumber skips the same way, and the
                    // two have to agree on where literals end.
                    if (p[j] == '\\' && j + 1 < p.size()) ++j;
                    out += p[j];
                }
                if (j >= p.size()) Unsupported(p);  // no closing quote
                i = j;
                break;
            }
            case '%':
                // "%d": the next letter alone, as a token of its own.
                if (i + 1 >= p.size() || p[i + 1] == '%') Unsupported(p);
                // A second "%" is refused above, so this recursion goes one level deep at most.
                FormatCustom(out, t, p.substr(i + 1, 1), genitive, c);
                ++i;
                break;
            case '\\':
                if (i + 1 >= p.size()) Unsupported(p);
                out += p[++i];
                break;
            default:
                out += ch;
                break;
        }
    }
}

// ---- reading ----

struct Reader {
    std::string_view s;
    size_t i = 0;

    bool Done() const { return i >= s.size(); }
    bool Take(std::string_view text) {
        // Empty text counts as no match; otherwise a culture with an empty separator would seem to
        // have one at every position.
        if (text.empty() || s.substr(i, text.size()) != text) return false;
        i += text.size();
        return true;
    }
    bool TakeChar(char ch) { return Take(std::string_view(&ch, 1)); }
    // Between `min` and `max` ASCII digits.
    bool Number(size_t min, size_t max, int& value) {
        // Reading stops at max even if more digits follow: with a maximum of 4, "20245" yields
        // 2024 and leaves the "5". Callers ask for nine digits at most, which fit an int. On
        // failure value has already been overwritten, though i has not moved.
        size_t n = 0;
        value = 0;
        while (n < max && i + n < s.size() && s[i + n] >= '0' && s[i + n] <= '9')
            value = value * 10 + (s[i + n++] - '0');
        if (n < min) return false;
        i += n;
        return true;
    }
    bool Blanks() {
        const size_t start = i;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        return i > start;
    }
    // The colon is accepted in every culture, next to the culture's own separator.
    bool TimeSeparator(const Culture& c) { return TakeChar(':') || Take(c.TimeSeparator); }
};

// Reads an optional zone at the end of a time. Having no zone is a success that leaves offset
// unset, so false means only a malformed one. "+05:30" and "+0530" both give 330, and "-03" gives
// -180.
bool ReadZone(Reader& r, std::optional<int>& offset) {
    if (r.TakeChar('Z')) {
        offset = 0;
        return true;
    }
    const bool plus = r.TakeChar('+');
    if (!plus && !r.TakeChar('-')) return true;
    int hours = 0, minutes = 0;
    if (!r.Number(2, 2, hours)) return false;
    if (r.TakeChar(':')) {
        if (!r.Number(2, 2, minutes)) return false;
    } else if (!r.Done() && !r.Number(2, 2, minutes)) {
        return false;
    }
    if (hours > 14 || minutes > 59) return false;
    offset = (plus ? 1 : -1) * (hours * 60 + minutes);
    return true;
}

std::optional<ParsedDate> ReadIso(std::string_view s, const Culture& c) {
    Reader r{s};
    Time::Civil t;
    if (!r.Number(4, 4, t.year) || !r.TakeChar('-') || !r.Number(2, 2, t.month) || !r.TakeChar('-') ||
        !r.Number(2, 2, t.day))
        return std::nullopt;
    ParsedDate out;
    if (!r.Done()) {
        if (!r.TakeChar('T') && !r.Blanks()) return std::nullopt;
        if (!r.Number(2, 2, t.hour) || !r.TimeSeparator(c) || !r.Number(2, 2, t.minute)) return std::nullopt;
        if (r.TimeSeparator(c)) {
            if (!r.Number(2, 2, t.second)) return std::nullopt;
            // One to nine fraction digits are checked for form and then dropped, so the result is
            // in whole seconds.
            int ignored = 0;
            if (r.TakeChar('.') && !r.Number(1, 9, ignored)) return std::nullopt;
        }
        if (!ReadZone(r, out.OffsetMinutes) || !r.Done()) return std::nullopt;
    }
    if (!Time::IsValid(t)) return std::nullopt;
    // The clock is built from the fields as written and is not shifted by the zone; the offset
    // travels beside it for the caller to apply.
    out.Clock = Time::ToInstant(t);
    return out;
}

// The culture's short date, read by walking its pattern: day and month numbers of one or two
// digits, a four-digit year, separators and literals as the pattern has them.
bool ReadShortDate(Reader& r, std::string_view p, const Culture& c, Time::Civil& t) {
    for (size_t j = 0; j < p.size(); ++j) {
        const char ch = p[j];
        if (ch == 'd' || ch == 'M' || ch == 'y') {
            const size_t n = RunLength(p, j);
            j += n - 1;
            // Either "d" or "dd" accepts one or two digits, so the pattern "dd.MM.yyyy" also reads
            // "5.3.2024".
            if (ch == 'd' && (n > 2 || !r.Number(1, 2, t.day))) return false;
            if (ch == 'M' && (n > 2 || !r.Number(1, 2, t.month))) return false;
            if (ch == 'y' && !r.Number(4, 4, t.year)) return false;
        } else if (ch == '/') {
            if (!r.Take(c.DateSeparator)) return false;
        } else if (ch == '\\' && j + 1 < p.size()) {
            if (!r.TakeChar(p[++j])) return false;
        } else if (ch == '\'' || ch == '"') {
            for (++j; j < p.size() && p[j] != ch; ++j)
                if (!r.TakeChar(p[j])) return false;
        } else if (!r.TakeChar(ch)) {
            return false;
        }
    }
    return true;
}

bool TakeDesignator(Reader& r, const std::string& designator) {
    // A culture without designators must not match here, or each of its times would be taken as a
    // morning hour.
    if (designator.empty() || !Text::StartsWithIgnoreCase(r.s.substr(r.i), designator)) return false;
    r.i += designator.size();
    return true;
}

std::optional<ParsedDate> ReadCultureDate(std::string_view s, const Culture& c) {
    Reader r{s};
    Time::Civil t;
    if (!ReadShortDate(r, c.ShortDatePattern, c, t)) return std::nullopt;
    if (!r.Done()) {
        if (!r.Blanks() || !r.Number(1, 2, t.hour) || !r.TimeSeparator(c) || !r.Number(2, 2, t.minute))
            return std::nullopt;
        if (r.TimeSeparator(c) && !r.Number(2, 2, t.second)) return std::nullopt;
        r.Blanks();
        const bool am = TakeDesignator(r, c.AMDesignator);
        const bool pm = !am && TakeDesignator(r, c.PMDesignator);
        if (am || pm) {
            if (t.hour < 1 || t.hour > 12) return std::nullopt;
            // Taking the hour modulo 12 first makes 12 AM 0 and 12 PM 12, while 3 PM becomes 15.
            // The range check before it turns down mixtures such as "15:00 PM".
            t.hour = t.hour % 12 + (pm ? 12 : 0);
        }
        if (!r.Done()) return std::nullopt;
    }
    if (!Time::IsValid(t)) return std::nullopt;
    return ParsedDate{Time::ToInstant(t), std::nullopt};
}

}  // namespace

std::string Date(Time::Instant t, std::string_view pattern, const Culture& c) {
    // Must outlive the call to FormatCustom, because pattern becomes a view into it.
    std::string expanded;
    // Any one-character pattern is taken as a standard one, and letters other than these three
    // throw. A lone custom token is written with "%", as in "%M".
    if (pattern.size() == 1) {
        switch (pattern[0]) {
            case 'd':
                expanded = c.ShortDatePattern;
                break;
            case 'T':
                expanded = c.LongTimePattern;
                break;
            case 'G':
                expanded = c.ShortDatePattern + " " + c.LongTimePattern;
                break;
            default:
                Unsupported(pattern);
        }
        pattern = expanded;
    }
    std::string out;
    FormatCustom(out, Time::ToCivil(t), pattern, ShowsDayNumber(pattern), c);
    return out;
}

namespace {

// The stored form "yyyy-MM-ddTHH:mm:ss" exactly, as ReadIso reads it; anything else is left to
// ReadIso. Stores hold this form by the hundred thousand.
std::optional<ParsedDate> ReadStored(std::string_view s) {
    // The length is tested first, which keeps the fixed indexes after it within the text.
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    int v[6];
    constexpr size_t kAt[6] = {0, 5, 8, 11, 14, 17};
    for (int k = 0; k < 6; ++k) {
        const size_t from = kAt[k], len = k == 0 ? 4 : 2;
        int n = 0;
        for (size_t j = from; j < from + len; ++j) {
            if (s[j] < '0' || s[j] > '9') return std::nullopt;
            n = n * 10 + (s[j] - '0');
        }
        v[k] = n;
    }
    Time::Civil t;
    t.year = v[0];
    t.month = v[1];
    t.day = v[2];
    t.hour = v[3];
    t.minute = v[4];
    t.second = v[5];
    if (!Time::IsValid(t)) return std::nullopt;
    return ParsedDate{Time::ToInstant(t), std::nullopt};
}

}  // namespace

std::optional<ParsedDate> ParseDateZoned(std::string_view s, const Culture& c) {
    // Runs before trimming, so text with surrounding blanks fails the length check and goes to the
    // slower readers.
    if (auto stored = ReadStored(s)) return stored;
    s = Text::Trim(s);
    // ISO goes before the culture's pattern, so text that fits both has the same meaning in every
    // culture.
    if (auto iso = ReadIso(s, c)) return iso;
    return ReadCultureDate(s, c);
}

// Drops the zone offset: the same clock time with "Z" and with "+02:00" gives the same instant
// here.
std::optional<Time::Instant> ParseDate(std::string_view s, const Culture& c) {
    if (auto parsed = ParseDateZoned(s, c)) return parsed->Clock;
    return std::nullopt;
}

}  // namespace Tarrow::Core::Format
