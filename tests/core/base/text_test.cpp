/*
 * Pins down helpers that work on UTF-8 bytes and the reading and printing of time stamps.
 * Non-ASCII input is spelled as byte escapes, so the expectations do not depend on the encoding of
 * the source. ParseInt and ParseIso answer bad input with an empty result rather than a default
 * number or time, which the tests check as false. No test leaves state behind, so they can run in
 * any order.
 */
#include "core/base/text.h"
#include "core/base/time.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;

TEST(Text, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(Text::ToLowerAscii("AbC-\xC3\x84"), "abc-\xC3\x84");  // Ä stays as it is
    EXPECT_TRUE(Text::EqualsIgnoreCase("/ROBOTS.txt", "/robots.TXT"));
    // C3 84 and C3 A4 are the two cases of one letter, yet they differ here because bytes above
    // 0x7F are compared as they are.
    EXPECT_FALSE(Text::EqualsIgnoreCase("\xC3\x84", "\xC3\xA4"));
    EXPECT_TRUE(Text::ContainsLowerNeedle("https://WWW.Google.com/", "google"));
    EXPECT_FALSE(Text::ContainsLowerNeedle("goog", "google"));
}

TEST(Text, CodePointsNeverCutASequence) {
    const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
    EXPECT_EQ(Text::CodePoints(s), 4u);
    EXPECT_EQ(Text::FirstCodePoints(s, 2), "a\xC3\xA9");
    // The third code point takes four bytes, so the result is 1 + 2 + 4 = 7 bytes long.
    EXPECT_EQ(Text::FirstCodePoints(s, 3), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(Text::FirstCodePoints(s, 10), s);
}

TEST(Text, RepairsInvalidUtf8WithOneReplacementPerMaximalSubpart) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xE2\x82", r},                      // a sequence cut short is one subpart
        {"\xE2\x82" "A", r + "A"},
        {"\xED\xA0\x80", r + r + r},          // surrogates are not valid UTF-8
        {"\xC0\xAF", r + r},                  // overlong form
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::RepairUtf8(c.in), c.out) << c.in;
        // A text is valid exactly when repair leaves it unchanged, so one table serves both
        // functions.
        EXPECT_EQ(Text::IsValidUtf8(c.in), c.in == c.out) << c.in;
    }
}

TEST(Text, TrimsAsciiAndUnicodeSpaces) {
    EXPECT_EQ(Text::Trim(" \t x y \r\n"), "x y");
    // C2 A0 is the no-break space and E3 80 80 the ideographic space; a trim that looks at single
    // ASCII bytes would keep both.
    EXPECT_EQ(Text::Trim("\xC2\xA0x\xE3\x80\x80"), "x");
    EXPECT_EQ(Text::Trim("   "), "");
}

TEST(Text, ParsesIntegersTheInvariantWay) {
    EXPECT_EQ(Text::ParseInt(" 07 "), 7);
    EXPECT_EQ(Text::ParseInt("-7"), -7);
    EXPECT_EQ(Text::ParseInt("+32"), 32);
    EXPECT_EQ(Text::ParseInt("-9223372036854775808"), INT64_MIN);
    // One above INT64_MAX: overflow gives no value instead of wrapping or clamping.
    EXPECT_FALSE(Text::ParseInt("9223372036854775808"));
    EXPECT_FALSE(Text::ParseInt(""));
    EXPECT_FALSE(Text::ParseInt("+"));
    EXPECT_FALSE(Text::ParseInt("0x10"));
    EXPECT_FALSE(Text::ParseInt("1 2"));
}

TEST(Time, RoundTripsTimeTextsAndTicks) {
    const auto t = Time::ParseIso("2024-02-29T23:59:59");
    ASSERT_TRUE(t);
    EXPECT_EQ(Time::FormatIso(*t), "2024-02-29T23:59:59");
    EXPECT_EQ(Time::FormatDay(*t), "2024-02-29");
    EXPECT_EQ(Time::FormatIso7(*t), "2024-02-29T23:59:59.0000000");
    EXPECT_EQ(Time::ParseIso("2024-05-01T13:45:00Z"), Time::ParseIso("2024-05-01T13:45:00"));
    EXPECT_EQ(Time::ParseIso("2024-05-01"), Time::ParseIso("2024-05-01T00:00:00"));
    // 2023 is not a leap year, so the day is checked against the month and year, not just against
    // 31.
    EXPECT_FALSE(Time::ParseIso("2023-02-29T00:00:00"));
    EXPECT_FALSE(Time::ParseIso("2024-05-01T24:00:00"));
    EXPECT_FALSE(Time::ParseIso("2024-05-01T10:00"));
    EXPECT_EQ(Time::Ticks(*Time::ParseIso("0001-01-01T00:00:00")), 0);
    // A tick is 100 ns, counted from year 1: 719162 days * 86400 s * 10000000 ticks.
    EXPECT_EQ(Time::Ticks(*Time::ParseIso("1970-01-01T00:00:00")), 621355968000000000LL);
}
