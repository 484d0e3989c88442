/*
 * Exercises the watch list stored in watch.json and the rows worked out from it. The list tests go
 * through Watch::Add, Save and Remove, or put raw JSON in place with WriteFile, and then compare
 * either the file text or Watch::All. The row tests build a document with Property and AddCite,
 * save a list naming its pages, and join the two through Watch::Rows. The saved list is state on
 * disk, so Watch::Save has to run before the rows are asked for.
 */
#include "core/instruments/watch.h"
#include "core/instruments/instrument_file.h"

#include "instruments/instruments_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarrow::Core;
using Tarrow::Test::AddCite;
using Tarrow::Test::At;
using Tarrow::Test::ReadFile;
using Tarrow::Test::WriteFile;

namespace {

using WatchTest = Tarrow::Test::InstrumentTest;

// Joins host and page into one text per entry, so that a single comparison checks both content and
// order. An absent part shows as "-", which keeps it apart from an empty text.
std::vector<std::string> Pages(const std::vector<Watched>& items) {
    std::vector<std::string> out;
    for (const Watched& w : items) out.push_back(w.host.value_or("-") + w.page.value_or("-"));
    return out;
}

// A property "a.com" whose page "/p" was fetched by training crawlers `ingested` times.
SiteDoc& Property(TarrowDoc& doc, int ingested, const char* firstIngest = "2025-03-02T00:00:00") {
    // The returned reference points into the document. The tests finish with it before anything
    // could add a second property.
    SiteDoc& site = Store::Site(doc, "a.com");
    site.Lines = 10;
    // With zero fetches there is no record for "/p" at all, rather than a record holding zero
    // counts.
    if (ingested > 0) {
        // The fetches are split over two crawlers, so a row has to add them up: 7 becomes 4 for
        // GPTBot and 3 for ClaudeBot. A single fetch gives GPTBot 1 and leaves ClaudeBot out.
        IngestDoc ingest;
        (*ingest.Bots)["GPTBot"] = ingested - ingested / 2;
        if (ingested / 2) (*ingest.Bots)["ClaudeBot"] = ingested / 2;
        ingest.First = firstIngest;
        (*site.Ingest)["/p"] = ingest;
    }
    return site;
}

// Returns a value, so it cannot use ASSERT_EQ, which needs a void function. After a wrong count
// the test goes on, with an empty row when there is none to take.
WatchRow OnlyRow(const TarrowDoc& doc) {
    const auto rows = Watch::Rows(doc);
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? WatchRow{} : rows[0];
}

TEST_F(WatchTest, FileRoundTripInTheOrderAdded) {
    Watch::Add("a.com", "/new", "2025-03-01", std::nullopt);
    Watch::Add("b.org", "/caf\xC3\xA9+", "2025-02-01", "a note");
    const auto all = Watch::All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (Watched{"a.com", "/new", "2025-03-01", std::nullopt}));
    EXPECT_EQ(all[1], (Watched{"b.org", "/caf\xC3\xA9+", "2025-02-01", "a note"}));

    const std::string text = ReadFile(DataFile("watch.json"));
    EXPECT_NE(text.find("\\u00E9\\u002B"), std::string::npos) << text;
    const auto root = InstrumentFile::Parse(text);
    ASSERT_TRUE(root);
    // Member names are collected as they come, because their order in the file is part of the
    // format. Sorted names would put "note" before "page" and fail here.
    std::vector<std::string> names;
    for (const auto& [name, value] : (*root)["w"][0].items()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"host", "page", "pub", "note"}));
    // An absent note is written as null and not left out.
    EXPECT_TRUE((*root)["w"][0]["note"].is_null());
}

TEST_F(WatchTest, AddingAWatchedPageInOtherCaseWritesNothing) {
    // The hand-written entry has neither "pub" nor "note", which a save would write as null.
    // Finding exactly this text afterwards therefore proves that the file was not written.
    const std::string hand = R"({"w":[{"host":"a.com","page":"/Page"}]})";
    WriteFile(DataFile("watch.json"), hand);
    Watch::Add("A.COM", "/page", "2025-01-01", std::nullopt);
    EXPECT_EQ(ReadFile(DataFile("watch.json")), hand);
    // A page that is really new is appended, and the existing entry keeps the case it was written
    // in.
    Watch::Add("a.com", "/other", std::nullopt, std::nullopt);
    EXPECT_EQ(Pages(Watch::All()), (std::vector<std::string>{"a.com/Page", "a.com/other"}));
}

TEST_F(WatchTest, RemoveIgnoresCaseAndAlwaysWrites) {
    // The first and third entries differ only in case, so one Remove has to take out both.
    Watch::Save({{"a.com", "/p", "2025-01-01", std::nullopt},
                 {"b.org", "/p", std::nullopt, std::nullopt},
                 {"A.com", "/P", std::nullopt, std::nullopt}});
    Watch::Remove("A.COM", "/p");
    EXPECT_EQ(Pages(Watch::All()), std::vector<std::string>{"b.org/p"});

    // This text also lacks the members a save adds, so a rewrite shows up as a different text even
    // though the list stays the same.
    const std::string hand = R"({"w":[{"host":"b.org","page":"/p"}]})";
    WriteFile(DataFile("watch.json"), hand);
    Watch::Remove("c.net", "/none");
    EXPECT_NE(ReadFile(DataFile("watch.json")), hand) << "rewritten although nothing was removed";
    EXPECT_EQ(Pages(Watch::All()), std::vector<std::string>{"b.org/p"});
}

TEST_F(WatchTest, ReadingSkipsWhatIsNoObjectAndFailsWholeOnAWrongKind) {
    // The number, the text, the null and the empty array are passed over, and the unknown member
    // "extra" is ignored. The empty object still counts as an entry, with every field absent.
    WriteFile(DataFile("watch.json"),
              R"({"w":[1, "x", null, [], {"host":"a.com","page":"/p","pub":null,"extra":{"k":1}}, {}]})");
    const auto all = Watch::All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (Watched{"a.com", "/p", std::nullopt, std::nullopt}));
    EXPECT_EQ(all[1], Watched{});

    // Each text gives an empty list: no JSON, a root that is no object, a "w" that is missing or
    // no array, or a member of the wrong kind. One wrong member discards the whole list, whereas
    // an element that is no object costs only itself.
    const char* empty[] = {
        "",
        "not json",
        "[]",
        R"({"x":[]})",
        R"({"w":{}})",
        R"({"w":[{"host":1}]})",
        R"({"w":[{"host":"a.com","note":true}]})",
        R"({"w":[{"pub":["2025-01-01"]}]})",
    };
    for (const char* text : empty) {
        WriteFile(DataFile("watch.json"), text);
        EXPECT_TRUE(Watch::All().empty()) << text;
    }
}

TEST_F(WatchTest, AnUnreadableFileIsKeptAsideByTheNextAdd) {
    // A host that is a number makes the file unreadable. Add then starts a new list, and the old
    // bytes must survive unchanged under the second name.
    WriteFile(DataFile("watch.json"), R"({"w":[{"host":7}]})");
    Watch::Add("a.com", "/p", "2025-01-01", std::nullopt);
    EXPECT_EQ(ReadFile(DataFile("watch.json.unreadable-20261221213000")), R"({"w":[{"host":7}]})");
    EXPECT_EQ(Pages(Watch::All()), std::vector<std::string>{"a.com/p"});
}

TEST_F(WatchTest, PublicationTexts) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> utc;
    };
    // Texts without an offset are taken as UTC and the others are converted, which can change the
    // day: 01:00 at +02:00 is 23:00 the day before, and 22:00 at -03:00 is 01:00 the day after.
    // Slashes put the month first, so 03/01/2025 is the first of March. An impossible day such as
    // 2025-02-30 gives no time instead of rolling over into March.
    const Case cases[] = {
        {"2025-03-01", "2025-03-01T00:00:00"},
        {"2025-03-01T10:15:00", "2025-03-01T10:15:00"},
        {"2025-03-01 10:15", "2025-03-01T10:15:00"},
        {"2025-03-01T10:15:00Z", "2025-03-01T10:15:00"},
        {"2025-03-01T01:00:00+02:00", "2025-02-28T23:00:00"},
        {"2025-03-01T22:00:00-03:00", "2025-03-02T01:00:00"},
        {"03/01/2025", "2025-03-01T00:00:00"},
        {" 2025-03-01 ", "2025-03-01T00:00:00"},
        {"2025-02-30", std::nullopt},
        {"01.03.2025", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto t = Watch::P(c.text);
        EXPECT_EQ(t ? std::optional<std::string>(Time::FormatIso(*t)) : std::nullopt, c.utc)
            << c.text.value_or("(absent)");
    }
}

TEST_F(WatchTest, StateFollowsTrainingFetchesUntilTheFirstVerifiedCitation) {
    struct Case {
        int ingested;
        std::vector<const char*> labels;  // citations of "/p"
        const char* state;
        int cites;
    };
    // Without a citation the fetch count decides: 0 is waiting, 1 and 2 are crawled, 3 and more
    // are eaten. Labels with a suffix in brackets leave the state as it was, while one plain label
    // makes it cited even with no fetch at all.
    const Case cases[] = {
        {0, {}, "WAITING", 0},
        {1, {}, "CRAWLED", 0},
        {2, {}, "CRAWLED", 0},
        {3, {}, "EATEN, NEVER USED", 0},
        {7, {}, "EATEN, NEVER USED", 0},
        {2, {"ChatGPT (unverified)", "Perplexity (spoof)", "Claude (unverifiable)"}, "CRAWLED", 0},
        {0, {"Google AIO"}, "CITED", 1},
        {5, {"ChatGPT", "ChatGPT (unverified)"}, "CITED", 1},
    };
    for (const Case& c : cases) {
        // A new document per case keeps citations from piling up, and Save replaces the list of
        // the case before.
        TarrowDoc doc = Store::Blank();
        SiteDoc& site = Property(doc, c.ingested);
        for (const char* label : c.labels) AddCite(site, "2025-03-05T00:00:00", label, "/p");
        Watch::Save({{"a.com", "/p", "2025-03-01", std::nullopt}});
        const WatchRow row = OnlyRow(doc);
        EXPECT_EQ(row.State, c.state) << c.ingested << " fetches, " << c.labels.size() << " citations";
        EXPECT_EQ(row.Ingested, c.ingested);
        EXPECT_EQ(row.Cites, c.cites);
        // Engines can be compared with the citation count only because no case has two verified
        // citations from one engine.
        EXPECT_EQ(row.Engines.size(), static_cast<size_t>(c.cites));
        EXPECT_EQ(row.FirstCite.has_value(), c.cites > 0);
        EXPECT_EQ(row.FirstEngine.has_value(), c.cites > 0);
    }
}

TEST_F(WatchTest, RowTimesAndGaps) {
    TarrowDoc doc = Store::Blank();
    SiteDoc& site = Property(doc, 2, "2025-03-02T06:00:00");
    // The latest citation is added first, so the first and last times must come from comparing
    // times and not from the order of entry. Its "/P" still belongs to the watched "/p".
    AddCite(site, "2025-03-10T00:00:00", "Perplexity", "/P");
    AddCite(site, "2025-03-04T12:00:00", "ChatGPT", "/p");
    // Earlier than any verified citation, yet it must not become the first one.
    AddCite(site, "2025-03-03T00:00:00", "ChatGPT (unverified)", "/p");
    // The query makes this another page. Counting it would give ChatGPT 3 instead of 2.
    AddCite(site, "2025-03-06T00:00:00", "ChatGPT", "/p?utm=x");
    AddCite(site, "bad time", "ChatGPT", "/p");
    AddCite(site, "2025-03-08T00:00:00", "ChatGPT", "/p");
    (*site.CiteT)["short"] = StrList{"2025-03-01T00:00:00", "ChatGPT"};
    PageDoc& page = Store::Page(site, "/p");
    (*page.Arr)["ChatGPT"] = 4;
    (*page.Arr)["Perplexity"] = 1;
    Watch::Save({{"a.com", "/p", "2025-03-01", std::nullopt}});
    Now("2025-03-12T00:00:00");

    const WatchRow row = OnlyRow(doc);
    EXPECT_EQ(row.State, "CITED");
    EXPECT_EQ(row.Cites, 3);
    EXPECT_EQ(row.Arrivals, 5);
    EXPECT_EQ(row.FirstEngine, "ChatGPT");
    EXPECT_EQ(row.Engines, (DocMap<int32_t>{{"ChatGPT", 2}, {"Perplexity", 1}}));
    EXPECT_EQ(row.Pub, At("2025-03-01T00:00:00"));
    EXPECT_EQ(row.FirstIngest, At("2025-03-02T06:00:00"));
    EXPECT_EQ(row.FirstCite, At("2025-03-04T12:00:00"));
    EXPECT_EQ(row.LastCite, At("2025-03-10T00:00:00"));
    // From publication on March 1 at 00:00 to the citation on March 4 at 12:00 is 3.5 days, and to
    // the fetch on March 2 at 06:00 is 1.25, which leaves 2.25 between them. The last gap runs
    // from March 10 to the time set by Now. Quarters of a day are exact in binary, so plain
    // equality works.
    EXPECT_EQ(row.DaysToCite, 3.5);
    EXPECT_EQ(row.DaysToIngest, 1.25);
    EXPECT_EQ(row.DaysIngestToCite, 2.25);
    EXPECT_EQ(row.DaysSinceCite, 2.0);
}

TEST_F(WatchTest, ForcedCitationsLeaveTheEnginesAndTimes) {
    TarrowDoc doc = Store::Blank();
    SiteDoc& site = Property(doc, 2, "2025-03-04T06:00:00");
    AddCite(site, "2025-03-04T00:00:00", "ChatGPT", "/p");
    AddCite(site, "2025-03-05T00:00:00", "Perplexity", "/p");
    PageDoc& page = Store::Page(site, "/p");
    (*page.Forced)["ChatGPT"] = 1;
    (*page.Forced)["Perplexity"] = 2;
    // A publication day after the first citation gives no gap to it.
    Watch::Save({{"a.com", "/p", "2025-03-04T12:00:00", std::nullopt}});
    const WatchRow row = OnlyRow(doc);
    // Both citations are covered by forced ones. Perplexity has one citation against two forced,
    // and the surplus must not push the count below zero.
    EXPECT_EQ(row.Cites, 0);
    EXPECT_EQ(row.State, "CRAWLED");
    EXPECT_EQ(row.Engines, (DocMap<int32_t>{{"ChatGPT", 1}, {"Perplexity", 1}}));
    EXPECT_EQ(row.FirstCite, At("2025-03-04T00:00:00"));
    // Publication at 12:00 comes after the citation at 00:00 and the fetch at 06:00, so each gap
    // would be negative and is left absent.
    EXPECT_FALSE(row.DaysToCite);
    EXPECT_FALSE(row.DaysToIngest);
    EXPECT_FALSE(row.DaysIngestToCite) << "the first citation came before the first training fetch";
}

TEST_F(WatchTest, ForcedSpoofedCitationsTakeNothingOffTheVerifiedOnes) {
    TarrowDoc doc = Store::Blank();
    SiteDoc& site = Property(doc, 0);
    AddCite(site, "2025-03-04T00:00:00", "ChatGPT", "/p");
    AddCite(site, "2025-03-05T00:00:00", "Perplexity (spoof)", "/p");
    (*Store::Page(site, "/p").Forced)["Perplexity (spoof)"] = 1;
    Watch::Save({{"a.com", "/p", "2025-03-01", std::nullopt}});
    const WatchRow row = OnlyRow(doc);
    // The forced count stands under a label that was never part of the verified count, so the
    // ChatGPT citation remains whole.
    EXPECT_EQ(row.Cites, 1);
    EXPECT_EQ(row.State, "CITED");
}

TEST_F(WatchTest, RowsComeNewestPublicationFirst) {
    TarrowDoc doc = Store::Blank();
    Property(doc, 0);
    // Saved out of date order on purpose. The unreadable "someday" and the entry without a date
    // both sort after the dated ones and keep their order in the list.
    Watch::Save({{"a.com", "/none-1", "someday", std::nullopt},
                 {"a.com", "/old", "2025-01-01", std::nullopt},
                 {"gone.org", "/new", "2025-06-01", std::nullopt},
                 {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                 {"a.com", "/mid", "2025-03-01", std::nullopt}});
    std::vector<std::string> order;
    for (const WatchRow& r : Watch::Rows(doc)) order.push_back(r.Item.page.value_or("-"));
    EXPECT_EQ(order, (std::vector<std::string>{"/new", "/mid", "/old", "/none-1", "-"}));

    // A watched host that the document does not know still gets a row, with zero counts and no
    // times.
    const WatchRow gone = Watch::Rows(doc)[0];
    EXPECT_EQ(gone.State, "WAITING");
    EXPECT_EQ(gone.Cites + gone.Arrivals + gone.Ingested, 0);
    EXPECT_FALSE(gone.FirstIngest);
}

TEST_F(WatchTest, NullCollectionsOfTheDocumentReadAsEmpty) {
    TarrowDoc doc = Store::Blank();
    SiteDoc& site = Property(doc, 1);
    // The null Bots leaves no fetches to count, so the state falls from crawled to waiting, while
    // the record's First is still read.
    site.CiteT.reset();
    site.Pages.reset();
    (*site.Ingest)["/p"]->Bots.reset();
    Watch::Save({{"a.com", "/p", "2025-03-01", std::nullopt}});
    const WatchRow row = OnlyRow(doc);
    EXPECT_EQ(row.State, "WAITING");
    EXPECT_EQ(row.FirstIngest, At("2025-03-02T00:00:00"));
    doc.Sites.reset();
    EXPECT_EQ(OnlyRow(doc).State, "WAITING");
}

}  // namespace
