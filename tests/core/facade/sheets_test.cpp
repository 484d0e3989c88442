/*
 * These tests check the HTML working sheet that Sheets::EventSheet renders for one page of a
 * fan-out. Most start from the same sample burst, change the field under test, render the sheet
 * and look for exact fragments of markup. Together they fix how tiers become words and colours,
 * how outside text is escaped, when the live link appears and how rows match pages. The last test
 * takes its fan-out from Store::FanOuts instead, joining the store's grouping to the sheet. The
 * fragments repeat the template literally, so a change of its wording or markup has to be made
 * here too.
 */
#include "core/facade/sheets.h"

#include "core/store/fanouts.h"
#include "store/query_docs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarrow::Core;
using Store::ClickTier;

namespace {

// Offsets runs parallel to Pages, while Tiers is keyed by path. Window is 101 although the last
// offset is 95, so a sheet that worked out the window from the offsets would be caught.
Store::FanOut Burst() {
    Store::FanOut f;
    f.Engine = "ChatGPT-User";
    f.Start = "2024-05-01 12:00";
    f.Host = "example.com";
    f.Pages = {"/guides/ai-search", "/faq", "/"};
    f.Subject = "search guide faq";
    f.Tiers.insert_or_assign("/guides/ai-search", ClickTier::CiteCertain);
    f.Tiers.insert_or_assign("/faq", ClickTier::Ambiguous);
    f.Tiers.insert_or_assign("/", ClickTier::NoClick);
    f.Offsets = {0, 12, 95};
    f.Window = 101;
    return f;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The text between the table body tags: the rows.
std::string RowsOf(const std::string& sheet) {
    // 7 is the length of "<tbody>". Both tags have to be in the sheet; a missing one is not
    // reported here.
    const size_t from = sheet.find("<tbody>") + 7;
    return sheet.substr(from, sheet.find("</tbody>") - from);
}

}  // namespace

TEST(Sheets, FillsEveryPlaceholder) {
    // The sheet is for /faq, the second page, so the band takes the colour and words of its
    // Ambiguous tier, and the row marked in the table is not simply the first.
    const std::string sheet = Sheets::EventSheet(Burst(), "/faq", "1.21.0");
    for (const char* part : {
             "<title>Working sheet — /faq</title>",
             "<p class=\"kicker\">Orvane Desk &middot; working sheet</p>",
             "<h1>/faq</h1>",
             "<p class=\"host\">example.com</p>",
             "<a class=\"open\" href=\"https://example.com/faq\" target=\"_blank\" rel=\"noopener\">open the "
             "live "
             "page &nearr;</a>",
             "<dt>Engine</dt><dd>ChatGPT-User</dd>",
             "<dt>When (UTC)</dt><dd>2024-05-01 12:00</dd>",
             "<dt>Window</dt><dd>101s across 3 pages</dd>",
             "<dt>Likely subject</dt><dd>search guide faq</dd>",
             "border-left:4px solid #2f6df0;",
             "<div class=\"band\"><b>This page:</b> ambiguous — clicked from page 1; could be an ordinary "
             "organic "
             "click, so it cannot be isolated</div>",
             "<div class=\"foot\">Orvane Desk v1.21.0 &middot; generated from measured citations &middot; "
             "your "
             "logs never leave your computer</div>",
         })
        EXPECT_TRUE(Has(sheet, part)) << part;
    // Compared as a whole, so the order of the rows, the single marked row and the absence of
    // anything between rows are checked too.
    EXPECT_EQ(RowsOf(sheet),
              "<tr><td class=\"mono\">+0s</td><td class=\"mono\">/guides/ai-search</td>"
              "<td><span class=\"dot\" style=\"background:#b8860b\"></span>cite-certain</td></tr>"
              "<tr class=\"me\"><td class=\"mono\">+12s</td><td class=\"mono\">/faq &nbsp;← this page</td>"
              "<td><span class=\"dot\" style=\"background:#2f6df0\"></span>ambiguous</td></tr>"
              "<tr><td class=\"mono\">+95s</td><td class=\"mono\">/</td>"
              "<td><span class=\"dot\" style=\"background:#1f9d57\"></span>no attributable click</td></tr>");
    // Placeholders are written with double underscores and the sample values hold none, so a
    // leftover pair would mean one was not filled.
    EXPECT_FALSE(Has(sheet, "__"));
}

// The band uses the long words and the table the short name, both in the same colour. The value 7
// is no enumerator; it has to fall back to the NoClick texts instead of giving empty ones.
TEST(Sheets, TierWordsAndColours) {
    struct Case {
        ClickTier tier;
        const char *colour, *words, *shortName;
    } cases[] = {
        {ClickTier::NoClick, "#1f9d57",
         "no attributable click — the engine read the page; Search shows no click to tie to it",
         "no attributable click"},
        {ClickTier::Ambiguous, "#2f6df0",
         "ambiguous — clicked from page 1; could be an ordinary organic click, so it cannot be isolated",
         "ambiguous"},
        {ClickTier::CiteLikely, "#d98218",
         "cite-likely — clicked from page 2; organic clicks are rare this deep, so the citation likely drove "
         "it",
         "cite-likely"},
        {ClickTier::CiteCertain, "#b8860b",
         "cite-certain — clicked from a deep rank (past page 2); a click here is almost certainly "
         "citation-driven",
         "cite-certain"},
        {static_cast<ClickTier>(7), "#1f9d57",
         "no attributable click — the engine read the page; Search shows no click to tie to it",
         "no attributable click"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sheets::TierColour(c.tier), c.colour);
        EXPECT_EQ(Sheets::TierWords(c.tier), c.words);
        // The row of a page shows the tier's short name in its colour.
        Store::FanOut f = Burst();
        // "/" is not the page of the sheet, so its row has neither the "me" class nor the arrow,
        // and one pattern fits every tier.
        f.Tiers.insert_or_assign("/", c.tier);
        EXPECT_TRUE(Has(RowsOf(Sheets::EventSheet(f, "/faq", "1.21.0")),
                        std::string("<td class=\"mono\">/</td><td><span class=\"dot\" style=\"background:") +
                            c.colour + "\"></span>" + c.shortName + "</td></tr>"))
            << c.shortName;
    }
}

// The apostrophe stays as it is, so escaped text fits only in attributes quoted with double
// quotes. Escaping twice is not harmless: "&amp;" becomes "&amp;amp;", so a value has to pass
// through here once.
TEST(Sheets, EscapesOnlyTheFourHtmlCharacters) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"", ""},
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
        {"&amp;", "&amp;amp;"},
        {"plain — text", "plain — text"},
    };
    for (const Case& c : cases) EXPECT_EQ(Sheets::Esc(c.in), c.out) << c.in;
}

// The live address follows the host only with a path that begins with "/"; any other text
// (which could turn the host into a user name, "@other.example") is shown without a link.
TEST(Sheets, LiveAddress) {
    // Slashes at the end of the host are dropped before the path is added, so "example.com///" and
    // "/faq" give one slash between them. A path that begins with two slashes stays behind the
    // host and cannot name another one. An empty host still gives a link, since only the page
    // decides.
    struct Case {
        const char *host, *page, *shown;
    } cases[] = {
        {"example.com///", "/faq", "href=\"https://example.com/faq\""},
        {"example.com", "/a?x=1&y=2", "href=\"https://example.com/a?x=1&amp;y=2\""},
        {"", "/faq", "href=\"https:///faq\""},
        {"example.com", "//other.example/x", "href=\"https://example.com//other.example/x\""},
        {"example.com/", "faq", "<p class=\"open\">faq</p>"},
        {"example.com", "@other.example/", "<p class=\"open\">@other.example/</p>"},
        {"example.com", ".other.example/", "<p class=\"open\">.other.example/</p>"},
        {"example.com", "<b>x", "<p class=\"open\">&lt;b&gt;x</p>"},
        {"example.com", "", "<p class=\"open\"></p>"},
    };
    for (const Case& c : cases) {
        Store::FanOut f = Burst();
        f.Host = c.host;
        const std::string sheet = Sheets::EventSheet(f, c.page, "1.21.0");
        EXPECT_TRUE(Has(sheet, c.shown)) << c.host << c.page;
        // The live link is the only href of the sheet, so its presence alone shows which form was
        // chosen.
        EXPECT_EQ(Has(sheet, "href="), std::string_view(c.page).starts_with('/')) << c.host << c.page;
    }
}

TEST(Sheets, OutsideTextIsEscapedEverywhere) {
    Store::FanOut f = Burst();
    f.Pages = {"/a&b", "/<i>"};
    // With no tiers at all the sheet still has to render its rows and band.
    f.Tiers = {};
    f.Offsets = {0, 3};
    // The quote would close the href attribute early if the host went into the link unescaped.
    f.Host = "ex\"ample.com";
    f.Engine = "Claude-User (unverifiable)<script>";
    f.Start = "2024-05-01 <12:00>";
    f.Subject = "a & b";
    // The version is passed in from outside like the other values, so it is escaped as well.
    const std::string sheet = Sheets::EventSheet(f, "/a&b", "1<2");
    for (const char* part : {
             "<title>Working sheet — /a&amp;b</title>",
             "<h1>/a&amp;b</h1>",
             "<p class=\"host\">ex&quot;ample.com</p>",
             "href=\"https://ex&quot;ample.com/a&amp;b\"",
             "<dd>Claude-User (unverifiable)&lt;script&gt;</dd>",
             "<dd>2024-05-01 &lt;12:00&gt;</dd>",
             "<dd>a &amp; b</dd>",
             "<td class=\"mono\">/a&amp;b &nbsp;← this page</td>",
             "<td class=\"mono\">/&lt;i&gt;</td>",
             "Orvane Desk v1&lt;2 &middot;",
         })
        EXPECT_TRUE(Has(sheet, part)) << part;
    EXPECT_FALSE(Has(sheet, "<script>"));
    EXPECT_FALSE(Has(sheet, "<i>"));
}

// Spaces and tabs alone count as blank. The blank test does not trim what is shown: " search "
// keeps both of its spaces.
TEST(Sheets, SubjectFallsBackWhenBlank) {
    struct Case {
        const char *subject, *shown;
    } cases[] = {
        {"", "<dd>— (not enough shared vocabulary to reconstruct)</dd>"},
        {"  \t ", "<dd>— (not enough shared vocabulary to reconstruct)</dd>"},
        {" search ", "<dd> search </dd>"},
    };
    for (const Case& c : cases) {
        Store::FanOut f = Burst();
        f.Subject = c.subject;
        EXPECT_TRUE(Has(Sheets::EventSheet(f, "/faq", "1.21.0"), c.shown)) << c.subject;
    }
}

TEST(Sheets, ShortOffsetListShowsZero) {
    Store::FanOut f = Burst();
    // One offset for three pages: the first row uses it, and the other two show +0s instead of
    // reading past the end of the list.
    f.Offsets = {7};
    const std::string rows = RowsOf(Sheets::EventSheet(f, "/faq", "1.21.0"));
    EXPECT_TRUE(Has(rows, "<td class=\"mono\">+7s</td><td class=\"mono\">/guides/ai-search</td>"));
    EXPECT_TRUE(Has(rows, "<td class=\"mono\">+0s</td><td class=\"mono\">/faq &nbsp;"));
    EXPECT_TRUE(Has(rows, "<td class=\"mono\">+0s</td><td class=\"mono\">/</td>"));
}

// The marked row and the band are decided separately. The row needs an exact match among Pages,
// while the band looks the page up in Tiers and falls back to NoClick. So "/tiered" gets the
// CiteLikely colour without having a row.
TEST(Sheets, PageOutsideTheBurstMarksNoRow) {
    struct Case {
        const char* page;
        const char* bandColour;
    } cases[] = {
        {"/FAQ", "#1f9d57"},  // letter case differs: another page
        {"/elsewhere", "#1f9d57"},
        // not among the pages, yet its tier is taken from Tiers
        {"/tiered", "#d98218"},
    };
    for (const Case& c : cases) {
        Store::FanOut f = Burst();
        f.Tiers.insert_or_assign("/tiered", ClickTier::CiteLikely);
        const std::string sheet = Sheets::EventSheet(f, c.page, "1.21.0");
        EXPECT_FALSE(Has(RowsOf(sheet), "class=\"me\"")) << c.page;
        // The "<" right after the words picks out the row marker; the band says "This page:" with
        // a capital and a colon and would not match.
        EXPECT_FALSE(Has(sheet, "this page<")) << c.page;
        EXPECT_TRUE(Has(sheet, std::string("border-left:4px solid ") + c.bandColour + ";")) << c.page;
        EXPECT_TRUE(Has(sheet, std::string("<h1>") + c.page + "</h1>")) << c.page;
    }
}

// The template is filled in one pass: a value that holds a placeholder's text is written as it
// stands, never filled in again.
TEST(Sheets, PlaceholderTextInAValueStaysAsItIs) {
    struct Case {
        const char* field;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*set)(Store::FanOut&);
        const char* shown;
    } cases[] = {
        {"page",
         [](Store::FanOut& f) {
             f.Pages = {"/p__ROWS__", "/__HOST__"};
         },
         "<h1>/p__ROWS__</h1>"},
        {"host", [](Store::FanOut& f) { f.Host = "__VERSION__"; }, "<p class=\"host\">__VERSION__</p>"},
        {"engine", [](Store::FanOut& f) { f.Engine = "__SUBJECT__"; }, "<dd>__SUBJECT__</dd>"},
        {"start", [](Store::FanOut& f) { f.Start = "__TIERWORDS__"; }, "<dd>__TIERWORDS__</dd>"},
        {"subject", [](Store::FanOut& f) { f.Subject = "__PAGE__ __ROWS__"; }, "<dd>__PAGE__ __ROWS__</dd>"},
    };
    for (const Case& c : cases) {
        Store::FanOut f = Burst();
        c.set(f);
        // Read after set, so the page case renders the sheet for its new first page.
        const std::string page = f.Pages.front();
        const std::string sheet = Sheets::EventSheet(f, page, "1.21.0");
        EXPECT_TRUE(Has(sheet, c.shown)) << c.field;
        EXPECT_TRUE(Has(sheet, "Orvane Desk v1.21.0 &middot;")) << c.field;
        size_t rows = 0;
        // Counts the rows in the whole sheet. If "__ROWS__" inside a value were filled in again,
        // the rows would appear a second time and the count would exceed the number of pages.
        for (size_t at = sheet.find("<tr"); at != std::string::npos; at = sheet.find("<tr", at + 1)) ++rows;
        EXPECT_EQ(rows, f.Pages.size()) << c.field;
    }
    // Placeholder text in several values at once, the version among them, checked in the title,
    // the link, the rows and the footer.
    Store::FanOut f = Burst();
    f.Pages = {"/p__ROWS__", "/__HOST__"};
    f.Offsets = {0, 1};
    const std::string sheet = Sheets::EventSheet(f, "/p__ROWS__", "__PAGE__");
    EXPECT_TRUE(Has(sheet, "<title>Working sheet — /p__ROWS__</title>"));
    EXPECT_TRUE(Has(sheet, "href=\"https://example.com/p__ROWS__\""));
    EXPECT_TRUE(Has(RowsOf(sheet), "<td class=\"mono\">/p__ROWS__ &nbsp;← this page</td>"));
    EXPECT_TRUE(Has(RowsOf(sheet), "<td class=\"mono\">/__HOST__</td>"));
    EXPECT_TRUE(Has(sheet, "Orvane Desk v__PAGE__ &middot;"));
}

// The three visits form one fan-out of two pages, since the guide is visited twice and listed
// once. The window still reaches to that repeat visit: 10:00:00 to 10:02:30 is 150 seconds. The
// faq page follows the first visit by 40 seconds.
TEST(Sheets, SheetOfAFanOutFromTheStore) {
    Tarrow::Test::QueryClock clock;
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "example.com");
    site.Lines = 1;
    Tarrow::Test::Timeline(site, "k1", "2024-05-01T10:00:00", "Perplexity-User",
                           "/blog/ai-search-guide.html");
    Tarrow::Test::Timeline(site, "k2", "2024-05-01T10:00:40", "Perplexity-User", "/docs/ai-search-faq");
    Tarrow::Test::Timeline(site, "k3", "2024-05-01T10:02:30", "Perplexity-User",
                           "/blog/ai-search-guide.html");
    const auto fanouts = Store::FanOuts(doc, "example.com", Store::kBurstWindow);
    ASSERT_EQ(fanouts.size(), 1u);
    const std::string sheet = Sheets::EventSheet(fanouts[0], "/docs/ai-search-faq", "1.21.0");
    EXPECT_TRUE(Has(sheet, "<dd>150s across 2 pages</dd>"));
    // The subject is rebuilt from words of the two paths; folder names, "ai" and the "html" ending
    // do not show up in it.
    EXPECT_TRUE(Has(sheet, "<dd>search guide faq</dd>"));
    EXPECT_TRUE(Has(RowsOf(sheet), "<tr class=\"me\"><td class=\"mono\">+40s</td>"));
}
