/*
 * Checks how trials are registered, stored and scored against a document of page citations.
 * Storage cases go through the fixture's trials.json, either written raw or saved by the code, and
 * are read back. Scoring cases build a document in memory, set the clock with Now and compare
 * verdict, text and rates. The clock must be set before scoring, because it decides how many days
 * have passed, whether a verdict is due and what the after rate is divided by.
 */
#include "core/instruments/trials.h"
#include "core/instruments/instrument_file.h"

#include "instruments/instruments_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tarrow::Core;
using Tarrow::Test::AddCite;
using Tarrow::Test::At;
using Tarrow::Test::ReadFile;
using Tarrow::Test::WriteFile;

namespace {

using TrialsTest = Tarrow::Test::InstrumentTest;

// The change of every scored trial: a baseline from 2025-01-01, a period to 2025-02-10.
constexpr const char* kChange = "2025-01-21T00:00:00";

// With the default 20 days, one citation is worth 1/20 = 0.05 per day on either side of the
// change, which keeps the expected rates easy to work out. A null `changed` leaves the field
// unset, so a trial without a change date can be scored too.
Trial TrialOf(int days = 20, bool cross = false, PageList controls = {}, const char* changed = kChange) {
    Trial t;
    t.id = "t1";
    t.name = "new title";
    t.site = "a.com";
    t.page = "/p";
    if (changed) t.changed = changed;
    t.days = days;
    t.cross = cross;
    t.controls = std::move(controls);
    return t;
}

std::vector<std::string> Ids(const std::vector<Trial>& items) {
    std::vector<std::string> out;
    // A trial without an id still takes a slot, so a missing id shows up in the comparison instead
    // of shortening the list.
    for (const Trial& t : items) out.push_back(t.id.value_or("-"));
    return out;
}

// `n` verified citations of a page at one time.
void Cites(SiteDoc& site, int n, const char* time, const char* path, const char* label = "ChatGPT") {
    // A count of 0 adds nothing, which lets the verdict table leave an arm empty.
    for (int i = 0; i < n; ++i) AddCite(site, time, label, path);
}

TEST_F(TrialsTest, StartKeysTheTrialAndPutsItFirst) {
    const Trial t = Trials::Start("new title", "a.com", "/p", "a better title gets quoted", 14, false);
    // MD5 of "a.com|/p|639334854000000000", the instant in 100-ns ticks since 0001-01-01.
    EXPECT_EQ(t.id, "2f1b49b2c134cb");
    // Now has not been called yet, so this is the fixture's own starting clock, the same instant
    // that the ticks in the id encode.
    EXPECT_EQ(t.changed, "2026-12-21T21:30:00");
    EXPECT_TRUE(t.controls.empty());

    // A later clock gives the second trial a later change date, so newest first puts it ahead of
    // the first.
    Now("2026-12-22T08:00:00");
    Trials::Start("second", "b.org", "/q", std::nullopt, 28, true, PageList{"/c", std::nullopt});
    const auto all = Trials::All();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "second");
    EXPECT_EQ(all[0].controls, (PageList{"/c", std::nullopt}));
    EXPECT_EQ(all[1], t);

    // The raw file is read as well, since All would hide the key names, their order and how
    // missing values are written.
    const auto root = InstrumentFile::Parse(ReadFile(DataFile("trials.json")));
    ASSERT_TRUE(root);
    std::vector<std::string> names;
    // The expected names are not alphabetical, so the parsed object has to keep the keys in the
    // order of the file.
    for (const auto& [name, value] : (*root)["t"][1].items()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"id", "name", "site", "page", "hyp", "changed", "days",
                                               "cross", "controls"}));
    // A missing hypothesis is written as an explicit null, and an empty control list as an array;
    // neither key is dropped.
    EXPECT_TRUE((*root)["t"][0]["hyp"].is_null());
    EXPECT_TRUE((*root)["t"][1]["controls"].is_array());
    EXPECT_EQ((*root)["t"][0]["days"], 28);
}

// Entries come back by change date, newest first. Equal dates keep their file order ("old" before
// "tie") and an entry without a date goes last. Items that are not objects are skipped, unknown
// keys are ignored, and absent or null days read as 14.
TEST_F(TrialsTest, ReadingDefaultsOrderAndWrongKinds) {
    WriteFile(DataFile("trials.json"), R"({"t":[
        {"id":"none"}, 3, null,
        {"id":"old","changed":"2025-01-01T00:00:00","days":7,"cross":false,"controls":["/a",null]},
        {"id":"new","changed":"2025-02-01T00:00:00","controls":"not a list","more":[1]},
        {"id":"tie","changed":"2025-01-01T00:00:00","days":null}]})");
    const auto all = Trials::All();
    EXPECT_EQ(Ids(all), (std::vector<std::string>{"new", "old", "tie", "none"}));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].days, 7);
    EXPECT_FALSE(all[1].cross);
    EXPECT_EQ(all[1].controls, (PageList{"/a", std::nullopt}));
    EXPECT_EQ(all[3].days, 14);
    EXPECT_TRUE(all[3].cross);
    EXPECT_TRUE(all[0].controls.empty());
    EXPECT_EQ(all[2].days, 14);

    // One value of the wrong kind makes the whole file read as empty, not just its entry. A
    // `controls` that is no list is tolerated above, but a list holding a number is not. The
    // cut-off text must stay last: it is what remains on disk for the set-aside check after the
    // loop.
    const char* empty[] = {
        "[]",
        "{}",
        R"({"t":{}})",
        R"({"t":[{"days":3.5}]})",
        R"({"t":[{"days":"14"}]})",
        R"({"t":[{"cross":"yes"}]})",
        R"({"t":[{"controls":[1]}]})",
        R"({"t":[{"name":5}]})",
        "{\"t\":[",
    };
    for (const char* text : empty) {
        WriteFile(DataFile("trials.json"), text);
        EXPECT_TRUE(Trials::All().empty()) << text;
    }
    // The next registration keeps the unreadable file aside.
    Trials::Start("n", "a.com", "/p", "h", 7, true);
    EXPECT_EQ(ReadFile(DataFile("trials.json.unreadable-20261221213000")), "{\"t\":[");
    // The new file holds only the new registration; nothing is carried over from the unreadable
    // one.
    EXPECT_EQ(Trials::All().size(), 1u);
}

// Days in are whole elapsed days, held between 0 and the trial's length. At 2025-01-23T23:59:59
// nearly three days have passed, which counts as 2, so one more is needed. At 2025-01-31T12:00:00
// it is 10.5, shown as 10/14. From day 14 the trial is done and the prefix disappears.
TEST_F(TrialsTest, PendingUntilThreeWholeDaysThenTheProgressPrefix) {
    struct Case {
        const char* now;
        const char* changed;
        const char* verdict;
        std::string textStart;
        int daysIn;
        bool done;
    };
    const std::string more = " more day(s) before there is enough after-data to say anything";
    const Case cases[] = {
        {"2025-01-23T23:00:00", kChange, "PENDING", "1" + more, 2, false},
        {"2025-01-23T23:59:59", kChange, "PENDING", "1" + more, 2, false},
        {"2025-01-21T00:00:00", kChange, "PENDING", "3" + more, 0, false},
        {"2025-01-10T00:00:00", kChange, "PENDING", "3" + more, 0, false},  // the clock is behind
        {"2025-01-24T00:00:00", kChange, "NOTHING", "[3/14 days in] no measurable", 3, false},
        {"2025-01-31T12:00:00", kChange, "NOTHING", "[10/14 days in] no measurable", 10, false},
        {"2025-02-04T00:00:00", kChange, "NOTHING", "no measurable", 14, true},
        {"2025-06-01T00:00:00", kChange, "NOTHING", "no measurable", 14, true},
        {"2025-06-01T00:00:00", "21 January", "PENDING", "bad change date", 0, false},
        {"2025-06-01T00:00:00", nullptr, "PENDING", "bad change date", 0, false},
    };
    // The document has no sites at all, so every rate is 0 and a trial past its third day can only
    // come out as NOTHING.
    const TarrowDoc doc = Store::Blank();
    for (const Case& c : cases) {
        Now(c.now);
        const TrialResult r = Trials::Score(doc, TrialOf(14, true, {}, c.changed));
        EXPECT_EQ(r.Verdict, c.verdict) << c.now;
        EXPECT_TRUE(r.Text.starts_with(c.textStart)) << c.now << ": " << r.Text;
        if (r.Verdict == "PENDING") {
            // A pending text ends where the expected start ends, so it is compared whole; a scored
            // text goes on with its numbers.
            EXPECT_EQ(r.Text, c.textStart);
        }
        EXPECT_EQ(r.DaysIn, c.daysIn) << c.now;
        EXPECT_EQ(r.Done, c.done) << c.now;
        // An unreadable or absent change date leaves the length at 0 as well, even though the
        // trial itself asks for 14 days.
        EXPECT_EQ(r.Days, c.textStart == "bad change date" ? 0 : 14);
        EXPECT_EQ(r.Trial, TrialOf(14, true, {}, c.changed));
    }
}

// Only two days are in. The five baseline citations would give a Before of 5/20 = 0.25 if rates
// were filled in ahead of the verdict.
TEST_F(TrialsTest, APendingResultCarriesNoRates) {
    TarrowDoc doc = Store::Blank();
    SiteDoc& site = Store::Site(doc, "a.com");
    Cites(site, 5, "2025-01-10T00:00:00", "/p");
    Cites(site, 5, "2025-01-22T00:00:00", "/c");
    Now("2025-01-23T00:00:00");
    const TrialResult r = Trials::Score(doc, TrialOf());
    EXPECT_EQ(r.Verdict, "PENDING");
    for (double v : {r.Before, r.After, r.ControlBefore, r.ControlAfter, r.PageDelta, r.ControlDelta, r.Net})
        EXPECT_EQ(v, 0);
}

// Net is the page's change minus the arm's, and the limits are strict: a net of exactly 0.1 is not
// a win, and a move of exactly 0.05 is not a rise. In the 3 against 6 row both rose, by 0.15 and
// 0.30, yet net is -0.15 and the verdict is BACKFIRED, so a loss has to be decided before
// PLATFORM.
TEST_F(TrialsTest, VerdictsOnTheDifferenceAgainstTheControlArm) {
    struct Case {
        int after, before, controlAfter, controlBefore;  // citations; rates are per 20 days
        const char* verdict;
        std::string text;
    };
    const Case cases[] = {
        {6, 0, 5, 0, "PLATFORM",
         "the page rose +0.30/day -- and so did everything you did not touch (+0.25/day). This was the "
         "platform, "
         "not you. A before/after study would have called this a win and been wrong."},
        {6, 0, 2, 0, "WORKED",
         "the page gained +0.30 citations/day while everything you did not touch moved +0.10. The "
         "difference, "
         "+0.20/day, is yours."},
        {4, 0, 2, 0, "PLATFORM",  // Net is exactly 0.1
         "the page rose +0.20/day -- and so did everything you did not touch (+0.10/day). This was the "
         "platform, "
         "not you. A before/after study would have called this a win and been wrong."},
        {2, 0, 0, 0, "NOTHING",  // Net is exactly 0.1, the arm did not move
         "no measurable difference against the control arm (+0.10/day). The change did nothing. That is a "
         "real "
         "result and it is worth knowing."},
        {1, 0, 0, 1, "NOTHING",  // the arm fell exactly 0.05
         "no measurable difference against the control arm (+0.10/day). The change did nothing. That is a "
         "real "
         "result and it is worth knowing."},
        {2, 0, 1, 0, "NOTHING",  // the arm moved exactly 0.05
         "no measurable difference against the control arm (+0.05/day). The change did nothing. That is a "
         "real "
         "result and it is worth knowing."},
        {1, 0, 2, 0, "NOTHING",  // the page rose exactly 0.05
         "no measurable difference against the control arm (-0.05/day). The change did nothing. That is a "
         "real "
         "result and it is worth knowing."},
        {0, 4, 0, 0, "BACKFIRED",
         "the page LOST ground relative to the control arm (-0.20/day). Whatever you did, undo it."},
        {3, 0, 6, 0, "BACKFIRED",
         "the page LOST ground relative to the control arm (-0.15/day). Whatever you did, undo it."},
        {2, 2, 1, 0, "NOTHING",
         "no measurable difference against the control arm (-0.05/day). The change did nothing. That is a "
         "real "
         "result and it is worth knowing."},
        {0, 0, 0, 0, "NOTHING",
         "no measurable difference against the control arm (+0.00/day). The change did nothing. That is a "
         "real "
         "result and it is worth knowing."},
    };
    // The period ended on 2025-02-10, so the after rate is spread over the full 20 days and no
    // progress prefix is added.
    Now("2025-03-01T00:00:00");
    for (const Case& c : cases) {
        TarrowDoc doc = Store::Blank();
        SiteDoc& site = Store::Site(doc, "a.com");
        Cites(site, c.before, "2025-01-10T00:00:00", "/p");
        Cites(site, c.after, "2025-02-01T00:00:00", "/p");
        Cites(site, c.controlBefore, "2025-01-10T00:00:00", "/c");
        Cites(site, c.controlAfter, "2025-02-01T00:00:00", "/c");
        // Listing "/c" with `cross` off makes the arm exactly one page, so its rate is that page's
        // own count over 20.
        const TrialResult r = Trials::Score(doc, TrialOf(20, false, {"/c"}));
        EXPECT_EQ(r.Verdict, c.verdict) << c.text;
        EXPECT_EQ(r.Text, c.text);
        EXPECT_DOUBLE_EQ(r.Before, c.before / 20.0);
        EXPECT_DOUBLE_EQ(r.After, c.after / 20.0);
        EXPECT_DOUBLE_EQ(r.ControlBefore, c.controlBefore / 20.0);
        EXPECT_DOUBLE_EQ(r.ControlAfter, c.controlAfter / 20.0);
        EXPECT_TRUE(r.Done);
    }
}

// The decimal comma must reach every number in the text. The clock also stands 10 days in, so the
// after counts are divided by 10: 6/10 = 0,60 for the page, 2/10 = 0,20 for the arm, 0,40 between
// them.
TEST_F(TrialsTest, VerdictNumbersInTheCurrentCulture) {
    UseCommaCulture();
    TarrowDoc doc = Store::Blank();
    SiteDoc& site = Store::Site(doc, "a.com");
    Cites(site, 6, "2025-01-25T00:00:00", "/p");
    Cites(site, 2, "2025-01-25T00:00:00", "/c");
    Now("2025-01-31T00:00:00");
    EXPECT_EQ(
        Trials::Score(doc, TrialOf(20, false, {"/c"})).Text,
        "[10/20 days in] the page gained +0,60 citations/day while everything you did not touch moved +0,20. "
        "The difference, +0,40/day, is yours.");
}

// The baseline includes its start and excludes the change; the period includes both the change and
// its end. For "/p" that gives 2 + 1 = 3 before, and 4 + 8 + 1 = 13 after, the last one being the
// bare day.
TEST_F(TrialsTest, RatesCountVerifiedCitationsOfThePagesInsideTheirWindows) {
    TarrowDoc doc = Store::Blank();
    SiteDoc& site = Store::Site(doc, "a.com");
    Cites(site, 1, "2024-12-31T23:59:59", "/p");  // before the baseline
    Cites(site, 2, "2025-01-01T00:00:00", "/p");  // at the baseline start: before
    // Paths match ignoring case, so this counts towards "/p".
    Cites(site, 1, "2025-01-20T23:59:59", "/P");
    Cites(site, 4, "2025-01-21T00:00:00", "/p");  // at the change: after
    Cites(site, 1, "2025-01-25T00:00:00", "/b");
    Cites(site, 8, "2025-02-10T00:00:00", "/p");  // at the period end
    Cites(site, 1, "2025-02-10T00:00:01", "/p");  // after it
    Cites(site, 1, "2025-01-22T00:00:00", "/p", "ChatGPT (unverified)");
    Cites(site, 1, "2025-01-22T00:00:00", "/p", "Perplexity (spoof)");
    // The query string is part of the path, so this is another page and is not counted.
    Cites(site, 1, "2025-01-22T00:00:00", "/p?utm=1");
    Cites(site, 1, "2025-01-22", "/p");  // a bare day reads as its midnight
    // An unreadable time is passed over, and so are the rows below that are too short, hold nulls
    // or are null themselves; none of them may stop the count.
    Cites(site, 1, "sometime", "/p");
    (*site.CiteT)["short"] = StrList{"2025-01-22T00:00:00", "ChatGPT"};
    (*site.CiteT)["nulls"] = StrList{std::nullopt, std::nullopt, std::nullopt};
    (*site.CiteT)["none"] = std::nullopt;

    // Both windows stay fixed at 20 days, so only the clock, the pages and the host vary between
    // the expectations.
    const auto rates = [&](const char* now, PageList pages = {"/p"}, const char* host = "a.com") {
        return Trials::Rates(doc, host, pages, At("2025-01-01T00:00:00"), At(kChange),
                             At("2025-02-10T00:00:00"), At(now));
    };
    EXPECT_EQ(rates("2025-03-01T00:00:00"), std::make_pair(3 / 20.0, 13 / 20.0));
    EXPECT_EQ(rates("2025-02-10T00:00:00"), std::make_pair(3 / 20.0, 13 / 20.0));
    EXPECT_EQ(rates("2025-01-31T00:00:00"), std::make_pair(3 / 20.0, 5 / 10.0)) << "the after days end now";
    // Half a day has passed, but the divisor never drops below one day; otherwise 4 citations
    // would read as 8 per day.
    EXPECT_EQ(rates("2025-01-21T12:00:00"), std::make_pair(3 / 20.0, 4 / 1.0)) << "at least one day";
    // Citations of several pages are added up, not averaged: 13 for "/p" and 1 for "/b" make 14.
    // The null page is ignored.
    EXPECT_EQ(rates("2025-03-01T00:00:00", {"/P", "/b", std::nullopt}), std::make_pair(3 / 20.0, 14 / 20.0));
    // The host is looked up exactly as spelled, unlike the paths.
    EXPECT_EQ(rates("2025-03-01T00:00:00", {"/p"}, "A.com"), std::make_pair(0.0, 0.0));
    EXPECT_EQ(rates("2025-03-01T00:00:00", {}), std::make_pair(0.0, 0.0));
}

TEST_F(TrialsTest, TheControlArm) {
    TarrowDoc doc = Store::Blank();
    SiteDoc& own = Store::Site(doc, "a.com");
    // Without listed controls the arm is taken from the site's own pages, so "/P" is there to show
    // that the trial's page is left out in either case.
    for (const char* path : {"/p", "/P", "/c1", "/c2"}) Store::Page(own, path);
    Cites(own, 6, "2025-02-01T00:00:00", "/p");
    Cites(own, 3, "2025-02-01T00:00:00", "/P");
    Cites(own, 2, "2025-02-01T00:00:00", "/c1");
    Cites(own, 4, "2025-02-01T00:00:00", "/c2");
    SiteDoc& other = Store::Site(doc, "b.org");
    Store::Page(other, "/x");
    Cites(other, 6, "2025-02-01T00:00:00", "/x");
    // With 20 citations, a full 1.0 per day, this site would visibly shift both `cross` rows if it
    // were taken for another property.
    SiteDoc& same = Store::Site(doc, "A.COM");  // the trial's own host in other case
    Store::Page(same, "/y");
    Cites(same, 20, "2025-02-01T00:00:00", "/y");
    Now("2025-03-01T00:00:00");

    struct Case {
        bool cross;
        PageList controls;
        double controlAfter;
    };
    // The arm's rate is the summed rate divided by k, the number of pairs. With `cross` and no
    // list, /c1, /c2 and /x give (2 + 4 + 6)/20 = 0.6, and 0.6/3 = 0.2. A page listed twice has
    // its citations counted once but raises k to 2, so its rate is halved.
    const Case cases[] = {
        {false, {}, (6 / 20.0) / 2},                   // /c1 and /c2; "/P" is the page itself
        {true, {}, (6 / 20.0 + 6 / 20.0) / 3},         // and /x of b.org
        {false, {"/c2"}, 4 / 20.0},                    // one pair: k is 1
        {true, {"/c2"}, (4 / 20.0 + 6 / 20.0) / 2},    // listed controls and every other property
        {false, {"/c1", "/c1"}, (2 / 20.0) / 2},       // each listed page is a pair
        {false, {"/nowhere", "/c2"}, (4 / 20.0) / 2},  // a page without citations still counts in k
    };
    for (const Case& c : cases) {
        const TrialResult r = Trials::Score(doc, TrialOf(20, c.cross, c.controls));
        EXPECT_DOUBLE_EQ(r.ControlAfter, c.controlAfter) << c.cross << " " << c.controls.size();
        EXPECT_EQ(r.ControlBefore, 0);
        EXPECT_DOUBLE_EQ(r.After, 9 / 20.0) << "the page's path matches ignoring case";
    }
}

// The only page is the trial's own, so no controls remain and both control rates are 0 instead of
// a division by zero.
TEST_F(TrialsTest, WithoutAControlArmNetIsThePagesOwnDelta) {
    TarrowDoc doc = Store::Blank();
    SiteDoc& site = Store::Site(doc, "a.com");
    Store::Page(site, "/p");
    Cites(site, 2, "2025-01-10T00:00:00", "/p");
    Cites(site, 5, "2025-02-01T00:00:00", "/p");
    Now("2025-03-01T00:00:00");
    struct Case {
        const char* host;
        double pageDelta;
        const char* verdict;
    };
    // On a.com the page goes from 2 to 5 citations, 3/20 = 0.15, which is above the 0.1 limit. A
    // host that the document does not hold scores as zero rates and does not fail.
    for (const Case& c : {Case{"a.com", 3 / 20.0, "WORKED"}, Case{"gone.org", 0, "NOTHING"}}) {
        Trial t = TrialOf(20, false);
        t.site = c.host;
        const TrialResult r = Trials::Score(doc, t);
        EXPECT_EQ(r.ControlBefore, 0);
        EXPECT_EQ(r.ControlAfter, 0);
        EXPECT_DOUBLE_EQ(r.PageDelta, c.pageDelta) << c.host;
        EXPECT_EQ(r.Net, r.PageDelta) << c.host;
        EXPECT_EQ(r.Verdict, c.verdict) << c.host;
    }
}

TEST_F(TrialsTest, ResultsInFileOrder) {
    // The older trial is handed over first but is expected second in the results: newest first
    // applies whatever order the caller used.
    Trials::Save(
        {TrialOf(20, false, {}, "2025-01-21T00:00:00"), TrialOf(20, false, {}, "2025-02-21T00:00:00")});
    // This is eight days after the newer change, past the three-day wait, so that trial already
    // gets a verdict.
    Now("2025-03-01T00:00:00");
    const TarrowDoc doc = Store::Blank();
    const auto results = Trials::Results(doc);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Trial.changed, "2025-02-21T00:00:00");
    EXPECT_EQ(results[0].Verdict, "NOTHING");
    EXPECT_EQ(results[1].Trial.changed, "2025-01-21T00:00:00");
}

// A day count whose baseline or period leaves the dates the program can count: a new trial is
// refused before anything is written, and a stored one gives a row of its own while every
// other trial is still scored.
TEST_F(TrialsTest, ADayCountBeyondTheDatesIsRefusedOrRowedAlone) {
    // Four million days is roughly 10,950 years, out of range in both directions. The two extremes
    // also catch arithmetic done in 32 bits, where negating the minimum overflows.
    const int32_t cases[] = {4000000, -4000000, std::numeric_limits<int32_t>::max(),
                             std::numeric_limits<int32_t>::min()};
    for (const int32_t days : cases) {
        try {
            Trials::Start("huge", "a.com", "/p", std::nullopt, days, false);
            // Reached only when Start returns normally. The failure is recorded and the loop goes
            // on, so every day count is tried.
            ADD_FAILURE() << days << " days were registered";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(
                          "days each way would reach beyond the dates this program can count"),
                      std::string::npos)
                << e.what();
        }
    }
    // Four refusals must leave no file behind, which shows that the check comes before any write.
    EXPECT_FALSE(Tarrow::Test::Exists(DataFile(Trials::kFile)));
    EXPECT_NO_THROW(Trials::Start("fine", "a.com", "/p", std::nullopt, 28, false));

    // Save accepts day counts that Start refuses, which is how such trials get into the file here.
    // It also replaces the list, so "fine" is gone and three results remain. The two huge ones
    // share a change date and keep their given order, the positive one first.
    Trials::Save({TrialOf(20, false, {}, "2025-02-21T00:00:00"), TrialOf(4000000), TrialOf(-4000000)});
    Now("2025-03-01T00:00:00");
    const TarrowDoc doc = Store::Blank();
    const auto results = Trials::Results(doc);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].Verdict, "NOTHING");
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(results[i].Verdict, "PENDING") << i;
        // The text gives the size without its sign, so 4000000 and -4000000 read the same; the
        // returned trial still keeps the stored value.
        EXPECT_EQ(results[i].Text,
                  "cannot be scored: its 4000000 days each way reach beyond the dates this program can count")
            << i;
        EXPECT_EQ(results[i].Trial, TrialOf(i == 1 ? 4000000 : -4000000)) << i;
        EXPECT_EQ(results[i].Net, 0) << i;
    }
}

}  // namespace
