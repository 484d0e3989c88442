// The lag, coverage and contamination panels over a store in the test's data folder.

#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/facade/demo.h"
#include "core/store/store.h"

#include <QTableView>
#include <QtTest>

#include <memory>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// a.com (log from Jan 1): /m025 measured 0.25 days, /m40 measured 40 days, /lb first fetched an
// hour into the log (a 2.5-day lower bound); /never and /huge were never fetched. b.com (log from
// Feb 1): /b1 and /b2 fetched at the start and exactly 2 hours in, both lower bounds. c.com has no
// known log start, so its 1.5 days count as measured. Exclusions on a.com and b.com only.
void SaveFixture() {
    Core::TarrowDoc doc = Core::Store::Blank();
    // One row describes a page together with its fetches and its first citation. Both times are
    // null when bots is empty.
    struct Page {
        const char* host;
        const char* path;
        int cites;
        // Fractional on purpose of the coverage checks: 12.9 must be cut to 12, and 1e12 lies far
        // beyond a 32-bit integer.
        double clicks;
        std::vector<std::pair<const char*, int>> bots;  // empty: never fetched
        const char* ingest;
        const char* cited;
    };
    // The lags follow from the two times: /m40 runs from January 10 to February 19, which is 40
    // days, and /m025 takes six hours, which is 0.25. The listing order differs from the order
    // either page table expects, so unsorted rows would show up.
    const Page pages[] = {
        {"a.com",
         "/m40",
         2,
         0,
         {{"GPTBot", 3}, {"ClaudeBot", 1}},
         "2025-01-10T00:00:00",
         "2025-02-19T00:00:00"},
        {"a.com", "/never", 3, 12.9, {}, nullptr, nullptr},
        {"a.com", "/lb", 5, 1, {{"CCBot", 1}}, "2025-01-01T01:00:00", "2025-01-03T13:00:00"},
        {"a.com", "/m025", 1, 0, {{"GPTBot", 1}}, "2025-01-05T00:00:00", "2025-01-05T06:00:00"},
        {"a.com", "/huge", 0, 1e12, {}, nullptr, nullptr},
        {"b.com", "/b2", 1, 0, {{"GPTBot", 1}}, "2025-02-01T02:00:00", "2025-02-11T02:00:00"},
        {"b.com", "/b1", 1, 0, {{"GPTBot", 1}}, "2025-02-01T00:00:00", "2025-02-02T00:00:00"},
        {"c.com", "/c1", 1, 0, {{"GPTBot", 1}}, "2025-01-01T00:00:00", "2025-01-02T12:00:00"},
    };
    // Counts across all properties, so each first citation gets a key of its own, k1 to k6.
    int key = 0;
    for (const Page& p : pages) {
        Core::SiteDoc& site = Core::Store::Site(doc, p.host);
        Core::PageDoc& page = Core::Store::Page(site, p.path);
        // A page with no citations gets no entry at all, instead of an entry holding 0.
        if (p.cites > 0) page.Cites->insert_or_assign("ChatGPT", p.cites);
        page.Clicks = p.clicks;
        // Skips both the fetch record and the citation time, so the null times are never read.
        // Such a page is missing from Lag but appears in Coverage as NEVER, even when it has
        // citations, like /never with 3.
        if (p.bots.empty()) continue;
        Core::IngestDoc& in = (*site.Ingest)[p.path].emplace();
        for (const auto& [bot, n] : p.bots) in.Bots->insert_or_assign(bot, n);
        in.First = p.ingest;
        // The order inside the list is time, engine, page.
        site.CiteT->insert_or_assign("k" + std::to_string(++key), Core::StrList{p.cited, "ChatGPT", p.path});
    }
    Core::SiteDoc& a = Core::Store::Site(doc, "a.com");
    // The start of the log decides between measured and lower bound. /lb was fetched one hour
    // after it and becomes a bound, while /m025 came four days later and counts as measured.
    a.CovFirst = "2025-01-01T00:00:00";
    a.Lines = 1234567;
    // Equal to the sum of the two reasons below, 345 + 12,000, so the subtitle and the rows of the
    // Contamination panel agree.
    a.Skipped = 12345;
    a.Dropped->insert_or_assign("tooling egress", 345);
    a.Dropped->insert_or_assign("operator (you)", 12000);
    Core::SiteDoc& b = Core::Store::Site(doc, "b.com");
    b.CovFirst = "2025-02-01T00:00:00";
    b.Lines = 100;
    b.Skipped = 5;
    b.Dropped->insert_or_assign("known walker/scanner", 5);
    Core::Store::Site(doc, "c.com").Lines = 1;  // a property is listed once it has read a line
    QVERIFY(Core::Store::Save(doc));
}

using Testing::Built;
using Testing::Column;
using Testing::Line;
using Testing::Names;
using Testing::Titles;

// Ends with a blank line, so the sentence about lower bounds starts a paragraph of its own.
const std::string kLagHead = "From a crawler eating the page to the first time an engine cited it.\n\n";
const std::string kAllReal = "Every row here has both ends inside the log, so every number is real.";
const std::string kAudit = "A number nobody can audit is a claim, not a measurement.";

// kind is the name of the exported table as well as the end of the suggested file name.
struct Panel {
    const char* name;
    Panels::Builder build;
    const char* kind;
};
// CsvLinkExportsTheTable picks entries by position, so its expected row counts must follow any
// change of order here.
const Panel kPanels[] = {{"Lag", &Panels::LagPanel, "lag"},
                         {"Coverage", &Panels::CoveragePanel, "coverage"},
                         {"Contamination", &Panels::ContaminationPanel, "contamination"}};

}  // namespace

class PanelsLagTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Demo mode and the save picker are global. The tests that set them do not undo it themselves,
    // and a failed check would leave early anyway, so both are put back here.
    void cleanup() {
        Core::Demo::SetOn(false);
        MainWindow::SetSavePickerForTests({});
    }

    void HeadersAndLayout() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();
        struct Case {
            Panels::Builder build;
            const char* title;
            const char* kind;
            QStringList headers;
            // Each list adds up to 1000, so the columns fill the line with nothing left over.
            std::vector<int> widths;  // on a 1000-pixel line
            std::vector<bool> right;
        };
        const Case cases[] = {
            {&Panels::LagPanel,
             "Lag",
             "lag",
             {"PAGE", "PROPERTY", "FIRST INGEST", "FIRST CITATION", "DAYS", "CRAWLERS"},
             {260, 160, 150, 150, 100, 180},
             {false, false, false, false, true, false}},
            {&Panels::CoveragePanel,
             "Coverage",
             "coverage",
             {"PAGE", "PROPERTY", "INGESTED", "CRAWLERS", "CITATIONS", "GOOGLE CLICKS"},
             {330, 170, 100, 200, 90, 110},
             {false, false, false, false, true, true}},
            {&Panels::ContaminationPanel,
             "Contamination",
             "contamination",
             {"REASON", "LINES DROPPED"},
             {850, 150},
             {false, true}},
        };
        for (const Case& c : cases) {
            Built p(c.build(w));
            QCOMPARE(p.r.Title, std::string(c.title));
            QCOMPARE(p.r.Verdict, std::string("VERIFIED"));
            QCOMPARE(p.r.CsvKind, std::optional<std::string>(c.kind));
            TableBase* t = p.Table();
            QVERIFY2(t, c.title);  // the body is the table alone
            QCOMPARE(Titles(t), c.headers);
            QCOMPARE(t->Widths(1000), c.widths);
            const QAbstractItemModel* m = t->RowList()->model();
            // The alignment is read from row 0 below; an empty model would give no alignment
            // there.
            QVERIFY(m->rowCount() > 0);
            for (size_t i = 0; i < c.right.size(); ++i) {
                const auto align =
                    static_cast<Qt::Alignment>(m->index(0, int(i)).data(Qt::TextAlignmentRole).toInt());
                // vector<bool> yields a proxy object, not a bool, and QCOMPARE needs the same type
                // on both sides, hence the conversion.
                QCOMPARE(bool(align & Qt::AlignRight), bool(c.right[i]));
            }
        }
        QCOMPARE(Panels::CoveragePanel(w).Subtitle,
                 std::string("A page nobody has crawled cannot be cited by anyone, at any price."));
    }

    // Measured lags first, then lower bounds, each by days; a header sort replaces that order.
    void LagRowsMarksAndTooltips() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();
        Built p(Panels::LagPanel(w));
        TableBase* t = p.Table();
        QVERIFY(t);
        // Measured rows run 0.25, 1.5, 40 and the bounds then start again at 1, 2.5, 10. A bound
        // of one day therefore stands below a measurement of forty.
        QCOMPARE(Column(t, 0), QStringList({"/m025", "/c1", "/m40", "/b1", "/lb", "/b2"}));
        // Measurements have two decimals; bounds have one and a sign in front, so the two cannot
        // be mistaken for each other. /b2 was fetched exactly two hours in, which shows that the
        // limit itself still counts as a bound.
        QCOMPARE(Column(t, 4), QStringList({"0.25", "1.50", "40.00", "≥ 1.0", "≥ 2.5", "≥ 10.0"}));
        QCOMPARE(Line(t, 2), QStringList({"/m40", "a.com", "2025-01-10 00:00:00", "2025-02-19 00:00:00",
                                          "40.00", "GPTBot, ClaudeBot"}));
        // Only the days cell differs by kind: amber for a measurement, dim for a bound, as row 4
        // shows.
        QCOMPARE(Line(t, 0, Qt::ForegroundRole),
                 Names({Ui::Ink, Ui::Muted, Ui::Muted, Ui::Ink, Ui::Amber, Ui::Muted}));
        QCOMPARE(Line(t, 4, Qt::ForegroundRole),
                 Names({Ui::Ink, Ui::Muted, Ui::Muted, Ui::Ink, Ui::Dim, Ui::Muted}));

        // Only the days cell carries the lag's own tooltip.
        const QAbstractItemModel* m = t->RowList()->model();
        // Row 4 is /lb and column 4 is its days cell; the cells on either end of that row are
        // checked further down.
        QVERIFY(
            m->index(4, 4).data(Qt::ToolTipRole).toString().startsWith("LOWER BOUND, not a measurement."));
        QCOMPARE(m->index(0, 4).data(Qt::ToolTipRole).toString(),
                 QString("First crawl to first citation, both seen inside the log."));
        QVERIFY(!m->index(4, 0).data(Qt::ToolTipRole).toString().contains("LOWER BOUND"));
        QVERIFY(!m->index(4, 5).data(Qt::ToolTipRole).toString().contains("LOWER BOUND"));

        t->SortBy(4);  // by days as numbers, lower bounds mixed in
        // Without the grouping the order is 0.25, 1, 1.5, 2.5, 10, 40, so /m40 moves from third
        // place to last.
        QCOMPARE(Column(t, 0), QStringList({"/m025", "/b1", "/c1", "/lb", "/b2", "/m40"}));
    }

    // Supplies the rows for the test of the same name, which runs once per row with a new store
    // and window.
    void LagSubtitleCountsLowerBounds_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("tail");
        // c.com has no bound because its log start is unknown. a.com has /lb alone and needs the
        // singular, and all properties together have /lb, /b1 and /b2.
        QTest::newRow("none") << "c.com" << Ui::Q(kAllReal);
        QTest::newRow("one") << "a.com"
                             << "1 page is shown as ≥ a lower bound and left OUT of the median — ";
        QTest::newRow("three") << QString::fromStdString(MainWindow::kAllProperties)
                               << "3 pages are shown as ≥ a lower bound and left OUT of the median — ";
    }
    void LagSubtitleCountsLowerBounds() {
        QFETCH(QString, filter);
        QFETCH(QString, tail);
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        // Set before Refresh so that the data the panel reads is already narrowed to the property.
        w.Filter = filter.toStdString();
        w.Refresh();
        const QString subtitle = Ui::Q(Panels::LagPanel(w).Subtitle);
        QVERIFY2(subtitle.startsWith(Ui::Q(kLagHead) + tail), qPrintable(subtitle));
        // With bounds present, the opening and one later phrase are checked. Without any, the
        // whole subtitle must match, so nothing may follow the closing sentence.
        if (tail != Ui::Q(kAllReal))
            QVERIFY(subtitle.contains("so their true first-crawl is unknown."));
        else
            QCOMPARE(subtitle, Ui::Q(kLagHead + kAllReal));
    }

    void CoverageRows() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Filter = "a.com";
        w.Refresh();
        Built p(Panels::CoveragePanel(w));
        TableBase* t = p.Table();
        QVERIFY(t);
        // Fetched pages first, most cited first; clicks cut to whole numbers, clamped to 32 bits.
        QCOMPARE(Column(t, 0), QStringList({"/lb", "/m40", "/m025", "/never", "/huge"}));
        // Among the fetched pages, the citations 5, 2, 1 set the order. /never has 3 but stays
        // below them, because being fetched counts first.
        QCOMPARE(Line(t, 1), QStringList({"/m40", "a.com", "yes", "GPTBot, ClaudeBot", "2", "0"}));
        QCOMPARE(Line(t, 3), QStringList({"/never", "a.com", "NEVER", "", "3", "12"}));
        // 1e12 clicks are held at 2147483647, the largest signed 32-bit value, instead of wrapping
        // round.
        QCOMPARE(Column(t, 5).last(), QString("2147483647"));
        QCOMPARE(Line(t, 0, Qt::ForegroundRole),
                 Names({Ui::Ink, Ui::Muted, Ui::Green, Ui::Muted, Ui::Green, Ui::Muted}));
        QCOMPARE(Line(t, 3, Qt::ForegroundRole).at(2), Ui::Red.name());
        t->SortBy(5);
        QCOMPARE(Column(t, 5), QStringList({"0", "0", "1", "12", "2147483647"}));
        t->SortBy(2);
        // Pages that were never fetched come first in ascending order, the reverse of the order
        // the panel opens with.
        QCOMPARE(Column(t, 2), QStringList({"NEVER", "NEVER", "yes", "yes", "yes"}));
    }

    void ContaminationRowsAndShare() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Filter = "a.com";
        w.Refresh();
        Built p(Panels::ContaminationPanel(w));
        // 12,345 of 1,234,567 is 0.99996%, which rounds to 1.0%.
        QCOMPARE(p.r.Subtitle, "12,345 of 1,234,567 lines (1.0%) thrown out before counting. " + kAudit);
        TableBase* t = p.Table();
        QVERIFY(t);
        // The reason with the most lines comes first.
        QCOMPARE(Line(t, 0), QStringList({"operator (you)", "12,000"}));
        QCOMPARE(Line(t, 1), QStringList({"tooling egress", "345"}));
        QCOMPARE(Line(t, 1, Qt::ForegroundRole), Names({Ui::Ink, Ui::Amber}));
        t->SortBy(1);
        // Sorted by count: as text, 12,000 would come before 345.
        QCOMPARE(Column(t, 1), QStringList({"345", "12,000"}));

        // Changing the filter of an open window takes another Refresh before the panel is built
        // again.
        w.Filter = MainWindow::kAllProperties;
        w.Refresh();
        Built all(Panels::ContaminationPanel(w));
        // Lines add up over the properties, 1,234,567 + 100 + 1, and so do the dropped ones,
        // 12,345 + 5.
        QCOMPARE(all.r.Subtitle, "12,350 of 1,234,668 lines (1.0%) thrown out before counting. " + kAudit);
        QCOMPARE(Column(all.Table(), 0),
                 QStringList({"operator (you)", "tooling egress", "known walker/scanner"}));
    }

    void EmptyStore() {
        Testing::DataFolder data;
        MainWindow w;
        w.Refresh();
        for (const Panel& panel : kPanels) {
            // Without data each panel still returns its table, just with no rows, so callers need
            // no special case.
            Built p(panel.build(w));
            QVERIFY2(p.Table(), panel.name);
            QCOMPARE(p.Table()->RowList()->model()->rowCount(), 0);
        }
        QCOMPARE(Panels::LagPanel(w).Subtitle, kLagHead + kAllReal);
        // No lines read gives 0.0% instead of a division by zero.
        QCOMPARE(Panels::ContaminationPanel(w).Subtitle,
                 "0 of 0 lines (0.0%) thrown out before counting. " + kAudit);
    }

    void DemoModeShowsPseudonymsAndSortsByStoredNames() {
        Testing::DataFolder data;
        SaveFixture();
        // Switched on before the window exists, so everything it loads and shows is in demo mode.
        Core::Demo::SetOn(true);
        MainWindow w;
        w.Refresh();
        Built p(Panels::LagPanel(w));
        TableBase* t = p.Table();
        QVERIFY(t);
        // The expected name comes from the same function the program offers, so no pseudonym is
        // written down here. The next check makes sure that function really changes the name.
        QCOMPARE(Column(t, 0).first(), Ui::Q(Core::Demo::Page("/m025")));
        QVERIFY(Column(t, 0).first() != QString("/m025"));
        QCOMPARE(Column(t, 1).last(), Ui::Q(Core::Demo::Host("b.com")));
        t->SortBy(0);
        QStringList sorted;
        // The stored paths in alphabetical order, each turned into its pseudonym afterwards. The
        // pseudonyms themselves need not look sorted, which is how the test tells the two orders
        // apart.
        for (const char* s : {"/b1", "/b2", "/c1", "/lb", "/m025", "/m40"})
            sorted << Ui::Q(Core::Demo::Page(s));
        QCOMPARE(Column(t, 0), sorted);
    }

    // The card's link exports the store's table of the panel's kind for the filter.
    void CsvLinkExportsTheTable() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Filter = "a.com";
        w.Refresh();
        // The exported files go here, and the folder is deleted when the test ends.
        QTemporaryDir out;
        QString suggested;
        MainWindow::SetSavePickerForTests(
            [&](QWidget*, const QString& title, const QString& s, const QString&) {
                suggested = s;
                // Only a dialog with the right title gets a target file; any other gets an empty
                // URL, and the status check below then fails.
                return title == "Export CSV" ? QUrl::fromLocalFile(out.filePath(s)) : QUrl();
            });
        // Rows for a.com alone: three pages with a lag, bounds included, five pages in Coverage
        // and two reasons for dropped lines.
        const std::pair<const Panel*, int> expected[] = {
            {&kPanels[0], 3}, {&kPanels[1], 5}, {&kPanels[2], 2}};
        for (const auto& [panel, rows] : expected) {
            std::unique_ptr<Box> card(Panels::Card(w, panel->name, panel->build(w)));
            auto* link = card->findChild<Button*>("panelCsvLink");
            QVERIFY(link);
            QTest::mouseClick(link, Qt::LeftButton);
            QCOMPARE(suggested, QString("quen-mark-") + panel->kind + ".csv");
            // Read straight after the click, so the export has to finish within the click itself.
            QVERIFY2(w.StatusText->text().startsWith(QString("exported %1 rows").arg(rows)),
                     qPrintable(w.StatusText->text()));
        }
    }
};

QTEST_MAIN(PanelsLagTest)
#include "panels_lag_test.moc"
