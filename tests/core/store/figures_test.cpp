/*
 * Checks the figures that the store computes from a document: the site list, page rows, events,
 * cards, engine totals, the funnel and the trend. Documents are built in memory with CitedPage,
 * SetCounts and Timeline. Totals over all time come from the counts on the pages, while the week,
 * the day, events and trends come from the timeline, and neither fills the other. A test that
 * looks at both has to set both. Tests with time windows declare a QueryClock first, which holds
 * the present at noon on 2024-05-01.
 */
#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/store/json.h"
#include "core/store/store.h"
#include "store/query_docs.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

std::vector<std::string> HostsOf(const std::vector<Store::SiteRow>& rows) {
    return Column(rows, &Store::SiteRow::Host);
}

}  // namespace

TEST(Figures, SiteListSortsByCitationsThenHostAndCopiesTheProperty) {
    TarrowDoc doc;
    SiteDoc& b = Store::Site(doc, "b.com");
    CitedPage(b, "/1", {{"ChatGPT", 2}, {"Perplexity (spoof)", 1}}, 4);
    CitedPage(b, "/2", {}, 1);
    b.Lines = 77;
    b.LastScan = "2024-04-30T08:00:00";
    b.FirstEvent = "2024-04-01T00:00:00";
    b.LastEvent = "2024-04-29T00:00:00";
    // The reference b is not used from here on, as adding a property can move the ones already
    // there.
    CitedPage(Store::Site(doc, "a.com"), "/x", {{"ChatGPT", 3}});
    CitedPage(Store::Site(doc, "B.com"), "/x", {{"ChatGPT", 3}});  // ties: "B" sorts before "a"
    CitedPage(Store::Site(doc, "z.com"), "/x", {{"Claude (unverifiable)", 9}});
    Store::Site(doc, "empty.com");

    const auto rows = Store::SiteList(doc);
    // The counts are 9, 3, 3, 3 and 0. The three equal ones are sorted by host in byte order,
    // where upper case comes before lower case.
    EXPECT_EQ(HostsOf(rows), (std::vector<std::string>{"z.com", "B.com", "a.com", "b.com", "empty.com"}));
    const Store::SiteRow& row = rows[3];
    EXPECT_EQ(row.Citations, 3);  // every label counts
    EXPECT_EQ(row.Visits, 5);
    EXPECT_EQ(row.Pages, 2);
    EXPECT_EQ(row.Lines, 77);
    EXPECT_EQ(row.LastScan, "2024-04-30T08:00:00");
    EXPECT_EQ(row.FirstEvent, "2024-04-01T00:00:00");
    EXPECT_EQ(row.LastEvent, "2024-04-29T00:00:00");
    EXPECT_FALSE(row.DisplayName);
    EXPECT_FALSE(rows[4].LastScan);
    EXPECT_EQ(rows[4].Pages, 0);
}

TEST(Figures, CountsBeyondTheIntRangeSaturate) {
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    // One less than the maximum, so each count is valid alone and any two of them overflow a plain
    // int.
    const int32_t big = std::numeric_limits<int32_t>::max() - 1;
    CitedPage(s, "/1", {{"ChatGPT", big}, {"Perplexity", big}}, big);
    CitedPage(s, "/2", {{"ChatGPT", big}}, big);
    const auto site = Store::SiteList(doc).at(0);
    EXPECT_EQ(site.Citations, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(site.Visits, std::numeric_limits<int32_t>::max());
    // The counts of a single page can overflow too, here ChatGPT and Perplexity on "/1".
    EXPECT_EQ(Store::Rows(doc, std::nullopt).at(0).Total, std::numeric_limits<int32_t>::max());
    // Saturation works per label: Perplexity appears on one page only and keeps its exact count.
    EXPECT_EQ(Entries(Store::CardData(doc, "a.com").AllTime),
              (Pairs{{"ChatGPT", std::numeric_limits<int32_t>::max()}, {"Perplexity", big}}));
}

TEST(Figures, RowsFollowDocumentAndPageOrder) {
    TarrowDoc doc;
    SiteDoc& b = Store::Site(doc, "b.com");
    PageDoc& z = CitedPage(b, "/z", {{"Perplexity", 1}, {"ChatGPT", 2}}, 3);
    z.Clicks = 4.5;
    z.Impr = 120;
    z.Pos = 7.25;
    CitedPage(b, "/a", {});
    CitedPage(Store::Site(doc, "a.com"), "/m", {{"ChatGPT", 1}});

    const auto rows = Store::Rows(doc, std::nullopt);
    ASSERT_EQ(rows.size(), 3u);
    // "/z" was added before "/a" and b.com before a.com, so sorting by either name would fail
    // here.
    EXPECT_EQ(rows[0].Host + rows[0].Path, "b.com/z");
    EXPECT_EQ(rows[1].Host + rows[1].Path, "b.com/a");
    EXPECT_EQ(rows[2].Host + rows[2].Path, "a.com/m");
    EXPECT_EQ(Entries(rows[0].Cites), (Pairs{{"Perplexity", 1}, {"ChatGPT", 2}}));
    // The total adds the citations, 1 + 2. The visits happen to be 3 as well but are a separate
    // figure.
    EXPECT_EQ(rows[0].Total, 3);
    EXPECT_EQ(rows[0].Visits, 3);
    EXPECT_EQ(rows[0].Clicks, 4.5);
    EXPECT_EQ(rows[0].Impr, 120);
    EXPECT_EQ(rows[0].Pos, 7.25);
    EXPECT_EQ(rows[1].Total, 0);
}

// The filter compares hosts exactly and selects properties without reordering them.
TEST(Figures, HostFilterSelectsPropertiesByExactHost) {
    QueryClock clock;
    TarrowDoc doc;
    for (const char* host : {"b.com", "a.com"}) {
        SiteDoc& s = Store::Site(doc, host);
        CitedPage(s, "/p", {{"ChatGPT", 1}}, 1);
        // Each host gets a page and a timeline record, because the queries below draw on different
        // ones.
        Timeline(s, std::string("k-") + host, "2024-04-30T00:00:00", "ChatGPT");
    }
    struct Case {
        const char* name;
        Store::HostFilter filter;
        std::vector<std::string> hosts;
    };
    // An absent filter selects every property, whereas an empty set selects none. The two must not
    // be treated alike.
    const Case cases[] = {
        {"absent", std::nullopt, {"b.com", "a.com"}},
        {"both, other order", Hosts({"a.com", "b.com"}), {"b.com", "a.com"}},
        {"one", Hosts({"a.com"}), {"a.com"}},
        {"case differs", Hosts({"A.com"}), {}},
        {"unknown host", Hosts({"c.com"}), {}},
        {"empty set", Store::HostSet(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Column(Store::Rows(doc, c.filter), &Store::PageRow::Host), c.hosts);
        // Equal times keep document order.
        EXPECT_EQ(Column(Store::Events(doc, c.filter, 10), &Store::EventRow::Host), c.hosts);
        const auto n = static_cast<int32_t>(c.hosts.size());
        // The numbers are known paths, crawled paths, cited pages, and pages both cited and
        // visited. Nothing was crawled here, so the second is 0 throughout.
        EXPECT_EQ(Store::GetFunnel(doc, c.filter), (Store::Funnel{n, 0, n, n}));
        const auto trend = Store::Trend(doc, c.filter, 30);
        // Both records fall on one day, so the hosts are added up in a single trend row.
        EXPECT_EQ(trend.empty() ? 0 : trend[0].Total, n);
        EXPECT_EQ(Store::Ratios(doc, c.filter).empty() ? 0 : Store::Ratios(doc, c.filter)[0].Citations, n);
    }
}

TEST(Figures, CardCountsWindowsWithTheBoundaryInside) {
    QueryClock clock;
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    // The page counts deliberately disagree with the timeline below, so a figure taken from the
    // wrong source shows up.
    PageDoc& a = CitedPage(s, "/a", {{"ChatGPT", 5}, {"Perplexity (spoof)", 2}}, 2);
    SetCounts(a.Arr, {{"ChatGPT", 3}, {"ChatGPT (unverified)", 4}});
    PageDoc& b = CitedPage(s, "/b", {{"Perplexity", 1}, {"ChatGPT", 1}});
    SetCounts(b.Arr, {{"Perplexity", 1}});
    CitedPage(s, "/c", {{"ChatGPT", 0}}, 3);
    // The null name still counts as a file, which is why the card reports 3.
    s.Files = StrList{"x.log", std::nullopt, "y.log"};
    SetCounts(s.ExtRefs, {{"blog.example", 2}});
    s.Lines = 1234;
    s.LastScan = "2024-05-01T13:00:00";
    struct Entry {
        const char* time;
        const char* label;
    };
    const Entry entries[] = {
        {"2024-04-24T12:00:00", "ChatGPT"},             // exactly 7 days old: in the week
        {"2024-04-24T11:59:59", "ChatGPT"},             // a second older: in neither
        {"2024-04-30T12:00:00", "Perplexity (spoof)"},  // exactly 24 hours old: week and day
        {"2024-04-30T11:59:59", "Perplexity"},          // week only
        {"2024-05-01T11:59:59", "ChatGPT"},             // week and day
    };
    int k = 0;
    for (const Entry& e : entries) Timeline(s, "k" + std::to_string(k++), e.time, e.label);

    const Store::Card card = Store::CardData(doc, "a.com");
    EXPECT_EQ(card.Host, "a.com");
    EXPECT_FALSE(card.DisplayName);
    EXPECT_EQ(card.LastScan, "2024-05-01T13:00:00");
    // ChatGPT is 5 + 1 + 0 over the three pages. Labels stand in the order in which they are first
    // met.
    EXPECT_EQ(Entries(card.AllTime), (Pairs{{"ChatGPT", 6}, {"Perplexity (spoof)", 2}, {"Perplexity", 1}}));
    EXPECT_EQ(Entries(card.Week), (Pairs{{"ChatGPT", 2}, {"Perplexity (spoof)", 1}, {"Perplexity", 1}}));
    EXPECT_EQ(Entries(card.Day), (Pairs{{"Perplexity (spoof)", 1}, {"ChatGPT", 1}}));
    EXPECT_EQ(Entries(card.ExtRefs), (Pairs{{"blog.example", 2}}));
    EXPECT_EQ(card.Lines, 1234);
    // Leaves out the spoofed label: 6 for ChatGPT and 1 for Perplexity. For the week the same rule
    // gives 2 + 1.
    EXPECT_EQ(card.Verified, 7);
    EXPECT_EQ(card.VerifiedWeek, 3);
    // "/c" has a ChatGPT count of 0, and a count of zero does not make a page cited.
    EXPECT_EQ(card.CitedPages, 2);
    EXPECT_EQ(card.Visits, 5);
    EXPECT_EQ(card.Files, 3);
    EXPECT_EQ(card.Arrivals, 4);  // "ChatGPT (unverified)" does not count

    // The host must match exactly, and an unknown one is an error here and not an empty card.
    EXPECT_THROW(Store::CardData(doc, "A.com"), std::invalid_argument);
}

TEST(Figures, EventsKeepTheLatestNewestFirst) {
    TarrowDoc doc;
    Store::Site(doc, "a.com");
    Store::Site(doc, "b.com");  // the map's storage moves when it grows: take references after
    SiteDoc& a = Store::Site(doc, "a.com");
    SiteDoc& b = Store::Site(doc, "b.com");
    const auto base = *Time::ParseIso("2024-04-01T00:00:00");
    // More records than the cap of 5000 used below, so 3000 of them have to be dropped.
    const int n = 8000;
    for (int j = 0; j < n; ++j) {
        // 7919 shares no factor with 8000, so the products modulo 8000 reach every number from 0
        // to 7999 exactly once.
        const int i = static_cast<int>((static_cast<int64_t>(j) * 7919) % n);  // every i once, shuffled
        // Host, label and path all follow from i, so the checks below can work out every field
        // from the position alone.
        Timeline(i % 2 ? b : a, "k" + std::to_string(i), Time::FormatIso(base + std::chrono::seconds(i)),
                 i % 3 ? "ChatGPT" : "Perplexity (spoof)", i % 5 ? "/p" : nullptr);
    }
    const auto rows = Store::Events(doc, std::nullopt, 5000);
    ASSERT_EQ(rows.size(), 5000u);
    for (int r = 0; r < 5000; ++r) {
        // Row 0 must be record 7999 and row 4999 record 3000. The 3000 oldest are the ones left
        // out.
        const int i = n - 1 - r;
        ASSERT_EQ(rows[r].Time, Time::FormatIso(base + std::chrono::seconds(i))) << r;
        ASSERT_EQ(rows[r].Host, i % 2 ? "b.com" : "a.com");
        ASSERT_EQ(rows[r].Engine, i % 3 ? "ChatGPT" : "Perplexity (spoof)");
        ASSERT_EQ(rows[r].Verified, i % 3 != 0);
        ASSERT_EQ(rows[r].Path, i % 5 ? "/p" : "");  // a two-text entry has no path
    }
    EXPECT_EQ(Store::Events(doc, std::nullopt, 9000).size(), 8000u);
    // A cap of zero or below gives no events, and is not read as "no limit".
    EXPECT_TRUE(Store::Events(doc, std::nullopt, 0).empty());
    EXPECT_TRUE(Store::Events(doc, std::nullopt, -1).empty());
}

TEST(Figures, EventsWithEqualTimesKeepDocumentOrder) {
    TarrowDoc doc;
    // Creating b.com first puts it ahead of a.com in the document, so a tie broken by host name
    // would be noticed.
    Store::Site(doc, "b.com");
    Store::Site(doc, "a.com");
    SiteDoc& b = Store::Site(doc, "b.com");
    SiteDoc& a = Store::Site(doc, "a.com");
    Timeline(b, "k1", "2024-04-01T00:00:00", "Perplexity", "/1");
    Timeline(b, "k2", "2024-04-01T00:00:00", "ChatGPT", "/2");
    Timeline(a, "k3", "2024-04-01T00:00:00", "DuckAssist", "/3");
    Timeline(a, "k4", "2024-04-02T00:00:00", "ChatGPT", "/4");
    EXPECT_EQ(Column(Store::Events(doc, std::nullopt, 5000), &Store::EventRow::Path),
              (std::vector<std::string>{"/4", "/1", "/2", "/3"}));
    // A cap that cuts into equal times keeps the earliest of them in document order.
    EXPECT_EQ(Column(Store::Events(doc, std::nullopt, 2), &Store::EventRow::Path),
              (std::vector<std::string>{"/4", "/1"}));
    EXPECT_EQ(Column(Store::Events(doc, std::nullopt, 3), &Store::EventRow::Path),
              (std::vector<std::string>{"/4", "/1", "/2"}));
}

TEST(Figures, EnginesSumCardsInTheFiltersOrder) {
    QueryClock clock;
    TarrowDoc doc;
    SiteDoc& a = Store::Site(doc, "a.com");
    CitedPage(a, "/p", {{"ChatGPT", 4}});
    Timeline(a, "a1", "2024-05-01T10:00:00", "ChatGPT");
    Timeline(a, "a2", "2024-04-26T10:00:00", "ChatGPT");
    SiteDoc& b = Store::Site(doc, "b.com");
    CitedPage(b, "/p", {{"Perplexity", 2}, {"ChatGPT", 1}});
    Timeline(b, "b1", "2024-04-26T10:00:00", "Perplexity");
    Timeline(b, "b2", "2024-05-01T10:00:00", "ChatGPT");

    // The filter's order decides which labels come first: Perplexity leads because b.com is named
    // first. The unknown x.com is skipped without an error, although CardData would throw for it.
    const Store::EngineTotals inFilterOrder = Store::Engines(doc, Hosts({"b.com", "x.com", "a.com"}));
    EXPECT_EQ(Entries(inFilterOrder.AllTime), (Pairs{{"Perplexity", 2}, {"ChatGPT", 5}}));
    // ChatGPT has one record from b.com and two from a.com. The records of April 26 are five days
    // old, so they count for the week but not for the day.
    EXPECT_EQ(Entries(inFilterOrder.Week), (Pairs{{"Perplexity", 1}, {"ChatGPT", 3}}));
    EXPECT_EQ(Entries(inFilterOrder.Day), (Pairs{{"ChatGPT", 2}}));

    const Store::EngineTotals all = Store::Engines(doc, std::nullopt);
    // Without a filter the properties come in document order, so ChatGPT from a.com now leads.
    EXPECT_EQ(Entries(all.AllTime), (Pairs{{"ChatGPT", 5}, {"Perplexity", 2}}));
    EXPECT_EQ(Entries(all.Week), (Pairs{{"ChatGPT", 3}, {"Perplexity", 1}}));

    const Store::EngineTotals none = Store::Engines(doc, Hosts({"x.com"}));
    EXPECT_TRUE(none.AllTime.empty() && none.Week.empty() && none.Day.empty());
}

TEST(Figures, FunnelCountsPagesAndCrawledPaths) {
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    CitedPage(s, "/cited-visited", {{"ChatGPT", 1}}, 2);  // no crawler record
    CitedPage(s, "/cited-crawled", {{"Perplexity (spoof)", 1}});
    // Visited, but its count of zero means not cited, so it adds to the paths and to neither of
    // the citation figures.
    CitedPage(s, "/visited-only", {{"ChatGPT", 0}}, 5);
    s.Ingest->insert_or_assign("/cited-crawled", IngestDoc());
    s.Ingest->insert_or_assign("/crawled-only", IngestDoc());  // no page of the property
    // Four paths are known, counting the crawled one that has no page. Two were crawled, two were
    // cited, and only "/cited-visited" was both cited and visited.
    EXPECT_EQ(Store::GetFunnel(doc, std::nullopt), (Store::Funnel{4, 2, 2, 1}));

    SiteDoc& t = Store::Site(doc, "b.com");  // the same paths on another property count again
    CitedPage(t, "/cited-visited", {{"ChatGPT", 1}}, 1);
    EXPECT_EQ(Store::GetFunnel(doc, std::nullopt), (Store::Funnel{5, 2, 3, 2}));
}

TEST(Figures, TrendOverThirtyDaysCanHoldThirtyOneDays) {
    QueryClock clock;
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    // Noon thirty days before the fixed present. Steps of 24 hours from here up to the present
    // touch 31 calendar days, because the first and the last are both half days.
    const auto cut = *Time::ParseIso("2024-04-01T12:00:00");
    // Newest first in the timeline: the rows still come oldest day first.
    for (int d = 30; d >= 0; --d)
        Timeline(s, "d" + std::to_string(d), Time::FormatIso(cut + std::chrono::hours(24 * d)), "ChatGPT");
    // On the same calendar day as the cut-off, so a cut by date would let it in and make the first
    // row's count 2.
    Timeline(s, "early", "2024-04-01T11:59:59", "ChatGPT");  // a second before the cut-off
    Timeline(s, "spoof", "2024-04-10T23:59:59", "Perplexity (spoof)");
    Timeline(s, "duck", "2024-04-10T00:00:00", "DuckAssist");

    const auto rows = Store::Trend(doc, std::nullopt, 30);
    ASSERT_EQ(rows.size(), 31u);
    EXPECT_EQ(rows.front().Day, "2024-04-01");
    EXPECT_EQ(Entries(rows.front().ByEngine), (Pairs{{"ChatGPT", 1}}));  // the cut-off itself is inside
    EXPECT_EQ(rows.back().Day, "2024-05-01");
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].Day, rows[i].Day);
    EXPECT_EQ(rows[9].Day, "2024-04-10");
    // Both ends of April 10 fall into one row, and the spoofed label counts in the total.
    EXPECT_EQ(Entries(rows[9].ByEngine),
              (Pairs{{"ChatGPT", 1}, {"Perplexity (spoof)", 1}, {"DuckAssist", 1}}));
    EXPECT_EQ(rows[9].Total, 3);

    const auto week = Store::Trend(doc, std::nullopt, 7);
    // The same effect with seven days: from noon on April 24 to noon on May 1 touches eight dates.
    EXPECT_EQ(week.size(), 8u);
    EXPECT_EQ(week.front().Day, "2024-04-24");
}

// A plain store file may hold null anywhere; every query reads a null as empty.
TEST(Figures, NullsInADocumentReadFromJsonReadAsEmpty) {
    QueryClock clock;
    // Of the timeline entries only "k5" and "k6" are usable. A missing time or label drops the
    // entry, a missing path does not, and texts after the third are ignored.
    const auto doc = Json::Read(R"({"version":2,"sites":{
        "a.com":{"pages":null,"cite_t":null,"ingest":null,"files":null,"ext_refs":null,"last_scan":null},
        "b.com":null,
        "c.com":{"pages":{"/x":null,"/y":{"cites":null,"arr":null,"visits":2}},
                 "ingest":{"/z":null},
                 "cite_t":{"k1":null,"k2":["2024-05-01T00:00:00"],"k3":[null,"ChatGPT","/p"],
                           "k4":["2024-05-01T00:00:00",null,"/p"],"k5":["2024-05-01T01:00:00","ChatGPT",null],
                           "k6":["2024-05-01T02:00:00","ChatGPT","/q","extra"]}}}})");
    ASSERT_TRUE(doc);
    const auto sites = Store::SiteList(*doc);
    EXPECT_EQ(HostsOf(sites), (std::vector<std::string>{"a.com", "b.com", "c.com"}));
    // The null page "/x" still counts as a page. All the visits come from "/y".
    EXPECT_EQ(sites[2].Pages, 2);
    EXPECT_EQ(sites[2].Visits, 2);
    EXPECT_EQ(Store::Rows(*doc, std::nullopt).size(), 2u);
    for (const char* host : {"a.com", "b.com"}) {
        const Store::Card card = Store::CardData(*doc, host);
        EXPECT_TRUE(card.AllTime.empty() && card.Week.empty() && card.ExtRefs.empty());
        EXPECT_EQ(card.Files, 0);
    }
    EXPECT_EQ(Entries(Store::CardData(*doc, "c.com").Day), (Pairs{{"ChatGPT", 2}}));
    const auto events = Store::Events(*doc, std::nullopt, 10);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Path, "/q");
    EXPECT_EQ(events[1].Path, "");
    // The null crawler entry for "/z" counts as crawled, since the key alone decides. Together
    // with "/x" and "/y" that makes three paths, none of them cited.
    EXPECT_EQ(Store::GetFunnel(*doc, std::nullopt), (Store::Funnel{3, 1, 0, 0}));
    EXPECT_EQ(Store::Trend(*doc, std::nullopt, 30).at(0).Total, 2);
    EXPECT_EQ(Entries(Store::Engines(*doc, std::nullopt).Day), (Pairs{{"ChatGPT", 2}}));

    // With the whole collection null the lists come back empty, but asking for one card still
    // throws as for any unknown host.
    const auto noSites = Json::Read(R"({"version":2,"sites":null})");
    ASSERT_TRUE(noSites);
    EXPECT_TRUE(Store::SiteList(*noSites).empty());
    EXPECT_TRUE(Store::Events(*noSites, std::nullopt, 10).empty());
    EXPECT_TRUE(Store::Engines(*noSites, std::nullopt).AllTime.empty());
    EXPECT_THROW(Store::CardData(*noSites, "a.com"), std::invalid_argument);
}
