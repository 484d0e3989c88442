// The help of the twenty INTELLIGENCE panels: one line for the chip or pill, a paragraph for the
// open panel's title.

#include "app/shell/help.h"

#include <array>

namespace Tarrow::App::Help {

namespace {

// Keeps the short and the long help of a panel in one row, so that both are found under the same
// name and a panel cannot have one without a place for the other. The views refer to string
// literals, so a row stays valid for the whole run of the program.
struct PanelHelp {
    // The lookup key, compared exactly. It has to equal the name that Instruments() or Reports()
    // in help.cpp gives for the same panel, including capitals, blanks and hyphens.
    std::string_view name;
    // Returned by Chip. It is kept to a line or so, while the longer explanation goes in `panel`.
    std::string_view chip;
    // Returned by Panel. The stage and verdict words explained here also have rows of their own in
    // kWords in help.cpp, so a change in what such a word means has to be made in both places.
    std::string_view panel;
};

// The seven instruments come first and the thirteen reports after them, in the same order as the
// lists in help.cpp. The lookup goes by name, so the order is for the reader; the names are what
// must agree. The size is 7 + 13 = 20 and has to grow with a new panel. The names share no space
// with the report tabs: "Coverage" here is about which crawler came to which property, while the
// tab "coverage" in help.cpp is about topics and has a different text.
constexpr std::array<PanelHelp, 20> kPanels{{
    // The seven instruments.
    {"Watchlist", "Follow a page from the day it goes live — published → crawled → cited.",
     "Pages you are following from the day they went live. Each one moves through three stages, "
     "PUBLISHED → CRAWLED → CITED, and the panel shows how long each step took. Add a page on its first day: "
     "a page added later has already lost the start of its trail. Its status reads WAITING (nothing has "
     "crawled it yet), CRAWLED (a crawler fetched it, no engine has used it), EATEN, NEVER USED (crawled "
     "again and again, never once used to answer) or CITED (an answer engine fetched it for a live "
     "question)."},
    {"Discovery", "HOW each engine found the page: sitemap, link, or cold.",
     "HOW each engine found a watched page — not just when. SITEMAP: it fetched /sitemap.xml before it ever "
     "fetched the page. LINK: no sitemap fetch, but it crawled a page that links to it first. DIRECT: it "
     "arrived cold, with no crawl trail at all, which usually means a live retrieval. UNKNOWN: the log does "
     "not reach back far enough to say. The verdict is worked out at scan time, from the log as it stood "
     "then, and is never revised afterwards."},
    {"The Lab", "Register a question before you ask it. The log grades you.",
     "Register a question BEFORE you ask it. A prediction written down and dated before the outcome is what "
     "separates a finding from a story told afterwards. Ask the engine yourself; the log then shows what it "
     "actually did. EARNED: it fetched your page to answer. READ AND REJECTED: it fetched your page and "
     "answered without it. PARAMETRIC: it answered from memory and fetched nothing. INVISIBLE: it fetched "
     "somebody else's page, not yours."},
    {"Series", "The same question, run repeatedly. Anecdote or solid?",
     "The same registered question, run again and again. One run is an anecdote; around twenty runs give a "
     "fetch rate with a 95% confidence interval around it. As runs pile up the label moves from anecdote to "
     "weak, suggestive and finally solid, once the interval is narrow enough for the rate to hold up."},
    {"Trials", "Register a page change before you make it. Control arm included.",
     "Register a page CHANGE before you make it. The trial compares the citations of the page you changed "
     "with those of untouched control pages over the same days (a difference-in-differences), so a shift "
     "that hit everything is not credited to you. WORKED: citations rose on your page and not on the "
     "controls. BACKFIRED: they fell on your page and not on the controls. PLATFORM: everything moved "
     "together. NOTHING: no detectable change, the honest and most common result."},
    {"Forecast", "A dated prediction about a CRAWLER. Register it, then act. The log grades you.",
     "Every forecast asks one question: WILL CRAWLER X FETCH PAGE Y WITHIN N HOURS OF ME DOING Z? It is a "
     "yes-or-no event with a deadline, and it can be answered because the fetch lands in your own log. "
     "Register the forecast first, then make the change and mark it done; the application enforces that "
     "order, so the clock only starts once the prediction is stamped. DEAD ON ARRIVAL (the crawler came "
     "before the change) and CONFOUNDED (it came on cue, but so did a page you never touched) are the "
     "verdicts that prove you wrong, and they are what make a confirmed forecast mean something."},
    {"Forced", "Citations you caused by pasting a URL. Named and subtracted.",
     "Citations a human caused by pasting a URL into a chat. The fetches are real: the engine did go and "
     "read "
     "the page. But you asked for them, so they are named here and subtracted from the count instead of "
     "passing for interest the engine showed on its own."},
    // The thirteen reports.
    {"Funnel", "Crawled → cited → visited. Where pages fall out.",
     "Crawled → cited → visited, as a shape. Each bar is the number of pages that reached that stage, so the "
     "step where the bars shrink is where your pages fall out."},
    {"The Gap", "Citations per arrival, per engine.",
     "Citations per arrival, per engine. It shows how often being read by an engine turns into a person "
     "arriving at your site. Google AI Overview appears on both sides of the ratio. Spoofed and unverified "
     "events are left out of the citations and reported instead as a verification rate, so the ratio rests "
     "on evidence only."},
    {"Trend", "Citations over time.",
     "Citations over time. The sparkline shows at a glance whether the count is going anywhere: climbing, "
     "flat or fading."},
    {"Visit Rate", "How often a citation turns into a rendered visit.",
     "Per engine, how often a citation was followed by a real browser rendering the page. Engines whose "
     "fetches cannot be verified are shown for completeness but not counted in the rate."},
    {"Zero-Click Gap", "Cited by engines, ignored by Google Search.",
     "Pages answer engines are using while Google Search sends them nothing. This traffic never reaches your "
     "analytics, because nobody clicks through to be counted. It is the most useful list in the "
     "application: these pages are already working for you, unseen."},
    {"Newly Cited", "First-time citations since the last scan.",
     "Pages cited for the first time since the previous scan."},
    {"Gone Quiet", "Was cited. Isn't any more.",
     "Pages that were being cited and have stopped. Either the page has gone stale or something else now "
     "answers in its place."},
    {"Lag", "Crawl → first citation, in days.",
     "From a crawler eating a page to the first engine citing it. Shown in days, per page: how long it took "
     "for something read into a model to come back out as an answer."},
    {"Coverage", "Which crawler has been to which property.",
     "Which crawlers have been to which property, and which have never come at all."},
    {"Errors", "5xx served to a crawler.",
     "5xx you served to a crawler. It came, got nothing, and may not come back soon; a page that errors at "
     "the wrong moment can miss a whole crawl cycle."},
    {"Crawlers", "Every agent seen, first and last sighting.",
     "Every non-human agent seen, with first and last sighting. Agents that arrived only "
     "recently are flagged as new."},
    {"Shadow", "Swarms on one page. Now separates an engine fanning out from a rented proxy pool.",
     "A swarm of IPs hitting one page in one window, none of them loading a single asset. Such a swarm may "
     "be "
     "an answer engine fanning out, or a scraper behind a rented proxy pool. Two tests tell them apart: "
     "KNOWN "
     "RANGE (are the IPs in a range an engine publishes?) and DISPERSION (how many distinct networks the "
     "distinct IPs come from). The panel stays UNPROVEN and is never counted anywhere, not even a swarm "
     "marked ENGINE RANGE."},
    {"Contamination", "What was thrown out before counting, and why.",
     "Lines thrown out before counting: your own visits, your tooling, scanners, non-browser agents. Naming "
     "exactly what was excluded, and why, is what makes everything that was kept evidence."},
}};

// The one place where panel names are matched, so Panel and Chip cannot come to follow different
// rules. It returns a pointer into kPanels, which nobody has to free and which stays valid because
// the table is a constant at namespace scope. Null means that no panel has this name, and both
// callers test for it before reading a field.
const PanelHelp* Find(std::string_view name) {
    // The loop variable has to be a reference. With a copy, &p would point to a local that is gone
    // once the function returns, and the callers would read a dead object.
    for (const PanelHelp& p : kPanels)
        if (p.name == name) return &p;
    // Reached by a name in the wrong case as well: "watchlist" does not equal "Watchlist".
    return nullptr;
}

}  // namespace

// Gives a copy of the long text, so the caller's string is independent of the table.
// Panel("Funnel") returns the paragraph about the bars, while an unknown name returns the empty
// text.
std::string Panel(std::string_view name) {
    const PanelHelp* p = Find(name);
    // The null test has to come first, since Find returns null for an unknown name and p->panel
    // would then be undefined behaviour. The explicit std::string is needed because a string_view
    // does not convert to one implicitly.
    return p ? std::string(p->panel) : std::string();
}

// Differs from Panel just in the field it reads. For a name that Panel knows, this finds the same
// row, so the chip and the title of the opened panel describe the same thing.
std::string Chip(std::string_view name) {
    const PanelHelp* p = Find(name);
    // An unknown name gives the empty text here too, which the caller can pass on without a test
    // of its own, as the header defines it to mean "no help here".
    return p ? std::string(p->chip) : std::string();
}

}  // namespace Tarrow::App::Help
