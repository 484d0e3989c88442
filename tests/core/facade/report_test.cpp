/*
 * Checks the HTML report of one property, from its small text helpers up to the whole page.
 * ReportEnv fixes the time and sets a culture with foreign separators. The tests build a TarrowDoc
 * in memory with CitedPage, SetCounts, Ingest and Timeline, pass it to Report::Render and compare
 * the page whole or search it for pieces. The times in the documents matter only relative to the
 * fixed clock, so changing either one moves pages between the sections on new and quiet pages.
 */
#include "core/facade/report.h"
#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/time.h"
#include "core/facade/margin.h"
#include "store/query_docs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

// UTC 2024-05-01T12:00:00, local time 13 hours ahead: the local date is already 2024-05-02.
// The 7-day cut-off is 2024-04-24T12:00:00, the 14-day one 2024-04-17T12:00:00. The current
// culture writes decimal commas and groups with dots, which the report must not follow.
struct ReportEnv {
    // The culture in force is saved in the initialiser, before the body replaces it, so that the
    // destructor can put it back.
    ReportEnv() : saved(Culture::Current()) {
        Clock::SetFixed(*Time::ParseIso("2024-05-01T12:00:00"), std::chrono::hours(13));
        Culture comma;
        comma.DecimalSeparator = ",";
        comma.GroupSeparator = ".";
        Culture::SetCurrent(comma);
    }
    ~ReportEnv() {
        Clock::Reset();
        Culture::SetCurrent(saved);
    }
    Culture saved;
};

// Gives the page a crawl record, replacing any it had, with the bot counts and the time of the
// first crawl. That time is one end of the lag to the first citation; the other comes from the
// timeline.
void Ingest(SiteDoc& site, const std::string& path, const std::string& first, const Pairs& bots) {
    IngestDoc& in = site.Ingest->insert_or_assign(path, IngestDoc()).first.value().emplace();
    SetCounts(in.Bots, bots);
    in.First = first;
}

// Counts matches that do not overlap. needle must not be empty, or the search would never move
// forward.
size_t Count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size()))
        ++n;
    return n;
}

// The text between two markers of the page (empty when either is missing).
std::string Between(const std::string& page, const std::string& from, const std::string& to) {
    // The result begins with the first marker itself and stops just before the second, which is
    // looked for only from the first one on.
    const size_t a = page.find(from);
    const size_t b = a == std::string::npos ? a : page.find(to, a);
    return b == std::string::npos ? std::string() : page.substr(a, b - a);
}

std::string Body(const std::string& page) {
    const size_t at = page.find("</style></head>\n");
    // 16 is the length of the marker: 8 for "</style>", 7 for "</head>" and 1 for the line break.
    return at == std::string::npos ? std::string() : page.substr(at + 16);
}

// Four pages: one cited by a verified engine that sent two people, one cited only by an
// unverifiable label, one cited by an engine that sent nobody and has Google clicks, one only
// crawled. Lag from first crawl to first citation: 24 hours.
TarrowDoc ShopDoc() {
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "shop.example.com");
    // 123,456 of 1,234,567 lines is just under a tenth and is printed as 10.0%.
    site.Lines = 1234567;
    site.Skipped = 123456;
    site.CovFirst = "2024-04-01T00:00:00";
    PageDoc& ab = CitedPage(site, "/a&b", {{"Perplexity", 3}}, 1);
    // Three citations against two arrivals make 1.5 per person, which the page shows rounded as "2
    // : 1".
    SetCounts(ab.Arr, {{"Perplexity", 2}});
    // The fraction is cut off, not rounded: the page shows 12.
    ab.Impr = 12.9;
    CitedPage(site, "/b", {{"ChatGPT (unverified)", 5}});
    // The Google clicks keep this page out of the zero-click table, although it is cited and no
    // arrivals are set for it.
    CitedPage(site, "/c", {{"Claude", 2}}).Clicks = 4;
    CitedPage(site, "/d", {});
    // Only two of the four pages have a crawl record, which gives the funnel its 2 crawled pages.
    // This one is also the only page with both a crawl and a citation, so its lag of 24 hours, or
    // 1.0 days, is the median.
    Ingest(site, "/a&b", "2024-04-27T10:00:00", {{"GPTBot", 1}});
    Ingest(site, "/d", "2024-04-20T00:00:00", {{"GPTBot", 2}});
    // The first citation of this page falls after the 7-day cut-off, which makes it newly cited,
    // and all three entries count for the last 7 days.
    Timeline(site, "k1", "2024-04-28T10:00:00", "Perplexity", "/a&b");
    Timeline(site, "k2", "2024-04-29T10:00:00", "Perplexity", "/a&b");
    Timeline(site, "k3", "2024-04-30T10:00:00", "Perplexity", "/a&b");
    // This date lies between the two cut-offs, too old to be new and too recent to be quiet, so /b
    // appears in neither table.
    Timeline(site, "k4", "2024-04-20T00:00:00", "ChatGPT (unverified)", "/b");
    Timeline(site, "k5", "2024-03-01T00:00:00", "Claude", "/c");
    // The latest entry decides, not the one from March. From 2024-04-10T00:00 to the fixed noon
    // are 21.5 days, shown as 21.
    Timeline(site, "k6", "2024-04-10T00:00:00", "Claude", "/c");
    return doc;
}

}  // namespace

TEST(ReportText, EscapesForHtmlText) {
    // Characters from U+00A0 to U+00FF and those above U+FFFF become decimal references: U+1F600
    // is 128512. Text that is escaped already is escaped once more, so E must be applied just
    // once. The literal with the broken bytes is split because the letter b would otherwise be
    // read as another digit of the \xFF escape.
    struct Case {
        std::string in, want;
    } cases[] = {
        {"plain /path?q=1", "plain /path?q=1"},
        {"a&b<c>\"d'e", "a&amp;b&lt;c&gt;&quot;d&#39;e"},
        {"&amp;", "&amp;amp;"},
        {"\u00A0\u00E9\u00FF", "&#160;&#233;&#255;"},
        {"\u0100\u2014\uFFFD", "\u0100\u2014\uFFFD"},  // from U+0100 to U+FFFF as they stand
        {"x\U0001F600y", "x&#128512;y"},
        {"a\xFF"
         "b\xC3",
         "a\uFFFDb\uFFFD"},  // bytes that are no UTF-8
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Report::E(c.in), c.want) << c.in;
    // An absent text and a null pointer both come out empty, so a caller need not test for them.
    EXPECT_EQ(Report::E(std::optional<std::string>()), "");
    EXPECT_EQ(Report::E(std::optional<std::string>("<")), "&lt;");
    EXPECT_EQ(Report::E(static_cast<const char*>(nullptr)), "");
}

TEST(ReportText, GroupsCounts) {
    // Digits are grouped in threes from the right and the sign is left outside: -1234 gives
    // "-1,234". The largest 64-bit value shows that no precision is lost on the way.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},          {999, "999"},
        {1000, "1,000"},   {1234567, "1,234,567"},
        {-1234, "-1,234"}, {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
    };
    ReportEnv env;  // a culture with other separators changes nothing
    for (const auto& [n, want] : cases) EXPECT_EQ(Report::N(n), want) << n;
}

TEST(ReportText, PrettyEngineLabels) {
    // The label is cut where a space and an opening bracket meet, so "Odd(label)" keeps its
    // bracket and " (x)" leaves nothing. The longer name for "Google AIO" applies after the cut,
    // with or without a suffix.
    const std::pair<const char*, const char*> cases[] = {
        {"ChatGPT (unverified)", "ChatGPT"},
        {"Perplexity (spoof)", "Perplexity"},
        {"Claude (unverifiable)", "Claude"},
        {"Google AIO", "Google AI Overview"},
        {"Google AIO (unverified)", "Google AI Overview"},
        {"Perplexity", "Perplexity"},
        {"Odd(label)", "Odd(label)"},
        {" (x)", ""},
        {"", ""},
    };
    for (const auto& [label, want] : cases) EXPECT_EQ(Report::Pretty(label), want) << label;
}

TEST(ReportText, BandsOfTheMarginKinds) {
    // The class and the label of a band come from two functions that have to agree on the kinds.
    // An unknown kind, above or below the range, takes the "soft" class with an empty label.
    struct Case {
        int32_t kind;
        const char* cls;
        const char* label;
    } cases[] = {
        {0, "solid", "verified"},
        {1, "settling", "\u00B1settling"},
        {2, "soft", "\u00B1estimate"},
        {3, "soft", ""},
        {-1, "soft", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Report::BandCls(c.kind), c.cls) << c.kind;
        EXPECT_EQ(Margin::Label(c.kind), c.label) << c.kind;
    }
}

TEST(ReportRender, HostWithoutPropertyGivesTheNoDataPage) {
    ReportEnv env;
    const TarrowDoc doc = ShopDoc();
    // The host is matched by exact spelling, so a capital letter is enough to miss the property.
    // The short heading is then the entire result.
    for (const char* host : {"other.example", "Shop.example.com", ""})
        EXPECT_EQ(Report::Render(doc, host, "Shop"), "<h1>No data for that property.</h1>") << host;
}

TEST(ReportRender, WholePageOfOneProperty) {
    ReportEnv env;
    const std::string page = Report::Render(ShopDoc(), "shop.example.com", "Shop & <Co>");

    // The head is checked only up to the start of the style sheet, and the body is compared in
    // full further down. The styles may therefore change freely as long as they fetch nothing.
    EXPECT_TRUE(
        page.starts_with("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Shop &amp; "
                         "&lt;Co&gt; \u2014 AI Citation Report</title>\n<style>\n"))
        << page.substr(0, 200);
    // Self-contained: nothing to fetch, nothing to run.
    for (const char* outside : {"<script", "<img", "<link", "href=", "src=", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;

    // Worked from ShopDoc: 3 Perplexity and 2 Claude citations make 5 verified ones, while the 5
    // of the unverifiable label stay out of the total but do appear in the first engine table. Its
    // page still counts as cited, giving 3. The funnel widths are shares of the 4 pages: 2, 3 and
    // 1 give 50.0%, 75.0% and 25.0%. Claude has no arrivals, so words replace a division by zero.
    // The date is the local one, and the numbers keep points and commas despite the culture.
    const std::string want = R"(<body><div class="wrap">
<h1>Shop &amp; &lt;Co&gt;</h1>
<p class="sub">shop.example.com &middot; AI citation report &middot; 2024-05-02</p>
<div class="rule"></div>
<div class="kpis">
<div class="kpi"><div class="n">5</div><div class="l">VERIFIED CITATIONS</div><span class="band solid">verified</span></div>
<div class="kpi"><div class="n b">3</div><div class="l">PAGES CITED</div><span class="band solid">verified</span></div>
<div class="kpi"><div class="n a">1.0 days</div><div class="l">MEDIAN TIME TO FIRST CITATION</div><span class="band settling">±settling</span></div>
<div class="kpi"><div class="n p">2</div><div class="l">CITED, ZERO GOOGLE CLICKS</div><span class="band settling">±settling</span></div>
</div>
<div class="note">Every figure here was counted from this site's own server records &mdash; never sampled or
  modelled. Each number carries a confidence band: <span class="bandrow"><span class="solid">verified</span></span>
  means counted and IP-checked, a floor rather than an estimate; <span class="bandrow"><span class="settling">&plusmn;settling</span></span>
  means correct but recently revised; <span class="bandrow"><span class="soft">&plusmn;estimate</span></span>
  means referrer-based and likely undercounted. The tool states where it is solid and where it is
  still settling, rather than printing one clean number over both.</div>
<h2>The funnel</h2>
<p class="lead">Of 4 pages, 2 have been read by an AI crawler,
3 have been cited in a live answer, and 1 of those produced an
actual human visit.</p>
<div class="bar"><div class="seg" style="width:50.0%;background:#58a6ff">crawled 2</div><div class="seg" style="width:75.0%;background:#7ee787">cited 3</div><div class="seg" style="width:25.0%;background:#d9a441">visited 1</div><div class="seg" style="flex:1;background:#161b22"></div></div>
<p class="legend">A page nobody has crawled cannot be cited by anyone, at any price.</p>
<h2>Which engines cite this site</h2>
<table><tr><th>Engine</th><th>Citations</th><th>Last 7 days</th></tr>
<tr><td>ChatGPT <span class="d">(unverifiable — not counted in the total)</span></td><td class="n">5</td><td class="d">0</td></tr>
<tr><td>Perplexity</td><td class="n">3</td><td class="d">3</td></tr>
<tr><td>Claude</td><td class="n">2</td><td class="d">0</td></tr>
</table>
<h2>Does a citation send anyone?</h2>
<p class="lead">This is the number nobody else can show you. An engine can read your
page, use it, name it &mdash; and send you no one. That traffic is invisible to
analytics, because it never arrives.</p>
<p class="lead">A person is only counted here if <strong>their own browser said where they
came from</strong>. Nothing is inferred. A visitor who arrived from Google, or typed the
address, or used a bookmark, is not counted as something an answer engine sent &mdash;
because it didn't.</p>
<p class="bandrow" style="margin:2px 0 10px"><span class="soft">&plusmn;estimate</span> &mdash; the &ldquo;people it sent&rdquo; column is referrer-based and the render beacon is not yet live, so treat it as a floor: the true numbers are very likely higher. The citation counts beside them are <span class="solid">verified</span>.</p>
<table><tr><th>Engine</th><th>Citations</th><th>Pages cited</th><th>People it sent</th><th>Citations per person sent</th></tr>
<tr><td>Perplexity</td><td class="n">3</td><td>1</td><td>2</td><td class="d">2 : 1</td></tr>
<tr><td>Claude</td><td class="n">2</td><td>1</td><td style="color:#f85149;font-weight:700">0</td><td class="d" style="color:#f85149;font-weight:700">SENT NOBODY</td></tr>
</table>
<p class="legend">SENT NOBODY is not a zero &mdash; it is an infinity. The engine read the
page and no human ever arrived from it.</p>
<h2>Cited, but Google sent nobody</h2>
<p class="lead">2 pages were used to answer live questions while receiving
zero clicks from Google Search.</p>
<table><tr><th>Page</th><th>Citations</th><th>Google impressions</th></tr>
<tr><td>/b</td><td class="n">5</td><td class="d">0</td></tr>
<tr><td>/a&amp;b</td><td class="n">3</td><td class="d">12</td></tr>
</table>
<h2>Newly cited</h2>
<table><tr><th>Page</th><th>First cited</th><th>Citations</th></tr>
<tr><td>/a&amp;b</td><td class="d">2024-04-28</td><td class="n">3</td></tr>
</table>
<h2>Gone quiet</h2>
<table><tr><th>Page</th><th>Last cited</th><th>Silent for</th></tr>
<tr><td>/c</td><td class="d">2024-04-10</td><td class="d">21 days</td></tr>
</table>
<div class="foot">Counted from 1,234,567 server log lines.
  123,456 lines (10.0%) were excluded as
  non-visitor traffic &mdash; internal tools, scanners and automated agents &mdash; so they
  could not inflate any figure above.<br><br>
  Prepared with Orvane Desk. All processing happened locally; no data about this site was sent anywhere.</div>
</div></body></html>
)";
    EXPECT_EQ(Body(page), want);
}

TEST(ReportRender, PropertyWithoutFiguresKeepsEveryTable) {
    ReportEnv env;
    TarrowDoc doc;
    Store::Site(doc, "empty.example");
    const std::string page = Report::Render(doc, "empty.example", "Empty");

    // With nothing to divide by, the share of excluded lines is 0.0%. The two engine tables are
    // left with their heading row, while the three page tables say in a row of their own that they
    // are empty.
    const char* parts[] = {
        "<div class=\"kpi\"><div class=\"n a\">not yet</div><div class=\"l\">TIME TO FIRST CITATION \u2014 "
        "LOGS "
        "DO NOT REACH BACK FAR ENOUGH</div><span class=\"band settling\">\u00B1settling</span></div>",
        "<p class=\"lead\">Of 0 pages, 0 have been read",
        "<div class=\"bar\"><div class=\"seg\" style=\"flex:1;background:#161b22\"></div></div>",
        "<table><tr><th>Engine</th><th>Citations</th><th>Last 7 days</th></tr>\n</table>",
        "<th>Citations per person sent</th></tr>\n</table>",
        "<p class=\"lead\">0 pages were used",
        "<th>Google impressions</th></tr>\n<tr><td class=\"d\" colspan=\"3\">none</td></tr>\n</table>",
        "<th>Citations</th></tr>\n<tr><td class=\"d\" colspan=\"3\">none in the last 7 "
        "days</td></tr>\n</table>",
        "<th>Silent for</th></tr>\n<tr><td class=\"d\" colspan=\"3\">nothing has gone "
        "quiet</td></tr>\n</table>",
        "Counted from 0 server log lines.\n  0 lines (0.0%) were excluded",
    };
    for (const char* part : parts) EXPECT_NE(page.find(part), std::string::npos) << part;
    // Only the filler remains: a funnel step without pages gets no segment, not one of zero width.
    EXPECT_EQ(Count(page, "<div class=\"seg\""), 1u);
}

// A page first crawled within 2 hours of the start of the logs may have been crawled before them,
// so its lag is unknown and it is left out of the median.
TEST(ReportRender, MedianTileNamesPagesLeftOut) {
    struct Case {
        const char* name;
        bool withFullLag;  // a second page whose crawl lies well inside the logs
        const char* tile;
    } cases[] = {
        {"one page crawled at the start of the logs, one 48 hours before its citation", true,
         "<div class=\"n a\">2.0 days</div><div class=\"l\">MEDIAN TIME TO FIRST CITATION (1 pages excluded "
         "\u2014 crawled before our logs begin)</div>"},
        {"only a page crawled at the start of the logs", false,
         "<div class=\"n a\">not yet</div><div class=\"l\">TIME TO FIRST CITATION \u2014 LOGS DO NOT REACH "
         "BACK "
         "FAR ENOUGH</div>"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that the clock and culture are set and put back in every
        // round.
        ReportEnv env;
        TarrowDoc doc;
        SiteDoc& site = Store::Site(doc, "s.example");
        site.CovFirst = "2024-04-01T00:00:00";
        CitedPage(site, "/early", {{"Perplexity", 1}});
        // The limit itself still counts as the start of the logs. Had this page been taken in, its
        // lag would be 46 hours, and the median with the other page 47 hours, which also prints as
        // 2.0 days. Only the count of excluded pages in the label tells the two outcomes apart.
        Ingest(site, "/early", "2024-04-01T02:00:00", {{"GPTBot", 1}});  // exactly 2 hours in
        Timeline(site, "e1", "2024-04-03T00:00:00", "Perplexity", "/early");
        if (c.withFullLag) {
            CitedPage(site, "/late", {{"Perplexity", 1}});
            Ingest(site, "/late", "2024-04-10T00:00:00", {{"GPTBot", 1}});
            // From 2024-04-10 to 2024-04-12 are 48 hours, the only lag left and so the 2.0 days of
            // the tile.
            Timeline(site, "l1", "2024-04-12T00:00:00", "Perplexity", "/late");
        }
        const std::string page = Report::Render(doc, "s.example", "S");
        EXPECT_NE(page.find(c.tile), std::string::npos) << c.name;
    }
}

TEST(ReportRender, LongListsAreCutWhileTheCountsStayWhole) {
    ReportEnv env;
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "s.example");
    // The 17 pages are one and the same in their figures: cited once, a day and a half before the
    // fixed time, with no clicks set. Each thus belongs to both the zero-click and the newly cited
    // table, and exceeds the length of either.
    for (int i = 0; i < 17; ++i) {
        const std::string path = "/p" + std::to_string(i);
        CitedPage(site, path, {{"Perplexity", 1}});
        Timeline(site, "k" + std::to_string(i), "2024-04-30T00:00:00", "Perplexity", path.c_str());
    }
    const std::string page = Report::Render(doc, "s.example", "S");

    EXPECT_NE(page.find("<div class=\"n p\">17</div>"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"lead\">17 pages were used"), std::string::npos);
    // Heading rows use th cells and the row for an empty table has a class on its cell, so this
    // needle meets only rows with a page. The zero-click table stops at 15 of them.
    EXPECT_EQ(
        Count(Between(page, "<h2>Cited, but Google sent nobody</h2>", "<h2>Newly cited</h2>"), "<tr><td>"),
        15u);
    // The newly cited table has a shorter limit of its own, 10 rows.
    EXPECT_EQ(Count(Between(page, "<h2>Newly cited</h2>", "<h2>Gone quiet</h2>"), "<tr><td>"), 10u);
}

TEST(ReportRender, OutsideTextsAreEscapedEverywhere) {
    ReportEnv env;
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "h<1>.example");
    // Path and engine label both carry markup, as they can hold text from outside. The label has
    // no space before a bracket, so Pretty passes it on whole and the escaping alone has to deal
    // with it.
    CitedPage(site, "/x?a=1&b=<2>", {{"Bot \"<x>\"", 2}});
    Timeline(site, "k", "2024-04-30T00:00:00", "Bot \"<x>\"", "/x?a=1&b=<2>");
    // The host is looked up as it stands in the document and escaped only when it is printed;
    // escaping it before the call would find no property.
    const std::string page = Report::Render(doc, "h<1>.example", "It's \u00E9");

    EXPECT_NE(page.find("<title>It&#39;s &#233; \u2014 AI Citation Report</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>It&#39;s &#233;</h1>"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"sub\">h&lt;1&gt;.example &middot;"), std::string::npos);
    EXPECT_NE(page.find("<tr><td>Bot &quot;&lt;x&gt;&quot;</td><td class=\"n\">2</td>"), std::string::npos);
    EXPECT_EQ(Count(page, "<td>/x?a=1&amp;b=&lt;2&gt;</td>"), 2u);  // zero-click and newly-cited rows
    // The raw forms must be missing from the whole page, which also covers places the searches
    // above do not name.
    EXPECT_EQ(page.find("<2>"), std::string::npos);
    EXPECT_EQ(page.find("<x>"), std::string::npos);
}
