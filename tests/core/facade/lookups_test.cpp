/*
 * Checks the façade's lookups on small hand-made stores: which properties a filter selects, what
 * is counted and in what order the results come. Calls that read the store themselves need a data
 * folder and a saved document first, while PageStats takes the document as an argument and needs
 * neither. Where the façade passes work on, the expected value is computed with the Store function
 * on a loaded copy.
 */
#include "core/facade/api.h"
#include "core/instruments/trials.h"
#include "core/instruments/watch.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

using Names = std::vector<std::string>;
using Tier = Store::ClickTier;

// An entry lists time, engine and page, in that order. A second entry under the same key replaces
// the first, so each citation in a test needs its own key.
void Cite(SiteDoc& site, const std::string& key, StrList entry) {
    (*site.CiteT)[key] = std::move(entry);
}

}  // namespace

TEST(ApiLookups, PagesInOrdinalOrderAndCrawlersOfEveryProperty) {
    DataHome home;
    TarrowDoc doc = Store::Blank();
    SiteDoc& a = Store::Site(doc, "a.com");
    a.Lines = 1;
    for (const char* p : {"/b", "/C", "/a", "/B"}) Store::Page(a, p);
    (*a.Crawlers)["GPTBot"].emplace();
    (*a.Crawlers)[""].emplace();
    (*a.Crawlers)["bingbot"] = std::nullopt;
    SiteDoc& b = Store::Site(doc, "b.com");
    b.Lines = 1;
    (*b.Crawlers)["GPTBot"].emplace();
    (*b.Crawlers)["ClaudeBot"].emplace();
    ASSERT_TRUE(Store::Save(doc));

    // Ordinal order compares bytes, so capitals come before small letters: /B and /C, then /a and
    // /b. The host must match exactly too, which is why A.com finds no pages.
    EXPECT_EQ(Api::PagesFor("a.com"), (Names{"/B", "/C", "/a", "/b"}));
    EXPECT_EQ(Api::PagesFor("A.com"), Names{});
    // The names of both properties are merged: GPTBot appears once, the empty name is left out,
    // and bingbot is listed although its value is null.
    EXPECT_EQ(Api::KnownBots(), (Names{"ClaudeBot", "GPTBot", "bingbot"}));
}

TEST(ApiLookups, PageStatsCountVerifiedCitationsAndTierOnlyCitedPages) {
    TarrowDoc doc = Store::Blank();
    SiteDoc& site = Store::Site(doc, "a.com");
    // Clicked pages deep in the results: a citation makes their clicks certain.
    for (const char* p : {"/cited", "/spoofed", "/quiet", "/also"}) {
        PageDoc& page = Store::Page(site, p);
        page.Clicks = 3;
        page.Pos = 25;
    }
    Store::Page(site, "/plain");  // no clicks
    Cite(site, "k1", {"2024-05-01T10:00:00", "ChatGPT", "/cited"});
    Cite(site, "k2", {"2024-05-01T11:00:00", "Perplexity", "/cited"});
    Cite(site, "k3", {"2024-05-01T12:00:00", "ChatGPT (unverified)", "/spoofed"});
    Cite(site, "k4", {"2024-05-01T12:00:00", "ChatGPT (spoofed)", "/spoofed"});
    Cite(site, "k5", {"2024-05-01T13:00:00", "Claude", "/gone"});  // no longer a page
    Cite(site, "k6", {"2024-05-01T13:00:00", "Claude"});           // too short
    Cite(site, "k7", {"2024-05-01T13:00:00", std::nullopt, "/also"});
    Cite(site, "k8", {"2024-05-01T14:00:00", "Gemini", "/plain"});
    Cite(site, "k9", {"2024-05-01T14:00:00", "Gemini", "/also"});
    site.CiteT->emplace("k10", std::nullopt);

    // Sorted by count, highest first, then by path. /cited has k1 and k2; /also has only k9,
    // because k8's neighbour k7 names no engine. /spoofed stays at 0, as neither of its labels is
    // a verified one. /gone counts without being a page. A tier needs both a citation and clicks:
    // /plain lacks clicks and /quiet lacks a citation, so both get NoClick despite the 3 clicks of
    // /quiet.
    const std::vector<Api::PageStat> want = {
        {"/cited", 2, Tier::CiteCertain}, {"/also", 1, Tier::CiteCertain}, {"/gone", 1, Tier::NoClick},
        {"/plain", 1, Tier::NoClick},     {"/quiet", 0, Tier::NoClick},    {"/spoofed", 0, Tier::NoClick},
    };
    EXPECT_EQ(Api::PageStats(doc, "a.com"), want);
    // No fallback to all properties here: an inexact host and an absent one both give an empty
    // list.
    EXPECT_EQ(Api::PageStats(doc, "A.com"), std::vector<Api::PageStat>{});
    EXPECT_EQ(Api::PageStats(doc, std::nullopt), std::vector<Api::PageStat>{});
}

TEST(ApiLookups, IntelAndHealthCoverTheSelectedProperties) {
    DataHome home;
    TarrowDoc doc = Store::Blank();
    for (const char* host : {"a.com", "b.com"}) {
        SiteDoc& site = Store::Site(doc, host);
        site.Lines = 1;
        Store::Page(site, std::string("/") + host);
    }
    ASSERT_TRUE(Store::Save(doc));
    const TarrowDoc loaded = Store::Load();

    struct Case {
        std::optional<std::string> filter;
        Names hosts;
    } cases[] = {
        {std::nullopt, {"a.com", "b.com"}},
        {"All properties", {"a.com", "b.com"}},
        {"b.com", {"b.com"}},
        {"B.com", {"a.com", "b.com"}},
    };
    // Matching is by exact case, so B.com is an unknown host and selects both properties.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.value_or("(absent)"));
        EXPECT_EQ(Api::Intel(c.filter), Store::GetIntel(loaded, c.hosts));
        Store::HostSet set(c.hosts.begin(), c.hosts.end());
        const std::vector<Store::PageHealth> board = Api::Health(c.filter, 30);
        EXPECT_EQ(board, Store::Health(loaded, set, 30));
        // Each property has one page, so the board has one row per selected host. Checking the
        // hosts also rules out that two empty boards merely compared equal.
        Names hosts;
        for (const auto& row : board) hosts.push_back(row.Host);
        EXPECT_EQ(hosts, c.hosts);
    }
}

TEST(ApiLookups, InstrumentListsOfAnEmptyDataFolderAreEmpty) {
    DataHome home;
    EXPECT_TRUE(Api::LabResults().empty());
    EXPECT_TRUE(Api::LabSeries().empty());
    EXPECT_EQ(Api::LabScore().Total(), 0);
    EXPECT_TRUE(Api::Forecasts().empty());
    EXPECT_TRUE(Api::TrialResults("a.com").empty());
    EXPECT_TRUE(Api::Watchlist().empty());
}

TEST(ApiLookups, TrialsAndWatchlistReachTheInstruments) {
    DataHome home;
    TarrowDoc doc = Store::Blank();
    // b.com has to exist: as an unknown host it would select all properties, and the trial of
    // a.com would then prove nothing about the filter.
    for (const char* host : {"a.com", "b.com"}) Store::Site(doc, host).Lines = 1;
    ASSERT_TRUE(Store::Save(doc));
    Trials::Start("intro", "a.com", "/", "shorter intro", 14, false);
    Watch::Add("a.com", "/", std::nullopt, std::nullopt);
    // The filter selects another property; every trial is still scored.
    const std::vector<TrialResult> trials = Api::TrialResults("b.com");
    ASSERT_EQ(trials.size(), 1u);
    EXPECT_EQ(trials[0].Trial.name, "intro");
    const std::vector<WatchRow> watched = Api::Watchlist();
    ASSERT_EQ(watched.size(), 1u);
    EXPECT_EQ(watched[0].State, "WAITING");
}
