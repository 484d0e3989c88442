// The Watchlist, Discovery and Forced citations panels over a store and a watchlist in the test's
// data folder.

#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/demo.h"
#include "core/instruments/watch.h"
#include "core/store/store.h"

#include <QApplication>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// Checks three panels: one follows watched pages from publication to crawl and citation, one tells
// how each engine found them, and one lists citations that don't count. The first two combine log
// data saved in the store with a separate watchlist, and they show later changes to either without
// a new window refresh. The third works from the summary the window keeps from its last refresh.
// Days quiet are measured to this fixed time, so the fixture's dates and the expected figures must
// move together with it.
const char* const kNow = "2025-03-01T14:05:09";

// Makes a std::string of each literal before adding it, so the list entries are texts and not
// pointers.
Core::StrList L(std::initializer_list<const char*> texts) {
    Core::StrList out;
    for (const char* t : texts) out.emplace_back(std::string(t));
    return out;
}

// Five watched pages, newest publication first once listed:
//   a.com/p1  published 02-20, crawled 6 hours later, cited by ChatGPT 1.5 days after, 3 sent
//   a.com/p2  published 02-10, crawled 36 hours later and five times, never cited: eaten
//   b.com/p3  published 02-01, crawled and first cited (Perplexity) before that, last cited 14.6 days ago
//   a.com/p4  published 01-01, cited by Perplexity exactly 14 days ago
//   c.com/p5  no readable publication day and no property in the store
void SaveWatchFixture() {
    Core::TarrowDoc doc = Core::Store::Blank();
    // The reference should be used before another host is looked up, since adding a site may move
    // the others. The verdicts of a.com below are therefore finished before b.com is touched.
    auto site = [&](const char* host) -> Core::SiteDoc& {
        Core::SiteDoc& s = Core::Store::Site(doc, host);
        s.Lines = 1;
        return s;
    };
    // Records the first crawl time and one bot's number of fetches for a page. A second call for
    // the same page would replace the first record, not add to it.
    auto ingest = [&](const char* host, const char* path, const char* first, int fetches) {
        Core::IngestDoc in;
        in.First = first;
        in.Bots->insert_or_assign("GPTBot", fetches);
        site(host).Ingest->insert_or_assign(path, in);
    };
    // Shared by all the cite calls, so the two citations of /p3 get separate keys and both are
    // kept.
    int key = 0;
    // The stored order is time, engine, path, which differs from the order of the parameters.
    auto cite = [&](const char* host, const char* path, const char* at, const char* engine) {
        site(host).CiteT->insert_or_assign("k" + std::to_string(++key), L({at, engine, path}));
    };
    ingest("a.com", "/p1", "2025-02-20T06:00:00", 1);
    cite("a.com", "/p1", "2025-02-21T12:00:00", "ChatGPT");
    // These arrivals fill the SENT column. No citation counter is set for the page, yet the
    // watchlist shows 1 citation, because it counts the timeline entries.
    Core::Store::Page(site("a.com"), "/p1").Arr->insert_or_assign("ChatGPT", 3);
    // Publication is taken as midnight of its day, so noon on 02-11 is 36 hours after 02-10.
    ingest("a.com", "/p2", "2025-02-11T12:00:00", 5);
    ingest("b.com", "/p3", "2025-01-30T00:00:00", 1);
    cite("b.com", "/p3", "2025-01-31T00:00:00", "Perplexity");
    // This citation is 14 days, 14 hours and 24 minutes before kNow, or 14.6 days: it shows as 15d
    // and is past the two-week limit.
    cite("b.com", "/p3", "2025-02-14T23:41:09", "ChatGPT");
    // Exactly 14 days before kNow to the second, the edge of the limit at which the quiet count is
    // not yet coloured. /p4 has no crawl record, so its crawl gap stays a dash.
    cite("a.com", "/p4", "2025-02-15T14:05:09", "Perplexity");
    // Verdicts; /other is not watched.
    auto& disc = *site("a.com").Disc;
    // The key joins path and bot with a bar, and the value holds time, way of discovery, kind of
    // bot and evidence.
    disc.insert_or_assign("/p1|ChatGPT-User",
                          L({"2025-02-23T00:00:00", "Direct", "retrieval agent", "asked"}));
    disc.insert_or_assign("/p1|GPTBot", L({"2025-02-20T06:00:00", "Sitemap", "crawler", "sitemap first"}));
    disc.insert_or_assign("/p2|ClaudeBot", L({"2025-02-11T12:00:00", "Link", "crawler", "from /p1"}));
    disc.insert_or_assign("/other|GPTBot", L({"2025-02-11T12:00:00", "Link", "crawler", "x"}));
    site("b.com").Disc->insert_or_assign("/p3|Bingbot", L({"", "Unknown", "crawler", "log too short"}));
    // QVERIFY returns from this helper if the save fails, so the watchlist below stays empty and
    // the calling test has its failure recorded.
    QVERIFY(Core::Store::Save(doc));

    // The pages are added out of date order on purpose, so the expected order /p1 to /p5 shows
    // that the panel sorts by publication day. "soon" is not a date, which puts /p5 last and
    // leaves it without day counts.
    Core::Watch::Add("a.com", "/p4", "2025-01-01", std::nullopt);
    Core::Watch::Add("c.com", "/p5", "soon", std::nullopt);
    Core::Watch::Add("b.com", "/p3", "2025-02-01", std::nullopt);
    Core::Watch::Add("a.com", "/p1", "2025-02-20", std::nullopt);
    Core::Watch::Add("a.com", "/p2", "2025-02-10", "eaten");
}

// A built panel that also reads its named notes.
struct Built : Testing::Built {
    using Testing::Built::Built;
    // A missing note gives a readable placeholder, so a comparison fails with a message instead of
    // reading through a null pointer.
    QString Note(const char* name) const {
        TextBlock* t = Text(name);
        return t ? t->text() : QString("(no note)");
    }
};

using Testing::Column;
using Testing::Line;
using Testing::Names;
using Testing::Titles;

}  // namespace

// The tests share no window or store: each makes its own data folder, and the slots below set the
// clock before each test and put the shared state back after it.
class PanelsWatchTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    void init() { Core::Clock::SetFixed(*Core::Time::ParseIso(kNow)); }
    // Two tests change process-wide state beyond the clock or rely on its default, so demo mode is
    // turned off even when a test stops early.
    void cleanup() {
        Core::Demo::SetOn(false);
        Core::Clock::Reset();
    }

    void HeadersAndLayout() {
        Testing::DataFolder data;
        SaveWatchFixture();
        MainWindow w;
        w.Refresh();
        // These panels carry notes beside the table, so each case also gives the object name by
        // which its table is found.
        struct Case {
            Panels::Builder build;
            const char* table;
            QStringList headers;
            std::vector<int> widths;  // on a 1000-pixel line
            std::vector<bool> right;
        };
        // Both width lists add up to 1000, and each alignment list has one flag per header, which
        // the loop below depends on to reach each column.
        const Case cases[] = {
            {&Panels::WatchlistPanel,
             "watchTable",
             {"PAGE", "PROPERTY", "STATUS", "→ CRAWLED", "→ CITED", "FIRST BY", "CITES", "SENT", "QUIET"},
             {195, 150, 155, 90, 90, 130, 60, 60, 70},
             {false, false, false, true, true, false, true, true, true}},
            {&Panels::DiscoveryPanel,
             "discoveryTable",
             {"ENGINE", "KIND", "FOUND IT VIA", "LAG", "PAGE", "ON THE EVIDENCE OF"},
             {150, 130, 110, 70, 190, 350},
             {false, false, false, true, false, false}},
        };
        for (const Case& c : cases) {
            Built p(c.build(w));
            // Neither panel offers a CSV kind.
            QVERIFY(!p.r.CsvKind);
            TableBase* t = p.Table(c.table);
            QVERIFY2(t, c.table);
            QCOMPARE(Titles(t), c.headers);
            QCOMPARE(t->Widths(1000), c.widths);
            // -1 means no column is chosen for sorting, so the rows stand in the order the panel
            // gave them.
            QCOMPARE(t->SortColumn(), -1);
            const QAbstractItemModel* m = t->RowList()->model();
            // The alignment checks read the first row, so the table must not be empty.
            QVERIFY(m->rowCount() > 0);
            for (size_t i = 0; i < c.right.size(); ++i) {
                const auto align =
                    static_cast<Qt::Alignment>(m->index(0, int(i)).data(Qt::TextAlignmentRole).toInt());
                QCOMPARE(bool(align & Qt::AlignRight), bool(c.right[i]));
            }
        }
    }

    void WatchlistRowsColoursAndNote() {
        Testing::DataFolder data;
        SaveWatchFixture();
        MainWindow w;
        w.Refresh();
        Built p(Panels::WatchlistPanel(w));
        QCOMPARE(p.r.Title, std::string("Watchlist"));
        QCOMPARE(p.r.Verdict, std::string("TRACKING"));
        QCOMPARE(Ui::Q(p.r.Subtitle),
                 QString("Specific pages, followed from the day they go live. Published → crawled → cited, "
                         "with the gaps."));
        TableBase* t = p.Table("watchTable");
        QVERIFY(t);
        QCOMPARE(Column(t, 0), QStringList({"/p1", "/p2", "/p3", "/p4", "/p5"}));
        // From midnight on 02-20 the crawl at 06:00 is 6 hours later and the citation at noon on
        // 02-21 is 1.5 days later. That citation is 8 days and 2 hours old, shown as 8d.
        QCOMPARE(Line(t, 0), QStringList({"/p1", "a.com", "CITED", "6h", "1.5d", "ChatGPT", "1", "3", "8d"}));
        // Five fetches and no citation give this status. The 36-hour gap is written in days here,
        // while the discovery table writes the same gap in hours.
        QCOMPARE(Line(t, 1),
                 QStringList({"/p2", "a.com", "EATEN, NEVER USED", "1.5d", "—", "—", "0", "0", "—"}));
        // Logged before the publication day: no day counts.
        QCOMPARE(Line(t, 2), QStringList({"/p3", "b.com", "CITED", "—", "—", "Perplexity", "2", "0", "15d"}));
        // From 01-01 to 02-15 is 45 days, and 14:05:09 adds almost 0.6 of a day.
        QCOMPARE(Line(t, 3),
                 QStringList({"/p4", "a.com", "CITED", "—", "45.6d", "Perplexity", "1", "0", "14d"}));
        // c.com has no site in the store, yet its watched page still gets a row, with zeros and
        // dashes.
        QCOMPARE(Line(t, 4), QStringList({"/p5", "c.com", "WAITING", "—", "—", "—", "0", "0", "—"}));

        QCOMPARE(Column(t, 2, Qt::ForegroundRole),
                 Names({Ui::Green, Ui::Red, Ui::Green, Ui::Green, Ui::Muted}));
        // The colour follows the day count and not the status: /p3 is cited, but its dash stays
        // muted.
        QCOMPARE(Column(t, 4, Qt::ForegroundRole),
                 Names({Ui::Green, Ui::Muted, Ui::Muted, Ui::Green, Ui::Muted}));
        // 14.6 days is past a fortnight, exactly 14 is not.
        QCOMPARE(Column(t, 8, Qt::ForegroundRole),
                 Names({Ui::Muted, Ui::Muted, Ui::Amber, Ui::Muted, Ui::Muted}));

        // Absent counts sort last under the day columns and first under quiet.
        t->SortBy(3);
        // /p1 has 0.25 days and /p2 has 1.5. The three pages without a count keep their earlier
        // order behind them.
        QCOMPARE(Column(t, 0), QStringList({"/p1", "/p2", "/p3", "/p4", "/p5"}));
        t->SortBy(8);
        // /p2 and /p5 were never cited and come first, then 8, 14 and 14.6 days. The key is the
        // exact time span or at least orders like it, so /p4 stays ahead of /p3.
        QCOMPARE(Column(t, 0), QStringList({"/p2", "/p5", "/p1", "/p4", "/p3"}));
        t->SortBy(5);
        QCOMPARE(Column(t, 5), QStringList({"—", "—", "ChatGPT", "Perplexity", "Perplexity"}));

        // The opening and the closing sentences are checked, so the wording between them can
        // change freely.
        QVERIFY(p.Note("watchNote").startsWith("PUBLISHED → CRAWLED → CITED."));
        QVERIFY(p.Note("watchNote")
                    .endsWith("An index crawler eating the page is NOT a citation. 1 watched page has been "
                              "crawled repeatedly and "
                              "never once cited — which is the largest category on most sites, and the one "
                              "an aggregate view hides "
                              "completely."));

        // Demo mode shows pseudonyms; the sort keys stay the stored texts.
        Core::Demo::SetOn(true);
        // The panel is built again without a window refresh, which is enough for the pseudonyms to
        // appear.
        Built demo(Panels::WatchlistPanel(w));
        const QStringList pages = Column(demo.Table("watchTable"), 0);
        QCOMPARE(pages.first(), Ui::Q(Core::Demo::Page("/p1")));
        QCOMPARE(Column(demo.Table("watchTable"), 1).first(), Ui::Q(Core::Demo::Host("a.com")));
    }

    void WatchlistNoteCountsEatenPages() {
        Testing::DataFolder data;
        SaveWatchFixture();
        MainWindow w;
        w.Refresh();
        // The cases run in order on the same store and watchlist, each starting from what the one
        // before left behind.
        struct Case {
            const char* change;  // page to drop from the list, or to add as a second eaten one
            QString tail;
        };
        // Watched but without any log record, so the first case still counts /p2 alone. It becomes
        // the second eaten page when the "add" case stores its fetches.
        Core::Watch::Add("a.com", "/p2b", "2025-02-10", std::nullopt);  // not in the store yet: WAITING
        const Case cases[] = {
            {nullptr, "1 watched page has been crawled repeatedly"},
            {"add", "2 watched pages have been crawled repeatedly"},
            {"drop", "Use ‘Watch a page’ to add or remove."},
        };
        for (const Case& c : cases) {
            if (c.change && std::string(c.change) == "add") {
                // Loads the saved store and adds to it. Starting from a blank one would wipe out
                // the fixture, including the fetches that make /p2 count as eaten.
                Core::TarrowDoc doc = Core::Store::Load();
                Core::IngestDoc in;
                in.First = "2025-02-12T00:00:00";
                // Three fetches and no citation are enough to count as crawled repeatedly.
                in.Bots->insert_or_assign("GPTBot", 3);
                Core::Store::Site(doc, "a.com").Ingest->insert_or_assign("/p2b", in);
                QVERIFY(Core::Store::Save(doc));
            }
            if (c.change && std::string(c.change) == "drop") {
                // Both pages stay in the store and just leave the watchlist. The count must fall
                // to none all the same, which shows that unwatched pages are left out.
                Core::Watch::Remove("a.com", "/p2");
                Core::Watch::Remove("a.com", "/p2b");
            }
            // Built anew in each case with no Refresh in between, so the note must reflect the
            // store and watchlist as they are now.
            Built p(Panels::WatchlistPanel(w));
            const QString note = p.Note("watchNote");
            QVERIFY2(note.contains("An index crawler eating the page is NOT a citation. " + c.tail),
                     qPrintable(note));
        }
    }

    void EmptyWatchlistInvitesBoth() {
        Testing::DataFolder data;
        SaveWatchFixture();
        // The store keeps its log data, so the panels must turn out empty because nothing is
        // watched. Pages are removed by host and path together: /p5 is watched under c.com, so the
        // a.com call doesn't match it and it gets its own call below.
        for (const char* page : {"/p1", "/p2", "/p4", "/p5"}) Core::Watch::Remove("a.com", page);
        Core::Watch::Remove("b.com", "/p3");
        Core::Watch::Remove("c.com", "/p5");
        MainWindow w;
        w.Refresh();

        // With nothing watched the table stays in place without rows, and the button and note tell
        // the user how to begin.
        Built watch(Panels::WatchlistPanel(w));
        QCOMPARE(watch.r.Verdict, std::string("WAITING"));
        QVERIFY(Testing::FindButton(watch.body.get(), "+ Watch a page"));
        QCOMPARE(watch.Table("watchTable")->RowList()->model()->rowCount(), 0);
        QVERIFY(
            watch.Note("watchNote").startsWith("Publish a page, add it here with the date it went live,"));

        // The fixture's verdicts are still stored, but none belongs to a watched page, so the
        // table is empty.
        Built disc(Panels::DiscoveryPanel(w));
        QCOMPARE(disc.r.Title, std::string("Discovery"));
        QCOMPARE(disc.r.Verdict, std::string("WAITING"));
        QCOMPARE(disc.Table("discoveryTable")->RowList()->model()->rowCount(), 0);
        QVERIFY(disc.Note("discoveryNote").startsWith("Watch a page, then scan."));

        // A page watched but never scanned waits in Watchlist and has no verdicts.
        Core::Watch::Add("new.com", "/fresh", "2025-03-01", std::nullopt);
        Built one(Panels::WatchlistPanel(w));
        QCOMPARE(Line(one.Table("watchTable"), 0),
                 QStringList({"/fresh", "new.com", "WAITING", "—", "—", "—", "0", "0", "—"}));
        // A row in the table isn't enough to change the verdict: it stays WAITING while the sole
        // page has neither crawl nor citation.
        QCOMPARE(one.r.Verdict, std::string("WAITING"));
        Built none(Panels::DiscoveryPanel(w));
        QCOMPARE(none.Table("discoveryTable")->RowList()->model()->rowCount(), 0);
    }

    void WatchButtonStartsTheFlowAfterTheClick() {
        Testing::DataFolder data;
        SaveWatchFixture();
        MainWindow w;
        // The page and panel are chosen before Refresh, which then builds the panel inside
        // PageHost where the button is looked up.
        w.CurrentPage = MainWindow::Page::Intel;
        w.SelectedPanel = "Watchlist";
        w.Refresh();
        auto* button = w.PageHost->findChild<Button*>("watchButton");
        QVERIFY(button);
        QCOMPARE(button->Label()->text(), QString("+ Watch a page"));
        QCOMPARE(button->Background(), Ui::Hex("#2f2440"));
        // The flow's dialog opens once the click is over; close it and note its title.
        QString opened;
        // A modal dialog runs its own event loop and would hold the test until someone closed it.
        // Timers still fire in that loop, so this one can close the dialog from within.
        QTimer closer;
        // Fires again and again, so a tick before the dialog appears does no harm. The title is
        // read before closing, while the dialog surely exists.
        connect(&closer, &QTimer::timeout, [&opened] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                opened = m->windowTitle();
                m->close();
            }
        });
        // Must run before the click, or nothing would be there to close the dialog.
        closer.start(20);
        button->click();
        // The flow starts after the click has returned, so events are processed for up to 5
        // seconds until the timer has noted a title.
        QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty(), 5000);
        QCOMPARE(opened, QString("Watchlist"));
        // Gives the flow time to finish after its dialog has closed, before the window is checked
        // and destroyed.
        QTest::qWait(20);
        QCOMPARE(w.SelectedPanel, std::string("Watchlist"));
        // The button is looked up again instead of reusing the old pointer, because the page may
        // have been rebuilt meanwhile.
        QVERIFY(w.PageHost->findChild<Button*>("watchButton"));
    }

    void DiscoveryRowsOrderAndNote() {
        Testing::DataFolder data;
        SaveWatchFixture();
        MainWindow w;
        w.Refresh();
        Built p(Panels::DiscoveryPanel(w));
        QCOMPARE(p.r.Verdict, std::string("MEASURED"));
        QCOMPARE(
            Ui::Q(p.r.Subtitle),
            QString(
                "For each engine: what actually got it to the page — the sitemap, a link, or a question."));
        TableBase* t = p.Table("discoveryTable");
        QVERIFY(t);
        // Watchlist order, crawlers first within a page; the lag counts from the publication day.
        QCOMPARE(Line(t, 0), QStringList({"GPTBot", "crawler", "SITEMAP", "6.0h", "/p1", "sitemap first"}));
        QCOMPARE(Line(t, 1),
                 QStringList({"ChatGPT-User", "retrieval agent", "DIRECT", "3.0d", "/p1", "asked"}));
        // 36 hours still shows in hours, while the 72 hours of the row above show as 3.0d.
        QCOMPARE(Line(t, 2), QStringList({"ClaudeBot", "crawler", "LINK", "36.0h", "/p2", "from /p1"}));
        QCOMPARE(Line(t, 3), QStringList({"Bingbot", "crawler", "UNKNOWN", "—", "/p3", "log too short"}));
        // Five verdicts are stored, and the one for the unwatched /other gets no row.
        QCOMPARE(t->RowList()->model()->rowCount(), 4);
        // The retrieval agent stands out from the crawlers by its colour.
        QCOMPARE(Column(t, 0, Qt::ForegroundRole), Names({Ui::Ink, Ui::Amber, Ui::Ink, Ui::Ink}));
        QCOMPARE(Column(t, 2, Qt::ForegroundRole), Names({Ui::Amber, Ui::Amber, Ui::Green, Ui::Muted}));
        t->SortBy(2);
        QCOMPARE(Column(t, 2), QStringList({"DIRECT", "LINK", "SITEMAP", "UNKNOWN"}));
        t->SortBy(3);
        // Sorted by duration: 6, 36 and 72 hours. Sorted as text, 3.0d would come first. The row
        // without a lag goes last.
        QCOMPARE(Column(t, 3), QStringList({"6.0h", "36.0h", "3.0d", "—"}));

        const QString note = p.Note("discoveryNote");
        QVERIFY(note.startsWith(
            "SITEMAP means the engine fetched sitemap.xml and nothing else before arriving."));
        // Just the crawlers are counted here: GPTBot for the sitemap and ClaudeBot for links. The
        // agent's direct visit adds to neither number.
        QVERIFY(note.contains("\n\n1 crawler(s) arrived via the sitemap and 1 via links. If that holds up,"));
        QVERIFY(note.endsWith(
            "\n\n1 row(s) say UNKNOWN. That is not a bug: the log did not reach back far "
            "enough to see how the engine got here, and guessing would be worse than saying so."));
    }

    void DiscoveryVerdictAndCounts() {
        struct Verdict {
            const char* bot;
            const char* kind;
            const char* role;
        };
        // The flag and the count say which closing sentences the note must have. A null count
        // means that the UNKNOWN sentence must be missing.
        struct Case {
            const char* name;
            std::vector<Verdict> verdicts;
            const char* verdict;
            bool anecdote;
            const char* unknown;  // the UNKNOWN sentence's count, or none
        };
        const char* const agent = "retrieval agent";
        // The verdict is MEASURED once a crawler came by sitemap or link. An agent's link doesn't
        // count, so the first case waits, and neither do unknown crawlers, so the last one waits
        // too. UNKNOWN rows are counted for agents and crawlers alike. None of the cases has more
        // than one crawler with a known way in, so each gets the anecdote sentence.
        const Case cases[] = {
            {"agents only",
             {{"ChatGPT-User", "Direct", agent}, {"Claude-User", "Link", agent}},
             "WAITING",
             true,
             nullptr},
            {"one sitemap crawler", {{"GPTBot", "Sitemap", "crawler"}}, "MEASURED", true, nullptr},
            {"unknown agent counts",
             {{"GPTBot", "Link", "crawler"}, {"ChatGPT-User", "Unknown", agent}},
             "MEASURED",
             true,
             "1"},
            {"unknown crawler only",
             {{"GPTBot", "Unknown", "crawler"}, {"Bingbot", "Unknown", "crawler"}},
             "WAITING",
             true,
             "2"},
        };
        for (const Case& c : cases) {
            // A new folder for each case keeps the verdicts and the watched page of one case out
            // of the next.
            Testing::DataFolder data;
            Core::TarrowDoc doc = Core::Store::Blank();
            Core::SiteDoc& site = Core::Store::Site(doc, "a.com");
            site.Lines = 1;
            for (const Verdict& v : c.verdicts)
                site.Disc->insert_or_assign(std::string("/p|") + v.bot,
                                            L({"2025-02-02T00:00:00", v.kind, v.role, "n"}));
            QVERIFY(Core::Store::Save(doc));
            Core::Watch::Add("a.com", "/p", "2025-02-01", std::nullopt);
            // Created after the store and the watchlist are filled, so the refresh sees this
            // case's data.
            MainWindow w;
            w.Refresh();
            Built p(Panels::DiscoveryPanel(w));
            QVERIFY2(p.r.Verdict == c.verdict, c.name);
            const QString note = p.Note("discoveryNote");
            const QString anecdote =
                "One reading is an anecdote. Watch more pages before believing any of it.";
            QVERIFY2(note.contains("\n\n" + anecdote) == c.anecdote, c.name);
            QVERIFY2(note.contains("row(s) say UNKNOWN") == bool(c.unknown), c.name);
            if (c.unknown)
                QVERIFY2(note.contains(QString("\n\n") + c.unknown + " row(s) say UNKNOWN."), c.name);
            else
                QVERIFY2(note.endsWith(anecdote), c.name);
        }
    }

    void ForcedFromTheLastRefresh() {
        Testing::DataFolder data;
        {
            Core::TarrowDoc doc = Core::Store::Blank();
            // The one count goes into the page's citations, its forced citations and the reason,
            // so each citation in this store is a forced one.
            struct Forced {
                const char* host;
                const char* path;
                const char* reason;
                int n;
            };
            for (const Forced& f : {Forced{"a.com", "/f1", "a human opened the page first", 2},
                                    Forced{"a.com", "/f2", "tracking parameters in the URL", 1},
                                    Forced{"b.com", "/f3", "a human opened the page first", 1231}}) {
                Core::SiteDoc& site = Core::Store::Site(doc, f.host);
                site.Lines = 1;
                Core::PageDoc& page = Core::Store::Page(site, f.path);
                page.Cites->insert_or_assign("ChatGPT", f.n);
                page.Forced->insert_or_assign("ChatGPT", f.n);
                page.ForcedWhy->insert_or_assign(f.reason, f.n);
            }
            // Saved before the window is refreshed, because the panel lists what that refresh
            // found.
            QVERIFY(Core::Store::Save(doc));
        }
        MainWindow w;
        w.Refresh();
        Built all(Panels::ForcedPanel(w));
        QCOMPARE(all.r.Title, std::string("Forced citations"));
        QCOMPARE(all.r.Verdict, std::string("EXCLUDED"));
        QCOMPARE(Ui::Q(all.r.Subtitle),
                 QString("Cited, but you handed it to them. A real fetch and a fake citation."));
        QVERIFY(!all.r.CsvKind);
        TableBase* t = all.Table("forcedTable");
        QVERIFY(t);
        QCOMPARE(Titles(t), QStringList({"PAGE", "ENGINE", "WHY IT DOESN'T COUNT", "CONFIDENCE", "N"}));
        QCOMPARE(t->Widths(1000), std::vector<int>({360, 130, 340, 110, 60}));
        QCOMPARE(t->SortColumn(), -1);
        QCOMPARE(Line(t, 0),
                 QStringList({"/f3", "ChatGPT", "a human opened the page first", "confirmed", "1231"}));
        // Ordered by count, highest first: 1231, 2, 1.
        QCOMPARE(Column(t, 0), QStringList({"/f3", "/f1", "/f2"}));
        // The colour goes with the reason: a human opening the page first is red, tracking
        // parameters are amber.
        QCOMPARE(Column(t, 3, Qt::ForegroundRole), Names({Ui::Red, Ui::Red, Ui::Amber}));
        QCOMPARE(Column(t, 2, Qt::ForegroundRole), Names({Ui::Muted, Ui::Muted, Ui::Muted}));
        // 1,234 is the sum 2 + 1 + 1231. The note groups thousands with a comma, while the table
        // cell above shows a plain 1231.
        QVERIFY(all.Note("forcedNote")
                    .startsWith(
                        "1,234 fetches look exactly like a citation in the log and are not one. The engine "
                        "really did request the page -- because a human gave it the URL. These are "
                        "SUBTRACTED from the citation count.\n\n"));

        // The filter of the last refresh decides what is listed.
        w.Filter = "a.com";
        // Setting the filter isn't enough for this panel: the summary it lists is replaced by a
        // refresh. For a.com the total is then 2 + 1 = 3.
        w.Refresh();
        Built one(Panels::ForcedPanel(w));
        QCOMPARE(Column(one.Table("forcedTable"), 0), QStringList({"/f1", "/f2"}));
        QVERIFY(one.Note("forcedNote").startsWith("3 fetches look exactly"));
    }

    void ForcedNoteAndVerdictByTotal() {
        Testing::DataFolder data;
        MainWindow w;
        w.Refresh();
        const QString clean = "Nothing forced. Every citation above was one the engine went and got.";
        struct Case {
            std::optional<int> total;  // none: the refresh left no summary
            const char* verdict;
            QString start;
        };
        const Case cases[] = {
            {std::nullopt, "CLEAN", clean},
            {0, "CLEAN", clean},
            {1, "EXCLUDED", "1 fetch look exactly like a citation in the log and are not one."}};
        for (const Case& c : cases) {
            // The summary is set by hand after the refresh, so each case controls just what the
            // panel reads. Another Refresh in this loop would overwrite it.
            w.LastForced.reset();
            if (c.total) {
                Core::Store::ForcedSummary s;
                // Only the total is filled in, and no rows, so the verdict and note must follow
                // the total even though the table stays empty.
                s.Total = *c.total;
                w.LastForced = s;
            }
            Built p(Panels::ForcedPanel(w));
            QCOMPARE(p.r.Verdict, std::string(c.verdict));
            QCOMPARE(p.Table("forcedTable")->RowList()->model()->rowCount(), 0);
            const QString note = p.Note("forcedNote");
            // A clean note must match in full. For a forced total just the opening is compared,
            // since more text follows it.
            QVERIFY2(note == c.start || (c.start != clean && note.startsWith(c.start)), qPrintable(note));
        }
    }
};

// Supplies main and the application object. The moc file included after it holds the meta-object
// code for the class declared above.
QTEST_MAIN(PanelsWatchTest)
#include "panels_watch_test.moc"
