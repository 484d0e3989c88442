/*
 * Pins the exact bytes the JSON writer produces, since the expected texts are compared whole.
 * Strings and doubles are checked both through their free functions and through JsonWriter, which
 * must agree. WriteJson is then checked on nlohmann documents, in the compact and indented
 * layouts. Values that JSON cannot express must raise JsonWriteError instead of producing text.
 */
#include "core/base/json_write.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace Tarrow::Core;

namespace {

std::string Quoted(std::string_view s) {
    std::string out;
    AppendJsonString(out, s);
    return out;
}

// The reference text for doubles: std::to_chars without a precision gives the shortest form that
// reads back to the same value. It writes no terminating NUL, so the returned end pointer sets the
// string's length.
std::string ToChars(double v) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + 64, v).ptr);
}

}  // namespace

TEST(JsonWrite, EscapesAsTheStoreFormatWants) {
    // Inputs are std::string so that the row built with an explicit length keeps its NUL byte.
    // Code points above U+FFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
    // bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain text 0-9 /path?a=b;c", "\"plain text 0-9 /path?a=b;c\""},
        {"\"", "\"\\u0022\""},
        {"\\", "\"\\\\\""},
        {"&'+<>`", "\"\\u0026\\u0027\\u002B\\u003C\\u003E\\u0060\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001F\\u007F\""},
        {"caf\xC3\xA9", "\"caf\\u00E9\""},
        {"\xE2\x82\xAC", "\"\\u20AC\""},
        {"\xEF\xBF\xBF", "\"\\uFFFF\""},
        {"\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""},
        {"\xF4\x8F\xBF\xBF", "\"\\uDBFF\\uDFFF\""},
        // Bytes that are not UTF-8 become U+FFFD rather than invalid JSON.
        {"a\xFF"
         "b",
         "\"a\\uFFFDb\""},
        {"\xC3", "\"\\uFFFD\""},
        {"\xED\xA0\x80", "\"\\uFFFD\\uFFFD\\uFFFD\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Quoted(c.in), c.out) << c.in;
        JsonWriter w;
        w.String(c.in);
        EXPECT_EQ(w.Take(), c.out) << c.in;
    }
    // Long texts take the same road in pieces.
    const std::string longText = std::string(70000, 'x') + "<\xC3\xA9>" + std::string(70000, 'y');
    JsonWriter w;
    w.String(longText);
    EXPECT_EQ(w.Take(),
              "\"" + std::string(70000, 'x') + "\\u003C\\u00E9\\u003E" + std::string(70000, 'y') + "\"");
}

TEST(JsonWrite, DoublesInTheirShortestForm) {
    // Plain or exponent notation is chosen by length, with plain winning a tie: 0.0001 takes six
    // characters against five for 1e-04, while 0.00012 and 1.2e-04 both take seven.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal itself is already
    // rounded to ...992.
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {3, "3"},
        {-3, "-3"},
        {0, "0"},
        {-0.0, "-0"},
        {0.5, "0.5"},
        {12.34, "12.34"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"},
        {123456789012.0, "123456789012"},
        {9007199254740993.0, "9007199254740992"},
        {1e6, "1e+06"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {1e-7, "1e-07"},
        {0.0001, "1e-04"},
        {0.00012, "0.00012"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonDouble(c.v), c.text);
        JsonWriter w;
        w.Double(c.v);
        EXPECT_EQ(w.Take(), c.text);
    }
}

// The quick road for short decimals must give exactly what std::to_chars gives, and read back.
TEST(JsonWrite, DoublesAgreeWithToChars) {
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    // A failed ASSERT leaves only this lambda, so the loops below go on to the next value. The
    // text comparison also covers the sign of zero, which the numeric one cannot see because -0.0
    // equals 0.0.
    auto check = [](double v) {
        const std::string text = JsonDouble(v);
        ASSERT_EQ(text, ToChars(v)) << std::hexfloat << v;
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    };
    for (int i = 0; i < 200000; ++i) {
        const int places = static_cast<int>(rng() % 8);
        const double scale = std::pow(10.0, places);
        const auto whole = static_cast<int64_t>(rng() % 100000000000ull);
        // The modulus is a power of two from 2^10 to 2^49, which spreads the magnitudes; dividing
        // by 10^0 to 10^7 then gives decimals with at most seven places.
        check(static_cast<double>(whole % (int64_t{1} << (10 + rng() % 40))) / scale);
        check(-static_cast<double>(rng() % 100000) / scale);
        // Random bits reach exponents the decimal cases never do; NaN and infinity are dropped
        // because they have no JSON text.
        uint64_t bits = rng();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) check(any);
        // Dividing by up to 2^39 gives binary fractions, many of which need long decimal
        // expansions.
        check(std::ldexp(static_cast<double>(rng() % 1000000), -static_cast<int>(rng() % 40)));
    }
    for (double v :
         {1e-5, 9.9999e-6, 1e15, 999999999999999.9, 1125899906842624.0, 1125899906842623.5, 1e14 + 0.5})
        check(v);
}

TEST(JsonWrite, NonFiniteDoublesFail) {
    for (double v :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        JsonWriter w;
        EXPECT_THROW(w.Double(v), JsonWriteError);
        // The same value inside a document must fail too, even after a valid element.
        EXPECT_THROW(WriteJson(nlohmann::ordered_json::array({1, v})), JsonWriteError);
    }
}

TEST(JsonWrite, CompactAndIndentedLayouts) {
    // One sequence of calls serves both layouts, so they can differ only in white space.
    auto write = [](JsonWriter& w) {
        w.BeginObject();
        w.Key("a");
        w.Int(1);
        w.Key("empty");
        w.BeginObject();
        w.EndObject();
        w.Key("list");
        w.BeginArray();
        w.BeginArray();
        w.EndArray();
        w.Null();
        w.Bool(true);
        w.Bool(false);
        w.UInt(18446744073709551615ull);
        // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit
        // literal before the minus is applied.
        w.Int(-9223372036854775807 - 1);
        w.EndArray();
        w.Key("k+");
        w.String("v");
        w.EndObject();
    };
    JsonWriter compact;
    write(compact);
    EXPECT_EQ(
        compact.Take(),
        R"({"a":1,"empty":{},"list":[[],null,true,false,18446744073709551615,-9223372036854775808],"k\u002B":"v"})");

    JsonWriter indented(JsonLayout::Indented, "\r\n");
    write(indented);
    EXPECT_EQ(indented.Take(),
              "{\r\n  \"a\": 1,\r\n  \"empty\": {},\r\n  \"list\": [\r\n    [],\r\n    null,\r\n    true,\r\n"
              "    false,\r\n    18446744073709551615,\r\n    -9223372036854775808\r\n  ],\r\n  "
              "\"k\\u002B\": \"v\"\r\n}");

    JsonWriter empty(JsonLayout::Indented);
    empty.BeginArray();
    empty.EndArray();
    EXPECT_EQ(empty.Take(), "[]");
}

TEST(JsonWrite, DocumentModelValues) {
    // ordered_json keeps insertion order, so "z<" must come out before "a".
    nlohmann::ordered_json j;
    j["z<"] = "caf\xC3\xA9 + \xF0\x9F\x98\x80";
    j["a"] = nlohmann::ordered_json::array({1, -2, 3.0, 0.25, nullptr, true});
    j["big"] = 18446744073709551615ull;
    j["none"] = nlohmann::ordered_json::object();
    j["nested"] = {{"list", nlohmann::ordered_json::array()}};
    EXPECT_EQ(WriteJson(j),
              "{\"z\\u003C\":\"caf\\u00E9 \\u002B \\uD83D\\uDE00\",\"a\":[1,-2,3,0.25,null,true],"
              "\"big\":18446744073709551615,\"none\":{},\"nested\":{\"list\":[]}}");
    EXPECT_EQ(WriteJson(j["nested"], JsonLayout::Indented), "{\n  \"list\": []\n}");
    EXPECT_EQ(WriteJson(nlohmann::ordered_json::array({1, 2}), JsonLayout::Indented), "[\n  1,\n  2\n]");
    // Binary values exist in nlohmann's model but have no JSON form.
    EXPECT_THROW(WriteJson(nlohmann::ordered_json::binary({1, 2})), JsonWriteError);
}
