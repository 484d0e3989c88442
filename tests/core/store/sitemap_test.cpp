/*
 * Checks how sitemap text becomes a host with paths and stamps, how that differs from what a
 * property last stored, and how the difference is logged. The parse tests use fixtures and built
 * texts, and one compares the scanner with regular expressions on generated noise. The other tests
 * work on a document: DiffSitemap must run before ApplyChanges, which replaces the stored sitemap
 * the diff reads. Small helpers turn results into vectors, so that comparisons include the order.
 * Tests that check logged dates fix the clock first.
 */
#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/store/sitemap_internal.h"
#include "core/store/sitemaps.h"
#include "core/store/store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

using Stamps = std::vector<std::pair<std::string, std::string>>;

// Copies the pages into a vector, whose comparison covers the order as well as the contents.
Stamps Entries(const Store::SitemapPages& pages) {
    return Stamps(pages.begin(), pages.end());
}

// Fills the pages in the order of the list, which the diff follows for additions and changes.
Store::SitemapPages Pages(const Stamps& stamps) {
    Store::SitemapPages pages;
    for (const auto& [path, stamp] : stamps) pages.insert_or_assign(path, stamp);
    return pages;
}

// Wraps each block in url tags without escaping anything, so a case can pass broken tags or raw
// references to the parser.
std::string Urlset(const std::vector<std::string>& blocks) {
    std::string text = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    for (const auto& b : blocks) text += "<url>" + b + "</url>";
    return text + "</urlset>";
}

// The location goes in as written; a case that needs an escaped ampersand has to spell it out.
std::string Loc(const std::string& url) {
    return "<loc>" + url + "</loc>";
}

// 23:30 UTC is already the next day in local time (+2h): the records carry the UTC day.
struct CommitClock {
    // Local time is then 01:30 on 2 May, so a record dated by local time would say 2024-05-02
    // instead of 2024-05-01.
    CommitClock() { Clock::SetFixed(*Time::ParseIso("2024-05-01T23:30:00"), std::chrono::hours(2)); }
    // Runs also when a failed ASSERT leaves the test early, so the fixed time does not leak into
    // later tests.
    ~CommitClock() { Clock::Reset(); }
};

using Kinds = std::vector<std::pair<std::string, std::string>>;

// Keeps only path and kind, in the order of the changes.
Kinds KindsOf(const std::vector<Store::SiteChange>& changes) {
    Kinds out;
    for (const auto& c : changes) out.emplace_back(c.Path, c.Kind);
    return out;
}

// Diff and commit, as the façade does on confirmation.
Store::ChangeCounts Commit(TarrowDoc& doc, const Store::SitemapPages& pages,
                           const std::optional<std::vector<std::string>>& labels = std::nullopt) {
    // The diff is an argument and so is complete before ApplyChanges starts to write. The counts
    // returned are added, changed and deleted, in that order.
    return Store::ApplyChanges(doc, "a.com", pages, Store::DiffSitemap(doc, "a.com", pages), labels);
}

// Reads the kinds in the order they were logged. The path must have a log on a.com without null
// records, since nothing is checked before it is dereferenced.
std::vector<std::string> KindsLogged(const TarrowDoc& doc, const std::string& path) {
    std::vector<std::string> kinds;
    for (const auto& rec : *Store::Get(doc.Sites->at("a.com")->Changes, path)) kinds.push_back(*rec->Kind);
    return kinds;
}

}  // namespace

// Paths are case-sensitive: "/guides/Setup" and "/guides/setup" stay two pages.
TEST(SitemapParse, ReadsARealFormatSitemap) {
    const auto parsed = Store::ParseSitemap(ReadFile(Fixture("sitemaps/pages.xml")));
    EXPECT_EQ(parsed.Host, "www.example.com");
    // Blank and relative locations are skipped; the repeated path keeps its first place and
    // takes the later stamp; the other host's page counts by its path alone.
    EXPECT_EQ(Entries(parsed.Pages), (Stamps{{"/", "2024-04-02"},
                                             {"/guides/Setup", "2024-04-05"},
                                             {"/pricing", ""},
                                             {"/guides/setup", "2024-02-01"}}));
}

// An index lists other sitemaps, not url entries. The host is taken from an entry's location, so
// it stays empty too.
TEST(SitemapParse, ASitemapIndexHasNoPages) {
    const auto parsed = Store::ParseSitemap(ReadFile(Fixture("sitemaps/index.xml")));
    EXPECT_TRUE(parsed.Pages.empty());
    EXPECT_EQ(parsed.Host, "");
}

// References to named entities stay as plain text, in the path as well as in the stamp.
TEST(SitemapParse, EntitiesAreNeverExpanded) {
    const auto parsed = Store::ParseSitemap(ReadFile(Fixture("sitemaps/hostile.xml")));
    EXPECT_EQ(parsed.Host, "example.com");
    EXPECT_EQ(Entries(parsed.Pages), (Stamps{{"/leak/&secret;", "&c;"}}));
}

// Each case is a whole sitemap text with the host and pages it must give. Entries are found by the
// exact text of their tags, so attributes, prefixes or capitals make a tag invisible to the
// reader.
TEST(SitemapParse, LocationsAndBlocks) {
    struct Case {
        const char* name;
        std::string text;
        std::string host;
        // In order of first appearance; an empty stamp stands for a missing or an empty lastmod.
        Stamps pages;
    };
    // Paths are expected in escaped form. Existing escapes such as "%7E" stay as they are, a lone
    // "%" becomes "%25", and an invalid byte turns into the replacement character, written
    // "%EF%BF%BD".
    const std::vector<Case> cases = {
        {"empty text", "", "", {}},
        {"no entries", "<urlset></urlset>", "", {}},
        {"relative locations only", Urlset({Loc("/a"), Loc("www.a.com/b"), Loc("b/c")}), "", {}},
        {"a url tag with attributes or a prefix is no entry",
         "<url id=\"1\"><loc>https://a.com/x</loc></url><s:url><loc>https://a.com/y</loc></s:url>",
         "",
         {}},
        {"an unclosed block is no entry", "<url><loc>https://a.com/x</loc>", "", {}},
        {"tags match in their case only",
         "<URL><loc>https://a.com/x</loc></URL><url><LOC>https://a.com/y</LOC></url>",
         "",
         {}},
        {"the first entry with a location names the host",
         Urlset({Loc(" "), Loc("/rel"), Loc("HTTPS://Shop.A.COM:8443/Cart"), Loc("https://b.com/z")}),
         "shop.a.com",
         {{"/Cart", ""}, {"/z", ""}}},
        {"query and fragment are not part of the path; no path is the root",
         Urlset({Loc("https://a.com/p?x=1&amp;y=2#top"), Loc("https://a.com"), Loc("https://a.com?q")}),
         "a.com",
         {{"/p", ""}, {"/", ""}}},
        {"the path is kept escaped and its dot segments resolved",
         Urlset({Loc("https://a.com/caf\xC3\xA9 menu"), Loc("https://a.com/a/./b/../c"),
                 Loc("https://a.com/%7Efoo%2F"), Loc("https://a.com/100%"), Loc("https://user:pw@a.com/in")}),
         "a.com",
         {{"/caf%C3%A9%20menu", ""}, {"/a/c", ""}, {"/%7Efoo%2F", ""}, {"/100%25", ""}, {"/in", ""}}},
        {"blanks and line breaks around location and stamp",
         Urlset({"\n <loc>\n\thttps://a.com/x \r\n</loc> <lastmod>\t2024-01-02 \n</lastmod>",
                 "<loc>\xC2\xA0https://a.com/y\xE2\x80\x83</loc><lastmod></lastmod>"}),
         "a.com",
         {{"/x", "2024-01-02"}, {"/y", ""}}},
        {"the stamp is text, never read as a date",
         Urlset({Loc("https://a.com/x") + "<lastmod>yesterday</lastmod>"}),
         "a.com",
         {{"/x", "yesterday"}}},
        {"the first location and stamp of a block count",
         Urlset({Loc("https://a.com/1") + Loc("https://a.com/2") +
                 "<lastmod>s1</lastmod><lastmod>s2</lastmod>"}),
         "a.com",
         {{"/1", "s1"}}},
        {"invalid bytes do not stop the reading",
         Urlset({Loc("https://a.com/\xFF"), Loc("https://a.com/ok")}),
         "a.com",
         {{"/%EF%BF%BD", ""}, {"/ok", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = Store::ParseSitemap(c.text);
        EXPECT_EQ(parsed.Host, c.host);
        EXPECT_EQ(Entries(parsed.Pages), c.pages);
    }
}

// References are decoded before the location is read as a URL, so a decoded character can act as
// syntax: "&#58;" supplies the colon of the scheme and "&#x2F;" a path separator. Unknown names,
// other capitals and a missing semicolon leave the text unchanged.
TEST(SitemapParse, CharacterReferencesOfALocationAreDecodedOnce) {
    struct Case {
        const char* loc;
        // The path after decoding and escaping: "&lt;" first becomes "<" and then "%3C".
        const char* path;
    } cases[] = {
        {"https://a.com/a&amp;b", "/a&b"},
        {"https://a.com/&lt;&gt;&quot;&apos;", "/%3C%3E%22'"},
        {"https://a.com/caf&#233;&#x2F;&#x2f;x", "/caf%C3%A9//x"},
        {"https://a.com/&#0000065;&#x000042;", "/AB"},
        {"https://a.com/a&amp;amp;b", "/a&amp;b"},  // decoded once, never again
        {"https://a.com/&secret;&AMP;&amp", "/&secret;&AMP;&amp"},
        {"https://a.com/a&#;b&#x;c&#12a;", "/a&"},  // no code point: the '#' starts the fragment
        {"https://a.com/p?x=1&amp;y=2", "/p"},
        {"https&#58;//a.com/q", "/q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loc);
        const auto parsed = Store::ParseSitemap(Urlset({Loc(c.loc)}));
        // Holds for every case, including the one whose scheme is complete only after decoding.
        EXPECT_EQ(parsed.Host, "a.com");
        EXPECT_EQ(Entries(parsed.Pages), (Stamps{{c.path, ""}}));
    }
}

// A reader that recursed once per open tag would exhaust the stack here, and one that rescanned
// the text for each tag would be very slow.
TEST(SitemapParse, DeepOrLargeTextsAreReadWithoutRecursion) {
    std::string text(200000, ' ');
    // None of these tags is closed. The entry starts at the first one and ends at the first
    // closing tag, so the other 99999 are merely text inside it.
    for (int i = 0; i < 100000; ++i) text += "<url>";
    text += Loc("https://a.com/deep") + "</url>";
    for (int i = 0; i < 20000; ++i) text += Urlset({Loc("https://a.com/p" + std::to_string(i))});
    const auto parsed = Store::ParseSitemap(text);
    // One entry from the run of open tags and 20000 from the small sitemaps after it.
    EXPECT_EQ(parsed.Pages.size(), 20001u);
    EXPECT_EQ(parsed.Pages.begin()->first, "/deep");
}

// The reader matches by hand what these patterns match; compare both on generated texts.
TEST(SitemapParse, MatchesAsThePatternsDo) {
    RE2::Options o;
    // Lets the dot match line breaks; without it a block spread over several lines would not be
    // found.
    o.set_dot_nl(true);
    // Covers ASCII white space, the next-line character and the Unicode separators. The zero-width
    // space in the noise below is not a separator, so it has to stay in the trimmed text.
    const std::string ws = R"([\t\n\v\f\r\x{85}\p{Z}])";
    // The lazy group ends a block at the first closing tag after its opening one.
    const RE2 url(R"(<url>(.*?)</url>)", o);
    const RE2 loc("<loc>" + ws + "*(.*?)" + ws + "*</loc>", o);
    const RE2 lastmod("<lastmod>" + ws + "*(.*?)" + ws + "*</lastmod>", o);
    // Finds the blocks from left to right, each search starting after the last match, and looks
    // for location and stamp within one block only.
    auto reference = [&](const std::string& text) {
        std::vector<Store::SitemapScan::Entry> entries;
        re2::StringPiece rest(text), block, group;
        while (RE2::FindAndConsume(&rest, url, &block)) {
            // Added before the tags are looked for: a block without a location still yields an
            // entry, so both lists stay aligned.
            Store::SitemapScan::Entry& e = entries.emplace_back();
            // Blank content matches with an empty group, so a location can be present and empty,
            // which differs from having none.
            if (RE2::PartialMatch(block, loc, &group)) e.Loc = std::string_view(group.data(), group.size());
            if (RE2::PartialMatch(block, lastmod, &group))
                e.Stamp = std::string_view(group.data(), group.size());
        }
        return entries;
    };
    // Noise between the tags: white space of every kind, stray and partial tags, plain text.
    const std::vector<std::string> noise = {"<url>",
                                            "</url>",
                                            "<loc>",
                                            "</loc>",
                                            "<lastmod>",
                                            "</lastmod>",
                                            "<url",
                                            "</lo",
                                            "loc>",
                                            " ",
                                            "\n",
                                            "\t",
                                            "\v",
                                            "\r\n",
                                            "\xC2\xA0",
                                            "\xE2\x80\x83",
                                            "\xE3\x80\x80",
                                            "\xC2\x85",
                                            "\xE2\x80\x8B",
                                            "x",
                                            "https://a.com/p",
                                            "2024-01-02",
                                            "<",
                                            ">",
                                            "/"};
    // The seed is fixed, so repeated runs of one build draw the same texts.
    std::mt19937 random(20240501);
    // Leaves out about 15 of 100 tags, which produces unclosed blocks and ends without a start.
    auto maybe = [&](const char* tag) { return random() % 100 < 85 ? std::string(tag) : std::string(); };
    // Joins up to three random pieces, possibly none.
    auto filler = [&] {
        std::string f;
        for (int i = static_cast<int>(random() % 4); i > 0; --i) f += noise[random() % noise.size()];
        return f;
    };
    int located = 0;  // texts with a location, so the generator is known to reach the interesting cases
    for (int round = 0; round < 4000; ++round) {
        std::string text = filler();
        // Up to three blocks in nearly regular form; with noise alone, complete entries would be
        // rare.
        for (int k = static_cast<int>(random() % 4); k > 0; --k)
            text += maybe("<url>") + filler() + maybe("<loc>") + filler() + maybe("</loc>") + filler() +
                    maybe("<lastmod>") + filler() + maybe("</lastmod>") + filler() + maybe("</url>") +
                    filler();
        // Prints the generated text when a comparison fails, as the round number alone would not
        // show it.
        SCOPED_TRACE(text);
        const auto expected = reference(text);
        ASSERT_EQ(Store::SitemapScan::Entries(text), expected);
        // Adds one per text, however many locations the text has.
        located +=
            std::any_of(expected.begin(), expected.end(), [](const auto& e) { return e.Loc.has_value(); });
    }
    EXPECT_GT(located, 200);
}

TEST(SitemapDiff, AdditionsAndChangesInSitemapOrderThenDeletionsInStoredOrder) {
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "a.com");
    // The stored sitemap is optional and has to exist before entries can be put into it.
    site.SitemapSeen.emplace();
    for (const auto& [path, stamp] :
         Stamps{{"/x", "1"}, {"/a", "1"}, {"/b", ""}, {"/c", "1"}, {"/d", "1"}, {"/y", "1"}, {"/E", "1"}})
        site.SitemapSeen->emplace(path, stamp);
    // A stored path may have a null stamp, which is a different value from an empty one.
    site.SitemapSeen->emplace("/n", std::nullopt);

    // A stamp counts as changed when the new one is not empty and differs: "/a" goes from 1 to 2,
    // "/b" from empty to 5 and "/n" from null to 3. "/c" loses its stamp and "/d" keeps it, so
    // neither is reported.
    const auto pages = Pages({{"/e", "1"}, {"/a", "2"}, {"/b", "5"}, {"/c", ""}, {"/d", "1"}, {"/n", "3"}});
    // "/e" and "/E" are different paths, one added and the other deleted.
    EXPECT_EQ(KindsOf(Store::DiffSitemap(doc, "a.com", pages)), (Kinds{{"/e", "added"},
                                                                       {"/a", "changed"},
                                                                       {"/b", "changed"},
                                                                       {"/n", "changed"},
                                                                       {"/x", "deleted"},
                                                                       {"/y", "deleted"},
                                                                       {"/E", "deleted"}}));
    // The host must match exactly, and an unknown property gives no changes instead of reporting
    // every page as added.
    EXPECT_TRUE(Store::DiffSitemap(doc, "A.com", pages).empty());
    EXPECT_TRUE(Store::DiffSitemap(doc, "b.com", pages).empty());
}

TEST(SitemapCommit, RecordsEveryChangeWithTheUtcDayAndTheLabels) {
    CommitClock clock;
    TarrowDoc doc;
    Store::Site(doc, "a.com");
    const auto first = Pages({{"/a", ""}, {"/b", "2024-01-01"}, {"/c", "2024-01-01"}});
    EXPECT_EQ(Commit(doc, first, std::vector<std::string>{"copy", "schema"}), (Store::ChangeCounts{3, 0, 0}));

    // "/a" gains a stamp and "/d" is new, which makes one added and one changed; "/b" is the same
    // as before.
    const auto second = Pages({{"/c", ""}, {"/b", "2024-01-01"}, {"/a", "2024-04-01"}, {"/d", ""}});
    EXPECT_EQ(Commit(doc, second), (Store::ChangeCounts{1, 1, 0}));

    const SiteDoc& site = *doc.Sites->at("a.com");
    const auto& log = *site.Changes;
    // The log is keyed by path: four paths, though "/a" has two records.
    ASSERT_EQ(log.size(), 4u);
    // A commit without labels stores an empty list, not null.
    EXPECT_EQ((*log.at("/a")), (std::vector<std::optional<ChangeRec>>{
                                   ChangeRec{"2024-05-01", "added", StrList{"copy", "schema"}},
                                   ChangeRec{"2024-05-01", "changed", StrList{}}}));
    EXPECT_EQ(KindsLogged(doc, "/b"), (std::vector<std::string>{"added"}));
    EXPECT_EQ(KindsLogged(doc, "/c"), (std::vector<std::string>{"added"}));  // losing the stamp is no change
    EXPECT_EQ(*log.at("/d"),
              (std::vector<std::optional<ChangeRec>>{ChangeRec{"2024-05-01", "added", StrList{}}}));
    // The committed sitemap is the parsed one, in its order.
    std::vector<std::pair<std::string, OptString>> seen(site.SitemapSeen->begin(), site.SitemapSeen->end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, OptString>>{
                        {"/c", ""}, {"/b", "2024-01-01"}, {"/a", "2024-04-01"}, {"/d", ""}}));

    // The same sitemap again changes nothing.
    const SiteDoc before = site;
    // A second commit must not log anything, so the whole property is compared with a copy taken
    // before it.
    EXPECT_EQ(Commit(doc, second), (Store::ChangeCounts{0, 0, 0}));
    EXPECT_EQ(*doc.Sites->at("a.com"), before);
}

TEST(SitemapCommit, DeletedPagesAreRetiredOnce) {
    CommitClock clock;
    TarrowDoc doc;
    // The list starts with a null element and a path in other capitals; both must survive the
    // commits unchanged.
    Store::Site(doc, "a.com").IgnoredPages = StrList{std::nullopt, "/Gone"};
    Commit(doc, Pages({{"/p", "1"}, {"/gone", "1"}}));
    EXPECT_EQ(Commit(doc, Pages({{"/q", "1"}})), (Store::ChangeCounts{1, 0, 2}));
    // A page that returns is logged as added again but stays on the ignored list.
    EXPECT_EQ(Commit(doc, Pages({{"/q", "1"}, {"/p", "1"}})), (Store::ChangeCounts{1, 0, 0}));
    // The second deletion is counted and logged, yet "/p" must not be listed twice.
    EXPECT_EQ(Commit(doc, Pages({{"/q", "1"}})), (Store::ChangeCounts{0, 0, 1}));

    EXPECT_EQ(KindsLogged(doc, "/p"), (std::vector<std::string>{"added", "deleted", "added", "deleted"}));
    // "/gone" differs from the retired "/Gone" only in case: not listed again.
    EXPECT_EQ(*doc.Sites->at("a.com")->IgnoredPages, (StrList{std::nullopt, "/Gone", "/p"}));
}

TEST(SitemapCommit, MissingPropertiesAndCollections) {
    CommitClock clock;
    TarrowDoc doc;
    Store::Site(doc, "a.com");
    const TarrowDoc untouched = doc;
    const std::vector<Store::SiteChange> changes{{"/x", "added"}};
    // An unknown property is not created, and the document stays as it was.
    EXPECT_EQ(Store::ApplyChanges(doc, "b.com", Pages({{"/x", ""}}), changes, std::nullopt),
              (Store::ChangeCounts{0, 0, 0}));
    EXPECT_EQ(doc, untouched);

    // A stored property with null collections, or stored as null, is written as a fresh one.
    doc.Sites->at("a.com")->SitemapSeen.reset();
    doc.Sites->at("a.com")->Changes.reset();
    doc.Sites->at("a.com")->IgnoredPages.reset();
    doc.Sites->insert_or_assign("n.com", std::nullopt);
    for (const char* host : {"a.com", "n.com"}) {
        SCOPED_TRACE(host);
        // These changes are handed over directly and need not agree with the pages. "moved" is
        // logged like any kind but belongs to none of the three counts, so four changes give 1, 1
        // and 1.
        const std::vector<Store::SiteChange> mixed{
            {"/x", "added"}, {"/y", "deleted"}, {"/z", "moved"}, {"/x", "changed"}};
        EXPECT_EQ(Store::ApplyChanges(doc, host, Pages({{"/x", "1"}}), mixed, std::vector<std::string>{}),
                  (Store::ChangeCounts{1, 1, 1}));
        const SiteDoc& site = *doc.Sites->at(host);
        // Three paths, since both changes of "/x" share one log.
        EXPECT_EQ(site.Changes->size(), 3u);
        EXPECT_EQ(*site.Changes->at("/z"),
                  (std::vector<std::optional<ChangeRec>>{ChangeRec{"2024-05-01", "moved", StrList{}}}));
        // Only the deleted path is retired.
        EXPECT_EQ(*site.IgnoredPages, (StrList{"/y"}));
        // The stored sitemap comes from the pages passed in, not from the changes, so it holds
        // "/x" alone.
        EXPECT_EQ(site.SitemapSeen->size(), 1u);
        EXPECT_EQ(Store::LastChange(doc, host, "/x"), "2024-05-01");
    }
}

TEST(SitemapCommit, LastChangeIsTheGreatestDate) {
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "a.com");
    site.Changes.emplace();
    // The records are out of date order, with the greatest date in the middle, so taking the first
    // or last would fail. A null record and a null date must be skipped.
    site.Changes->emplace(
        "/p", std::vector<std::optional<ChangeRec>>{ChangeRec{"2024-03-02", "changed", StrList{}},
                                                    std::nullopt, ChangeRec{"2024-04-10", "added", StrList{}},
                                                    ChangeRec{std::nullopt, "changed", StrList{}},
                                                    ChangeRec{"2024-01-01", "changed", StrList{}}});
    site.Changes->emplace("/none", std::vector<std::optional<ChangeRec>>{});
    site.Changes->emplace("/null", std::nullopt);
    EXPECT_EQ(Store::LastChange(doc, "a.com", "/p"), "2024-04-10");
    // An empty log, a null log, an unlogged path and an unknown property all give an empty date.
    for (const auto& [host, path] : std::vector<std::pair<std::string, std::string>>{
             {"a.com", "/none"}, {"a.com", "/null"}, {"a.com", "/missing"}, {"b.com", "/p"}})
        EXPECT_EQ(Store::LastChange(doc, host, path), "") << host << path;
    site.Changes.reset();
    EXPECT_EQ(Store::LastChange(doc, "a.com", "/p"), "");
}
