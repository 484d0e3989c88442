/*
 * Covers the engine's IPv4 handling from text to lookup: strict address parsing, CIDR lists turned
 * into network and mask pairs, membership in those ranges, and the looser net number of the first
 * two octets. Tables fix the edge cases of each step. The last test uses random ranges instead and
 * compares the lookup in a sorted list with a plain walk over the unsorted one.
 */
#include "core/engine/engine.h"

#include <gtest/gtest.h>

#include <random>

using namespace Tarrow::Core;

// Exactly four decimal numbers from 0 to 255 are taken, without leading zeros, signs, white space
// or anything after them. The short, hexadecimal and octal forms that inet_aton reads must fail.
TEST(Nets, TryV4TakesStrictDottedQuadsOnly) {
    struct Good {
        const char* text;
        uint32_t value;
    };
    const Good good[] = {
        {"1.2.3.4", 0x01020304u},         {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu}, {"203.0.113.5", 0xCB007105u},
        {"10.0.0.10", 0x0A00000Au},
    };
    for (const Good& g : good) EXPECT_EQ(Engine::TryV4(g.text), std::optional<uint32_t>(g.value)) << g.text;

    // Views rather than C strings, since the entry with the NUL needs its length of 8 to keep that
    // last byte.
    const std::string_view bad[] = {
        "",
        "10",
        "1.2.3",
        "1.2.3.4.5",
        "0x7f.1",
        "0x7f.0.0.1",
        "0177.0.0.1",
        "01.2.3.4",
        "1.2.3.04",
        "256.1.1.1",
        "1.2.3.256",
        "1.2.3.1000",
        " 1.2.3.4",
        "1.2.3.4 ",
        "1..3.4",
        "1.2.3.",
        ".1.2.3",
        "+1.2.3.4",
        "1.2.3.-4",
        "::1",
        "2001:db8::1",
        "::ffff:1.2.3.4",
        "1.2.3.4/8",
        "1.2.3.4:80",
        "\xEF\xBC\x91.2.3.4",              // a full-width digit
        std::string_view("1.2.3.4\0", 8),  // an embedded NUL
        "4294967295",
        "1.2.65535",
    };
    for (std::string_view b : bad) EXPECT_FALSE(Engine::TryV4(b).has_value()) << '"' << b << '"';
}

// An unreadable text is dropped without an error and the rest keep their order, repeats included.
// The address part is strict, but the length may carry white space or a sign, so "/-0" is length 0
// and covers everything.
TEST(Nets, NetsSkipsWhatIsNoCidrAndClearsHostBits) {
    const std::vector<std::string> texts = {
        "10.0.0.0/33",
        "10.0.0.0",
        "300.1.2.3/8",
        "10.0.0.0/-1",
        "10.0.0.0/x",
        "10.0.0.0/8/9",
        "/8",
        "10.0.0.0/",
        "2001:db8::/32",
        "10.0.0.0/99999999999999999999",
        "10.1.2.3/8",          // host bits cleared
        "0.0.0.0/0",           // everything
        "192.0.2.7/32",        // one address
        "198.51.100.77/ 24 ",  // white space around the length
        "198.51.100.77/+25",   // and a sign
        "203.0.113.9/-0",
        "172.16.5.4/12",
    };
    const std::vector<Range> expected = {
        {0x0A000000u, 0xFF000000u}, {0u, 0u}, {0xC0000207u, 0xFFFFFFFFu}, {0xC6336400u, 0xFFFFFF00u},
        {0xC6336400u, 0xFFFFFF80u}, {0u, 0u}, {0xAC100000u, 0xFFF00000u},
    };
    EXPECT_EQ(Engine::Nets(texts), expected);
    EXPECT_TRUE(Engine::Nets({}).empty());
}

TEST(Nets, InNets) {
    const auto ranges = Engine::Nets({"10.0.0.0/8", "192.0.2.7/32"});
    const auto all = Engine::Nets({"0.0.0.0/0"});
    struct Case {
        const char* address;
        bool inRanges, inAll;
    };
    const Case cases[] = {
        {"10.0.0.0", true, true},
        {"10.255.255.255", true, true},
        {"11.0.0.0", false, true},
        {"9.255.255.255", false, true},
        {"192.0.2.7", true, true},
        {"192.0.2.8", false, true},
        {"255.255.255.255", false, true},
        {"0.0.0.0", false, true},
        {"2001:db8::1", false, false},
        {"::ffff:10.0.0.1", false, false},
        {"", false, false},
        {"10.1", false, false},
        {"010.0.0.1", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Engine::InNets(c.address, ranges), c.inRanges) << c.address;
        EXPECT_EQ(Engine::InNets(c.address, all), c.inAll) << c.address;
        EXPECT_FALSE(Engine::InNets(c.address, {})) << c.address;
    }
}

// The result is (first * 256) | second, or -1 if either number cannot be read or the second has no
// dot after it: "1.2." gives 258, but "1.2" gives -1. What follows that dot is not looked at.
TEST(Nets, Net16) {
    struct Case {
        const char* address;
        // Has to be 64 bits wide: 2147483647 * 256 does not fit in 32.
        int64_t net;
    };
    const Case cases[] = {
        {"203.0.113.5", 51968},
        {"1.2.3.4", 258},
        {"1.2.", 258},
        {"0.0.0.0", 0},
        {" 1 . 2 .x", 258},  // white space and a sign around each number are allowed
        {"+1.+2.3", 258},
        {"300.400.1.1", 77200},            // no octet is tested against 255: (300 * 256) | 400
        {"-1.5.0", -251},                  // (-256) | 5
        {"2147483647.1.0", 549755813633},  // in 64 bits: no overflow
        {"2147483648.1.0", -1},            // beyond a 32-bit number
        {"1.99999999999999999999.0", -1},
        {"10", -1},
        {"1.2", -1},
        {"", -1},
        {".1.2.3", -1},
        {"1..3", -1},
        {"a.b.c", -1},
        {"2001:db8::1", -1},
        {"::ffff:1.2.3.4", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Engine::Net16(c.address), c.net) << '"' << c.address << '"';
}

// The search by halves over the sorted list answers as a walk over the list as given, for lists
// with nested, repeated and adjacent ranges.
TEST(Nets, SortedLookupAnswersAsTheWalk) {
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::vector<Range> given;
        const int n = 1 + static_cast<int>(random() % 400);
        for (int i = 0; i < n; ++i) {
            // Lengths run from 8 to 32, so the shift below is at most 24; length 24 shifts by 8
            // and gives 0xFFFFFF00.
            const int length = 8 + static_cast<int>(random() % 25);
            const uint32_t mask = static_cast<uint32_t>(0xFFFFFFFFull << (32 - length));
            const uint32_t base = (random() % 4 == 0 && !given.empty()) ? given[random() % given.size()].Network
                                                                         : 0x0A000000u | (random() & 0x00FFFFFFu);
            // The base is masked because the walk compares (a & Mask) with Network, which could
            // never be equal if host bits were left in.
            given.push_back({base & mask, mask});
        }
        const std::vector<Range> sorted = Engine::SortNets(given);
        for (int probe = 0; probe < 2000; ++probe) {
            const uint32_t a = probe % 2 ? 0x0A000000u | (random() & 0x00FFFFFFu)
                                         : given[random() % given.size()].Network + (random() % 512);
            bool walked = false;
            for (const Range& r : given) walked |= (a & r.Mask) == r.Network;
            ASSERT_EQ(Engine::InNets(a, sorted), walked) << "round " << round << " address " << a;
        }
    }
}
