/*
 * Builds small documents, asks for one named table at a time and compares whole rows, so column
 * order, row order and cell type are all pinned. Text and formatted decimals are string cells,
 * while counts are 64-bit integer cells. Tables that look at recent days depend on the QueryClock
 * made at the top of a test, and decimals depend on the culture in force when the table is built.
 * The host filter chooses the properties, and an absent filter means all of them. The last test
 * shows that the filter's order matters for the fan-outs but not for the summary tables.
 */
#include "core/store/table.h"

#include "core/base/culture.h"
#include "core/base/time.h"
#include "core/store/fanouts.h"
#include "core/store/health.h"
#include "core/store/intel.h"
#include "core/store/store.h"
#include "store/query_docs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

using namespace Tarrow::Core;
using namespace Tarrow::Test;
using Store::Cell;
using Rows = std::vector<std::vector<Cell>>;
using Strings = std::vector<std::string>;

namespace Tarrow::Core::Store {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of Table.
// Strings are quoted and integers are not, which lets a failure message tell the text "3" from the
// number 3.
static void PrintTo(const Table& t, std::ostream* os) {
    for (const auto& h : t.Header) *os << h << " | ";
    for (const auto& row : t.Rows) {
        *os << "\n  ";
        for (const Cell& c : row) {
            if (const auto* s = std::get_if<std::string>(&c))
                *os << '"' << *s << "\" ";
            else
                *os << std::get<int64_t>(c) << ' ';
        }
    }
}
}  // namespace Tarrow::Core::Store

namespace {

// Swaps the two separators, so a decimal formatted without regard to the culture shows up as a
// mismatch.
Culture Comma() {
    Culture c;
    c.DecimalSeparator = ",";
    c.GroupSeparator = ".";
    return c;
}

// Passing nullopt for hosts applies no filter; kind may also be absent, which names no table.
Store::Table Make(const TarrowDoc& doc, const Store::HostFilter& hosts, const OptString& kind) {
    return Store::Table(doc, hosts, kind);
}

// S and N choose the alternative a Cell holds. Variants holding different alternatives are never
// equal, so S("3") fails against an integer 3 and the cell type is tested along with the value.
Cell S(const char* s) {
    return std::string(s);
}
Cell N(int64_t n) {
    return n;
}

}  // namespace

TEST(Tables, EngStrJoinsEntriesInMapOrder) {
    const struct {
        Pairs counts;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{{"ChatGPT", 3}}, "ChatGPT=3"},
        {{{"ChatGPT", 3}, {"Perplexity", 1}}, "ChatGPT=3; Perplexity=1"},
        {{{"Perplexity", 1}, {"ChatGPT", 3}}, "Perplexity=1; ChatGPT=3"},
        {{{"Claude (unverifiable)", 12345}, {"x", -2}}, "Claude (unverifiable)=12345; x=-2"},
    };
    for (const auto& c : cases) {
        // The map yields entries in the order they were inserted. The case with Perplexity before
        // ChatGPT would fail if the text were sorted by name or by count in descending order.
        DocMap<int32_t> map;
        for (const auto& [k, n] : c.counts) map.insert_or_assign(k, n);
        EXPECT_EQ(Store::EngStr(map), c.text);
    }
}

TEST(Tables, HeadersInColumnOrder) {
    QueryClock clock;
    // Left empty on purpose: a table has its full header even when there is nothing to list, so
    // known and unknown names alike give no rows here.
    const TarrowDoc doc;
    const struct {
        OptString kind;
        Strings header;
    } cases[] = {
        {"contamination", {"reason", "lines dropped"}},
        {"coverage", {"page", "property", "ingested", "crawlers", "citations", "google clicks"}},
        {"crawlers", {"crawler", "property", "kind", "hits", "first seen", "last seen", "new"}},
        {"errors", {"when (UTC)", "property", "crawler", "page", "status", "severity"}},
        {"shadow",
         {"window (UTC)", "property", "page", "distinct IPs", "networks", "in published engine range",
          "requests", "verdict", "why"}},
        {"newly", {"page", "property", "first cited", "last cited", "citations"}},
        {"quiet", {"page", "property", "last cited", "days quiet", "citations"}},
        {"zero", {"page", "property", "citations", "engines", "impressions", "position", "visits"}},
        {"lag", {"page", "property", "first ingest", "first citation", "days", "crawlers"}},
        {"health",
         {"page", "property", "state", "since", "verified", "forced", "unverified", "days_quiet", "position",
          "why"}},
        {"fanout",
         {"when (UTC)", "property", "engine", "page count", "window (sec)", "likely subject",
          "pages retrieved together", "clicked (gsc)"}},
        {"events", {"when (UTC)", "engine", "page", "property", "verified"}},
        {"ratios", {"engine", "citations", "cited pages", "pages that got a visit", "visit rate"}},
        {"pages",
         {"page", "property", "citations", "engines", "rendered visits", "gsc clicks", "gsc impressions",
          "gsc position"}},
        // The name is compared exactly; anything else names no table.
        {"Zero", {"(unknown table)"}},
        {"PAGES", {"(unknown table)"}},
        {"zero ", {"(unknown table)"}},
        {"", {"(unknown table)"}},
        {"(unknown table)", {"(unknown table)"}},
        {std::nullopt, {"(unknown table)"}},
    };
    for (const auto& c : cases) {
        const Store::Table t = Make(doc, std::nullopt, c.kind);
        EXPECT_EQ(t.Header, c.header) << c.kind.value_or("(absent)");
        EXPECT_TRUE(t.Rows.empty());
    }
}

TEST(Tables, UnknownKindHasNoRowsOverData) {
    QueryClock clock;
    TarrowDoc doc;
    CitedPage(Store::Site(doc, "a.com"), "/z", {{"ChatGPT", 2}});
    EXPECT_EQ(Make(doc, std::nullopt, "Zero").Header, Strings{"(unknown table)"});
    EXPECT_TRUE(Make(doc, std::nullopt, "Zero").Rows.empty());
    // The same document gives one row under the exact name, so the empty result above comes from
    // the name and not from the data.
    EXPECT_EQ(Make(doc, std::nullopt, "zero").Rows.size(), 1u);
}

namespace {

// Pages with and without Search Console positions, a half-day lag and two engines' ratios.
TarrowDoc DecimalsDoc() {
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    // The last argument is the number of visits: it appears as 2 in the tables and makes /z the
    // one visited page for both engines.
    PageDoc& z = CitedPage(s, "/z", {{"ChatGPT", 2}, {"Perplexity", 1}}, 2);
    // Impressions are cut, not rounded: 40.9 becomes 40 in the cells. The clicks of 7.9 below
    // become 7 in the same way.
    z.Impr = 40.9;
    // Shown with one decimal in the pages table, 3.5, and with none in the zero table, 3.
    z.Pos = 3.46;
    PageDoc& c = CitedPage(s, "/c", {{"ChatGPT", 1}});
    // Having clicks keeps /c out of the zero table. Visits do not have that effect, since /z has
    // two and is still listed.
    c.Clicks = 7.9;
    c.Impr = 100.2;
    CitedPage(s, "/d", {{"ChatGPT", 1}});
    Ingested(s, "/z", {{"GPTBot", 1}}, "2024-04-10T00:00:00");
    // Twelve hours after the ingest above, so the lag is 12 / 24 = 0.50 days.
    Timeline(s, "k1", "2024-04-10T12:00:00", "ChatGPT", "/z");
    return doc;
}

}  // namespace

TEST(Tables, DecimalsInTheCurrentCulture) {
    QueryClock clock;
    const TarrowDoc doc = DecimalsDoc();
    const struct {
        const char* name;
        Culture culture;
        // The values are the same in both cultures and only the separator changes. One visited
        // page out of three cited gives 33.3%, and one out of one gives 100.0%.
        const char *pos, *rate, *fullRate, *lag;
    } cultures[] = {
        {"decimal point", Culture{}, "3.5", "33.3%", "100.0%", "0.50"},
        {"decimal comma", Comma(), "3,5", "33,3%", "100,0%", "0,50"},
    };
    for (const auto& c : cultures) {
        // Made inside the loop so that each culture lasts for one pass only.
        WithCulture culture{c.culture};
        // Position 0 leaves the cell empty; 3.46 is 3 with no decimals.
        EXPECT_EQ(Make(doc, std::nullopt, "zero").Rows,
                  (Rows{{S("/z"), S("a.com"), N(3), S("ChatGPT=2; Perplexity=1"), N(40), S("3"), N(2)},
                        {S("/d"), S("a.com"), N(1), S("ChatGPT=1"), N(0), S(""), N(0)}}))
            << c.name;
        // Most citations first; the tie of /c and /d keeps document order.
        EXPECT_EQ(
            Make(doc, std::nullopt, "pages").Rows,
            (Rows{{S("/z"), S("a.com"), N(3), S("ChatGPT=2; Perplexity=1"), N(2), N(0), N(40), S(c.pos)},
                  {S("/c"), S("a.com"), N(1), S("ChatGPT=1"), N(0), N(7), N(100), S("")},
                  {S("/d"), S("a.com"), N(1), S("ChatGPT=1"), N(0), N(0), N(0), S("")}}))
            << c.name;
        // ChatGPT: three cited pages, one of them visited.
        EXPECT_EQ(Make(doc, std::nullopt, "ratios").Rows,
                  (Rows{{S("ChatGPT"), N(4), N(3), N(1), S(c.rate)},
                        {S("Perplexity"), N(1), N(1), N(1), S(c.fullRate)}}))
            << c.name;
        // /c and /d have neither an ingest nor a timeline entry, so they have no lag to show and
        // get no row.
        EXPECT_EQ(Make(doc, std::nullopt, "lag").Rows,
                  (Rows{{S("/z"), S("a.com"), S("2024-04-10T00:00:00"), S("2024-04-10T12:00:00"), S(c.lag),
                         S("GPTBot")}}))
            << c.name;
    }
}

TEST(Tables, SummaryListsCellByCell) {
    QueryClock clock;  // the 7-day cut-off is 2024-04-24T12:00:00, the 14-day one 2024-04-17T12:00:00
    WithCulture invariant{Culture{}};
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    s.Dropped->insert_or_assign("operator", 5);
    // Too large for 32 bits, so a narrower count anywhere on the way to the cell would break the
    // comparison. It is also inserted second but expected first, which shows that rows go by
    // count.
    s.Dropped->insert_or_assign("scanner", 5'000'000'000);
    CitedPage(s, "/in", {{"ChatGPT", 2}});
    // No ingest time is given, yet coverage still says "yes": having crawlers is what counts.
    // Their names keep insertion order in the cell.
    Ingested(s, "/in", {{"GPTBot", 1}, {"ClaudeBot", 2}}, std::nullopt);
    // No engine cites this page, but it still belongs in coverage, with zero citations and its 3.7
    // clicks cut to 3.
    CitedPage(s, "/out", {}).Clicks = 3.7;
    CitedPage(s, "/old", {{"ChatGPT", 1}});
    // First cited on 28 April, after the 7-day cut-off, so /in is newly cited. Its second entry
    // below supplies the later "last cited" date.
    Timeline(s, "k1", "2024-04-28T00:00:00", "ChatGPT", "/in");
    Timeline(s, "k2", "2024-04-29T00:00:00", "ChatGPT", "/in");
    // Before the 14-day cut-off, so /old is quiet. From 1 April 12:00 to 1 May 12:00 is exactly 30
    // days.
    Timeline(s, "k3", "2024-04-01T12:00:00", "ChatGPT", "/old");
    // First seen in January, so the "new" cell stays empty; the missing last-seen time also
    // becomes an empty string.
    s.Crawlers->insert_or_assign("Bingbot", CrawlerDoc{"search", 10, "2024-01-01T00:00:00", std::nullopt});
    // First seen after the 7-day cut-off, hence "yes" in the last column. The hit count again
    // needs 64 bits.
    s.Crawlers->insert_or_assign(
        "GPTBot", CrawlerDoc{"ingest", 6'000'000'000, "2024-04-28T00:00:00", "2024-04-30T00:00:00"});
    s.Errors->push_back(ErrRow{"2024-04-20T10:00:00", "GPTBot", "/gone", "404", false});
    // The final flag decides the severity: true gives CRITICAL, false gives error. This row is
    // added last and expected first, because errors are listed latest first.
    s.Errors->push_back(ErrRow{"2024-04-21T10:00:00", "ClaudeBot", "/x", "503", true});
    // The fields are not in column order: the row stores 12 addresses, 40 requests, 9 networks and
    // 0 in range, while the table puts requests after the other three counts.
    s.Shadow->push_back(ShadowRow{"2024-04-20 06:00", "/s", 12, 40, 9, 0});
    // Taken from the store's own function, so the case checks that the table passes the verdict
    // and reason through without fixing their wording here.
    const Store::SwarmVerdict swarm = Store::ShadowVerdict(12, 9, 0);

    const struct {
        const char* kind;
        Rows rows;
    } cases[] = {
        {"contamination", {{S("scanner"), N(5'000'000'000)}, {S("operator"), N(5)}}},
        // Taken pages first, then most citations.
        {"coverage",
         {{S("/in"), S("a.com"), S("yes"), S("GPTBot, ClaudeBot"), N(2), N(0)},
          {S("/old"), S("a.com"), S("NEVER"), S(""), N(1), N(0)},
          {S("/out"), S("a.com"), S("NEVER"), S(""), N(0), N(3)}}},
        {"crawlers",
         {{S("GPTBot"), S("a.com"), S("ingest"), N(6'000'000'000), S("2024-04-28T00:00:00"),
           S("2024-04-30T00:00:00"), S("yes")},
          {S("Bingbot"), S("a.com"), S("search"), N(10), S("2024-01-01T00:00:00"), S(""), S("")}}},
        {"errors",
         {{S("2024-04-21T10:00:00"), S("a.com"), S("ClaudeBot"), S("/x"), S("503"), S("CRITICAL")},
          {S("2024-04-20T10:00:00"), S("a.com"), S("GPTBot"), S("/gone"), S("404"), S("error")}}},
        {"shadow",
         {{S("2024-04-20 06:00"), S("a.com"), S("/s"), N(12), N(9), N(0), N(40), swarm.Verdict, swarm.Why}}},
        {"newly", {{S("/in"), S("a.com"), S("2024-04-28T00:00:00"), S("2024-04-29T00:00:00"), N(2)}}},
        {"quiet", {{S("/old"), S("a.com"), S("2024-04-01T12:00:00"), N(30), N(1)}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Make(doc, Hosts({"a.com"}), c.kind).Rows, c.rows) << c.kind;
}

TEST(Tables, EventsMarkWhatIsNotVerified) {
    QueryClock clock;
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    Timeline(s, "k1", "2024-04-10T12:00:00", "ChatGPT", "/z");
    // Added between two others but latest in time, so it must come first. The "(unverified)"
    // ending in the label is what turns the last cell into "unverifiable".
    Timeline(s, "k2", "2024-04-11T00:00:00", "ChatGPT (unverified)", "/p");
    // An entry without a page still gets a row, with an empty page cell.
    Timeline(s, "k3", "2024-04-09T00:00:00", "Perplexity", nullptr);
    EXPECT_EQ(
        Make(doc, std::nullopt, "events").Rows,
        (Rows{{S("2024-04-11T00:00:00"), S("ChatGPT (unverified)"), S("/p"), S("a.com"), S("unverifiable")},
              {S("2024-04-10T12:00:00"), S("ChatGPT"), S("/z"), S("a.com"), S("yes")},
              {S("2024-04-09T00:00:00"), S("Perplexity"), S(""), S("a.com"), S("yes")}}));
}

TEST(Tables, HealthIsTheBoardOverThirtyDays) {
    QueryClock clock;
    WithCulture comma{Comma()};
    TarrowDoc doc;
    SiteDoc& s = Store::Site(doc, "a.com");
    CitedPage(s, "/z", {{"ChatGPT", 2}}).Pos = 4.25;
    Timeline(s, "k1", "2024-04-20T00:00:00", "ChatGPT", "/z");
    // A second property that the filter has to leave out.
    CitedPage(Store::Site(doc, "b.com"), "/b", {});
    const Store::HostFilter hosts = Hosts({"a.com"});
    const Store::Table t = Make(doc, hosts, "health");
    // Both sides are built under the same comma culture, so this pins the 30-day span and the
    // filter being passed on, not the formatting.
    EXPECT_EQ(t, Store::HealthTable(doc, hosts, 30));
    // Keeps the equality above from passing on two empty tables, and shows that b.com stayed out.
    EXPECT_EQ(t.Rows.size(), 1u);
}

namespace {

struct Hit {
    int seconds;  // after 2024-05-01T12:00:00
    const char *label, *path;
};

// Keys start again from k0 on every call, so call it once per site; a second call would reuse keys
// already in that timeline.
void AddHits(SiteDoc& site, const std::vector<Hit>& hits) {
    const Time::Instant base = *Time::ParseIso("2024-05-01T12:00:00");
    int key = 0;
    for (const Hit& h : hits)
        Timeline(site, "k" + std::to_string(key++), Time::FormatIso(base + std::chrono::seconds(h.seconds)),
                 h.label, h.path);
}

}  // namespace

TEST(Tables, FanOutsLatestFirstWithTheirClickedPages) {
    QueryClock clock;
    WithCulture invariant{Culture{}};
    TarrowDoc doc;
    SiteDoc& a = Store::Site(doc, "a.com");
    // Two groups on one site: ChatGPT spans 0 to 10 seconds and Perplexity 1000 to 1020, so the
    // expected windows are 10 and 20.
    AddHits(a, {{0, "ChatGPT", "/a"},
                {10, "ChatGPT", "/b"},
                {1000, "Perplexity", "/c"},
                {1010, "Perplexity", "/d"},
                {1020, "Perplexity", "/e"}});
    PageDoc& pa = Store::Page(a, "/a");  // clicked from deep in the results: a likely citation
    pa.Clicks = 2;
    pa.Pos = 14;
    Store::Page(a, "/e").Clicks = 1;  // clicked, top of the results
    Store::Page(a, "/d").Pos = 30;    // not clicked
    AddHits(Store::Site(doc, "b.com"), {{3600, "Claude", "/x"}, {3630, "Claude", "/y"}});

    const Store::Table t = Make(doc, Hosts({"a.com", "b.com"}), "fanout");
    // Subjects come from the store's own function, so this test fixes which pages go into each one
    // rather than how the text is made.
    const std::string subjectAB = Store::FanOutSubject({"/a", "/b"});
    const std::string subjectCDE = Store::FanOutSubject({"/c", "/d", "/e"});
    const std::string subjectXY = Store::FanOutSubject({"/x", "/y"});
    // Starts are cut to the minute: 1000 seconds is 16 min 40 s, shown as 12:16. The last column
    // lists only pages with clicks, so /d with just a position is missing from it, and a group
    // with no clicked page shows a dash.
    EXPECT_EQ(
        t.Rows,
        (Rows{{S("2024-05-01 13:00"), S("b.com"), S("Claude"), N(2), N(30), subjectXY, S("/x | /y"), S("—")},
              {S("2024-05-01 12:16"), S("a.com"), S("Perplexity"), N(3), N(20), subjectCDE, S("/c | /d | /e"),
               S("/e")},
              {S("2024-05-01 12:00"), S("a.com"), S("ChatGPT"), N(2), N(10), subjectAB, S("/a | /b"),
               S("/a")}}));
    // Every property when no filter is given.
    EXPECT_EQ(Make(doc, std::nullopt, "fanout"), t);
}

TEST(Tables, HostOrderOfTheSummaryAndTheFanOuts) {
    QueryClock clock;
    WithCulture invariant{Culture{}};
    TarrowDoc doc;
    // Inserted against alphabetical order, so document order and sorted order give different
    // results below. Both sites get identical data, which makes every sort key apart from the host
    // tie.
    for (const char* host : {"b.com", "a.com"}) {
        SiteDoc& s = Store::Site(doc, host);
        CitedPage(s, "/p", {{"ChatGPT", 1}});
        AddHits(s, {{0, "ChatGPT", "/p"}, {5, "ChatGPT", "/q"}});
    }
    // Given b before a: the summary's tables list a first where their keys tie...
    const Store::HostFilter ba = Hosts({"b.com", "a.com"});
    // Reads one column as text; std::get throws if the cell is an integer. Column 1 is the
    // property in all the tables used here.
    const auto hostColumn = [](const Store::Table& t, size_t col) {
        Strings out;
        for (const auto& row : t.Rows) out.push_back(std::get<std::string>(row[col]));
        return out;
    };
    EXPECT_EQ(hostColumn(Make(doc, ba, "zero"), 1), (Strings{"a.com", "b.com"}));
    EXPECT_EQ(hostColumn(Make(doc, ba, "coverage"), 1), (Strings{"a.com", "b.com"}));
    // ...while the fan-outs, equal in start, keep the order of the set.
    EXPECT_EQ(hostColumn(Make(doc, ba, "fanout"), 1), (Strings{"b.com", "a.com"}));
    // Turning the filter round turns the rows round, although the document is unchanged.
    EXPECT_EQ(hostColumn(Make(doc, Hosts({"a.com", "b.com"}), "fanout"), 1), (Strings{"a.com", "b.com"}));
    // Without a filter: every property, sorted for the summary, in document order for the fan-outs.
    EXPECT_EQ(hostColumn(Make(doc, std::nullopt, "zero"), 1), (Strings{"a.com", "b.com"}));
    // With no filter to supply an order, the insertion order from the loop above shows through.
    EXPECT_EQ(hostColumn(Make(doc, std::nullopt, "fanout"), 1), (Strings{"b.com", "a.com"}));
    // A host that is no property adds nothing.
    EXPECT_EQ(hostColumn(Make(doc, Hosts({"nope.com", "b.com"}), "zero"), 1), (Strings{"b.com"}));
}
