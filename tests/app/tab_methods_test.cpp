// The methods tab over a store and sealed method files in the test's own data folder: rows,
// columns, colours, sorting, the property scope, the empty state and the links to the flows.

#include "app/intelligence/table.h"
#include "app/intelligence/tagging.h"
#include "app/shell/dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/store/methods.h"
#include "core/store/store.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTableView>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// a.com: /p1 cited 3 times, /p2 once, /p3 to /p7 never. b.com: /b1 to /b10, each cited once.
// Codes: "2" on /p1-/p4 (2 of 4 cited), "3" on /p1 /p3 /p4 /p5 (1 of 4), "9" (no label in the
// key) on /p5-/p7 (0 of 3), "7" on every page of b.com (10 of 10).
void SaveFixture() {
    Core::TarrowDoc doc = Core::Store::Blank();
    Core::SiteDoc& a = Core::Store::Site(doc, "a.com");
    a.Lines = 1;
    // Counts add up per code: /p1 with 3 and /p2 with 1 give code 2 its 4 citations, while code 3
    // shares only /p1 and gets 3.
    Core::Store::Page(a, "/p1").Cites->insert_or_assign("ChatGPT", 3);
    Core::Store::Page(a, "/p2").Cites->insert_or_assign("ChatGPT", 1);
    // Unverified citations do not count.
    Core::Store::Page(a, "/p3").Cites->insert_or_assign("ChatGPT (unverified)", 5);
    Core::SiteDoc& b = Core::Store::Site(doc, "b.com");
    b.Lines = 1;
    // Ten cited pages put two digits into "10/10". As text that would sort between "1/4" and
    // "2/4", as a number it comes last, and SortKeys relies on the difference.
    for (int i = 1; i <= 10; ++i)
        Core::Store::Page(b, "/b" + std::to_string(i)).Cites->insert_or_assign("Perplexity", 1);
    QVERIFY(Core::Store::Save(doc));

    auto codes = [](std::initializer_list<const char*> list) {
        Core::StrList out;
        for (const char* c : list) out.emplace_back(c);
        return out;
    };
    // The manifest maps host to page to codes, so the table has to turn it round to get one row
    // per code. /p5 carries two codes and counts once in the total of each: 3 has /p1, /p3, /p4
    // and /p5, 9 has /p5 to /p7.
    Core::StrListMap pagesA;
    pagesA.insert_or_assign("/p1", codes({"2", "3"}));
    pagesA.insert_or_assign("/p2", codes({"2"}));
    pagesA.insert_or_assign("/p3", codes({"2", "3"}));
    pagesA.insert_or_assign("/p4", codes({"2", "3"}));
    pagesA.insert_or_assign("/p5", codes({"3", "9"}));
    pagesA.insert_or_assign("/p6", codes({"9"}));
    pagesA.insert_or_assign("/p7", codes({"9"}));
    Core::StrListMap pagesB;
    for (int i = 1; i <= 10; ++i) pagesB.insert_or_assign("/b" + std::to_string(i), codes({"7"}));
    Core::Manifest manifest;
    manifest.insert_or_assign("a.com", pagesA);
    manifest.insert_or_assign("b.com", pagesB);
    Core::Store::SaveManifest(manifest);
    Core::MethodKey key;
    key.insert_or_assign("2", std::string("geo"));
    key.insert_or_assign("3", std::string("evidence-massage"));
    key.insert_or_assign("7", std::string("internal-links"));
    Core::Store::SaveMethodKey(key);
}

// Hands the caller a freshly built tab. The filter must be set first, since the table takes its
// scope while it is being built. Callers declare the tab after the window, so it is destroyed
// before it.
std::unique_ptr<QWidget> Build(MainWindow& w, const std::string& filter) {
    w.Filter = filter;
    return std::unique_ptr<QWidget>(w.MethodsTable());
}

TableBase* TableOf(QWidget* tab) {
    return tab->findChild<TableBase*>("methodsTable");
}

// One line per row: the cells joined by " | ".
QStringList Lines(const TableBase* t) {
    // Reads the model behind the list, not the table's items, so the lines come in the order shown
    // after a sort.
    QStringList out;
    const QAbstractItemModel* m = t->RowList()->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) cells << m->index(r, c).data().toString();
        out << cells.join(" | ");
    }
    return out;
}

QStringList Colours(const TableBase* t, int column) {
    QStringList out;
    const QAbstractItemModel* m = t->RowList()->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, column).data(Qt::ForegroundRole).value<QBrush>().color().name();
    return out;
}

// Finds the caption by its two known openings; with neither present, the null string returned
// fails the startsWith checks of the tests.
QString Caption(QWidget* tab) {
    for (TextBlock* t : Testing::Texts(tab))
        if (t->text().startsWith("Which techniques") || t->text().startsWith("No method manifest"))
            return t->text();
    return {};
}

// Collects the labels in the row's own order and passes over children that are no buttons. A
// missing row gives an empty list, so the comparison fails instead of the lookup crashing.
QStringList LinkTexts(QWidget* tab) {
    QStringList out;
    auto* row = tab->findChild<Stack*>("methodLinks");
    if (!row) return out;
    for (QWidget* c : row->Children())
        if (auto* b = qobject_cast<Button*>(c)) out << b->Label()->text();
    return out;
}

}  // namespace

class TabMethodsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Qt Test runs this after every test function, also after a failed one. The pickers set in
    // LinksStartTheirFlows capture a local list by reference, so they must be gone before another
    // test can call them.
    void cleanup() {
        SetTagPickersForTests({});
        Dialogs::SetOpenerForTests({});
    }

    void RowsColumnsAndColours() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        auto tab = Build(w, "All properties");
        QCOMPARE(tab->objectName(), QString("methodsTab"));
        TableBase* t = TableOf(tab.get());
        QVERIFY(t);
        QStringList titles;
        for (TextBlock* c : t->HeaderCells()) titles << c->text();
        QCOMPARE(titles, QStringList({"CODE", "METHOD", "CITE RATE", "PAGES CITED", "CITATIONS"}));
        // The widths add up to 590, so a table 1000 wide leaves the rest free: none of these
        // columns stretches.
        QCOMPARE(t->Widths(1000), std::vector<int>({60, 220, 100, 110, 100}));
        const QAbstractItemModel* m = t->RowList()->model();
        for (int c = 0; c < 5; ++c) {
            const auto align = static_cast<Qt::Alignment>(m->index(0, c).data(Qt::TextAlignmentRole).toInt());
            QCOMPARE(bool(align & Qt::AlignRight), c >= 2);
        }

        // The store's order: cite rate, then citations, both descending; a code without a
        // label shows itself.
        QCOMPARE(Lines(t), QStringList({"7 | internal-links | 100 % | 10/10 | 10", "2 | geo | 50 % | 2/4 | 4",
                                        "3 | evidence-massage | 25 % | 1/4 | 3", "9 | 9 | 0 % | 0/3 | 0"}));
        // The rows are codes 7, 2, 3 and 9, so the rate colours read 100 % and 50 % yellow, 25 %
        // green and 0 % dim. The citations column has no such steps and stays green even for the 0
        // of code 9.
        const QString muted = Ui::Muted.name(), green = Ui::Green.name();
        QCOMPARE(Colours(t, 0), QStringList({muted, muted, muted, muted}));
        QCOMPARE(Colours(t, 1), QStringList(4, Ui::Ink.name()));
        QCOMPARE(Colours(t, 2), QStringList({Ui::Yellow.name(), Ui::Yellow.name(), green, Ui::Dim.name()}));
        QCOMPARE(Colours(t, 3), QStringList(4, muted));
        QCOMPARE(Colours(t, 4), QStringList(4, green));

        QVERIFY(Caption(tab.get()).startsWith("Which techniques earn citations."));
        QCOMPARE(LinkTexts(tab.get()), QStringList({"tag from site backup 📦", "auto-tag from page content ⟳",
                                                    "edit key + manifest ↗"}));
        // No export table exists for this tab, so it offers no export.
        QVERIFY(!tab->findChild<Button*>("exportCsvLink"));
    }

    // Sorts one table several times over, so each press starts from the state the last one left. A
    // press on a new column sorts ascending, a second press on the same one descending.
    void SortKeys() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        auto tab = Build(w, "All properties");
        TableBase* t = TableOf(tab.get());
        const QStringList unsorted = Lines(t);
        t->SortBy(1);  // "method" has no sort key
        QCOMPARE(t->SortColumn(), -1);
        QCOMPARE(Lines(t), unsorted);
        // By the number of cited pages, not by the text "10/10".
        t->SortBy(3);
        QStringList codes;
        for (const QString& line : Lines(t)) codes << line.section(" | ", 0, 0);
        QCOMPARE(codes, QStringList({"9", "3", "2", "7"}));
        // Rates ascend 0, 25, 50 and 100 %, which is the same order as before; by text "100 %"
        // would come ahead of "25 %".
        t->SortBy(2);
        codes.clear();
        for (const QString& line : Lines(t)) codes << line.section(" | ", 0, 0);
        QCOMPARE(codes, QStringList({"9", "3", "2", "7"}));
        t->SortBy(4);
        t->SortBy(4);
        QCOMPARE(Lines(t).first().section(" | ", 0, 0), QString("7"));
    }

    void ScopeAndEmptyState() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        // An empty filter takes in both properties, just as "All properties" does. A host that
        // matches nothing leaves the same empty table and caption as having no method files.
        const struct {
            const char* filter;
            QStringList codes;
        } cases[] = {
            {"", {"7", "2", "3", "9"}}, {"a.com", {"2", "3", "9"}},
            {"b.com", {"7"}},           {"A.COM", {}},  // hosts compare case-sensitively
            {"nowhere.example", {}},
        };
        for (const auto& c : cases) {
            auto tab = Build(w, c.filter);
            QStringList codes;
            for (const QString& line : Lines(TableOf(tab.get()))) codes << line.section(" | ", 0, 0);
            QVERIFY2(codes == c.codes, c.filter);
            QVERIFY2(Caption(tab.get()).startsWith(c.codes.isEmpty() ? "No method manifest yet."
                                                                     : "Which techniques earn citations."),
                     c.filter);
            QCOMPARE(LinkTexts(tab.get()).size(), 3);
        }
        // Only the scoped property's pages count: code 3 on a.com alone.
        QVERIFY(Lines(TableOf(Build(w, "a.com").get())).contains("3 | evidence-massage | 25 % | 1/4 | 3"));

        // No method files at all.
        Testing::DataFolder empty;
        // The window is the one used above, yet its new tab must come out empty: the method files
        // are read again for each build, from the data folder opened last.
        auto tab = Build(w, "All properties");
        QVERIFY(Lines(TableOf(tab.get())).isEmpty());
        QVERIFY(Caption(tab.get()).startsWith("No method manifest yet."));
    }

    void LinksStartTheirFlows() {
        Testing::DataFolder data;
        SaveFixture();
        QStringList asked;
        // Both pickers note the title they were asked with and return an empty address, as if
        // nothing was picked. The list they write to is a local, held by reference.
        SetTagPickersForTests({[&](QWidget*, const QString& title, const QString&) {
                                   asked << title;
                                   return QUrl();
                               },
                               [&](QWidget*, const QString& title) {
                                   asked << title;
                                   return QUrl();
                               }});
        Dialogs::SetOpenerForTests([](const QUrl&) {});
        MainWindow w;
        w.CurrentPage = MainWindow::Page::Intel;
        w.Refresh();
        std::unique_ptr<QWidget> tab(w.MethodsTable());
        auto click = [&](const char* name) {
            auto* link = tab->findChild<Button*>(name);
            QVERIFY2(link, name);
            QTest::mouseClick(link, Qt::LeftButton);
        };
        click("backupTagLink");
        click("autoTagLink");
        // The flows start once the clicks are over.
        QVERIFY(asked.isEmpty());
        // b.com, with more citations, heads the list of properties.
        QTRY_COMPARE(asked, QStringList({"Pick a site backup (.zip)",
                                         "Pick the local site folder for b.com (its docroot)"}));

        QString confirmTitle;
        // The confirmation is modal and has to be answered while the test is waiting. The timer
        // keeps firing while the dialog is open, notes its title and presses the no button. It is
        // declared after confirmTitle and so is destroyed before that string.
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                confirmTitle = d->windowTitle();
                if (auto* no = d->findChild<Button*>("noButton")) QTest::mouseClick(no, Qt::LeftButton);
            }
        });
        poll.start();
        click("methodEditLink");
        QTRY_COMPARE(confirmTitle, QString("Edit method manifest"));
        // Waits until the no button has closed the dialog, so that none outlives the window.
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }
};

// The test class has Q_OBJECT inside a .cpp file, so its moc output must be included here, after
// the class.
QTEST_MAIN(TabMethodsTest)
#include "tab_methods_test.moc"
