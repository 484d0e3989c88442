// The trends tab over stores in the test's own data folder: the report's lines and colours, the
// early read, the scope of the property filter, demo names and the links to other tabs.

#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/demo.h"
#include "core/store/store.h"

#include <QPointer>
#include <QTabWidget>
#include <QtTest>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

struct Cite {
    const char* time;
    const char* label;
    const char* path;
};

// Keys each citation by the number already there: k0, k1 and so on. The map must only grow, or a
// later call could reuse a key and overwrite an entry.
void AddCites(Core::SiteDoc& site, const std::vector<Cite>& cites) {
    for (const Cite& c : cites)
        site.CiteT->insert_or_assign("k" + std::to_string(site.CiteT->size()),
                                     Core::StrList{c.time, c.label, c.path});
}

// Records the crawls of one path per bot. A second call for the same path replaces the first entry
// instead of adding to it.
void AddFetches(Core::SiteDoc& site, const char* path, const std::vector<std::pair<const char*, int>>& bots) {
    Core::IngestDoc ingest;
    for (const auto& [bot, n] : bots) ingest.Bots->insert_or_assign(bot, n);
    site.Ingest->insert_or_assign(path, ingest);
}

Core::SiteDoc& NewSite(Core::TarrowDoc& doc, const char* host) {
    Core::SiteDoc& site = Core::Store::Site(doc, host);
    site.Lines = 1;
    return site;
}

// a.com: 13 verified citations over May and June 2025 (last day 2025-06-30) that fill every
// section; b.com: three more in June, so that the scope shows.
void SaveRich() {
    Core::TarrowDoc doc = Core::Store::Blank();
    // ChatGPT has nine citations, five in May and four in June; Claude has four, all in June. That
    // gives 9 of 13, or 69 %, overall and 4 of 8, or 50 %, for June. /up goes from 1 in May to 3
    // in June, /down from 4 to 1. The two Claude pairs, each 30 seconds apart, are the two
    // fan-outs.
    Core::SiteDoc& a = NewSite(doc, "a.com");
    AddCites(a, {{"2025-05-15T10:00:00", "ChatGPT", "/down"},
                 {"2025-05-15T11:00:00", "ChatGPT", "/down"},
                 {"2025-05-16T10:00:00", "ChatGPT", "/down"},
                 {"2025-05-17T10:00:00", "ChatGPT", "/down"},
                 {"2025-05-20T10:00:00", "ChatGPT", "/up"},
                 {"2025-06-10T10:00:00", "ChatGPT", "/up"},
                 {"2025-06-15T10:00:00", "ChatGPT", "/down"},
                 {"2025-06-20T10:00:00", "ChatGPT", "/up"},
                 {"2025-06-30T15:00:00", "ChatGPT", "/up"},
                 {"2025-06-25T10:00:00", "Claude", "/guides/solar-panels"},
                 {"2025-06-25T10:00:30", "Claude", "/guides/solar-costs"},
                 {"2025-06-28T10:00:00", "Claude", "/guides/solar-panels"},
                 {"2025-06-28T10:00:30", "Claude", "/guides/solar-costs"}});
    // The bots cover each outcome of the crawl section: GPTBot is counted under OpenAI, which is
    // also cited; PerplexityBot and Meta-ExternalAgent crawl without a citation; Applebot has a
    // zero and no citation. Claude gets no bot at all, so its row shows cites without crawls.
    AddFetches(a, "/x", {{"GPTBot", 214}, {"PerplexityBot", 3}, {"Meta-ExternalAgent", 2}, {"Applebot", 0}});
    Core::SiteDoc& b = NewSite(doc, "b.com");
    // One page on three separate days: the citations total rises from 13 to 16, while the fan-outs
    // stay at 2 and the dates stay within those of a.com.
    AddCites(b, {{"2025-06-01T10:00:00", "Perplexity", "/b1"},
                 {"2025-06-02T10:00:00", "Perplexity", "/b1"},
                 {"2025-06-03T10:00:00", "Perplexity", "/b1"}});
    QVERIFY(Core::Store::Save(doc));
}

// Three fan-outs of an unverified label and crawls, but not one verified citation; two fan-outs
// fall in the last 30 days, one in the 30 before.
void SaveFanOutsOnly() {
    // The last day here is 2025-03-02, months before the fixed clock. The 30-day windows are
    // counted back from that day, not from the clock, or no fan-out would fall into either and the
    // subject would lose its arrow.
    Core::TarrowDoc doc = Core::Store::Blank();
    Core::SiteDoc& a = NewSite(doc, "a.com");
    AddCites(a, {{"2025-01-10T10:00:00", "ChatGPT (unverified)", "/guides/solar-costs"},
                 {"2025-01-10T10:00:30", "ChatGPT (unverified)", "/guides/solar-panels"},
                 {"2025-03-01T10:00:00", "ChatGPT (unverified)", "/guides/solar-costs"},
                 {"2025-03-01T10:00:30", "ChatGPT (unverified)", "/guides/solar-panels"},
                 {"2025-03-02T10:00:00", "ChatGPT (unverified)", "/guides/solar-costs"},
                 {"2025-03-02T10:00:10", "ChatGPT (unverified)", "/guides/solar-panels"}});
    AddFetches(a, "/guides/solar-costs", {{"GPTBot", 5}});
    QVERIFY(Core::Store::Save(doc));
}

// Turns a palette colour into its name so that the expected lists stay readable. Any other colour
// comes back as a hex code, which then stands out in a mismatch.
QString Shade(const QColor& c) {
    const std::pair<QColor, const char*> names[] = {
        {Ui::Ink, "ink"},     {Ui::Muted, "muted"}, {Ui::Dim, "dim"},      {Ui::Green, "green"},
        {Ui::Amber, "amber"}, {Ui::Blue, "blue"},   {Ui::Yellow, "yellow"}};
    for (const auto& [colour, name] : names)
        if (colour == c) return name;
    return c.name();
}

// The tab as text: a heading as "# title | link", a line as "[colour] text".
QStringList Transcript(QWidget* tab) {
    QStringList out;
    auto* stack = qobject_cast<Stack*>(tab);
    if (!stack) return {"not a stack"};
    for (QWidget* child : stack->Children()) {
        if (auto* t = qobject_cast<TextBlock*>(child)) {
            out << "[" + Shade(t->Foreground()) + "] " + t->text();
        } else if (auto* row = qobject_cast<Stack*>(child)) {
            QString heading = "# ";
            for (QWidget* part : row->Children()) {
                if (auto* title = qobject_cast<TextBlock*>(part)) heading += title->text();
                if (auto* link = qobject_cast<Button*>(part)) heading += " | " + link->Label()->text();
            }
            out << heading;
        } else {
            // Keeps a place for a widget of an unexpected kind; leaving it out would let the
            // comparison pass.
            out << "?";
        }
    }
    return out;
}

std::unique_ptr<QWidget> Build(MainWindow& w, const std::string& filter) {
    w.Filter = filter;
    return std::unique_ptr<QWidget>(w.TrendsPanel());
}

const QString kRichIntro =
    "[dim] 13 citations, 2 fan-outs across 2 months (2025-05-15 → 2025-06-30). Read-only: states what the "
    "log "
    "shows, leaves the why to you.";

}  // namespace

class TabTrendsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Runs before each test function. The clock is fixed at noon on the day after the last
    // citation of a.com, so the expected dates do not depend on when the tests run.
    void init() { Core::Clock::SetFixed(*Core::Time::ParseIso("2025-07-01T12:00:00")); }
    // Runs after each test, failed or not; otherwise a failing demo test would leave pseudonyms on
    // for those after it.
    void cleanup() {
        Core::Clock::Reset();
        Core::Demo::SetOn(false);
    }

    void FullReportForOneProperty() {
        Testing::DataFolder data;
        SaveRich();
        MainWindow w;
        auto tab = Build(w, "a.com");
        QCOMPARE(tab->objectName(), QString("trendsTab"));
        // ChatGPT first appears on 2025-05-15 and /up on 2025-05-20, both too old for the 14-day
        // section, so only Claude and its two pages are listed there. Crawl lines are green once
        // cited, amber when only crawled and muted when neither. Engine names are padded to 11
        // characters; the longer Meta-ExternalAgent pushes its own line to the right.
        const QStringList expected = {
            kRichIntro,
            "# Citation volume over time | → events",
            "[muted]   2025-05    5 citations",
            "[muted]   2025-06    8 citations",
            "# Engine mix over time | → engines",
            "[ink] overall:  OpenAI 69% of 13 citations over the window",
            "[ink] latest:   2025-06: OpenAI 50% of 8",
            "[muted]   2025-05    OpenAI 5",
            "[muted]   2025-06    OpenAI 4    Claude 4",
            "# Crawl → cite by engine  (who is indexing you before they cite) | → engines",
            "[green]   OpenAI      crawl 214    cite 9     citing",
            "[green]   Claude      crawl 0      cite 4     citing",
            "[amber]   Perplexity  crawl 3      cite 0     crawling, not yet citing",
            "[amber]   Meta-ExternalAgent crawl 2      cite 0     crawling, not yet citing",
            "[muted]   Apple       crawl 0      cite 0     -",
            "# Rising / fading pages  (citations, last 30d vs the 30 before) | → events",
            "[green]   ↑ +2   /up   (3 vs 1)",
            "[green]   ↑ +2   /guides/solar-panels   (2 vs 0)",
            "[green]   ↑ +2   /guides/solar-costs   (2 vs 0)",
            "[amber]   ↓ -3   /down   (1 vs 4)",
            "# First-ever citations  (breakthroughs in the last 14 days)",
            "[blue]   2025-06-25   engine: Claude — first citation",
            "[blue]   2025-06-25   page: /guides/solar-panels",
            "[blue]   2025-06-25   page: /guides/solar-costs",
            "# Pages pulled together  (recurring answer clusters) | → fan-out",
            "[yellow]   2×   /guides/solar-costs   +   /guides/solar-panels",
            "# Subjects behind the citations  (reconstructed from fan-outs — not observed queries) | → "
            "fan-out",
            "[yellow]   2×   solar panels costs   [Claude]",  // both fan-outs in one span: no arrow
        };
        const QStringList got = Transcript(tab.get());
        // QCOMPARE reports just the first entry that differs, so the whole transcript is printed
        // first.
        if (got != expected) qWarning().noquote() << got.join('\n');
        QCOMPARE(got, expected);

        // Lines: monospace 11, wrapping; headings: bold 12 in ink, 12 apart, 12 above and 2 below.
        auto* root = qobject_cast<Stack*>(tab.get());
        QCOMPARE(root->Spacing(), 5);
        QCOMPARE(root->contentsMargins(), QMargins(2, 4, 2, 8));
        // The transcript has matched by now, so child 0 is the intro and child 1 the volume
        // heading; fixed positions would mean nothing before that.
        auto* intro = qobject_cast<TextBlock*>(root->Children().at(0));
        QCOMPARE(intro->objectName(), QString("trendsIntro"));
        QCOMPARE(intro->Size(), 11.0);
        QCOMPARE(intro->Families(), Ui::Mono());
        QVERIFY(intro->wordWrap());
        auto* heading = qobject_cast<Stack*>(root->Children().at(1));
        QCOMPARE(heading->Spacing(), 12);
        QCOMPARE(heading->contentsMargins(), QMargins(0, 12, 0, 2));
        auto* title = qobject_cast<TextBlock*>(heading->Children().at(0));
        QCOMPARE(title->Size(), 12.0);
        QCOMPARE(title->Weight(), 700);
        QCOMPARE(title->Foreground(), Ui::Ink);
    }

    void ScopeFollowsTheFilter() {
        Testing::DataFolder data;
        SaveRich();
        MainWindow w;
        const QString nothing =
            "[muted] No citations or fan-outs yet for this property. Trends fill in as verified answer-time "
            "fetches accumulate — keep feeding logs.";
        const struct {
            const char* filter;
            QString first;
        } cases[] = {
            {"All properties",
             "[dim] 16 citations, 2 fan-outs across 2 months (2025-05-15 → 2025-06-30). Read-only: states "
             "what the "
             "log shows, leaves the why to you."},
            {"",
             "[dim] 16 citations, 2 fan-outs across 2 months (2025-05-15 → 2025-06-30). Read-only: states "
             "what "
             "the log shows, leaves the why to you."},
            {"a.com", kRichIntro},
            {"A.COM", nothing},  // hosts compare case-sensitively
            {"nowhere.example", nothing},
        };
        for (const auto& c : cases) {
            // Transcript copies the texts out, so the panel may be destroyed at the end of this
            // statement.
            const QStringList got = Transcript(Build(w, c.filter).get());
            QVERIFY2(!got.isEmpty() && got.first() == c.first, c.filter);
            if (c.first == nothing) QCOMPARE(got.size(), 1);
        }

        // An empty store gives the one line too.
        Testing::DataFolder empty;
        // The same window now reads the folder opened last, so no store contents may be kept from
        // the builds above.
        QCOMPARE(Transcript(Build(w, "All properties").get()), QStringList{nothing});
    }

    void FanOutsWithoutCitationsAreAnEarlyRead() {
        Testing::DataFolder data;
        SaveFanOutsOnly();
        MainWindow w;
        // Only verified citations feed the count, months and dates, hence the zeros and the bare
        // arrow. The volume and mix headings stay without lines, and the rising and first-ever
        // sections drop out altogether. The fan-outs still count, as three pairs, and their arrow
        // comes from 2 in the last 30 days against 1 before. The subject words follow the order in
        // which the pages were cited, while a pair is listed by path.
        const QStringList expected = {
            "[dim] Early read — 0 citations, 3 fan-outs across 0 month(s) ( → ). Directional only; sharpens "
            "as "
            "more days accumulate.",
            "# Citation volume over time | → events",
            "# Engine mix over time | → engines",
            "# Crawl → cite by engine  (who is indexing you before they cite) | → engines",
            "[amber]   OpenAI      crawl 5      cite 0     crawling, not yet citing",
            "# Pages pulled together  (recurring answer clusters) | → fan-out",
            "[yellow]   3×   /guides/solar-costs   +   /guides/solar-panels",
            "# Subjects behind the citations  (reconstructed from fan-outs — not observed queries) | → "
            "fan-out",
            "[yellow]   3×   solar costs panels   [OpenAI]  ↑",
        };
        const QStringList got = Transcript(Build(w, "All properties").get());
        if (got != expected) qWarning().noquote() << got.join('\n');
        QCOMPARE(got, expected);
    }

    void DemoModeShowsPseudonymousPaths() {
        Testing::DataFolder data;
        SaveRich();
        // Must be on before the panel is built, since the paths are replaced while its lines are
        // put together.
        Core::Demo::SetOn(true);
        MainWindow w;
        const QStringList got = Transcript(Build(w, "a.com").get());
        const QString up = Ui::Q(Core::Demo::Page("/up"));
        const QString panels = Ui::Q(Core::Demo::Page("/guides/solar-panels"));
        const QString costs = Ui::Q(Core::Demo::Page("/guides/solar-costs"));
        // Guards the checks below: they take their expected names from the same function, so they
        // would also pass if it changed nothing.
        QVERIFY(up != "/up");
        QVERIFY(got.contains("[green]   ↑ +2   " + up + "   (3 vs 1)"));
        QVERIFY(got.contains("[blue]   2025-06-25   page: " + panels));
        // The pair is expected in the order of the real paths, costs before panels, as in the
        // report without demo names.
        QVERIFY(got.contains("[yellow]   2×   " + costs + "   +   " + panels));
        // Subjects and engine families are no paths: they stay as they are.
        QVERIFY(got.contains("[yellow]   2×   solar panels costs   [Claude]"));
        QVERIFY(got.contains("[blue]   2025-06-25   engine: Claude — first citation"));
        for (const QString& line : got) QVERIFY2(!line.contains("/guides/"), qPrintable(line));
    }

    void HeadingLinksOpenTheirTab() {
        Testing::DataFolder data;
        SaveRich();
        MainWindow w;
        w.Filter = "a.com";
        w.CurrentPage = MainWindow::Page::Intel;
        w.Refresh();
        const struct {
            const char* link;
            const char* tab;
        } cases[] = {
            {"trendsLink:engines", "engines"},
            {"trendsLink:events · the ballots", "events · the ballots"},
            {"trendsLink:fan-out", "fan-out"},
        };
        for (const auto& c : cases) {
            // Looked up again on each round, because the click of the round before had the whole
            // page rebuilt and the old tab widget destroyed.
            auto* tabs = w.PageHost->findChild<QTabWidget*>("reportTabs");
            QVERIFY(tabs);
            QVERIFY(Testing::OpenTab(w.PageHost, "trends"));
            auto* trends = tabs->findChild<Stack*>("trendsTab");
            QVERIFY(trends);
            auto* link = trends->findChild<Button*>(c.link);
            QVERIFY2(link, c.link);
            // A QPointer turns null when its widget is deleted, which is how the test sees the
            // rebuild.
            const QPointer<QTabWidget> before = tabs;
            QTest::mouseClick(link, Qt::LeftButton);
            // The wanted tab is noted during the click itself; the rebuild comes later, as
            // deleting the page at once would destroy the button still handling the click.
            QCOMPARE(w.IntelTab, std::optional<std::string>(c.tab));
            // The page is rebuilt once the click is over, opened on that tab.
            QTRY_VERIFY(before.isNull());
            tabs = w.PageHost->findChild<QTabWidget*>("reportTabs");
            QCOMPARE(tabs->tabText(tabs->currentIndex()), QString(c.tab));
            QVERIFY(!w.JumpHost && !w.JumpPage);
        }
        // The first-ever section has no link.
        QVERIFY(Testing::OpenTab(w.PageHost, "trends"));
        auto* trends = w.PageHost->findChild<Stack*>("trendsTab");
        // Seven headings, one of them without a link.
        QCOMPARE(trends->findChildren<Button*>().size(), 6);
    }
};

QTEST_MAIN(TabTrendsTest)
#include "tab_trends_test.moc"
