// The engines and visits tabs over a store in the test's own data folder.

#include "app/intelligence/table.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/store/store.h"

#include <QTableView>
#include <QtTest>

#include <memory>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// Citations per page and label; a page marked visited has one rendered visit. The timeline
// puts ChatGPT within the last day, Perplexity three days back, and DuckAssist only there.
void SaveFixture() {
    // The document is built in memory and reaches the store only with the final Save. The calling
    // tests create their DataFolder before this runs, and refresh the window after it.
    Core::TarrowDoc doc = Core::Store::Blank();
    Core::SiteDoc& site = Core::Store::Site(doc, "a.com");
    site.Lines = 1;
    struct Cite {
        const char* path;
        const char* label;
        int n;
        bool visited;
    };
    // Labels are spread over pages so that citations and cited pages differ. Perplexity has one
    // citation on each of "/a", "/d", "/e" and "/f", so 4 citations on 4 pages, while ChatGPT has
    // 5 citations on the single page "/a".
    for (const Cite& c : {Cite{"/a", "ChatGPT", 5, true}, Cite{"/a", "ChatGPT (unverified)", 7, true},
                          Cite{"/a", "Copilot", 1, true}, Cite{"/b", "Google AIO", 2, false},
                          Cite{"/c", "Claude (unverifiable)", 1, false}, Cite{"/a", "Perplexity", 1, true},
                          Cite{"/d", "Perplexity", 1, false}, Cite{"/e", "Perplexity", 1, false},
                          Cite{"/f", "Perplexity", 1, false}}) {
        // Four of the rows name "/a" and must land on the same page, each adding its label to the
        // ones already there.
        Core::PageDoc& page = Core::Store::Page(site, c.path);
        page.Cites->insert_or_assign(c.label, c.n);
        // Visits is assigned rather than added to, so "/a" ends with one visit although four rows
        // mark it visited.
        if (c.visited) page.Visits = 1;
    }
    auto timeline = [&](const char* key, const char* time, const char* label) {
        // An entry holds time, label and path in that order. Keys must differ, because
        // insert_or_assign would replace an earlier entry with the same key.
        site.CiteT->insert_or_assign(key,
                                     Core::StrList{std::string(time), std::string(label), std::string("/a")});
    };
    // Ages are measured against the clock fixed in init, 2025-03-01T14:05:09. "k1" is about an
    // hour old and falls in both windows; "k2" is three days and four hours old, so it falls in
    // the 7-day window only.
    timeline("k1", "2025-03-01T13:00:00", "ChatGPT");
    timeline("k2", "2025-02-26T10:00:00", "Perplexity");
    timeline("k3", "2025-03-01T12:00:00", "DuckAssist");
    // A failing QVERIFY marks the running test as failed but returns from this helper only.
    QVERIFY(Core::Store::Save(doc));
}

// Searches by type among all descendants and returns null when there is none, so callers check the
// result before using it. The tab keeps ownership of the table.
TableBase* TableOf(QWidget* tab) {
    return tab->findChild<TableBase*>();
}

using Testing::Column;
using Testing::Names;
using Testing::Titles;

// Widths on a 1000-pixel line and alignment of each column.
void CheckLayout(const TableBase* t, const std::vector<int>& widths, const std::vector<bool>& right) {
    // The expected widths add up to the full line, for example 560 + 4 * 110 = 1000.
    QCOMPARE(t->Widths(1000), widths);
    const QAbstractItemModel* m = t->RowList()->model();
    // Alignment is read from row 0. Without a row the data would be empty and convert to 0, which
    // looks like a column that is not right-aligned.
    QVERIFY(m->rowCount() > 0);
    for (size_t i = 0; i < right.size(); ++i) {
        const auto align =
            static_cast<Qt::Alignment>(m->index(0, int(i)).data(Qt::TextAlignmentRole).toInt());
        // Masking ignores the vertical flags that may be combined with the horizontal one.
        QCOMPARE(bool(align & Qt::AlignRight), bool(right[i]));
    }
}

}  // namespace

// Each test makes its own data folder, window and tabs, so none relies on what another left
// behind.
class TabsEnginesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Runs before each test. The recency columns depend on the current time, so a fixed clock
    // keeps their counts the same on every run.
    void init() { Core::Clock::SetFixed(*Core::Time::ParseIso("2025-03-01T14:05:09")); }
    // Runs after each test, also after a failed one. The clock and the picker are shared by the
    // whole process, and the picker may hold references to locals of the test that has just ended.
    void cleanup() {
        Core::Clock::Reset();
        MainWindow::SetSavePickerForTests({});
    }

    void EnginesTabRowsColumnsAndSort() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();
        // The unique_ptr takes over the returned widget. It is declared after the window, so the
        // tab is destroyed first.
        std::unique_ptr<QWidget> tab(w.EnginesTable());
        QVERIFY(Testing::FindText(tab.get(), "Which engines cite you, and how recently."));
        TableBase* t = TableOf(tab.get());
        QVERIFY(t);
        QCOMPARE(Titles(t), QStringList({"ENGINE", "CITATIONS", "LAST 7 DAYS", "LAST 24H", "COUNTED"}));
        CheckLayout(t, {560, 110, 110, 110, 110}, {false, true, true, true, false});

        // Fixed engine order, then other labels; DuckAssist is only in the timeline: no row.
        QCOMPARE(Column(t, 0), QStringList({"● Google AI Overview", "● ChatGPT", "● Perplexity", "● Claude",
                                            "● ChatGPT (unverified)", "● Copilot"}));
        QCOMPARE(Column(t, 0, Qt::ForegroundRole),
                 Names({Ui::Amber, Ui::Green, Ui::Green, Ui::Purple, Ui::Dim, Ui::Muted}));
        // Counts are summed over pages per exact label: Perplexity gets 1 + 1 + 1 + 1 = 4, and the
        // 7 of "ChatGPT (unverified)" stay apart from ChatGPT's 5.
        QCOMPARE(Column(t, 1), QStringList({"2", "5", "4", "1", "7", "1"}));
        QCOMPARE(Column(t, 1, Qt::ForegroundRole),
                 Names({Ui::Ink, Ui::Ink, Ui::Ink, Ui::Dim, Ui::Dim, Ui::Ink}));
        // These two columns come from the timeline, not from the page counts: ChatGPT has 5
        // citations but one timeline entry, so it shows 1.
        QCOMPARE(Column(t, 2), QStringList({"0", "1", "1", "0", "0", "0"}));
        QCOMPARE(Column(t, 3), QStringList({"0", "1", "0", "0", "0", "0"}));
        QCOMPARE(Column(t, 3, Qt::ForegroundRole).first(), Ui::Muted.name());
        QCOMPARE(Column(t, 4), QStringList({"yes", "yes", "yes", "not counted", "not counted", "yes"}));
        QCOMPARE(Column(t, 4, Qt::ForegroundRole),
                 Names({Ui::Green, Ui::Green, Ui::Green, Ui::Dim, Ui::Dim, Ui::Green}));

        // Sort keys: counts by value, "counted" false first, engine by the fixed order.
        t->SortBy(1);
        QCOMPARE(Column(t, 1), QStringList({"1", "1", "2", "4", "5", "7"}));
        t->SortBy(4);
        QCOMPARE(Column(t, 0).mid(0, 2), QStringList({"● Claude", "● ChatGPT (unverified)"}));
        // The first call sorts the column ascending and the second reverses it, which puts the
        // first engine of the fixed order last.
        t->SortBy(0);
        t->SortBy(0);
        QCOMPARE(Column(t, 0).first(), QString("● Copilot"));
        QCOMPARE(Column(t, 0).last(), QString("● Google AI Overview"));
    }

    void VisitsTabRowsColumnsAndSort() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();
        std::unique_ptr<QWidget> tab(w.VisitsTable());
        QVERIFY(Testing::FindText(tab.get(),
                                  "An engine can read your page, use it, name it — and send you no one."));
        TableBase* t = TableOf(tab.get());
        QVERIFY(t);
        QCOMPARE(Titles(t),
                 QStringList({"ENGINE", "CITATIONS", "CITED PAGES", "PAGES THAT GOT A VISIT", "VISIT RATE"}));
        CheckLayout(t, {500, 110, 110, 170, 110}, {false, true, true, true, true});

        // Counted labels only, by citations descending.
        QCOMPARE(Column(t, 0),
                 QStringList({"● ChatGPT", "● Perplexity", "● Google AI Overview", "● Copilot"}));
        QCOMPARE(Column(t, 1), QStringList({"5", "4", "2", "1"}));
        QCOMPARE(Column(t, 2), QStringList({"1", "4", "1", "1"}));
        QCOMPARE(Column(t, 3), QStringList({"1", "1", "0", "1"}));
        // The rate divides visited pages by cited pages, not by citations. Perplexity has 1 of 4,
        // so 25.0%; ChatGPT has 1 of 1, so 100.0% despite its 5 citations.
        QCOMPARE(Column(t, 4), QStringList({"100.0%", "25.0%", "0.0%", "100.0%"}));
        const std::pair<int, QColor> colors[] = {{1, Ui::Green}, {2, Ui::Ink}, {3, Ui::Ink}, {4, Ui::Amber}};
        for (const auto& [column, color] : colors)
            QCOMPARE(Column(t, column, Qt::ForegroundRole), QStringList(4, color.name()));

        // The rate sorts by the fraction, not the text ("100.0%" < "25.0%" as text); ties keep order.
        t->SortBy(4);
        QCOMPARE(Column(t, 4), QStringList({"0.0%", "25.0%", "100.0%", "100.0%"}));
        // Skips the 0.0% and 25.0% rows; the two at 100.0% stand as they did before the sort.
        QCOMPARE(Column(t, 0).mid(2), QStringList({"● ChatGPT", "● Copilot"}));
    }

    void BothExportTheRatiosTable() {
        Testing::DataFolder data;
        MainWindow w;
        QString suggested;
        // The hook replaces the save dialog. It records the suggested name, its third argument,
        // and returns an empty URL because this test needs no file.
        MainWindow::SetSavePickerForTests([&](QWidget*, const QString&, const QString& s, const QString&) {
            suggested = s;
            return QUrl();
        });
        for (QWidget* raw : {w.EnginesTable(), w.VisitsTable()}) {
            std::unique_ptr<QWidget> tab(raw);
            auto* link = tab->findChild<Button*>("exportCsvLink");
            QVERIFY(link);
            // Cleared on each pass, so the second tab cannot pass on the name left by the first.
            suggested.clear();
            QTest::mouseClick(link, Qt::LeftButton);
            QCOMPARE(suggested, QString("quen-mark-ratios.csv"));
        }
    }

    void EmptyStatesShowOnlyTheHeader() {
        Testing::DataFolder data;
        MainWindow w;
        w.Refresh();                                               // an empty store
        w.LastTarrow.Engines.Week.insert_or_assign("ChatGPT", 3);  // no all-time entry: still no row
        for (QWidget* raw : {w.EnginesTable(), w.VisitsTable()}) {
            std::unique_ptr<QWidget> tab(raw);
            TableBase* t = TableOf(tab.get());
            QVERIFY(t);
            QCOMPARE(t->HeaderCells().size(), 5);
            // The weekly entry put in above would make this 1 if the recency counts could create
            // rows by themselves.
            QCOMPARE(t->RowList()->model()->rowCount(), 0);
        }
    }
};

// The Q_OBJECT class is defined in this source file, so the generated moc file has to be included
// after it; otherwise its meta-object code would be missing at link time.
QTEST_MAIN(TabsEnginesTest)
#include "tabs_engines_test.moc"
