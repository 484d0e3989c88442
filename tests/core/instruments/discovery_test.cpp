/*
 * Checks how the route by which a crawler reached a new page is worked out from the fetches in a
 * log. Judge turns a short hit list into a trail and passes it to Discovery::For with a
 * publication day and a log start; the tests then compare the verdict, narrative, first fetch and
 * hours in each returned row. Evidence is weighed in order: an earlier sitemap fetch wins, then
 * earlier page crawls, and with neither the log start decides between Direct and Unknown. The
 * helpers for agent names, sitemap paths, times and kind names are tested on their own.
 */
#include "core/instruments/discovery.h"

#include "instruments/instruments_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarrow::Core;
using Tarrow::Test::At;

namespace {

using DiscoveryTest = Tarrow::Test::InstrumentTest;

// Expected when a crawler shows no earlier sitemap or page fetch and the log starts no later than
// one minute after publication. Both conditions matter: the first rules out Sitemap and Link, the
// second rules out Unknown.
const std::string kDirectCrawler =
    "arrived cold \u2014 no sitemap fetch and no prior page crawl, across a log that covers the whole "
    "window. It "
    "already knew the URL.";
const std::string kDirectAgent =
    "arrived cold \u2014 no crawl, no sitemap. A question was asked and this page was the answer. Retrieval "
    "agents do not need discovering.";
// Expected when there is equally little evidence but the log starts more than a minute after
// publication, so an earlier visit could have gone unrecorded.
const std::string kUnknown =
    "nothing seen before it arrived, but the log starts after the page was published \u2014 the discovery "
    "window is not fully in the record";

struct Hit {
    const char* bot;
    const char* target;
    const char* time;
};

// Keeps the hits in the order given and does not sort them, so cases can list fetches out of time
// order and show that the verdict depends on the times.
std::vector<Discovery::Fetch> Trail(const std::vector<Hit>& hits) {
    std::vector<Discovery::Fetch> trail;
    for (const Hit& h : hits) trail.push_back({Str(h.bot), Str(h.target), At(h.time)});
    return trail;
}

// The verdicts for "/new", published on 2025-03-01, with the log starting at `logStart`.
std::vector<DiscoveryRow> Judge(const std::vector<Hit>& hits, const char* logStart = "2025-02-01T00:00:00",
                                std::optional<std::string> pub = "2025-03-01") {
    return Discovery::For("a.com", "/new", pub, Trail(hits), At(logStart));
}

TEST_F(DiscoveryTest, RetrievalAgentsAndSitemaps) {
    // The match ignores case and finds "-user" anywhere in the name, as "meta-USER-x" shows. The
    // hyphen is needed: plain "user" is refused below, and so is the fragment "Duck".
    for (const char* bot : {"ChatGPT-User", "claude-user", "Perplexity-User", "DuckAssistBot", "meta-USER-x"})
        EXPECT_TRUE(Discovery::IsRetrievalAgent(bot)) << bot;
    for (const char* bot : {"GPTBot", "ClaudeBot", "OAI-SearchBot", "user", "Duck", ""})
        EXPECT_FALSE(Discovery::IsRetrievalAgent(bot)) << bot;

    // The path must mention a sitemap and end in .xml or .xml.gz, in any case. The refused list
    // below shows each half alone failing: /feed.xml lacks the word, /sitemap.html lacks the
    // ending, and a query string after .xml spoils the ending too.
    for (const char* t : {"/sitemap.xml", "/SITEMAP_index.XML", "/post-sitemap.xml", "/maps/sitemap-1.xml.gz",
                          "/wp-sitemap.Xml.Gz"})
        EXPECT_TRUE(Discovery::IsSitemap(t)) << t;
    for (const char* t : {"/sitemap.xml?page=2", "/sitemap", "/sitemap.html", "/feed.xml",
                          "/sitemap.xml.gz.bak", "/robots.txt", ""})
        EXPECT_FALSE(Discovery::IsSitemap(t)) << t;
}

TEST_F(DiscoveryTest, ZoneDesignatorsAreConvertedToUtc) {
    EXPECT_EQ(Discovery::P("2025-03-01T12:00:00Z"), At("2025-03-01T12:00:00"));
    // The offset is subtracted to reach UTC: 12:00 at +01:30 is 10:30. A text without a zone is
    // taken as UTC, and a bare day as its midnight.
    EXPECT_EQ(Discovery::P("2025-03-01T12:00:00+01:30"), At("2025-03-01T10:30:00"));
    EXPECT_EQ(Discovery::P("2025-03-01"), At("2025-03-01T00:00:00"));
    // Taking one hour from 00:30 on the first day of year 1 leaves the representable range, so the
    // result is empty, just as for unreadable or absent text.
    EXPECT_FALSE(Discovery::P("0001-01-01T00:30:00+01:00")) << "before the first representable day";
    EXPECT_FALSE(Discovery::P("yesterday"));
    EXPECT_FALSE(Discovery::P(std::nullopt));
}

TEST_F(DiscoveryTest, Verdicts) {
    struct Case {
        const char* what;
        std::vector<Hit> hits;
        const char* logStart;
        Via kind;
        std::string narrative;
    };
    // Hours run from the last earlier sitemap fetch to the arrival: 09:30 to 12:00 gives 2.5h,
    // 09:00 to 12:06 gives 3.1h. The first two logs start days after publication, yet the sitemap
    // still decides. For Link, "last" means latest by time, so /c?x=1 at 11:00 is named although
    // /a is listed after it; /later, fetched after the arrival, is not counted. Robots.txt counts
    // as neither page nor sitemap, and /NEW counts as the page itself.
    const Case cases[] = {
        {"a sitemap alone",
         {{"GPTBot", "/sitemap.xml", "2025-03-02T09:30:00"}, {"GPTBot", "/new", "2025-03-02T12:00:00"}},
         "2025-03-05T00:00:00",
         Via::Sitemap,
         "fetched /sitemap.xml 2.5h before arriving, and crawled no other page at all"},
        {"a sitemap and two other pages",
         {{"GPTBot", "/a", "2025-03-02T08:00:00"},
          {"GPTBot", "/Sitemap_1.xml.gz", "2025-03-02T09:00:00"},
          {"GPTBot", "/b", "2025-03-02T11:00:00"},
          {"GPTBot", "/new", "2025-03-02T12:06:00"}},
         "2025-03-05T00:00:00",
         Via::Sitemap,
         "fetched /Sitemap_1.xml.gz 3.1h before arriving"},
        {"the last of two sitemaps counts",
         {{"GPTBot", "/sitemap.xml", "2025-03-02T01:00:00"},
          {"GPTBot", "/news-sitemap.xml", "2025-03-02T11:00:00"},
          {"GPTBot", "/new", "2025-03-02T12:00:00"}},
         "2025-02-01T00:00:00",
         Via::Sitemap,
         "fetched /news-sitemap.xml 1.0h before arriving, and crawled no other page at all"},
        {"only robots.txt first",
         {{"GPTBot", "/ROBOTS.TXT", "2025-03-02T11:00:00"}, {"GPTBot", "/new", "2025-03-02T12:00:00"}},
         "2025-02-01T00:00:00",
         Via::Direct,
         kDirectCrawler},
        {"three other pages",
         {{"GPTBot", "/b", "2025-03-02T10:00:00"},
          {"GPTBot", "/c?x=1", "2025-03-02T11:00:00"},
          {"GPTBot", "/a", "2025-03-02T09:00:00"},
          {"GPTBot", "/new", "2025-03-02T12:00:00"},
          {"GPTBot", "/later", "2025-03-02T13:00:00"}},
         "2025-02-01T00:00:00",
         Via::Link,
         "crawled 3 other page(s) first, no sitemap fetch (last: /c?x=1)"},
        {"the page fetched twice before: the first fetch is the earliest",
         {{"GPTBot", "/a", "2025-03-02T10:00:00"},
          {"GPTBot", "/new", "2025-03-02T12:00:00"},
          {"GPTBot", "/NEW", "2025-03-02T11:00:00"}},
         "2025-02-01T00:00:00",
         Via::Link,
         "crawled 1 other page(s) first, no sitemap fetch (last: /a)"},
        {"a sitemap in the same second is not earlier",
         {{"GPTBot", "/sitemap.xml", "2025-03-02T12:00:00"}, {"GPTBot", "/new", "2025-03-02T12:00:00"}},
         "2025-02-01T00:00:00",
         Via::Direct,
         kDirectCrawler},
        {"the log starts 59 seconds after midnight of the publication day",
         {{"GPTBot", "/new", "2025-03-02T12:00:00"}},
         "2025-03-01T00:00:59",
         Via::Direct,
         kDirectCrawler},
        {"the log starts exactly one minute after",
         {{"GPTBot", "/new", "2025-03-02T12:00:00"}},
         "2025-03-01T00:01:00",
         Via::Direct,
         kDirectCrawler},
        {"the log starts 61 seconds after",
         {{"GPTBot", "/new", "2025-03-02T12:00:00"}},
         "2025-03-01T00:01:01",
         Via::Unknown,
         kUnknown},
        {"other pages decide even when the log starts late",
         {{"GPTBot", "/x", "2025-03-02T11:59:59"}, {"GPTBot", "/new", "2025-03-02T12:00:00"}},
         "2025-03-02T00:00:00",
         Via::Link,
         "crawled 1 other page(s) first, no sitemap fetch (last: /x)"},
    };
    for (const Case& c : cases) {
        const auto rows = Judge(c.hits, c.logStart);
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0].Kind, c.kind) << c.what;
        EXPECT_EQ(rows[0].Narrative, c.narrative) << c.what;
        EXPECT_EQ(rows[0].Bot, "GPTBot");
        EXPECT_EQ(rows[0].Role, "crawler");
    }
}

TEST_F(DiscoveryTest, SitemapHoursInTheCurrentCulture) {
    // Only the number follows the culture: 2.5 becomes "2,5". The crawl of /b also removes the
    // ending about having crawled no other page.
    UseCommaCulture();
    const auto rows = Judge({{"GPTBot", "/sitemap.xml", "2025-03-02T09:30:00"},
                             {"GPTBot", "/b", "2025-03-02T10:00:00"},
                             {"GPTBot", "/new", "2025-03-02T12:00:00"}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Narrative, "fetched /sitemap.xml 2,5h before arriving");
}

TEST_F(DiscoveryTest, FirstFetchAndHours) {
    struct Case {
        std::optional<std::string> pub;
        std::optional<double> hours;
        Via kind;  // the log starts on 2025-03-02 at midnight
    };
    // Hours run from publication to the first fetch at 12:00 on 2 March. A bare 1 March gives 24 +
    // 12 = 36; 23:15 at -01:00 is 00:15 UTC on 2 March and gives 11.75. Publication at or after
    // the fetch leaves the hours empty. The first case is Unknown because the log starts a full
    // day after publication; an absent day cannot make the log late, so it gives Direct.
    const Case cases[] = {
        {"2025-03-01", 36.0, Via::Unknown},
        {"2025-03-01T23:15:00-01:00", 11.75, Via::Direct},    // 00:15 UTC
        {"2025-03-02T12:30:00Z", std::nullopt, Via::Direct},  // published after the first fetch
        {"2025-03-02T12:00:00", std::nullopt, Via::Direct},   // at the first fetch
        {"not a day", std::nullopt, Via::Direct},             // counts as absent
        {std::nullopt, std::nullopt, Via::Direct},
    };
    for (const Case& c : cases) {
        // The later fetch is listed first, so taking the first entry instead of the earliest time
        // would give 12:30 and fail.
        const auto rows =
            Judge({{"GPTBot", "/new", "2025-03-02T12:30:00"}, {"GPTBot", "/new", "2025-03-02T12:00:00"}},
                  "2025-03-02T00:00:00", c.pub);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].FirstFetch, At("2025-03-02T12:00:00"));
        EXPECT_EQ(rows[0].Hours, c.hours) << c.pub.value_or("(absent)");
        EXPECT_EQ(rows[0].Kind, c.kind) << c.pub.value_or("(absent)");
    }
}

TEST_F(DiscoveryTest, RowsPerCrawlerGroupedIgnoringCaseCrawlersFirst) {
    // The sitemap fetch by "gptbot" and the page fetch by "GPTBot" must join into one row, or the
    // Sitemap verdict would be lost. The nameless fetch yields no row, nor does Bingbot, whose
    // target carries a query, nor Applebot, which did not fetch /new.
    const auto rows = Judge({
        {"ChatGPT-User", "/new", "2025-03-02T08:00:00"},
        {"gptbot", "/sitemap.xml", "2025-03-02T09:00:00"},
        {"ClaudeBot", "/new", "2025-03-02T11:00:00"},
        {"GPTBot", "/new", "2025-03-02T10:00:00"},
        {"", "/new", "2025-03-02T07:00:00"},
        {"Bingbot", "/new?utm_source=x", "2025-03-02T07:00:00"},
        {"Applebot", "/other", "2025-03-02T07:00:00"},
        {"Perplexity-User", "/New", "2025-03-02T06:00:00"},
    });
    std::vector<std::string> bots, roles;
    for (const DiscoveryRow& r : rows) {
        bots.push_back(r.Bot.value_or("-"));
        roles.push_back(r.Role.value_or("-"));
    }
    // Within each role the rows go by first fetch: 10:00 before 11:00 for crawlers, then 06:00
    // before 08:00 for agents. The merged row keeps the spelling seen first.
    EXPECT_EQ(bots, (std::vector<std::string>{"gptbot", "ClaudeBot", "Perplexity-User", "ChatGPT-User"}));
    EXPECT_EQ(roles, (std::vector<std::string>{"crawler", "crawler", "retrieval agent", "retrieval agent"}));
    EXPECT_EQ(rows[0].Kind, Via::Sitemap);
    EXPECT_EQ(rows[0].FirstFetch, At("2025-03-02T10:00:00"));
    EXPECT_EQ(rows[1].Kind, Via::Direct);
    EXPECT_EQ(rows[1].Narrative, kDirectCrawler);
    EXPECT_EQ(rows[3].Kind, Via::Direct);
    EXPECT_EQ(rows[3].Narrative, kDirectAgent);
}

TEST_F(DiscoveryTest, NamesOfTheKinds) {
    for (Via v : {Via::Unknown, Via::Sitemap, Via::Link, Via::Direct})
        EXPECT_EQ(Discovery::FromName(Discovery::Name(v)), v);
    EXPECT_EQ(Discovery::Name(Via::Link), "Link");
    // Names are matched exactly, so a lower-case letter or a trailing space falls back to Unknown.
    // A number in text is accepted as the value of the kind, and 3 is Direct.
    EXPECT_EQ(Discovery::FromName("sitemap"), Via::Unknown);
    EXPECT_EQ(Discovery::FromName("3"), Via::Direct);
    EXPECT_EQ(Discovery::FromName("Direct "), Via::Unknown);
    EXPECT_EQ(Discovery::FromName(std::nullopt), Via::Unknown);
}

}  // namespace
