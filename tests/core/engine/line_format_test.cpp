/*
 * Checks how the engine takes one access-log line apart: matching its shape, classifying and
 * normalising the target, finding referrer and agent, and turning the time into UTC. Where a rule
 * can be put as a pattern or a plain count, random input goes through both the engine and that
 * reference, and the two must agree. Times and paths are tables of input and expected text. The
 * generators have fixed seeds, and a failed random comparison prints its input.
 */
#include "core/engine/engine.h"

#include <re2/re2.h>

#include <gtest/gtest.h>

#include <random>

using namespace Tarrow::Core;

namespace {

// The reference for Engine::MatchLine, with groups for address, time, method, target, status and
// size. No $ closes it, so whatever follows the size, even a broken tail, leaves the match
// standing.
const RE2& LinePattern() {
    static const RE2 re(R"re(^(\S+) \S+ \S+ \[([^\]]+)\] "(\S+) (\S+)[^"]*" (\d{3}) (\S+))re");
    return re;
}

std::string Sv(re2::StringPiece p) { return std::string(p.data(), p.size()); }

// Lines near the format: a well-formed line with random edits, so that both matchers see
// quotes inside the target, missing fields, odd methods and broken tails.
std::string RandomLine(std::mt19937_64& rng) {
    static const std::vector<std::string> ips = {"1.2.3.4", "::1", "-", "a\"b", ""};
    static const std::vector<std::string> methods = {"GET", "POST", "HEAD", "get", "", "G\"T"};
    static const std::vector<std::string> targets = {
        "/", "/a?b=c", "/x\"y", "/q\"", "\"/q", "http://h.com/p", "/a\" 200 1 \"x", "/p\"\" 404 5", "/a]b", ""};
    static const std::vector<std::string> protos = {" HTTP/1.1", "", " HTTP/1.1 extra", " \"", " HTTP/1.0\" 301 9"};
    static const std::vector<std::string> statuses = {"200", "404", "20", "2000", "abc", ""};
    static const std::vector<std::string> sizes = {"123", "-", "", " ", "12 34"};
    static const std::vector<std::string> tails = {"", " \"-\" \"curl/8\"", " \"https://e.com/\" \"Mozilla\"",
                                                   "\t", " \"a\"b\" \"c\""};
    auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
    std::string line = pick(ips) + " - - [10/Oct/2000:13:55:36 -0700] \"" + pick(methods) + " " + pick(targets) +
                       pick(protos) + "\" " + pick(statuses) + " " + pick(sizes) + pick(tails);
    const int edits = static_cast<int>(rng() % 4);
    // The count of 15 takes in the literal's terminating NUL after its 14 characters, so edits can
    // plant a NUL too. The \v is there because RE2's \s leaves it out: it belongs to \S, unlike \f
    // and \r.
    static const std::string alphabet = std::string(" \"[]\t-/0a\v\f\r\x01?", 15);
    // An empty line would make the modulus below zero, hence the second condition.
    for (int e = 0; e < edits && !line.empty(); ++e) {
        const size_t at = rng() % line.size();
        switch (rng() % 3) {
            case 0: line.erase(at, 1); break;
            case 1: line.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
            default: line[at] = alphabet[rng() % alphabet.size()];
        }
    }
    return line;
}

}  // namespace

TEST(LineFormat, HandMatcherAgreesWithThePatternOnGeneratedLines) {
    std::mt19937_64 rng(20240501);
    int matched = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::string line = RandomLine(rng);
        re2::StringPiece g[6];
        // The groups are views into line, so line has to outlive the comparisons below.
        const bool want = RE2::PartialMatch(line, LinePattern(), &g[0], &g[1], &g[2], &g[3], &g[4], &g[5]);
        Engine::LineFields f;
        const bool got = Engine::MatchLine(line, f);
        ASSERT_EQ(got, want) << line;
        if (!want) continue;
        ++matched;
        ASSERT_EQ(std::string(f.Ip), Sv(g[0])) << line;
        ASSERT_EQ(std::string(f.Time), Sv(g[1])) << line;
        ASSERT_EQ(std::string(f.Method), Sv(g[2])) << line;
        ASSERT_EQ(std::string(f.Target), Sv(g[3])) << line;
        ASSERT_EQ(std::string(f.Status), Sv(g[4])) << line;
        ASSERT_EQ(std::string(f.Size), Sv(g[5])) << line;
    }
    EXPECT_GT(matched, 20000);  // the generator must exercise the matching side too
}

TEST(LineFormat, AssetAndPixelAgreeWithTheirPatterns) {
    // An extension counts only right before a ? or the end of the text: "a.js" and "a.jpg?" match,
    // while "a.json" and "a.woff3" do not. The parts below are chosen to join into such near
    // misses.
    const RE2 asset(R"((?i)\.(css|js|png|jpe?g|gif|svg|ico|webp|woff2?)(\?|$))");
    const RE2 pixel(R"((?i)/px\.php(\?|$))");
    std::mt19937_64 rng(7);
    static const std::vector<std::string> parts = {"/", "a", ".", "css", "CSS", "js", "json", "jpeg", "jpg", "jpg?",
                                                   "woff", "woff2", "woff3", "?", "px", ".php", "PX.PHP", "x"};
    for (int i = 0; i < 100000; ++i) {
        std::string t;
        const int n = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < n; ++k) t += parts[rng() % parts.size()];
        ASSERT_EQ(Engine::IsAsset(t), RE2::PartialMatch(t, asset)) << t;
        ASSERT_EQ(Engine::IsPixel(t), RE2::PartialMatch(t, pixel)) << t;
        // The combined answer must equal the two single ones, which were just held against the
        // patterns.
        const Engine::TargetKind kind = Engine::KindOfTarget(t);
        ASSERT_EQ(kind.Asset, Engine::IsAsset(t)) << t;
        ASSERT_EQ(kind.Pixel, Engine::IsPixel(t)) << t;
    }
}

TEST(LineFormat, RefererAndAgentAreTheFourthAndSixthQuotedPieces) {
    std::string_view ref, agent;
    Engine::RefAndAgent(R"(1.2.3.4 - - [x] "GET / HTTP/1.1" 200 5 "https://e.com/" "Mozilla/5.0")", ref, agent);
    EXPECT_EQ(ref, "https://e.com/");
    EXPECT_EQ(agent, "Mozilla/5.0");
    // Both views still hold the previous call's values, so this also shows that missing pieces are
    // reset to empty.
    Engine::RefAndAgent(R"(1.2.3.4 - - [x] "GET / HTTP/1.1" 200 5)", ref, agent);
    EXPECT_EQ(ref, "");
    EXPECT_EQ(agent, "");
    // The fifth quote has no partner, so the agent runs to the end of the line.
    Engine::RefAndAgent(R"(a "b" "c" "d)", ref, agent);
    EXPECT_EQ(ref, "c");
    EXPECT_EQ(agent, "d");
    // Against the quotes counted one by one, on lines of every length and quote place.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 50000; ++i) {
        std::string line(rng() % 200, 'x');
        for (int q = static_cast<int>(rng() % 9); q > 0 && !line.empty(); --q)
            line[rng() % line.size()] = '"';
        std::vector<size_t> at;
        // Six quotes are enough: the agent lies between the fifth and the sixth.
        for (size_t k = 0; k < line.size() && at.size() < 6; ++k)
            if (line[k] == '"') at.push_back(k);
        // Gives the text after quote number open, counted from 0, up to the next quote or the
        // line's end, and an empty view if there is no such quote. For the line a "b" "c" "d the
        // quotes stand at 2, 4, 6, 8 and 10, so piece(4) starts at 11 and ends at the size, 12,
        // giving d.
        auto piece = [&](size_t open) {
            const size_t end = open + 1 < at.size() ? at[open + 1] : line.size();
            return open < at.size() ? std::string_view(line).substr(at[open] + 1, end - at[open] - 1)
                                    : std::string_view();
        };
        Engine::RefAndAgent(line, ref, agent);
        ASSERT_EQ(ref, piece(2)) << line;
        ASSERT_EQ(agent, piece(4)) << line;
    }
}

// The offset is taken away from the local time to reach UTC: 13:55:36 -0700 becomes 20:55:36, and
// 02:00 +0530 falls back to 20:30 of the day before, here even of the year before.
TEST(LineFormat, TimesConvertToUtcOrNull) {
    struct Case {
        const char* raw;
        const char* want;
    } cases[] = {
        {"10/Oct/2000:13:55:36 -0700", "2000-10-10T20:55:36"},
        {"10/Oct/2000:13:55:36 +0000", "2000-10-10T13:55:36"},
        {"10/Oct/2000:13:55:36", "2000-10-10T13:55:36"},  // no offset counts as UTC
        {"01/Jan/2024:02:00:00 +0530", "2023-12-31T20:30:00"},
        {"31/Dec/2023:23:30:00 -0100", "2024-01-01T00:30:00"},
        {"10/oct/2000:13:55:36 +0000", "2000-10-10T13:55:36"},
        {"10/Oct/2000:13:55:36 x0100", "2000-10-10T14:55:36"},  // any other sign character subtracts
        {"29/Feb/2023:00:00:00 +0000", "-"},
        {"1/Oct/2000:13:55:36 +0000", "-"},
        {"10/Okt/2000:13:55:36 +0000", "-"},
        {"10/Oct/2000:24:00:00 +0000", "-"},
        {"10/Oct/2000:13:55:36 +07", "-"},
        {"10/Oct/2000:13:55:36  -0700", "-"},
        {"10/Oct/2000:13:55:36 +ab00", "-"},
        {"01/Jan/0001:00:00:00 +0100", "-"},  // before the first representable instant
        // Sign, hours and minutes are characters, not bytes: a sign of several bytes counts once.
        {"10/Oct/2000:13:55:36 \u22120100", "2000-10-10T14:55:36"},  // U+2212 minus sign
        {"10/Oct/2000:13:55:36 \u00B10130", "2000-10-10T15:25:36"},
        {"10/Oct/2000:13:55:36 \U0001D7D90100", "2000-10-10T14:55:36"},
        {"10/Oct/2000:13:55:36 \xC3" "0100", "2000-10-10T14:55:36"},  // an invalid byte is one character
        {"10/Oct/2000:13:55:36 +01\u00E9", "-"},
        {"10/Oct/2000:13:55:36 +\u00E90100", "-"},
        {"10/Oct/2000:13:55:36 \u2212010", "-"},
        {"", "-"},
    };
    // A null result is shown as "-", which no converted time can equal.
    for (const auto& c : cases) EXPECT_EQ(Engine::ToUtcIso(c.raw).value_or("-"), c.want) << c.raw;
}

// Scheme and host go only if the scheme is in lower case and a host follows; otherwise the text
// stays as it is. A path left empty becomes "/": "?q=1" loses its query and nothing remains.
// Percent escapes are not decoded.
TEST(LineFormat, PathsLoseSchemeHostQueryAndFragmentOnly) {
    struct Case {
        const char* target;
        const char* want;
    } cases[] = {
        {"/blog/post/?utm_source=x", "/blog/post/"},
        {"https://example.com/blog#top", "/blog"},
        {"http://example.com", "/"},
        {"HTTP://example.com/x", "HTTP://example.com/x"},
        {"/A%20b", "/A%20b"},
        {"?q=1", "/"},
        {"", "/"},
        {"https:///x", "https:///x"},
    };
    for (const auto& c : cases) EXPECT_EQ(Engine::NormPath(c.target), c.want) << c.target;
}
