/*
 * Runs Store::Trends on small hand-written properties and compares the parts of its report with
 * results worked out by hand. The helpers fill a SiteDoc with timeline entries and bot counts; a
 * test then asks for the report over all hosts or chosen ones. Most dates sit right on a limit of
 * 14, 30, 45 or 60 days, so moving one by a day can change the expected rows. The current culture
 * is shared by all tests, so those that depend on it set it through a guard before the report is
 * made.
 */
#include "core/store/trends.h"

#include "core/base/culture.h"
#include "core/store/store.h"
#include "store/query_docs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarrow::Core;
using Store::TrendReport;
using Tarrow::Test::Column;
using Strings = std::vector<std::string>;

namespace {

// Sets the current culture for a scope and puts the former one back at its end, also when a failed
// ASSERT leaves the test early. It must be a named variable, as a temporary would restore the
// culture at once.
class WithCulture {
public:
    // The former culture is saved in the initializer, before the body replaces it.
    explicit WithCulture(Culture c) : before_(Culture::Current()) { Culture::SetCurrent(std::move(c)); }
    ~WithCulture() { Culture::SetCurrent(before_); }

private:
    Culture before_;
};

struct Cite {
    std::string time, label, path;
};

// The key is taken from the size of the timeline, so keys go k0, k1 and on across several calls
// for one site, and no entry overwrites another. The entries stand in the order of the list, which
// need not be that of time.
void AddCites(SiteDoc& site, const std::vector<Cite>& cites) {
    for (const Cite& c : cites)
        Tarrow::Test::Timeline(site, "k" + std::to_string(site.CiteT->size()), c.time, c.label,
                               c.path.c_str());
}

// A second call for the same path replaces the counts of the first and doesn't add to them, so all
// bots of a page go into one call.
void AddFetches(SiteDoc& site, const std::string& path, const Tarrow::Test::Pairs& bots) {
    IngestDoc ingest;
    Tarrow::Test::SetCounts(ingest.Bots, bots);
    site.Ingest->insert_or_assign(path, ingest);
}

// `n` citations by ChatGPT on /p, one a day from the first of `month` ("yyyy-MM").
std::vector<Cite> Daily(const std::string& month, int n) {
    // Days below ten get a leading zero to keep the date readable. A count of 0 gives no
    // citations; the count must not pass the length of the month, as nothing carries over into the
    // next.
    std::vector<Cite> out;
    for (int d = 1; d <= n; ++d)
        out.push_back({month + "-" + (d < 10 ? "0" : "") + std::to_string(d) + "T10:00:00", "ChatGPT", "/p"});
    return out;
}

}  // namespace

TEST(Trends, EngineFamilies) {
    const struct {
        const char* label;
        const char* family;
    } cases[] = {
        {"ChatGPT (unverified)", "OpenAI"},
        {"GPTBot", "OpenAI"},
        {"gPtBoT/1.1", "OpenAI"},
        {"OAI-SearchBot", "OpenAI"},
        {"Claude (unverifiable)", "Claude"},
        {"claude via google", "Claude"},
        {"Perplexity-User", "Perplexity"},
        {"Google AIO", "Google"},
        {"Kaio", "Google"},
        {"bingbot", "Bing"},
        {"DuckAssistBot", "DuckAssist"},
        {"Applebot-Extended", "Apple"},
        {"Mistral (beta) (x)", "Mistral"},
        {"Mistral(beta)", "Mistral(beta)"},
        {" (x) tail", " (x) tail"},
        {"Meta-ExternalAgent", "Meta-ExternalAgent"},
        {"", ""},
    };
    // The table fixes several choices. Letter case doesn't matter; "claude via google" goes to
    // Claude although it names both; a bracketed ending is cut only after a space and only with
    // text before it, so Mistral(beta) and " (x) tail" stay whole. A label of no listed family is
    // its own family.
    for (const auto& c : cases) EXPECT_EQ(Store::EngineFamily(c.label), c.family) << c.label;
    EXPECT_EQ(Store::EngineBase("ChatGPT (unverified)"), "ChatGPT");
    // The bracket needn't be closed for the ending to be cut.
    EXPECT_EQ(Store::EngineBase("x (a"), "x");
}

TEST(Trends, NothingCountedAndNoFanOutIsAnEmptyEarlyRead) {
    WithCulture invariant{Culture{}};
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "a.com");
    // Neither label counts as a citation, and each stands alone in its time, so there is no
    // fan-out either.
    AddCites(site, {{"2025-01-01T10:00:00", "ChatGPT (unverified)", "/a"},
                    {"2025-02-01T10:00:00", "Perplexity (spoof)", "/b"}});
    AddFetches(site, "/a", {{"GPTBot", 4}});
    TrendReport expected;
    // Everything but this flag keeps its default. The four fetches by GPTBot therefore leave no
    // crawl row: without a citation or a fan-out the report stays empty.
    expected.Early = true;
    EXPECT_EQ(Store::Trends(doc, std::nullopt), expected);
    EXPECT_EQ(Store::Trends(TarrowDoc{}, std::nullopt), expected);
}

TEST(Trends, UnverifiedFanOutsStillGivePairsAndSubjects) {
    WithCulture invariant{Culture{}};
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "a.com");
    const std::string label = "ChatGPT (unverified)";
    // Two bursts a day apart, with steps of 10 or 30 seconds inside each. The label keeps them out
    // of the citations but not out of the fan-outs.
    AddCites(site, {{"2025-03-01T10:00:00", label, "/"},
                    {"2025-03-01T10:00:30", label, "/guides/solar-costs"},
                    {"2025-03-01T10:01:00", label, "/guides/solar-panels"},
                    {"2025-03-02T10:00:00", label, "/"},
                    {"2025-03-02T10:00:10", label, "/guides/solar-costs"},
                    {"2025-03-02T10:00:20", label, "/guides/solar-panels"}});
    AddFetches(site, "/guides/solar-costs", {{"GPTBot", 5}});

    const TrendReport r = Store::Trends(doc, std::nullopt);
    EXPECT_EQ(r.FanOutCount, 2);
    EXPECT_EQ(r.Citations, 0);
    EXPECT_TRUE(r.Volume.empty());
    EXPECT_TRUE(r.Mix.empty());
    EXPECT_EQ(r.Overall, "");
    EXPECT_EQ(r.Latest, "");
    EXPECT_EQ(r.FirstDay, "");
    EXPECT_EQ(r.Months, 0);
    EXPECT_TRUE(r.Early);
    // Once there are fan-outs, the crawl row appears even with no counted citation: 5 fetches
    // against 0.
    EXPECT_EQ(r.CrawlCite, (std::vector<Store::CrawlCiteRow>{{"OpenAI", "crawling, not yet citing", 5, 0}}));
    EXPECT_EQ(r.Pairs, (std::vector<Store::PagePair>{{"/guides/solar-costs", "/guides/solar-panels", 2}}));
    // The word solar is in both page names and the others in one each; all fit, and they stand in
    // the order they are met. The last two counts are zero because the starts are only a day
    // apart.
    EXPECT_EQ(r.Subjects, (std::vector<Store::SubjectRow>{{"solar costs panels", "OpenAI", 2, 0, 0}}));
}

TEST(Trends, EarlyReadNeedsTwelveCitationsOverTwoMonths) {
    // Each failing case misses one condition only: eleven has months enough but too few citations,
    // and twelve in a single month has the citations but not the months.
    const struct {
        const char* what;
        int jan, feb, mar;
        bool early;
    } cases[] = {
        {"eleven over three months", 4, 4, 3, true},
        {"twelve over two months", 6, 6, 0, false},
        {"twelve in one month", 0, 12, 0, true},
    };
    for (const auto& c : cases) {
        TarrowDoc doc;
        SiteDoc& site = Store::Site(doc, "a.com");
        AddCites(site, Daily("2025-01", c.jan));
        AddCites(site, Daily("2025-02", c.feb));
        AddCites(site, Daily("2025-03", c.mar));
        const TrendReport r = Store::Trends(doc, std::nullopt);
        EXPECT_EQ(r.Early, c.early) << c.what;
        EXPECT_EQ(r.Citations, c.jan + c.feb + c.mar) << c.what;
        // Each comparison adds 1 for a month that has a citation, so an empty month isn't expected
        // to count.
        EXPECT_EQ(r.Months, (c.jan > 0) + (c.feb > 0) + (c.mar > 0)) << c.what;
    }
}

TEST(Trends, VolumeMixDominantFamiliesAndCrawlAgainstCitations) {
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "a.com");
    // February is listed before January, so the months of the report must come from sorting. The
    // unverified Claude entry is left out, which makes 5 in February and 4 in January, 9 in all.
    AddCites(site, {{"2025-02-03T10:00:00", "Perplexity", "/a"},
                    {"2025-02-04T10:00:00", "Claude", "/a"},
                    {"2025-02-05T10:00:00", "Claude (unverified)", "/a"},
                    {"2025-02-06T10:00:00", "Claude", "/b"},
                    {"2025-02-07T10:00:00", "Perplexity", "/b"},
                    {"2025-02-08T10:00:00", "ChatGPT", "/b"},
                    {"2025-01-10T10:00:00", "ChatGPT", "/a"},
                    {"2025-01-11T10:00:00", "Claude", "/a"},
                    {"2025-01-12T10:00:00", "ChatGPT-User", "/a"},
                    {"2025-01-13T10:00:00", "ChatGPT", "/a"}});
    AddFetches(site, "/x", {{"GPTBot", 2}, {"ClaudeBot", 10}});
    AddFetches(site, "/y", {{"bingbot", 1}, {"OAI-SearchBot", 3}, {"Applebot", 0}});
    // This site isn't asked for below. If it leaked in, there would be a third month, five more
    // citations and a DuckAssist row.
    SiteDoc& other = Store::Site(doc, "b.com");
    AddCites(other, Daily("2025-03", 5));
    AddFetches(other, "/z", {{"DuckAssistBot", 50}});

    const TrendReport r = Store::Trends(doc, Tarrow::Test::Hosts({"a.com"}));
    EXPECT_EQ(r.Citations, 9);
    EXPECT_EQ(r.FirstDay, "2025-01-10");
    EXPECT_EQ(r.LastDay, "2025-02-08");
    EXPECT_EQ(r.Months, 2);
    EXPECT_TRUE(r.Early);
    EXPECT_EQ(r.Volume, (std::vector<Store::MonthCount>{{"2025-01", 4}, {"2025-02", 5}}));
    ASSERT_EQ(r.Mix.size(), 2u);
    EXPECT_EQ(r.Mix[0].Month, "2025-01");
    EXPECT_EQ(Tarrow::Test::Entries(r.Mix[0].Families), (Tarrow::Test::Pairs{{"OpenAI", 3}, {"Claude", 1}}));
    // Perplexity and Claude tie at 2 in February, and Perplexity comes first because its citation
    // is met first.
    EXPECT_EQ(Tarrow::Test::Entries(r.Mix[1].Families),
              (Tarrow::Test::Pairs{{"Perplexity", 2}, {"Claude", 2}, {"OpenAI", 1}}));
    // OpenAI has 3 in January and 1 in February, 4 of 9, or 44 percent. The latest month is judged
    // by itself: Perplexity leads with 2 of 5, or 40 percent.
    EXPECT_EQ(r.Overall, "OpenAI 44% of 9 citations over the window");
    EXPECT_EQ(r.Latest, "2025-02: Perplexity 40% of 5");
    // Fetches are added up over pages and bots, so OpenAI has 2 + 3 = 5. Perplexity is citing
    // without any fetch and stands before Bing, which has more fetches but no citation. Apple has
    // neither and gets a dash.
    EXPECT_EQ(r.CrawlCite, (std::vector<Store::CrawlCiteRow>{{"Claude", "citing", 10, 3},
                                                             {"OpenAI", "citing", 5, 4},
                                                             {"Perplexity", "citing", 0, 2},
                                                             {"Bing", "crawling, not yet citing", 1, 0},
                                                             {"Apple", "-", 0, 0}}));
}

TEST(Trends, RisingAndFadingNeedFortyFiveDaysOfCitations) {
    for (const int span : {44, 45}) {
        TarrowDoc doc;
        SiteDoc& site = Store::Site(doc, "a.com");
        // From January 1 to February 14 is 44 days, and to February 15 it is 45, the first span
        // that gives the lists.
        const std::string last = span == 44 ? "2025-02-14" : "2025-02-15";
        AddCites(site, {{"2025-01-01T12:00:00", "ChatGPT", "/a"},
                        {last + "T12:00:00", "ChatGPT", "/a"},
                        {last + "T13:00:00", "ChatGPT", "/a"}});
        const TrendReport r = Store::Trends(doc, std::nullopt);
        if (span == 44) {
            EXPECT_TRUE(r.Rising.empty());
        } else {
            // The two citations of the last day are recent, and the one of January 1 lies between
            // 30 and 60 days back: 2 against 1.
            EXPECT_EQ(r.Rising, (std::vector<Store::PageMove>{{"/a", 2, 1}}));
        }
        EXPECT_TRUE(r.Fading.empty()) << span;
    }
}

TEST(Trends, PagesRiseAndFadeOverThirtyDaysAgainstTheThirtyBefore) {
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "a.com");
    // The last day is 2025-06-30; its midnight is the point ages are taken from.
    AddCites(site, {{"2025-04-01T10:00:00", "ChatGPT", "/old"},
                    {"2025-04-01T11:00:00", "ChatGPT", "/old"},
                    {"2025-06-15T10:00:00", "ChatGPT", "/down"},
                    {"2025-05-15T10:00:00", "ChatGPT", "/down"},
                    {"2025-05-15T11:00:00", "ChatGPT", "/down"},
                    {"2025-05-16T10:00:00", "ChatGPT", "/down"},
                    {"2025-05-17T10:00:00", "ChatGPT", "/down"},
                    {"2025-05-10T10:00:00", "Claude", "/gone"},
                    {"2025-05-10T11:00:00", "Claude", "/gone"},
                    {"2025-05-11T10:00:00", "Claude", "/gone"},
                    {"2025-05-12T10:00:00", "Claude", "/gone"},
                    {"2025-06-30T15:00:00", "ChatGPT", "/up"},
                    {"2025-06-20T10:00:00", "ChatGPT", "/up"},
                    {"2025-06-10T10:00:00", "ChatGPT", "/up"},
                    {"2025-06-01T00:00:00", "ChatGPT", "/up"},
                    {"2025-05-31T00:00:00", "ChatGPT", "/up"},  // exactly 30 days
                    {"2025-05-30T23:00:00", "ChatGPT", "/up"},
                    {"2025-05-01T00:00:00", "ChatGPT", "/up"},  // exactly 60 days
                    {"2025-04-30T23:59:59", "ChatGPT", "/edge"},
                    {"2025-06-05T10:00:00", "ChatGPT", "/flat"},
                    {"2025-05-20T10:00:00", "ChatGPT", "/flat"}});
    // Six pages with the same gain of one compete for the places left after /up.
    for (const char* page : {"/r1", "/r2", "/r3", "/r4", "/r5", "/r6"})
        AddCites(site, {{"2025-06-25T10:00:00", "ChatGPT", page}});

    const TrendReport r = Store::Trends(doc, std::nullopt);
    EXPECT_EQ(r.LastDay, "2025-06-30");
    // /up has five citations up to exactly 30 days back, including the one later on the last day,
    // and two from there up to exactly 60. The list ends at six rows, so /r6 is cut. /flat has 1
    // against 1 and isn't listed, and /edge is one second too old for either span.
    EXPECT_EQ(r.Rising,
              (std::vector<Store::PageMove>{
                  {"/up", 5, 2}, {"/r1", 1, 0}, {"/r2", 1, 0}, {"/r3", 1, 0}, {"/r4", 1, 0}, {"/r5", 1, 0}}));
    // The larger loss comes first: /gone drops by 4, from 4 to 0, and /down by 3, from 4 to 1.
    EXPECT_EQ(r.Fading, (std::vector<Store::PageMove>{{"/gone", 0, 4}, {"/down", 1, 4}}));
}

TEST(Trends, FirstEverCitationsOfTheLastFourteenDays) {
    WithCulture invariant{Culture{}};
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "a.com");
    AddCites(site, {{"2025-06-30T09:00:00", "Bing", "/"},
                    {"2025-06-20T09:00:00", "ChatGPT", "/d"},
                    {"2025-06-16T08:00:00", "Claude", "/b"},      // exactly 14 days before
                    {"2025-06-15T23:00:00", "Perplexity", "/c"},  // 15 days before
                    {"2025-05-01T09:00:00", "ChatGPT", "/a"},
                    {"2025-06-30T10:00:00", "Claude", "/a"}});

    const TrendReport r = Store::Trends(doc, std::nullopt);
    // ChatGPT and /a were first seen on May 1, so their June entries bring no row, not even for
    // Claude's first visit to /a. Claude's own first day is June 16, not the later June 30.
    // Engines run from old to new, pages from new to old, and the root counts as a page here.
    EXPECT_EQ(r.FirstEver,
              (std::vector<Store::FirstCitation>{{"engine: Claude — first citation", "2025-06-16"},
                                                 {"engine: Bing — first citation", "2025-06-30"},
                                                 {"page: /", "2025-06-30"},
                                                 {"page: /d", "2025-06-20"},
                                                 {"page: /b", "2025-06-16"}}));
}

TEST(Trends, PagesPulledTogetherLeaveOutTheRoot) {
    WithCulture invariant{Culture{}};
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "a.com");
    AddCites(site, {{"2025-06-01T10:00:00", "ChatGPT", "/y"},
                    {"2025-06-01T10:00:10", "ChatGPT", "/"},
                    {"2025-06-01T10:00:20", "ChatGPT", "/x"},
                    {"2025-06-02T10:00:00", "Claude", "/x"},
                    {"2025-06-02T10:00:10", "Claude", "/y"},
                    {"2025-06-02T10:00:20", "Claude", "/"},
                    {"2025-06-03T10:00:00", "Claude", "/x"},
                    {"2025-06-03T10:00:20", "Claude", "/z"},
                    {"2025-06-04T10:00:00", "Claude", "/"},
                    {"2025-06-04T10:00:20", "Claude", "/z"}});

    const TrendReport r = Store::Trends(doc, std::nullopt);
    // The root still counts towards a fan-out: the last one, / with /z, is among the four although
    // it gives no pair.
    EXPECT_EQ(r.FanOutCount, 4);
    // /x and /y come in both orders and make one pair of 2. /x with /z is seen once and is
    // dropped.
    EXPECT_EQ(r.Pairs, (std::vector<Store::PagePair>{{"/x", "/y", 2}}));
}

TEST(Trends, SubjectsCountRecentAndPriorFanOutsOnlyOverFortyFiveDays) {
    // The start has no seconds; the loop below adds them, one second per page, with a single
    // digit, so a fan may have at most ten pages.
    const struct Fan {
        const char* start;  // "yyyy-MM-ddTHH:mm"
        const char* label;
        Strings pages;
    } solarA{"2025-06-30T10:00", "ChatGPT", {"/guides/solar-panels", "/guides/solar-costs"}},
        solarB{"2025-06-01T10:00", "Claude", {"/guides/solar-panels", "/guides/solar-costs"}},
        solarC{"2025-05-01T10:00", "ChatGPT", {"/guides/solar-panels", "/guides/solar-costs"}},
        solarD{"2025-04-01T10:00", "Perplexity", {"/guides/solar-panels", "/guides/solar-costs"}},
        unresolved{"2025-06-29T10:00", "ChatGPT", {"/a", "/b"}},
        wind{"2025-06-10T10:00", "ChatGPT", {"/wind-turbines", "/wind-farms"}};
    const struct {
        const char* what;
        std::vector<Fan> fans;
        std::vector<Store::SubjectRow> subjects;
    } cases[] = {
        {"starts over 90 days",
         {solarA, solarB, solarC, solarD, unresolved, wind},
         {{"solar panels costs", "Claude/OpenAI/Perplexity", 4, 2, 1},
          {"wind turbines farms", "OpenAI", 1, 1, 0}}},
        {"starts within 44 days",
         {solarA, solarB, unresolved, wind},
         {{"solar panels costs", "Claude/OpenAI", 2, 0, 0}, {"wind turbines farms", "OpenAI", 1, 0, 0}}},
    };
    Culture dotted;  // writes fan-out starts as "2025-06-30 10.00"
    dotted.TimeSeparator = ".";
    for (const auto& c : cases)
        for (const Culture& culture : {Culture{}, dotted}) {
            WithCulture current{culture};
            TarrowDoc doc;
            SiteDoc& site = Store::Site(doc, "a.com");
            for (const Fan& f : c.fans)
                for (size_t i = 0; i < f.pages.size(); ++i)
                    AddCites(site, {{std::string(f.start) + ":0" + std::to_string(i), f.label, f.pages[i]}});
            const TrendReport r = Store::Trends(doc, std::nullopt);
            // The unresolved fan-out counts here but has no subject row, because the names a and b
            // are too short to be words.
            EXPECT_EQ(r.FanOutCount, static_cast<int32_t>(c.fans.size())) << c.what;
            EXPECT_EQ(r.Subjects, c.subjects) << c.what << " / time separator " << culture.TimeSeparator;
        }
}
