/*
 * Converts between calendar fields, whole seconds since 1970 and fixed-width texts. Day counts are
 * the hinge: ToInstant and ToCivil add or split off the time of day and leave the date to
 * DaysFromCivil and CivilFromDays. Formatting goes through ToCivil, and the day and seven-digit
 * forms are cut from or added to FormatIso's text. ParseIso goes the other way and lets IsValid
 * judge the fields before ToInstant sees them, since ToInstant checks nothing itself.
 */
#include "core/base/time.h"

#include "core/base/text.h"

namespace Tarrow::Core::Time {

// Counts years from March, so a leap day comes last and shifts no other month. For 1970-01-01 the
// year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int y, int m, int d) noexcept {
    // Howard Hinnant's days_from_civil, days relative to 1970-01-01.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down and keep
    // yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same 400-year eras of 146097 days and years starting in
// March.
void CivilFromDays(int64_t z, int& y, int& m, int& d) noexcept {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 does not run into the next
    // year near a year's end.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so the calendar year is one
    // higher.
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

int DaysInMonth(int y, int m) noexcept {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return days[m - 1];
}

bool IsValid(const Civil& c) noexcept {
    return c.year >= 1 && c.year <= 9999 && c.month >= 1 && c.month <= 12 && c.day >= 1 &&
           c.day <= DaysInMonth(c.year, c.month) && c.hour >= 0 && c.hour <= 23 && c.minute >= 0 &&
           c.minute <= 59 && c.second >= 0 && c.second <= 59;
}

Instant ToInstant(const Civil& c) noexcept {
    const int64_t days = DaysFromCivil(c.year, c.month, c.day);
    return Instant(std::chrono::seconds(days * 86400 + c.hour * 3600 + c.minute * 60 + c.second));
}

Civil ToCivil(Instant t) noexcept {
    const int64_t secs = t.time_since_epoch().count();
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    // Before 1970 the remainder is negative, so a day is borrowed: second -1 becomes day -1 with
    // 86399 left, which is 1969-12-31T23:59:59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    Civil c;
    CivilFromDays(days, c.year, c.month, c.day);
    c.hour = static_cast<int>(rem / 3600);
    c.minute = static_cast<int>(rem % 3600 / 60);
    c.second = static_cast<int>(rem % 60);
    return c;
}

namespace {
constexpr int64_t kMinSeconds = -62135596800LL;  // 0001-01-01T00:00:00
constexpr int64_t kMaxSeconds = 253402300799LL;  // 9999-12-31T23:59:59

// Fills the digits from the right and pads with zeros, so 7 at width 2 gives "07". The value must
// not be negative, the width may be at most 8, and digits beyond the width are lost.
void Put(std::string& out, int value, int width) {
    char buf[8];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buf, static_cast<size_t>(width));
}

// Returns -1 at the first character that is no digit; the caller must have checked that `at + n`
// lies within the text.
int Digits(std::string_view s, size_t at, size_t n) noexcept {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}
}  // namespace

bool InRange(Instant t) noexcept {
    const int64_t s = t.time_since_epoch().count();
    return s >= kMinSeconds && s <= kMaxSeconds;
}

std::string FormatIso(Instant t) {
    const Civil c = ToCivil(t);
    std::string out;
    out.reserve(19);
    Put(out, c.year, 4);
    out += '-';
    Put(out, c.month, 2);
    out += '-';
    Put(out, c.day, 2);
    out += 'T';
    Put(out, c.hour, 2);
    out += ':';
    Put(out, c.minute, 2);
    out += ':';
    Put(out, c.second, 2);
    return out;
}

std::string FormatDay(Instant t) { return FormatIso(t).substr(0, 10); }

std::string FormatIso7(Instant t) { return FormatIso(t) + ".0000000"; }

std::optional<Instant> ParseIso(std::string_view s) noexcept {
    s = Text::Trim(s);
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    Civil c;
    c.year = Digits(s, 0, 4);
    c.month = Digits(s, 5, 2);
    c.day = Digits(s, 8, 2);
    if (s.size() > 10) {
        if (s.size() < 19 || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' || s[16] != ':') return std::nullopt;
        c.hour = Digits(s, 11, 2);
        c.minute = Digits(s, 14, 2);
        c.second = Digits(s, 17, 2);
        std::string_view rest = s.substr(19);
        if (!rest.empty() && rest[0] == '.') {
            size_t n = 1;
            while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
            // `n` counts the dot as well, so 1 means no digit followed and more than 8 means over
            // seven digits.
            if (n == 1 || n > 8) return std::nullopt;
            rest.remove_prefix(n);  // sub-second parts are dropped: instants are whole seconds
        }
        if (rest == "Z") rest = {};
        if (!rest.empty()) return std::nullopt;
    }
    // Also catches the -1 that Digits returns for a bad field, and days such as 2024-02-30.
    if (!IsValid(c)) return std::nullopt;
    return ToInstant(c);
}

int MonthFromAbbrev(std::string_view s) noexcept {
    static constexpr std::string_view names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() != 3) return 0;
    const char a = Text::AsciiLower(s[0]), b = Text::AsciiLower(s[1]), c = Text::AsciiLower(s[2]);
    for (int i = 0; i < 12; ++i)
        if (names[i][0] == a && names[i][1] == b && names[i][2] == c) return i + 1;
    return 0;
}

std::string_view MonthAbbrev(int month) noexcept {
    static constexpr std::string_view names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return (month >= 1 && month <= 12) ? names[month - 1] : std::string_view();
}

int64_t Ticks(Instant t) noexcept {
    // Even the last second of year 9999 gives about 3.2e18 ticks, which fits in 64 bits.
    return (t.time_since_epoch().count() - kMinSeconds) * 10'000'000LL;
}

}  // namespace Tarrow::Core::Time
