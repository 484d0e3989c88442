/*
 * Treats the manual as plain text: each test builds the page with Manual::Html and looks for exact
 * fragments, so spaces, entities and attribute order all matter. Count tells how often a fragment
 * occurs and All pulls out ids and link targets. The expected contents list and headings are both
 * built from kSections, so a chapter that is added, renamed or moved has to be changed there too.
 */
#include "core/facade/manual.h"

#include "core/facade/api.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <set>
#include <string>
#include <vector>

using namespace Tarrow::Core;

namespace {

// Moves on by one character after a hit, so overlapping hits count: "aa" is found twice in "aaa".
// The part must not be empty, since an empty one matches at each position and at the end.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}

// Collects the first capture group of each match, from left to right. FindAndConsume moves the
// input past the match, which is what ends the loop, so the pattern needs a group and must take up
// at least one character.
std::vector<std::string> All(const std::string& text, const char* pattern) {
    std::vector<std::string> out;
    re2::StringPiece input(text);
    std::string one;
    while (RE2::FindAndConsume(&input, pattern, &one)) out.push_back(one);
    return out;
}

// Anchor and heading, split at the bar, in page order. The headings are HTML as it stands in the
// page, hence the written-out ampersands.
const std::vector<std::string> kSections = {
    "idea|1. The idea in one minute",      "start|2. Quick start",
    "concepts|3. Core concepts",           "engines|4. Which engines it counts",
    "tabs|5. The tabs, one by one",        "trends|6. The Trends tab",
    "gsc|7. Adding Google Search Console", "exports|8. Exports &amp; the gear menu",
    "honesty|9. What it will not claim",   "privacy|10. Privacy &amp; your data",
    "faq|11. Troubleshooting &amp; FAQ",
};

}  // namespace

TEST(Manual, VersionInTagAndFooter) {
    const std::string html = Manual::Html(Api::kVersion);
    EXPECT_EQ(Count(html, "__VERSION__"), 0u);
    // The page is built from kVersion but compared with a literal, so a new version fails here
    // until the text is updated.
    EXPECT_EQ(Count(html, "<span class=\"tag\">v1.21.0</span>"), 1u);
    EXPECT_EQ(
        Count(html,
              "<div class=\"foot\">Orvane Desk v1.21.0 &nbsp;·&nbsp; your logs never leave this computer "
              "&nbsp;·&nbsp; ballots, not exit polls</div>"),
        1u);
    // The version goes in as given, not escaped.
    EXPECT_EQ(Count(Manual::Html("2&<b>"), "v2&<b>"), 2u);
}

TEST(Manual, FixedTexts) {
    const std::string html = Manual::Html("1.21.0");
    // Presence is enough for these parts, as some may recur; the table rows below must occur
    // exactly once. Neighbouring literals without a comma join into one fragment, so the lead
    // paragraph is searched as a whole.
    for (const char* part : {
             "<html lang=\"en\">",
             "<meta charset=\"utf-8\">",
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
             "<title>Orvane Desk — User Manual</title>",
             "<h1>Orvane Desk</h1>",
             "<p class=\"sub\">User manual <span class=\"tag\">",
             "<p class=\"lead\">Answer-surface serves, counted from the ballots — not the exit polls. Orvane "
             "Desk "
             "reads your own server logs and tells you, with proof, when an AI answer engine fetched one of "
             "your "
             "pages to build a reply. Nothing leaves this computer.</p>",
             "<h2 id=\"toc\">Contents</h2>",
             "<h3>Citation, crawl, visit — three different things</h3>",
             "<h3>Step 1 — Get your server logs</h3>",
             "<h3>Step 2 — Add them and scan</h3>",
             "<h3>Step 3 — Add Google Search Console (recommended)</h3>",
             "<h3>Step 4 — Feed it on a rhythm</h3>",
             "<h3>I scanned a log and got zero citations.</h3>",
             "<h3>What log format do I need?</h3>",
             "<h3>How often should I scan?</h3>",
             "<span class=\"k\">+ Add files</span>",
             "<span class=\"k\">Scan logs now</span>",
         })
        EXPECT_GE(Count(html, part), 1u) << part;
    // Eleven rows of the tabs table, each naming its tab in the first column.
    for (const char* tab : {"events · the ballots", "pages", "health · red ball", "intersect", "engines",
                            "fan-out", "trends", "coverage", "methods", "visits", "queries"})
        EXPECT_EQ(Count(html, std::string("<tr><td>") + tab + "</td>"), 1u) << tab;
    // Standalone: nothing to run, nothing fetched from elsewhere.
    for (const char* part : {"<script", "src=", "<link", "http://", "https://", "@import"})
        EXPECT_EQ(Count(html, part), 0u) << part;
}

TEST(Manual, ContentsLinkEveryNumberedSection) {
    const std::string html = Manual::Html("1.21.0");
    std::vector<std::string> toc, headings;
    for (const std::string& s : kSections) {
        const std::string anchor = s.substr(0, s.find('|')), heading = s.substr(s.find('|') + 1);
        toc.push_back("<li><a href=\"#" + anchor + "\">" + heading + "</a></li>");
        headings.push_back("<h2 id=\"" + anchor + "\">" + heading + "</h2>");
    }
    std::string list;
    for (const std::string& line : toc) list += line + "\n";
    // Matching the list together with its enclosing tags also fixes its order and rules out
    // additional entries, which a search for single links would miss.
    EXPECT_EQ(Count(html, "<ul class=\"toc\">\n" + list + "</ul>"), 1u);
    // Sections appear once each, in their numbered order.
    size_t last = 0;
    // The id in the fragment keeps a contents link with the same words from matching. Since the
    // heading occurs once, the first hit is the heading itself, and each must lie beyond the one
    // before.
    for (const std::string& h : headings) {
        EXPECT_EQ(Count(html, h), 1u) << h;
        const size_t at = html.find(h);
        EXPECT_GT(at, last) << h;
        last = at;
    }
    // Every in-page link lands on an anchor that exists.
    const auto ids = All(html, R"re(id="([^"]+)")re");
    // A set drops repeated ids, so a smaller size than that of the list means that two elements
    // share an anchor.
    const std::set<std::string> idSet(ids.begin(), ids.end());
    EXPECT_EQ(idSet.size(), ids.size());
    for (const std::string& target : All(html, R"re(href="#([^"]+)")re"))
        EXPECT_TRUE(idSet.count(target)) << target;
}

TEST(Manual, PrintsWithoutPaddingAndKeepsTwoColumns) {
    const std::string html = Manual::Html("1.21.0");
    const size_t at = html.find("@media print{");
    // Needed before the cut: substr throws when its start is beyond the end of the text.
    ASSERT_NE(at, std::string::npos);
    // Cuts from the print rule to the end of the style block, so that a screen rule placed earlier
    // cannot satisfy the print checks. The two column checks differ in their last character: the
    // print rule closes right after the 2, the screen rule goes on with a semicolon.
    const std::string print = html.substr(at, html.find("</style>") - at);
    EXPECT_NE(print.find("body{font-size:12pt;padding:0;"), std::string::npos);
    EXPECT_NE(print.find(".toc{columns:2}"), std::string::npos);
    EXPECT_NE(html.find(".toc{columns:2;"), std::string::npos);
}
