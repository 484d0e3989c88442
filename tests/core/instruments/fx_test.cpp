/*
 * Checks how forecasts about crawler visits are validated, stored, marked as done and graded
 * against a scanned log. State passes through one file, forecast.json: Register appends a draft,
 * MarkDone stamps the time of the change, Resolve grades the open forecasts against a scan, and
 * All reads them back. Order matters, because the window opens at the change and not at
 * registration, and a final verdict is not graded again. Tests seed the file through Register,
 * Save or raw JSON and move the clock with Now, so each grade also passes through writing and
 * reading.
 */
#include "core/instruments/fx.h"
#include "core/instruments/instrument_file.h"

#include "instruments/instruments_support.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>
#include <vector>

using namespace Tarrow::Core;
using Tarrow::Test::At;
using Tarrow::Test::ReadFile;
using Tarrow::Test::WriteFile;

namespace {

using FxTest = Tarrow::Test::InstrumentTest;

// Closes the note of a pending forecast, both when the log stops short of the window end and when
// it carries no times.
constexpr const char* kSilence =
    "SILENCE IS NOT AN ANSWER UNTIL THE LOG COVERS THE WINDOW. \"It never came\" and \"you have not "
    "downloaded "
    "that day yet\" look identical from here, and treating them the same is how a measurement becomes a "
    "horoscope.";

// Passes every check in Register, so a test can change one field and know that this field caused
// the outcome. It leaves change unset, which the test of the stored JSON relies on.
Forecast Filled() {
    Forecast f;
    f.site = "a.com";
    f.page = "/page";
    f.bot = "GPTBot";
    f.why = "the new link from the home page";
    f.falsifies = "no fetch within the window";
    f.control = "/control";
    f.win = 4;
    return f;
}

// A forecast with only the four checked texts; a null pointer leaves one absent.
Forecast Draft(const char* site, const char* page, const char* why, const char* falsifies) {
    // Building a string from a null pointer is undefined behaviour, so null is turned into an
    // absent value first. That keeps absent apart from blank, and the checks must refuse both.
    const auto text = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
    Forecast f;
    f.site = text(site);
    f.page = text(page);
    f.why = text(why);
    f.falsifies = text(falsifies);
    return f;
}

struct Hit {
    const char* host;
    const char* bot;
    const char* target;
    const char* time;
};

// Groups the fetches by host and crawler, the shape a scan hands to Resolve, and keeps their order
// within a group. The parameter last is how far the log reaches; null stands for a log without
// times.
ScanResult TrailOf(const std::vector<Hit>& hits, const char* last) {
    ScanResult scan;
    for (const Hit& h : hits)
        scan.Trail[HostKey{Str(h.host), Str(h.bot)}].push_back({Str(h.target), At(h.time)});
    scan.Last = Str(last);
    return scan;
}

// A stored forecast whose change was made at 10:00 with a window of four hours.
Forecast Changed(bool expect) {
    // Registration at 09:00 comes before the change at 10:00, so a fetch between the two is after
    // the prediction but still before the window, which runs to 14:00.
    Forecast f = Filled();
    f.id = "f1";
    f.t0 = "2026-03-01T09:00:00";
    f.at = "2026-03-01T10:00:00";
    f.expect = expect;
    return f;
}

// Save replaces the stored list, so each call starts from one ungraded forecast whatever an
// earlier case left behind. The size check is an EXPECT because a fatal assertion cannot be used
// in a function that returns a value; the fallback on the last line then avoids indexing an empty
// list.
Forecast GradeOne(const Forecast& f, const std::vector<Hit>& hits, const char* last) {
    Fx::Save({f});
    Fx::Resolve(TrailOf(hits, last));
    const auto all = Fx::All();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Forecast{} : all[0];
}

TEST_F(FxTest, RegisterChecksInOrder) {
    struct Case {
        const char *site, *page, *why, *falsifies;
        const char* message;
    };
    const char* wrong =
        "WHAT WOULD PROVE YOU WRONG?\n\nThis field is not optional and it is not paperwork. A prediction "
        "that "
        "cannot fail is not a prediction — it is a press release, and this is the field where everybody "
        "writes "
        "those.";
    // The first failing field decides the message, in the order site, page, why, falsifies. The
    // case with an empty page and two null texts therefore reports the page. Text made of spaces,
    // tabs or line breaks counts as missing.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "Which property?"},
        {" ", "/p", "w", "f", "Which property?"},
        {"a.com", "", nullptr, nullptr, "Which page? Give the exact path, e.g. /tools/thing.php"},
        {"a.com", "/p", "\t", "f",
         "What do you think will happen, and why? A prediction without a reason is a guess."},
        {"a.com", "/p", "w", nullptr, wrong},
        {"a.com", "/p", "w", " \n", wrong},
    };
    for (const Case& c : cases) {
        Forecast f = Draft(c.site, c.page, c.why, c.falsifies);
        EXPECT_EQ(Fx::Register(f), (Fx::Outcome{false, c.message})) << c.message;
    }
    // A refused draft must leave no trace, not even an empty file.
    EXPECT_FALSE(Tarrow::Test::Exists(DataFile("forecast.json")));
}

TEST_F(FxTest, RegisterStampsAndAppends) {
    Forecast f = Filled();
    // These three fields belong to later stages. Register must overwrite them, or a caller could
    // hand in a forecast that already counts as changed and confirmed and would not be graded.
    f.at = "2026-01-01T00:00:00";
    f.resolved = true;
    f.verdict = "CONFIRMED";
    ASSERT_EQ(Fx::Register(f), (Fx::Outcome{true, ""}));
    EXPECT_EQ(f.t0, "2026-12-21T21:30:00") << "the caller's forecast is stamped";
    // Moving the clock gives the two records different stamps, so the checks below can tell a
    // fresh time from a reused one.
    Now("2026-12-21T22:00:00");
    Forecast second = Filled();
    second.page = "/second";
    ASSERT_TRUE(Fx::Register(second).first);

    const auto all = Fx::All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].page, "/page");
    EXPECT_EQ(all[1].page, "/second");
    EXPECT_EQ(all[0].t0, "2026-12-21T21:30:00");
    EXPECT_EQ(all[1].t0, "2026-12-21T22:00:00");
    EXPECT_FALSE(all[0].at);
    EXPECT_FALSE(all[0].resolved);
    EXPECT_EQ(all[0].verdict, "NOT YET");
    for (const Forecast& x : all) {
        ASSERT_TRUE(x.id);
        // An id is ten lower-case hexadecimal digits. The two drafts must get different ids, since
        // MarkDone finds its forecast by id.
        EXPECT_EQ(x.id->size(), 10u);
        EXPECT_EQ(x.id->find_first_not_of("0123456789abcdef"), std::string::npos) << *x.id;
    }
    EXPECT_NE(all[0].id, all[1].id);

    const auto root = InstrumentFile::Parse(ReadFile(DataFile("forecast.json")));
    ASSERT_TRUE(root && root->is_array());
    std::vector<std::string> names;
    for (const auto& [name, value] : (*root)[0].items()) names.push_back(name);
    // Fixes both the set of keys and their order in the file. A renamed or moved key fails here
    // even if reading and writing still agree with each other.
    EXPECT_EQ(names, (std::vector<std::string>{"id",       "site",    "page",  "bot", "expect",    "win",
                                               "t0",       "change",  "at",    "why", "falsifies", "control",
                                               "resolved", "verdict", "first", "lag", "n",         "before",
                                               "cn",       "note",    "cov"}));
    EXPECT_TRUE((*root)[0]["at"].is_null());
    // A null text reads back as the file's default, an empty one.
    EXPECT_TRUE((*root)[1]["change"].is_null());
    // The second Register loaded the first record and wrote it again, so its null change has
    // become an empty text. The second record has been written once and still holds null.
    EXPECT_EQ((*root)[0]["change"], "");
}

// A window that would close beyond the dates a time text can hold is refused, not stored.
TEST_F(FxTest, RegisterRefusesAWindowOutOfRange) {
    // Either extreme is some 245,000 years of hours, far outside the four-digit years of a time
    // text, in one direction or the other.
    for (int32_t win : {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
        Forecast f = Filled();
        f.win = win;
        const auto [ok, message] = Fx::Register(f);
        EXPECT_FALSE(ok);
        EXPECT_NE(message.find("out of range"), std::string::npos) << message;
    }
    EXPECT_TRUE(Fx::All().empty());
    Forecast longest = Filled();
    // That is 2,555,000 days, or about 6,995 years. Counted from 2026 it ends near the year 9021,
    // still within four digits, so it is accepted.
    longest.win = 24 * 365 * 7000;
    EXPECT_TRUE(Fx::Register(longest).first);
}

TEST_F(FxTest, ReadingUsesTheFileDefaults) {
    // The number, the text and the inner array are skipped, which leaves two records. An explicit
    // null and a missing key must give the same defaults, so one loop can check both.
    WriteFile(DataFile("forecast.json"), R"([{"id":null,"win":null,"expect":null,"n":3}, 5, "x", [], {}])");
    const auto all = Fx::All();
    ASSERT_EQ(all.size(), 2u);
    for (const Forecast& f : all) {
        EXPECT_EQ(f.id, "");
        EXPECT_EQ(f.site, "");
        EXPECT_EQ(f.page, "");
        EXPECT_EQ(f.bot, "");
        EXPECT_EQ(f.t0, "");
        EXPECT_EQ(f.control, "");
        // Times and coverage stay absent instead of becoming empty text, because absence carries
        // meaning: a forecast without at has not had its change made yet.
        EXPECT_EQ(f.at, std::nullopt);
        EXPECT_EQ(f.first, std::nullopt);
        EXPECT_EQ(f.before, std::nullopt);
        EXPECT_EQ(f.cov, std::nullopt);
        EXPECT_TRUE(f.expect);
        EXPECT_EQ(f.win, 24);
        EXPECT_EQ(f.verdict, "NOT YET");
        EXPECT_EQ(f.note, "");
        EXPECT_EQ(f.lag, -1);
    }
    EXPECT_EQ(all[0].n, 3);

    // A root that is not an array, or one field of the wrong type, makes the list read as empty.
    // Numbers in quotes are not converted, and 2.5 is refused for a whole count.
    for (const char* text : {R"({"f":[]})", R"([{"win":"24"}])", R"([{"expect":"yes"}])", R"([{"lag":"1"}])",
                             R"([{"note":1}])", R"([{"cn":2.5}])"}) {
        WriteFile(DataFile("forecast.json"), text);
        EXPECT_TRUE(Fx::All().empty()) << text;
    }
}

TEST_F(FxTest, MarkDone) {
    ASSERT_TRUE(Fx::Register(Filled()).first);
    const std::string id = *Fx::All()[0].id;
    EXPECT_EQ(Fx::MarkDone("nope"), (Fx::Outcome{false, "No such forecast."}));
    // Nine of the ten digits do not match: the id must be complete.
    EXPECT_EQ(Fx::MarkDone(id.substr(0, 9)), (Fx::Outcome{false, "No such forecast."}));

    // Half an hour before the registration stamp of 21:30. A change dated earlier than its
    // prediction would break the order that the grading rests on, so it is refused and at stays
    // absent.
    Now("2026-12-21T21:00:00");
    EXPECT_EQ(
        Fx::MarkDone(id),
        (Fx::Outcome{false,
                     "The system clock is behind the registration time. Refusing — a change cannot happen "
                     "before the prediction that anticipated it."}));
    EXPECT_FALSE(Fx::All()[0].at);

    Now("2026-12-22T08:15:00");
    EXPECT_EQ(Fx::MarkDone(id), (Fx::Outcome{true, ""}));
    // A second mark is refused and the first time stays. Otherwise the window could be moved after
    // the fact.
    Now("2026-12-22T09:00:00");
    EXPECT_EQ(Fx::MarkDone(id), (Fx::Outcome{false, "Already marked as done."}));
    EXPECT_EQ(Fx::All()[0].at, "2026-12-22T08:15:00");

    // A registration time that cannot be read gives nothing to compare the clock with, so the
    // check does not block the mark.
    WriteFile(DataFile("forecast.json"), R"([{"id":"x","t0":"not a time"}])");
    EXPECT_TRUE(Fx::MarkDone("x").first);
}

TEST_F(FxTest, SamePage) {
    struct Case {
        const char *a, *b;
        bool same;
    };
    // The query is cut first, then trailing slashes, and case is ignored. "/page/?utm=x" becomes
    // "/page/" and then "/page"; "/a?b/" becomes "/a", since its slash belongs to the query. An
    // empty path, "/" and "///" all come out equal.
    const Case cases[] = {
        {"/guide/", "/guide", true},
        {"/guide?x=1", "/GUIDE", true},
        {"", "/", true},
        {"/page/?utm=x", "/page", true},
        {"///", "", true},
        {"/a/b", "/a", false},
        {"/a?b/", "/a", true},
        {"/guide/x", "/guide", false},
        {"?q", "/", true},
    };
    for (const Case& c : cases) EXPECT_EQ(Fx::Same(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// The graded fields in one line: the verdict, "open" while not final, then lag, first,
// before, n, cn and cov.
std::string Summary(const Forecast& f) {
    // The shortest form of a number keeps the summaries readable: 4.0 prints as "4" and 0.33 as
    // "0.33". It writes no terminating zero, hence the string built from the start and r.ptr.
    char lag[32];
    const auto r = std::to_chars(lag, lag + sizeof lag, f.lag);
    return f.verdict + (f.resolved ? "" : " open") + " lag=" + std::string(lag, r.ptr) +
           " first=" + f.first.value_or("-") + " before=" + f.before.value_or("-") +
           " n=" + std::to_string(f.n) + " cn=" + std::to_string(f.cn) + " cov=" + f.cov.value_or("-");
}

TEST_F(FxTest, GradesTheWindowAfterTheChange) {
    // Change at 10:00, window to 14:00, both ends included; the page is /page, the control /control.
    struct Case {
        const char* what;
        bool expect;
        std::vector<Hit> hits;
        const char* last;
        const char* summary;
    };
    // Ten hours beyond the window end, so coverage is not in doubt in the cases that use it.
    const char* past = "2026-03-02T00:00:00";
    // Lag is hours since the change to two decimals, with exact halves going to the even digit:
    // 7.5 minutes is 0.125 and gives 0.12, 22.5 minutes is 0.375 and gives 0.38. The counts n and
    // cn take in matching fetches outside the window too, so a REFUTED case can show n=1. A fetch
    // of the control confounds only inside the window, and then whatever was predicted. An earlier
    // page fetch fills before only for a positive forecast.
    const Case cases[] = {
        {"fetch at the change instant",
         true,
         {{"a.com", "GPTBot", "/page", "2026-03-01T10:00:00"}},
         past,
         "CONFIRMED lag=0 first=2026-03-01T10:00:00 before=- n=1 cn=0 cov=2026-03-02T00:00:00"},
        {"fetch at the window end",
         true,
         {{"a.com", "GPTBot", "/page", "2026-03-01T14:00:00"}},
         past,
         "CONFIRMED lag=4 first=2026-03-01T14:00:00 before=- n=1 cn=0 cov=2026-03-02T00:00:00"},
        {"one second before the change",
         true,
         {{"a.com", "GPTBot", "/page", "2026-03-01T09:59:59"}},
         past,
         "DEAD ON ARRIVAL lag=-1 first=- before=2026-03-01T09:59:59 n=1 cn=0 cov=2026-03-02T00:00:00"},
        {"negative forecast fetched only before the change",
         false,
         {{"a.com", "GPTBot", "/page", "2026-03-01T09:59:59"}},
         past,
         "CONFIRMED lag=-1 first=- before=- n=1 cn=0 cov=2026-03-02T00:00:00"},
        {"one second after the window",
         true,
         {{"a.com", "GPTBot", "/page", "2026-03-01T14:00:01"}},
         past,
         "REFUTED lag=-1 first=- before=- n=1 cn=0 cov=2026-03-02T00:00:00"},
        {"query, trailing slash, case",
         true,
         {{"A.com", "gptbot", "/page/?utm=x", "2026-03-01T11:30:00"}},
         past,
         "CONFIRMED lag=1.5 first=2026-03-01T11:30:00 before=- n=1 cn=0 cov=2026-03-02T00:00:00"},
        {"twenty minutes",
         false,
         {{"a.com", "GPTBot", "/Page", "2026-03-01T10:20:00"}},
         past,
         "REFUTED lag=0.33 first=2026-03-01T10:20:00 before=- n=1 cn=0 cov=2026-03-02T00:00:00"},
        {"half a hundredth rounds to even, down",
         true,
         {{"a.com", "GPTBot", "/page", "2026-03-01T10:07:30"}},
         past,
         "CONFIRMED lag=0.12 first=2026-03-01T10:07:30 before=- n=1 cn=0 cov=2026-03-02T00:00:00"},
        {"half a hundredth rounds to even, up",
         true,
         {{"a.com", "GPTBot", "/page", "2026-03-01T10:22:30"}},
         past,
         "CONFIRMED lag=0.38 first=2026-03-01T10:22:30 before=- n=1 cn=0 cov=2026-03-02T00:00:00"},
        {"the earliest fetch in the window decides",
         true,
         {{"a.com", "GPTBot", "/page", "2026-03-01T12:00:00"},
          {"a.com", "GPTBot", "/page", "2026-03-01T11:00:00"}},
         past,
         "CONFIRMED lag=1 first=2026-03-01T11:00:00 before=- n=2 cn=0 cov=2026-03-02T00:00:00"},
        {"page and control in the window",
         true,
         {{"a.com", "GPTBot", "/control", "2026-03-01T10:30:00"},
          {"a.com", "GPTBot", "/page", "2026-03-01T11:00:00"}},
         past,
         "CONFOUNDED lag=1 first=2026-03-01T11:00:00 before=- n=1 cn=1 cov=2026-03-02T00:00:00"},
        {"a negative forecast confounded too",
         false,
         {{"a.com", "GPTBot", "/control/", "2026-03-01T13:00:00"},
          {"a.com", "GPTBot", "/page", "2026-03-01T11:00:00"}},
         past,
         "CONFOUNDED lag=1 first=2026-03-01T11:00:00 before=- n=1 cn=1 cov=2026-03-02T00:00:00"},
        {"the control before the change does not confound",
         true,
         {{"a.com", "GPTBot", "/control", "2026-03-01T09:00:00"},
          {"a.com", "GPTBot", "/page", "2026-03-01T11:00:00"}},
         past,
         "CONFIRMED lag=1 first=2026-03-01T11:00:00 before=- n=1 cn=1 cov=2026-03-02T00:00:00"},
        {"other crawler, other host, other page",
         true,
         {{"a.com", "ClaudeBot", "/page", "2026-03-01T11:00:00"},
          {"b.com", "GPTBot", "/page", "2026-03-01T11:00:00"},
          {"a.com", "GPTBot", "/page2", "2026-03-01T11:00:00"}},
         past,
         "REFUTED lag=-1 first=- before=- n=0 cn=0 cov=2026-03-02T00:00:00"},
        {"negative forecast, log exactly to the window end",
         false,
         {},
         "2026-03-01T14:00:00",
         "CONFIRMED lag=-1 first=- before=- n=0 cn=0 cov=2026-03-01T14:00:00"},
        {"log one second short of the window end",
         true,
         {},
         "2026-03-01T13:59:59",
         "PENDING open lag=-1 first=- before=- n=0 cn=0 cov=2026-03-01T13:59:59"},
        {"no latest time",
         true,
         {{"a.com", "GPTBot", "/page", "2026-03-01T15:00:00"}},
         nullptr,
         "PENDING open lag=-1 first=- before=- n=1 cn=0 cov=-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Summary(GradeOne(Changed(c.expect), c.hits, c.last)), c.summary) << c.what;
}

TEST_F(FxTest, AnyCrawlerWhenNoneIsNamed) {
    Forecast f = Changed(true);
    // An empty name matches any crawler, but host and page must still match. The notes then use
    // general wording where the name would stand.
    f.bot = "";
    const Forecast g =
        GradeOne(f, {{"a.com", "ClaudeBot", "/page", "2026-03-01T11:00:00"}}, "2026-03-02T00:00:00");
    EXPECT_EQ(g.verdict, "CONFIRMED");
    EXPECT_EQ(g.note,
              "Predicted, and it happened: a crawler fetched the page 1.0h after the change, and the control "
              "page was "
              "not touched.");
    const Forecast h = GradeOne(f, {}, "2026-03-02T00:00:00");
    EXPECT_EQ(
        h.note,
        "The window closed and no crawler never came. The log covers the whole window, so this is a real "
        "absence, not a gap in the data. The prediction is refuted.");
}

TEST_F(FxTest, Notes) {
    struct Case {
        bool expect;
        std::vector<Hit> hits;
        const char* last;
        std::string note;
    };
    // Notes show hours to one decimal, apart from the stored lag. The fetch at 12:15 is 2.25 hours
    // after the change and reads 2.3h, where rounding halves to even would give 2.2h. The log time
    // still to come is shown in whole hours: from 11:30 to 14:00 is 2.5 and reads 3h.
    const Case cases[] = {
        {true,
         {{"a.com", "GPTBot", "/page", "2026-03-01T09:00:00"}},
         "2026-03-02T00:00:00",
         "The crawler fetched this page BEFORE the change. The change was not the mechanism, and the "
         "after-data "
         "cannot say otherwise."},
        {true,
         {{"a.com", "GPTBot", "/control", "2026-03-01T10:30:00"},
          {"a.com", "GPTBot", "/page", "2026-03-01T11:30:00"}},
         "2026-03-02T00:00:00",
         "It came — 1.5h after the change. BUT the control page (/control) was fetched in the same window, "
         "and you "
         "did not change that one. So the crawler was moving anyway. This result cannot be attributed to "
         "what you "
         "did, and publishing it as if it could is exactly how this field ended up full of folklore."},
        {true,
         {{"a.com", "GPTBot", "/page", "2026-03-01T10:20:00"}},
         "2026-03-02T00:00:00",
         "Predicted, and it happened: GPTBot fetched the page 0.3h after the change, and the control page "
         "was not "
         "touched."},
        {false,
         {{"a.com", "GPTBot", "/page", "2026-03-01T12:15:00"}},
         "2026-03-02T00:00:00",
         "You predicted it would NOT come. It came, 2.3h after the change. The prediction is refuted — which "
         "is a "
         "result, and a better one than being right would have been."},
        {true,
         {},
         "2026-03-02T00:00:00",
         "The window closed and GPTBot never came. The log covers the whole window, so this is a real "
         "absence, not a "
         "gap in the data. The prediction is refuted."},
        {false,
         {},
         "2026-03-02T00:00:00",
         "You predicted it would NOT come, and it did not — across a window the log fully covers. A "
         "registered, "
         "dated, falsifiable negative that survived its window. Almost nobody in this field is willing to "
         "write one "
         "of those down in advance."},
        {true,
         {},
         "2026-03-01T12:00:00",
         "No fetch yet. The log reaches 2026-03-01 12:00Z and the window closes 2026-03-01 14:00Z — 2h of "
         "log still "
         "to come.\n\n" +
             std::string(kSilence)},
        {true,
         {},
         "2026-03-01T11:30:00",
         "No fetch yet. The log reaches 2026-03-01 11:30Z and the window closes 2026-03-01 14:00Z — 3h of "
         "log still "
         "to come.\n\n" +
             std::string(kSilence)},
        {true,
         {},
         nullptr,
         "No fetch yet. The scanned log carries no times, and the window closes 2026-03-01 14:00Z.\n\n" +
             std::string(kSilence)},
    };
    for (const Case& c : cases) EXPECT_EQ(GradeOne(Changed(c.expect), c.hits, c.last).note, c.note) << c.note;
}

TEST_F(FxTest, NotesUseTheCurrentCulture) {
    // In this culture the decimal sign is a comma and the time separator a full stop, so 1.5h
    // turns into "1,5h" and 12:00Z into "12.00Z" within the note.
    UseCommaCulture();
    EXPECT_EQ(
        GradeOne(Changed(true), {{"a.com", "GPTBot", "/page", "2026-03-01T11:30:00"}}, "2026-03-02T00:00:00")
            .note,
        "Predicted, and it happened: GPTBot fetched the page 1,5h after the change, and the control page was "
        "not "
        "touched.");
    const Forecast pending = GradeOne(Changed(true), {}, "2026-03-01T12:00:00");
    EXPECT_TRUE(
        pending.note.starts_with("No fetch yet. The log reaches 2026-03-01 12.00Z and the window closes "
                                 "2026-03-01 14.00Z — 2h of log"))
        << pending.note;
    EXPECT_EQ(pending.cov, "2026-03-01T12:00:00") << "stored times keep the invariant form";
}

TEST_F(FxTest, PendingThenRefuted) {
    Forecast f = Changed(true);
    // Without a control page nothing can confound the result, so this test follows coverage alone
    // through several scans.
    f.control = "";
    Fx::Save({f});
    // The log ends at 12:00, two hours before the window closes, so silence proves nothing yet.
    // The coverage is stored so that the next scan can build on it.
    Fx::Resolve(TrailOf({{"a.com", "GPTBot", "/other", "2026-03-01T11:00:00"}}, "2026-03-01T12:00:00"));
    Forecast g = Fx::All()[0];
    EXPECT_EQ(g.verdict, "PENDING");
    EXPECT_FALSE(g.resolved);
    EXPECT_EQ(g.cov, "2026-03-01T12:00:00");
    EXPECT_NE(g.note.find("2h of log still to come"), std::string::npos) << g.note;

    Fx::Resolve(TrailOf({}, "2026-03-01T11:00:00"));  // an older log leaves the coverage alone
    EXPECT_EQ(Fx::All()[0].cov, "2026-03-01T12:00:00");
    EXPECT_EQ(Fx::All()[0].verdict, "PENDING");

    // Coverage now passes 14:00 with no fetch recorded, which turns the same silence into a
    // refutation.
    Fx::Resolve(TrailOf({}, "2026-03-01T15:00:00"));
    g = Fx::All()[0];
    EXPECT_EQ(g.verdict, "REFUTED");
    EXPECT_TRUE(g.resolved);
    EXPECT_EQ(g.cov, "2026-03-01T15:00:00");

    // Final: never graded again, and nothing is written.
    const std::string text = ReadFile(DataFile("forecast.json"));
    // This fetch lies inside the window and would have confirmed the forecast. Comparing the whole
    // file shows that neither the verdict nor the counts and coverage move once it is final.
    Fx::Resolve(TrailOf({{"a.com", "GPTBot", "/page", "2026-03-01T11:00:00"}}, "2026-03-09T00:00:00"));
    EXPECT_EQ(ReadFile(DataFile("forecast.json")), text);
}

TEST_F(FxTest, BeforeTheChange) {
    Forecast f = Changed(true);
    // With no change made there is no window. A fetch of the page is then enough to settle a
    // positive forecast, because the page was reachable without the change.
    f.at.reset();
    const std::vector<Hit> hit = {{"a.com", "GPTBot", "/page", "2026-03-01T08:00:00"},
                                  {"a.com", "GPTBot", "/page", "2026-03-01T07:00:00"},
                                  {"a.com", "GPTBot", "/control", "2026-03-01T07:30:00"}};
    Forecast g = GradeOne(f, hit, "2026-03-02T00:00:00");
    EXPECT_TRUE(g.resolved);
    EXPECT_EQ(g.verdict, "DEAD ON ARRIVAL");
    // The earliest fetch is taken although it is listed second. It goes into first here, whereas a
    // fetch before a change already marked goes into before.
    EXPECT_EQ(g.first, "2026-03-01T07:00:00");
    EXPECT_EQ(g.n, 2);
    EXPECT_EQ(g.cn, 1);
    EXPECT_EQ(
        g.note,
        "GPTBot fetched this page BEFORE you made the change. Whatever you were about to do, it was not the "
        "mechanism — the page was already reachable by whatever route it actually took. Nothing that happens "
        "after this can rescue the hypothesis, and running it anyway would only manufacture a coincidence.");

    // A negative forecast stays NOT YET; the same log scanned twice counts twice.
    f.expect = false;
    // Saving f again starts from zero counts, since f itself was not altered by the grading above.
    // Each scan then adds two page fetches and one control fetch, which gives 4 and 2.
    Fx::Save({f});
    Fx::Resolve(TrailOf(hit, "2026-03-02T00:00:00"));
    Fx::Resolve(TrailOf(hit, "2026-03-02T00:00:00"));
    g = Fx::All()[0];
    EXPECT_FALSE(g.resolved);
    EXPECT_EQ(g.verdict, "NOT YET");
    EXPECT_EQ(g.first, std::nullopt);
    EXPECT_EQ(g.n, 4);
    EXPECT_EQ(g.cn, 2);
    EXPECT_EQ(g.note,
              "Registered. The clock starts when you mark the change as made — the window belongs to the "
              "change, not "
              "to the paperwork.");
}

TEST_F(FxTest, WritesOnlyWhenSomethingChanged) {
    // The text leaves out most keys, while a save writes the full set. Any write would therefore
    // change the file, even if no value had moved.
    const char* text =
        R"([{"id":"a","site":"a.com","page":"/p","verdict":"NOT YET","cov":"2026-03-02T00:00:00"}])";
    WriteFile(DataFile("forecast.json"), text);
    // Neither scan brings news: the first has no matching page and ends before the stored
    // coverage, the second has no fetches and no times.
    Fx::Resolve(TrailOf({{"a.com", "GPTBot", "/other", "2026-03-01T11:00:00"}}, "2026-03-01T12:00:00"));
    Fx::Resolve(TrailOf({}, nullptr));
    EXPECT_EQ(ReadFile(DataFile("forecast.json")), text);
}

// Stored forecasts whose window leaves the dates a time text can hold still grade.
TEST_F(FxTest, ResolveNeverFailsOnAStoredWindow) {
    // Adding these windows to their start times would leave the representable range, so the ends
    // are held at its limits. The three records cover an end that is too late, one that is too
    // early from an unreadable start, and a late end with a fetch inside the window.
    WriteFile(DataFile("forecast.json"), R"([
        {"id":"late","site":"a.com","page":"/late","at":"9999-12-31T20:00:00","win":2147483647},
        {"id":"early","site":"a.com","page":"/p","at":"whenever","win":-2147483648},
        {"id":"huge","site":"a.com","page":"/p","at":"2026-03-01T10:00:00","win":2147483647,"expect":false}])");
    ASSERT_NO_THROW(
        Fx::Resolve(TrailOf({{"a.com", "GPTBot", "/p", "2026-03-01T11:00:00"}}, "2026-03-02T00:00:00")));
    const auto all = Fx::All();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].verdict, "PENDING");
    EXPECT_NE(all[0].note.find("closes 9999-12-31 23:59Z"), std::string::npos) << all[0].note;
    // The fetch of /p in 2026 falls long after that window has closed, so it does not count as a
    // confirmation.
    EXPECT_EQ(all[1].verdict, "REFUTED");  // the earliest instant less the window: held at the first instant
    EXPECT_EQ(all[2].verdict, "REFUTED");
    // From 10:00 to 11:00 is one hour. The log reaches nowhere near the end of this window, which
    // shows that a fetch inside it settles the verdict at once; only silence has to wait for full
    // coverage.
    EXPECT_EQ(all[2].lag, 1);
}

}  // namespace
