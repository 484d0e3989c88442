/*
 * Checks the per-engine figures drawn from a store document: the ratio rows, the forced citations
 * and the summary that combines them. Each test fills pages with citations, arrivals, visits or
 * forced counts by label, then asks for the rows and totals. Ratio rows take the counts as
 * recorded, while the gap summary separates verified labels from unverified ones and takes forced
 * citations out. Forced citations are either recorded on a page or inferred when nothing explains
 * how the page was found. One test feeds a document read from JSON with nulls in place of its
 * parts.
 */
#include "core/store/json.h"
#include "core/store/store.h"
#include "store/query_docs.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

// The reason decides the grade: the human one is "confirmed", the other two are "likely". The last
// is the reason given to inferred citations. All are compared as whole texts, so a change of
// wording breaks these tests.
const char* const kHuman = "a human was on this page minutes before the fetch";
const char* const kTracking = "url carried tracking parameters";
const char* const kNeverFound = "never crawled, never surfaced -- no way to find it";

// Points into the given vector, so it is valid only while that vector lives unchanged; null when
// the engine has no row.
const Store::RatioRow* Find(const std::vector<Store::RatioRow>& rows, const std::string& engine) {
    for (const auto& r : rows)
        if (r.Engine == engine) return &r;
    return nullptr;
}

std::vector<std::string> EnginesOf(const std::vector<Store::RatioRow>& rows) {
    return Column(rows, &Store::RatioRow::Engine);
}

}  // namespace

// For ChatGPT, 3 citations on "/p" and 2 on "/q" make 5 over 2 pages. Only "/p" was visited, so
// the visit rate is 1 of 2. The 2 visits of "/p" carry no engine and are therefore counted in full
// for both labels.
TEST(Ratios, APageCitedUnderTwoLabelsCountsForBoth) {
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    PageDoc& p = CitedPage(s, "/p", {{"ChatGPT", 3}, {"Perplexity (spoof)", 1}}, 2);
    SetCounts(p.Arr, {{"ChatGPT", 1}});
    CitedPage(s, "/q", {{"ChatGPT", 2}});  // cited, never visited

    const auto rows = Store::Ratios(doc, std::nullopt);
    ASSERT_EQ(EnginesOf(rows), (std::vector<std::string>{"ChatGPT", "Perplexity (spoof)"}));
    const Store::RatioRow& chat = rows[0];
    EXPECT_EQ(chat.Citations, 5);
    EXPECT_EQ(chat.CitedPages, 2);
    EXPECT_EQ(chat.VisitedPages, 1);
    EXPECT_EQ(chat.Visits, 2);
    EXPECT_EQ(chat.Arrivals, 1);  // the arrivals of "ChatGPT" share the label's row
    EXPECT_DOUBLE_EQ(chat.VisitRate, 0.5);
    // Citations per arrival: 5 to 1.
    EXPECT_DOUBLE_EQ(chat.Gap(), 5.0);
    EXPECT_FALSE(chat.SentNobody());
    const Store::RatioRow& spoof = rows[1];
    EXPECT_EQ(spoof.Citations, 1);
    EXPECT_EQ(spoof.CitedPages, 1);
    EXPECT_EQ(spoof.VisitedPages, 1);
    EXPECT_EQ(spoof.Visits, 2);
    EXPECT_DOUBLE_EQ(spoof.VisitRate, 1.0);
    EXPECT_EQ(spoof.Forced, 0);

    const Store::GapSummary gap = Store::Gap(doc, std::nullopt);
    EXPECT_EQ(EnginesOf(gap.Rows), (std::vector<std::string>{"ChatGPT"}));
    EXPECT_EQ(EnginesOf(gap.Unverified), (std::vector<std::string>{"Perplexity (spoof)"}));
    EXPECT_EQ(gap.Verified, 5);
    EXPECT_EQ(gap.All, 6);
    EXPECT_EQ(gap.Arrivals, 1);
    // What remains of all citations once the verified and the forced are taken away: 6 - 5 - 0 =
    // 1.
    EXPECT_EQ(gap.Rejected(), 1);
    EXPECT_DOUBLE_EQ(gap.VerifiedRate(), 5.0 / 6.0);
    EXPECT_DOUBLE_EQ(gap.Gap(), 5.0);
    EXPECT_EQ(gap.UntiedVisits, 1);  // 2 visits, 1 arrival
}

// Without arrivals the gap is 0 rather than a division by zero, so 10 citations with no arrival
// look the same as no citations at all. The sent-nobody flag tells them apart, since it also needs
// at least one citation.
TEST(Ratios, RowComputedMembers) {
    struct Case {
        int32_t citations, arrivals;
        double gap;
        bool sentNobody;
    };
    const Case cases[] = {{10, 0, 0.0, true}, {0, 3, 0.0, false}, {10, 4, 2.5, false}, {0, 0, 0.0, false}};
    for (const Case& c : cases) {
        Store::RatioRow row;
        row.Citations = c.citations;
        row.Arrivals = c.arrivals;
        EXPECT_DOUBLE_EQ(row.Gap(), c.gap) << c.citations << "/" << c.arrivals;
        EXPECT_EQ(row.SentNobody(), c.sentNobody) << c.citations << "/" << c.arrivals;
    }
}

TEST(Ratios, ArrivalsWithoutCitationsMakeTheirOwnRow) {
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    PageDoc& p = CitedPage(s, "/p", {{"ChatGPT", 10}});
    SetCounts(p.Arr, {{"Perplexity", 2}, {"ChatGPT (unverified)", 1}});

    const auto rows = Store::Ratios(doc, std::nullopt);
    // The two rows without citations tie at 0 and keep the order in which the arrivals were
    // recorded.
    ASSERT_EQ(EnginesOf(rows), (std::vector<std::string>{"ChatGPT", "Perplexity", "ChatGPT (unverified)"}));
    const Store::RatioRow* perplexity = Find(rows, "Perplexity");
    EXPECT_EQ(perplexity->Citations, 0);
    EXPECT_EQ(perplexity->Arrivals, 2);
    EXPECT_EQ(perplexity->VisitRate, 0.0);
    EXPECT_EQ(perplexity->Gap(), 0.0);
    EXPECT_FALSE(perplexity->SentNobody());
    EXPECT_TRUE(Find(rows, "ChatGPT")->SentNobody());

    const Store::GapSummary gap = Store::Gap(doc, std::nullopt);
    // Kept for its arrivals when verified; an unverified name without citations is nowhere.
    EXPECT_EQ(EnginesOf(gap.Rows), (std::vector<std::string>{"ChatGPT", "Perplexity"}));
    EXPECT_TRUE(gap.Unverified.empty());
    // The arrival under the unverified name is left out of the total, so 2 and not 3.
    EXPECT_EQ(gap.Arrivals, 2);
    EXPECT_EQ(gap.UntiedVisits, 0);  // no visits: never below 0
}

// Perplexity has 1 citation on each site and reaches 2 only at the second, yet it stays ahead of
// ChatGPT because its place dates from b.com. Limited to a.com it has just 1 and drops to the end.
TEST(Ratios, EqualCitationsKeepTheOrderOfFirstSight) {
    TarrowDoc doc;
    CitedPage(Store::Site(doc, "b.com"), "/1", {{"DuckAssist", 2}, {"Perplexity", 1}});
    CitedPage(Store::Site(doc, "a.com"), "/1", {{"ChatGPT", 2}, {"Google AIO", 3}, {"Perplexity", 1}});
    const auto rows = Store::Ratios(doc, std::nullopt);
    EXPECT_EQ(EnginesOf(rows),
              (std::vector<std::string>{"Google AIO", "DuckAssist", "Perplexity", "ChatGPT"}));
    EXPECT_EQ(EnginesOf(Store::Ratios(doc, Hosts({"a.com"}))),
              (std::vector<std::string>{"Google AIO", "ChatGPT", "Perplexity"}));
}

TEST(Ratios, AStoreWithoutCitations) {
    for (const bool withSite : {false, true}) {
        TarrowDoc doc;
        if (withSite) Store::Page(Store::Site(doc, "a.com"), "/p").Visits = 4;
        EXPECT_TRUE(Store::Ratios(doc, std::nullopt).empty());
        const Store::GapSummary gap = Store::Gap(doc, std::nullopt);
        // With nothing cited, the verified share is defined as 1, not as 0 divided by 0.
        EXPECT_EQ(gap.VerifiedRate(), 1.0);
        EXPECT_EQ(gap.Gap(), 0.0);
        EXPECT_FALSE(gap.SentNobody());
        EXPECT_EQ(gap.Rejected(), 0);
        // Visits are counted even on a page that no engine cites.
        EXPECT_EQ(gap.UntiedVisits, withSite ? 4 : 0);
        EXPECT_TRUE(Store::Forced(doc, std::nullopt).Rows.empty());
    }
}

// Engines and reasons are stored as separate counts, with no record of which belongs to which.
// Rows are made per reason, and all rows of a page carry the first engine recorded, here
// Perplexity although ChatGPT has more.
TEST(Ratios, RecordedForcedCitationsAreGradedByTheirReason) {
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    PageDoc& p = CitedPage(s, "/p", {{"ChatGPT", 3}});
    SetCounts(p.Forced, {{"Perplexity", 1}, {"ChatGPT", 2}});
    SetCounts(p.ForcedWhy, {{kHuman, 2}, {kTracking, 1}});
    PageDoc& q = CitedPage(s, "/a", {});
    // The grade depends on upper and lower case: "A human" with a capital is not taken as the
    // human reason and stays "likely".
    SetCounts(q.ForcedWhy, {{kTracking, 1}, {"A human, in capitals", 1}});  // no engine recorded

    const Store::ForcedSummary sum = Store::Forced(doc, std::nullopt);
    const std::vector<Store::ForcedRow> expected = {
        {"a.com", "/p", "Perplexity", kHuman, "confirmed", 2},
        {"a.com", "/a", "-", kTracking, "likely", 1},
        {"a.com", "/a", "-", "A human, in capitals", "likely", 1},
        {"a.com", "/p", "Perplexity", kTracking, "likely", 1},
    };
    EXPECT_EQ(sum.Rows, expected);  // by count, ties by path, then as gathered
    EXPECT_EQ(Entries(sum.ByReason), (Pairs{{kHuman, 2}, {kTracking, 2}, {"A human, in capitals", 1}}));
    // Sums the counts by reason: 2 + 1 on "/p" and 1 + 1 on "/a".
    EXPECT_EQ(sum.Total, 5);
}

// The inferred number is the verified citations less the recorded forced ones: 1 + 3 = 4, with 1
// recorded leaves 3, and with 4 recorded leaves no row at all. An impression of its own or a crawl
// explains how the page was found and rules the inference out. Without search data on the
// property, missing impressions say nothing, so nothing is inferred.
TEST(Ratios, InferredForcedCitationsNeedSearchDataAndNoOtherWayToThePage) {
    struct Case {
        const char* name;
        bool searchData;  // another page of the property has impressions
        double impr;      // the page's own impressions
        bool crawled;     // a training crawler fetched the page
        int32_t recorded;
        std::optional<int32_t> inferred;
    };
    const Case cases[] = {
        {"no search data", false, 0, false, 0, std::nullopt},
        {"found nowhere", true, 0, false, 0, 4},
        {"beyond the recorded", true, 0, false, 1, 3},
        {"all recorded", true, 0, false, 4, std::nullopt},
        {"shown in search", true, 5, false, 0, std::nullopt},
        {"crawled", true, 0, true, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TarrowDoc doc;
        SiteDoc& s = Store::Site(doc, "a.com");
        // Unverified citations count neither way; the first verified label names the engine.
        PageDoc& p = CitedPage(s, "/p", {{"ChatGPT (unverified)", 7}, {"Perplexity", 1}, {"ChatGPT", 3}});
        p.Impr = c.impr;
        if (c.recorded) {
            SetCounts(p.Forced, {{"ChatGPT", c.recorded}});
            SetCounts(p.ForcedWhy, {{kTracking, c.recorded}});
        }
        // Half a click on another page is enough to show that the property has search data, even
        // where no page has impressions.
        if (c.searchData) Store::Page(s, "/other").Clicks = 0.5;
        // The record is blank, with no crawler name and no first fetch; its presence under the
        // path is what counts.
        if (c.crawled) s.Ingest->insert_or_assign("/p", IngestDoc());

        const Store::ForcedSummary sum = Store::Forced(doc, std::nullopt);
        std::vector<Store::ForcedRow> expected;
        if (c.recorded) expected.push_back({"a.com", "/p", "ChatGPT", kTracking, "likely", c.recorded});
        // The comparison gives 0 or 1 and is used as the position: the larger count goes first,
        // and an inferred row wins a tie. Position 1 is valid only if a recorded row is there,
        // which a larger recorded count guarantees.
        if (c.inferred)
            expected.insert(expected.begin() + (*c.inferred < c.recorded),
                            {"a.com", "/p", "Perplexity", kNeverFound, "likely", *c.inferred});
        EXPECT_EQ(sum.Rows, expected);
        EXPECT_EQ(sum.Total, c.recorded + c.inferred.value_or(0));
    }
}

// Verified labels have 5 + 2 + 1 = 8 citations and 4 are forced, which leaves 4. The rows add up
// to 6 instead, because a row stops at 0 and loses nothing to forced citations without an engine.
// The rows are sorted after the reduction: Perplexity starts with 2, ahead of DuckAssist's 1, but
// ends at 0 behind it.
TEST(Ratios, GapTakesForcedCitationsOutOfTheVerified) {
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    PageDoc& p = CitedPage(s, "/p", {{"ChatGPT", 5}, {"Perplexity", 2}, {"Claude (unverifiable)", 4}}, 6);
    SetCounts(p.Arr, {{"ChatGPT", 1}});
    SetCounts(p.Forced, {{"Perplexity", 3}});  // more than its citations
    SetCounts(p.ForcedWhy, {{kTracking, 3}});
    PageDoc& q = CitedPage(s, "/q", {{"DuckAssist", 1}});
    SetCounts(q.ForcedWhy, {{kHuman, 1}});  // attributed to "-"

    const Store::GapSummary gap = Store::Gap(doc, std::nullopt);
    ASSERT_EQ(EnginesOf(gap.Rows), (std::vector<std::string>{"ChatGPT", "DuckAssist", "Perplexity"}));
    EXPECT_EQ(gap.Rows[0].Citations, 5);  // "-" lowers no row
    EXPECT_EQ(gap.Rows[0].Forced, 0);
    EXPECT_EQ(gap.Rows[1].Citations, 1);
    EXPECT_EQ(gap.Rows[2].Citations, 0);  // 2 - 3, never below 0
    EXPECT_EQ(gap.Rows[2].Forced, 3);
    EXPECT_EQ(gap.Forced, 4);
    EXPECT_EQ(gap.Verified, 8 - 4);
    EXPECT_EQ(gap.All, 12);
    // 12 - 4 - 4 = 4, the citations of the unverifiable label.
    EXPECT_EQ(gap.Rejected(), 4);
    EXPECT_EQ(gap.Arrivals, 1);
    EXPECT_EQ(gap.UntiedVisits, 5);
    EXPECT_EQ(EnginesOf(gap.Unverified), (std::vector<std::string>{"Claude (unverifiable)"}));

    // Forced beyond every verified citation leaves the verified count at 0.
    Store::Page(Store::Site(doc, "a.com"), "/q").ForcedWhy->insert_or_assign(kHuman, 50);
    const Store::GapSummary over = Store::Gap(doc, std::nullopt);
    EXPECT_EQ(over.Verified, 0);
    EXPECT_EQ(over.Forced, 53);
    EXPECT_FALSE(over.SentNobody());
}

// Forced citations of an unverified label were not among the verified ones, so taking them out
// again would count them twice. With 3 real and 3 spoofed citations, the spoofed ones all forced,
// verified stays 3 and rejected is 6 - 3 - 3 = 0. Forced citations with no engine do lower the
// total, but no row: 3 becomes 2 while the ChatGPT row keeps 3.
TEST(Ratios, OnlyForcedCitationsOfVerifiedEnginesLowerTheVerified) {
    struct Page {
        const char* path;
        Pairs cites, forced, why;
    };
    struct Case {
        const char* name;
        std::vector<Page> pages;
        int32_t verified, forced, rejected;
        int32_t chatgptRow;  // the citations of the "ChatGPT" row
    };
    const char* const spoof = "Perplexity (spoof)";
    const std::vector<Case> cases = {
        {"spoofed forced citations on a page of their own",
         {{"/a", {{"ChatGPT", 3}}, {}, {}}, {"/b", {{spoof, 3}}, {{spoof, 3}}, {{kHuman, 3}}}},
         3,
         3,
         0,
         3},
        {"spoofed forced citations beside verified ones",
         {{"/a", {{"ChatGPT", 3}, {spoof, 3}}, {{spoof, 3}}, {{kHuman, 3}}}},
         3,
         3,
         0,
         3},
        {"an unverified forced citation",
         {{"/a", {{"ChatGPT", 2}}, {}, {}},
          {"/b", {{"ChatGPT (unverified)", 4}}, {{"ChatGPT (unverified)", 1}}, {{kTracking, 1}}}},
         2,
         1,
         3,
         2},
        {"verified forced citations",
         {{"/a", {{"ChatGPT", 3}}, {{"ChatGPT", 2}}, {{kHuman, 2}}}},
         1,
         2,
         0,
         1},
        {"forced citations of no known engine", {{"/a", {{"ChatGPT", 3}}, {}, {{kHuman, 1}}}}, 2, 1, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TarrowDoc doc;
        SiteDoc& s = Store::Site(doc, "a.com");
        // Summed from the inputs, because the total must hold each citation once whatever its
        // label, forced or not.
        int32_t all = 0;
        for (const Page& p : c.pages) {
            PageDoc& page = CitedPage(s, p.path, p.cites);
            SetCounts(page.Forced, p.forced);
            SetCounts(page.ForcedWhy, p.why);
            for (const auto& [label, n] : p.cites) all += n;
        }
        const Store::GapSummary gap = Store::Gap(doc, std::nullopt);
        EXPECT_EQ(gap.Verified, c.verified);
        EXPECT_EQ(gap.Forced, c.forced);
        EXPECT_EQ(gap.All, all);
        EXPECT_EQ(gap.Rejected(), c.rejected);
        const Store::RatioRow* chatgpt = Find(gap.Rows, "ChatGPT");
        // Stops the test before the pointer is used if the row is missing.
        ASSERT_TRUE(chatgpt);
        EXPECT_EQ(chatgpt->Citations, c.chatgptRow);
    }
}

// A null at any level, from the site list down to a single count map, must read like an absent
// one. The rows still come from "/z", the only page with citations.
TEST(Ratios, NullsInADocumentReadFromJsonReadAsEmpty) {
    const auto doc = Json::Read(R"({"version":2,"sites":{
        "a.com":{"pages":null,"ingest":null},
        "b.com":null,
        "c.com":{"ingest":null,"pages":{
            "/x":null,
            "/y":{"cites":null,"arr":null,"forced":null,"forced_why":null,"visits":3,"impr":2},
            "/z":{"cites":{"ChatGPT":2},"arr":{"ChatGPT":1},"forced":null,"forced_why":{"why":1}}}}}})");
    ASSERT_TRUE(doc);
    const auto rows = Store::Ratios(*doc, std::nullopt);
    ASSERT_EQ(EnginesOf(rows), (std::vector<std::string>{"ChatGPT"}));
    EXPECT_EQ(rows[0].Arrivals, 1);
    const Store::ForcedSummary forced = Store::Forced(*doc, std::nullopt);
    // The 2 impressions of "/y" give the property search data, so both citations of "/z" are
    // inferred as forced. The recorded reason does not reduce them, because the recorded count per
    // engine is null. That makes 3 forced against 2 verified, and verified stops at 0.
    const std::vector<Store::ForcedRow> expected = {{"c.com", "/z", "ChatGPT", kNeverFound, "likely", 2},
                                                    {"c.com", "/z", "-", "why", "likely", 1}};
    EXPECT_EQ(forced.Rows, expected);
    const Store::GapSummary gap = Store::Gap(*doc, std::nullopt);
    EXPECT_EQ(gap.Verified, 0);
    // The 3 visits of "/y" less the 1 arrival on "/z": the difference is taken over the whole
    // document, not page by page.
    EXPECT_EQ(gap.UntiedVisits, 2);

    const auto noSites = Json::Read(R"({"version":2,"sites":null})");
    ASSERT_TRUE(noSites);
    EXPECT_TRUE(Store::Ratios(*noSites, std::nullopt).empty());
    // Naming a host that the document does not hold gives zero totals, not an error.
    EXPECT_EQ(Store::Gap(*noSites, Hosts({"a.com"})).All, 0);
}
