// The zero-click gap, newly cited and gone quiet panels over a store in the test's data folder.

#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/demo.h"
#include "core/store/store.h"

#include <QTableView>
#include <QtTest>

#include <memory>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// Builds three page-list panels over a small saved store and checks their texts, layout, rows,
// sorting, filtering, demo names and CSV export. Each test makes a data folder, saves the fixture,
// then creates and refreshes a window, in that order, because the panels are built from that
// window. The clock, demo mode and save picker are shared by the whole process, so they are set
// and reset around the tests. Fixture dates are counted back from this fixed time: moving it
// changes which pages are new or quiet and the days shown.
const char* const kNow = "2025-03-01T14:05:09";

// Two properties. Zero-click pages: b.com/z3 (8 cites), a.com/z1 (5), a.com/z2 (1, no Search
// Console data); /clicked and /q20 have clicks. Timeline, counted back from kNow: /n1 first cited
// a day ago, b.com/z3 two days, /n3 three days; /q20 last cited 20 days 5 hours ago, /q30 30 days;
// /mid first cited a month ago and last 10 days ago, so in neither list.
void SaveFixture() {
    Core::TarrowDoc doc = Core::Store::Blank();
    // Looked up anew each time: adding a site may move the others.
    auto site = [&](const char* host) -> Core::SiteDoc& {
        Core::SiteDoc& s = Core::Store::Site(doc, host);
        s.Lines = 1;
        return s;
    };
    // The rows below fill these fields by position, so 0, 1234.9, 7.6, 2 means no clicks, 1234.9
    // impressions, position 7.6 and 2 visits.
    struct Page {
        const char* host;
        const char* path;
        std::vector<std::pair<const char*, int>> cites;
        double clicks, impr, pos;
        int visits;
    };
    // The fractions are deliberate test values: 1234.9 impressions must show as 1234, while
    // positions 7.6 and 2.4 must show as 8 and 2.
    for (const Page& p : {Page{"a.com", "/z1", {{"Perplexity", 2}, {"ChatGPT", 3}}, 0, 1234.9, 7.6, 2},
                          Page{"a.com", "/z2", {{"Google AIO", 1}}, 0, 0, 0, 0},
                          Page{"a.com", "/clicked", {{"ChatGPT", 9}}, 4, 50, 3, 0},
                          Page{"a.com", "/n1", {{"ChatGPT", 4}}, 2, 0, 0, 0},
                          Page{"a.com", "/q20", {{"ChatGPT", 2}}, 1, 0, 0, 0},
                          Page{"b.com", "/z3", {{"ChatGPT", 8}}, 0, 10, 2.4, 0}}) {
        // The reference is used within this turn of the loop and looked up again in the next, when
        // another site may have been added.
        Core::PageDoc& page = Core::Store::Page(site(p.host), p.path);
        for (const auto& [label, n] : p.cites) page.Cites->insert_or_assign(label, n);
        page.Clicks = p.clicks;
        page.Impr = p.impr;
        page.Pos = p.pos;
        page.Visits = p.visits;
    }
    // The counter gives each timeline entry its own key. With a repeated key, insert_or_assign
    // would replace an earlier citation, and /n3, /q20 and /mid need two each.
    int key = 0;
    // For /n3 the later citation is listed before the earlier one, so the first and last dates
    // must come from comparing times, not from the order of entry.
    const std::pair<const char*, std::pair<const char*, const char*>> timeline[] = {
        {"a.com", {"2025-02-28T09:00:00", "/n1"}},  {"a.com", {"2025-03-01T10:00:00", "/n3"}},
        {"a.com", {"2025-02-26T14:00:00", "/n3"}},  {"a.com", {"2025-01-20T00:00:00", "/q20"}},
        {"a.com", {"2025-02-09T09:05:09", "/q20"}}, {"a.com", {"2025-01-30T12:00:00", "/q30"}},
        {"a.com", {"2025-02-01T12:00:00", "/mid"}}, {"a.com", {"2025-02-19T14:05:09", "/mid"}},
        {"b.com", {"2025-02-27T08:00:00", "/z3"}}};
    // An entry holds time, engine and page path, in that order.
    for (const auto& [host, cite] : timeline)
        site(host).CiteT->insert_or_assign(
            "k" + std::to_string(++key),
            Core::StrList{std::string(cite.first), std::string("ChatGPT"), std::string(cite.second)});
    QVERIFY(Core::Store::Save(doc));
}

using Testing::Built;
using Testing::Column;
using Testing::Line;
using Testing::Names;
using Testing::Titles;

struct Panel {
    const char* name;
    Panels::Builder build;
    const char* kind;
};
// CsvLinkExportsTheWholeList picks these by index and pairs them with row counts, so a new order
// here needs the same change there.
const Panel kPanels[] = {{"Zero-Click Gap", &Panels::ZeroClickPanel, "zero"},
                         {"Newly Cited", &Panels::NewlyCitedPanel, "newly"},
                         {"Gone Quiet", &Panels::GoneQuietPanel, "quiet"}};

}  // namespace

// Qt Test runs each private slot as a test, apart from initTestCase, which runs once first, and
// init and cleanup, which run around each test.
class PanelsMoversTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // The parsed time is dereferenced without a check, so kNow must stay a readable ISO time.
    void init() { Core::Clock::SetFixed(*Core::Time::ParseIso(kNow)); }
    // Runs after a failed test as well, so demo mode or a fixed clock can't leak into the next
    // one. The picker must go too: the one set by the CSV test refers to that test's local
    // variables.
    void cleanup() {
        Core::Demo::SetOn(false);
        Core::Clock::Reset();
        MainWindow::SetSavePickerForTests({});
    }

    void HeadersLayoutAndTexts() {
        // Declared before the window, so the folder outlives it: locals are destroyed in reverse
        // order.
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();
        struct Case {
            Panels::Builder build;
            const char* title;
            QString subtitle;
            const char* kind;
            QStringList headers;
            std::vector<int> widths;  // on a 1000-pixel line
            std::vector<bool> right;
        };
        // Each widths list adds up to 1000, for example 450 + 170 + 150 + 150 + 80, and each flag
        // list has one entry per header. The alignment loop runs over the flags, so a column added
        // without a flag would go unchecked.
        const Case cases[] = {
            {&Panels::ZeroClickPanel,
             "Zero-click gap",
             "3 pages were used to answer live questions while receiving zero clicks from Google Search.",
             "zero",
             {"PAGE", "PROPERTY", "CITES", "ENGINES", "IMPRESSIONS", "POSITION", "VISITS"},
             {260, 170, 80, 210, 110, 90, 80},
             {false, false, true, false, true, true, true}},
            {&Panels::NewlyCitedPanel,
             "Newly cited",
             "Pages an engine started citing in the last 7 days.",
             "newly",
             {"PAGE", "PROPERTY", "FIRST CITED", "LAST CITED", "CITES"},
             {450, 170, 150, 150, 80},
             {false, false, false, false, true}},
            {&Panels::GoneQuietPanel,
             "Gone quiet",
             "Pages that were being cited and have stopped. Something changed.",
             "quiet",
             {"PAGE", "PROPERTY", "LAST CITED", "DAYS QUIET", "CITES"},
             {490, 170, 150, 110, 80},
             {false, false, false, true, true}},
        };
        for (const Case& c : cases) {
            Built p(c.build(w));
            QCOMPARE(p.r.Title, std::string(c.title));
            QCOMPARE(p.r.Verdict, std::string("VERIFIED"));
            QCOMPARE(Ui::Q(p.r.Subtitle), c.subtitle);
            // Compared as an optional, so a panel with no CSV kind fails here as well as one with
            // the wrong kind.
            QCOMPARE(p.r.CsvKind, std::optional<std::string>(c.kind));
            TableBase* t = p.Table();
            QVERIFY2(t, c.title);  // the body is the table alone
            QCOMPARE(Titles(t), c.headers);
            QCOMPARE(t->Widths(1000), c.widths);
            const QAbstractItemModel* m = t->RowList()->model();
            // Alignment is read from the cells of row 0. In an empty table those reads give 0,
            // which would look like a left-aligned column.
            QVERIFY(m->rowCount() > 0);
            for (size_t i = 0; i < c.right.size(); ++i) {
                const auto align =
                    static_cast<Qt::Alignment>(m->index(0, int(i)).data(Qt::TextAlignmentRole).toInt());
                // Just the right-align bit is compared, so the vertical alignment may change
                // without failing the test.
                QCOMPARE(bool(align & Qt::AlignRight), bool(c.right[i]));
            }
        }
    }

    void ZeroClickRowsAndSort() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();
        Built p(Panels::ZeroClickPanel(w));
        TableBase* t = p.Table();
        QVERIFY(t);
        // Citations descending; a page without Search Console data shows 0 and "—".
        QCOMPARE(Line(t, 0), QStringList({"/z3", "b.com", "8", "ChatGPT:8", "10", "2", "0"}));
        // The 5 citations are ChatGPT's 3 plus Perplexity's 2.
        QCOMPARE(Line(t, 1), QStringList({"/z1", "a.com", "5", "ChatGPT:3, Perplexity:2", "1234", "8", "2"}));
        // The stored label "Google AIO" is shown under a longer name, so the cell text can't be
        // used as the store's key.
        QCOMPARE(Line(t, 2), QStringList({"/z2", "a.com", "1", "Google AI Overview:1", "0", "—", "0"}));
        QCOMPARE(Line(t, 0, Qt::ForegroundRole),
                 Names({Ui::Ink, Ui::Muted, Ui::Green, Ui::Muted, Ui::Ink, Ui::Muted, Ui::Ink}));

        // Ascending by the stored positions 0, 2.4 and 7.6. The dash of /z2 therefore sorts as 0.
        t->SortBy(5);  // unknown position first
        QCOMPARE(Column(t, 0), QStringList({"/z2", "/z3", "/z1"}));
        t->SortBy(4);
        QCOMPARE(Column(t, 4), QStringList({"0", "10", "1234"}));
        // /z1 has two labels and the other pages one each, so just the last row is checked and the
        // order of the tie stays open.
        t->SortBy(3);  // by the number of engine labels
        QCOMPARE(Column(t, 0).last(), QString("/z1"));
    }

    void NewlyAndQuietRowsAndSort() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();

        Built newly(Panels::NewlyCitedPanel(w));
        TableBase* n = newly.Table();
        QVERIFY(n);
        // Newest first citation first; /mid and the quiet pages are not here.
        QCOMPARE(Column(n, 0), QStringList({"/n1", "/z3", "/n3"}));
        // CITES comes from the page's counters, not from the timeline: /n3 has two timeline
        // entries but no counters, so it shows 0.
        QCOMPARE(Line(n, 2),
                 QStringList({"/n3", "a.com", "2025-02-26 14:00:00", "2025-03-01 10:00:00", "0"}));
        // A single timeline entry serves as both first and last citation, while the 4 comes from
        // the page's counter.
        QCOMPARE(Line(n, 0),
                 QStringList({"/n1", "a.com", "2025-02-28 09:00:00", "2025-02-28 09:00:00", "4"}));
        QCOMPARE(Line(n, 0, Qt::ForegroundRole), Names({Ui::Ink, Ui::Muted, Ui::Ink, Ui::Muted, Ui::Green}));
        n->SortBy(3);  // last-citation text, chronological
        QCOMPARE(Column(n, 0), QStringList({"/z3", "/n1", "/n3"}));

        Built quiet(Panels::GoneQuietPanel(w));
        TableBase* q = quiet.Table();
        QVERIFY(q);
        // Longest silence first; 20 days and 5 hours count as 20.
        QCOMPARE(Line(q, 0), QStringList({"/q30", "a.com", "2025-01-30 12:00:00", "30", "0"}));
        // The later of the two /q20 entries counts. Measured from 2025-01-20 it would be 40 days
        // quiet and would stand above /q30.
        QCOMPARE(Line(q, 1), QStringList({"/q20", "a.com", "2025-02-09 09:05:09", "20", "2"}));
        QCOMPARE(Line(q, 0, Qt::ForegroundRole), Names({Ui::Ink, Ui::Muted, Ui::Ink, Ui::Amber, Ui::Green}));
        // One SortBy call sorts ascending, which turns round the panel's own longest-first order.
        q->SortBy(3);
        QCOMPARE(Column(q, 3), QStringList({"20", "30"}));
    }

    void FollowsThePropertyFilterAndEmptyStore() {
        Testing::DataFolder data;
        {
            // This window lives in its own block, so it is gone before the fixture is saved and a
            // new window starts from the filled store.
            MainWindow w;
            w.Refresh();  // nothing stored
            for (const Panel& panel : kPanels) {
                Built p(panel.build(w));
                QVERIFY(p.Table());
                QCOMPARE(p.Table()->RowList()->model()->rowCount(), 0);
                // An empty list must still have its header cells.
                QCOMPARE(p.Table()->HeaderCells().isEmpty(), false);
            }
            QCOMPARE(
                Panels::ZeroClickPanel(w).Subtitle,
                std::string("0 pages were used to answer live questions while receiving zero clicks from "
                            "Google Search."));
        }
        SaveFixture();
        MainWindow w;
        // Set before Refresh, so that the refresh and the panels built after it work with the same
        // property.
        w.Filter = "b.com";
        w.Refresh();
        Built zero(Panels::ZeroClickPanel(w));
        QCOMPARE(zero.r.Subtitle,
                 std::string("1 pages were used to answer live questions while receiving zero clicks from "
                             "Google Search."));
        QCOMPARE(Column(zero.Table(), 0), QStringList({"/z3"}));
        Built newly(Panels::NewlyCitedPanel(w));
        QCOMPARE(Column(newly.Table(), 1), QStringList({"b.com"}));
        // Both quiet pages, /q20 and /q30, belong to a.com, so nothing is left for b.com.
        Built quiet(Panels::GoneQuietPanel(w));
        QCOMPARE(quiet.Table()->RowList()->model()->rowCount(), 0);
    }

    void DemoModeShowsPseudonymsAndSortsByStoredNames() {
        Testing::DataFolder data;
        SaveFixture();
        Core::Demo::SetOn(true);
        MainWindow w;
        w.Refresh();
        Built p(Panels::ZeroClickPanel(w));
        TableBase* t = p.Table();
        QVERIFY(t);
        // Turns stored paths into the names demo mode shows, so the expected lists below can be
        // written with the stored paths.
        auto pages = [](std::initializer_list<const char*> paths) {
            QStringList out;
            for (const char* s : paths) out << Ui::Q(Core::Demo::Page(s));
            return out;
        };
        // Proves that the shown names differ from the stored ones. Without it, the next check
        // would also pass if demo names were the same as the real ones.
        QVERIFY(Column(t, 0) != QStringList({"/z3", "/z1", "/z2"}));
        QCOMPARE(Column(t, 0), pages({"/z3", "/z1", "/z2"}));
        QCOMPARE(Column(t, 1).first(), Ui::Q(Core::Demo::Host("b.com")));
        // The expected order is that of the stored paths, whatever order their pseudonyms would
        // have.
        t->SortBy(0);
        QCOMPARE(Column(t, 0), pages({"/z1", "/z2", "/z3"}));
        t->SortBy(1);
        QCOMPARE(Column(t, 1).last(), Ui::Q(Core::Demo::Host("b.com")));
    }

    // The card's link exports the store's table of the panel's kind for the filter, every row.
    void CsvLinkExportsTheWholeList() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();
        QTemporaryDir out;
        QString suggested;
        // Stands in for the save dialog: it notes the suggested name and answers with a file in
        // the temporary folder. Under another title it returns an empty URL, so no target file is
        // given.
        MainWindow::SetSavePickerForTests(
            [&](QWidget*, const QString& title, const QString& s, const QString&) {
                suggested = s;
                return title == "Export CSV" ? QUrl::fromLocalFile(out.filePath(s)) : QUrl();
            });
        // With no filter set, the counts equal the rows the panels list: three zero-click pages,
        // three newly cited and two quiet.
        const std::pair<const Panel*, int> expected[] = {
            {&kPanels[0], 3}, {&kPanels[1], 3}, {&kPanels[2], 2}};
        for (const auto& [panel, rows] : expected) {
            // The test owns the card, which has no other owner here, and frees it at the end of
            // each turn.
            std::unique_ptr<Box> card(Panels::Card(w, panel->name, panel->build(w)));
            auto* link = card->findChild<Button*>("panelCsvLink");
            QVERIFY(link);
            QTest::mouseClick(link, Qt::LeftButton);
            // The panel's kind is part of the name, as in quen-mark-zero.csv, so the three exports
            // go to separate files.
            QCOMPARE(suggested, QString("quen-mark-") + panel->kind + ".csv");
            QVERIFY2(w.StatusText->text().startsWith(QString("exported %1 rows").arg(rows)),
                     qPrintable(w.StatusText->text()));
            QFile file(out.filePath(suggested));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The columns page and property open the header of all three kinds, so one check
            // serves each export.
            QVERIFY(file.readAll().contains("page,property,"));
        }
    }
};

// Supplies main with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(PanelsMoversTest)
#include "panels_movers_test.moc"
