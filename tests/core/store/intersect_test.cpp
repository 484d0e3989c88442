/*
 * Checks how Store::Intersect joins the citations of one page with its position and click
 * histories inside a window of days. Each test fixes the time with IntersectClock, fills a
 * property through Timeline and SetDays, asks for 30 days and reads two results: the marks, one
 * for each verified citation, and the points, one for each day with a citation or a position
 * entry. Points also checks the position flag while it flattens the series for comparison.
 */
#include "core/store/intersect.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/store/store.h"
#include "store/query_docs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace Tarrow::Core;
using Tarrow::Test::Column;
using Tarrow::Test::Timeline;
using Strings = std::vector<std::string>;

namespace {

// UTC now 2025-05-20T12:00:00: a 30-day window starts on 2025-04-20.
struct IntersectClock {
    IntersectClock() { Clock::SetFixed(*Time::ParseIso("2025-05-20T12:00:00")); }
    // The destructor runs even when an ASSERT leaves the test early, so the fixed time does not
    // leak into later tests.
    ~IntersectClock() { Clock::Reset(); }
};

using DayValues = std::vector<std::pair<std::string, double>>;

void SetDays(std::optional<DocMap<double>>& slot, const DayValues& values) {
    // Starts the slot afresh, so that an empty list gives a history that is present but empty.
    // Days go in as listed, which lets a case store them out of order.
    slot.emplace();
    for (const auto& [day, v] : values) slot->insert_or_assign(day, v);
}

struct Point {
    std::string day;
    int32_t citations;
    double position;  // 0 without one
    friend bool operator==(const Point&, const Point&) = default;
};
// Lets a failed comparison print a day as "2025-05-10 c2 p0" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Point& p) {
    return os << p.day << " c" << p.citations << " p" << p.position;
}

std::vector<Point> Points(const Store::IntersectSeries& s) {
    std::vector<Point> out;
    for (const auto& p : s.Points) {
        // A Point has no flag of its own, so HasPosition must agree with a position other than 0
        // for nothing to be lost.
        EXPECT_EQ(p.HasPosition, p.Position != 0) << p.Day;
        out.push_back({p.Day, p.Citations, p.Position});
    }
    return out;
}

}  // namespace

TEST(Intersect, HostWithoutPropertyGivesAnEmptySeries) {
    IntersectClock clock;
    TarrowDoc doc;
    // The data sits on a.com under the same path, so a lookup that ignored the host would show up
    // in the result.
    Timeline(Store::Site(doc, "a.com"), "k1", "2025-05-10T10:00:00", "ChatGPT", "/p");
    Store::Site(doc, "a.com")
        .Changes->insert_or_assign("/p", std::vector<std::optional<ChangeRec>>{ChangeRec{}});

    const Store::IntersectSeries s = Store::Intersect(doc, "b.com", "/p", 30);
    Store::IntersectSeries expected;
    expected.Host = "b.com";
    expected.Path = "/p";
    EXPECT_EQ(s, expected);
}

TEST(Intersect, CountsVerifiedCitationsOfThePageInTheWindow) {
    IntersectClock clock;
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "a.com");
    // Entered before k2 but later in the day: the marks must come out by time.
    Timeline(site, "k1", "2025-05-10T18:00:00", "ChatGPT", "/p");
    Timeline(site, "k2", "2025-05-10T09:00:00", "Claude", "/p");
    Timeline(site, "k3", "2025-05-11T09:00:00", "Perplexity (spoof)", "/p");
    Timeline(site, "k4", "2025-05-11T09:00:00", "ChatGPT (unverified)", "/p");
    Timeline(site, "k5", "2025-04-19T23:59:59", "ChatGPT", "/p");  // before the window
    Timeline(site, "k6", "2025-04-20T00:00:00", "ChatGPT", "/p");  // its first day
    Timeline(site, "k7", "2025-05-12T09:00:00", "ChatGPT", "/P");  // another page
    Timeline(site, "k8", "2025-05-12T09:00:00", "ChatGPT", nullptr);
    site.CiteT->insert_or_assign("k9", StrList{std::nullopt, "ChatGPT", "/p"});
    // Positions in the window do not bring back a citation from before it.
    SetDays(Store::Page(site, "/p").PosHist, {{"2025-04-25", 30}, {"2025-04-19", 5}});

    const Store::IntersectSeries s = Store::Intersect(doc, "a.com", "/p", 30);
    EXPECT_EQ(Column(s.Marks, &Store::CiteMark::Time),
              (Strings{"2025-04-20T00:00:00", "2025-05-10T09:00:00", "2025-05-10T18:00:00"}));
    EXPECT_EQ(Column(s.Marks, &Store::CiteMark::Engine), (Strings{"ChatGPT", "Claude", "ChatGPT"}));
    // One history day lies in the window: not long, and without a latest position nothing is
    // filled.
    EXPECT_EQ(Points(s),
              (std::vector<Point>{{"2025-04-20", 1, 0}, {"2025-04-25", 0, 30}, {"2025-05-10", 2, 0}}));
    EXPECT_EQ(s.MaxCitations, 2);
    EXPECT_TRUE(s.HasPosition);
    // The 5 of 04-19 lies outside the window, so 30 is both the lowest and the highest position.
    EXPECT_EQ(s.MinPosition, 30);
    EXPECT_EQ(s.MaxPosition, 30);
    EXPECT_FALSE(s.Filled);
    EXPECT_FALSE(s.LongHistory);
    EXPECT_FALSE(s.HasClickHistory);
}

TEST(Intersect, FillRuleFollowsHowLongThePositionsSpan) {
    IntersectClock clock;
    // A history is long from 7 days between its first and last recorded positions, whatever order
    // they are stored in. Only a short one is filled, and only when a latest position exists: in
    // the first case 05-02 has a citation but no position and takes the 8. An entry of 0 records
    // nothing, so 05-20 does not stretch the fourth history to 19 days.
    const struct {
        const char* what;
        DayValues hist;
        double latest;
        bool longHistory, filled;
        std::vector<Point> points;
    } cases[] = {
        {"3 days apart: the latest position fills the other days",
         {{"2025-05-01", 12}, {"2025-05-04", 15}},
         8,
         false,
         true,
         {{"2025-05-01", 0, 12}, {"2025-05-02", 1, 8}, {"2025-05-04", 0, 15}}},
        {"10 days apart: only recorded days have positions",
         {{"2025-05-01", 12}, {"2025-05-11", 15}},
         8,
         true,
         false,
         {{"2025-05-01", 0, 12}, {"2025-05-02", 1, 0}, {"2025-05-11", 0, 15}}},
        {"exactly 7 days apart is long",
         {{"2025-05-08", 15}, {"2025-05-01", 12}},
         8,
         true,
         false,
         {{"2025-05-01", 0, 12}, {"2025-05-02", 1, 0}, {"2025-05-08", 0, 15}}},
        {"a day without a position is charted but is no history day",
         {{"2025-05-01", 12}, {"2025-05-20", 0}},
         8,
         false,
         true,
         {{"2025-05-01", 0, 12}, {"2025-05-02", 1, 8}, {"2025-05-20", 0, 8}}},
        {"no latest position fills nothing",
         {{"2025-05-01", 12}, {"2025-05-04", 15}},
         0,
         false,
         false,
         {{"2025-05-01", 0, 12}, {"2025-05-02", 1, 0}, {"2025-05-04", 0, 15}}},
        {"a history day that is no date makes the history long",
         {{"2025-05-01", 12}, {"2025-05-0x", 15}},
         8,
         true,
         false,
         {{"2025-05-01", 0, 12}, {"2025-05-02", 1, 0}, {"2025-05-0x", 0, 15}}},
    };
    for (const auto& c : cases) {
        TarrowDoc doc;
        SiteDoc& site = Store::Site(doc, "a.com");
        Timeline(site, "k1", "2025-05-02T10:00:00", "ChatGPT", "/p");
        PageDoc& page = Store::Page(site, "/p");
        SetDays(page.PosHist, c.hist);
        page.Pos = c.latest;
        const Store::IntersectSeries s = Store::Intersect(doc, "a.com", "/p", 30);
        EXPECT_EQ(s.LongHistory, c.longHistory) << c.what;
        EXPECT_EQ(s.Filled, c.filled) << c.what;
        EXPECT_EQ(Points(s), c.points) << c.what;
        // The expected range comes from the expected points, so filled values count too: the first
        // case runs from 8 to 15. Points without a position are passed over.
        double lo = 1e9, hi = 0;
        for (const Point& p : c.points)
            if (p.position > 0) lo = std::min(lo, p.position), hi = std::max(hi, p.position);
        EXPECT_EQ(s.MinPosition, lo) << c.what;
        EXPECT_EQ(s.MaxPosition, hi) << c.what;
    }
}

TEST(Intersect, MarksTakeThePositionAndClickBandTheCitationMet) {
    IntersectClock clock;
    // The citation falls on 05-10. Of these days 05-12 comes after it and 05-05 holds no position,
    // so the mark takes the 12 of 05-01 and not the latest 30.
    const DayValues ranked = {{"2025-05-12", 25}, {"2025-05-01", 12}, {"2025-05-05", 0}};
    // Band 0 means no clicks by the day of the citation. With clicks, the band is 1 up to position
    // 10 or without a position, 2 up to 20 and 3 beyond. A click history, once it has entries,
    // replaces the latest clicks: in the second case the 9 are ignored because the history holds
    // nothing but a 0 up to 05-10.
    const struct {
        const char* what;
        DayValues hist;
        double latest;
        DayValues clickHist;
        double clicks;
        double position;
        int32_t band;
        bool deep;
    } cases[] = {
        {"clicks before the day", ranked, 30, {{"2025-05-09", 2}}, 0, 12, 2, false},
        {"clicks only after the day", ranked, 30, {{"2025-05-11", 2}, {"2025-05-03", 0}}, 9, 12, 0, false},
        {"no click history: the latest clicks", ranked, 30, {}, 3, 12, 2, false},
        {"no click history and no clicks", ranked, 30, {}, 0, 12, 0, false},
        {"clicks on the day itself", {{"2025-05-10", 21}}, 0, {{"2025-05-10", 1}}, 0, 21, 3, true},
        {"no earlier history day: the latest position", {{"2025-05-11", 12}}, 22, {}, 1, 22, 3, true},
        {"no position at all", {}, 0, {}, 4, -1, 1, false},
        {"no position and no clicks", {}, 0, {}, 0, -1, 0, false},
        {"exactly 10", {{"2025-05-01", 10}}, 0, {}, 1, 10, 1, false},
        {"exactly 20", {{"2025-05-01", 20}}, 0, {}, 1, 20, 2, false},
    };
    for (const auto& c : cases) {
        TarrowDoc doc;
        SiteDoc& site = Store::Site(doc, "a.com");
        Timeline(site, "k1", "2025-05-10T10:00:00", "ChatGPT", "/p");
        PageDoc& page = Store::Page(site, "/p");
        SetDays(page.PosHist, c.hist);
        SetDays(page.ClickHist, c.clickHist);
        page.Pos = c.latest;
        page.Clicks = c.clicks;
        const Store::IntersectSeries s = Store::Intersect(doc, "a.com", "/p", 30);
        ASSERT_EQ(s.Marks.size(), 1u) << c.what;
        EXPECT_EQ(s.Marks[0].Position, c.position) << c.what;
        EXPECT_EQ(s.Marks[0].Band, c.band) << c.what;
        EXPECT_EQ(s.Marks[0].Deep, c.deep) << c.what;
        EXPECT_EQ(s.HasClickHistory, !c.clickHist.empty()) << c.what;
    }
}

TEST(Intersect, CitationWithoutPageRecordAndTheLastChange) {
    IntersectClock clock;
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "a.com");
    Timeline(site, "k1", "2025-05-10T10:00:00", "ChatGPT", "/p");
    ChangeRec first, second, other;
    first.Date = "2025-03-02";
    second.Date = "2025-05-01";
    other.Date = "2025-05-15";
    // The change records are out of date order, with a null between them. The expected 05-01 is
    // the newest for /p, while the later 05-15 belongs to /q and must not be taken.
    site.Changes->insert_or_assign("/p", std::vector<std::optional<ChangeRec>>{second, std::nullopt, first});
    site.Changes->insert_or_assign("/q", std::vector<std::optional<ChangeRec>>{other});

    const Store::IntersectSeries s = Store::Intersect(doc, "a.com", "/p", 30);
    ASSERT_EQ(s.Marks.size(), 1u);
    // Without a page record there is neither a position nor clicks, hence -1 and band 0.
    EXPECT_EQ(s.Marks[0], (Store::CiteMark{"2025-05-10T10:00:00", "ChatGPT", -1, 0, false}));
    EXPECT_EQ(Points(s), (std::vector<Point>{{"2025-05-10", 1, 0}}));
    EXPECT_FALSE(s.HasPosition);
    EXPECT_EQ(s.LastChange, "2025-05-01");
}
