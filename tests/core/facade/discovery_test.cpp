/*
 * Checks how a crawler's first visit to a watched page is explained and stored.
 * Api::RecordDiscovery takes the watch list and the trail of a scan and writes one entry for each
 * page and crawler into the property's Disc map, under the key "page|bot"; Api::DiscoveryFor reads
 * the entries of one page back from the saved store. An entry holds the arrival time, the kind of
 * verdict, the kind of bot and a sentence. Most tests build the scan by hand, and the last one
 * goes through Api::Scan with real log files.
 */
#include "core/base/clock.h"
#include "core/facade/api.h"
#include "core/instruments/watch.h"
#include "engine/log_lines.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

const char* kUnknown =
    "nothing seen before it arrived, but the log starts after the page was published \u2014 the discovery "
    "window is not fully in the record";
const char* kDirect =
    "arrived cold \u2014 no sitemap fetch and no prior page crawl, across a log that covers the whole "
    "window. It "
    "already knew the URL.";

// The text has to be a valid ISO time, because the result is used without a check. A time without
// a zone is taken as UTC, which is why the stored texts end in Z.
Time::Instant At(const char* iso) {
    return *Time::ParseIso(iso);
}

struct Hit {
    const char* host;
    const char* bot;
    const char* target;
    const char* time;
};

// Fills only the trail and the start of the log. Hits are grouped by host and bot in the order
// given, so the hits of one bot should be listed in order of time. A null first leaves the start
// of the log unknown.
ScanResult ScanOf(const std::vector<Hit>& hits, const char* first) {
    ScanResult scan;
    for (const Hit& h : hits)
        scan.Trail[HostKey{Str(h.host), Str(h.bot)}].push_back({Str(h.target), At(h.time)});
    scan.First = Str(first);
    return scan;
}

// A document with the property "a.com".
TarrowDoc DocWithSite() {
    TarrowDoc doc = Store::Blank();
    Store::Site(doc, "a.com").Lines = 1;
    return doc;
}

// Needs a property that has a map: the pointer-like value is used unchecked, so a test that has
// reset Disc must not come here before a map exists again.
DocMap<std::optional<StrList>>& Disc(TarrowDoc& doc) {
    return *Store::Site(doc, "a.com").Disc;
}

class ApiDiscovery : public ::testing::Test {
protected:
    void TearDown() override { Clock::Reset(); }
    DataHome home_;
};

TEST_F(ApiDiscovery, RecordsOneVerdictPerWatchedPageAndCrawler) {
    // The second page is never fetched and the third host has no property, so neither may leave an
    // entry.
    Watch::Save({{"a.com", "/New", "2025-03-01", std::nullopt},
                 {"a.com", "/unseen", "2025-03-01", std::nullopt},
                 {"gone.org", "/new", "2025-03-01", std::nullopt}});
    TarrowDoc doc = DocWithSite();
    // The hits of A.COM and a.com fall together: GPTBot's sitemap fetch at 09:30 and its arrival
    // at 12:00 give the 2.5h. ChatGPT-User has nothing before its arrival, and the log starts a
    // day after the page was published, so its verdict stays Unknown and not Direct.
    Api::RecordDiscovery(doc, ScanOf({{"a.com", "ChatGPT-User", "/new", "2025-03-02T13:00:00"},
                                      {"A.COM", "GPTBot", "/sitemap.xml", "2025-03-02T09:30:00"},
                                      {"b.org", "GPTBot", "/x", "2025-03-02T10:00:00"},
                                      {"a.com", "GPTBot", "/new", "2025-03-02T12:00:00"},
                                      {"gone.org", "GPTBot", "/new", "2025-03-02T12:00:00"}},
                                     "2025-03-02T00:00:00"));
    // The keys keep the page as it is spelled in the watch list, "/New", although the log has
    // "/new".
    EXPECT_EQ(
        Disc(doc),
        (DocMap<std::optional<StrList>>{
            {"/New|GPTBot",
             StrList{"2025-03-02T12:00:00Z", "Sitemap", "crawler",
                     "fetched /sitemap.xml 2.5h before arriving, and crawled no other page at all"}},
            {"/New|ChatGPT-User", StrList{"2025-03-02T13:00:00Z", "Unknown", "retrieval agent", kUnknown}}}));
    EXPECT_FALSE(doc.Sites->contains("gone.org")) << "no property is made for a watched host";
}

TEST_F(ApiDiscovery, ADefiniteVerdictIsWrittenOnce) {
    Watch::Save({{"a.com", "/new", "2025-03-01", std::nullopt}});
    TarrowDoc doc = DocWithSite();
    const StrList link{"2025-01-01T00:00:00Z", "Link", "crawler",
                       "crawled 2 other page(s) first, no sitemap fetch (last: /b)"};
    // Four stored states: a definite verdict, an Unknown one, an entry with too few items, and a
    // full entry whose verdict is null. Only the second and third may be replaced.
    Disc(doc)["/new|GPTBot"] = link;
    Disc(doc)["/new|ClaudeBot"] = StrList{"", "Unknown", "crawler", "old"};
    Disc(doc)["/new|Bingbot"] = StrList{"Direct"};
    Disc(doc)["/new|Applebot"] = StrList{"", std::nullopt, "crawler", "kept: not Unknown"};
    const StrList applebot = *Disc(doc)["/new|Applebot"];

    // The log now starts a month before the page was published, so an arrival with nothing before
    // it counts as Direct.
    Api::RecordDiscovery(doc, ScanOf({{"a.com", "GPTBot", "/new", "2025-03-02T12:00:00"},
                                      {"a.com", "ClaudeBot", "/sitemap.xml", "2025-03-02T11:00:00"},
                                      {"a.com", "ClaudeBot", "/new", "2025-03-02T12:00:00"},
                                      {"a.com", "Bingbot", "/new", "2025-03-02T12:00:00"},
                                      {"a.com", "Applebot", "/new", "2025-03-02T12:00:00"}},
                                     "2025-02-01T00:00:00"));
    EXPECT_EQ(Disc(doc)["/new|GPTBot"], link) << "a stored Link stays although this scan says Direct";
    // The Unknown entry gives way to the sitemap fetch at 11:00, one hour before the arrival at
    // 12:00.
    EXPECT_EQ(Disc(doc)["/new|ClaudeBot"],
              (StrList{"2025-03-02T12:00:00Z", "Sitemap", "crawler",
                       "fetched /sitemap.xml 1.0h before arriving, and crawled no other page at all"}));
    EXPECT_EQ(Disc(doc)["/new|Bingbot"], (StrList{"2025-03-02T12:00:00Z", "Direct", "crawler", kDirect}));
    // Only the word Unknown opens a full entry to a new verdict; a null in its place does not.
    EXPECT_EQ(Disc(doc)["/new|Applebot"], applebot);
    EXPECT_EQ(Disc(doc).size(), 4u);
}

TEST_F(ApiDiscovery, APropertyWithoutADiscoveryMapGetsOne) {
    Watch::Save({{"a.com", "/new", std::nullopt, std::nullopt}});
    TarrowDoc doc = DocWithSite();
    Store::Site(doc, "a.com").Disc.reset();
    // With neither a publication date nor a start of the log there is no gap to point at, so the
    // verdict is Direct and not Unknown.
    Api::RecordDiscovery(doc, ScanOf({{"a.com", "GPTBot", "/new", "2025-03-02T12:00:00"}}, nullptr));
    ASSERT_TRUE(Store::Site(doc, "a.com").Disc);
    EXPECT_EQ(Disc(doc),
              (DocMap<std::optional<StrList>>{
                  {"/new|GPTBot", StrList{"2025-03-02T12:00:00Z", "Direct", "crawler", kDirect}}}));
}

TEST_F(ApiDiscovery, NothingToRecordLeavesTheDocumentAlone) {
    struct Case {
        const char* what;
        std::vector<Watched> watched;
        std::vector<Hit> hits;
    };
    // The fetched target has to match with its query, so "/new?x" is not a visit to "/new". The
    // host of a watched page has to match the stored property exactly: "A.com" does not find
    // "a.com", although the trail ignores case.
    const Case cases[] = {
        {"nothing watched", {}, {{"a.com", "GPTBot", "/new", "2025-03-02T12:00:00"}}},
        {"no trail of the host",
         {{"a.com", "/new", {}, {}}},
         {{"b.org", "GPTBot", "/new", "2025-03-02T12:00:00"}}},
        {"the page was not fetched",
         {{"a.com", "/new", {}, {}}},
         {{"a.com", "GPTBot", "/new?x", "2025-03-02T12:00:00"}}},
        {"the watched host has no property",
         {{"b.org", "/new", {}, {}}},
         {{"b.org", "GPTBot", "/new", "2025-03-02T12:00:00"}}},
        {"the property's host differs in case",
         {{"A.com", "/new", {}, {}}},
         {{"a.com", "GPTBot", "/new", "2025-03-02T12:00:00"}}},
        {"an item without host or page",
         {{std::nullopt, std::nullopt, {}, {}}},
         {{"a.com", "GPTBot", "/new", "2025-03-02T12:00:00"}}},
    };
    for (const Case& c : cases) {
        Watch::Save(c.watched);
        TarrowDoc doc = DocWithSite();
        // Without this, an empty map created for nothing would not show up in the comparison
        // below.
        Store::Site(doc, "a.com").Disc.reset();
        const TarrowDoc before = doc;
        Api::RecordDiscovery(doc, ScanOf(c.hits, "2025-03-02T00:00:00"));
        EXPECT_EQ(doc, before) << c.what;
    }
}

TEST_F(ApiDiscovery, ReadsBackTheStoredVerdictsOfOnePage) {
    // Mixes good entries with damaged ones. A key without a bar, a list of three items and a null
    // are skipped. A list of five is read without its last item.
    TarrowDoc doc = DocWithSite();
    auto& disc = Disc(doc);
    disc["/new|GPTBot"] = StrList{"2025-03-02T12:00:00Z", "Sitemap", "crawler", "n1"};
    disc["/NEW|ChatGPT-User"] = StrList{"", "2", "retrieval agent", "n2"};
    // The key is split at its first bar, so the bot is "Odd|Bot". The time does not parse and
    // comes back empty, and "sitemap" in lower case is not the known word, so the verdict becomes
    // Unknown.
    disc["/new|Odd|Bot"] = StrList{"bad", "sitemap", "crawler", std::nullopt, "extra"};
    disc["/new"] = StrList{"2025-03-02T12:00:00Z", "Direct", "crawler", "no bar"};
    disc["/new|Short"] = StrList{"2025-03-02T12:00:00Z", "Direct", "crawler"};
    disc["/new|Null"] = std::nullopt;
    disc["/other|GPTBot"] = StrList{"2025-03-02T12:00:00Z", "Direct", "crawler", "other page"};
    disc["/new|ClaudeBot"] = StrList{"2025-03-02T14:00:00+04:00", "Direct", "crawler", "n3"};
    // DiscoveryFor reads the store on disk, so the document has to be saved first.
    ASSERT_TRUE(Store::Save(doc));

    const auto rows = Api::DiscoveryFor("a.com", "/New");
    std::vector<std::string> bots;
    for (const DiscoveryRow& r : rows) bots.push_back(*r.Bot);
    // ClaudeBot was stored last but comes first: 14:00 at +04:00 is 10:00 UTC, two hours before
    // GPTBot. The page matches in any case, so the "/NEW" entry is found as well.
    EXPECT_EQ(bots, (std::vector<std::string>{"ClaudeBot", "GPTBot", "Odd|Bot", "ChatGPT-User"}));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0],
              (DiscoveryRow{"ClaudeBot", "crawler", "n3", Via::Direct, At("2025-03-02T10:00:00"), {}}));
    EXPECT_EQ(rows[1],
              (DiscoveryRow{"GPTBot", "crawler", "n1", Via::Sitemap, At("2025-03-02T12:00:00"), {}}));
    EXPECT_EQ(rows[2], (DiscoveryRow{"Odd|Bot", "crawler", std::nullopt, Via::Unknown, std::nullopt, {}}));
    // A number is accepted as a verdict too: "2" reads as Link.
    EXPECT_EQ(rows[3], (DiscoveryRow{"ChatGPT-User", "retrieval agent", "n2", Via::Link, std::nullopt, {}}));

    EXPECT_TRUE(Api::DiscoveryFor("A.com", "/new").empty()) << "the host is matched exactly";
    EXPECT_TRUE(Api::DiscoveryFor("b.org", "/new").empty());
}

TEST_F(ApiDiscovery, TheScanRecordsTheVerdictOfAWatchedPage) {
    TempDir dir;
    // The stylesheet line gives the log its property through the referrer; the two GPTBot lines
    // are the trail.
    std::string text;
    text +=
        LogLine{.time = "01/May/2024:09:00:00 +0000", .target = "/x.css", .ref = "https://alpha.com/"}.Text();
    text += LogLine{.time = "01/May/2024:10:00:00 +0000", .target = "/sitemap.xml", .agent = kGptBot}.Text();
    text += LogLine{.time = "01/May/2024:12:30:00 +0000", .target = "/p", .agent = kGptBot}.Text();
    WriteFile(dir / "a.log", text);
    // The page has to be watched before the scan runs, since the verdict is recorded during it.
    // The log starts at 09:00, after the start of the publication day, but the sitemap fetch at
    // 10:00 is evidence enough for a definite verdict at 12:30.
    Watch::Add("alpha.com", "/p", "2024-05-01", std::nullopt);
    ASSERT_TRUE(Api::Scan({dir / "a.log"}).Ok);
    const auto rows = Api::DiscoveryFor("alpha.com", "/p");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0],
              (DiscoveryRow{"GPTBot",
                            "crawler",
                            "fetched /sitemap.xml 2.5h before arriving, and crawled no other page at all",
                            Via::Sitemap,
                            At("2024-05-01T12:30:00"),
                            {}}));

    // A stored property without a discovery map does not fail the next scan.
    TarrowDoc doc = Store::Load();
    Store::Site(doc, "alpha.com").Disc.reset();
    ASSERT_TRUE(Store::Save(doc));
    // Makes sure that the missing map survived saving and loading, so that the second scan really
    // meets a property without one.
    ASSERT_FALSE(Store::Load().Sites->at("alpha.com")->Disc);
    // The text starts afresh, so the second log holds only the lines of the second day.
    text =
        LogLine{.time = "02/May/2024:08:00:00 +0000", .target = "/x.css", .ref = "https://alpha.com/"}.Text();
    text += LogLine{.time = "02/May/2024:08:10:00 +0000", .target = "/p", .agent = kGptBot}.Text();
    text += LogLine{.time = "02/May/2024:08:20:00 +0000", .target = "/q", .agent = kGptBot}.Text();
    WriteFile(dir / "b.log", text);
    Watch::Add("alpha.com", "/q", std::nullopt, std::nullopt);
    const Api::ScanRes second = Api::Scan({dir / "b.log"});
    ASSERT_TRUE(second.Ok) << second.Message;
    const auto q = Api::DiscoveryFor("alpha.com", "/q");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].Kind, Via::Link);
    // Only the log of this scan counts: /p at 08:10 comes before /q at 08:20, and the sitemap
    // fetch of the day before plays no part.
    EXPECT_EQ(q[0].Narrative, "crawled 1 other page(s) first, no sitemap fetch (last: /p)");
}

}  // namespace
