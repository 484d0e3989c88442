/*
 * Checks how timeline records are gathered into fan-outs, which are runs of fetches by one engine
 * label over several pages, and what is derived from them: a subject, topics, click tiers, answer
 * clusters and passed-over topics. AddHits turns offsets in seconds into timeline records, and
 * Bursts cuts the results down to the fields that the grouping tests compare. Tests that depend on
 * page tags set up the data directory first and save a manifest there, because the store reads the
 * tags from it and not from the document. Most tests that form fan-outs pin the culture, since the
 * start time is formatted with it.
 */
#include "core/store/fanouts.h"

#include "core/base/culture.h"
#include "core/base/time.h"
#include "core/store/methods.h"
#include "core/store/paths.h"
#include "core/store/store.h"
#include "store/query_docs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarrow::Core;
using Tarrow::Test::Column;
using Tarrow::Test::DataHome;
using Tarrow::Test::WithCulture;
using Strings = std::vector<std::string>;

namespace {

struct Hit {
    int seconds;  // after 2024-05-01T12:00:00
    std::string label, path;
};

// Keys restart at "k0" on every call, so a second call for the same property would use the same
// keys again. Each test therefore passes all its hits for a property at once.
void AddHits(SiteDoc& site, const std::vector<Hit>& hits) {
    static const Time::Instant base = *Time::ParseIso("2024-05-01T12:00:00");
    int key = 0;
    for (const Hit& h : hits)
        Tarrow::Test::Timeline(site, "k" + std::to_string(key++),
                               Time::FormatIso(base + std::chrono::seconds(h.seconds)), h.label,
                               h.path.c_str());
}

// The part of a fan-out that the grouping decides. Host, start and tiers are left out and are
// checked separately where they matter.
struct Burst {
    std::string engine;
    Strings pages;
    std::vector<int32_t> offsets;
    int32_t window;
    friend bool operator==(const Burst&, const Burst&) = default;
};
// Lets GoogleTest print a readable burst when a comparison fails. It prints no offsets, so two
// bursts that differ only there look alike in the message.
std::ostream& operator<<(std::ostream& os, const Burst& b) {
    os << b.engine << " [";
    for (const auto& p : b.pages) os << p << " ";
    return os << "] window " << b.window;
}

std::vector<Burst> Bursts(const std::vector<Store::FanOut>& fanouts) {
    std::vector<Burst> out;
    for (const auto& f : fanouts) out.push_back({f.Engine, f.Pages, f.Offsets, f.Window});
    return out;
}

}  // namespace

// The expected offsets are those of each page's first fetch, while the window runs to the last
// fetch of the burst, so fetches of "/a", "/b", "/a" at 0, 30 and 60 give offsets 0 and 30 but a
// window of 60. A burst needs two different pages to count. Each gap is measured from the fetch
// before and not from the start: 0, 100 and 210 form one burst because the gaps are 100 and 110,
// though the whole lasts longer than the window.
TEST(FanOuts, BurstsOfOneEngineLabel) {
    WithCulture invariant{Culture{}};
    const struct {
        const char* what;
        std::vector<Hit> hits;
        std::vector<Burst> bursts;
    } cases[] = {
        {"gaps of at most the window chain up",
         {{0, "ChatGPT", "/a"}, {100, "ChatGPT", "/b"}, {210, "ChatGPT", "/c"}},
         {{"ChatGPT", {"/a", "/b", "/c"}, {0, 100, 210}, 210}}},
        {"a gap of 121 seconds splits", {{0, "ChatGPT", "/a"}, {121, "ChatGPT", "/b"}}, {}},
        {"a gap of exactly 120 seconds joins",
         {{0, "ChatGPT", "/a"}, {120, "ChatGPT", "/b"}},
         {{"ChatGPT", {"/a", "/b"}, {0, 120}, 120}}},
        {"one page fetched again and again",
         {{0, "ChatGPT", "/a"}, {10, "ChatGPT", "/a"}, {20, "ChatGPT", "/a"}},
         {}},
        {"a page fetched again counts once, the window reaches the last fetch",
         {{0, "ChatGPT", "/a"}, {30, "ChatGPT", "/b"}, {60, "ChatGPT", "/a"}},
         {{"ChatGPT", {"/a", "/b"}, {0, 30}, 60}}},
        {"records out of time order",
         {{100, "ChatGPT", "/b"}, {0, "ChatGPT", "/a"}},
         {{"ChatGPT", {"/a", "/b"}, {0, 100}, 100}}},
        {"two labels at the same moments make two fan-outs",
         {{0, "Perplexity", "/a"},
          {0, "ChatGPT (unverified)", "/a"},
          {5, "ChatGPT (unverified)", "/b"},
          {5, "Perplexity", "/b"}},
         {{"Perplexity", {"/a", "/b"}, {0, 5}, 5}, {"ChatGPT (unverified)", {"/a", "/b"}, {0, 5}, 5}}},
        {"most pages first, then the later start",
         {{0, "ChatGPT", "/a"},
          {10, "ChatGPT", "/b"},
          {1000, "ChatGPT", "/c"},
          {1010, "ChatGPT", "/d"},
          {5000, "ChatGPT", "/e"},
          {5001, "ChatGPT", "/f"},
          {5002, "ChatGPT", "/g"}},
         {{"ChatGPT", {"/e", "/f", "/g"}, {0, 1, 2}, 2},
          {"ChatGPT", {"/c", "/d"}, {0, 10}, 10},
          {"ChatGPT", {"/a", "/b"}, {0, 10}, 10}}},
    };
    for (const auto& c : cases) {
        TarrowDoc doc;
        AddHits(Store::Site(doc, "example.com"), c.hits);
        // The cases at 120 and 121 seconds hold only while kBurstWindow is 120, so changing that
        // constant means changing them too.
        EXPECT_EQ(Bursts(Store::FanOuts(doc, "example.com", Store::kBurstWindow)), c.bursts) << c.what;
    }
}

TEST(FanOuts, RecordsThatNameNoFetchAreSkipped) {
    WithCulture invariant{Culture{}};
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "example.com");
    AddHits(site, {{0, "ChatGPT", "/a"}, {10, "ChatGPT", "/b"}});
    // The records that lack a part lie within seconds of the real burst where they have a time, so
    // accepting one could add a page or a fetch to the expected result.
    site.CiteT->insert_or_assign("short", StrList{"2024-05-01T12:00:05", "ChatGPT"});
    site.CiteT->insert_or_assign("no time", StrList{std::nullopt, "ChatGPT", "/x"});
    site.CiteT->insert_or_assign("bad time", StrList{"yesterday", "ChatGPT", "/y"});
    site.CiteT->insert_or_assign("no label", StrList{"2024-05-01T12:00:06", std::nullopt, "/z"});
    site.CiteT->insert_or_assign("no page", StrList{"2024-05-01T12:00:07", "ChatGPT", std::nullopt});
    site.CiteT->insert_or_assign("null", std::nullopt);
    // This record is valid and is read. It stands alone at its time, and one page makes no
    // fan-out.
    site.CiteT->insert_or_assign("day only", StrList{"2024-05-01", "ChatGPT", "/w"});
    const auto fanouts = Store::FanOuts(doc, "example.com", Store::kBurstWindow);
    // "2024-05-01" is midnight, twelve hours before the others.
    EXPECT_EQ(Bursts(fanouts), (std::vector<Burst>{{"ChatGPT", {"/a", "/b"}, {0, 10}, 10}}));
    ASSERT_EQ(fanouts.size(), 1u);
    EXPECT_EQ(fanouts[0].Host, "example.com");
    EXPECT_EQ(fanouts[0].Start, "2024-05-01 12:00");
    // An unknown host gives an empty result and is not an error, and the same goes for a null
    // timeline below.
    EXPECT_TRUE(Store::FanOuts(doc, "other.com", Store::kBurstWindow).empty());

    site.CiteT.reset();
    EXPECT_TRUE(Store::FanOuts(doc, "example.com", Store::kBurstWindow).empty());
}

TEST(FanOuts, StartInTheUsersCultureAndTiersPerPage) {
    Culture dotted;
    // Only the separator between hours and minutes follows the culture. The date part keeps its
    // hyphens.
    dotted.TimeSeparator = ".";
    WithCulture culture{dotted};
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "example.com");
    AddHits(site, {{0, "ChatGPT", "/a"}, {10, "ChatGPT", "/b"}});
    PageDoc& a = Store::Page(site, "/a");
    // Clicks together with a position between 10 and 20 make the "/a" tier CiteLikely. "/b" has no
    // clicks but still gets an entry in Tiers.
    a.Clicks = 2;
    a.Pos = 14;
    const auto fanouts = Store::FanOuts(doc, "example.com", Store::kBurstWindow);
    ASSERT_EQ(fanouts.size(), 1u);
    EXPECT_EQ(fanouts[0].Start, "2024-05-01 12.00");
    ASSERT_EQ(fanouts[0].Tiers.size(), 2u);
    EXPECT_EQ(fanouts[0].Tiers.at("/a"), Store::ClickTier::CiteLikely);
    EXPECT_EQ(fanouts[0].Tiers.at("/b"), Store::ClickTier::NoClick);
}

// Words come from the last path segment without its extension, split at hyphens, underscores and
// spaces. Words of one or two letters, filler such as "how" and "the", and "index" are dropped.
// Repeats are found without regard to case and keep the first spelling, as in "SEO Tips tools". At
// most five words remain: "foxtrot" occurs twice and so pushes out "echo", yet the result keeps
// the order of first appearance.
TEST(FanOuts, LikelySubject) {
    const struct {
        Strings pages;
        std::string subject;
    } cases[] = {
        {{"/guides/ai-search-guide.html", "/ai-search-faq", "/index.html"}, "search guide faq"},
        {{"/", "/a/ab"}, ""},
        {{"/blog/", "/case-studies/"}, "blog case studies"},
        {{"/blog/seo-basics"}, "seo basics"},
        {{"/SEO-Tips", "/seo_tools"}, "SEO Tips tools"},
        {{"/alpha-bravo-charlie-delta-echo-foxtrot", "/x/foxtrot/"}, "alpha bravo charlie delta foxtrot"},
        {{"/.well-known"}, ".well known"},
        {{"/how-to-get-the-best-vpn.php"}, "best vpn"},
        {{"/docs/setup guide v2.html"}, "setup guide"},
    };
    for (const auto& c : cases) EXPECT_EQ(Store::FanOutSubject(c.pages), c.subject) << c.pages.front();
}

TEST(FanOuts, TopicOfAPage) {
    // A path is looked up exactly as written. Of the tags here only "2", "3" and "7" name a topic,
    // and "7" gives way to either of the others wherever it stands in the list.
    const StrListMap tags{
        {"/a", StrList{"1", "4"}}, {"/x/y", StrList{"7", "3"}}, {"/s", StrList{"2", "7"}},
        {"/c", StrList{"7"}},      {"/e", StrList{}},           {"/n", std::nullopt},
    };
    // A page without a naming tag, or a null map, falls back to the first path segment that is not
    // empty, so "//blog//post/" gives "/blog". A path with no such segment gives "(root)".
    const struct {
        const StrListMap* pages;
        const char* path;
        const char* topic;
    } cases[] = {
        {&tags, "/a", "/a"},         {&tags, "/x/y", "evidentiary"},
        {&tags, "/s", "structural"}, {&tags, "/c", "control"},
        {&tags, "/e", "/e"},         {&tags, "/n", "/n"},
        {&tags, "/", "(root)"},      {&tags, "//blog//post/", "/blog"},
        {&tags, "/X/y", "/X"},       {nullptr, "/x/y", "/x"},
        {nullptr, "", "(root)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Store::TopicOf(c.pages, c.path), c.topic) << c.path;
}

TEST(FanOuts, ClickTierOfAPage) {
    // Clicks are looked at first: without any, now or in the history, the tier is NoClick whatever
    // the position. With clicks, a position up to 10 is ambiguous, 10.5 is likely and 20.5 is
    // certain. Position 0 means that none is known, so it proves nothing and stays ambiguous.
    const struct {
        const char* what;
        double clicks, pos;
        std::optional<DocMap<double>> hist;
        Store::ClickTier tier;
    } cases[] = {
        {"page one", 3, 10.0, DocMap<double>{}, Store::ClickTier::Ambiguous},
        {"page two", 3, 10.5, DocMap<double>{}, Store::ClickTier::CiteLikely},
        {"past page two", 3, 20.5, DocMap<double>{}, Store::ClickTier::CiteCertain},
        {"no position", 3, 0, DocMap<double>{}, Store::ClickTier::Ambiguous},
        {"clicks only in the history", 0, 30, DocMap<double>{{"2024-04-01", 0}, {"2024-04-02", 2}},
         Store::ClickTier::CiteCertain},
        {"a history of zeros", 0, 30, DocMap<double>{{"2024-04-01", 0}}, Store::ClickTier::NoClick},
        {"no history at all", 0, 30, std::nullopt, Store::ClickTier::NoClick},
    };
    for (const auto& c : cases) {
        SiteDoc site;
        PageDoc& page = Store::Page(site, "/p");
        page.Clicks = c.clicks;
        page.Pos = c.pos;
        page.ClickHist = c.hist;
        EXPECT_EQ(Store::PageClickTier(&site, "/p"), c.tier) << c.what;
        // A page or a whole property that is missing reads as having no clicks.
        EXPECT_EQ(Store::PageClickTier(&site, "/other"), Store::ClickTier::NoClick);
        EXPECT_EQ(Store::PageClickTier(nullptr, "/p"), Store::ClickTier::NoClick);
    }
}

TEST(FanOuts, AnswerClustersTakeTheLargestTopic) {
    // Declared first so that the manifest is written to and read from the test's own data
    // directory. EnsureData has to run before SaveManifest.
    DataHome home;
    WithCulture invariant{Culture{}};
    Paths::EnsureData();
    Manifest manifest;
    manifest.emplace("example.com", StrListMap{{"/guides/a", StrList{"3"}}, {"/blog/b", StrList{"3", "2"}}});
    Store::SaveManifest(manifest);

    TarrowDoc doc;
    AddHits(Store::Site(doc, "example.com"), {{0, "ChatGPT", "/guides/a"},
                                              {5, "ChatGPT", "/blog/b"},
                                              {9, "ChatGPT", "/guides/c"},
                                              {0, "Perplexity", "/zeta/a"},
                                              {5, "Perplexity", "/beta/b"}});
    const auto clusters = Store::AnswerClusters(doc, "example.com", Store::kBurstWindow);
    // In the ChatGPT burst two tagged pages are evidentiary against one untagged page under
    // "/guides". In the Perplexity burst "/zeta" and "/beta" have one page each, and the tie goes
    // to the name that sorts first, not to the page fetched first.
    EXPECT_EQ(Column(clusters, &Store::AnswerCluster::Topic), (Strings{"evidentiary", "/beta"}));
    EXPECT_EQ(Column(clusters, &Store::AnswerCluster::Engine), (Strings{"ChatGPT", "Perplexity"}));
    EXPECT_EQ(clusters[0].Pages, (Strings{"/guides/a", "/blog/b", "/guides/c"}));
    EXPECT_EQ(clusters[0].Window, 9);
    EXPECT_EQ(clusters[0].Start, "2024-05-01 12:00");
    EXPECT_EQ(Store::AnswerCluster{}.Topic, "(untagged)");

    // Without the host in the manifest every page takes its path topic.
    Store::SaveManifest(Manifest{});
    // Now the ChatGPT pages count as two for "/guides" and one for "/blog", so the same burst
    // changes its topic.
    EXPECT_EQ(
        Column(Store::AnswerClusters(doc, "example.com", Store::kBurstWindow), &Store::AnswerCluster::Topic),
        (Strings{"/guides", "/beta"}));
}

TEST(FanOuts, PassedOverTopics) {
    DataHome home;
    WithCulture invariant{Culture{}};
    Paths::EnsureData();
    Manifest manifest;
    // The tag moves "/guides/c" out of the "/guides" topic. Its own topic has no cited page and so
    // does not appear in the result.
    manifest.emplace("example.com", StrListMap{{"/guides/c", StrList{"7"}}});
    Store::SaveManifest(manifest);

    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "example.com");
    using Tarrow::Test::CitedPage;
    CitedPage(site, "/guides/a", {{"ChatGPT", 2}});
    CitedPage(site, "/guides/b", {{"Perplexity (spoof)", 3}});  // not counted
    CitedPage(site, "/guides/c", {{"ChatGPT", 0}});             // tagged "control", never cited
    CitedPage(site, "/guides/e", {});
    // The unverifiable label adds nothing, but the single Perplexity citation is enough to count
    // the page as cited.
    CitedPage(site, "/blog/y", {{"Claude (unverifiable)", 4}, {"Perplexity", 1}});
    CitedPage(site, "/", {{"ChatGPT", 1}});
    // Empty records are enough: having an entry is what makes a path crawled, not its counts.
    // "/guides/D" and "/blog/x" have no page record and are still reported.
    for (const char* crawled : {"/guides/b", "/Guides/A", "/guides/D", "/blog/x"})
        site.Ingest->insert_or_assign(crawled, IngestDoc{});
    // The three bursts give the answers expected below: two have "/guides" as their topic and the
    // tied one goes to "/blog".
    AddHits(site, {{0, "ChatGPT", "/guides/a"},
                   {30, "ChatGPT", "/guides/b"},  // "/guides"
                   {0, "Perplexity", "/blog/y"},
                   {10, "Perplexity", "/guides/e"},  // tie: "/blog"
                   {500, "ChatGPT", "/guides/a"},
                   {510, "ChatGPT", "/guides/e"}});

    const auto gaps = Store::PassedOver(doc, "example.com", Store::kBurstWindow);
    ASSERT_EQ(gaps.size(), 3u);
    EXPECT_EQ(gaps[0].Topic, "/guides");
    EXPECT_EQ(gaps[0].Pulled, (Strings{"/guides/a"}));
    // Uncited pages are split by crawling: those with a crawler record are a selection gap, and
    // "/guides/e", which has none, is an indexing gap.
    EXPECT_EQ(gaps[0].SelectionGap, (Strings{"/guides/b", "/guides/D"}));  // the culture's order
    EXPECT_EQ(gaps[0].IndexingGap, (Strings{"/guides/e"}));
    EXPECT_EQ(gaps[0].Answers, 2);
    // The bench includes the cited page as well as both gaps: 1 + 2 + 1.
    EXPECT_EQ(gaps[0].Bench(), 4);
    EXPECT_EQ(gaps[1].Topic, "/blog");
    EXPECT_EQ(gaps[1].Pulled, (Strings{"/blog/y"}));
    EXPECT_EQ(gaps[1].SelectionGap, (Strings{"/blog/x"}));
    EXPECT_TRUE(gaps[1].IndexingGap.empty());
    EXPECT_EQ(gaps[1].Answers, 1);
    // A topic whose pages were all cited.
    EXPECT_EQ(gaps[2].Topic, "(root)");
    EXPECT_EQ(gaps[2].Pulled, (Strings{"/"}));
    EXPECT_TRUE(gaps[2].SelectionGap.empty() && gaps[2].IndexingGap.empty());
    EXPECT_EQ(gaps[2].Bench(), 1);
    EXPECT_EQ(gaps[2].Answers, 0);

    EXPECT_TRUE(Store::PassedOver(doc, "other.com", Store::kBurstWindow).empty());
    // A property whose citations are all spoofed has no topic to report, however many there are.
    TarrowDoc quiet;
    CitedPage(Store::Site(quiet, "example.com"), "/a", {{"Perplexity (spoof)", 9}});
    EXPECT_TRUE(Store::PassedOver(quiet, "example.com", Store::kBurstWindow).empty());
}
