/*
 * Follows an experiment through the lab: it is started or saved, checked for conflicts with
 * running ones, graded against a scan of logged fetches, then turned into verdicts, a scoreboard
 * and series rows. Tests store experiments with Lab::Start under a fixed clock, or with Lab::Save
 * when they need exact states, and read them back from lab.json. Lab::Resolve is the step that
 * fills in fetches, lag, pages and confounding, while the verdicts also depend on whether the
 * answer mentioned the user.
 */
#include "core/instruments/lab.h"
#include "core/instruments/instrument_file.h"

#include "instruments/instruments_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarrow::Core;
using Tarrow::Test::ReadFile;
using Tarrow::Test::WriteFile;

namespace {

using LabTest = Tarrow::Test::InstrumentTest;

// Builds one logged fetch; fields the tests don't vary get fixed values. A null time makes a fetch
// without a time, which grading must ignore.
CiteEvent Cite(const char* host, const char* path, const char* engine, const char* time) {
    return CiteEvent{Str("k"), Str(host), Str(path), Str(engine), Str("1.2.3.4"), Str(time), Str()};
}

// last is the latest time the log reaches and decides which windows can be graded. Null makes a
// scan without one.
ScanResult ScanOf(std::vector<CiteEvent> cites, const char* last) {
    ScanResult scan;
    for (CiteEvent& c : cites) scan.Cites.push_back(std::move(c));
    scan.Last = Str(last);
    return scan;
}

// Builds a record directly, so a test can choose t0 freely, even one that does not parse. The id
// comes from t0 alone: experiments that must be told apart need different start times. A null
// engine leaves that field absent.
Experiment Registered(const char* engine, const char* site, const char* t0, int win,
                      const char* series = "") {
    Experiment x;
    x.id = std::string("id-") + t0;
    if (engine) x.engine = engine;
    x.site = site;
    x.prompt = std::string("prompt at ") + t0;
    x.series = series;
    x.t0 = t0;
    x.win = win;
    return x;
}

TEST_F(LabTest, StartStampsTheWindowAndKeysTheExperiment) {
    const Experiment x = Lab::Start("ChatGPT", "What is X?", "cold", "a.com", "/x", 30, "s1");
    // MD5 of "ChatGPT|What is X?|639334854000000000": the instant in 100-ns ticks since 0001-01-01.
    EXPECT_EQ(x.id, "ca1880e4ab0156");
    EXPECT_EQ(x.t0, "2026-12-21T21:30:00");
    EXPECT_EQ(x.win, 30);
    EXPECT_FALSE(x.resolved);
    // -1 means no fetch. Zero can't serve for that, because a fetch at the very second of t0 has
    // lag 0.
    EXPECT_EQ(x.lag, -1);
    // This tests that the optional is unset, meaning nobody has answered yet, which is different
    // from an answer of false. It is stored as null below.
    EXPECT_FALSE(x.mentioned);

    Now("2026-12-21T22:00:00");
    Lab::Start("Claude", "second", "search", "Any", std::nullopt, 10, std::nullopt);
    const auto all = Lab::All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].prompt, "second");
    EXPECT_EQ(all[1].prompt, "What is X?");
    EXPECT_FALSE(all[0].target.has_value());

    // The file itself is newest first as well, so the first experiment started is at index 1 and
    // "second", with no target, at index 0.
    const auto root = InstrumentFile::Parse(ReadFile(DataFile("lab.json")));
    ASSERT_TRUE(root);
    std::vector<std::string> names;
    for (const auto& [name, value] : (*root)["x"][1].items()) names.push_back(name);
    // Pins both the set of members and their order in the file.
    EXPECT_EQ(names, (std::vector<std::string>{"id", "series", "engine", "prompt", "tier", "site", "target",
                                               "t0", "win", "notes", "resolved", "confounded", "fetches",
                                               "lag", "pages", "mentioned", "cited"}));
    EXPECT_TRUE((*root)["x"][1]["mentioned"].is_null());
    EXPECT_TRUE((*root)["x"][0]["target"].is_null());
}

TEST_F(LabTest, ReadingSortsNewestFirstAndKeepsWhatItDoesNotGrade) {
    // Array elements that aren't objects are passed over without spoiling the file, so four of the
    // seven survive. This is milder than a wrong kind inside a record, which empties the whole
    // list.
    WriteFile(DataFile("lab.json"), R"({"x":[
        {"id":"old","t0":"2026-01-01T00:00:00","notes":"n","cited":true,"mentioned":false,"pages":["/a",null]},
        7, "skipped", null,
        {"id":"none"},
        {"id":"new","t0":"2026-02-01T00:00:00","win":null,"lag":3,"unknown":{"k":[1]}},
        {"id":"same","t0":"2026-01-01T00:00:00"}]})");
    const auto all = Lab::All();
    ASSERT_EQ(all.size(), 4u);
    // "old" and "same" share a start time and keep their file order, so the sort must be stable. A
    // record without t0 goes last.
    EXPECT_EQ(all[0].id, "new");
    EXPECT_EQ(all[1].id, "old");
    EXPECT_EQ(all[2].id, "same");
    EXPECT_EQ(all[3].id, "none");
    // A null win falls back to the default of 20 minutes.
    EXPECT_EQ(all[0].win, 20);
    EXPECT_EQ(all[0].lag, 3.0);
    EXPECT_EQ(all[1].notes, "n");
    EXPECT_EQ(all[1].cited, true);
    EXPECT_EQ(all[1].mentioned, false);
    EXPECT_EQ(all[1].pages, (std::vector<std::optional<std::string>>{"/a", std::nullopt}));

    // Saving and reading again must keep null pages, given answers and a missing t0 as they were,
    // without turning them into empty strings or defaults.
    Lab::Save(all);
    const auto again = Lab::All();
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[1].pages, all[1].pages);
    EXPECT_EQ(again[1].cited, true);
    EXPECT_EQ(again[3].t0, std::nullopt);
}

TEST_F(LabTest, WrongKindsReadAsEmpty) {
    // Each text has a single fault, and the whole list must read as empty. A win of 20.0 is not
    // accepted as an integer, and 3000000000 is above the largest 32-bit int, 2147483647.
    const char* texts[] = {
        R"({"x":{}})",
        R"({"y":[]})",
        R"({"x":[{"win":20.0}]})",
        R"({"x":[{"win":3000000000}]})",
        R"({"x":[{"fetches":"1"}]})",
        R"({"x":[{"resolved":1}]})",
        R"({"x":[{"lag":"1"}]})",
        R"({"x":[{"pages":[1]}]})",
        R"({"x":[{"mentioned":"yes"}]})",
        R"({"x":[{"prompt":5}]})",
    };
    for (const char* text : texts) {
        WriteFile(DataFile("lab.json"), text);
        EXPECT_TRUE(Lab::All().empty()) << text;
    }
    // A "pages" value that is no list is ignored and the record is kept, whereas a list holding a
    // number makes the file unreadable.
    WriteFile(DataFile("lab.json"), R"({"x":[{"pages":"/a"}]})");  // a list only when it is one
    ASSERT_EQ(Lab::All().size(), 1u);
    EXPECT_TRUE(Lab::All()[0].pages.empty());
}

TEST_F(LabTest, SiteFilter) {
    struct Case {
        const char* host;
        const char* filter;
        bool match;
    };
    // A blank filter or exactly "Any" matches every host, even an empty one. Lowercase "any" is
    // taken as a host name, and host names compare ignoring case. The wildcard works only as the
    // filter: a host called "Any" does not match a.com.
    const Case cases[] = {
        {"a.com", "", true},     {"a.com", "  ", true},    {"a.com", "Any", true},
        {"a.com", "any", false}, {"a.com", "A.COM", true}, {"a.com", "b.com", false},
        {"", "Any", true},       {"", "a.com", false},     {"Any", "a.com", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lab::SiteMatches(c.host, c.filter), c.match) << c.host << " / " << c.filter;
}

TEST_F(LabTest, Overlap) {
    const Experiment x = Registered("ChatGPT", "a.com", "2026-03-01T10:00:00", 20);
    struct Case {
        const char* start;
        const char* end;
        bool overlaps;
    };
    // For overlap the window excludes its ends, so x covers 10:00 to 10:20 and one shared second
    // is enough, but touching is not. Grading differs: there a fetch at either end counts.
    const Case cases[] = {
        {"2026-03-01T10:20:00", "2026-03-01T10:40:00", false},  // starts when x ends
        {"2026-03-01T09:40:00", "2026-03-01T10:00:00", false},  // ends when x starts
        {"2026-03-01T10:19:59", "2026-03-01T10:40:00", true},
        {"2026-03-01T09:40:00", "2026-03-01T10:00:01", true},
        {"2026-03-01T10:05:00", "2026-03-01T10:06:00", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lab::Overlaps(x, Tarrow::Test::At(c.start), Tarrow::Test::At(c.end)), c.overlaps)
            << c.start;
    // Without a start time that parses there is no window, hence no overlap. The same range would
    // overlap the intact x.
    Experiment broken = x;
    broken.t0 = "yesterday";
    EXPECT_FALSE(Lab::Overlaps(broken, Tarrow::Test::At("2026-03-01T10:05:00"),
                               Tarrow::Test::At("2026-03-02T00:00:00")));
}

TEST_F(LabTest, ConflictNamesTheNewestRunningExperiment) {
    Now("2026-03-01T09:55:00");
    Lab::Start("ChatGPT", "older question", "cold", "a.com", "", 30, "");  // runs to 10:25
    Now("2026-03-01T10:00:00");
    Lab::Start("ChatGPT", "What is X?", "cold", "a.com", "", 20, "");  // runs to 10:20
    Lab::Start("Claude", "other engine", "cold", "b.com", "", 60, "");
    // Both ChatGPT windows are open at 10:10 and the newer one must be named. The offset of two
    // hours turns its end at 10:20 UTC into 12:20 in the message, and the engine is shown as the
    // caller typed it.
    Now("2026-03-01T10:10:00", std::chrono::hours(2));
    EXPECT_EQ(
        Lab::Conflict("chatgpt", "a.com", 10),
        "\"What is X?\" is still running on chatgpt. Its window closes at 12:20 your time.\n\nIf you ask "
        "now, a fetch could belong to either question and would be attributed to neither. Wait for the "
        "window to close.");

    struct Case {
        const char* now;
        const char* engine;
        const char* site;
        const char* prompt;  // of the blocking experiment; null: no conflict
    };
    // Each question asked covers ten minutes from now. At 10:20 it runs to 10:30, which no longer
    // meets the newer window but still meets the older one, open until 10:25. An Any or blank site
    // conflicts with experiments on every host.
    const Case cases[] = {
        {"2026-03-01T10:10:00", "ChatGPT", "A.com", "What is X?"},
        {"2026-03-01T10:10:00", "ChatGPT", "Any", "What is X?"},
        {"2026-03-01T10:10:00", "ChatGPT", "", "What is X?"},
        {"2026-03-01T10:10:00", "ChatGPT", "b.com", nullptr},
        {"2026-03-01T10:10:00", "Perplexity", "a.com", nullptr},
        {"2026-03-01T10:20:00", "ChatGPT", "a.com", "older question"},
        {"2026-03-01T10:25:00", "ChatGPT", "a.com", nullptr},  // starts exactly when the older one ends
        {"2026-03-01T09:00:00", "ChatGPT", "a.com", nullptr},  // ends before 09:55 (window of 10)
        {"2026-03-01T09:50:00", "ChatGPT", "a.com", "older question"},  // ends when the newer one starts
        {"2026-03-01T10:30:00", "Claude", "Any", "other engine"},
        {"2026-03-01T10:30:00", "Claude", "c.com", nullptr},
    };
    for (const Case& c : cases) {
        // The same three experiments serve every case; only the clock moves.
        Now(c.now);
        const auto message = Lab::Conflict(c.engine, c.site, 10);
        if (!c.prompt) {
            EXPECT_FALSE(message) << c.now << " " << c.engine << " " << c.site << ": "
                                  << message.value_or("");
            continue;
        }
        ASSERT_TRUE(message) << c.now << " " << c.engine << " " << c.site;
        EXPECT_TRUE(message->starts_with("\"" + std::string(c.prompt) + "\" is still running on " + c.engine))
            << *message;
    }
}

TEST_F(LabTest, ConflictTimeInTheCurrentCulture) {
    UseCommaCulture();
    Now("2026-03-01T23:50:00");
    Lab::Start("ChatGPT", "q", "cold", "a.com", "", 20, "");
    // The window closes at 00:10 UTC on the next day, which is 19:10 five hours behind. The
    // culture's time separator makes it 19.10.
    Now("2026-03-01T23:55:00", -std::chrono::hours(5));
    const auto message = Lab::Conflict("ChatGPT", "a.com", 20);
    ASSERT_TRUE(message);
    EXPECT_NE(message->find("Its window closes at 19.10 your time."), std::string::npos) << *message;
}

// The closing time is read at the offset in force when the window closes, also when the
// clocks change in between.
TEST_F(LabTest, ConflictTimeAcrossAClockChange) {
    // With no fixed offset given to the clock, local time follows this zone and its changes.
    const Tarrow::Test::LocalZone berlin("Europe/Berlin");
    const struct Case {
        const char *start, *now, *closes;
    } cases[] = {
        {"2026-03-29T00:40:00", "2026-03-29T00:50:00", "03:40"},  // forward at 01:00 UTC
        {"2026-10-25T00:30:00", "2026-10-25T00:40:00", "02:30"},  // back at 01:00 UTC
        {"2026-07-01T10:00:00", "2026-07-01T10:10:00", "13:00"},
    };
    for (const Case& c : cases) {
        Clock::SetFixed(Tarrow::Test::At(c.start), std::nullopt);
        // Experiments from earlier cases stay in the store, but their windows are months away and
        // can't block this one.
        Lab::Start("ChatGPT", c.start, "cold", "a.com", "", 60, "");
        Clock::SetFixed(Tarrow::Test::At(c.now), std::nullopt);
        const auto message = Lab::Conflict("ChatGPT", "a.com", 10);
        ASSERT_TRUE(message) << c.start;
        EXPECT_NE(message->find(std::string("Its window closes at ") + c.closes + " your time."),
                  std::string::npos)
            << *message;
    }
}

// An experiment running on Any blocks a question about whatever site, as long as the engine is the
// same.
TEST_F(LabTest, ConflictOfAnAnySiteExperimentWithEverySite) {
    Now("2026-03-01T10:00:00");
    Lab::Start("ChatGPT", "everywhere", "cold", "Any", "", 20, "");
    Now("2026-03-01T10:05:00");
    EXPECT_TRUE(Lab::Conflict("ChatGPT", "z.org", 20));
    EXPECT_FALSE(Lab::Conflict("Claude", "z.org", 20));
}

// cites and last make up the scan; the members from resolved on are the expected grade. lag is in
// seconds from t0 to the earliest fetch counted, or -1 without one.
struct GradeCase {
    const char* what;
    const char* engine;
    const char* site;
    std::vector<CiteEvent> cites;
    const char* last;
    bool resolved;
    int fetches;
    double lag;
    std::vector<std::optional<std::string>> pages;
};

// An experiment is graded only once the log reaches the end of its window. Before that even a
// fetch inside the window is left uncounted, since more could follow.
TEST_F(LabTest, GradesFetchesInsideTheWindow) {
    // Window 10:00:00 to 10:20:00, both ends included.
    const char* end = "2026-03-01T10:20:00";
    // Fetches are taken in time order, whatever their order in the log: in the Any engine case /q
    // at 10:02 comes first and gives lag 120. Pages are listed once each, in order of first fetch,
    // and differ by case, so five fetches can yield just /p and /P. A label's note in brackets is
    // ignored when engines are compared.
    const GradeCase cases[] = {
        {"log one second short",
         "ChatGPT",
         "a.com",
         {Cite("a.com", "/p", "ChatGPT", "2026-03-01T10:05:00")},
         "2026-03-01T10:19:59",
         false,
         0,
         -1,
         {}},
        {"no latest time",
         "ChatGPT",
         "a.com",
         {Cite("a.com", "/p", "ChatGPT", "2026-03-01T10:05:00")},
         nullptr,
         false,
         0,
         -1,
         {}},
        {"latest time that does not parse", "ChatGPT", "a.com", {}, "soon", false, 0, -1, {}},
        {"log exactly to the end, no fetch", "ChatGPT", "a.com", {}, end, true, 0, -1, {}},
        {"fetch at t0",
         "ChatGPT",
         "a.com",
         {Cite("a.com", "/p", "ChatGPT", "2026-03-01T10:00:00")},
         end,
         true,
         1,
         0,
         {"/p"}},
        {"fetch at the window end",
         "ChatGPT",
         "a.com",
         {Cite("a.com", "/p", "ChatGPT", end)},
         end,
         true,
         1,
         1200,
         {"/p"}},
        {"fetches just outside",
         "ChatGPT",
         "a.com",
         {Cite("a.com", "/p", "ChatGPT", "2026-03-01T09:59:59"),
          Cite("a.com", "/p", "ChatGPT", "2026-03-01T10:20:01")},
         "2026-03-02T00:00:00",
         true,
         0,
         -1,
         {}},
        {"unverified label counts for its engine",
         "ChatGPT",
         "a.com",
         {Cite("a.com", "/p", "ChatGPT (unverified)", "2026-03-01T10:01:00"),
          Cite("a.com", "/q", "Perplexity", "2026-03-01T10:02:00")},
         end,
         true,
         1,
         60,
         {"/p"}},
        {"engine ignoring case",
         "perplexity",
         "a.com",
         {Cite("a.com", "/p", "Perplexity (spoof)", "2026-03-01T10:01:00")},
         end,
         true,
         1,
         60,
         {"/p"}},
        {"Any engine takes every label",
         "Any",
         "a.com",
         {Cite("a.com", "/p", "Perplexity (spoof)", "2026-03-01T10:03:00"),
          Cite("a.com", "/q", "Claude (unverifiable)", "2026-03-01T10:02:00"),
          Cite("a.com", "/r", "ChatGPT (unverified)", "2026-03-01T10:04:00")},
         end,
         true,
         3,
         120,
         {"/q", "/p", "/r"}},
        {"other hosts left out unless the site is Any",
         "ChatGPT",
         "A.COM",
         {Cite("b.com", "/p", "ChatGPT", "2026-03-01T10:01:00"),
          Cite("a.com", "/q", "ChatGPT", "2026-03-01T10:02:00")},
         end,
         true,
         1,
         120,
         {"/q"}},
        {"Any site",
         "ChatGPT",
         "Any",
         {Cite("b.com", "/p", "ChatGPT", "2026-03-01T10:01:00"),
          Cite("a.com", "/q", "ChatGPT", "2026-03-01T10:02:00")},
         end,
         true,
         2,
         60,
         {"/p", "/q"}},
        {"five fetches; pages compare exactly",
         "ChatGPT",
         "a.com",
         {Cite("a.com", "/p", "ChatGPT", "2026-03-01T10:05:00"),
          Cite("a.com", "/p", "ChatGPT", "2026-03-01T10:01:00"),
          Cite("a.com", "/p", "ChatGPT", "2026-03-01T10:02:00"),
          Cite("a.com", "/P", "ChatGPT", "2026-03-01T10:03:00"),
          Cite("a.com", "/p", "ChatGPT", "2026-03-01T10:04:00")},
         end,
         true,
         5,
         60,
         {"/p", "/P"}},
        {"fetches without a time or with one that does not parse",
         "ChatGPT",
         "a.com",
         {Cite("a.com", "/p", "ChatGPT", nullptr), Cite("a.com", "/p", "ChatGPT", "10:05")},
         end,
         true,
         0,
         -1,
         {}},
    };
    for (const GradeCase& c : cases) {
        // Saving replaces the whole store, so each case starts with one ungraded experiment, and
        // with no other beside it none can be confounded.
        Lab::Save({Registered(c.engine, c.site, "2026-03-01T10:00:00", 20)});
        Lab::Resolve(ScanOf(c.cites, c.last));
        const auto all = Lab::All();
        ASSERT_EQ(all.size(), 1u) << c.what;
        const Experiment& x = all[0];
        EXPECT_EQ(x.resolved, c.resolved) << c.what;
        EXPECT_EQ(x.fetches, c.fetches) << c.what;
        EXPECT_EQ(x.lag, c.lag) << c.what;
        EXPECT_EQ(x.pages, c.pages) << c.what;
        EXPECT_FALSE(x.confounded) << c.what;
    }
}

TEST_F(LabTest, GradingIsOnceAndWritesOnlyWhenSomethingWasGraded) {
    // The text is compact and leaves out most members, so any rewrite, which would indent it and
    // add them, shows up in the byte comparison.
    const char* text =
        R"({"x":[{"id":"a","engine":"ChatGPT","site":"a.com","t0":"2026-03-01T10:00:00","win":20}]})";
    WriteFile(DataFile("lab.json"), text);
    // The log stops at 10:10 and the window closes at 10:20, so nothing can be graded and the file
    // must stay untouched.
    Lab::Resolve(ScanOf({}, "2026-03-01T10:10:00"));
    EXPECT_EQ(ReadFile(DataFile("lab.json")), text);

    Lab::Resolve(ScanOf({Cite("a.com", "/p", "ChatGPT", "2026-03-01T10:05:00")}, "2026-03-01T11:00:00"));
    ASSERT_EQ(Lab::All()[0].fetches, 1);
    const std::string graded = ReadFile(DataFile("lab.json"));
    // This scan holds two different fetches inside the same window. A graded experiment is final,
    // so neither its count nor its pages may change.
    Lab::Resolve(ScanOf({Cite("a.com", "/q", "ChatGPT", "2026-03-01T10:06:00"),
                         Cite("a.com", "/q", "ChatGPT", "2026-03-01T10:07:00")},
                        "2026-03-01T11:00:00"));
    EXPECT_EQ(ReadFile(DataFile("lab.json")), graded);
}

TEST_F(LabTest, Confounding) {
    struct Case {
        const char* what;
        const char *site, *otherSite, *otherEngine, *otherT0;
        bool confounded;
    };
    // The site test runs one way: the graded experiment's site is the filter and the other's site
    // is the host. An Any experiment is therefore confounded by one on b.com, while one on a.com
    // is not confounded by one on Any.
    const Case cases[] = {
        {"same engine and site, overlapping", "a.com", "A.com", "chatgpt", "2026-03-01T10:10:00", true},
        {"other engine", "a.com", "a.com", "Claude", "2026-03-01T10:10:00", false},
        {"other site", "a.com", "b.com", "ChatGPT", "2026-03-01T10:10:00", false},
        {"Any experiment, other on one host", "Any", "b.com", "ChatGPT", "2026-03-01T10:10:00", true},
        {"one host, other on Any", "a.com", "Any", "ChatGPT", "2026-03-01T10:10:00", false},
        {"windows that touch", "a.com", "a.com", "ChatGPT", "2026-03-01T10:20:00", false},
        {"other's window ends at t0", "a.com", "a.com", "ChatGPT", "2026-03-01T09:40:00", false},
        {"other's t0 does not parse", "a.com", "a.com", "ChatGPT", "later", false},
    };
    for (const Case& c : cases) {
        Experiment e = Registered("ChatGPT", c.site, "2026-03-01T10:00:00", 20);
        Experiment other = Registered(c.otherEngine, c.otherSite, c.otherT0, 20);
        other.resolved = true;  // graded before: it still confounds
        Lab::Save({e, other});
        // The log reaches the next day, so the window is surely covered and only the confounding
        // differs between cases.
        Lab::Resolve(ScanOf({}, "2026-03-02T00:00:00"));
        const auto all = Lab::All();
        // Looked up by id because the newest comes first, and the other experiment starts before
        // this one in some cases and after it in others.
        const auto it =
            std::find_if(all.begin(), all.end(), [&](const Experiment& x) { return x.id == e.id; });
        ASSERT_NE(it, all.end());
        EXPECT_TRUE(it->resolved) << c.what;
        EXPECT_EQ(it->confounded, c.confounded) << c.what;
    }

    // The windows run 10:00 to 10:20 and 10:05 to 10:25, so each overlaps the other and both must
    // be marked.
    Experiment a = Registered(nullptr, "a.com", "2026-03-01T10:00:00", 20);
    Experiment b = Registered(nullptr, "a.com", "2026-03-01T10:05:00", 20);
    Lab::Save({a, b});
    Lab::Resolve(ScanOf({}, "2026-03-02T00:00:00"));
    for (const Experiment& x : Lab::All()) EXPECT_TRUE(x.confounded) << "two absent engines are the same";
}

TEST_F(LabTest, Verdicts) {
    struct Case {
        bool resolved, confounded;
        int fetches;
        double lag;
        std::optional<bool> mentioned;
        const char* verdict;
        const char* text;
    };
    // The checks have a fixed precedence: not resolved, then confounded, then no answer on the
    // mention. The first two cases carry fetches and a mention to show that these don't matter
    // yet. After that, fetched or not and mentioned or not give the four final verdicts.
    const Case cases[] = {
        {false, false, 3, 10, true, "PENDING", "no log covering this window has been scanned yet"},
        {true, true, 3, 10, true, "CONFOUNDED",
         "another experiment on this engine was running in the same window. A fetch inside both belongs to "
         "neither "
         "question. Not scored."},
        {true, false, 3, 10, std::nullopt, "PENDING",
         "3 fetch(es) logged -- now tell it whether the answer mentioned you"},
        {true, false, 0, -1, std::nullopt, "PENDING",
         "no fetch logged -- now tell it whether the answer mentioned you"},
        {true, false, 2, 75, true, "EARNED", "it came, took the page, and used it. 75s after you asked."},
        {true, false, 1, 1200, true, "EARNED", "it came, took the page, and used it. 1200s after you asked."},
        {true, false, 1, 9, false, "READ AND REJECTED",
         "it came, took the page, and cited somebody else. The page was reachable and unpersuasive. This is "
         "the only "
         "failure mode you can actually fix."},
        {true, false, 0, -1, true, "PARAMETRIC",
         "it answered without fetching anything. It did not need to look you up. You are in the weights. "
         "This is the "
         "number the prompt tools charge thousands a year to estimate."},
        {true, false, 0, -1, false, "INVISIBLE",
         "no fetch, no mention. To this engine, on this question, you do not exist."},
    };
    std::vector<Experiment> items;
    int minute = 59;
    for (const Case& c : cases) {
        // The minute falls from 59 to 51, so each case is older than the one before. Results come
        // newest first and therefore line up with the cases by index. Staying at two digits keeps
        // the times valid.
        Experiment x =
            Registered("ChatGPT", "a.com", ("2026-03-01T10:" + std::to_string(minute--) + ":00").c_str(), 20);
        x.resolved = c.resolved;
        x.confounded = c.confounded;
        x.fetches = c.fetches;
        x.lag = c.lag;
        x.mentioned = c.mentioned;
        items.push_back(x);
    }
    Lab::Save(items);
    const auto results = Lab::Results();
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].Item.id, items[i].id);
        EXPECT_EQ(results[i].Verdict, cases[i].verdict) << i;
        EXPECT_EQ(results[i].Text, cases[i].text) << i;
    }

    const Lab::Board b = Lab::Score();
    EXPECT_EQ(b.Earned, 2);
    EXPECT_EQ(b.Rejected, 1);
    EXPECT_EQ(b.Parametric, 1);
    EXPECT_EQ(b.Invisible, 1);
    EXPECT_EQ(b.Pending, 3);
    EXPECT_EQ(b.Confounded, 1);
    // Only the four final verdicts count: 2 + 1 + 1 + 1 = 5. The three pending and the confounded
    // one are left out.
    EXPECT_EQ(b.Total(), 5);
    // Of the three experiments with both a fetch and an answer, two were earned. WeightShare
    // instead divides by all five in the total.
    EXPECT_DOUBLE_EQ(b.UseRate(), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(b.WeightShare(), 1.0 / 5.0);
}

TEST_F(LabTest, ScoreOfOnlyPendingExperiments) {
    Lab::Start("ChatGPT", "q", "cold", "a.com", "", 20, "");
    const Lab::Board b = Lab::Score();
    EXPECT_EQ(b.Pending, 1);
    EXPECT_EQ(b.Total(), 0);
    // Nothing is scored yet, so both rates must give 0 and not the result of dividing by zero.
    EXPECT_EQ(b.UseRate(), 0);
    EXPECT_EQ(b.WeightShare(), 0);
}

TEST_F(LabTest, IntervalAndStrength) {
    struct Case {
        int scored, fetched;
        double rate, low, high;
        const char* strength;
    };
    // The bounds are the Wilson score interval with z = 1.96, which stays within 0 and 1 even for
    // tiny samples: for 1 of 1 the low end is 1 / (1 + 1.96 * 1.96) = 0.2065. Strength depends on
    // the number scored alone, so 0 of 3 and 3 of 3 are both weak; the word changes at 1, 3, 5 and
    // 10.
    const Case cases[] = {
        {0, 0, 0, 0, 0, "no data"},
        {1, 1, 1, 0.206543, 1, "anecdote"},
        {2, 0, 0, 0, 0.657628, "anecdote"},
        {3, 0, 0, 0, 0.561506, "weak"},
        {3, 3, 1, 0.438494, 1, "weak"},
        {4, 2, 0.5, 0.150036, 0.849964, "weak"},
        {5, 5, 1, 0.565509, 1, "suggestive"},
        {9, 3, 1.0 / 3, 0.120582, 0.645803, "suggestive"},
        {10, 1, 0.1, 0.017876, 0.404156, "solid"},
    };
    for (const Case& c : cases) {
        Lab::SeriesRow row;
        row.Scored = c.scored;
        row.Fetched = c.fetched;
        EXPECT_DOUBLE_EQ(row.FetchRate(), c.rate) << c.scored;
        const auto [low, high] = row.Ci95();
        // The expected bounds are rounded to six decimals, hence the tolerance.
        EXPECT_NEAR(low, c.low, 1e-5) << c.scored << "/" << c.fetched;
        EXPECT_NEAR(high, c.high, 1e-5) << c.scored << "/" << c.fetched;
        EXPECT_EQ(row.Strength(), c.strength) << c.scored;
    }
}

TEST_F(LabTest, SeriesRows) {
    std::vector<Experiment> items;
    // Adds one record in a chosen state. The calls below go from newest to oldest, the order in
    // which Lab reads them back.
    const auto add = [&](const char* series, const char* t0, bool resolved, bool confounded, int fetches,
                         std::optional<bool> mentioned) {
        Experiment x = Registered("ChatGPT", "a.com", t0, 20, series);
        x.resolved = resolved;
        x.confounded = confounded;
        x.fetches = fetches;
        x.mentioned = mentioned;
        items.push_back(x);
    };
    add("Pricing", "2026-03-09T00:00:00", true, false, 1, true);
    add("  ", "2026-03-08T00:00:00", true, false, 1, true);
    add("open", "2026-03-07T00:00:00", false, false, 0, std::nullopt);
    add("pricing", "2026-03-06T00:00:00", true, false, 0, false);
    add("PRICING", "2026-03-05T00:00:00", true, true, 4, true);
    add("pricing", "2026-03-04T00:00:00", false, false, 0, std::nullopt);
    add("other", "2026-03-03T00:00:00", true, false, 2, std::nullopt);
    add("other", "2026-03-02T00:00:00", true, false, 0, true);
    add("", "2026-03-01T00:00:00", true, false, 1, true);
    Lab::Save(items);
    // Series names group ignoring case and blank names form no row, so nine records give three
    // rows.
    const auto rows = Lab::Series();
    ASSERT_EQ(rows.size(), 3u);
    // Equal numbers scored keep the order in which their series were first met.
    EXPECT_EQ(rows[0].Name, "Pricing");
    // The row takes its name and prompt from the newest experiment in the series.
    EXPECT_EQ(rows[0].Prompt, items[0].prompt);
    // All four spellings of the series count, but only the two that are resolved and not
    // confounded are scored. The confounded record's four fetches and its mention add nothing.
    EXPECT_EQ(rows[0].Count, 4);
    EXPECT_EQ(rows[0].Scored, 2);
    EXPECT_EQ(rows[0].Fetched, 1);
    EXPECT_EQ(rows[0].Mentioned, 1);
    EXPECT_EQ(rows[1].Name, "other");
    // An experiment still waiting for the answer on the mention is scored here, unlike on the
    // board, where it is pending. Fetched counts experiments and not fetches, so the one with two
    // fetches adds 1.
    EXPECT_EQ(rows[1].Scored, 2);
    EXPECT_EQ(rows[1].Fetched, 1);
    EXPECT_EQ(rows[1].Mentioned, 1);
    // "open" was met before "other" but comes last, because rows are sorted by number scored
    // first. A series with nothing scored still gets a row.
    EXPECT_EQ(rows[2].Name, "open");
    EXPECT_EQ(rows[2].Count, 1);
    EXPECT_EQ(rows[2].Scored, 0);
    EXPECT_EQ(rows[2].FetchRate(), 0);
    EXPECT_EQ(rows[2].Ci95(), std::make_pair(0.0, 0.0));
    EXPECT_EQ(rows[2].Strength(), "no data");
}

}  // namespace
