// The events, pages and queries tabs: rows and their order, cells, captions, scope, demo names
// and the export links.

#include "app/intelligence/table.h"
#include "app/shell/help.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/facade/demo.h"
#include "core/store/store.h"

#include <QFile>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// Looks the table up by object name. A function that returns a value cannot use QVERIFY, so a
// missing table ends the program with qFatal, and callers may use the result without a null check.
TableBase* TableIn(QWidget* tab, const char* name) {
    auto* t = tab->findChild<TableBase*>(name);
    if (!t) qFatal("no table %s", name);
    return t;
}

using Testing::Titles;

// Reads from the model behind the row list, so the row number means the position on screen after
// any sorting. A row or column out of range gives an empty string.
QString CellAt(const TableBase* t, int row, int column, int role = Qt::DisplayRole) {
    return t->RowList()->model()->index(row, column).data(role).toString();
}
// The foreground is read as a brush. A cell without one would yield the default brush, whose
// colour is black.
QColor ColourAt(const TableBase* t, int row, int column) {
    return t->RowList()->model()->index(row, column).data(Qt::ForegroundRole).value<QBrush>().color();
}

// One column's texts, top to bottom.
QStringList ColumnOf(const TableBase* t, int column) {
    // Follows the current row order, which lets a test call it again after SortBy to see the new
    // order.
    QStringList out;
    for (int r = 0; r < t->RowList()->model()->rowCount(); ++r) out << CellAt(t, r, column);
    return out;
}

bool HasLink(QWidget* tab) {
    return tab->findChild<Button*>("exportCsvLink") != nullptr;
}

// The three numbers are clicks, impressions and position. All are doubles, so a swapped pair would
// still compile.
void AddQuery(Core::SiteDoc& site, const char* query, double clicks, double impr, double pos) {
    site.Queries->push_back(Core::QueryRow{std::string(query), clicks, impr, pos});
}

// Two properties with citations, Search Console page numbers and queries.
void SaveStore() {
    // Saves two sites, so that tests can tell a filtered tab from an unfiltered one. It needs a
    // DataFolder already in place.
    Core::TarrowDoc doc = Core::Store::Blank();
    Core::SiteDoc& a = Core::Store::Site(doc, "a-shop.com");
    a.Lines = 10;
    Core::PageDoc& pa = Core::Store::Page(a, "/shoes/red");
    pa.Cites->insert_or_assign("ChatGPT", 1);
    pa.Clicks = 3.7;
    pa.Impr = 40.2;
    pa.Pos = 2.25;
    // The events tab draws on this timeline, while the pages tab draws on the page entry above, so
    // the same citation is recorded in both.
    a.CiteT->insert_or_assign("k1", Core::StrList{"2025-02-10T08:00:00", "ChatGPT", "/shoes/red"});
    // Its 50 impressions tie with "news today" of the other site, which tests the order of equal
    // rows. The fractions test the formatting: 5.9 clicks show as 5 and position 3.04 as 3.0.
    AddQuery(a, "red shoes", 5.9, 50, 3.04);
    // The markup in the query has to come through as plain text, and the position of 0 tests how a
    // missing value is shown.
    AddQuery(a, "shoe <b>sizes</b>", 1, 80, 0);
    Core::SiteDoc& b = Core::Store::Site(doc, "b-news.org");
    b.Lines = 10;
    Core::Store::Page(b, "/story").Cites->insert_or_assign("Perplexity", 2);
    b.CiteT->insert_or_assign("k2", Core::StrList{"2025-02-11T09:30:00", "Perplexity", "/story"});
    AddQuery(b, "news today", 0, 50, 12.5);
    b.Queries->push_back(std::nullopt);  // a null entry in the file is passed over
    QVERIFY(Core::Store::Save(doc));
}

// Builds one row in the member order time, host, engine, path, verified. The host is fixed, since
// the tests that use this helper do not vary it.
Core::Store::EventRow Event(const char* time, const char* engine, const char* path, bool verified) {
    return {time, "a-shop.com", engine, path, verified};
}

}  // namespace

// Some tests fill the window's LastTarrow by hand to control rows exactly; others save a store and
// let the window read it.
class TabsEventsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Demo mode and the picker are process-wide, so they are reset even after a failed test.
    // Otherwise later tests would see disguised names or call a picker whose captured locals are
    // gone.
    void cleanup() {
        Core::Demo::SetOn(false);
        MainWindow::SetSavePickerForTests({});
    }

    void EventsListTheBallotsAsGiven() {
        Testing::DataFolder data;
        MainWindow w;
        // The rows cover a spoofed label, an engine name that is not in the fixed order, an empty
        // path and an ordinary citation. They are put in before the tab is built, because the
        // table takes its rows from LastTarrow at that point.
        w.LastTarrow.Events = {Event("2025-03-01T10:00:00", "Perplexity (spoof)", "/c", false),
                               Event("2025-03-01T09:00:00", "Made Up Bot", "/a", true),
                               Event("2025-02-28T23:59:59", "Google AIO", "", true),
                               Event("2025-02-28T12:00:00", "ChatGPT", "/b", true)};
        std::unique_ptr<QWidget> tab(w.EventsTable());
        QVERIFY(Testing::FindText(tab.get(), "4 citations, newest first. Every row is a ballot."));
        const TableBase* t = TableIn(tab.get(), "eventsTable");
        QCOMPARE(Titles(t), QStringList({"WHEN (UTC)", "ENGINE", "PAGE", "PROPERTY", "STATUS"}));
        // Help is looked up by the mixed-case key, while the header shows the title in capitals.
        QCOMPARE(t->HeaderCells()[0]->toolTip(), Ui::Q(*Help::Column("when (UTC)")));
        // -1 means that no column is sorted, so the rows stand in the order in which they were
        // given.
        QCOMPARE(t->SortColumn(), -1);
        // The "T" between date and time is shown as a space.
        QCOMPARE(ColumnOf(t, 0), QStringList({"2025-03-01 10:00:00", "2025-03-01 09:00:00",
                                              "2025-02-28 23:59:59", "2025-02-28 12:00:00"}));
        // Labels are turned into display names: "(spoof)" becomes "(spoofed)" and "Google AIO"
        // becomes "Google AI Overview", while an unknown name is shown unchanged.
        QCOMPARE(ColumnOf(t, 1), QStringList({"● Perplexity (spoofed)", "● Made Up Bot",
                                              "● Google AI Overview", "● ChatGPT"}));
        QCOMPARE(ColumnOf(t, 2), QStringList({"/c", "/a", "", "/b"}));
        QCOMPARE(ColumnOf(t, 4), QStringList({"unverifiable", "verified", "verified", "verified"}));
        QCOMPARE(ColourAt(t, 0, 0), Ui::Muted);
        // The spoofed label has its own colour, red, although its status reads "unverifiable" like
        // that of other unverified rows.
        QCOMPARE(ColourAt(t, 0, 1), Ui::Red);
        QCOMPARE(ColourAt(t, 2, 1), Ui::Amber);
        QCOMPARE(ColourAt(t, 0, 2), Ui::Ink);
        QCOMPARE(ColourAt(t, 0, 3), Ui::Muted);
        QCOMPARE(ColourAt(t, 0, 4), Ui::Dim);
        QCOMPARE(ColourAt(t, 1, 4), Ui::Green);
        // The status word explains itself.
        if (const auto word = Help::Word("verified"))
            QCOMPARE(CellAt(t, 1, 4, Qt::ToolTipRole), Ui::Q(*word));

        QString suggested;
        MainWindow::SetSavePickerForTests([&](QWidget*, const QString&, const QString& s, const QString&) {
            suggested = s;
            return QUrl();
        });
        QTest::mouseClick(tab->findChild<Button*>("exportCsvLink"), Qt::LeftButton);
        QCOMPARE(suggested, QString("quen-mark-events.csv"));
    }

    void EventsSortByEngineOrderAndStatus() {
        Testing::DataFolder data;
        MainWindow w;
        // The paths number the rows in their given order, so each expected list below reads as a
        // permutation. The times are mere placeholders, as neither sort looks at them.
        w.LastTarrow.Events = {Event("t1", "Made Up Bot", "/1", true), Event("t2", "ChatGPT", "/2", true),
                               Event("t3", "Claude (unverifiable)", "/3", false),
                               Event("t4", "Google AIO", "/4", true), Event("t5", "DuckAssist", "/5", false)};
        std::unique_ptr<QWidget> tab(w.EventsTable());
        auto* t = TableIn(tab.get(), "eventsTable");
        struct Case {
            int column;
            QStringList pages;
        };
        // The cases run in sequence on one table and depend on each other: naming the same column
        // again reverses it, and moving to another column starts ascending. Reversing keeps ties
        // in given order, so the last case is "/1", "/2", "/4", "/3", "/5" and not the third list
        // read backwards.
        const Case cases[] = {
            {1, {"/4", "/2", "/5", "/3", "/1"}},  // fixed engine order, unknown labels last
            {1, {"/1", "/3", "/5", "/2", "/4"}},
            {4, {"/3", "/5", "/1", "/2", "/4"}},  // unverifiable first, ties in given order
            {4, {"/1", "/2", "/4", "/3", "/5"}},
        };
        for (const Case& c : cases) {
            t->SortBy(c.column);
            QCOMPARE(ColumnOf(t, 2), c.pages);
        }
    }

    void PagesByTotalWithSearchConsoleNumbers() {
        Testing::DataFolder data;
        MainWindow w;
        using Core::Store::PageRow;
        // After the label map come total, visits, clicks, impressions and position. The total is a
        // field of its own and is not worked out from the map, so each row here sets both to
        // agree.
        PageRow first{"a-shop.com", "/one", {}, 1, 0, 0, 0, 0};
        first.Cites.insert_or_assign("Google AIO", 1);
        PageRow three{"a-shop.com", "/three", {}, 3, 7, 12.99, 1500.5, 4.56};
        // The labels go in out of the fixed engine order, so the expected cell text shows that the
        // tab arranges them itself.
        three.Cites.insert_or_assign("Perplexity", 1);
        three.Cites.insert_or_assign("Google AIO", 1);
        three.Cites.insert_or_assign("ChatGPT", 1);
        PageRow second{"b-news.org", "/two", {}, 1, 0, 0.4, 0, 0};
        second.Cites.insert_or_assign("ChatGPT", 1);
        PageRow none{"b-news.org", "/none", {}, 0, 2, 0, 0, 0};
        // The list is deliberately not sorted by total. "/one" and "/two" both have 1 and must
        // keep this relative order.
        w.LastTarrow.Pages = {first, none, three, second};
        std::unique_ptr<QWidget> tab(w.PagesTable());
        QVERIFY(Testing::FindText(
            tab.get(), "Every page, cited or not, fused with what Google Search Console says about it."));
        auto* t = TableIn(tab.get(), "pagesTable");
        QCOMPARE(Titles(t), QStringList({"PAGE", "PROPERTY", "CITATIONS", "ENGINES", "VISITS", "CLICKS",
                                         "IMPRESSIONS", "POSITION"}));
        // Total descending; equal totals keep the order of the list.
        QCOMPARE(ColumnOf(t, 0), QStringList({"/three", "/one", "/two", "/none"}));
        // Clicks and impressions are cut to whole numbers, 12.99 to 12 and 1500.5 to 1500, while
        // the position is rounded to one decimal, 4.56 to 4.6.
        const QStringList top{"/three", "a-shop.com", "3",    "Google AI Overview:1, ChatGPT:1, Perplexity:1",
                              "7",      "12",         "1500", "4.6"};
        for (int c = 0; c < 8; ++c) QCOMPARE(CellAt(t, 0, c), top[c]);
        // A page without citations still gets a row and keeps its visits. Its position of 0 is
        // shown as a dash, unlike in the queries tab, where 0 reads "0.0".
        const QStringList bare{"/none", "b-news.org", "0", "", "2", "0", "0", "—"};
        for (int c = 0; c < 8; ++c) QCOMPARE(CellAt(t, 3, c), bare[c]);
        QCOMPARE(CellAt(t, 2, 5), QString("0"));  // 0.4 clicks: the whole part
        QCOMPARE(ColourAt(t, 0, 2), Ui::Green);
        QCOMPARE(ColourAt(t, 0, 4), Ui::Ink);
        QCOMPARE(ColourAt(t, 0, 7), Ui::Muted);
        QVERIFY(t->HeaderCells()[2]->alignment() & Qt::AlignRight);
        // The engines column sorts by the number of labels.
        t->SortBy(3);
        // The rows have 0, 1, 1 and 3 labels. Sorting by the cell text would compare engine names
        // instead.
        QCOMPARE(ColumnOf(t, 0), QStringList({"/none", "/one", "/two", "/three"}));
        QVERIFY(HasLink(tab.get()));
    }

    void QueriesFollowTheFilter() {
        Testing::DataFolder data;
        SaveStore();
        MainWindow w;
        struct Case {
            const char* filter;
            QStringList queries;
        };
        // A filter that matches no host gives an empty table, not a fallback to all properties.
        const Case cases[] = {
            {"All properties", {"shoe <b>sizes</b>", "red shoes", "news today"}},
            {"b-news.org", {"news today"}},
            {"B-NEWS.ORG", {}},  // hosts compare exactly
            {"elsewhere.com", {}},
        };
        for (const Case& c : cases) {
            // Setting the filter and building a new tab is enough here; no Refresh is called. A
            // tab built earlier is not reused.
            w.Filter = c.filter;
            std::unique_ptr<QWidget> tab(w.QueriesTable());
            auto* t = TableIn(tab.get(), "queriesTable");
            // A null query row leaves no line; impressions descending, ties in document order.
            QCOMPARE(ColumnOf(t, 0), c.queries);
            // Unlike the events and pages tabs, this one offers no export.
            QVERIFY(!HasLink(tab.get()));
        }
        // The constant has to select the same rows as the literal "All properties" in the first
        // case.
        w.Filter = MainWindow::kAllProperties;
        std::unique_ptr<QWidget> tab(w.QueriesTable());
        QVERIFY(Testing::FindText(tab.get(), "What humans asked Google. The left-hand end of the funnel."));
        auto* t = TableIn(tab.get(), "queriesTable");
        QCOMPARE(Titles(t), QStringList({"QUERY", "PROPERTY", "CLICKS", "IMPRESSIONS", "POSITION"}));
        // 80 impressions come first, then the two rows with 50 in document order. Clicks lose
        // their fraction, 5.9 to 5, and the position keeps one decimal.
        const QStringList rows[] = {{"shoe <b>sizes</b>", "a-shop.com", "1", "80", "0.0"},
                                    {"red shoes", "a-shop.com", "5", "50", "3.0"},
                                    {"news today", "b-news.org", "0", "50", "12.5"}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c) QCOMPARE(CellAt(t, r, c), rows[r][c]);
        QCOMPARE(ColourAt(t, 0, 2), Ui::Ink);
        QCOMPARE(ColourAt(t, 0, 3), Ui::Muted);
    }

    void EmptyStates() {
        Testing::DataFolder data;
        MainWindow w;
        std::unique_ptr<QWidget> events(w.EventsTable());
        QVERIFY(Testing::FindText(events.get(), "0 citations, newest first. Every row is a ballot."));
        // The export link is present even when there is nothing to export.
        QVERIFY(HasLink(events.get()));
        std::unique_ptr<QWidget> pages(w.PagesTable());
        std::unique_ptr<QWidget> queries(w.QueriesTable());
        for (auto [tab, name] : {std::pair{events.get(), "eventsTable"}, std::pair{pages.get(), "pagesTable"},
                                 std::pair{queries.get(), "queriesTable"}}) {
            const TableBase* t = TableIn(tab, name);
            QCOMPARE(t->RowList()->model()->rowCount(), 0);
            // The header stays in place without rows, so an empty tab still shows its columns.
            QVERIFY(!t->HeaderCells().isEmpty());
        }

        // A store file that cannot be read gives an empty queries table.
        QFile file(QString::fromStdString(Core::Store::FilePath()));
        // WriteOnly creates the file or empties an existing one, so the broken text is its whole
        // content.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        // Closing flushes the buffered text to disk before the next tab reads the file.
        file.close();
        std::unique_ptr<QWidget> damaged(w.QueriesTable());
        QCOMPARE(TableIn(damaged.get(), "queriesTable")->RowList()->model()->rowCount(), 0);
    }

    void DemoNamesOnScreenRealNamesInTheExport() {
        Testing::DataFolder data;
        SaveStore();
        Core::Demo::SetOn(true);
        MainWindow w;
        // The filter is set to the real host name, even in demo mode, and before Refresh. The
        // store holds two sites, so the single event and the single page expected below also show
        // that the filter took effect.
        w.Filter = "a-shop.com";
        w.Refresh();
        const QString shownHost = Ui::Q(Core::Demo::Host("a-shop.com"));
        const QString shownPage = Ui::Q(Core::Demo::Page("/shoes/red"));
        // Makes sure that the disguised names really differ from the stored ones; if they were
        // equal, the checks below could not tell screen names from real ones.
        QVERIFY(shownHost != "a-shop.com" && shownPage != "/shoes/red");

        std::unique_ptr<QWidget> events(w.EventsTable());
        auto* e = TableIn(events.get(), "eventsTable");
        QCOMPARE(ColumnOf(e, 2), QStringList({shownPage}));
        QCOMPARE(ColumnOf(e, 3), QStringList({shownHost}));
        std::unique_ptr<QWidget> pages(w.PagesTable());
        auto* p = TableIn(pages.get(), "pagesTable");
        QCOMPARE(ColumnOf(p, 0), QStringList({shownPage}));
        QCOMPARE(ColumnOf(p, 1), QStringList({shownHost}));
        std::unique_ptr<QWidget> queries(w.QueriesTable());
        auto* q = TableIn(queries.get(), "queriesTable");
        QCOMPARE(ColumnOf(q, 0), QStringList({"shoe <b>sizes</b>", "red shoes"}));  // as stored
        // Query texts are left alone in demo mode, but the host beside them is still disguised.
        QCOMPARE(ColumnOf(q, 1), QStringList({shownHost, shownHost}));

        // The events and pages tabs are the two with an export link, and each writes to a file of
        // its own.
        for (auto [tab, kind] : {std::pair{events.get(), "events"}, std::pair{pages.get(), "pages"}}) {
            const QString target = data.Root() + "/" + kind + ".csv";
            // This time the picker returns a real path, so the click carries the export through.
            // It captures the target by reference, which holds because the click is handled within
            // the same pass.
            MainWindow::SetSavePickerForTests([&](QWidget*, const QString&, const QString&, const QString&) {
                return QUrl::fromLocalFile(target);
            });
            QTest::mouseClick(tab->findChild<Button*>("exportCsvLink"), Qt::LeftButton);
            // The status line counts data rows without the CSV header, and the wording stays
            // "rows" for a single one.
            QCOMPARE(w.StatusText->text(), "exported 1 rows → " + target);
            QFile csv(target);
            QVERIFY(csv.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(csv.readAll());
            // Both directions are checked: the real host and path must be in the file, and neither
            // disguised name may be.
            QVERIFY(text.contains("a-shop.com") && text.contains("/shoes/red"));
            QVERIFY(!text.contains(shownHost) && !text.contains(shownPage));
        }
    }
};

// Supplies main with the application object that widgets need, so this test file builds into a
// program of its own.
QTEST_MAIN(TabsEventsTest)
#include "tabs_events_test.moc"
