// The INTELLIGENCE page frame: report tabs of the saved view, headline tiles, chips and pills
// with their counts, and the card of the selected panel.

#include "app/intelligence/panels.h"
#include "app/shell/help.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/instruments/fx.h"
#include "core/instruments/lab.h"
#include "core/instruments/trials.h"
#include "core/instruments/watch.h"
#include "core/store/store.h"
#include "core/store/views.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>
#include <string>
#include <string_view>

#include <memory>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// Follows the help text in the tooltip of a chip that counts 0; the two line breaks set it apart
// from that help.
const QString kEmpty = "\n\nEMPTY -- you have not registered anything here yet. Click to start.";
// The background of the selected chip or pill. Tests compare it exactly, so it has to match the
// colour the page uses.
const QColor kSelected = Ui::Hex("#1b2230");

// A window opened on the INTELLIGENCE page. Build it after the data folder and after any store
// content the test saves. The lookups search the page anew on each call, because a repaint
// replaces widgets and a pointer kept across one may dangle.
struct IntelWindow {
    MainWindow w;
    // Repaint draws from the results cached in the window and does not read the store. A test can
    // therefore change those fields, repaint again and see its own numbers.
    IntelWindow() {
        w.CurrentPage = MainWindow::Page::Intel;
        w.Repaint();
    }
    // Gives null when no such widget exists, which several tests use to show that something is
    // absent. The search goes through all levels below the page host.
    template <typename T = QWidget>
    T* Find(const QString& name) const {
        return w.PageHost->findChild<T*>(name);
    }
    Button* Chip(const std::string& name) const { return Find<Button>("chip:" + Ui::Q(name)); }
    Button* Pill(const std::string& name) const { return Find<Button>("pill:" + Ui::Q(name)); }
    QTabWidget* Tabs() const { return Find<QTabWidget>("reportTabs"); }
    // Reads the tiles by label in a fixed order, so a result can be compared with one list. A
    // missing tile is not caught here: the null pointer would end the run.
    QStringList TileValues() const {
        QStringList out;
        for (const char* label : {"citations", "Google clicks", "median lag", "eaten, never retrieved",
                                  "never crawled", "critical crawler errors"})
            out << Find(QString("tile:") + label)->findChild<TextBlock*>("tileValue")->text();
        return out;
    }
    Box* Badge() const { return Find<Box>("verdictBadge"); }
};

// One property with `n` verified citations over two months, for the trends tab.
void SaveCitations(int n) {
    // Starting from a blank document makes each call replace the store and not add to it: 20 and
    // then 30 gives 30 citations.
    Core::TarrowDoc doc = Core::Store::Blank();
    Core::SiteDoc& site = Core::Store::Site(doc, "a.com");
    site.Lines = n;
    const char* pages[] = {"/guides/setup/", "/faq", "/"};
    for (int i = 0; i < n; ++i) {
        const std::string path = pages[i % 3];
        // Each citation needs a key of its own, or a later one would replace it. Months alternate
        // between January and February and days run from 10 to 19. For i = 13 that gives
        // 2025-02-13T14:05:10, ChatGPT and /faq.
        site.CiteT->insert_or_assign(
            "k" + std::to_string(i),
            Core::StrList{"2025-0" + std::to_string(1 + i % 2) + "-1" + std::to_string(i % 10) + "T14:05:10",
                          i % 2 ? "ChatGPT" : "Perplexity", path});
        (*Core::Store::Page(site, path).Cites)[i % 2 ? "ChatGPT" : "Perplexity"] += 1;
    }
    QVERIFY(Core::Store::Save(doc));
}

QStringList Texts(const QWidget* root) {
    QStringList out;
    for (TextBlock* t : Testing::Texts(root)) out << t->text();
    return out;
}

// A tab's content shows what another build of it shows: the same texts and the same tables,
// line by line. Gives the number of table lines compared.
int ExpectSameContent(const QWidget* shown, const QWidget* built) {
    // QCOMPARE leaves with a plain `return;`, which a function returning int does not allow, so
    // each check sits in a lambda that returns nothing.
    [&] { QCOMPARE(Texts(shown), Texts(built)); }();
    const QList<TableBase*> a = shown->findChildren<TableBase*>();
    const QList<TableBase*> b = built->findChildren<TableBase*>();
    [&] { QCOMPARE(a.size(), b.size()); }();
    int rows = 0;
    // Stops at the first failure, so a differing number of tables is reported once and not
    // followed by a row of further mismatches.
    for (qsizetype t = 0; t < std::min(a.size(), b.size()) && !QTest::currentTestFailed(); ++t) {
        [&] {
            // Titles and line counts are compared first. A difference leaves the lambda, so the
            // loop below does not ask the second table for a line it lacks.
            QCOMPARE(Testing::Titles(a[t]), Testing::Titles(b[t]));
            QCOMPARE(Testing::Rows(a[t]), Testing::Rows(b[t]));
            for (int r = 0; r < Testing::Rows(a[t]); ++r)
                QCOMPARE(Testing::Line(a[t], r), Testing::Line(b[t], r));
        }();
        // The count lets a caller tell two equal tables from two empty ones, which would also
        // compare as equal.
        rows += Testing::Rows(a[t]);
    }
    return rows;
}

}  // namespace

// Most tests put values into the window's cached results or into a store of their own, repaint or
// refresh, and read the widgets back by object name. Where a click or background work is involved
// they wait with QTRY, since the page changes only once events are handled.
class IntelPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // The clock is fixed before each test, so nothing on the page depends on the day the tests
    // run. The citations the tests store fall in the two months before this date.
    void init() { Core::Clock::SetFixed(*Core::Time::ParseIso("2025-03-01T14:05:09")); }
    void cleanup() {
        // Both settings are global. Left in place they would give the next test a stopped clock
        // and a save picker that refers to variables already gone.
        Core::Clock::Reset();
        MainWindow::SetSavePickerForTests({});
    }

    void FirstShowOverAnEmptyStore() {
        Testing::DataFolder data;
        IntelWindow iw;

        // Every tab of the "All" view, the first one selected, each with its help.
        QTabWidget* tabs = iw.Tabs();
        QVERIFY(tabs);
        // The view "All" has eleven tabs; the named and custom views tested further down show
        // fewer.
        QCOMPARE(tabs->count(), 11);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QString("events · the ballots"));
        QCOMPARE(tabs->tabText(10), QString("queries"));
        QCOMPARE(tabs->tabToolTip(3), Ui::Q(Help::Tab("intersect")));
        QVERIFY(!tabs->tabToolTip(3).isEmpty());
        // Showing the first tab by default is not a choice by the owner, so no tab is remembered
        // yet.
        QVERIFY(!iw.w.IntelTab);

        QCOMPARE(iw.TileValues(), QStringList({"0", "0", "0.0 days", "0", "0", "0"}));

        // Nothing registered: every chip looks empty and says so.
        for (const std::string& name : Help::Instruments()) {
            Button* chip = iw.Chip(name);
            QVERIFY2(chip, name.c_str());
            QCOMPARE(chip->toolTip(), Ui::Q(Help::Chip(name)) + kEmpty);
            // A dash takes the place of the count, so an instrument with nothing in it does not
            // read like a report that counted 0.
            QVERIFY(Texts(chip).contains("–"));
            QCOMPARE(chip->Background(), Ui::Hex("#141a23"));
        }
        // Reports show 0, except Funnel and Trend which show no count; Funnel is open.
        for (const std::string& name : Help::Reports()) {
            Button* pill = iw.Pill(name);
            QVERIFY2(pill, name.c_str());
            const bool bare = name == "Funnel" || name == "Trend";
            const QStringList expected = bare ? QStringList{Ui::Q(name)} : QStringList{Ui::Q(name), "0"};
            QCOMPARE(Texts(pill), expected);
            QCOMPARE(pill->toolTip(), Ui::Q(Help::Chip(name)));
            // Funnel is the panel open at the start, so its pill alone carries the selected
            // background.
            QCOMPARE(pill->Background(), name == "Funnel" ? kSelected : Ui::Clear);
        }
        QCOMPARE(iw.Find<TextBlock>("panelTitle")->toolTip(), Ui::Q(Help::Panel("Funnel")));
    }

    void TilesShowTheHeadlineNumbers() {
        Testing::DataFolder data;
        IntelWindow iw;
        struct Case {
            int errors;
            QColor brush;
        };
        // The zero stands between two cases with errors, so the colour has to turn back from red
        // and then to red again.
        for (const Case& c : {Case{1, Ui::Red}, Case{0, Ui::Muted}, Case{12, Ui::Red}}) {
            Core::Store::Kpi& k = iw.w.LastIntel.Kpi;
            k.Citations = 12345;
            k.Clicks = 1000;
            k.MedianLagDays = 2.25;
            k.Eaten = 1234;
            k.Never = 98765;
            k.ServerErrors = c.errors;
            iw.w.Repaint();
            // Citations and clicks are grouped by thousands; eaten and never crawled are not. 2.25
            // is exact in binary and must show as 2.3, so the half is rounded up, where rounding
            // to even would give 2.2.
            QCOMPARE(iw.TileValues(), QStringList({"12,345", "1,000", "2.3 days", "1234", "98765",
                                                   QString::number(c.errors)}));
            auto* value = iw.Find("tile:critical crawler errors")->findChild<TextBlock*>("tileValue");
            QCOMPARE(value->Foreground(), c.brush);
        }
    }

    void CountsComeFromTheCachedResultsAndTheInstruments() {
        Testing::DataFolder data;
        {
            Core::TarrowDoc doc = Core::Store::Blank();
            Core::SiteDoc& site = Core::Store::Site(doc, "a.com");
            site.Lines = 1;
            Core::Store::Page(site, "/new");
            const Core::StrList verdict{"2025-02-01T00:00:00", "sitemap", "crawler", "found it"};
            // Three verdicts go in, two of them on paths that differ only in case, and Discovery
            // counts 2 below. The count is therefore not simply the number of stored entries.
            site.Disc->insert_or_assign("/new|GPTBot", verdict);
            site.Disc->insert_or_assign("/NEW|ClaudeBot", verdict);
            site.Disc->insert_or_assign("/other|GPTBot", verdict);
            QVERIFY(Core::Store::Save(doc));
        }
        Core::Watch::Add("a.com", "/new", "2025-01-30", std::nullopt);
        Core::Watch::Add("b.com", "/x", "2025-01-30", std::nullopt);
        // The last arguments of the two runs differ only in case, and Series counts 1 below, so
        // both belong to one series. The Lab counts 0 for them, because neither has a result.
        Core::Lab::Start("ChatGPT", "best tool?", "free", "a.com", "/new", 20, "s1");
        Core::Lab::Start("Perplexity", "best tool?", "free", "a.com", "/new", 20, "S1");
        Core::Trials::Start("t", "a.com", "/new", "more citations", 14, true);
        Core::Forecast f;
        f.site = "a.com";
        f.page = "/new";
        f.why = "linked from home";
        f.falsifies = "no fetch in a day";
        // The forecast must be accepted here, or the count of 1 expected below would fail for a
        // reason that is hard to see.
        QVERIFY(Core::Fx::Register(f).first);

        IntelWindow iw;
        MainWindow& w = iw.w;
        // Without a cached result the two counts must be 0; reading an empty optional would be
        // undefined.
        w.LastGap.reset();
        w.LastForced.reset();
        QCOMPARE(w.PanelCount("The Gap"), 0);
        QCOMPARE(w.PanelCount("Forced"), 0);

        Core::Store::GapSummary gap;
        // Three rows, of which the middle one gets no citations. The Gap counts 2, so only rows
        // with citations are counted.
        gap.Rows.resize(3);
        gap.Rows[0].Citations = 4;
        gap.Rows[2].Citations = 1;
        w.LastGap = gap;
        Core::Store::ForcedSummary forced;
        forced.Total = 7;
        w.LastForced = forced;
        // Of the three engines only plain ChatGPT is counted: a label marked as spoof or
        // unverified does not add to Visit Rate, which gives 1.
        w.LastTarrow.Ratios.resize(3);
        w.LastTarrow.Ratios[0].Engine = "ChatGPT";
        w.LastTarrow.Ratios[1].Engine = "Perplexity (spoof)";
        w.LastTarrow.Ratios[2].Engine = "ChatGPT (unverified)";
        w.LastTarrow.Trend.resize(30);
        w.LastIntel.Crawlers.resize(1234);
        w.LastIntel.Contamination.Rows.resize(2);
        w.LastIntel.Lag.resize(5);

        // Each name is paired with its expected count. The last three rows hold a panel without a
        // count, a name in the wrong case and no name at all; all three give 0.
        const std::pair<std::optional<std::string>, int> cases[] = {
            {"Watchlist", 2},  {"Discovery", 2}, {"The Lab", 0},  // both runs still pending
            {"Series", 1},     {"Trials", 1},    {"Forecast", 1},    {"Forced", 7},        {"The Gap", 2},
            {"Visit Rate", 1}, {"Trend", 30},    {"Crawlers", 1234}, {"Contamination", 2}, {"Lag", 5},
            {"Funnel", 0},     {"watchlist", 0}, {std::nullopt, 0}};
        for (const auto& [name, count] : cases)
            QVERIFY2(w.PanelCount(name) == count, name.value_or("(none)").c_str());

        w.Repaint();
        // A chip that counts something loses the note about being empty. The Lab keeps it although
        // two runs exist, because the note follows the count and pending runs count 0.
        QCOMPARE(iw.Chip("Watchlist")->toolTip(), Ui::Q(Help::Chip("Watchlist")));
        QCOMPARE(iw.Chip("The Lab")->toolTip(), Ui::Q(Help::Chip("The Lab")) + kEmpty);
        QVERIFY(Texts(iw.Chip("Series")).contains("1"));
        QCOMPARE(Texts(iw.Pill("Crawlers")), QStringList({"Crawlers", "1,234"}));
        // PanelCount gives 30 for Trend, yet its pill shows the bare name: hiding the number is up
        // to the pill.
        QCOMPARE(Texts(iw.Pill("Trend")), QStringList({"Trend"}));
    }

    void CrawlersPillNamesNewCrawlers() {
        Testing::DataFolder data;
        IntelWindow iw;
        // With no new crawlers the third text is left out altogether and does not read "0 new".
        for (const auto& [fresh, texts] : {std::pair{0, QStringList{"Crawlers", "0"}},
                                           std::pair{2, QStringList{"Crawlers", "0", "2 new"}}}) {
            iw.w.LastIntel.NewCrawlers = fresh;
            iw.w.Repaint();
            QCOMPARE(Texts(iw.Pill("Crawlers")), texts);
            // The extra text belongs to the Crawlers pill alone; another report keeps its name and
            // count.
            QCOMPARE(Texts(iw.Pill("Errors")), QStringList({"Errors", "0"}));
        }
    }

    void RememberedTabOutlivesAViewThatHidesIt() {
        Testing::DataFolder data;
        IntelWindow iw;
        QTabWidget* tabs = iw.Tabs();
        // Changing the index runs the same handler as a click on the tab, and that handler stores
        // the name. A name is kept and not an index, since the index shifts from view to view.
        tabs->setCurrentIndex(3);
        QCOMPARE(iw.w.IntelTab, std::optional<std::string>("intersect"));

        Core::Store::SaveView("Forensics");
        iw.w.Repaint();
        // The repaint replaced the tab control, so the old pointer must not be used any more.
        tabs = iw.Tabs();
        QCOMPARE(tabs->count(), 5);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QString("events · the ballots"));
        // The view has no such tab and falls back to its first one. That automatic choice must not
        // overwrite the remembered name, or going back to "All" would open the wrong tab.
        QCOMPARE(iw.w.IntelTab, std::optional<std::string>("intersect"));

        Core::Store::SaveView("All");
        iw.w.Repaint();
        QCOMPARE(iw.Tabs()->tabText(iw.Tabs()->currentIndex()), QString("intersect"));

        // A custom view keeps its order and drops names no tab has.
        Core::Store::SaveView("custom:trends|nope|intersect");
        iw.w.Repaint();
        tabs = iw.Tabs();
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QString("trends"));
        // intersect stands second once "nope" is dropped, and it is selected because it is still
        // the remembered tab.
        QCOMPARE(tabs->currentIndex(), 1);
        // No name in this view is known, so the control stays empty, and even then the remembered
        // tab is kept.
        Core::Store::SaveView("custom:nope|zilch");
        iw.w.Repaint();
        QCOMPARE(iw.Tabs()->count(), 0);
        QCOMPARE(iw.w.IntelTab, std::optional<std::string>("intersect"));
    }

    void VerdictBadgeAndExportLink() {
        Testing::DataFolder data;
        IntelWindow iw;
        QString suggested;
        // Records the suggested file name and returns an empty URL, as a cancelled dialog does, so
        // that no file is written.
        MainWindow::SetSavePickerForTests([&](QWidget*, const QString&, const QString& name, const QString&) {
            suggested = name;
            return QUrl();
        });
        struct Case {
            const char* verdict;
            std::optional<std::string> kind;
            QColor brush;
        };
        // Only the exact word UNPROVEN turns the badge amber. Another word, or the same one in
        // lower case, is green. The first case alone has a CSV kind and so the export link.
        for (const Case& c : {Case{"UNPROVEN", "zero", Ui::Amber}, Case{"WAITING", std::nullopt, Ui::Green},
                              Case{"unproven", std::nullopt, Ui::Green}}) {
            MainWindow::PanelResult r;
            r.Title = "A title";
            r.Verdict = c.verdict;
            r.Subtitle = "What it shows.";
            r.CsvKind = c.kind;
            // Made without a parent. The card takes it in, as the ancestor check below shows, so
            // deleting the card deletes the body too.
            r.Body = new Box;
            std::unique_ptr<Box> card(Panels::Card(iw.w, "Lag", r));
            auto* badge = card->findChild<Box*>("verdictBadge");
            QCOMPARE(badge->BorderBrush(), c.brush);
            QCOMPARE(static_cast<TextBlock*>(badge->Child())->Foreground(), c.brush);
            QCOMPARE(card->findChild<TextBlock*>("panelTitle")->toolTip(), Ui::Q(Help::Panel("Lag")));
            QCOMPARE(card->findChild<TextBlock*>("panelSubtitle")->text(), QString("What it shows."));
            QVERIFY(card->isAncestorOf(r.Body));
            auto* link = card->findChild<Button*>("panelCsvLink");
            // The link depends on the CSV kind alone and not on the verdict or on whether the body
            // has content.
            QCOMPARE(link != nullptr, c.kind.has_value());
            if (link) {
                QCOMPARE(link->Label()->text(), QString("export csv ↓"));
                link->click();
                // The suggested name is built from the kind: "zero" gives quen-mark-zero.csv.
                QCOMPARE(suggested, QString("quen-mark-zero.csv"));
            }
        }
    }

    void UnknownPanelShowsTheEmptyCard() {
        Testing::DataFolder data;
        IntelWindow iw;
        // The real name is "Funnel". Names match with their case, so this one selects no panel.
        iw.w.SelectedPanel = "funnel";
        const MainWindow::PanelResult r = iw.w.BuildPanel();
        QVERIFY(r.Title.empty() && r.Subtitle.empty() && !r.CsvKind && r.Body);
        QCOMPARE(r.Verdict, std::string("VERIFIED"));
        // BuildPanel hands over a body without a parent. No card takes it here, so the test has to
        // delete it.
        delete r.Body;

        iw.w.Repaint();
        QCOMPARE(iw.Find<TextBlock>("panelTitle")->text(), QString());
        QCOMPARE(static_cast<TextBlock*>(iw.Badge()->Child())->text(), QString("VERIFIED"));
        QCOMPARE(iw.Badge()->BorderBrush(), Ui::Green);
        QVERIFY(!iw.Find("panelCsvLink"));
        // Chips have a background even when they are not selected, so the test only rules out the
        // selected colour. Pills are clear when not selected and can be compared exactly.
        for (const std::string& name : Help::Instruments()) QVERIFY(iw.Chip(name)->Background() != kSelected);
        for (const std::string& name : Help::Reports()) QCOMPARE(iw.Pill(name)->Background(), Ui::Clear);

        // Every chip and pill name reaches a builder; names match exactly.
        for (const auto* list : {&Help::Instruments(), &Help::Reports()})
            for (const std::string& name : *list) QVERIFY2(Panels::BuilderFor(name), name.c_str());
        QVERIFY(!Panels::BuilderFor("the lab"));
        QVERIFY(!Panels::BuilderFor(""));
    }

    void ClickRepaintsWithTheNewSelection() {
        Testing::DataFolder data;
        IntelWindow iw;
        // Set by hand: a repaint keeps it, a refresh would read the store again.
        iw.w.LastIntel.Kpi.Citations = 77;
        iw.w.Repaint();
        iw.Chip("Watchlist")->click();
        QTRY_COMPARE(iw.w.SelectedPanel, std::string("Watchlist"));
        // The macro evaluates the lookup again on each try, so it finds the button of the rebuilt
        // page and not the one that was clicked.
        QTRY_COMPARE(iw.Chip("Watchlist")->Background(), kSelected);
        QCOMPARE(iw.Pill("Funnel")->Background(), Ui::Clear);
        QCOMPARE(iw.Find<TextBlock>("panelTitle")->toolTip(), Ui::Q(Help::Panel("Watchlist")));
        // The value set by hand is still there, so the click redrew from the cached results and
        // did not read the store again.
        QCOMPARE(iw.TileValues().first(), QString("77"));

        iw.Pill("Zero-Click Gap")->click();
        QTRY_COMPARE(iw.Pill("Zero-Click Gap")->Background(), kSelected);
        // Chips and pills share one selection: choosing a report also takes the highlight off the
        // instrument chosen before.
        QVERIFY(iw.Chip("Watchlist")->Background() != kSelected);
        QCOMPARE(iw.w.SelectedPanel, std::string("Zero-Click Gap"));
    }

    // The window's default and minimum sizes.
    static QList<QSize> Sizes() { return {QSize(1440, 940), QSize(900, 640)}; }

    // Thirty events make the first tab tall; the queries tab of an empty store is short.
    static void ShowWithEvents(IntelWindow& iw, QSize size) {
        iw.w.LastTarrow.Events.assign(
            30, Core::Store::EventRow{"2025-03-01 10:00:00", "a.com", "ChatGPT", "/page", true});
        iw.w.Repaint();
        iw.w.resize(size);
        iw.w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&iw.w));
    }

    // The height the page inside the shown tab asks for at its width.
    static int Wanted(const QWidget* page) {
        // Text that wraps makes the height depend on the width, so the size hint alone would be
        // wrong for such a page.
        return page->hasHeightForWidth() ? page->heightForWidth(page->width()) : page->sizeHint().height();
    }

    void TabAreaFollowsTheSelectedTab() {
        for (const QSize size : Sizes()) {
            Testing::DataFolder data;
            IntelWindow iw;
            ShowWithEvents(iw, size);
            QTabWidget* tabs = iw.Tabs();
            // The height settles over a few layout passes, so the test waits for it before taking
            // `tall` as the reference.
            QTRY_COMPARE(tabs->currentWidget()->height(), Wanted(tabs->currentWidget()));
            // Nothing widens the page past the view, where its right edge would be cut.
            QVERIFY(iw.Find("intelPage")->width() <= iw.Find<QScrollArea>("pageScroll")->viewport()->width());
            const int tall = tabs->height();
            // The part of the control around the page, such as the tab bar. It must stay the same
            // when the page gets shorter, so that only the page accounts for the change.
            const int chrome = tall - tabs->currentWidget()->height();

            tabs->setCurrentIndex(tabs->count() - 1);  // "queries": a caption over an empty table
            QCOMPARE(tabs->tabText(tabs->currentIndex()), QString("queries"));
            QTRY_COMPARE(tabs->currentWidget()->height(), Wanted(tabs->currentWidget()));
            QCOMPARE(tabs->height() - tabs->currentWidget()->height(), chrome);
            // A tab area kept as tall as its tallest page would fail here; the short table has to
            // give back at least 300 pixels.
            QVERIFY2(tabs->height() < tall - 300, qPrintable(QString::number(tabs->height())));
            // The tiles follow the tab area at once, with no blank between.
            QWidget* tiles = iw.Find("headlineTiles");
            QWidget* box = iw.Find("reportTabsBox");
            QCOMPARE(tiles->y(), box->y() + box->height());

            tabs->setCurrentIndex(0);
            // The area also has to grow again, to exactly the height it had before.
            QTRY_COMPARE(tabs->height(), tall);
        }
    }

    void ChipOrPillClickBringsThePanelIntoView() {
        for (const QSize size : Sizes()) {
            for (const char* control : {"pill:Crawlers", "chip:Watchlist"}) {
                // A fresh folder and window for each control, so the page starts at the top with
                // the tall tab open.
                Testing::DataFolder data;
                IntelWindow iw;
                ShowWithEvents(iw, size);
                // The click rebuilds the page: look the viewer and the card up each time.
                const auto bar = [&] { return iw.Find<QScrollArea>("pageScroll")->verticalScrollBar(); };
                // The card's position is taken relative to the view, so it changes as the page
                // scrolls. Touching the view is enough; the card need not fit into it whole.
                const auto shown = [&] {
                    QWidget* view = iw.Find<QScrollArea>("pageScroll")->viewport();
                    QWidget* card = iw.Find("panelCard");
                    return QRect(card->mapTo(view, QPoint(0, 0)), card->size()).intersects(view->rect());
                };
                // The page must be taller than the view, or the card would be visible from the
                // start and a click would have nothing to scroll to.
                QTRY_VERIFY(bar()->maximum() > 0);
                QVERIFY2(!shown(), control);  // the tall tab pushes the card below the view

                iw.Find<Button>(control)->click();
                QTRY_VERIFY(iw.Find<Button>(control)->Background() != Ui::Clear);
                // Scrolling can only follow once the rebuilt page has been laid out, so it is
                // waited for apart from the selection.
                QTRY_VERIFY2(bar()->value() > 0, control);
                QVERIFY2(shown(), control);
            }
        }
    }

    void ALazilyBuiltTabShowsWhatAnEagerlyBuiltOneShows() {
        Testing::DataFolder data;
        Core::TarrowDoc doc = Core::Store::Blank();
        Core::SiteDoc& site = Core::Store::Site(doc, "a.com");
        site.Lines = 40;
        const char* pages[] = {"/guides/setup/", "/faq", "/blog/ai-search-guide", "/"};
        const char* labels[] = {"ChatGPT", "Perplexity", "ChatGPT (unverified)"};
        // The cycles of 4 pages, 3 labels and 2 months mix the citations across the tables. For i
        // = 7 the page is "/", the label Perplexity and the time 2025-02-17T14:05:17. The seconds
        // run from 10 to 45, so they stay valid.
        for (int i = 0; i < 36; ++i) {
            const std::string path = pages[i % 4];
            const std::string day = "2025-0" + std::to_string(1 + i % 2) + "-1" + std::to_string(i % 10);
            site.CiteT->insert_or_assign(
                "k" + std::to_string(i),
                Core::StrList{day + "T14:05:" + std::to_string(10 + i), labels[i % 3], path});
            Core::PageDoc& page = Core::Store::Page(site, path);
            (*page.Cites)[labels[i % 3]] += 1;
            // These are set and not added, so the last pass over a page decides. /guides/setup/ is
            // last reached at i = 32, which leaves 2 clicks, 40 impressions and position 15.
            page.Clicks = i % 5;
            page.Impr = 10 * (i % 7);
            page.Pos = 3 + i % 20;
        }
        (*site.Ingest)["/never-cited"].emplace().Bots->insert_or_assign("GPTBot", 4);
        site.Queries->push_back(Core::QueryRow{"ai search guide", 3, 40, 7.5});
        site.Queries->push_back(Core::QueryRow{"setup", 1, 12, 14});
        QVERIFY(Core::Store::Save(doc));

        MainWindow w;
        w.CurrentPage = MainWindow::Page::Intel;
        // A refresh and not a repaint, because the tabs need the results worked out from the store
        // saved above.
        w.Refresh();
        // Pairs each tab title with the method that builds its content directly, so the content
        // reached through the page can be held against one built on the spot.
        const struct {
            const char* tab;
            QWidget* (MainWindow::*build)();
        } cases[] = {
            {"events \xC2\xB7 the ballots", &MainWindow::EventsTable},
            {"pages", &MainWindow::PagesTable},
            {"health \xC2\xB7 red ball", &MainWindow::HealthTable},
            {"intersect", &MainWindow::IntersectPanel},
            {"engines", &MainWindow::EnginesTable},
            {"fan-out", &MainWindow::FanOutTable},
            {"trends", &MainWindow::TrendsPanel},
            {"coverage", &MainWindow::CoverageTable},
            {"methods", &MainWindow::MethodsTable},
            {"visits", &MainWindow::VisitsTable},
            {"queries", &MainWindow::QueriesTable},
        };
        int rows = 0;
        for (const auto& c : cases) {
            QWidget* lazy = Testing::OpenTab(w.PageHost, QString::fromUtf8(c.tab));
            QVERIFY2(lazy, c.tab);
            // The widget built here is in no page and has no parent, so the test owns it. The one
            // from OpenTab belongs to the page.
            const std::unique_ptr<QWidget> eager((w.*c.build)());
            rows += ExpectSameContent(lazy, eager.get());
            // The checks inside the helper do not end this test, so it stops here by hand at the
            // first tab that differs.
            if (QTest::currentTestFailed()) return;
        }
        // Guards against a pass on empty tables, which would be equal without showing anything.
        QVERIFY(rows > 20);
        // Each tab was built once, when first shown, and opening it again builds nothing new.
        QTabWidget* tabs = w.PageHost->findChild<QTabWidget*>("reportTabs");
        QCOMPARE(tabs->findChildren<QWidget*>("fanOutTab").size(), 1);
        Testing::OpenTab(w.PageHost, "fan-out");
        QCOMPARE(tabs->findChildren<QWidget*>("fanOutTab").size(), 1);
    }

    // The tabs whose data are worked out off the UI thread say so meanwhile, then show what the
    // tab built at once shows. A result for a page rebuilt meanwhile (the store changed and the
    // window refreshed) is dropped: only the new page's content is shown.
    void APreparedTabShowsWhatABuildAtOnceShowsAndDropsAStaleResult() {
        const struct {
            const char* tab;
            const char* content;
            QWidget* (MainWindow::*build)();
        } cases[] = {
            {"trends", "trendsTab", &MainWindow::TrendsPanel},
            {"health \xC2\xB7 red ball", "healthTab", &MainWindow::HealthTable},
            {"fan-out", "fanOutTab", &MainWindow::FanOutTable},
        };
        for (const auto& c : cases) {
            Testing::DataFolder data;
            SaveCitations(20);
            MainWindow w;
            // Set before the first refresh, so this tab is the one built with the page and its
            // work starts straight away.
            w.IntelTab = c.tab;
            w.CurrentPage = MainWindow::Page::Intel;
            w.Refresh();
            // The pointer turns null when the control is deleted, which is how the test sees that
            // the refresh replaced it.
            const QPointer<QTabWidget> first = w.PageHost->findChild<QTabWidget*>("reportTabs");
            // Checked before the event loop turns again, so the result cannot have been delivered
            // and the waiting text must still be there.
            auto* waiting = first->currentWidget()->findChild<TextBlock*>("tabPreparing");
            QVERIFY2(waiting, c.tab);
            QCOMPARE(waiting->text(), QString("preparing…"));
            QVERIFY(!first->findChild<QWidget*>(c.content));

            SaveCitations(30);
            w.Refresh();  // before the first result came back
            // The old control has to be gone when Refresh returns. The first result then comes
            // back to a page that no longer exists.
            QVERIFY(first.isNull());
            QWidget* tab = Testing::OpenTab(w.PageHost, QString::fromUtf8(c.tab));
            QVERIFY(tab);
            QTest::qWait(50);  // the first result, had it not been dropped, would be in by now
            // One content widget and no waiting text: the late result has neither added a second
            // copy nor left the new tab waiting.
            QCOMPARE(w.PageHost->findChildren<QWidget*>(c.content).size(), 1);
            QCOMPARE(w.PageHost->findChildren<QWidget*>("tabPreparing").size(), 0);
            const std::unique_ptr<QWidget> eager((w.*c.build)());
            const int rows = ExpectSameContent(tab, eager.get());
            if (QTest::currentTestFailed()) return;
            // The count in the first text tells the two stores apart: 20 would mean that the stale
            // result was shown. The other two tabs must at least have table lines, so that the
            // comparison means something.
            if (std::string_view(c.tab) == "trends")
                QVERIFY(Texts(tab).first().startsWith("30 citations"));
            else
                QVERIFY2(rows > 0, c.tab);
        }
    }

    // A chip or pill click rebuilds the chips, the pills and the card only: the tab control,
    // its selection and the scroll position stay as the owner left them.
    void PillClickKeepsTheTabsAndTheScroll() {
        for (const char* control : {"pill:Crawlers", "chip:Watchlist"}) {
            Testing::DataFolder data;
            IntelWindow iw;
            ShowWithEvents(iw, QSize(1440, 940));
            QTabWidget* tabs = iw.Tabs();
            // Going to another tab and back sets the remembered tab through a real change. The
            // first tab was open already, so selecting it alone would change nothing.
            Testing::OpenTab(iw.w.PageHost, "queries");
            Testing::OpenTab(iw.w.PageHost, "events · the ballots");
            // If the tab's content were rebuilt this would turn null, and the comparison below
            // would fail instead of reading freed memory.
            const QPointer<QWidget> content = tabs->currentWidget();
            auto* scroll = iw.Find<QScrollArea>("pageScroll");
            QScrollBar* bar = scroll->verticalScrollBar();
            QTRY_VERIFY(bar->maximum() > 0);
            // The top of the card just inside the bottom of the view.
            const int cardTop = iw.Find("panelCard")->mapTo(scroll->widget(), QPoint(0, 0)).y();
            // With the card at 1500 and a view 900 high this gives 640, which leaves the top 40
            // pixels of the card visible. The lower bound of 1 keeps the position off the very
            // top, where a jump back to 0 would go unnoticed.
            const int value = std::clamp(cardTop - scroll->viewport()->height() + 40, 1, bar->maximum());
            bar->setValue(value);

            iw.Find<Button>(control)->click();
            QTRY_VERIFY(iw.Find<Button>(control)->Background() != Ui::Clear);
            // Gives a delayed scroll or a late rebuild time to happen, so that the checks below
            // would catch it.
            QTest::qWait(20);
            QCOMPARE(iw.Tabs(), tabs);
            QCOMPARE(tabs->currentWidget(), content.data());
            QCOMPARE(iw.w.IntelTab, std::optional<std::string>("events · the ballots"));
            QCOMPARE(iw.Find<QScrollArea>("pageScroll"), scroll);
            QCOMPARE(bar->value(), value);
            // The new card has replaced the old one and does not stand beside it.
            QCOMPARE(iw.w.PageHost->findChildren<QWidget*>("panelCard").size(), 1);
        }
    }

    void OnlyTheSelectedTabIsBuiltWithThePage() {
        Testing::DataFolder data;
        MainWindow w;
        w.IntelTab = "trends";
        w.CurrentPage = MainWindow::Page::Intel;
        w.Repaint();
        QTabWidget* tabs = w.PageHost->findChild<QTabWidget*>("reportTabs");
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QString("trends"));
        // The content of this tab is prepared off the UI thread, so it is waited for. The fan-out
        // tab must still be unbuilt at that point.
        QTRY_VERIFY(tabs->findChild<QWidget*>("trendsTab"));
        QVERIFY(!tabs->findChild<QWidget*>("fanOutTab"));
        QVERIFY(Testing::OpenTab(w.PageHost, "fan-out")->findChild<QWidget*>("fanOutTab"));
        // Opening a tab through the control also updates the name set by hand at the start.
        QCOMPARE(w.IntelTab, std::optional<std::string>("fan-out"));
    }
};

QTEST_MAIN(IntelPageTest)
#include "intel_page_test.moc"
