#include "core/base/small_str.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Tarrow::Core {
namespace {

// Texts on both sides of the inline room, and the empty text, which is not null.
TEST(SmallStr, KeepsTextsOfEveryLengthThroughCopiesAndMoves) {
    for (size_t len : {0u, 1u, 14u, 15u, 16u, 40u}) {
        std::string text(len, 'a');
        for (size_t i = 0; i < len; ++i) text[i] = static_cast<char>('a' + i % 26);
        SmallStr s(text);
        ASSERT_FALSE(s.IsNull()) << len;
        EXPECT_EQ(s.View(), text) << len;
        SmallStr copy = s;
        SmallStr moved = std::move(s);
        EXPECT_TRUE(s.IsNull()) << len;
        EXPECT_EQ(copy, text) << len;
        EXPECT_EQ(moved, copy) << len;
        copy = moved;  // over a text of the same kind
        copy = copy;
        EXPECT_EQ(copy.String(), text) << len;
        SmallStr fromStr{Str(text)};
        EXPECT_EQ(fromStr, text) << len;
        moved = SmallStr("short");
        EXPECT_EQ(moved, "short") << len;
    }
}

TEST(SmallStr, NullEqualsOnlyNull) {
    const SmallStr null, empty("");
    EXPECT_TRUE(null.IsNull());
    EXPECT_FALSE(empty.IsNull());
    EXPECT_FALSE(null == empty);
    EXPECT_TRUE(null == SmallStr(Str()));
    EXPECT_TRUE(null == static_cast<const char*>(nullptr));
    EXPECT_FALSE(null == std::string_view(""));
    EXPECT_FALSE(null.Opt().has_value());
    EXPECT_EQ(empty.Opt(), std::string());
}

// Many long texts in a growing list: copies share, and every one is released once.
TEST(SmallStr, ListsOfSharedTextsGrowAndShrink) {
    std::vector<SmallStr> list;
    const std::string longText(100, 'x');
    for (int i = 0; i < 1000; ++i)
        list.emplace_back(i % 2 ? SmallStr(longText) : SmallStr(std::to_string(i)));
    std::vector<SmallStr> copy = list;
    list.erase(list.begin(), list.begin() + 500);
    for (size_t i = 0; i < copy.size(); ++i) EXPECT_EQ(copy[i], i % 2 ? longText : std::to_string(i));
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], copy[i + 500]);
}

}  // namespace
}  // namespace Tarrow::Core
