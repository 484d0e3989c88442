// The help texts: the name lists and tips, and how each lookup matches its key.

#include "app/shell/help.h"

#include <QtTest>

#include <set>
#include <string>
#include <vector>

using namespace Tarrow::App;

namespace {

// The text SummaryTip falls back to. The summary test expects it for an empty label, for the
// change tile in its several wordings, and for a label that matches nothing.
const char* const kSinceLastScan =
    "What moved since your last scan. Amber and pulsing when a scan found something; a dash when nothing "
    "did.";
const char* const kProperties = "How many of your sites are in the tarrow.";
// Expected for the label "last 7 days" alone. A label that also mentions citations gets the
// running total's text instead, so the two must stay distinct.
const char* const kSevenDays =
    "New verified citations in the last 7 days of log. Momentum, not the running total.";

// Searching backwards from position 0 can match only at index 0, so this never scans the rest of
// the string. An empty prefix counts as a match. It serves the long texts, where a test pins the
// opening words and leaves the remainder free to change.
bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

// Qt Test runs each private slot as a separate test. A failing QCOMPARE or QVERIFY returns from
// its slot at once, so a check placed early protects the lines below it, and the later slots still
// run.
class HelpTest : public QObject {
    Q_OBJECT
private slots:
    // Order is part of the contract here: vectors compare element by element, so swapping two
    // names fails just as a missing one does. The seven instruments and thirteen reports also give
    // the total of 20 that the next test counts.
    void ListsKeepTheirOrder() {
        const std::vector<std::string> instruments{"Watchlist", "Discovery", "The Lab", "Series",
                                                   "Trials",    "Forecast",  "Forced"};
        const std::vector<std::string> reports{
            "Funnel", "The Gap",  "Trend",  "Visit Rate", "Zero-Click Gap", "Newly Cited",  "Gone Quiet",
            "Lag",    "Coverage", "Errors", "Crawlers",   "Shadow",         "Contamination"};
        QCOMPARE(Help::Instruments(), instruments);
        QCOMPARE(Help::Reports(), reports);

        const std::vector<std::string> titles{"Start here: two files",
                                              "Everything hovers",
                                              "The six INSTRUMENTS are the product",
                                              "Add the page the day you publish it",
                                              "Re-scanning is always safe",
                                              "A crawl is not a citation",
                                              "Paste a URL into a chatbot and it counts — unless you say so",
                                              "Demo mode for screenshots",
                                              "Export the numbers, don't retype them",
                                              "Nothing leaves this computer",
                                              "Coverage shows what you were passed over FOR"};
        // Must come before the loop, which indexes Tips() by the positions of titles. With a
        // shorter list the slot ends here instead of reading past the end.
        QCOMPARE(Help::Tips().size(), size_t(11));
        for (size_t i = 0; i < titles.size(); ++i) {
            QCOMPARE(Help::Tips()[i].Title, titles[i]);
            QVERIFY2(!Help::Tips()[i].Text.empty(), titles[i].c_str());
        }
        // The same objects on every call: the lists are built once.
        QCOMPARE(&Help::Reports(), &Help::Reports());
    }

    // Panel and Chip take the name as it stands, with no folding or trimming, and answer a miss
    // with an empty string. Word and Column differ on both points: they fold case and return an
    // empty optional.
    void PanelsAndChipsMatchTheWholeNameExactly() {
        // Every chip and pill has both texts, and no two panels share one.
        std::set<std::string> panels, chips;
        // Walks pointers to the two lists, so one loop covers instruments and reports without
        // copying either.
        for (const auto* list : {&Help::Instruments(), &Help::Reports()})
            for (const std::string& name : *list) {
                // Emptiness is checked name by name because the set sizes below would not show it:
                // a single empty text is still one distinct value.
                QVERIFY2(!Help::Panel(name).empty(), name.c_str());
                QVERIFY2(!Help::Chip(name).empty(), name.c_str());
                panels.insert(Help::Panel(name));
                chips.insert(Help::Chip(name));
            }
        // 7 instruments plus 13 reports make 20. If two names shared a panel, the set would hold
        // 19. Adding an instrument or report means raising both counts.
        QCOMPARE(panels.size(), size_t(20));
        QCOMPARE(chips.size(), size_t(20));

        QCOMPARE(Help::Chip("Watchlist"),
                 "Follow a page from the day it goes live — published → crawled → cited.");
        QCOMPARE(Help::Chip("Shadow"),
                 "Swarms on one page. Now separates an engine fanning out from a rented proxy pool.");
        QCOMPARE(Help::Chip("Newly Cited"), "First-time citations since the last scan.");
        // The chip and the panel of this name say nearly the same thing in different words, so
        // comparing both in full catches a lookup that reads the wrong one of the two.
        QCOMPARE(Help::Panel("Newly Cited"), "Pages cited for the first time since the previous scan.");
        QCOMPARE(Help::Panel("Coverage"),
                 "Which crawlers have been to which property, and which have never come at all.");
        QVERIFY(StartsWith(Help::Panel("The Gap"), "Citations per arrival, per engine."));
        QVERIFY(
            StartsWith(Help::Panel("Discovery"), "HOW each engine found a watched page — not just when."));
        QVERIFY(StartsWith(Help::Panel("Zero-Click Gap"),
                           "Pages answer engines are using while Google Search sends them nothing."));

        // Near misses: other casing, a trailing space, the empty string, and labels that belong
        // elsewhere in the window. None may fall back to a similar name.
        for (const char* other : {"the gap", "THE GAP", "The Gap ", "", "Tips", "events · the ballots"}) {
            QVERIFY2(Help::Panel(other).empty(), other);
            QVERIFY2(Help::Chip(other).empty(), other);
        }
    }

    // The key is folded to upper case and then compared whole. Thus "One Estate" finds ONE ESTATE,
    // while "CITED " with its trailing space finds nothing.
    void WordsMatchAfterUpperCasing() {
        const char* const words[] = {
            "CITED",         "CRAWLED",   "WAITING",  "EATEN, NEVER USED", "SITEMAP",      "LINK",
            "DIRECT",        "UNKNOWN",   "EARNED",   "READ AND REJECTED", "PARAMETRIC",   "INVISIBLE",
            "WORKED",        "BACKFIRED", "PLATFORM", "NOTHING",           "ANECDOTE",     "WEAK",
            "SUGGESTIVE",    "SOLID",     "MEASURED", "UNPROVEN",          "ENGINE RANGE", "ONE ESTATE",
            "RENTED PROXIES"};
        std::set<std::string> texts;
        for (const char* w : words) {
            const auto text = Help::Word(w);
            // Tests presence before content, and must precede the insert below, which dereferences
            // the optional. The word itself is the failure message, so the log says which one
            // lacks a text.
            QVERIFY2(text && !text->empty(), w);
            texts.insert(*text);
        }
        // One distinct text for each of the 25 words. A definition pasted under two words would
        // leave 24.
        QCOMPARE(texts.size(), size_t(25));

        const std::string cited = "An answer engine fetched it to answer a live question.";
        QCOMPARE(Help::Word("cited"), cited);
        QCOMPARE(Help::Word("Cited"), cited);
        QCOMPARE(Help::Word("eaten, never used"),
                 "Crawled repeatedly, taken into a model, and never once used to answer anything.");
        QCOMPARE(Help::Word("direct"), "It arrived cold — no crawl trail at all. Usually a live retrieval.");
        QCOMPARE(Help::Word("One Estate"),
                 "Many IPs, few networks. One operator's infrastructure — but nothing published. Could be an "
                 "undocumented engine, could be one cloud scraper. Unproven.");

        // Cells of a table ask about every text they show; only the twenty-five words answer.
        for (const char* other :
             {"", "CONFOUNDED", "NEW", "CITED ", " CITED", "EATEN NEVER USED", "yes", "—"})
            QVERIFY2(!Help::Word(other).has_value(), other);
    }

    // Headers are folded to lower case and then matched whole, so a view may capitalise them as it
    // likes. Several headers may share a text, which is why this test compares pairs instead of
    // counting distinct texts as the others do.
    void ColumnsMatchAfterLowerCasing() {
        struct Case {
            const char* header;
            const char* text;
        };
        // Mixed casing on purpose: "When (UTC)" and "CITES" can match only if the lookup folds
        // them. "Requests" and "hits" are two headers with one text, as are "first citation" and
        // "First Cited".
        const Case cases[] = {
            {"When (UTC)", "Timestamp as the server wrote it. Your logs are UTC; this is not converted."},
            {"CITES", "Verified citations. Spoofed and unverifiable events are excluded."},
            {"Engine", "The answer engine. Unverifiable ones are shown but never counted."},
            {"95% Interval", "Wilson interval. Wide means you do not have enough runs yet."},
            {"n", "Sample size. Under ten runs, treat the rate as a hint."},
            {"Requests", "Raw hits. Not citations."},
            {"hits", "Raw hits. Not citations."},
            {"first citation", "The first time any engine used this page to answer something."},
            {"First Cited", "The first time any engine used this page to answer something."},
            {"google clicks", "Google Search clicks, from your Search Console export."},
            {"CLICKS", "Google Search clicks, from your Search Console export."},
            {"contribution", "Pulled ÷ bench. How much of the topic's answer surface came from you."},
            {"status", "WAITING → CRAWLED → CITED. Hover the word itself for what it means."},
            {"Verdict", "What the log says happened. Hover the word itself for the definition."},
        };
        for (const Case& c : cases) QCOMPARE(Help::Column(c.header), std::string(c.text));

        QCOMPARE(Help::Column("Page"), Help::Column("page"));
        // Needed beside the comparison above, since two empty optionals are equal too and would
        // let it pass with no text for either spelling.
        QVERIFY(Help::Column("page").has_value());
        QVERIFY(StartsWith(*Help::Column("Likely Subject"), "INFERRED, not measured."));
        // Non-ASCII text in a header is kept as it is while the letters fold.
        QCOMPARE(Help::Column("→ Cited"), Help::Column("→ cited"));
        QVERIFY(Help::Column("→ cited").has_value());

        // "when" misses although "When (UTC)" has a text, so part of a header is not enough. The
        // long header starts with "page" and misses as well, which rules out matching by prefix.
        for (const char* other : {"", "topic", "when", "page ", "pages retrieved together (= sub-queries)"})
            QVERIFY2(!Help::Column(other).has_value(), other);
    }

    // Two labels carry a suffix after their key and match by how they begin; the rest must match
    // in full. Case counts in both, and a miss gives an empty string.
    void TabsMatchByBeginningOrWholeLabel() {
        const std::string events = Help::Tab("events");
        const std::string health = Help::Tab("health");
        // Pins the openings of the two texts first, because the table below uses them as expected
        // values. Without this, two empty answers would agree with each other.
        QVERIFY(StartsWith(
            events, "Every counted event, one line each, with the IP and the agent that produced it."));
        QVERIFY(StartsWith(health, "The red-ball staleness board."));

        struct Case {
            const char* label;
            std::string text;
        };
        // An empty text marks a label that must have no tooltip. "events · the ballots" gets the
        // text of "events", whereas "pages " fails on one trailing space and "Pages" on its
        // capital.
        const Case cases[] = {
            {"events · the ballots", events},
            {"health · red ball", health},
            {"pages", "Per page: crawls, citations, rendered visits, Google clicks."},
            {"engines", "Per engine: what it took, and what it sent back."},
            {"visits", "Rendered visits — a real browser actually drew the page."},
            {"queries", "From Search Console. What Google thinks you are about."},
            {"Pages", ""},
            {"Events", ""},
            {"pages ", ""},
            {"", ""},
            {"topic", ""},
        };
        for (const Case& c : cases) QCOMPARE(Help::Tab(c.label), c.text);

        QVERIFY(StartsWith(Help::Tab("intersect"),
                           "One page, two lines over time: verified citations against GSC index position."));
        QVERIFY(StartsWith(Help::Tab("methods"), "Which on-page techniques earn citations."));
        // Every tab a view can show has its own tooltip.
        std::set<std::string> texts;
        for (const char* label :
             {"events · the ballots", "pages", "health · red ball", "intersect", "engines", "fan-out",
              "trends", "coverage", "methods", "visits", "queries"}) {
            QVERIFY2(!Help::Tab(label).empty(), label);
            texts.insert(Help::Tab(label));
        }
        // Eleven labels, eleven different texts. A new tab needs a label in the loop above and a
        // higher count here.
        QCOMPARE(texts.size(), size_t(11));
    }

    // Unlike the other lookups this one has no miss: an unknown label receives the text about
    // changes since the last scan.
    void SummaryTipIsNeverEmpty() {
        const std::string total = Help::SummaryTip("verified citations");
        QVERIFY(StartsWith(total, "Verified citations across every property."));
        struct Case {
            const char* label;
            std::string text;
        };
        // Some labels fit more than one text, so these rows fix the precedence. "citations in the
        // last 7 days" goes to the total, not the seven-day text, and "changed on 2 properties"
        // keeps the change text, not the one for properties. Casing is ignored, as "Citation"
        // shows.
        const Case cases[] = {
            {"", kSinceLastScan},
            {"no change since last scan", kSinceLastScan},
            {"No Change Since Last Scan", kSinceLastScan},
            // The change tile names properties, but keeps its own text.
            {"changed on 2 properties", kSinceLastScan},
            {"changed on 1 property", kSinceLastScan},
            {"last 7 days", kSevenDays},
            {"properties", kProperties},
            {"property", kProperties},
            {"citations in the last 7 days", total},
            {"Citation", total},
            {"changed", kSinceLastScan},
            {"something else", kSinceLastScan},
        };
        for (const Case& c : cases) QCOMPARE(Help::SummaryTip(c.label), c.text);
    }
};

// Supplies main and runs the slots of the class. The moc include has to follow the class
// definition, because a Q_OBJECT class declared in a .cpp file gets its meta-object code from
// there.
QTEST_MAIN(HelpTest)
#include "help_test.moc"
