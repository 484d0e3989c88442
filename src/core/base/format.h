#pragma once
// Numbers and dates written for people under a culture, with the meaning the format strings
// have in .NET, and the reading back of date and time texts that the program wrote itself.
//
// Number formats:
// - standard: "N<d>" grouped digits, "F<d>" fixed, "P<d>" percent (the value times 100 in the
//   culture's percent pattern), each with d decimals (2 when d is left out); "" / "G" / "R"
//   the shortest text that reads back as the same double, in scientific notation when the
//   point would lie beyond 15 (or all) digits or the first digit more than 4 places behind
//   the point: "1E+15", "1E-05"; for integers "" and "G" are plain digits.
//   Doubles are rounded from their exact binary value, midpoints away from zero: 2.5 in "F0"
//   is "3", 0.125 in "F2" is "0.13", 1.005 in "F2" is "1.00" (1.005 is slightly less).
//   A negative double keeps its sign when it rounds to zero ("-0.00"), as .NET does.
// - custom: sections for positive/zero, negative and zero values split by ";", the
//   placeholders "0" and "#", "." the decimal separator, "," grouping between placeholders
//   (and scaling by 1000 before the decimal point), "%" (times 100, the percent symbol),
//   quoted and backslash-escaped literals, other characters as they stand. A double is first
//   rounded to 15 significant digits and the pattern then rounds that text half up, so
//   1.005 in "0.00" gives "1.01". A negative value that rounds to zero takes the positive
//   section and no sign: -0.001 in "+0.00;-0.00" gives "+0.00". Exponent notation is not
//   supported.
// NaN and the infinities give the culture's symbols under every format.
// A format that is not supported throws std::invalid_argument.
//
// Date patterns: yyyy (and y, yy, yyy), M, MM, MMM, MMMM, d, dd, H, HH, h, hh, m, mm, s, ss,
// t, tt; ":" writes the culture's time separator and "/" its date separator; 'quoted' and
// \escaped literals; a letter that is no token (T, Z) stands for itself. MMM and MMMM take the
// genitive month names when the pattern also holds d or dd. One-letter standard patterns: "d"
// the short date, "T" the long time, "G" the general form (short date, a blank, long time).
// The instant's clock fields are written as they are: convert to local time beforehand.

#include "core/base/culture.h"
#include "core/base/time.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tarrow::Core::Format {

std::string Number(double v, std::string_view format, const Culture& c);
std::string Number(int64_t v, std::string_view format, const Culture& c);
// Every other integer type goes through the 64-bit overload (instead of being ambiguous).
template <std::integral T>
requires(!std::same_as<T, int64_t>) std::string Number(T v, std::string_view format, const Culture& c) {
    return Number(static_cast<int64_t>(v), format, c);
}

std::string Date(Time::Instant t, std::string_view pattern, const Culture& c);

struct ParsedDate {
    Time::Instant Clock;               // the date and time as written
    std::optional<int> OffsetMinutes;  // the zone written after it ("Z" is 0), if any
};

// Reads a date and time that the program wrote, surrounding white space allowed:
// - "yyyy-MM-dd", then optionally "T" or blanks and "HH:mm", ":ss", a fraction of 1 to 9
//   digits (dropped: instants are whole seconds), and a zone "Z", "+hh:mm", "+hhmm" or "+hh"
//   (or "-"); ":" may also be the culture's time separator;
// - the culture's short date ("MM/dd/yyyy" invariant, "dd.MM.yyyy" German), with day and
//   month of one or two digits and a four-digit year, optionally followed by blanks and
//   "H:mm", ":ss" and the culture's AM or PM designator.
// Anything else, and dates or times that do not exist, give nothing.
std::optional<ParsedDate> ParseDateZoned(std::string_view s, const Culture& c);
// The same, taking the clock time as written whatever zone follows it.
std::optional<Time::Instant> ParseDate(std::string_view s, const Culture& c);

}  // namespace Tarrow::Core::Format
