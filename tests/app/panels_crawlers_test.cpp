// The crawlers, errors and shadow panels over a store in the test's data folder.

#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/demo.h"
#include "core/store/store.h"

#include <QFile>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// "Now" is 2025-03-10T12:00:00, so a first sighting from 2025-03-03T12:00:00 on is new.
// a.com: GPTBot first seen 3 days back, Googlebot 8 days back, ChatGPT-User long ago; b.com:
// ClaudeBot 1 day back. Errors and swarms on both, one swarm window that is no date.
void SaveFixture() {
    // The document is built in memory and written in one Save at the end, so a test must call this
    // before it refreshes the window that reads the store.
    Core::TarrowDoc doc = Core::Store::Blank();
    Core::SiteDoc& a = Core::Store::Site(doc, "a.com");
    a.Lines = 10;
    // The crawlers go in out of order on purpose of the checks: the table is expected by falling
    // hits, 1,234,567 then 200 then 50, which is not the order of these inserts.
    a.Crawlers->insert_or_assign(
        "Googlebot", Core::CrawlerDoc{"search", 50, "2025-03-02T12:00:00", "2025-03-09T00:00:00"});
    a.Crawlers->insert_or_assign(
        "GPTBot", Core::CrawlerDoc{"ingest", 1234567, "2025-03-07T12:00:00", "2025-03-10T11:00:00"});
    a.Crawlers->insert_or_assign(
        "ChatGPT-User", Core::CrawlerDoc{"answer", 200, "2025-01-01T00:00:00", "2025-03-01T00:00:00"});
    // The last field decides the severity: false reads "error" and true reads "CRITICAL". The
    // dates of the two properties interleave (1 and 5 March here, 3 March on b.com), so a list
    // sorted per property would fail the newest-first check.
    a.Errors->push_back(Core::ErrRow{"2025-03-01T10:00:00", "GPTBot", "/a", "404", false});
    a.Errors->push_back(Core::ErrRow{"2025-03-05T10:00:00", "ClaudeBot", "/b", "503", true});
    // The window, page and first two counts reach the panel, as "Mar 4, 6pm", "/s1", "12" and
    // "40". The last two numbers have no column there.
    a.Shadow->push_back(Core::ShadowRow{"2025-03-04T18:00:00", "/s1", 12, 40, 5, 0});
    a.Shadow->push_back(Core::ShadowRow{"not a date", "/s2", 3, 7, 1, 0});

    Core::SiteDoc& b = Core::Store::Site(doc, "b.com");
    b.Lines = 10;
    b.Crawlers->insert_or_assign("ClaudeBot",
                                 Core::CrawlerDoc{"ingest", 9, "2025-03-09T00:00:00", "2025-03-09T01:00:00"});
    b.Errors->push_back(Core::ErrRow{"2025-03-03T00:00:00", "GPTBot", "/c", "500", true});
    b.Shadow->push_back(Core::ShadowRow{"2025-03-02T06:00:00", "/s3", 8, 9, 2, 1});
    // A failed QVERIFY returns from this helper only. The failure is recorded, but the calling
    // test runs on.
    QVERIFY(Core::Store::Save(doc));
}

using Testing::Built;
using Testing::Column;
using Testing::Line;
using Testing::Names;
using Testing::Titles;

// The fixed texts expected of one panel, next to the builder that makes it. They must match to the
// letter, since they are compared as whole strings.
struct Panel {
    const char* name;
    Panels::Builder build;
    const char* title;
    const char* verdict;
    const char* subtitle;
    // Expected as the result's CsvKind, and also the middle of the suggested file name: "errors"
    // gives "quen-mark-errors.csv".
    const char* kind;
};
// The order matters: the layouts in FrameTextsAndLayout and the row counts in
// CsvLinkExportsTheTable are matched to these entries by index, so a new or moved panel needs the
// same change there.
const Panel kPanels[] = {
    {"Crawlers", &Panels::CrawlersPanel, "Crawlers", "VERIFIED",
     "Every bot that has touched these properties. 'ingest' eats pages to feed a model; 'answer' fetches "
     "at answer time; 'search' is a classic index crawler.",
     "crawlers"},
    {"Errors", &Panels::ErrorsPanel, "Errors", "VERIFIED",
     "What your server actually served a crawler. A 5xx means it left with nothing.", "errors"},
    {"Shadow", &Panels::ShadowPanel, "Citation shadow", "UNPROVEN",
     "A swarm of IPs hitting one page in one window, none of them loading a single asset. Suggestive, "
     "not proof — which is why it is labelled UNPROVEN and never counted.",
     "shadow"},
};

}  // namespace

// Checks the three panels by building them straight from a refreshed window and reading the
// table's model, cell by cell. Each test makes its own data folder, while the clock, demo mode and
// save picker are shared by the whole process and are put back in cleanup.
class PanelsCrawlersTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before any test. The expected texts hold grouped digits and short month names,
    // which vary with culture settings.
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Runs before each test, so the age of a first sighting, and with it the NEW mark, does not
    // depend on the day the tests run.
    void init() { Core::Clock::SetFixed(Core::Time::ToInstant({2025, 3, 10, 12, 0, 0})); }
    // Qt Test calls this after a failed check too, so one broken test does not leave demo mode or
    // a fixed clock to the next.
    void cleanup() {
        Core::Clock::Reset();
        Core::Demo::SetOn(false);
        // The picker set by the CSV test holds references to that test's local variables, so it
        // must not stay installed once the test has returned.
        MainWindow::SetSavePickerForTests({});
    }

    // Fixed texts, headers, widths and alignment, with a filled store and with an empty one.
    void FrameTextsAndLayout() {
        struct Layout {
            QStringList headers;
            std::vector<int> widths;  // on a 1000-pixel line
            std::vector<bool> right;
        };
        // One entry per panel, in the order of kPanels. Each set of widths adds up to the full
        // line: 150 + 180 + 460 + 110 + 100 = 1000 for the swarms.
        const Layout layouts[] = {
            {{"CRAWLER", "PROPERTY", "KIND", "HITS", "FIRST SEEN", "LAST SEEN", "NEW"},
             {200, 180, 100, 90, 160, 160, 110},
             {false, false, false, true, false, false, false}},
            {{"WHEN (UTC)", "PROPERTY", "CRAWLER", "PAGE", "STATUS", "SEVERITY"},
             {160, 170, 150, 340, 80, 100},
             {false, false, false, false, true, false}},
            {{"WINDOW", "PROPERTY", "PAGE", "DISTINCT IPS", "REQUESTS"},
             {150, 180, 460, 110, 100},
             {false, false, false, true, true}},
        };
        for (const bool filled : {true, false}) {
            // Made anew in each pass, so the second one finds no store from the first. Declared
            // before the window, it is also destroyed after it.
            Testing::DataFolder data;
            if (filled) SaveFixture();
            MainWindow w;
            w.Refresh();
            for (size_t i = 0; i < std::size(kPanels); ++i) {
                const Panel& panel = kPanels[i];
                Built p(panel.build(w));
                QCOMPARE(p.r.Title, std::string(panel.title));
                QCOMPARE(p.r.Verdict, std::string(panel.verdict));
                QCOMPARE(p.r.Subtitle, std::string(panel.subtitle));
                QCOMPARE(p.r.CsvKind, std::optional<std::string>(panel.kind));
                TableBase* t = p.Table();
                QVERIFY2(t, panel.name);  // the body is the table alone
                QCOMPARE(Titles(t), layouts[i].headers);
                QCOMPARE(t->Widths(1000), layouts[i].widths);
                const QAbstractItemModel* m = t->RowList()->model();
                QCOMPARE(m->rowCount() > 0, filled);
                // Alignment is read from the cells of row 0, which an empty table does not have.
                if (!filled) continue;
                for (size_t c = 0; c < layouts[i].right.size(); ++c) {
                    // The role arrives as a plain integer and is turned back into flags. Testing
                    // the right-hand bit alone leaves any vertical alignment out of the
                    // comparison.
                    const auto align =
                        static_cast<Qt::Alignment>(m->index(0, int(c)).data(Qt::TextAlignmentRole).toInt());
                    QCOMPARE(bool(align & Qt::AlignRight), bool(layouts[i].right[c]));
                }
            }
        }
    }

    void CrawlerRowsNewMarksAndSorts() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();
        Built p(Panels::CrawlersPanel(w));
        TableBase* t = p.Table();
        QVERIFY(t);
        QCOMPARE(Column(t, 0), QStringList({"GPTBot", "ChatGPT-User", "Googlebot", "ClaudeBot"}));
        QCOMPARE(Line(t, 0), QStringList({"GPTBot", "a.com", "ingest", "1,234,567", "2025-03-07 12:00:00",
                                          "2025-03-10 11:00:00", "NEW"}));
        // One colour per cell of the GPTBot row: green belongs to the hits and amber to the NEW
        // mark.
        QCOMPARE(Line(t, 0, Qt::ForegroundRole),
                 Names({Ui::Ink, Ui::Muted, Ui::Muted, Ui::Green, Ui::Muted, Ui::Muted, Ui::Amber}));
        // Eight days back is outside the week; the kind comes through as stored.
        QCOMPARE(Line(t, 2).mid(2, 1), QStringList({"search"}));
        // GPTBot was first seen 3 days back and ClaudeBot 36 hours back, both inside the week. The
        // other two are older and get an empty cell rather than a word.
        QCOMPARE(Column(t, 6), QStringList({"NEW", "", "", "NEW"}));

        t->SortBy(3);  // hits as numbers, not as grouped text
        // Sorted as text the column would run "1,234,567", "200", "50", "9", the exact reverse of
        // what is expected here.
        QCOMPARE(Column(t, 3), QStringList({"9", "50", "200", "1,234,567"}));
        t->SortBy(6);  // the new ones last
        QCOMPARE(Column(t, 6), QStringList({"", "", "NEW", "NEW"}));
        t->SortBy(4);
        QCOMPARE(Column(t, 0), QStringList({"ChatGPT-User", "Googlebot", "GPTBot", "ClaudeBot"}));

        // The filter is set before the refresh and the panel is built again, because the one above
        // was made from the unfiltered window.
        w.Filter = "b.com";
        w.Refresh();
        Built only(Panels::CrawlersPanel(w));
        QCOMPARE(Column(only.Table(), 0), QStringList({"ClaudeBot"}));
    }

    void ErrorRowsAndSeverity() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();
        Built p(Panels::ErrorsPanel(w));
        TableBase* t = p.Table();
        QVERIFY(t);
        // Newest first across both properties.
        QCOMPARE(Line(t, 0),
                 QStringList({"2025-03-05 10:00:00", "a.com", "ClaudeBot", "/b", "503", "CRITICAL"}));
        QCOMPARE(Line(t, 1),
                 QStringList({"2025-03-03 00:00:00", "b.com", "GPTBot", "/c", "500", "CRITICAL"}));
        QCOMPARE(Line(t, 2), QStringList({"2025-03-01 10:00:00", "a.com", "GPTBot", "/a", "404", "error"}));
        QCOMPARE(Line(t, 0, Qt::ForegroundRole),
                 Names({Ui::Muted, Ui::Muted, Ui::Ink, Ui::Ink, Ui::Ink, Ui::Red}));
        // The severity colour follows the flag: amber for the plain error, red for the critical
        // ones.
        QCOMPARE(Line(t, 2, Qt::ForegroundRole).last(), Ui::Amber.name());

        t->SortBy(4);
        QCOMPARE(Column(t, 4), QStringList({"404", "500", "503"}));
        // As text "CRITICAL" would come before "error". The expected order is that of the stored
        // flag, false before true.
        t->SortBy(5);
        QCOMPARE(Column(t, 5), QStringList({"error", "CRITICAL", "CRITICAL"}));
    }

    void ShadowRowsAndWindows() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();
        Built p(Panels::ShadowPanel(w));
        TableBase* t = p.Table();
        QVERIFY(t);
        // Window text descending; a window that reads as no date is shown as stored.
        QCOMPARE(Line(t, 0), QStringList({"not a date", "a.com", "/s2", "3", "7"}));
        QCOMPARE(Line(t, 1), QStringList({"Mar 4, 6pm", "a.com", "/s1", "12", "40"}));
        QCOMPARE(Line(t, 2), QStringList({"Mar 2, 6am", "b.com", "/s3", "8", "9"}));
        // Amber picks out the count of distinct IPs; the request count beside it stays in plain
        // ink.
        QCOMPARE(Line(t, 1, Qt::ForegroundRole), Names({Ui::Ink, Ui::Muted, Ui::Ink, Ui::Amber, Ui::Ink}));

        // Both count columns must sort as numbers. As text, "12" would come before "3", and "40"
        // before "7".
        t->SortBy(3);
        QCOMPARE(Column(t, 3), QStringList({"3", "8", "12"}));
        t->SortBy(4);
        QCOMPARE(Column(t, 4), QStringList({"7", "9", "40"}));
    }

    void DemoModeShowsPseudonymsAndSortsByStoredNames() {
        Testing::DataFolder data;
        SaveFixture();
        Core::Demo::SetOn(true);
        MainWindow w;
        w.Refresh();
        Built p(Panels::ErrorsPanel(w));
        TableBase* t = p.Table();
        QVERIFY(t);
        // Row 1 is the error of 3 March, the one b.com has. Its cell must equal the pseudonym and,
        // in the next check, differ from the real name, so a pseudonym equal to its input cannot
        // pass.
        QCOMPARE(Column(t, 1).at(1), Ui::Q(Core::Demo::Host("b.com")));
        QVERIFY(Column(t, 1).at(1) != QString("b.com"));
        QCOMPARE(Column(t, 3).at(0), Ui::Q(Core::Demo::Page("/b")));
        QVERIFY(Column(t, 3).at(0) != QString("/b"));
        t->SortBy(3);
        QStringList sorted;
        // The pseudonyms are listed in the order of the real pages, whatever their own
        // alphabetical order is. That shows the sort works on the stored page and not on the shown
        // text.
        for (const char* s : {"/a", "/b", "/c"}) sorted << Ui::Q(Core::Demo::Page(s));
        QCOMPARE(Column(t, 3), sorted);
        t->SortBy(1);
        QCOMPARE(Column(t, 1).last(), Ui::Q(Core::Demo::Host("b.com")));

        Built shadow(Panels::ShadowPanel(w));
        QCOMPARE(Column(shadow.Table(), 2).at(2), Ui::Q(Core::Demo::Page("/s3")));
    }

    // The card's link exports the store's table of the panel's kind for the filter; the shadow
    // file carries the columns the panel leaves out.
    void CsvLinkExportsTheTable() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        // With b.com left out the exports hold 3, 2 and 2 rows. Unfiltered they would hold 4, 3
        // and 3, so the counts below also prove that the filter is applied.
        w.Filter = "a.com";
        w.Refresh();
        QTemporaryDir out;
        QString suggested;
        // Stands in for the save dialog, which would otherwise wait for a user. It notes the
        // suggested name and accepts it inside the temporary folder; a dialog with another title
        // gets an empty URL.
        MainWindow::SetSavePickerForTests(
            [&](QWidget*, const QString& title, const QString& s, const QString&) {
                suggested = s;
                return title == "Export CSV" ? QUrl::fromLocalFile(out.filePath(s)) : QUrl();
            });
        const int rows[] = {3, 2, 2};
        for (size_t i = 0; i < std::size(kPanels); ++i) {
            const Panel& panel = kPanels[i];
            std::unique_ptr<Box> card(Panels::Card(w, panel.name, panel.build(w)));
            auto* link = card->findChild<Button*>("panelCsvLink");
            QVERIFY(link);
            QTest::mouseClick(link, Qt::LeftButton);
            QCOMPARE(suggested, QString("quen-mark-") + panel.kind + ".csv");
            // Only the start of the status text is compared, so what follows the row count is left
            // open.
            QVERIFY2(w.StatusText->text().startsWith(QString("exported %1 rows").arg(rows[i])),
                     qPrintable(w.StatusText->text()));
        }
        // The picker kept the suggested name, so the swarm export lies in the temporary folder
        // under that name.
        QFile shadow(out.filePath("quen-mark-shadow.csv"));
        QVERIFY(shadow.open(QIODevice::ReadOnly));
        const QString file = QString::fromUtf8(shadow.readAll());
        for (const char* hidden : {"networks", "in published engine range", "verdict", "RENTED PROXIES"})
            QVERIFY2(file.contains(hidden), qPrintable(file));
    }
};

// Supplies main with an application object, which widgets need. The moc output is included because
// the Q_OBJECT class is declared in a source file.
QTEST_MAIN(PanelsCrawlersTest)
#include "panels_crawlers_test.moc"
