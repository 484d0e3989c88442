/*
 * These tests compare number and date texts, in both directions for dates, with tables of expected
 * strings under several cultures. The cultures are built in code from the default one, so the
 * results do not depend on locales installed on the machine. Number tests cover rounding,
 * grouping, signs and percent patterns; date tests cover patterns, strict parsing and reading back
 * written text. The final test has no expected values of its own but runs two ways of reading the
 * same text against each other. Unsupported formats must throw, while text that is no date gives
 * an empty result.
 */
#include "core/base/format.h"
#include "core/base/culture.h"
#include "core/base/time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Tarrow::Core;

namespace {

// Cultures as plain data: a point culture with no blank before "%", a decimal-comma culture,
// one with "." between hours and minutes, one with genitive month names, one grouping 3 then 2.
Culture EnUs() {
    // Fields not set here keep the defaults, among them the decimal point and the grouping comma.
    Culture c;
    c.PercentPositivePattern = 1;
    c.PercentNegativePattern = 1;
    c.ShortDatePattern = "M/d/yyyy";
    c.LongTimePattern = "h:mm:ss tt";
    c.Collation = "en_US.UTF-8";
    return c;
}

Culture DeDe() {
    Culture c;
    c.DecimalSeparator = ",";
    c.GroupSeparator = ".";
    c.MonthNames = {"Januar", "Februar", "M\xC3\xA4rz", "April",   "Mai",      "Juni",
                    "Juli",   "August",  "September",   "Oktober", "November", "Dezember"};
    c.AbbreviatedMonthNames = {"Jan", "Feb", "M\xC3\xA4r", "Apr", "Mai", "Jun",
                               "Jul", "Aug", "Sep",        "Okt", "Nov", "Dez"};
    // The genitive lists are copied after the names are filled in, as German uses one form for
    // both. A new month name has to be set above these lines to reach them.
    c.MonthGenitiveNames = c.MonthNames;
    c.AbbreviatedMonthGenitiveNames = c.AbbreviatedMonthNames;
    c.DateSeparator = ".";
    c.ShortDatePattern = "dd.MM.yyyy";
    c.AMDesignator = c.PMDesignator = "";
    return c;
}

Culture DotTime() {
    Culture c = DeDe();
    // The pattern below keeps its colons. They are replaced by this separator on output, so
    // 13:45:09 becomes "13.45.09".
    c.TimeSeparator = ".";
    c.LongTimePattern = "HH:mm:ss";
    return c;
}

Culture PlPl() {
    Culture c = DeDe();
    // May is the one month changed, since it shows the difference: "maj" alone and "maja" beside a
    // day. The abbreviated form is the same in both lists.
    c.MonthNames[4] = "maj";
    c.MonthGenitiveNames[4] = "maja";
    c.AbbreviatedMonthNames[4] = c.AbbreviatedMonthGenitiveNames[4] = "maj";
    return c;
}

Culture EnIn() {
    Culture c;
    // Sizes count from the right and the last one repeats: 1234567 becomes 12,34,567 and 123456789
    // becomes 12,34,56,789.
    c.GroupSizes = {3, 2};
    return c;
}

// A missing result becomes the word "none", so one column in the tables can hold both dates and
// refusals.
std::string Iso(std::optional<Time::Instant> t) {
    return t ? Time::FormatIso(*t) : "none";
}

}  // namespace

TEST(FormatNumber, StandardAndCustomFormatsAcrossCultures) {
    const Culture inv = Culture::Invariant(), en = EnUs(), de = DeDe();
    // The rows fix two ways of rounding. N, F and P use the exact binary value: 1.005 is stored
    // slightly below that number, so F2 gives 1.00. Custom formats first cut to 15 significant
    // digits, which gives 1.00500000000000 and then 1.01. Moving a format from one way to the
    // other changes such results.
    struct Case {
        // The value printed is the stored double. 123456789012345678 has no exact double; the
        // nearest is 123456789012345680, and that is what N0 shows.
        double v;
        // In custom formats a comma after the last digit place divides by 1000: "#,##0," turns
        // 1234567 into 1234.567 and prints 1,235. A percent sign multiplies by 100, so 0.256 gives
        // 26%. With two sections the sign is chosen after rounding: -0.001 becomes +0.00, while
        // -0.005 becomes -0.01.
        const char* format;
        // In this table the first two columns differ just in the blank before the percent sign;
        // the third swaps point and comma.
        const char *inv, *en, *de;
    } cases[] = {
        // midpoints of the exact binary value round away from zero
        {2.5, "N0", "3", "3", "3"},
        {2.5, "F0", "3", "3", "3"},
        {-2.5, "F0", "-3", "-3", "-3"},
        {0.5, "F0", "1", "1", "1"},
        {1.5, "F0", "2", "2", "2"},
        {0.125, "F2", "0.13", "0.13", "0,13"},
        {0.375, "F2", "0.38", "0.38", "0,38"},
        // below the midpoint in binary
        {1.005, "F2", "1.00", "1.00", "1,00"},
        {2.675, "F2", "2.67", "2.67", "2,67"},
        {0.1, "F20", "0.10000000000000000555", "0.10000000000000000555", "0,10000000000000000555"},
        {3.46, "F1", "3.5", "3.5", "3,5"},
        {0.5, "F2", "0.50", "0.50", "0,50"},
        {7, "F", "7.00", "7.00", "7,00"},
        // grouping
        {1234567.0, "N0", "1,234,567", "1,234,567", "1.234.567"},
        {1234567.891, "N0", "1,234,568", "1,234,568", "1.234.568"},
        {1234567.891, "N2", "1,234,567.89", "1,234,567.89", "1.234.567,89"},
        {999.5, "N0", "1,000", "1,000", "1.000"},
        {-1234.5, "N1", "-1,234.5", "-1,234.5", "-1.234,5"},
        {123.0, "N0", "123", "123", "123"},
        {1e16, "N0", "10,000,000,000,000,000", "10,000,000,000,000,000", "10.000.000.000.000.000"},
        {1e16, "F0", "10000000000000000", "10000000000000000", "10000000000000000"},
        {123456789012345678.0, "N0", "123,456,789,012,345,680", "123,456,789,012,345,680",
         "123.456.789.012.345.680"},
        // percent: exact value times 100, the culture's pattern
        {0.1234, "P0", "12 %", "12%", "12 %"},
        {-0.1234, "P0", "-12 %", "-12%", "-12 %"},
        {0.125, "P0", "13 %", "13%", "13 %"},
        {0.145, "P0", "14 %", "14%", "14 %"},
        {0.5, "P0", "50 %", "50%", "50 %"},
        {12.345, "P1", "1,234.5 %", "1,234.5%", "1.234,5 %"},
        // two sections: a negative that rounds to zero takes the positive section
        {-0.001, "+0.00;-0.00", "+0.00", "+0.00", "+0,00"},
        {0.0, "+0.00;-0.00", "+0.00", "+0.00", "+0,00"},
        {-0.0, "+0.00;-0.00", "+0.00", "+0.00", "+0,00"},
        {1.5, "+0.00;-0.00", "+1.50", "+1.50", "+1,50"},
        {-1.5, "+0.00;-0.00", "-1.50", "-1.50", "-1,50"},
        {-0.005, "+0.00;-0.00", "-0.01", "-0.01", "-0,01"},
        {1234.5678, "+0.00;-0.00", "+1234.57", "+1234.57", "+1234,57"},
        // custom formats see 15 significant digits first
        {1.005, "+0.00;-0.00", "+1.01", "+1.01", "+1,01"},
        {2.675, "0.00", "2.68", "2.68", "2,68"},
        {0.05, "0.#", "0.1", "0.1", "0,1"},
        {3.0, "0.#", "3", "3", "3"},
        {0.25, "0.#", "0.3", "0.3", "0,3"},
        {1.5, "0.#", "1.5", "1.5", "1,5"},
        {12.96, "0.#", "13", "13", "13"},
        {0.04, "0.#", "0", "0", "0"},
        {-0.04, "0.#", "0", "0", "0"},
        {-2.25, "0.#", "-2.3", "-2.3", "-2,3"},
        {1234.56, "0.#", "1234.6", "1234.6", "1234,6"},
        {1234567.0, "#,##0", "1,234,567", "1,234,567", "1.234.567"},
        {1234567.0, "#,##0,", "1,235", "1,235", "1.235"},
        {0.256, "0%", "26%", "26%", "26%"},
        {5.0, "'n='0 \\#", "n=5 #", "n=5 #", "n=5 #"},
        {0.0, "#", "", "", ""},
        {7.0, "00.00", "07.00", "07.00", "07,00"},
        // negative zero keeps its sign in the standard formats
        {-0.0, "F2", "-0.00", "-0.00", "-0,00"},
        {-0.001, "F2", "-0.00", "-0.00", "-0,00"},
        {-0.0, "N0", "-0", "-0", "-0"},
        // the general form
        {0.1, "", "0.1", "0.1", "0,1"},
        {123456.789, "G", "123456.789", "123456.789", "123456,789"},
        {1e15, "", "1E+15", "1E+15", "1E+15"},
        {1234567890123456.0, "", "1234567890123456", "1234567890123456", "1234567890123456"},
        {0.0001, "", "0.0001", "0.0001", "0,0001"},
        {1.5e-5, "R", "1.5E-05", "1.5E-05", "1,5E-05"},
        {-0.0, "", "-0", "-0", "-0"},
        {-42.0, "", "-42", "-42", "-42"},
    };
    // Value and format are added to the failure message, as the loop would otherwise not tell
    // which row failed.
    for (const Case& c : cases) {
        EXPECT_EQ(Format::Number(c.v, c.format, inv), c.inv) << c.v << " " << c.format;
        EXPECT_EQ(Format::Number(c.v, c.format, en), c.en) << c.v << " " << c.format;
        EXPECT_EQ(Format::Number(c.v, c.format, de), c.de) << c.v << " " << c.format;
    }
}

TEST(FormatNumber, IntegersNeedNoRounding) {
    const Culture inv = Culture::Invariant(), de = DeDe();
    // Whole numbers must not pass through a double on their way. 1234567890123456789 has more
    // digits than a double can hold, and its last digits would change.
    struct Case {
        // The smallest value has no positive counterpart in this type: its magnitude
        // 9223372036854775808 is one above the maximum. Its digits therefore cannot come from a
        // plain negation.
        int64_t v;
        const char* format;
        const char *inv, *de;
    } cases[] = {
        {1234567, "N0", "1,234,567", "1.234.567"},
        {std::numeric_limits<int64_t>::min(), "N0", "-9,223,372,036,854,775,808",
         "-9.223.372.036.854.775.808"},
        {std::numeric_limits<int64_t>::max(), "", "9223372036854775807", "9223372036854775807"},
        {0, "N0", "0", "0"},
        {-5, "F2", "-5.00", "-5,00"},
        {3, "P0", "300 %", "300 %"},
        {42, "", "42", "42"},
        {-42, "G", "-42", "-42"},
        {1234, "0.#", "1234", "1234"},
        {5, "+0.00;-0.00", "+5.00", "+5,00"},
        {-5, "+0.00;-0.00", "-5.00", "-5,00"},
        {0, "+0.00;-0.00", "+0.00", "+0,00"},
        {1234567890123456789, "#,##0", "1,234,567,890,123,456,789", "1.234.567.890.123.456.789"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format::Number(c.v, c.format, inv), c.inv) << c.v << " " << c.format;
        EXPECT_EQ(Format::Number(c.v, c.format, de), c.de) << c.v << " " << c.format;
    }
    // Narrower integer types take the same path.
    EXPECT_EQ(Format::Number(1234, "N0", inv), "1,234");
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so passing it through such a
    // type would turn it negative.
    EXPECT_EQ(Format::Number(static_cast<uint32_t>(4000000000u), "N0", inv), "4,000,000,000");
}

TEST(FormatNumber, GroupSizesOfTheCulture) {
    Culture lastZero;
    // A final zero stops the grouping: after the first three digits the rest stays together, as in
    // 1234,567.
    lastZero.GroupSizes = {3, 0};
    Culture none;
    // Without any group size no separator is written, even though the format asks for grouping.
    none.GroupSizes = {};
    Culture blank;
    // This is a no-break space, two bytes in UTF-8, so a separator must be handled as a string and
    // not as one character.
    blank.GroupSeparator = "\xC2\xA0";
    EXPECT_EQ(Format::Number(int64_t{1234567}, "N0", EnIn()), "12,34,567");
    EXPECT_EQ(Format::Number(123456789.0, "N0", EnIn()), "12,34,56,789");
    EXPECT_EQ(Format::Number(int64_t{1234567}, "#,##0", EnIn()), "12,34,567");
    EXPECT_EQ(Format::Number(int64_t{1234567}, "N0", lastZero), "1234,567");
    EXPECT_EQ(Format::Number(int64_t{1234567}, "N0", none), "1234567");
    // The literal is split because a hexadecimal escape takes in all hex digits that follow;
    // "\xA0" directly before "234" would be read as one number.
    EXPECT_EQ(Format::Number(int64_t{1234567}, "N0", blank),
              "1\xC2\xA0"
              "234\xC2\xA0"
              "567");
}

TEST(FormatNumber, SymbolsAndPatternsOfTheCulture) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // For values that are not finite the format plays no part: digits, percent sign and sections
    // are all left out.
    for (const char* format : {"N0", "F2", "P0", "+0.00;-0.00", "0.#", ""}) {
        EXPECT_EQ(Format::Number(nan, format, Culture::Invariant()), "NaN") << format;
        EXPECT_EQ(Format::Number(inf, format, Culture::Invariant()), "Infinity") << format;
        EXPECT_EQ(Format::Number(-inf, format, Culture::Invariant()), "-Infinity") << format;
    }
    Culture c;
    // The sign is the Unicode minus, three bytes long. Standard and custom formats both have to
    // take it from the culture.
    c.NegativeSign = "\xE2\x88\x92";
    c.PositiveInfinitySymbol = "\xE2\x88\x9E";
    c.PercentSymbol = "pct";
    EXPECT_EQ(Format::Number(inf, "F0", c), "\xE2\x88\x9E");
    EXPECT_EQ(Format::Number(-1.5, "F1", c),
              "\xE2\x88\x92"
              "1.5");
    EXPECT_EQ(Format::Number(-0.5, "0.0", c),
              "\xE2\x88\x92"
              "0.5");
    // Positive and negative patterns are numbered separately. Number 3 gives "pct 12" for a
    // positive value but "pct-12" for a negative one, and negative 11 puts the sign behind the
    // digits and a blank before the symbol. One number must not be used for the other.
    const struct {
        int positive, negative;
        const char *pos, *neg;
    } patterns[] = {{0, 0, "12 pct", "-12 pct"}, {1, 1, "12pct", "-12pct"},  {2, 2, "pct12", "-pct12"},
                    {3, 3, "pct 12", "pct-12"},  {3, 4, "pct 12", "pct12-"}, {3, 11, "pct 12", "12- pct"}};
    // The plain minus comes back because the expected texts below are written with it.
    c.NegativeSign = "-";
    for (const auto& p : patterns) {
        c.PercentPositivePattern = p.positive;
        c.PercentNegativePattern = p.negative;
        EXPECT_EQ(Format::Number(0.12, "P0", c), p.pos) << p.positive;
        EXPECT_EQ(Format::Number(-0.12, "P0", c), p.neg) << p.negative;
    }
}

TEST(FormatNumber, UnsupportedFormatsAreRejected) {
    // What the formatter does not support has to fail loudly, also a known letter with too large a
    // precision such as P1001. A silent fallback would print a wrong number.
    for (const char* format : {"X", "E2", "C", "G5", "D", "0.0E+0", "P1001"})
        EXPECT_THROW(Format::Number(1.5, format, Culture::Invariant()), std::invalid_argument) << format;
    // "R" works for a double in the table above but is refused for an integer, so the set of valid
    // formats depends on the type.
    EXPECT_THROW(Format::Number(int64_t{1}, "R", Culture::Invariant()), std::invalid_argument);
}

TEST(FormatDate, PatternsAcrossCultures) {
    // Day, month and second have one digit and the hour is above 12. This makes "d" differ from
    // "dd" and "h" from "HH".
    const Time::Instant t = Time::ToInstant({2024, 5, 1, 13, 45, 9});
    const Culture inv = Culture::Invariant(), de = DeDe(), dot = DotTime(), pl = PlPl(), en = EnUs();
    struct Case {
        // A pattern of one letter names a whole format: "d" is the short date, "T" the long time
        // and "G" the short date, a blank and the long time. A percent sign in front makes the
        // letter an ordinary field, so "%d" prints the day 1. Within a longer pattern "T" is plain
        // text.
        const char* pattern;
        // The slash and the colon are replaced by the culture's separators, while the hyphen stays
        // as written. "dd/MM/yy" therefore gives 01.05.24 under the culture with points. The
        // pointers refer to the locals above, which outlive the table.
        const Culture* culture;
        const char* expected;
    } cases[] = {
        {"yyyy-MM-dd", &inv, "2024-05-01"},
        {"yyyy-MM-dd HH:mm", &inv, "2024-05-01 13:45"},
        {"yyyy-MM-dd HH:mm", &dot, "2024-05-01 13.45"},
        {"yyyy-MM-ddTHH:mm:ss", &inv, "2024-05-01T13:45:09"},
        {"HH:mm", &inv, "13:45"},
        {"HH:mm", &dot, "13.45"},
        {"MMM d", &inv, "May 1"},
        {"MMM d", &de, "Mai 1"},
        {"MMMM d, yyyy", &inv, "May 1, 2024"},
        {"MMMM d, yyyy", &de, "Mai 1, 2024"},
        {"d MMMM yyyy", &inv, "1 May 2024"},
        {"d MMMM yyyy", &de, "1 Mai 2024"},
        {"d MMMM yyyy", &pl, "1 maja 2024"},
        {"MMMM yyyy", &pl, "maj 2024"},
        {"yyyy-MM", &inv, "2024-05"},
        {"MM-dd", &inv, "05-01"},
        {"G", &inv, "05/01/2024 13:45:09"},
        {"G", &en, "5/1/2024 1:45:09 PM"},
        {"G", &de, "01.05.2024 13:45:09"},
        {"d", &de, "01.05.2024"},
        {"T", &dot, "13.45.09"},
        {"yyyy'T'HH \"h\"\\m", &inv, "2024T13 hm"},
        {"%d", &inv, "1"},
        {"dd/MM/yy h t", &dot, "01.05.24 1 "},
        {"h tt", &inv, "1 PM"},
        {"yyyy-MM-ddTHH:mm:ssZ", &inv, "2024-05-01T13:45:09Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(Format::Date(t, c.pattern, *c.culture), c.expected) << c.pattern;

    // The year has three digits and the time is just after midnight. "yyyy" pads to 0987 and "yy"
    // keeps 87; hour 0 is 0 with "H" but 12 with "h", together with AM.
    const Time::Instant early = Time::ToInstant({987, 1, 9, 0, 7, 3});
    EXPECT_EQ(Format::Date(early, "d/M/yy H:m:s", inv), "9/1/87 0:7:3");
    EXPECT_EQ(Format::Date(early, "yyyy hh tt", inv), "0987 12 AM");
    // Weekday names, fractions of a second, an unknown letter, an open quote, a backslash at the
    // end and a lone percent sign are all refused.
    for (const char* bad : {"dddd", "yyyy-MM-dd HH:mm:ss.fff", "q", "'open", "HH\\", "%"})
        EXPECT_THROW(Format::Date(t, bad, inv), std::invalid_argument) << bad;
}

TEST(FormatDate, ParsesTheTextsThisProgramWrites) {
    const Culture inv = Culture::Invariant(), de = DeDe(), dot = DotTime(), en = EnUs();
    struct Case {
        // The year-first form wants two digits for month and day, so 2024-5-1 fails, while
        // 5/1/2024 is fine in a culture's own short form. Impossible values are refused and not
        // carried over: February 30 does not become March 1, and neither 24:00:00 nor 13:45 PM is
        // a time.
        const char* text;
        // The culture decides which local forms are read. A point between hours and minutes works
        // just where it is the time separator, but the colon is accepted there too.
        const Culture* culture;
        // The clock time is expected as written, without conversion by the offset. A fraction such
        // as .1234567 is read and dropped.
        const char* expected;
        // Offsets are in minutes with their sign: +01:00 is 60 and -0530 is -(5 * 60 + 30) = -330.
        // No offset at all is different from "Z", which gives 0, and callers can tell the two
        // apart.
        std::optional<int> offset;
    } cases[] = {
        {"2024-05-01T13:45:09", &inv, "2024-05-01T13:45:09", std::nullopt},
        {" 2024-05-01T13:45:09 ", &inv, "2024-05-01T13:45:09", std::nullopt},
        {"2024-05-01 13:45", &inv, "2024-05-01T13:45:00", std::nullopt},
        {"2024-05-01 13:45:30", &de, "2024-05-01T13:45:30", std::nullopt},
        {"2024-05-01 13.45", &dot, "2024-05-01T13:45:00", std::nullopt},
        {"2024-05-01 13:45", &dot, "2024-05-01T13:45:00", std::nullopt},
        {"2024-05-01", &inv, "2024-05-01T00:00:00", std::nullopt},
        {"2025-03-01T09:15:02.1234567+01:00", &inv, "2025-03-01T09:15:02", 60},
        {"2024-05-01T13:45:09Z", &inv, "2024-05-01T13:45:09", 0},
        {"2024-05-01T13:45:09-0530", &inv, "2024-05-01T13:45:09", -330},
        {"2024-05-01T13:45+02", &inv, "2024-05-01T13:45:00", 120},
        {"05/01/2024", &inv, "2024-05-01T00:00:00", std::nullopt},
        {"5/1/2024 1:45 PM", &en, "2024-05-01T13:45:00", std::nullopt},
        {"5/1/2024 12:00:05 am", &en, "2024-05-01T00:00:05", std::nullopt},
        {"01.05.2024", &de, "2024-05-01T00:00:00", std::nullopt},
        {"1.5.2024 13:45", &de, "2024-05-01T13:45:00", std::nullopt},
        // not a date of these forms, or no such date
        {"2024-05-01 13.45", &inv, "none", std::nullopt},
        {"01.05.2024", &inv, "none", std::nullopt},
        {"2024-02-30", &inv, "none", std::nullopt},
        {"2024-05-01T24:00:00", &inv, "none", std::nullopt},
        {"2024-05-01T13:45:09x", &inv, "none", std::nullopt},
        {"2024-05-01T13:45:09+1", &inv, "none", std::nullopt},
        {"2024-05-01T13", &inv, "none", std::nullopt},
        {"2024-5-1", &inv, "none", std::nullopt},
        {"5/1/24", &en, "none", std::nullopt},
        {"5/1/2024 13:45 PM", &en, "none", std::nullopt},
        {"", &inv, "none", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = Format::ParseDateZoned(c.text, *c.culture);
        // Comparing text shows both a wrong time and a wrong refusal, and avoids reading a result
        // that is not there.
        EXPECT_EQ(Iso(parsed ? std::optional(parsed->Clock) : std::nullopt), c.expected) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->OffsetMinutes, c.offset) << c.text;
        }
        // ParseDate has to agree with the zoned reading on the clock time, also for texts that
        // carry an offset.
        EXPECT_EQ(Iso(Format::ParseDate(c.text, *c.culture)), c.expected) << c.text;
    }
}

TEST(FormatDate, ReadsBackWhatItWroteUnderEveryCulture) {
    // The seconds are zero because "yyyy-MM-dd HH:mm" does not write them; other seconds would be
    // lost on the way. Day 31 cannot be a month, so a swap of day and month would be noticed.
    const Time::Instant t = Time::ToInstant({2031, 12, 31, 23, 59, 0});
    for (const Culture& c : {Culture::Invariant(), DeDe(), DotTime(), EnUs()}) {
        for (const char* pattern : {"yyyy-MM-dd HH:mm", "yyyy-MM-ddTHH:mm:ss", "G", "d"}) {
            const std::string text = Format::Date(t, pattern, c);
            const auto back = Format::ParseDate(text, c);
            // This must stop the test, since the next lines read the value.
            ASSERT_TRUE(back) << text;
            EXPECT_EQ(Time::FormatDay(*back), "2031-12-31") << text;
            // The short date carries no time, so what comes back is not the full moment and the
            // day alone is compared.
            if (std::string_view(pattern) != "d") {
                EXPECT_EQ(*back, t) << text;
            }
        }
    }
}

// The stored form read directly against the general reading (which the leading blank forces):
// days past a month's end, leap days, hours and seconds out of range, stray characters.
TEST(FormatParseDate, StoredFormReadsAsTheGeneralReading) {
    // With this culture "12.30.15" is a valid time, under the invariant one it is not. Both
    // readings have to make the same distinction.
    Culture dotted = Culture::Invariant();
    dotted.TimeSeparator = ".";
    // 2024 is a leap year and 1900 is not, so February 29 must pass for one and fail for the
    // other. 0000 and 9999 are the ends of what four digits can hold.
    const char* pieces[] = {"2024", "0000", "9999", "1900"};
    // February and December cover a short month and the last one; 13, 00 and "1x" must be refused.
    const char* months[] = {"01", "02", "12", "13", "00", "1x"};
    const char* days[] = {"01", "28", "29", "30", "31", "32", "00"};
    const char* clocks[] = {"00:00:00", "23:59:59", "24:00:00", "12:60:00", "12:00:60", "12.30.15", "1a:00:00"};
    // The list type is spelled out because one pointer is to a const culture and the other is not,
    // which leaves no common type to deduce. Together the loops try 2 * 4 * 6 * 7 * 7 * 3 = 7056
    // texts.
    for (const Culture* c : std::initializer_list<const Culture*>{&Culture::Invariant(), &dotted})
        for (const char* y : pieces)
            for (const char* m : months)
                for (const char* d : days)
                    for (const char* t : clocks)
                        for (const char* sep : {"T", " ", "t"}) {
                            const std::string text = std::string(y) + "-" + m + "-" + d + sep + t;
                            const auto direct = Format::ParseDateZoned(text, *c);
                            const auto general = Format::ParseDateZoned(" " + text, *c);
                            // Agreement is what counts here, so a rule changed in one reading has
                            // to be changed in the other. The test stops at a mismatch, because
                            // the lines below read both results after checking just one.
                            ASSERT_EQ(direct.has_value(), general.has_value()) << text;
                            if (direct) {
                                EXPECT_EQ(direct->Clock, general->Clock) << text;
                                EXPECT_EQ(direct->OffsetMinutes, general->OffsetMinutes) << text;
                            }
                        }
}
