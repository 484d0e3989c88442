// The name lists, the first-run tips, the status words, the report tabs and the headline tiles.

#include "app/shell/help.h"

#include "core/base/text.h"

#include <array>
#include <utility>

namespace Tarrow::App::Help {

namespace {

using Core::Text::AsciiUpper;

// A row of kWords or kTabs. Both members are views onto string literals, which live as long as the
// program, so the tables can be constexpr and own no memory. A row built from a temporary
// std::string would leave its views dangling.
struct Entry {
    // Upper case in kWords, because EqualsUpper folds just the other side. In kTabs the key is
    // compared as it stands, with no folding at all.
    std::string_view key;
    std::string_view text;
};

// Upper-cases `s` with the invariant rules and compares it with an upper-case key, without
// building a copy: tables call this for every cell they draw.
bool EqualsUpper(std::string_view s, std::string_view upperKey) {
    // This keeps upperKey[i] in the loop below within range. It also stops a prefix from matching:
    // "cite" has four characters against the five of "CITED" and is turned away here.
    if (s.size() != upperKey.size()) return false;
    // For "Cited" the C stays as it is and "ited" becomes "ITED", so each position agrees with
    // "CITED". The key side is not folded, so a key holding a lower-case letter could not match.
    for (size_t i = 0; i < s.size(); ++i)
        if (AsciiUpper(s[i]) != upperKey[i]) return false;
    return true;
}

// The size is written by hand and has to follow the rows. A row too many does not compile, but a
// size larger than the rows adds entries with empty keys, and Word("") would then return an empty
// text instead of no result. Word takes the first match, so a second row with the same key would
// not be reached. Spaces and commas inside a key count, as in "EATEN, NEVER USED".
constexpr std::array<Entry, 25> kWords{{
    {"CITED", "An answer engine fetched it to answer a live question."},
    {"CRAWLED", "A crawler has fetched it. That is not a citation."},
    {"WAITING", "Published. Nothing has crawled it yet."},
    {"EATEN, NEVER USED", "Crawled repeatedly, taken into a model, and never once used to answer anything."},
    {"SITEMAP", "It fetched /sitemap.xml before it ever fetched this page."},
    {"LINK", "No sitemap fetch. It crawled a page that links here first."},
    {"DIRECT", "It arrived cold — no crawl trail at all. Usually a live retrieval."},
    {"UNKNOWN", "The log does not reach back far enough to say. Not a guess."},
    {"EARNED", "You asked, and the engine went and fetched your page to answer it."},
    {"READ AND REJECTED", "The engine fetched your page and then answered without it."},
    {"PARAMETRIC", "The engine answered from memory. It never fetched anything."},
    {"INVISIBLE", "The engine fetched somebody else's page, not yours."},
    {"WORKED", "Citations rose on the page you changed, and not on the control pages."},
    {"BACKFIRED", "Citations fell on the page you changed, and not on the control pages."},
    {"PLATFORM", "Everything moved together. This was not you — it was the platform."},
    {"NOTHING", "No detectable change. The honest and most common result."},
    {"ANECDOTE", "Too few runs to mean anything. Keep going."},
    {"WEAK", "A hint. Not enough to act on."},
    {"SUGGESTIVE", "Real, but the interval is still wide."},
    {"SOLID", "Enough runs that the rate holds up."},
    {"MEASURED", "Every number in this panel is backed by a counted event in the log."},
    {"UNPROVEN", "This panel is suggestive evidence, not a measurement. It is not counted anywhere."},
    {"ENGINE RANGE",
     "Some of these IPs are in a range an answer engine publishes. Strongest signal this panel can give — "
     "and "
     "still not counted."},
    {"ONE ESTATE",
     "Many IPs, few networks. One operator's infrastructure — but nothing published. Could be an "
     "undocumented "
     "engine, could be one cloud scraper. Unproven."},
    {"RENTED PROXIES",
     "Scattered across unrelated networks, none published by any engine. That scatter is the product a proxy "
     "reseller sells. A scraper wearing a browser."},
}};

// Tab returns this for a label that goes on after "events", which a whole-label row in kTabs could
// not do. Adjacent literals are joined with nothing between them, so the blank at the end of a
// piece is what separates the words.
constexpr std::string_view kEventsTab =
    "Every counted event, one line each, with the IP and the agent that produced it. These are the ballots: "
    "every figure anywhere else in the application is a count of these lines, so a wrong number shows up "
    "here first. When a total looks off, start here and read the rows behind it.";

// Even the very short pieces need their closing blank: without it "never " and "once" would join
// as "neveronce".
constexpr std::string_view kHealthTab =
    "The red-ball staleness board. Red means a page went cold after being cited, or has been crawled and "
    "never "
    "once verified-cited. Amber means it is cooling: citations are thinning out. Grey means there is too "
    "little coverage to judge either way. The board is gated on how much log it has seen, so a short slice "
    "of "
    "log never marks a working page red.";

// The tabs matched by whole label; "events" and "health" match by their beginning instead.
constexpr std::array<Entry, 9> kTabs{{
    {"pages", "Per page: crawls, citations, rendered visits, Google clicks."},
    {"engines", "Per engine: what it took, and what it sent back."},
    {"visits", "Rendered visits — a real browser actually drew the page."},
    {"queries", "From Search Console. What Google thinks you are about."},
    {"intersect",
     "One page, two lines over time: verified citations against GSC index position. Citations rising while "
     "the "
     "rank holds still is priming: engines are using the page before Google rewards it. The dots are "
     "coloured "
     "by rank depth: gold past page 2, orange on page 2, blue on page 1, and green for a citation with no "
     "click "
     "at all. Hover a dot to see the position the page held when it was cited."},
    {"trends",
     "Read-only patterns drawn from every data point: citations over time, the mix of engines, the "
     "crawl-to-cite leading indicator, pages rising and fading, first citations, fan-out clusters and the "
     "subjects rebuilt from them. Nothing here can be edited; each section links to the tab with its "
     "detail."},
    {"fan-out",
     "When one engine pulls several pages inside ~2 minutes, it shredded one prompt into sub-queries and "
     "fetched a page for each. This is that structure, read straight from the logs: which pages travel "
     "together, and what question they were probably answering."},
    {"coverage",
     "Per topic: how much of the answer came from your pages, and which of your sibling pages were passed "
     "over. The passed-over ones are split in two: already crawled but not picked (a selection gap), "
     "and never crawled at all (an indexing gap)."},
    {"methods",
     "Which on-page techniques earn citations. Cited URLs are joined against your private method manifest, "
     "which lives on this computer; nothing is written to the live page."},
}};

// SummaryTip uses this twice: for the labels that report a change or the lack of one, and as the
// fallback for a label that none of its tests recognise.
constexpr std::string_view kSinceLastScan =
    "What moved since your last scan. "
    "Amber and pulsing when a scan found something; a dash when nothing did.";
constexpr std::string_view kTotalCitations =
    "Verified citations across every property. Crawls for training are not in this number: a crawler "
    "reading a page is not an engine using it to answer someone.";
// Reached just by labels without "citation" in them, since SummaryTip tests for that word first.
constexpr std::string_view kLastSevenDays =
    "New verified citations in the last 7 days of log. Momentum, not the running total.";
constexpr std::string_view kProperties = "How many of your sites are in the tarrow.";

}  // namespace

// Callers get a reference to one shared list that lasts until the program exits, so they can keep
// it without copying. The spelling ties this list to kPanels in help_panels.cpp: Panel and Chip
// compare names exactly, so a name changed here and not there would lose its help.
const std::vector<std::string>& Instruments() {
    // A function-local static is built on the first call, and the language guarantees that this
    // happens once even if several threads arrive together. It also leaves no dependence on the
    // order in which globals of different source files are initialised.
    static const std::vector<std::string> names{"Watchlist", "Discovery", "The Lab", "Series",
                                                "Trials",    "Forecast",  "Forced"};
    return names;
}

const std::vector<std::string>& Reports() {
    // These names have to equal the report names in kPanels as well, down to the capitals and the
    // hyphen in "Zero-Click Gap".
    static const std::vector<std::string> names{
        "Funnel", "The Gap",  "Trend",  "Visit Rate", "Zero-Click Gap", "Newly Cited",  "Gone Quiet",
        "Lag",    "Coverage", "Errors", "Crawlers",   "Shadow",         "Contamination"};
    return names;
}

// Unlike Entry, a Tip owns its strings, so this list is built at run time rather than by the
// compiler. That cost falls on the first call; later calls just hand back the reference.
const std::vector<Tip>& Tips() {
    static const std::vector<Tip> tips{
        {"Start here: two files",
         "Drop a raw access log from your web server on the window and press Scan: that alone fills most of "
         "the "
         "application, from the tarrow to the crawler and citation reports. Add a Search Console CSV export "
         "next to it and you also get the Google clicks, the zero-click gap and the queries tab."},
        {"Everything hovers",
         "Every chip, headline number, column header and verdict word explains itself. Rest the pointer on "
         "it "
         "for a moment and the definition appears where the word stands."},
        {"The six INSTRUMENTS are the product",
         "The bright chips (Watchlist, Discovery, The Lab, Series, Trials, Forced) are where you register a "
         "claim before the outcome is known; the log grades it afterwards. The thirteen reports below them "
         "only "
         "describe what has already happened."},
        {"Add the page the day you publish it",
         "Put a page on the Watchlist the day it goes live, so the first crawl and the first citation are "
         "caught from the start. Added later, the early trail is already gone, and Discovery can only say "
         "UNKNOWN about how an engine found it."},
        {"Re-scanning is always safe",
         "Every event is deduplicated, so scanning the same log twice counts nothing twice. Archived and "
         "live "
         "logs can be mixed freely, in any order."},
        {"A crawl is not a citation",
         "Crawlers eat pages to train a model; retrieval agents fetch a page to answer a live question. They "
         "are different systems, and the application never merges them into one row."},
        {"Paste a URL into a chatbot and it counts — unless you say so",
         "When you paste one of your own URLs into a chat, the engine really fetches it, and the log sees a "
         "citation. Register that fetch under Forced and it is named as yours and subtracted from the "
         "count."},
        {"Demo mode for screenshots",
         "Turn on demo mode in the gear menu before you share a screen: hosts and paths become pseudonyms "
         "while every number stays real, and the masthead shows a DEMO badge so nobody mistakes it for the "
         "live view."},
        {"Export the numbers, don't retype them",
         "The gear menu exports counters.json with the current figures. Use it wherever you would otherwise "
         "keep figures by hand, so a copied number is never out of date or mistyped."},
        {"Nothing leaves this computer",
         "There is no account, no cloud and no telemetry: your logs are read here and the results stay here. "
         "The status bar shows where the store file lives."},
        {"Coverage shows what you were passed over FOR",
         "The coverage tab splits each topic's pages into three: pulled into an answer, crawled but skipped, "
         "and never crawled. The middle column is the one to act on: the engine knows those pages and chose "
         "something else."},
    };
    return tips;
}

// Walks the table in order and builds a string just on a hit, so a cell with ordinary content
// costs comparisons but no allocation. Blanks are not trimmed: "CITED " has six characters against
// five and finds nothing.
std::optional<std::string> Word(std::string_view word) {
    for (const Entry& e : kWords)
        if (EqualsUpper(word, e.key)) return std::string(e.text);
    // An absent result keeps "not a known word" apart from a word that has a text.
    return std::nullopt;
}

// Tries the "events" prefix, then the whole labels, then the "health" prefix. Nothing is folded or
// trimmed, so "pages" gives its text while "Pages" falls through to the empty result.
std::string Tab(std::string_view label) {
    // Just the first six characters are looked at, so whatever follows them in the label can
    // change without touching this test.
    if (label.starts_with("events")) return std::string(kEventsTab);
    // No whole-label key begins with "health", so one pass over the table keeps the order of the tests.
    for (const Entry& e : kTabs)
        if (label == e.key) return std::string(e.text);
    if (label.starts_with("health")) return std::string(kHealthTab);
    return {};
}

// The first test that holds wins, so their order matters. "Last 7 Days" becomes "last 7 days", has
// no "citation" in it, matches "7 day" and gets the seven-day text. A label with both "citation"
// and "7 day" gets the text about the total.
std::string SummaryTip(std::string_view label) {
    const std::string l = Core::Text::ToLowerAscii(label);
    // The view points into `l`, which therefore has to be a named variable. A view taken straight
    // from the returned temporary would dangle after this statement. The literals tested below
    // must be lower case, as `s` is.
    const std::string_view s = l;
    // The change tile keeps one text in both its states, even when its label names properties.
    if (s == "no change since last scan" || s.starts_with("changed on ")) return std::string(kSinceLastScan);
    if (s.find("citation") != std::string_view::npos) return std::string(kTotalCitations);
    if (s.find("7 day") != std::string_view::npos) return std::string(kLastSevenDays);
    // The shortened stem matches both "property" and "properties".
    if (s.find("propert") != std::string_view::npos) return std::string(kProperties);
    // The fallback keeps the promise that the result is not empty, so a tile with a new label
    // still gets a tooltip.
    return std::string(kSinceLastScan);
}

}  // namespace Tarrow::App::Help
