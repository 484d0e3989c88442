/*
 * Formats doubles and 64-bit integers by standard formats such as "N2" or by custom patterns such
 * as "#,##0.00", with the symbols of a Culture. Each finite value first becomes a Decimal, a digit
 * string with a scale, and later rounding and scaling work on those digits rather than on binary
 * floating point. ParseStandard decides which way a format goes; the standard way rounds and then
 * prints with Fixed, Percent or General, while the custom way picks a section, analyses it and
 * walks it. Printing does not round, so Round has to come first wherever digits may be lost.
 * Formats that are not supported throw invalid_argument.
 */
#include "core/base/format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace Tarrow::Core::Format {

namespace {

// A decimal number while it is formatted: the significant digits without leading or trailing
// zeros and the place of the decimal point, value = 0.d1d2d3... x 10^scale. Zero has no digits.
struct Decimal {
    std::string digits;
    int scale = 0;
    bool negative = false;
    bool Zero() const { return digits.empty(); }
};

// Joins both parts, strips the outer zeros and sets the scale from where the first significant
// digit stood. "00120" and "5" give digits "1205" with scale 5 - 2 = 3, which is 120.5; "0" and
// "005" give "5" with scale 1 - 3 = -2.
Decimal FromDigits(std::string_view intPart, std::string_view fraction, bool negative) {
    Decimal n;
    n.negative = negative;
    std::string all;
    all.reserve(intPart.size() + fraction.size());
    all.append(intPart).append(fraction);
    // For all zeros the search gives npos, and the min turns that into the size, which the check
    // below takes as zero. The sign is kept even then.
    const size_t lead = std::min(all.find_first_not_of('0'), all.size());
    const size_t end = all.find_last_not_of('0');
    if (lead == all.size()) return n;
    n.digits = all.substr(lead, end + 1 - lead);
    n.scale = static_cast<int>(intPart.size()) - static_cast<int>(lead);
    return n;
}

// The exact decimal value of a finite double: a double m x 2^e has exactly -e fractional
// digits once the trailing zero bits of m are taken out, so fixed notation with that many
// digits involves no rounding at all.
Decimal Exact(double v) {
    const bool negative = std::signbit(v);
    const double a = std::fabs(v);
    if (a == 0) return Decimal{{}, 0, negative};
    const auto bits = std::bit_cast<uint64_t>(a);
    // The sign bit is clear because a is an absolute value, so the shift leaves the exponent field
    // alone.
    const int biased = static_cast<int>(bits >> 52);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    // A subnormal has exponent field 0, a fixed exponent of -1074 and no hidden leading bit; other
    // values get that bit back on the next line.
    int exponent = biased == 0 ? -1074 : biased - 1075;
    if (biased != 0) mantissa |= uint64_t{1} << 52;
    // Each trailing zero bit of the mantissa is a factor of two moved into the exponent. For 0.75
    // the mantissa is 3 x 2^51 and the exponent -53, which becomes -2, so two fraction digits are
    // enough.
    exponent += std::countr_zero(mantissa);
    const int fractionDigits = exponent < 0 ? -exponent : 0;
    // Large enough for the longest cases: the smallest subnormal needs 1074 fraction digits, and
    // the largest double has 309 integer digits.
    char buf[1400];
    const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, fractionDigits);
    const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
    const size_t point = text.find('.');
    if (point == std::string_view::npos) return FromDigits(text, {}, negative);
    return FromDigits(text.substr(0, point), text.substr(point + 1), negative);
}

// The shortest digits that read back as the same double.
Decimal Shortest(double v) {
    const bool negative = std::signbit(v);
    const double a = std::fabs(v);
    if (a == 0) return Decimal{{}, 0, negative};
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
    const size_t e = text.find('e');
    std::string mantissa(text.substr(0, e));
    mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
    int exponent = 0;
    // from_chars does not accept a leading plus, so it is stepped over, while a minus is left for
    // it to read.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    Decimal n = FromDigits(mantissa, {}, negative);
    // Scientific text has one digit before the point but a Decimal has none, hence the 1. For 125
    // the text is "1.25e+02", giving digits "125" and scale 3.
    n.scale = exponent + 1;
    return n;
}

Decimal Integer(int64_t v) {
    // Negating as unsigned also works for the smallest int64_t, whose magnitude does not fit the
    // signed type.
    const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
    return FromDigits(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), {}, v < 0);
}

// Keeps the first `pos` digits (pos counts from the first significant digit and may be
// negative); the first dropped digit rounds the rest up when it is 5 or more, which on the
// exact value is rounding half away from zero. The sign stays, even when nothing is left.
void Round(Decimal& n, int pos) {
    // Nothing to drop. This also covers zero, which has no digits, and makes the index below
    // valid.
    if (pos >= static_cast<int>(n.digits.size())) return;
    // The value is less than a tenth of the last kept place, so it cannot round up: 0.04 to no
    // decimals has pos -1 and becomes zero.
    if (pos < 0) {
        n.digits.clear();
        n.scale = 0;
        return;
    }
    // pos may be 0 here, when the first digit itself is dropped: 0.5 to no decimals keeps no
    // digits but rounds up to 1.
    const bool up = n.digits[static_cast<size_t>(pos)] >= '5';
    n.digits.resize(static_cast<size_t>(pos));
    if (up) {
        while (!n.digits.empty() && n.digits.back() == '9') n.digits.pop_back();
        // The carry ran through every kept digit. 9.996 to two decimals keeps "999", which empties
        // and becomes "1" with the scale raised from 1 to 2, that is 10.
        if (n.digits.empty()) {
            n.digits = "1";
            ++n.scale;
        } else {
            ++n.digits.back();
        }
    } else {
        while (!n.digits.empty() && n.digits.back() == '0') n.digits.pop_back();
    }
    if (n.digits.empty()) n.scale = 0;
}

// Positions outside the stored digits read as zero. This stands in for the stripped trailing zeros
// and for the zeros between the point and the first significant digit.
char DigitAt(const Decimal& n, int index) {
    return index >= 0 && index < static_cast<int>(n.digits.size()) ? n.digits[static_cast<size_t>(index)]
                                                                   : '0';
}

// Digit counts from the right after which a group separator stands, nearest first.
std::vector<int> GroupCuts(const std::vector<int>& sizes, int digits) {
    std::vector<int> cuts;
    if (sizes.empty()) return cuts;
    size_t index = 0;
    int size = sizes[0], total = 0;
    // The last size repeats: {3} with 7 digits cuts at 3 and 6, and {3, 2} with 8 digits at 3, 5
    // and 7. A size of 0 ends the grouping. The strict comparison keeps a separator from standing
    // before the first digit.
    while (size > 0 && total + size < digits) {
        total += size;
        cuts.push_back(total);
        if (index + 1 < sizes.size()) size = sizes[++index];
    }
    return cuts;
}

// The integer and fraction digits of a rounded number, grouped when asked.
std::string Fixed(const Decimal& n, int decimals, bool grouped, const Culture& c) {
    std::string out;
    const int intDigits = std::max(n.scale, 1);
    const std::vector<int> cuts = grouped ? GroupCuts(c.GroupSizes, intDigits) : std::vector<int>{};
    for (int i = 0; i < intDigits; ++i) {
        out += n.scale > 0 ? DigitAt(n, i) : '0';
        const int right = intDigits - i - 1;
        if (std::find(cuts.begin(), cuts.end(), right) != cuts.end()) out += c.GroupSeparator;
    }
    if (decimals > 0) {
        out += c.DecimalSeparator;
        // With a negative scale the first indexes are negative and give zeros: 0.005 has scale -2,
        // so three decimals read indexes -2, -1 and 0, giving "005".
        for (int k = 0; k < decimals; ++k) out += DigitAt(n, n.scale + k);
    }
    return out;
}

std::string Percent(const Decimal& n, std::string_view number, const Culture& c) {
    static constexpr std::string_view positive[] = {"# %", "#%", "%#", "% #"};
    static constexpr std::string_view negative[] = {"-# %", "-#%",  "-%#",  "%-#",  "%#-",  "#-%",
                                                    "#%-",  "-% #", "# %-", "% #-", "% -#", "#- %"};
    const int p = n.negative ? c.PercentNegativePattern : c.PercentPositivePattern;
    // The culture's number is an index into these tables, and one out of range falls back to the
    // first pattern.
    const std::string_view pattern =
        n.negative ? negative[p >= 0 && p < 12 ? p : 0] : positive[p >= 0 && p < 4 ? p : 0];
    std::string out;
    for (char ch : pattern) {
        if (ch == '#')
            out += number;
        else if (ch == '%')
            out += c.PercentSymbol;
        else if (ch == '-')
            out += c.NegativeSign;
        else
            out += ch;
    }
    return out;
}

// The general form: the digits as they are, in scientific notation where .NET switches to it.
std::string General(const Decimal& n, const Culture& c) {
    std::string out = n.negative ? c.NegativeSign : std::string();
    if (n.Zero()) return out + "0";
    const int len = static_cast<int>(n.digits.size());
    // 1E+14 has scale 15 and is written in full, while 1E+15 has scale 16 and one digit and goes
    // scientific. On the small side 0.0001 has scale -3 and stays fixed, and 0.00001 becomes
    // "1E-05". A number with more than 15 digits stays fixed as long as its scale does not exceed
    // their count.
    if (n.scale > std::max(len, 15) || n.scale < -3) {
        out += n.digits[0];
        if (len > 1) out.append(c.DecimalSeparator).append(n.digits, 1);
        const int e = n.scale - 1;
        out += 'E';
        out += e < 0 ? c.NegativeSign : "+";
        const int magnitude = std::abs(e);
        if (magnitude < 10) out += '0';
        char buf[8];
        out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, magnitude).ptr - buf));
        return out;
    }
    out += Fixed(n, 0, false, c);
    if (len > n.scale) {
        out += c.DecimalSeparator;
        // Fills the gap between the point and the first digit: scale -2 adds two zeros, so the
        // digit "5" comes out as 0.005.
        for (int i = std::min(n.scale, 0); i < 0; ++i) out += '0';
        out.append(n.digits, static_cast<size_t>(std::max(n.scale, 0)));
    }
    return out;
}

struct Standard {
    char kind = 0;       // upper-case letter; 0 when the format is custom
    int precision = -1;  // -1 when none is given
};

// A letter followed by nothing but digits is a standard format, whether or not the letter is
// supported; the rest is custom. An empty format means "G".
Standard ParseStandard(std::string_view f) {
    if (f.empty()) return {'G', -1};
    const char first = f[0];
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) return {};
    // Ten characters leave at most nine digits, which fit an int, so from_chars below cannot
    // overflow.
    if (f.size() > 10 || !std::all_of(f.begin() + 1, f.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return {};
    // Clearing this bit makes an ASCII letter upper case, so "n2" and "N2" are the same.
    Standard s{static_cast<char>(first & ~0x20), -1};
    if (f.size() > 1) std::from_chars(f.data() + 1, f.data() + f.size(), s.precision);
    if (s.precision > 1000)
        throw std::invalid_argument("number format precision too large: " + std::string(f));
    return s;
}

std::string FormatStandard(Decimal n, Standard s, std::string_view f, bool isDouble, const Culture& c) {
    switch (s.kind) {
        case 'F':
        case 'N': {
            const int decimals = s.precision < 0 ? 2 : s.precision;
            // scale counts the integer digits, so adding decimals gives the number of digits to
            // keep: 1234.567 has scale 4, and two decimals keep six digits. On the exact value of
            // a double, 2.675 lies just below the tie and gives 2.67.
            Round(n, n.scale + decimals);
            return (n.negative ? c.NegativeSign : std::string()) + Fixed(n, decimals, s.kind == 'N', c);
        }
        case 'P': {
            const int decimals = s.precision < 0 ? 2 : s.precision;
            // Raising the scale by two multiplies by 100 without arithmetic. Zero has to keep
            // scale 0, or Fixed would print two integer zeros.
            if (!n.Zero()) n.scale += 2;
            Round(n, n.scale + decimals);
            return Percent(n, Fixed(n, decimals, true, c), c);
        }
        case 'G':
        case 'R':
            // "G" and "R" take no precision, and "R" is for doubles only; the break leads to the
            // throw at the end.
            if (s.precision >= 0 || (!isDouble && s.kind == 'R')) break;
            if (isDouble) return General(n, c);
            return (n.negative ? c.NegativeSign : std::string()) + Fixed(n, 0, false, c);
        default:
            break;
    }
    throw std::invalid_argument("unsupported number format: " + std::string(f));
}

// ---- custom formats ----

std::vector<std::string_view> Sections(std::string_view f) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        const char ch = f[i];
        if (ch == '\'' || ch == '"') {
            for (++i; i < f.size() && f[i] != ch;) ++i;
        } else if (ch == '\\') {
            ++i;
        } else if (ch == ';') {
            out.push_back(f.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(f.substr(std::min(start, f.size())));
    return out;
}

// For "#,##0.00" there are 6 placeholders, decimalPos is 4, firstZero 3 and lastZero 6, and
// grouped is set.
struct Layout {
    int digitCount = 0;       // placeholders
    int decimalPos = -1;      // placeholders before the decimal point
    int firstZero = INT_MAX;  // placeholders before the first "0"
    int lastZero = 0;         // placeholders up to and with the last "0"
    bool grouped = false;
    int scaleAdjust = 0;  // powers of ten from "%" and scaling commas
};

Layout Analyze(std::string_view s) {
    Layout l;
    int thousandPos = -1, thousandCount = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char ch = s[i];
        switch (ch) {
            case '#':
                ++l.digitCount;
                break;
            case '0':
                if (l.firstZero == INT_MAX) l.firstZero = l.digitCount;
                l.lastZero = ++l.digitCount;
                break;
            case '.':
                if (l.decimalPos < 0) l.decimalPos = l.digitCount;
                break;
            case ',':
                // A comma counts only after a placeholder and before the decimal point. Commas
                // directly before the point, or at the end of the integer part, divide by 1000
                // each; one with placeholders after it turns on grouping. So "0,," scales by
                // 10^-6, and "#,0," both groups and divides by 1000.
                if (l.digitCount > 0 && l.decimalPos < 0) {
                    if (thousandPos >= 0) {
                        if (thousandPos == l.digitCount) {
                            ++thousandCount;
                            break;
                        }
                        l.grouped = true;
                    }
                    thousandPos = l.digitCount;
                    thousandCount = 1;
                }
                break;
            case '%':
                l.scaleAdjust += 2;
                break;
            case '\'':
            case '"':
                for (++i; i < s.size() && s[i] != ch;) ++i;
                break;
            case '\\':
                ++i;
                break;
            case 'E':
            case 'e':
                // Only "E0", "E+0" and "E-0", in either case, ask for an exponent; any other "E"
                // is literal text.
                if ((i + 1 < s.size() && s[i + 1] == '0') ||
                    (i + 2 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-') && s[i + 2] == '0'))
                    throw std::invalid_argument("exponent number formats are not supported");
                break;
            default:
                break;
        }
    }
    if (l.decimalPos < 0) l.decimalPos = l.digitCount;
    if (thousandPos >= 0) {
        if (thousandPos == l.decimalPos)
            l.scaleAdjust -= thousandCount * 3;
        else
            l.grouped = true;
    }
    return l;
}

std::string FormatCustom(Decimal n, std::string_view f, const Culture& c) {
    const std::vector<std::string_view> sections = Sections(f);
    // Sections are for positive, negative and zero values in that order, and a missing or empty
    // one falls back to the first.
    auto find = [&](size_t k) { return k < sections.size() && !sections[k].empty() ? k : 0; };
    size_t section = find(n.Zero() ? 2 : n.negative ? 1 : 0);
    Layout l;
    while (true) {
        l = Analyze(sections[section]);
        if (!n.Zero()) {
            n.scale += l.scaleAdjust;
            // Keeps as many decimals as there are placeholders after the point. The scaling above
            // must come first, since it moves the point.
            Round(n, n.scale + l.digitCount - l.decimalPos);
            // A value that rounds away to nothing is formatted again as zero, so -0.001 with
            // "0.0;(0.0)" uses the first section. The second pass neither scales nor rounds, so
            // the loop ends there.
            if (n.Zero() && find(2) != section) {
                section = find(2);
                continue;
            }
        }
        break;
    }

    // Positions count down from the decimal point: 1 is the units digit, 0 the first decimal.
    const int mandatoryInt = l.firstZero < l.decimalPos ? l.decimalPos - l.firstZero : 0;
    const int mandatoryFrac = l.lastZero > l.decimalPos ? l.decimalPos - l.lastZero : 0;  // <= 0
    int digPos = std::max(n.scale, l.decimalPos);
    int adjust = n.scale - l.decimalPos;  // integer digits beyond (or short of) the placeholders
    std::vector<int> cuts;
    if (l.grouped && !c.GroupSeparator.empty())
        cuts = GroupCuts(c.GroupSizes, std::max(mandatoryInt, digPos + std::min(adjust, 0)));
    int cut = static_cast<int>(cuts.size()) - 1;

    std::string out;
    // Only the first section gets an automatic sign; a negative section has to supply its own
    // marks, such as brackets.
    if (n.negative && section == 0 && !n.Zero()) out += c.NegativeSign;
    size_t next = 0;
    auto put = [&](char digit) {
        out += digit;
        // Cuts are used up from the left, largest first. With cuts 3 and 6, the digits at
        // positions 7 and 4 are each followed by a separator.
        if (cut >= 0 && digPos > 1 && digPos == cuts[static_cast<size_t>(cut)] + 1) {
            out += c.GroupSeparator;
            --cut;
        }
    };
    bool decimalWritten = false;
    const std::string_view s = sections[section];
    for (size_t i = 0; i < s.size(); ++i) {
        const char ch = s[i];
        // Integer digits beyond the placeholders all go out at the first placeholder or point.
        // 1234567 with "#,##0" has 7 digits for 4 placeholders, so 1, 2 and 3 are written here and
        // the rest by the placeholders.
        if (adjust > 0 && (ch == '#' || ch == '0' || ch == '.')) {
            for (; adjust > 0; --adjust, --digPos) put(next < n.digits.size() ? n.digits[next++] : '0');
        }
        switch (ch) {
            case '#':
            case '0': {
                char digit = 0;
                // The number has fewer integer digits than placeholders, or zeros right after the
                // point. 12 with "0000" writes two zeros first, while with "####" the same places
                // stay empty.
                if (adjust < 0) {
                    ++adjust;
                    if (digPos <= mandatoryInt) digit = '0';
                } else if (next < n.digits.size()) {
                    digit = n.digits[next++];
                } else if (digPos > mandatoryFrac) {
                    digit = '0';
                }
                if (digit) put(digit);
                --digPos;
                break;
            }
            case '.':
                if (digPos != 0 || decimalWritten) break;
                // The point appears only if a "0" follows it or decimals remain, so 5 with "0.##"
                // gives "5" and not "5.".
                if (mandatoryFrac < 0 || (l.decimalPos < l.digitCount && next < n.digits.size())) {
                    out += c.DecimalSeparator;
                    decimalWritten = true;
                }
                break;
            case '%':
                out += c.PercentSymbol;
                break;
            case ',':
                break;
            case '\'':
            case '"':
                for (++i; i < s.size() && s[i] != ch; ++i) out += s[i];
                break;
            case '\\':
                if (i + 1 < s.size()) out += s[++i];
                break;
            default:
                out += ch;
                break;
        }
    }
    return out;
}

}  // namespace

std::string Number(double v, std::string_view format, const Culture& c) {
    // Handled before the format is parsed, since Exact needs a finite value; even a bad format
    // does not throw for these.
    if (std::isnan(v)) return c.NaNSymbol;
    if (std::isinf(v)) return v < 0 ? c.NegativeInfinitySymbol : c.PositiveInfinitySymbol;
    const Standard s = ParseStandard(format);
    if (s.kind == 'G' || s.kind == 'R') return FormatStandard(Shortest(v), s, format, true, c);
    if (s.kind) return FormatStandard(Exact(v), s, format, true, c);
    Decimal n = Exact(v);
    // This hides the binary tail before the pattern rounds: 1.005 is stored slightly below that
    // value, yet "0.00" gives 1.01, while "F2" rounds the exact value to 1.00.
    Round(n, 15);  // custom formats see the value to 15 significant digits
    return FormatCustom(std::move(n), format, c);
}

// Integers skip the 15-digit rounding, so a custom pattern sees all their digits.
std::string Number(int64_t v, std::string_view format, const Culture& c) {
    const Standard s = ParseStandard(format);
    if (s.kind) return FormatStandard(Integer(v), s, format, false, c);
    return FormatCustom(Integer(v), format, c);
}

}  // namespace Tarrow::Core::Format
