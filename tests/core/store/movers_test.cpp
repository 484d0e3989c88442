/*
 * Checks two read-only queries of the store: the verdict given to a group of addresses, and the
 * pages whose citations have just begun or have stopped. The verdict tests pass plain counts and
 * compare the full text, so the culture in force is part of the input. The mover tests build a
 * document in memory, fix the clock, then compare rows in order. Culture and clock are shared by
 * the whole process, so guard objects set them first and put them back when the test ends.
 */
#include "core/base/culture.h"
#include "core/store/intel.h"
#include "core/store/store.h"
#include "store/query_docs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

// Puts a culture in force for the lifetime of the object.
class CultureInForce {
public:
    // The old culture is copied in the initializer, before the body replaces it. The other way
    // round, the object would save its own culture and the destructor would restore nothing.
    explicit CultureInForce(const Culture& c) : saved_(Culture::Current()) { Culture::SetCurrent(c); }
    ~CultureInForce() { Culture::SetCurrent(saved_); }

private:
    Culture saved_;
};

// Host and path are joined because the same path occurs on two sites: "a.com/new" and "b.com/new"
// must stay apart. Row order is kept, so one comparison checks both content and sorting.
std::vector<std::string> Keys(const std::vector<Store::MoverRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.Host + r.Path);
    return out;
}

// These texts are only the tails of the messages. The head, up to the number or percentage, is
// spelled out in each case because it varies with the counts and the culture.
const char* const kEngineRange =
    " IPs fall inside a range a real answer engine publishes. That is the strongest signal this panel can "
    "produce. It is STILL NOT COUNTED as a citation \u2014 a fan-out is not a fetch-to-answer, and proving "
    "that would take evidence this log does not carry.";
const char* const kRented =
    " dispersion), and NOT ONE of them is in a published engine range. That scatter is the product a proxy "
    "reseller sells. No answer engine rents residential proxies to read your site \u2014 they serve from "
    "their own cloud and they tell you where. This is a scraper wearing a browser.";
const char* const kEstate =
    " dispersion). One operator, one infrastructure \u2014 but no IP in any published engine range. "
    "Consistent with an engine fanning out from a block nobody has documented, and equally consistent with "
    "one cloud-hosted scraper. UNPROVEN. Not counted.";
const char* const kMixed =
    " dispersion), none in a published engine range. Neither one estate nor a full proxy pool. Unclassified "
    "\u2014 and it says so rather than picking one to look decisive.";

}  // namespace

// The order of the rules matters: no addresses, then in-range addresses, then no network count,
// then the share of networks to addresses. So -3 addresses with 2 in range are still UNKNOWN. For
// the share, 4 of 10 is 40 percent and already rented, 2 of 8 is 25 percent and still one estate,
// and 3 of 10 falls between them.
TEST(ShadowVerdict, FirstMatchingRuleGivesVerdictAndText) {
    CultureInForce invariant(Culture::Invariant());
    struct Case {
        int32_t ips, nets, inRange;
        std::string verdict, why;
    } cases[] = {
        {0, 5, 0, "UNKNOWN", "no IPs recorded"},
        {-3, 5, 2, "UNKNOWN", "no IPs recorded"},
        // In-range addresses win over a missing network count.
        {10, 0, 2, "ENGINE RANGE", std::string("2 of 10") + kEngineRange},
        {10, 0, 0, "UNKNOWN", "scanned before networks were counted. Re-scan the log and this classifies."},
        // The thresholds are inclusive.
        {10, 4, 0, "RENTED PROXIES",
         std::string("10 IPs scattered across 4 unrelated networks (40 %") + kRented},
        {8, 2, 0, "ONE ESTATE", std::string("8 IPs out of only 2 networks (25 %") + kEstate},
        {12, 1, 0, "ONE ESTATE", std::string("12 IPs out of only 1 network (8 %") + kEstate},
        // 12.5 percent rounds away from zero.
        {8, 1, 0, "ONE ESTATE", std::string("8 IPs out of only 1 network (13 %") + kEstate},
        {10, 3, 0, "MIXED", std::string("10 IPs across 3 networks (30 %") + kMixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ips) + "/" + std::to_string(c.nets) + "/" + std::to_string(c.inRange));
        const auto [verdict, why] = Store::ShadowVerdict(c.ips, c.nets, c.inRange);
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(why, c.why);
    }
}

// The separators are set so that grouping would show up as "12.000". Pattern 1 puts no space
// before the percent sign, so 3000 of 12000 reads "25%" here and "25 %" under the invariant
// culture.
TEST(ShadowVerdict, NumbersFollowTheCurrentCulture) {
    Culture c;
    c.GroupSeparator = ".";
    c.DecimalSeparator = ",";
    c.PercentPositivePattern = 1;  // "n%"
    CultureInForce german(c);
    // Whole numbers are written without grouping.
    EXPECT_EQ(Store::ShadowVerdict(12000, 3000, 0).Why,
              std::string("12000 IPs out of only 3000 networks (25%") + kEstate);
    // One network for 12000 addresses would be one estate, but the 1500 in range are looked at
    // first.
    EXPECT_EQ(Store::ShadowVerdict(12000, 1, 1500).Why, std::string("1500 of 12000") + kEngineRange);
}

// Now 2024-05-01T12:00:00: the 7-day cut-off is 2024-04-24T12:00:00, the 14-day one 2024-04-17T12:00:00.
TEST(Movers, SplitsPagesByFirstAndLastCitation) {
    QueryClock clock;
    TarrowDoc doc;
    SiteDoc& a = Store::Site(doc, "a.com");
    // Both labels count towards the row's citations, the unverifiable one included: 2 + 1 = 3.
    CitedPage(a, "/new", {{"ChatGPT", 2}, {"Claude (unverifiable)", 1}});
    Timeline(a, "k1", "2024-04-30T10:00:00", "ChatGPT", "/new");
    Timeline(a, "k2", "2024-04-01T12:00:00", "Perplexity", "/quiet");
    // Added after k1 but earlier in time, so the first citation has to be found by comparing
    // times, not by taking the first entry.
    Timeline(a, "k3", "2024-04-28T00:00:00", "Claude (unverifiable)", "/new");  // first, 3.5 days ago
    Timeline(a, "k4", "2024-04-11T00:00:00", "Perplexity", "/quiet");           // last, 20.5 days ago
    Timeline(a, "k5", "2024-04-01T12:00:00", "ChatGPT", "/mid");
    Timeline(a, "k6", "2024-04-21T12:00:00", "ChatGPT", "/mid");  // last 10 days ago: neither
    // Exactly on the 7-day cut-off still counts as new.
    Timeline(a, "k7", "2024-04-24T12:00:00", "ChatGPT", "/at-new-cut");
    Timeline(a, "k8", "2024-04-02T00:00:00", "ChatGPT", "/at-quiet-cut");
    // Exactly on the 14-day cut-off is not yet quiet, and the first citation on 2 April is too old
    // to be new, so this page is in neither list.
    Timeline(a, "k9", "2024-04-17T12:00:00", "ChatGPT", "/at-quiet-cut");
    Timeline(a, "k10", "2024-04-30T00:00:00", "ChatGPT", nullptr);  // no path: ignored
    // An entry without a time gives its page no first or last citation, so "/null-time" appears in
    // neither list.
    a.CiteT->insert_or_assign("k11", StrList{std::nullopt, "ChatGPT", "/null-time"});
    CitedPage(a, "/quiet", {{"Perplexity", 5}});
    SiteDoc& b = Store::Site(doc, "b.com");
    // The key k1 is also used on a.com; timelines belong to a site, so the two do not collide.
    // Without a page record the row is still made, with 0 citations.
    Timeline(b, "k1", "2024-04-29T00:00:00", "Gemini", "/new");  // no page record

    const auto [newly, quiet] = Store::Movers(doc, std::nullopt, 7, 14);
    // New pages come latest first citation first: 29 April, 28 April, 24 April.
    EXPECT_EQ(Keys(newly), (std::vector<std::string>{"b.com/new", "a.com/new", "a.com/at-new-cut"}));
    ASSERT_EQ(newly.size(), 3u);
    EXPECT_EQ(newly[1],
              (Store::MoverRow{"a.com", "/new", "2024-04-28T00:00:00", "2024-04-30T10:00:00", 3, 0}));
    EXPECT_EQ(newly[0].Citations, 0);
    EXPECT_EQ(newly[2].First, "2024-04-24T12:00:00");
    ASSERT_EQ(quiet.size(), 1u);
    // A quiet row leaves the first time empty and counts whole days: 20.5 days of silence become
    // 20.
    EXPECT_EQ(quiet[0], (Store::MoverRow{"a.com", "/quiet", std::nullopt, "2024-04-11T00:00:00", 5, 20}));

    const auto onlyB = Store::Movers(doc, Hosts({"b.com"}), 7, 14);
    EXPECT_EQ(Keys(onlyB.Newly), std::vector<std::string>{"b.com/new"});
    EXPECT_TRUE(onlyB.Quiet.empty());
}

// Sorting uses the whole days, not the exact times. "/tie-a" has been silent an hour longer than
// "/tie-z", but both come to 16 days, so the order in which they were met decides. An unreadable
// time still makes a quiet row, and its 0 days put it last.
TEST(Movers, QuietRowsLongestSilenceFirstTiesInFirstMetOrder) {
    QueryClock clock;
    TarrowDoc doc;
    SiteDoc& a = Store::Site(doc, "a.com");
    Timeline(a, "k1", "2024-04-11T12:00:00", "ChatGPT", "/twenty");
    Timeline(a, "k2", "2024-04-15T12:00:00", "ChatGPT", "/tie-z");
    Timeline(a, "k3", "2024-04-06T12:00:00", "ChatGPT", "/twenty-five");
    Timeline(a, "k4", "2024-04-15T11:00:00", "ChatGPT", "/tie-a");     // 16.04 days
    Timeline(a, "k5", "2024-02-30T00:00:00", "ChatGPT", "/bad-time");  // no such day: 0 days
    const auto quiet = Store::Movers(doc, std::nullopt, 7, 14).Quiet;
    EXPECT_EQ(Keys(quiet), (std::vector<std::string>{"a.com/twenty-five", "a.com/twenty", "a.com/tie-z",
                                                     "a.com/tie-a", "a.com/bad-time"}));
    EXPECT_EQ(Column(quiet, &Store::MoverRow::DaysQuiet), (std::vector<int32_t>{25, 20, 16, 16, 0}));
}
