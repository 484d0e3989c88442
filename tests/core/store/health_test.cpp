/*
 * Exercises the page health report with GoogleTest: small documents built in memory go through
 * Store::Health, and the verdict, reason text and measures of the resulting rows are compared with
 * worked values. The helpers fill one property with coverage dates, a crawler, citations and
 * errors, and the tests then look rows up by path or compare their order. Health takes an optional
 * host filter and a window in days, so the dates in the documents are chosen to fall just on or
 * beside the window's edges. Further tests pin the table form of the report, the state names and
 * the two date functions DaysBetween and HalfSlope. The current Culture and the query clock are
 * state outside the documents, so tests that depend on them set them before asking for the report.
 */
#include "core/store/health.h"
#include "core/base/culture.h"
#include "core/store/store.h"
#include "store/query_docs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Tarrow::Core;
using namespace Tarrow::Test;
using Store::PageState;

namespace {

// A property whose logs cover 2024-03-01 to 2024-05-01 (61 days) and that crawlers visited.
// In a 30-day window the end of the logs is 2024-05-01T00:00:00, the window starts on
// 2024-04-01T00:00:00 and its second half on 2024-04-16T00:00:00.
SiteDoc& Property(TarrowDoc& doc, const std::string& host = "a.com") {
    SiteDoc& site = Store::Site(doc, host);
    site.Lines = 10;
    site.CovFirst = "2024-03-01T00:00:00";
    site.CovLast = "2024-05-01T00:00:00";
    // At least one crawler record is needed here: a property without one gets Grey for its uncited
    // pages, as the uncrawled.com case shows, and the never-cited verdicts could not be reached.
    site.Crawlers->insert_or_assign("GPTBot",
                                    CrawlerDoc{"ingest", 5, "2024-03-01T00:00:00", "2024-05-01T00:00:00"});
    return site;
}

// One citation of the page: a timeline entry and a count under its label.
void Cite(SiteDoc& site, const std::string& path, const std::string& time,
          const std::string& label = "ChatGPT") {
    // The current timeline size ends the key, so two citations with the same path, time and label
    // stay two entries instead of one overwriting the other. The first one in an empty timeline
    // ends in "|0".
    Timeline(site, path + "|" + time + "|" + label + "|" + std::to_string(site.CiteT->size()), time, label,
             path.c_str());
    auto& cites = Store::Page(site, path).Cites;
    // The count has to grow together with the timeline entry. A label seen for the first time
    // starts from 0 and becomes 1, so citing a page twice under one label leaves a single entry of
    // 2.
    cites->insert_or_assign(label, (cites->contains(label) ? cites->at(label) : 0) + 1);
}

// A null time makes an error that cannot be dated. The last field is derived from the status: true
// for "500", false for "404", "410" or "HTTP 404".
void Error(SiteDoc& site, const std::string& path, const OptString& time, const std::string& status) {
    site.Errors->push_back(ErrRow{time, "GPTBot", path, status, status.starts_with('5')});
}

// Matches on the path alone, so it suits documents where a path occurs in one property only. The
// result refers into rows and must not outlive it. A missing path records a failure and yields an
// empty static row, which lets the remaining checks run.
const Store::PageHealth& Row(const std::vector<Store::PageHealth>& rows, const std::string& path) {
    for (const auto& r : rows)
        if (r.Path == path) return r;
    static const Store::PageHealth none;
    ADD_FAILURE() << "no row for " << path;
    return none;
}

// These texts are compared as a whole, so a change of wording in the report has to be made here
// too.
const char* const kGone = "was cited, now 404 -- bleeding earned citations";
const char* const kNeverCited = "crawled, never cited";
const char* const kHealthy = "cited & healthy";
const char* const kRetired = "retired -- culled on purpose, kept for history";

}  // namespace

// All cases share one document and one report, so each setup may touch only its own path. This
// also checks that evidence about one page does not leak into the verdict of another.
TEST(Health, PagesOfOneProperty) {
    struct Case {
        const char* path;
        std::function<void(SiteDoc&)> setup;
        PageState state;
        std::string why;
        // Stays empty for cases without a 404 or 410 to date; the check below then demands an
        // empty Since.
        std::string since = "";
    };
    // The rank cases pin the limit of the opportunity zone: position 15 is inside, 15.2 is outside
    // and falls back to never cited. Position 7.5 is shown as 8 in the reason text, although the
    // row keeps 7.5.
    const std::vector<Case> cases = {
        {"/retired",
         [](SiteDoc& s) {
             Cite(s, "/retired", "2024-04-25T00:00:00");
             // The page is both cited and gone, yet being on the ignored list outranks both facts,
             // and the 404 leaves no Since date either.
             Error(s, "/retired", "2024-04-20T00:00:00", "404");
             s.IgnoredPages->emplace_back("/retired");
         },
         PageState::Retired, kRetired},
        {"/gone",  // the last 200 came before the latest 404
         [](SiteDoc& s) {
             Cite(s, "/gone", "2024-04-25T00:00:00");
             Error(s, "/gone", "2024-04-20T00:00:00", "404");
             // Since is the earliest dated 404 or 410, here 2024-04-10, even though a 200 on
             // 2024-04-15 lies between it and the latest 404. The older 500 does not move it back
             // to 2024-04-01, and the undated 404 does not blank it.
             Error(s, "/gone", "2024-04-10T00:00:00", "410");
             Error(s, "/gone", "2024-04-01T00:00:00", "500");
             Error(s, "/gone", std::nullopt, "404");
             // The trailing slash makes this a different path: it neither pulls Since back to
             // 2024-04-02 nor gets a row of its own, which the row count below would reveal.
             Error(s, "/gone/", "2024-04-02T00:00:00", "404");
             s.PageLastStatus->insert_or_assign("/gone", StrList{"200", "2024-04-15T00:00:00"});
         },
         PageState::Gone404, kGone, "2024-04-10T00:00:00"},
        {"/back",  // a 200 after every 404
         [](SiteDoc& s) {
             Cite(s, "/back", "2024-04-25T00:00:00");
             Error(s, "/back", "2024-04-20T00:00:00", "404");
             s.PageLastStatus->insert_or_assign("/back", StrList{"200", "2024-04-21T00:00:00"});
         },
         PageState::Green, kHealthy},
        {"/back-untimed",  // no error time to compare with: any 2xx brings it back
         [](SiteDoc& s) {
             Cite(s, "/back-untimed", "2024-04-25T00:00:00");
             // The status is text, and a 404 behind a prefix still has to be recognised. The 204
             // shows that success is not limited to 200.
             Error(s, "/back-untimed", std::nullopt, "HTTP 404");
             s.PageLastStatus->insert_or_assign("/back-untimed", StrList{"204", std::nullopt});
         },
         PageState::Green, kHealthy},
        {"/moved",  // a redirect does not bring it back
         [](SiteDoc& s) {
             Cite(s, "/moved", "2024-04-25T00:00:00");
             Error(s, "/moved", "2024-04-20T00:00:00", "404");
             s.PageLastStatus->insert_or_assign("/moved", StrList{"301", "2024-04-28T00:00:00"});
         },
         PageState::Gone404, kGone, "2024-04-20T00:00:00"},
        {"/same-time",  // a 200 at the time of the 404 is not later than it
         [](SiteDoc& s) {
             Cite(s, "/same-time", "2024-04-25T00:00:00");
             Error(s, "/same-time", "2024-04-20T00:00:00", "404");
             s.PageLastStatus->insert_or_assign("/same-time", StrList{"200", "2024-04-20T00:00:00"});
         },
         PageState::Gone404, kGone, "2024-04-20T00:00:00"},
        {"/gone-uncited",
         [](SiteDoc& s) {
             // Gives the page a record without a citation. A page that earned nothing has nothing
             // to lose, so the 404 does not make it Gone404, but its date still appears in Since.
             Store::Page(s, "/gone-uncited");
             Error(s, "/gone-uncited", "2024-04-20T00:00:00", "404");
         },
         PageState::RedNeverEarned, kNeverCited, "2024-04-20T00:00:00"},
        {"/unverified",
         [](SiteDoc& s) {
             // The suffix in the label is what keeps these three out of the verified count.
             for (const char* t : {"2024-04-20T00:00:00", "2024-04-21T00:00:00", "2024-04-22T00:00:00"})
                 Cite(s, "/unverified", t, "ChatGPT (unverified)");
         },
         PageState::RedNeverEarned, "crawled, never verified-cited (0 forced / 3 unverified don't count)"},
        {"/forced-only",
         [](SiteDoc& s) {
             Cite(s, "/forced-only", "2024-04-20T00:00:00");
             Cite(s, "/forced-only", "2024-04-21T00:00:00");
             // Forced citations are taken off the count of the same label: 2 cited minus 2 forced
             // leaves 0 verified, so the page counts as never cited.
             SetCounts(Store::Page(s, "/forced-only").Forced, {{"ChatGPT", 2}});
         },
         PageState::RedNeverEarned, "crawled, never verified-cited (2 forced / 0 unverified don't count)"},
        {"/pos15", [](SiteDoc& s) { Store::Page(s, "/pos15").Pos = 15; }, PageState::Opportunity,
         "ranks pos 15 but not cited -- prime GEO target (+115% lift zone)"},
        {"/pos15.2", [](SiteDoc& s) { Store::Page(s, "/pos15.2").Pos = 15.2; }, PageState::RedNeverEarned,
         kNeverCited},
        {"/pos7.5", [](SiteDoc& s) { Store::Page(s, "/pos7.5").Pos = 7.5; }, PageState::Opportunity,
         "ranks pos 8 but not cited -- prime GEO target (+115% lift zone)"},
        {"/cold", [](SiteDoc& s) { Cite(s, "/cold", "2024-04-01T00:00:00"); }, PageState::RedWentCold,
         "was cited, silent 30d -- regression (clears on renewed citation)"},
        {"/cool-enough", [](SiteDoc& s) { Cite(s, "/cool-enough", "2024-04-01T00:00:01"); }, PageState::Green,
         kHealthy},
        {"/even",
         [](SiteDoc& s) {
             // One citation before the middle of the window, 2024-04-16, and one after it: the
             // halves balance, so the page is not cooling.
             Cite(s, "/even", "2024-04-11T00:00:00");
             Cite(s, "/even", "2024-04-26T00:00:00");
         },
         PageState::Green, kHealthy},
        {"/cooling",
         [](SiteDoc& s) {
             // One citation in the newer half against two in the older half makes the page
             // cooling. The newest is entered first, so LastCited cannot simply be the one added
             // last.
             Cite(s, "/cooling", "2024-04-26T00:00:00");
             Cite(s, "/cooling", "2024-04-11T00:00:00");
             Cite(s, "/cooling", "2024-04-11T06:00:00");
         },
         PageState::Amber, "cited but cooling -- best pointed-massage target"},
        {"/flagged",
         [](SiteDoc& s) {
             Cite(s, "/flagged", "2024-04-26T00:00:00");
             Cite(s, "/flagged", "2024-04-27T00:00:00");
             Cite(s, "/flagged", "2024-04-27T00:00:00", "Perplexity (spoof)");
             // Two citations minus one forced leave one verified, enough for green, while the
             // forced one and the spoofed one turn it into the flagged variant.
             SetCounts(Store::Page(s, "/flagged").Forced, {{"ChatGPT", 1}});
         },
         PageState::GreenFlagged, "cited & healthy -- but 1 forced / 1 unverified alongside"},
        {"/spoof-forced",  // a forced spoofed citation takes nothing off the verified one
         [](SiteDoc& s) {
             Cite(s, "/spoof-forced", "2024-04-27T00:00:00");
             Cite(s, "/spoof-forced", "2024-04-27T00:00:00", "Perplexity (spoof)");
             SetCounts(Store::Page(s, "/spoof-forced").Forced, {{"Perplexity (spoof)", 1}});
         },
         PageState::GreenFlagged, "cited & healthy -- but 1 forced / 1 unverified alongside"},
    };
    QueryClock clock;
    TarrowDoc doc;
    SiteDoc& site = Property(doc);
    for (const Case& c : cases) c.setup(site);
    const auto rows = Store::Health(doc, std::nullopt, 30);
    // Stops the test here on a mismatch. It also proves that no path beyond those of the cases,
    // such as "/gone/", produced a row.
    ASSERT_EQ(rows.size(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Store::PageHealth& row = Row(rows, c.path);
        EXPECT_EQ(row.Host, "a.com");
        EXPECT_EQ(row.State, c.state);
        EXPECT_EQ(row.Why, c.why);
        EXPECT_EQ(row.Since, c.since);
    }

    // The counts and measures behind the verdicts.
    const auto& retired = Row(rows, "/retired");
    // Comparing whole rows shows that a retired page carries none of its measures: its citation of
    // 2024-04-25 must not appear in any count or date.
    Store::PageHealth bare;  // nothing but the verdict
    bare.Host = "a.com";
    bare.Path = "/retired";
    bare.State = PageState::Retired;
    bare.Why = kRetired;
    EXPECT_EQ(retired, bare);
    const auto& unverified = Row(rows, "/unverified");
    EXPECT_EQ(unverified.Verified, 0);
    EXPECT_EQ(unverified.Unverified, 3);
    EXPECT_EQ(unverified.LastCited, "");
    // -1 means there is no verified citation to measure from, which keeps it apart from 0, cited
    // within the last day. Three unverified citations do not change that.
    EXPECT_EQ(unverified.DaysQuiet, -1);
    EXPECT_EQ(unverified.AgeAtCite, -1);
    const auto& flagged = Row(rows, "/flagged");
    EXPECT_EQ(flagged.Verified, 1);  // two verified, one of them forced
    EXPECT_EQ(flagged.Forced, 1);
    EXPECT_EQ(flagged.Unverified, 1);
    EXPECT_EQ(flagged.LastCited, "2024-04-27T00:00:00");
    // From 2024-04-27 to the end of the logs on 2024-05-01, not to the time of the query.
    EXPECT_EQ(flagged.DaysQuiet, 4);
    EXPECT_EQ(flagged.CoverageDays, 61);
    EXPECT_EQ(flagged.FirstCrawl, "2024-03-01T00:00:00");
    EXPECT_EQ(Row(rows, "/spoof-forced").Verified, 1);
    EXPECT_EQ(Row(rows, "/spoof-forced").Forced, 1);
    EXPECT_EQ(Row(rows, "/cooling").LastCited, "2024-04-26T00:00:00");
    EXPECT_EQ(Row(rows, "/cooling").DaysQuiet, 5);
    // Quiet time is in whole days, and reaching the window length is enough to go cold. A citation
    // at midnight on 2024-04-01 is exactly 30 days old; one second later it is 29 whole days old
    // and the page stays green.
    EXPECT_EQ(Row(rows, "/cold").DaysQuiet, 30);
    EXPECT_EQ(Row(rows, "/cool-enough").DaysQuiet, 29);
    // The page was cited on 2024-04-25, but a gone page gets no quiet time.
    EXPECT_EQ(Row(rows, "/gone").DaysQuiet, -1);
    EXPECT_TRUE(Row(rows, "/pos7.5").HasSearchData);
    EXPECT_DOUBLE_EQ(Row(rows, "/pos7.5").Position, 7.5);
    EXPECT_FALSE(Row(rows, "/cold").HasSearchData);
}

TEST(Health, AgeAtCitationFromTheLastChangeOrTheCoverageStart) {
    QueryClock clock;
    TarrowDoc doc;
    SiteDoc& site = Property(doc);
    Cite(site, "/changed", "2024-04-26T10:00:00");
    // The age runs from 2023-02-01, the later of the two changes. Counting from 2023-01-01 would
    // give 481 days instead of 450.
    site.Changes->insert_or_assign(
        "/changed", std::vector<std::optional<ChangeRec>>{ChangeRec{"2023-02-01", "added", StrList{}},
                                                          ChangeRec{"2023-01-01", "changed", StrList{}}});
    Cite(site, "/unchanged", "2024-04-26T10:00:00");
    // Impressions without a position are enough to count as search data.
    Store::Page(site, "/uncited").Impr = 3;

    const auto rows = Store::Health(doc, std::nullopt, 30);
    // 2023-02-01 to 2024-04-26: 365 days to 2024-02-01, then 29 + 31 + 25.
    EXPECT_EQ(Row(rows, "/changed").AgeAtCite, 450);
    EXPECT_TRUE(Row(rows, "/changed").OverYear);
    // 2024-03-01T00:00:00 to 2024-04-26: 31 + 25.
    EXPECT_EQ(Row(rows, "/unchanged").AgeAtCite, 56);
    EXPECT_FALSE(Row(rows, "/unchanged").OverYear);
    // Without a citation there is no moment at which to take the age.
    EXPECT_EQ(Row(rows, "/uncited").AgeAtCite, -1);
    EXPECT_TRUE(Row(rows, "/uncited").HasSearchData);
}

TEST(Health, PropertiesThatCannotBeJudged) {
    QueryClock clock;  // now 2024-05-01T12:00:00
    TarrowDoc doc;
    SiteDoc& shortLogs = Property(doc, "short.com");
    // One day short of the window. That blocks a verdict on the cited page, but a 404 needs no
    // long history and is still reported as gone.
    shortLogs.CovFirst = "2024-04-02T00:00:00";  // 29 days
    Cite(shortLogs, "/cited", "2024-04-25T00:00:00");
    Cite(shortLogs, "/gone", "2024-04-25T00:00:00");
    Error(shortLogs, "/gone", "2024-04-26T00:00:00", "404");

    SiteDoc& unparsed = Property(doc, "unparsed.com");
    // A date that cannot be parsed counts as 0 days of coverage, so the property ends up Grey and
    // the report does not fail.
    unparsed.CovFirst = "last spring";
    Cite(unparsed, "/cited", "2024-04-25T00:00:00");

    SiteDoc& uncrawled = Property(doc, "uncrawled.com");
    uncrawled.Crawlers->clear();
    // Position 3 would make this page an opportunity in a crawled property. Without a crawler it
    // is Grey, whereas the cited page below is judged by its citation.
    Store::Page(uncrawled, "/quiet").Pos = 3;
    Cite(uncrawled, "/cited", "2024-04-25T00:00:00");

    const auto rows = Store::Health(doc, std::nullopt, 30);
    // Searches by host and path because "/cited" exists in all three properties. The fallback is
    // Green with the text "missing", which fails each comparison below since the reason is
    // compared too.
    auto state = [&](const std::string& host, const std::string& path) {
        for (const auto& r : rows)
            if (r.Host == host && r.Path == path) return std::pair(r.State, r.Why);
        return std::pair(PageState::Green, std::string("missing"));
    };
    const std::string insufficient = "insufficient coverage (29d < 30d) -- not judged";
    EXPECT_EQ(state("short.com", "/cited"), std::pair(PageState::Grey, insufficient));
    EXPECT_EQ(state("short.com", "/gone"), std::pair(PageState::Gone404, std::string(kGone)));
    EXPECT_EQ(state("unparsed.com", "/cited"),
              std::pair(PageState::Grey, std::string("insufficient coverage (0d < 30d) -- not judged")));
    EXPECT_EQ(state("uncrawled.com", "/quiet"),
              std::pair(PageState::Grey, std::string("not crawled in window -- undiscovered, not stale")));
    EXPECT_EQ(state("uncrawled.com", "/cited"), std::pair(PageState::Green, std::string(kHealthy)));
}

TEST(Health, WithoutAnEndOfTheLogsTheWindowEndsNow) {
    QueryClock clock;  // now 2024-05-01T12:00:00
    TarrowDoc doc;
    SiteDoc& site = Property(doc);
    // Without this date coverage is 0 days although the first date is known, while quiet time is
    // measured to now: 2024-04-21T12:00:00 to 2024-05-01T12:00:00 is 10 days.
    site.CovLast.reset();
    Cite(site, "/p", "2024-04-21T12:00:00");
    // A window of 0 days is what lets the page be judged at all, as coverage of 0 days would be
    // too short for any longer one. Ten quiet days then exceed the window.
    const auto rows = Store::Health(doc, std::nullopt, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].CoverageDays, 0);
    EXPECT_EQ(rows[0].DaysQuiet, 10);
    EXPECT_EQ(rows[0].State, PageState::RedWentCold);
    EXPECT_EQ(rows[0].Why, "was cited, silent 10d -- regression (clears on renewed citation)");
}

TEST(Health, FilterRemovedHostsAndOrder) {
    TarrowDoc doc;
    SiteDoc& a = Property(doc, "a.com");
    Cite(a, "/green1", "2024-04-26T00:00:00");
    Store::Page(a, "/never");
    for (const char* t : {"2024-04-25T00:00:00", "2024-04-26T00:00:00", "2024-04-27T00:00:00"})
        Cite(a, "/green3", t);
    a.IgnoredPages->emplace_back("/retired");
    Store::Page(a, "/retired");
    SiteDoc& b = Property(doc, "b.com");
    Cite(b, "/gone", "2024-04-26T00:00:00");
    // The text after the code must not hide the 410.
    Error(b, "/gone", "2024-04-27T00:00:00", "410 Gone");
    Cite(b, "/green2", "2024-04-26T00:00:00");
    Cite(b, "/green2", "2024-04-27T00:00:00");
    Property(doc, "removed.com");
    // The removed property needs a page of its own, otherwise its absence from the report would
    // prove nothing.
    Store::Page(*doc.Sites->at("removed.com"), "/x");
    doc.Ignored->emplace_back("removed.com");
    doc.Ignored->emplace_back("A.COM");  // removed hosts match exactly here

    auto paths = [](const std::vector<Store::PageHealth>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.Host + r.Path);
        return out;
    };
    // Rows follow the state order from Gone404 to Retired, across properties. Within Green the
    // higher verified count comes first: 3, 2, 1.
    EXPECT_EQ(paths(Store::Health(doc, std::nullopt, 30)),
              (std::vector<std::string>{"b.com/gone", "a.com/never", "a.com/green3", "b.com/green2",
                                        "a.com/green1", "a.com/retired"}));
    // A filter cannot bring back a removed host, and a host that is not in the document adds no
    // rows and no error.
    EXPECT_EQ(paths(Store::Health(doc, Hosts({"b.com", "removed.com", "c.com"}), 30)),
              (std::vector<std::string>{"b.com/gone", "b.com/green2"}));
    // An empty filter selects no host, while a null filter selects all that are not removed.
    EXPECT_TRUE(Store::Health(doc, Hosts({}), 30).empty());
}

TEST(Health, NullsInTheDocumentReadAsAbsent) {
    TarrowDoc doc;
    SiteDoc& site = Property(doc);
    site.Pages->insert_or_assign("/null", std::nullopt);
    Cite(site, "/p", "2024-04-26T00:00:00");
    site.CiteT->insert_or_assign("null", std::nullopt);
    // Only two fields, so there is no path to assign this entry to. If it counted for "/p",
    // LastCited would move to 2024-04-27.
    site.CiteT->insert_or_assign("short", StrList{"2024-04-27T00:00:00", "ChatGPT"});
    // An unverified citation is counted even without a time: the page's own counts hold no
    // unverified label, so the 1 expected below comes from this entry.
    site.CiteT->insert_or_assign("no time", StrList{std::nullopt, "ChatGPT (unverified)", "/p"});
    site.CiteT->insert_or_assign("no time, verified", StrList{std::nullopt, "ChatGPT", "/p"});
    // Without a label it is neither verified nor unverified: it must not advance LastCited past
    // 2024-04-26 or raise Unverified to 2.
    site.CiteT->insert_or_assign("no label", StrList{"2024-04-27T00:00:00", std::nullopt, "/p"});
    site.Errors->push_back(std::nullopt);
    site.Errors->push_back(ErrRow{"2024-04-20T00:00:00", std::nullopt, std::nullopt, "404", false});
    site.Errors->push_back(ErrRow{"2024-04-20T00:00:00", std::nullopt, "/null", std::nullopt, false});
    site.PageLastStatus->insert_or_assign("/p", std::nullopt);
    site.IgnoredPages->push_back(std::nullopt);
    site.Changes->insert_or_assign("/p", std::nullopt);
    // Resetting and then emplacing drops the crawler added by Property and leaves an empty map
    // that is present, so the null record is the only one in it.
    site.Crawlers.reset();
    site.Crawlers.emplace();
    site.Crawlers->insert_or_assign("GPTBot", std::nullopt);  // still a crawler statistics record
    doc.Sites->insert_or_assign("null.com", std::nullopt);
    doc.Ignored->push_back(std::nullopt);

    const auto rows = Store::Health(doc, std::nullopt, 30);
    // Just "/p" and "/null": a page with a null record still gets a row, a null property gets
    // none.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Row(rows, "/p").State, PageState::GreenFlagged);
    EXPECT_EQ(Row(rows, "/p").LastCited, "2024-04-26T00:00:00");
    EXPECT_EQ(Row(rows, "/p").Unverified, 1);
    // Not Grey, which shows that the null crawler record was enough for the property to count as
    // crawled.
    EXPECT_EQ(Row(rows, "/null").State, PageState::RedNeverEarned);
}

TEST(Health, TableCells) {
    Culture comma;
    comma.DecimalSeparator = ",";
    comma.GroupSeparator = ".";
    // The current culture outlives this test's locals, so it is put back right after the table is
    // built and before any check runs. Other tests would otherwise format numbers with a comma.
    Culture::SetCurrent(comma);
    TarrowDoc doc;
    SiteDoc& site = Property(doc);
    Cite(site, "/cold", "2024-03-20T00:00:00");
    // Shown with one decimal and the culture's separator. 7.25 is exact in binary, so "7,3" shows
    // that a half is rounded up and not to the even digit.
    Store::Page(site, "/cold").Pos = 7.25;
    Store::Page(site, "/never");
    const Store::Table table = Store::HealthTable(doc, std::nullopt, 30);
    Culture::SetCurrent(Culture::Invariant());

    EXPECT_EQ(table.Header,
              (std::vector<std::string>{"page", "property", "state", "since", "verified", "forced",
                                        "unverified", "days_quiet", "position", "why"}));
    using C = Store::Cell;
    // Counts stay integers, while position is already formatted text. A missing quiet time becomes
    // an empty cell and not -1. The 42 days are 11 left in March, 30 in April and 1 in May.
    EXPECT_EQ(table.Rows, (std::vector<std::vector<C>>{
                              {C("/cold"), C("a.com"), C("RedWentCold"), C(""), C(int64_t(1)), C(int64_t(0)),
                               C(int64_t(0)), C(int64_t(42)), C("7,3"),
                               C("was cited, silent 42d -- regression (clears on renewed citation)")},
                              {C("/never"), C("a.com"), C("RedNeverEarned"), C(""), C(int64_t(0)),
                               C(int64_t(0)), C(int64_t(0)), C(""), C(""), C(kNeverCited)}}));
}

TEST(Health, StateNames) {
    // Listed in the order of the enum, which the loop below relies on. A value without a name
    // comes out as its number.
    const std::vector<std::pair<PageState, std::string>> names = {
        {PageState::Gone404, "Gone404"},
        {PageState::RedWentCold, "RedWentCold"},
        {PageState::RedNeverEarned, "RedNeverEarned"},
        {PageState::Opportunity, "Opportunity"},
        {PageState::Amber, "Amber"},
        {PageState::GreenFlagged, "GreenFlagged"},
        {PageState::Green, "Green"},
        {PageState::Grey, "Grey"},
        {PageState::Retired, "Retired"},
        {static_cast<PageState>(9), "9"}};
    for (const auto& [state, name] : names) EXPECT_EQ(Store::StateName(state), name);
    // Pins the numeric values 0 to 8, so inserting or moving a state fails here. The unnamed value
    // 9 is left out.
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(static_cast<int>(names[i].first), i);
}

TEST(HealthTime, DaysBetween) {
    // Counts full 24-hour spans, not calendar dates: 23 hours across midnight give 0 and 25 hours
    // give 1. A date without a time means midnight, a reversed pair gives 0 and not a negative
    // number, and an empty, impossible or unreadable date gives 0 as well.
    const std::vector<std::tuple<std::string, std::string, int32_t>> cases = {
        {"2025-03-10", "2025-03-01", 0},
        {"2025-03-01T23:00:00", "2025-03-02T22:00:00", 0},
        {"2025-03-01T23:00:00", "2025-03-03T00:00:00", 1},
        {"2025-03-01", "2025-03-31T23:59:59", 30},
        {"2024-02-28", "2024-03-01", 2},
        {"2025-03-01T00:00:00Z", "2025-03-08T00:00:00.5", 7},
        {"", "2025-03-01", 0},
        {"2025-03-01", "", 0},
        {"2025-02-30", "2025-03-05", 0},
        {"soon", "2025-03-05", 0},
    };
    for (const auto& [from, to, days] : cases)
        EXPECT_EQ(Store::DaysBetween(from, to), days) << from << " " << to;
}

TEST(HealthTime, HalfSlope) {
    const std::string end = "2024-01-31T00:00:00";  // 30 days: start 2024-01-01, middle 2024-01-16
    struct Case {
        std::vector<std::string> times;
        std::string end;
        int32_t days;
        double slope;
    };
    // The slope is the count in the newer half minus the count in the older half. In the four-time
    // case the first lies before the start and is dropped, two are older and the one exactly at
    // the middle is newer: 1 - 2 = -1. Unreadable times are skipped, and an empty or unreadable
    // end gives 0.
    const std::vector<Case> cases = {
        {{}, end, 30, 0},
        {{"2024-01-02T00:00:00"}, end, 30, 0},  // fewer than two
        {{"2024-01-02T00:00:00", "2024-01-03T00:00:00"}, end, 30, -2},
        {{"2024-01-02T00:00:00", "2024-01-03T00:00:00"}, "", 30, 0},
        {{"2024-01-02T00:00:00", "2024-01-03T00:00:00"}, "later", 30, 0},
        {{"2023-12-31T23:59:59", "2024-01-01T00:00:00", "2024-01-15T23:59:59", "2024-01-16T00:00:00"},
         end,
         30,
         -1},
        {{"2024-02-05T00:00:00", "2024-01-20T00:00:00", "garbage"},
         end,
         30,
         2},  // after the end counts newer
        // An odd window puts the middle at noon: 2024-01-29T12:00:00 for 3 days.
        {{"2024-01-29T11:59:59", "2024-01-29T12:00:00", "2024-01-28"}, end, 3, -1},
    };
    // The cases have no names, so the index is printed to tell which one failed.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_DOUBLE_EQ(Store::HalfSlope(cases[i].times, cases[i].end, cases[i].days), cases[i].slope) << i;
}
