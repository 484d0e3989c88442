#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/engine/engine.h"
#include "core/store/json.h"
#include "core/store/store.h"
#include "engine/log_lines.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

struct FixedClock {
    explicit FixedClock(const char* utc = "2024-05-01T12:00:00") { Set(utc); }
    void Set(const char* utc) { Clock::SetFixed(*Time::ParseIso(utc), std::chrono::hours(2)); }
    ~FixedClock() { Clock::Reset(); }
};

CiteEvent Cite(const std::string& key, const std::string& path = "/p", const char* time = "2024-05-01T10:00:00",
               const char* engine = "ChatGPT", const char* note = nullptr) {
    return {key, "a.com", path, engine, "1.2.3.4", time, note};
}

// A scan with one event of every kind, as the engine would give it for one line each.
ScanResult EveryKind() {
    ScanResult r;
    r.Cites.push_back(Cite("c1", "/p", "2024-05-01T10:00:00", "ChatGPT", "url carried tracking parameters"));
    r.Renders.push_back({"r1", "a.com", "/p", "1.2.3.4", "2024-05-01T09:59:00"});
    r.Arrivals.push_back({"a1", "a.com", "/p", "Perplexity", "2024-05-01T10:05:00"});
    r.Ingest.push_back({"i1", "a.com", "/p", "GPTBot", "2024-05-01T08:00:00"});
    r.Errors.push_back({"e1", "a.com", "/gone", "GPTBot", "404", "2024-05-01T08:01:00", false});
    r.Shadow.push_back({"s1", "a.com", "2024-05-01T06:00:00", "/hot", 10, 12, 3, 1});
    r.Crawlers.push_back({"a.com", "GPTBot", "ingest", "2024-05-01T08:00:00", "2024-05-01T08:01:00", 2});
    r.LastStatus[HostKey{"a.com", "/p"}] = {"200", "2024-05-01T08:00:00"};
    SiteMeta& m = r.Meta["a.com"];
    m.Files = {"access.log"};
    m.Lines = 6;
    m.Skipped = 1;
    m.Dropped["non-browser agent (curl)"] = 1;
    m.ExtRefs["other.org"] = 2;
    r.First = "2024-05-01T08:00:00";
    r.Last = "2024-05-01T10:05:00";
    return r;
}

const SiteDoc& SiteOf(const TarrowDoc& d, const std::string& h) { return *d.Sites->at(h); }
const PageDoc& PageOf(const TarrowDoc& d, const std::string& h, const std::string& p) {
    return *SiteOf(d, h).Pages->at(p);
}

}  // namespace

TEST(Merge, EveryKindCountsOnceAndCountersAddUp) {
    FixedClock clock;
    TarrowDoc doc = Store::Blank();
    const ScanResult scan = EveryKind();
    MergeResult first = Store::Merge(doc, scan);
    EXPECT_EQ(first.Hosts, std::vector<std::string>{"a.com"});
    EXPECT_EQ(std::tie(first.NewC, first.NewR, first.NewA, first.NewI, first.NewE, first.NewS, first.NewF),
              std::make_tuple(1, 1, 1, 1, 1, 1, 1));
    const TarrowDoc once = doc;

    clock.Set("2024-05-02T12:00:00");
    MergeResult second = Store::Merge(doc, scan);
    EXPECT_EQ(std::tie(second.NewC, second.NewR, second.NewA, second.NewI, second.NewE, second.NewS, second.NewF),
              std::make_tuple(0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(std::tie(second.DupC, second.DupR, second.DupA), std::make_tuple(1, 1, 1));

    const SiteDoc& s = SiteOf(doc, "a.com");
    const PageDoc& p = PageOf(doc, "a.com", "/p");
    EXPECT_EQ(p.Cites->at("ChatGPT"), 1);
    EXPECT_EQ(p.Visits, 1);
    EXPECT_EQ(p.Arr->at("Perplexity"), 1);
    EXPECT_EQ(p.ArrT->size(), 1u);
    EXPECT_EQ(p.Forced->at("ChatGPT"), 1);
    EXPECT_EQ(p.ForcedWhy->at("url carried tracking parameters"), 1);
    EXPECT_EQ(s.Ingest->at("/p")->Bots->at("GPTBot"), 1);
    EXPECT_EQ(s.Errors->size(), 1u);
    EXPECT_EQ(s.Shadow->size(), 1u);
    EXPECT_EQ(s.CiteT, SiteOf(once, "a.com").CiteT);
    // Per-scan counters add up at every merge.
    EXPECT_EQ(s.Lines, 12);
    EXPECT_EQ(s.Skipped, 2);
    EXPECT_EQ(s.Dropped->at("non-browser agent (curl)"), 2);
    EXPECT_EQ(s.ExtRefs->at("other.org"), 4);
    EXPECT_EQ(s.Crawlers->at("GPTBot")->Hits, 4);
    EXPECT_EQ(s.Files->size(), 1u);
    EXPECT_EQ(s.LastScan, "2024-05-02T14:00:00");
    EXPECT_EQ(s.CovFirst, "2024-05-01T08:00:00");
    EXPECT_EQ(s.CovLast, "2024-05-01T10:05:00");
    EXPECT_EQ(s.FirstEvent, "2024-05-01T10:00:00");
    EXPECT_EQ(doc.SeenC->size(), 1u);
}

TEST(Merge, DuplicatesWithinOneScanAndNotesGainedLater) {
    FixedClock clock;
    TarrowDoc doc = Store::Blank();
    ScanResult scan;
    scan.Cites.push_back(Cite("k"));
    scan.Cites.push_back(Cite("k"));
    MergeResult r = Store::Merge(doc, scan);
    EXPECT_EQ(std::tie(r.NewC, r.DupC, r.NewF), std::make_tuple(1, 1, 0));

    ScanResult later;
    later.Cites.push_back(Cite("k", "/p", "2024-05-01T10:00:00", "ChatGPT", "a human was on this page minutes before the fetch"));
    r = Store::Merge(doc, later);
    EXPECT_EQ(std::tie(r.NewC, r.DupC, r.NewF), std::make_tuple(0, 1, 1));
    EXPECT_EQ(PageOf(doc, "a.com", "/p").Forced->at("ChatGPT"), 1);

    // A duplicate rendered visit creates no property.
    ScanResult visit;
    visit.Renders.push_back({"r", "b.com", "/", "1.1.1.1", "2024-05-01T10:00:00"});
    Store::Merge(doc, visit);
    doc.Sites->erase("b.com");
    EXPECT_EQ(Store::Merge(doc, visit).DupR, 1);
    EXPECT_FALSE(doc.Sites->contains("b.com"));
}

TEST(Merge, KeysThatFellOutOfTheSeenListCountAgain) {
    TarrowDoc doc = Store::Blank();
    for (int i = 0; i < 400000; ++i) doc.SeenR->emplace_back("old" + std::to_string(i));
    ScanResult scan;
    scan.Renders.push_back({"fresh", "a.com", "/", "1.1.1.1", "2024-05-01T10:00:00"});
    scan.Renders.push_back({"old0", "a.com", "/", "1.1.1.1", "2024-05-01T10:00:00"});
    MergeResult r = Store::Merge(doc, scan);
    EXPECT_EQ(r.NewR, 1);
    EXPECT_EQ(r.DupR, 1);
    ASSERT_EQ(doc.SeenR->size(), 400000u);
    EXPECT_EQ(doc.SeenR->front(), "old1");  // "fresh" pushed the oldest key out
    ScanResult again;
    again.Renders.push_back({"old0", "a.com", "/", "1.1.1.1", "2024-05-01T10:00:00"});
    EXPECT_EQ(Store::Merge(doc, again).NewR, 1);
}

TEST(Merge, CapsKeepTheNewestEntries) {
    FixedClock clock;
    TarrowDoc doc = Store::Blank();
    SiteDoc& site = Store::Site(doc, "a.com");
    for (int i = 0; i < 60001; ++i) {
        char t[32];
        std::snprintf(t, sizeof t, "2024-%06d", i);  // times rise with i, but k0 is the latest of all
        site.CiteT->insert_or_assign("k" + std::to_string(i), StrList{std::string(i == 0 ? "2025" : t), "ChatGPT", "/"});
    }
    for (int i = 0; i < 3001; ++i) site.Errors->push_back(ErrRow{std::to_string(i), "GPTBot", "/", "404", false});
    for (int i = 0; i < 801; ++i)
        site.Shadow->push_back(ShadowRow{i == 5 ? "0000" : "2024-" + std::to_string(1000 + i), "/", 10, 10, 1, 0});
    PageDoc& page = Store::Page(site, "/p");
    for (int i = 0; i < 500; ++i) page.ArrT->push_back(StrList{"t" + std::to_string(i), "ChatGPT"});
    for (int d = 0; d < 400; ++d) page.PosHist->insert_or_assign("2023-" + std::to_string(1000 + d), 3.0);

    ScanResult scan;
    scan.Arrivals.push_back({"a", "a.com", "/p", "ChatGPT", "2024-05-01T10:00:00"});
    scan.GscPages[HostKey{"a.com", "/p"}] = PageStat{1, 10, 2.5};
    std::vector<QueryRow> queries;
    for (int i = 0; i < 350; ++i) queries.push_back({"q" + std::to_string(i), 1, 1, 1});
    scan.GscQueries["a.com"] = queries;
    Store::Merge(doc, scan);

    const SiteDoc& s = SiteOf(doc, "a.com");
    EXPECT_EQ(s.CiteT->size(), 60000u);
    EXPECT_TRUE(s.CiteT->contains("k0"));     // the latest time stays
    EXPECT_FALSE(s.CiteT->contains("k1"));    // the earliest time goes
    EXPECT_EQ(s.CiteT->begin()->first, "k2");  // rebuilt in time order
    EXPECT_EQ((s.CiteT->end() - 1)->first, "k0");
    EXPECT_EQ(s.Errors->size(), 3000u);
    EXPECT_EQ(s.Errors->front()->Time, "1");
    EXPECT_EQ(s.Shadow->size(), 800u);
    EXPECT_EQ(s.Shadow->front()->Bucket, "2024-1000");  // "0000" was the oldest bucket
    const PageDoc& p = PageOf(doc, "a.com", "/p");
    EXPECT_EQ(p.ArrT->size(), 500u);
    EXPECT_EQ((*p.ArrT->front())[0], "t1");
    EXPECT_EQ(p.PosHist->size(), 400u);
    EXPECT_FALSE(p.PosHist->contains("2023-1000"));
    EXPECT_EQ(p.PosHist->at("2024-05-01"), 2.5);
    EXPECT_EQ(s.Queries->size(), 200u);
    EXPECT_EQ((*s.Queries)[199]->Query, "q199");
    EXPECT_EQ(s.GscAsOf, "2024-05-01T14:00:00");
}

TEST(Merge, SearchConsoleFiguresAndHistory) {
    FixedClock clock;
    TarrowDoc doc = Store::Blank();
    ScanResult zero;
    zero.GscPages[HostKey{"a.com", "/z"}] = PageStat{3, 30, 0};
    EXPECT_EQ(Store::Merge(doc, zero).Hosts, std::vector<std::string>{"a.com"});
    EXPECT_TRUE(PageOf(doc, "a.com", "/z").PosHist->empty());
    EXPECT_EQ(PageOf(doc, "a.com", "/z").Clicks, 3);

    ScanResult pos;
    pos.GscPages[HostKey{"a.com", "/z"}] = PageStat{1, 1, 4};
    Store::Merge(doc, pos);
    pos.GscPages[HostKey{"a.com", "/z"}] = PageStat{1, 1, 5};
    Store::Merge(doc, pos);  // same UTC day: replaced
    EXPECT_EQ(PageOf(doc, "a.com", "/z").PosHist->size(), 1u);
    EXPECT_EQ(PageOf(doc, "a.com", "/z").PosHist->at("2024-05-01"), 5);
    clock.Set("2024-05-02T00:30:00");
    Store::Merge(doc, pos);
    EXPECT_EQ(PageOf(doc, "a.com", "/z").PosHist->size(), 2u);

    // An empty query list keeps what was stored.
    Store::Site(doc, "a.com").Queries->push_back(QueryRow{"kept", 1, 1, 1});
    Store::Site(doc, "a.com").GscAsOf = "then";
    ScanResult none;
    none.GscQueries["a.com"] = {};
    Store::Merge(doc, none);
    EXPECT_EQ(SiteOf(doc, "a.com").Queries->size(), 1u);
    EXPECT_EQ(SiteOf(doc, "a.com").GscAsOf, "then");
}

TEST(Merge, StatusTiesCrawlerKindsCoverageAndFileNames) {
    FixedClock clock;
    TarrowDoc doc = Store::Blank();
    ScanResult a;
    a.LastStatus[HostKey{"a.com", "/p"}] = {"200", "2024-05-01T10:00:00"};
    a.Crawlers.push_back({"a.com", "GPTBot", "ingest", nullptr, nullptr, 1});
    a.Crawlers.push_back({"a.com", "Newbot", nullptr, nullptr, nullptr, 1});
    a.Meta["a.com"].Files = {"access.log", "access.log"};
    a.Meta["b.com"].Files = {"b.log"};
    a.First = "2024-04-01T00:00:00";
    a.Last = "2024-04-02T00:00:00";
    Store::Merge(doc, a);
    EXPECT_EQ(SiteOf(doc, "a.com").Crawlers->at("Newbot")->Kind, "");

    ScanResult b;
    b.LastStatus[HostKey{"a.com", "/p"}] = {"404", "2024-05-01T10:00:00"};  // a tie keeps the stored pair
    b.Crawlers.push_back({"a.com", "GPTBot", "", nullptr, nullptr, 1});     // an empty kind keeps the stored kind
    b.Meta["a.com"].Files = {"Access.log"};
    b.First = "2024-03-01T00:00:00";
    b.Last = "2024-03-02T00:00:00";
    Store::Merge(doc, b);
    const SiteDoc& s = SiteOf(doc, "a.com");
    EXPECT_EQ((*s.PageLastStatus->at("/p"))[0], "200");
    EXPECT_EQ(s.Crawlers->at("GPTBot")->Kind, "ingest");
    EXPECT_EQ(*s.Files, (StrList{"access.log", "Access.log"}));
    EXPECT_EQ(s.CovFirst, "2024-03-01T00:00:00");
    EXPECT_EQ(s.CovLast, "2024-04-02T00:00:00");
    EXPECT_EQ(SiteOf(doc, "b.com").CovFirst, "2024-04-01T00:00:00");  // b.com was not in the second scan

    b.LastStatus[HostKey{"a.com", "/p"}] = {"404", "2024-05-01T10:00:01"};
    Store::Merge(doc, b);
    EXPECT_EQ((*SiteOf(doc, "a.com").PageLastStatus->at("/p"))[0], "404");
}

TEST(Merge, ANullCollectionFailsTheMergeWithAMessage) {
    TarrowDoc doc = Store::Blank();
    Store::Site(doc, "a.com").Errors.reset();
    ScanResult scan = EveryKind();
    try {
        Store::Merge(doc, scan);
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("a.com"), std::string::npos) << e.what();
    }
    // The members the merge may create are created.
    TarrowDoc other = Store::Blank();
    Store::Site(other, "a.com").PageLastStatus.reset();
    Store::Page(Store::Site(other, "a.com"), "/p").ArrT.reset();
    EXPECT_NO_THROW(Store::Merge(other, scan));
}

TEST(Merge, ANullSeenListOrPageMapFailsTheMerge) {
    struct Case {
        const char* json;  // the stored document's members besides the version
        const char* want;
    };
    const Case cases[] = {
        {R"("seen_c":null)", "the list of seen citations"},
        {R"("seen_r":null)", "the list of seen rendered visits"},
        {R"("seen_a":null)", "the list of seen arrivals"},
        {R"("seen_f":null)", "the list of seen forced citations"},
        {R"("seen_i":null)", "the list of seen crawler fetches"},
        {R"("seen_e":null)", "the list of seen crawler errors"},
        {R"("seen_s":null)", "the list of seen swarm rows"},
        {R"("sites":{"a.com":{"lines":1,"pages":null}})", "the pages of a.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto doc = Json::Read(std::string(R"({"version":2,)") + c.json + "}");
        ASSERT_TRUE(doc);
        try {
            Store::Merge(*doc, EveryKind());
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), "The store file is damaged: " + std::string(c.want) +
                                    " is missing, so the scan could not be added to it.");
        }
    }
    // The pages are needed only where an event reaches a page: a crawler fetch makes none.
    auto doc = Json::Read(R"({"version":2,"sites":{"a.com":{"lines":1,"pages":null}}})");
    ASSERT_TRUE(doc);
    ScanResult fetches;
    fetches.Ingest.push_back({"i1", "a.com", "/p", "GPTBot", "2024-05-01T08:00:00"});
    EXPECT_EQ(Store::Merge(*doc, fetches).NewI, 1);
    // Search Console pages do reach pages.
    ScanResult search;
    search.GscPages[HostKey{"a.com", "/p"}] = PageStat{1, 10, 2.5};
    EXPECT_THROW(Store::Merge(*doc, search), std::runtime_error);
}

TEST(Merge, RealLogScannedMergedSavedAndLoadedAgain) {
    const std::string path = RealData("apache-combined-10k.log");
    if (!Exists(path)) GTEST_SKIP() << "real data not present";
    DataHome home;
    TarrowDoc doc = Store::Load();
    const MergeResult r = Store::Merge(doc, Engine::Scan({path}));
    EXPECT_EQ(r.Hosts, std::vector<std::string>{"semicomplete.com"});
    ASSERT_TRUE(Store::Save(doc));
    const TarrowDoc back = Store::Load();
    EXPECT_EQ(back, doc);
    EXPECT_EQ(back.Sites->at("semicomplete.com")->Lines, 10000);
    EXPECT_EQ(back.Sites->at("semicomplete.com")->Crawlers->at("Googlebot")->Hits, 543);
}

TEST(Merge, OfSeveralDamagedPropertiesTheFirstOneReachedIsReported) {
    struct Case {
        const char* name;
        std::function<void(TarrowDoc&)> damage;
        std::function<void(ScanResult&)> events;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"an earlier pass wins over an earlier event",
         [](TarrowDoc& d) {
             Store::Site(d, "a.com").Errors.reset();
             Store::Site(d, "b.com").CiteT.reset();
         },
         [](ScanResult& r) {
             r.Errors.push_back({"e1", "a.com", "/gone", "GPTBot", "404", "2024-05-01T08:01:00", false});
             r.Cites.push_back(Cite("x1"));
             r.Cites.push_back({"c1", "b.com", "/p", "ChatGPT", "1.2.3.4", "2024-05-01T10:00:00", nullptr});
         },
         "the citation timeline of b.com"},
        {"within a pass the earlier event wins",
         [](TarrowDoc& d) {
             Store::Site(d, "a.com").Ingest.reset();
             Store::Site(d, "b.com").Ingest.reset();
         },
         [](ScanResult& r) {
             r.Ingest.push_back({"i1", "b.com", "/p", "GPTBot", "2024-05-01T08:00:00"});
             r.Ingest.push_back({"i2", "a.com", "/p", "GPTBot", "2024-05-01T08:00:00"});
         },
         "the crawler fetches of b.com"},
        {"crawler statistics come before swarms",
         [](TarrowDoc& d) {
             Store::Site(d, "a.com").Shadow.reset();
             Store::Site(d, "b.com").Crawlers.reset();
         },
         [](ScanResult& r) {
             r.Shadow.push_back({"s1", "a.com", "2024-05-01T06:00:00", "/hot", 10, 12, 3, 1});
             r.Crawlers.push_back(
                 {"b.com", "GPTBot", "ingest", "2024-05-01T08:00:00", "2024-05-01T08:01:00", 2});
         },
         "the crawler statistics of b.com"},
        {"swarms come before the scan statistics",
         [](TarrowDoc& d) {
             Store::Site(d, "a.com").Shadow.reset();
             Store::Site(d, "b.com").Dropped.reset();
         },
         [](ScanResult& r) {
             r.Shadow.push_back({"s1", "a.com", "2024-05-01T06:00:00", "/hot", 10, 12, 3, 1});
             r.Meta["b.com"].Lines = 1;
         },
         "the swarm rows of a.com"},
        {"a page of a later property",
         [](TarrowDoc& d) { Store::Page(Store::Site(d, "c.com"), "/q").Forced.reset(); },
         [](ScanResult& r) {
             r.Cites.push_back(Cite("f1", "/p", "2024-05-01T10:00:00", "ChatGPT", "note"));
             r.Cites.push_back({"f2", "c.com", "/q", "ChatGPT", "1.2.3.4", "2024-05-01T10:00:00", "note"});
         },
         "the forced citations of c.com/q"},
    };
    for (const Case& c : cases) {
        TarrowDoc doc = Store::Blank();
        c.damage(doc);
        ScanResult scan;
        c.events(scan);
        try {
            Store::Merge(doc, scan);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), "The store file is damaged: " + std::string(c.want) +
                                    " is missing, so the scan could not be added to it.")
                << c.name;
        }
    }
}
