/*
 * Checks in brief how texts become IPv4 ranges, how addresses are looked up in them, and how an
 * address gives its 16-bit net number.
 */
#include "core/engine/engine.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;

TEST(Nets, RangesClearHostBitsAndSkipBadTexts) {
    const auto r = Engine::Nets({"10.1.2.3/8", "10.0.0.0/33", "10.0.0.0", "300.1.2.3/8", "0.0.0.0/0", "1.2.3.4/ 32"});
    ASSERT_EQ(r.size(), 3u);
    // The host bits 1.2.3 are cleared, and the ranges keep the order of their texts.
    EXPECT_EQ(r[0], (Range{0x0A000000u, 0xFF000000u}));
    EXPECT_EQ(r[1], (Range{0u, 0u}));
    EXPECT_EQ(r[2], (Range{0x01020304u, 0xFFFFFFFFu}));
    EXPECT_TRUE(Engine::InNets("255.255.255.255", {r[1]}));
    EXPECT_FALSE(Engine::InNets("2001:db8::1", {r[1]}));
    EXPECT_FALSE(Engine::InNets("10.0.0.1", {}));
    for (const char* bad : {"10", "0x7f.1", "1.2.3", "1.2.3.4.5", "1.2.3.256", "", " 1.2.3.4"})
        EXPECT_FALSE(Engine::TryV4(bad)) << bad;
    // 203 * 256 + 0 = 51968.
    EXPECT_EQ(Engine::Net16("203.0.113.5"), 51968);
    EXPECT_EQ(Engine::Net16("2001:db8::1"), -1);
    EXPECT_EQ(Engine::Net16("10"), -1);
    EXPECT_EQ(Engine::Net16(".1.2"), -1);
}
