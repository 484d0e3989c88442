/*
 * Fills small documents by hand and compares what Store::GetIntel and Store::GetContamination
 * derive from them: page lists, lag rows, stored rows and headline totals. Helpers put pages,
 * crawler fetches and timeline citations into a SiteDoc, the query runs over a list of hosts, and
 * Keys turns the rows into strings so that one comparison checks both membership and order. Tests
 * that create a QueryClock do so first, because the query measures recency from the current time.
 * The last test uses a real log, scanned and merged, in place of a hand-made document.
 */
#include "core/store/intel.h"
#include "core/base/time.h"
#include "core/engine/engine.h"
#include "core/store/store.h"
#include "store/query_docs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

// Joins host and path with nothing between them, so "a.com" and "/z2" become "a.com/z2".
template <class Row>
std::vector<std::string> Keys(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.Host + r.Path);
    return out;
}

// One property whose pages cover each of the page lists.
void AddPagesSite(TarrowDoc& doc, const std::string& host) {
    // The references z2 and n1 below are used up before the next page goes in, so neither is
    // touched after the page map has grown. Keep that order when adding pages.
    SiteDoc& s = Store::Site(doc, host);
    CitedPage(s, "/z1", {{"Claude (unverifiable)", 2}}, 1);  // no Search Console data at all
    PageDoc& z2 = CitedPage(s, "/z2", {{"ChatGPT", 5}, {"Perplexity", 1}});
    z2.Impr = 40;
    z2.Pos = 3.5;
    // Fetched as well as cited, so it leads the coverage but stays out of the eaten list. The bots
    // are listed as stored: neither the alphabet nor, as /eaten2 shows, the number of fetches
    // orders them.
    Ingested(s, "/z2", {{"GPTBot", 3}, {"ClaudeBot", 2}}, "2024-04-02T00:00:00");
    CitedPage(s, "/clicked", {{"ChatGPT", 1}}).Clicks = 7.9;
    CitedPage(s, "/eaten1", {});
    Ingested(s, "/eaten1", {{"GPTBot", 1}}, "2024-04-03T00:00:00");
    CitedPage(s, "/eaten2", {}).Impr = 100;  // taken, so never in Never
    // Without a first time the page still counts as taken, and its 4 + 5 = 9 fetches put it ahead
    // of /eaten1.
    Ingested(s, "/eaten2", {{"CCBot", 4}, {"GPTBot", 5}}, std::nullopt);
    PageDoc& n1 = CitedPage(s, "/never1", {});
    n1.Impr = 50;
    n1.Clicks = 1.5;
    n1.Pos = 9;
    CitedPage(s, "/never2", {}).Impr = 80;
    CitedPage(s, "/plain", {});
}

// A page first fetched at `ingest`, cited at each of `cites`.
void LagPage(SiteDoc& s, const std::string& path, OptString ingest, const std::vector<std::string>& cites) {
    // The page's own count has to be filled too, since a page with an empty count gets no lag row
    // whatever its timeline says.
    CitedPage(s, path, {{"ChatGPT", static_cast<int32_t>(cites.size())}});
    Ingested(s, path, {{"GPTBot", 1}, {"ClaudeBot", 1}}, std::move(ingest));
    // Path and time together make the key, so pages cited at the same moment do not share an
    // entry.
    for (const auto& t : cites) Timeline(s, path + t, t, "ChatGPT", path.c_str());
}

}  // namespace

TEST(Intel, PageListsAndHeadlineNumbers) {
    QueryClock clock;
    TarrowDoc doc;
    AddPagesSite(doc, "a.com");
    CitedPage(Store::Site(doc, "b.com"), "/z1", {{"Gemini", 2}}, 3);

    // nope.com has no property and adds no rows. The order of this list settles ties, as between
    // the two /z1 pages with 2 citations each.
    const Store::Intel in = Store::GetIntel(doc, {"a.com", "nope.com", "b.com"});
    // Most citations first; the tie keeps host order.
    EXPECT_EQ(Keys(in.Zero), (std::vector<std::string>{"a.com/z2", "a.com/z1", "b.com/z1"}));
    // The expected row borrows the actual Engines, so this line checks the other fields, among
    // them 5 + 1 = 6 citations. The engines are compared on the next line.
    EXPECT_EQ(in.Zero[0], (Store::ZeroRow{"a.com", "/z2", in.Zero[0].Engines, 40, 3.5, 6, 0}));
    EXPECT_EQ(Entries(in.Zero[0].Engines), (Pairs{{"ChatGPT", 5}, {"Perplexity", 1}}));
    EXPECT_EQ(in.Zero[2].Visits, 3);

    // ASSERT, because the lines after it index into the list and must not run on a shorter one.
    ASSERT_EQ(Keys(in.Eaten), (std::vector<std::string>{"a.com/eaten2", "a.com/eaten1"}));
    EXPECT_EQ(in.Eaten[0], (Store::EatenRow{"a.com", "/eaten2", "CCBot, GPTBot", std::nullopt, 9}));
    EXPECT_EQ(in.Eaten[1], (Store::EatenRow{"a.com", "/eaten1", "GPTBot", "2024-04-03T00:00:00", 1}));

    ASSERT_EQ(Keys(in.Never), (std::vector<std::string>{"a.com/never2", "a.com/never1"}));
    EXPECT_EQ(in.Never[1], (Store::NeverRow{"a.com", "/never1", 50, 1.5, 9}));

    // Taken pages first, then most citations; equal keys keep document order.
    EXPECT_EQ(Keys(in.Coverage),
              (std::vector<std::string>{"a.com/z2", "a.com/eaten1", "a.com/eaten2", "a.com/z1", "b.com/z1",
                                        "a.com/clicked", "a.com/never1", "a.com/never2", "a.com/plain"}));
    EXPECT_EQ(in.Coverage[0], (Store::CoverageRow{"a.com", "/z2", "GPTBot, ClaudeBot", 0, 6, true}));
    EXPECT_EQ(in.Coverage[5], (Store::CoverageRow{"a.com", "/clicked", "", 7.9, 1, false}));

    // a.com gives 2 + 6 + 1 and b.com gives 2.
    EXPECT_EQ(in.Kpi.Citations, 11);
    // Cutting each page first would give 7 + 1 = 8.
    EXPECT_EQ(in.Kpi.Clicks, 9);  // 7.9 + 1.5 summed, then cut
    EXPECT_EQ(in.Kpi.Eaten, 2);
    EXPECT_EQ(in.Kpi.Never, 2);
}

TEST(Intel, PagesThatOnlyCrawlersTookAreEatenAndCovered) {
    QueryClock clock;
    TarrowDoc doc;
    SiteDoc& a = Store::Site(doc, "a.com");
    CitedPage(a, "/cited", {{"ChatGPT", 2}});
    Ingested(a, "/cited", {{"GPTBot", 1}}, "2024-04-01T00:00:00");
    // A crawler's fetch makes no page record: these two are in the crawler map alone.
    Ingested(a, "/only-b", {{"GPTBot", 2}}, "2024-04-02T00:00:00");
    // Enters the crawler map after /only-b yet comes out ahead of it, because pages with a record
    // are gone through first.
    CitedPage(a, "/page-eaten", {});
    Ingested(a, "/page-eaten", {{"CCBot", 2}}, std::nullopt);
    // Its 1 + 1 fetches tie with the 2 of /only-b, and it follows because it was stored later,
    // though its name sorts earlier.
    Ingested(a, "/only-a", {{"ClaudeBot", 1}, {"GPTBot", 1}}, std::nullopt);
    SiteDoc& b = Store::Site(doc, "b.com");
    b.Pages.reset();  // a null page map reads as empty
    Ingested(b, "/x", {{"GPTBot", 1}}, "2024-04-03T00:00:00");

    const Store::Intel in = Store::GetIntel(doc, {"a.com", "b.com"});
    // Most fetches first; the ties keep the order of the page pass, then of the crawler map.
    ASSERT_EQ(Keys(in.Eaten),
              (std::vector<std::string>{"a.com/page-eaten", "a.com/only-b", "a.com/only-a", "b.com/x"}));
    EXPECT_EQ(in.Eaten[1], (Store::EatenRow{"a.com", "/only-b", "GPTBot", "2024-04-02T00:00:00", 2}));
    EXPECT_EQ(in.Eaten[2], (Store::EatenRow{"a.com", "/only-a", "ClaudeBot, GPTBot", std::nullopt, 2}));
    EXPECT_EQ(in.Kpi.Eaten, 4);

    ASSERT_EQ(Keys(in.Coverage), (std::vector<std::string>{"a.com/cited", "a.com/page-eaten", "a.com/only-b",
                                                           "a.com/only-a", "b.com/x"}));
    EXPECT_EQ(in.Coverage[3], (Store::CoverageRow{"a.com", "/only-a", "ClaudeBot, GPTBot", 0, 0, true}));
    EXPECT_EQ(in.Coverage[4], (Store::CoverageRow{"b.com", "/x", "GPTBot", 0, 0, true}));
    // Nothing else counts them: no citation, click, lag or page without a crawler.
    EXPECT_EQ(in.Kpi.Citations, 2);
    EXPECT_TRUE(in.Never.empty());
    EXPECT_TRUE(in.Lag.empty());
}

TEST(Intel, HostNamedTwiceCountsTwiceExceptInTheSetQueries) {
    QueryClock clock;
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    CitedPage(s, "/p", {{"ChatGPT", 2}}).Clicks = 1.5;
    Timeline(s, "k1", "2024-04-30T00:00:00", "ChatGPT", "/p");
    s.Lines = 10;
    s.Skipped = 1;

    // Sums and page rows are built host by host, so a repeated host doubles them: 2 + 2 citations
    // and 1.5 + 1.5 clicks. The contamination and the newly cited list treat the hosts as a set,
    // so 10 lines stay 10.
    const Store::Intel in = Store::GetIntel(doc, {"a.com", "a.com"});
    EXPECT_EQ(in.Kpi.Citations, 4);
    EXPECT_EQ(in.Kpi.Clicks, 3);
    EXPECT_EQ(in.Coverage.size(), 2u);
    EXPECT_EQ(in.Contamination.Lines, 10);
    EXPECT_EQ(Keys(in.Newly), std::vector<std::string>{"a.com/p"});

    const Store::Intel none = Store::GetIntel(doc, {"nope.com"});
    EXPECT_EQ(none.Coverage.size(), 0u);
    EXPECT_EQ(none.Contamination, Store::Contamination{});
    EXPECT_TRUE(none.Newly.empty());
    EXPECT_TRUE(none.Kpi.NoMedian);
}

TEST(Intel, LagFromFirstFetchToFirstCitationAtOrAfterIt) {
    QueryClock clock;
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    // A first fetch close to this start makes the row a lower bound, as the page may have been
    // fetched before the coverage begins.
    s.CovFirst = "2024-04-01T00:00:00";
    // The citation before the first fetch is passed over.
    LagPage(s, "/ten", "2024-04-05T00:00:00",
            {"2024-04-06T00:00:00", "2024-04-04T00:00:00", "2024-04-05T10:00:00"});
    LagPage(s, "/thirty", "2024-04-10T00:00:00", {"2024-04-11T06:00:00"});
    LagPage(s, "/start", "2024-04-01T02:00:00", {"2024-04-01T05:00:00"});  // 2 hours in: a lower bound
    // The only citation is a day too early, so there is no lag to measure and no row.
    LagPage(s, "/before", "2024-04-20T00:00:00", {"2024-04-19T00:00:00"});
    LagPage(s, "/no-first", std::nullopt, {"2024-04-19T00:00:00"});
    // April has no 31st, so the first fetch does not parse and the page is left out.
    LagPage(s, "/bad-first", "2024-04-31T00:00:00", {"2024-05-01T00:00:00"});
    LagPage(s, "/uncited", "2024-04-05T00:00:00", {"2024-04-06T00:00:00"});
    s.Pages->at("/uncited")->Cites->clear();  // the page's count rules, not the timeline
    Ingested(s, "/no-page", {{"GPTBot", 1}}, "2024-04-05T00:00:00");
    Timeline(s, "x", "2024-04-06T00:00:00", "ChatGPT", "/no-page");
    Timeline(s, "y", "2024-04-05T01:00:00", "ChatGPT", "/other");  // another page's citation

    const Store::Intel in = Store::GetIntel(doc, {"a.com"});
    ASSERT_EQ(Keys(in.Lag), (std::vector<std::string>{"a.com/start", "a.com/ten", "a.com/thirty"}));
    // Of the three citations, 04-04 is too early and 04-06 is later than 04-05 at 10:00, which
    // leaves 10 hours, or 10 / 24 of a day.
    EXPECT_EQ(in.Lag[1], (Store::LagRow{"a.com", "/ten", "2024-04-05T00:00:00", "2024-04-05T10:00:00",
                                        "GPTBot, ClaudeBot", 10.0 / 24, false}));
    EXPECT_TRUE(in.Lag[0].LowerBound);
    EXPECT_DOUBLE_EQ(in.Lag[0].Days, 3.0 / 24);
    EXPECT_EQ(in.LowerBounds, 1);
    EXPECT_EQ(in.Kpi.LowerBounds, 1);
    EXPECT_FALSE(in.Kpi.NoMedian);
    // With the 3 hours of /start counted in, the median would be 10 hours.
    EXPECT_DOUBLE_EQ(in.Kpi.MedianLagDays, 20.0 / 24);  // 10 and 30 hours; the lower bound stays out
}

TEST(Intel, MedianOfTheLagHours) {
    QueryClock clock;
    // An odd count takes the middle value, so 5, 7 and 100 give 7, where the mean would be above
    // 37. An even count takes the mean of the middle two, so 10 and 30 give 20. Rows that are
    // lower bounds are left out first, which can leave no median at all.
    struct Case {
        std::string covFirst;  // empty: none
        std::vector<int> hours;
        double medianHours;
        bool noMedian;
        int32_t lowerBounds;
    } cases[] = {
        {"", {5, 100, 7}, 7, false, 0},
        {"", {30, 10}, 20, false, 0},
        {"", {}, 0, true, 0},
        // Every first fetch lies within 2 hours of the coverage start.
        {"2024-04-01T00:00:00", {5, 9}, 0, true, 2},
        // A coverage start that does not parse makes no row a lower bound.
        {"2024-04-01Tnoon", {5, 9}, 7, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.covFirst + " " + std::to_string(c.hours.size()));
        TarrowDoc doc;
        SiteDoc& s = Store::Site(doc, "a.com");
        if (!c.covFirst.empty()) s.CovFirst = c.covFirst;
        // Each page is first fetched at the coverage start and cited `hours` later.
        const auto start = *Time::ParseIso("2024-04-01T00:00:00");
        for (size_t i = 0; i < c.hours.size(); ++i)
            LagPage(s, "/p" + std::to_string(i), "2024-04-01T00:00:00",
                    {Time::FormatIso(start + std::chrono::hours(c.hours[i]))});
        const Store::Intel in = Store::GetIntel(doc, {"a.com"});
        // Lower bounds are still listed; they are missing from the median only.
        EXPECT_EQ(in.Lag.size(), c.hours.size());
        EXPECT_DOUBLE_EQ(in.Kpi.MedianLagDays, c.medianHours / 24);
        EXPECT_EQ(in.Kpi.NoMedian, c.noMedian);
        EXPECT_EQ(in.LowerBounds, c.lowerBounds);
    }
}

TEST(Intel, StoredErrorsCrawlersAndSwarms) {
    QueryClock clock;  // the 7-day cut-off is 2024-04-24T12:00:00
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    s.Errors->push_back(ErrRow{"2024-04-02T00:00:00", "GPTBot", "/a", "404", false});
    s.Errors->push_back(ErrRow{std::nullopt, "GPTBot", "/b", "500", true});
    // A null entry yields no row: four entries go in and three come out.
    s.Errors->push_back(std::nullopt);
    s.Errors->push_back(ErrRow{"2024-04-09T00:00:00", "ClaudeBot", "/c", "503", true});
    (*s.Crawlers)["GPTBot"] = CrawlerDoc{"ingest", 10, "2024-04-24T12:00:00", "2024-04-30T00:00:00"};
    (*s.Crawlers)["Googlebot"] = CrawlerDoc{"search", 50, "2024-04-24T11:59:59", "2024-04-30T00:00:00"};
    (*s.Crawlers)["ChatGPT-User"] = CrawlerDoc{"answer", 20, std::nullopt, std::nullopt};
    s.Shadow->push_back(ShadowRow{"2024-04-02T06:00:00", "/s1", 10, 40, 4, 0});
    s.Shadow->push_back(ShadowRow{std::nullopt, "/s2", 0, 3, 0, 0});
    s.Shadow->push_back(ShadowRow{"2024-04-03T00:00:00", "/s3", 8, 9, 2, 1});

    const Store::Intel in = Store::GetIntel(doc, {"a.com"});
    ASSERT_EQ(in.Errors.size(), 3u);
    EXPECT_EQ(in.Errors[0],
              (Store::ErrorRow{"a.com", "2024-04-09T00:00:00", "ClaudeBot", "/c", "503", true}));
    EXPECT_EQ(in.Errors[1].Path, "/a");
    EXPECT_EQ(in.Errors[2], (Store::ErrorRow{"a.com", std::nullopt, "GPTBot", "/b", "500", true}));
    EXPECT_EQ(in.Kpi.ServerErrors, 2);

    EXPECT_EQ(Column(in.Crawlers, &Store::CrawlerRow::Crawler),
              (std::vector<std::string>{"Googlebot", "ChatGPT-User", "GPTBot"}));
    // GPTBot was first seen exactly on the cut-off and is new; Googlebot came one second earlier
    // and is not. A crawler without a first time is not new either.
    EXPECT_EQ(Column(in.Crawlers, &Store::CrawlerRow::IsNew), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(in.Crawlers[2], (Store::CrawlerRow{"a.com", "GPTBot", "ingest", "2024-04-24T12:00:00",
                                                 "2024-04-30T00:00:00", 10, true}));
    EXPECT_EQ(in.NewCrawlers, 1);

    ASSERT_EQ(in.Shadow.size(), 3u);
    // Newest bucket first, the missing one last. Hits do not decide, or /s1 with 40 would lead.
    EXPECT_EQ(Column(in.Shadow, &Store::ShadowOut::Path), (std::vector<OptString>{"/s3", "/s1", "/s2"}));
    const Store::ShadowOut& s1 = in.Shadow[1];
    EXPECT_EQ(s1.Bucket, "2024-04-02T06:00:00");
    EXPECT_EQ((std::vector<int32_t>{s1.Ips, s1.Hits, s1.Nets, s1.InRange}),
              (std::vector<int32_t>{10, 40, 4, 0}));
    EXPECT_EQ(s1.Verdict, "RENTED PROXIES");
    // The verdict takes Ips, Nets and InRange, here 10, 4 and 0; the 40 hits play no part.
    EXPECT_EQ(s1.Why, Store::ShadowVerdict(10, 4, 0).Why);
    EXPECT_EQ(in.Shadow[0].Verdict, "ENGINE RANGE");
    EXPECT_EQ(in.Shadow[2].Verdict, "UNKNOWN");
    EXPECT_EQ(in.Shadow[2].Why, "no IPs recorded");
}

TEST(Contamination, SumsLinesAndReasonsOfTheChosenProperties) {
    TarrowDoc doc;
    SiteDoc& a = Store::Site(doc, "a.com");
    a.Lines = 600;
    a.Skipped = 150;
    a.Dropped->insert_or_assign("tooling egress", 50);
    a.Dropped->insert_or_assign("operator (you)", 100);
    SiteDoc& b = Store::Site(doc, "b.com");
    b.Lines = 400;
    b.Skipped = 100;
    b.Dropped->insert_or_assign("known walker/scanner", 50);
    b.Dropped->insert_or_assign("tooling egress", 50);
    SiteDoc& c = Store::Site(doc, "c.com");
    c.Lines = 0;
    c.Dropped.reset();  // null in the file

    // Without a host filter every property counts: 600 + 400 + 0 lines and 150 + 100 skipped, so
    // 250 of 1000 is 25 percent.
    const auto all = Store::GetContamination(doc, std::nullopt);
    EXPECT_EQ(all.Lines, 1000);
    EXPECT_EQ(all.Skipped, 250);
    EXPECT_DOUBLE_EQ(all.Percent, 25);
    // Most lines first; the tie keeps the order in which the reasons were first met.
    EXPECT_EQ(all.Rows, (std::vector<Store::ContamRow>{
                            {"tooling egress", 100}, {"operator (you)", 100}, {"known walker/scanner", 50}}));

    // The second spelling adds nothing: the lines stay at 400.
    const auto onlyB = Store::GetContamination(doc, Hosts({"b.com", "B.com"}));
    EXPECT_EQ(onlyB.Lines, 400);
    EXPECT_EQ(onlyB.Rows,
              (std::vector<Store::ContamRow>{{"known walker/scanner", 50}, {"tooling egress", 50}}));

    // With 0 lines the share is given as 0 and not as a division by zero, and a null reason map
    // reads as empty.
    const auto empty = Store::GetContamination(doc, Hosts({"c.com"}));
    EXPECT_EQ(empty.Percent, 0);
    EXPECT_TRUE(empty.Rows.empty());
}

TEST(Intel, RealLogScannedAndMerged) {
    const std::string path = RealData("apache-combined-10k.log");
    // The log is optional data, so its absence skips the test and does not fail it.
    if (!Exists(path)) GTEST_SKIP() << "real data not present";
    DataHome home;
    TarrowDoc doc = Store::Load();
    Store::Merge(doc, Engine::Scan({path}));
    const Store::Intel in = Store::GetIntel(doc, {"semicomplete.com"});
    const SiteDoc& site = *doc.Sites->at("semicomplete.com");
    EXPECT_EQ(in.Contamination.Lines, 10000);
    EXPECT_EQ(in.Contamination.Skipped, site.Skipped);
    int64_t dropped = 0;
    for (const auto& row : in.Contamination.Rows) dropped += row.Lines;
    EXPECT_EQ(dropped, site.Skipped);  // the reasons split the excluded lines
    // Paths known from crawlers alone would add rows, as tested above, so equal sizes mean that
    // this log has none without a page record.
    EXPECT_EQ(in.Coverage.size(), site.Pages->size());
    EXPECT_EQ(in.Errors.size(), site.Errors->size());
    ASSERT_FALSE(in.Crawlers.empty());
    EXPECT_TRUE(std::is_sorted(in.Crawlers.begin(), in.Crawlers.end(),
                               [](const auto& a, const auto& b) { return a.Hits > b.Hits; }));
    const auto google = std::find_if(in.Crawlers.begin(), in.Crawlers.end(),
                                     [](const auto& c) { return c.Crawler == "Googlebot"; });
    ASSERT_NE(google, in.Crawlers.end());
    EXPECT_EQ(google->Hits, 543);
}
