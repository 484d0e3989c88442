#include "core/engine/event_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Tarrow::Core::EventList;

std::vector<int> Items(const EventList<int>& list) {
    std::vector<int> out;
    for (int v : list) out.push_back(v);
    return out;
}

EventList<int> Counting(int from, int n) {
    EventList<int> list;
    for (int i = 0; i < n; ++i) list.push_back(from + i);
    return list;
}

TEST(EventList, SpliceKeepsOrderAndEmptiesTheSource) {
    struct Case {
        int left, right;
    };
    // Empty sides, partly filled blocks on both sides, and lists of several blocks.
    for (const Case c : {Case{0, 0}, Case{0, 5}, Case{5, 0}, Case{3, 40}, Case{40, 3}, Case{1000, 777}}) {
        EventList<int> a = Counting(0, c.left), b = Counting(c.left, c.right);
        a.Splice(b);
        EXPECT_TRUE(b.empty());
        ASSERT_EQ(a.size(), static_cast<size_t>(c.left + c.right));
        std::vector<int> want;
        for (int i = 0; i < c.left + c.right; ++i) want.push_back(i);
        EXPECT_EQ(Items(a), want);
        for (int i = 0; i < c.left + c.right; i += 97) EXPECT_EQ(a[static_cast<size_t>(i)], i);
        // Adding after a splice goes to the end, and the source is usable again.
        a.push_back(-1);
        EXPECT_EQ(a.back(), -1);
        EXPECT_EQ(a.size(), static_cast<size_t>(c.left + c.right + 1));
        b.push_back(7);
        EXPECT_EQ(Items(b), std::vector<int>{7});
    }
}

// A trimmed list keeps its events in order, and what is added later neither moves them nor
// is lost; trimming, splicing and adding mix in any order.
TEST(EventList, TrimKeepsEventsAndLaterOnesGoOn) {
    for (int n : {0, 1, 16, 17, 100, 9000}) {
        EventList<std::string> list;
        for (int i = 0; i < n; ++i) list.push_back(std::to_string(i));
        list.Trim();
        ASSERT_EQ(list.size(), static_cast<size_t>(n));
        const std::string* first = n > 0 ? &list[0] : nullptr;
        for (int i = n; i < n + 50; ++i) list.push_back(std::to_string(i));
        EventList<std::string> joined;
        joined.push_back("x");
        joined.Trim();
        joined.Splice(list);
        joined.Trim();
        joined.push_back("y");
        ASSERT_EQ(joined.size(), static_cast<size_t>(n + 52));
        size_t at = 0;
        for (const std::string& e : joined) {
            const std::string want = at == 0 ? "x" : at == joined.size() - 1 ? "y" : std::to_string(at - 1);
            EXPECT_EQ(e, want);
            ++at;
        }
        if (first) {
            EXPECT_EQ(first, &joined[1]);
        }
    }
}

TEST(EventList, EventsNeverMoveWhileTheListGrows) {
    EventList<std::string> list;
    std::vector<const std::string*> at;
    for (int i = 0; i < 5000; ++i) {
        list.push_back(std::to_string(i));
        at.push_back(&list.back());
    }
    EventList<std::string> more;
    more.push_back("x");
    more.Splice(list);
    for (int i = 0; i < 5000; i += 499) EXPECT_EQ(*at[static_cast<size_t>(i)], std::to_string(i));
    EXPECT_EQ(&more[1], at[0]);
    // A copy is a list of its own.
    EventList<std::string> copy = more;
    copy.push_back("y");
    EXPECT_EQ(more.size(), 5001u);
    EXPECT_EQ(copy.back(), "y");
    EXPECT_EQ(copy[0], "x");
}

}  // namespace
