// The health tab (states, cells, order, caption, export) and the rework flow behind its link,
// driven end to end through the dialog against a store in the test's own data folder.

#include "app/intelligence/table.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/demo.h"
#include "core/store/health.h"
#include "core/store/store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;
using Core::Store::PageHealth;
using Core::Store::PageState;

namespace {

using HealthTable = Table<PageHealth>;

// A template class cannot carry Q_OBJECT, so findChild looks for its base and dynamic_cast then
// checks the row type. A missing table ends the run with qFatal, because QVERIFY cannot be used in
// a function that returns a value.
HealthTable* TableIn(QWidget* tab) {
    auto* t = dynamic_cast<HealthTable*>(tab->findChild<TableBase*>("healthTable"));
    if (!t) qFatal("no health table");
    return t;
}

// Reads the model behind the view, so row is the position as displayed and changes with the
// sorting.
QString CellAt(const TableBase* t, int row, int column) {
    return t->RowList()->model()->index(row, column).data(Qt::DisplayRole).toString();
}
QColor ColourAt(const TableBase* t, int row, int column) {
    return t->RowList()->model()->index(row, column).data(Qt::ForegroundRole).value<QBrush>().color();
}
int RowCount(const TableBase* t) {
    return t->RowList()->model()->rowCount();
}
QStringList ColumnOf(const TableBase* t, int column) {
    QStringList out;
    for (int r = 0; r < RowCount(t); ++r) out << CellAt(t, r, column);
    return out;
}
QStringList Line(const TableBase* t, int row) {
    QStringList out;
    for (int c = 0; c < 8; ++c) out << CellAt(t, row, c);
    return out;
}

const char* const kCaption =
    "Red = stale (went cold, or crawled and never verified-cited). Amber = cooling — the best massage "
    "target. Grey = not enough coverage to judge. 404s self-clear when the page serves 200 again. "
    "Coverage-gated so a short log slice never false-reds a working page.";

// Writes both halves of a citation: the count behind VERIFIED and the timed entry from which DAYS
// QUIET comes. The count is set, not added to, so a second call for the same page replaces n. The
// key joins path and time, so citations at different times stay apart.
void Cite(Core::SiteDoc& site, const std::string& path, int n, const char* time) {
    Core::Store::Page(site, path).Cites->insert_or_assign("ChatGPT", n);
    site.CiteT->insert_or_assign(path + time, Core::StrList{std::string(time), "ChatGPT", path});
}

// One covered, crawled property with a page in nearly every state, and one without coverage.
void SaveStatesStore() {
    Core::TarrowDoc doc = Core::Store::Blank();
    Core::SiteDoc& a = Core::Store::Site(doc, "a-shop.com");
    a.Lines = 10;
    // 59 days of coverage, January's 31 and February's 28, well above the 30 days below which a
    // page is not judged.
    a.CovFirst = "2025-01-01T00:00:00";
    a.CovLast = "2025-03-01T00:00:00";
    a.Crawlers->insert_or_assign("GPTBot", Core::CrawlerDoc{"answer", 5, {}, {}});
    Core::Store::Page(a, "/ok");  // listed first: the order must come from the states
    // From 25 February to the fixed clock on 1 March makes the 4 days shown as quiet.
    Cite(a, "/ok", 1, "2025-02-25T00:00:00");
    Core::Store::Page(a, "/rank").Pos = 4;
    // Forced citations are kept apart from verified ones, so the page still counts as never earned
    // and shows "2/0".
    Core::Store::Page(a, "/never").Forced->insert_or_assign("ChatGPT", 2);
    // Silent from 10 January to 1 March: 21 + 28 + 1 = 50 days.
    Cite(a, "/cold", 2, "2025-01-10T00:00:00");
    // 511 days old when it was last cited.
    (*a.Changes)["/cold"].emplace().push_back(Core::ChangeRec{"2023-08-18", "changed", Core::StrList{}});
    // A count without a timed entry, so the row shows 3 verified but a dash for the days quiet.
    // The 404 row that follows is what gives the page its state.
    Core::Store::Page(a, "/gone").Cites->insert_or_assign("ChatGPT", 3);
    a.Errors->push_back(Core::ErrRow{"2025-02-20T10:00:00", "GPTBot", "/gone", "404", false});
    Core::Store::Page(a, "/old");
    a.IgnoredPages->push_back("/old");
    Core::SiteDoc& b = Core::Store::Site(doc, "b-news.org");
    // Log lines but no coverage dates, which gives the "0d < 30d" in the reason for its page.
    b.Lines = 10;
    Core::Store::Page(b, "/story");
    QVERIFY(Core::Store::Save(doc));
}

// Two properties: the one with more citations, first in the window's list, has a folder.
void SaveReworkStore() {
    Core::TarrowDoc doc = Core::Store::Blank();
    // Saved first and first by name, but with 1 citation against 5, so picking z-shop.com shows
    // that the window's order decides and not the store's.
    Core::SiteDoc& a = Core::Store::Site(doc, "a-news.org");
    a.Lines = 1;
    Core::Store::Page(a, "/story").Cites->insert_or_assign("ChatGPT", 1);
    Core::SiteDoc& z = Core::Store::Site(doc, "z-shop.com");
    z.Lines = 1;
    Core::Store::Page(z, "/blog/a");
    Core::Store::Page(z, "/blog/b");
    // Lies at the root, so it offers no folder scope. The change record that follows supplies the
    // known label "old copy" and an older date, which the flagging test must not take for today's.
    Core::Store::Page(z, "/about").Cites->insert_or_assign("ChatGPT", 5);
    (*z.Changes)["/about"].emplace().push_back(
        Core::ChangeRec{"2024-01-01", "changed", Core::StrList{"old copy"}});
    QVERIFY(Core::Store::Save(doc));
}

// What the dialog showed and how it was answered.
struct Seen {
    bool shown = false;
    QString intro;
    QStringList scopes;
};

// Answers the next modal dialog: picks the scope, ticks labels, types one and presses a button
// (none: closes the window).
void OnModal(Seen& seen, int scope, QStringList ticks, QString typed, const char* button, int tries = 100) {
    // OnModal has to be called before the action that opens the dialog, since the timer must fire
    // inside the dialog's own event loop. seen is captured by reference and must live until the
    // last try; the rest is copied, because the lambda runs after this function has returned.
    QTimer::singleShot(10, [&seen, scope, ticks, typed, button, tries] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) {
            // No dialog yet: tries again in 10 ms. The default of 100 tries covers about a second.
            if (tries > 0) OnModal(seen, scope, ticks, typed, button, tries - 1);
            return;
        }
        seen.shown = true;
        if (auto* t = d->findChild<TextBlock*>("reworkIntro")) seen.intro = t->text();
        if (auto* s = d->findChild<QComboBox*>("scopeCombo")) {
            for (int i = 0; i < s->count(); ++i) seen.scopes << s->itemText(i);
            s->setCurrentIndex(scope);
        }
        // Sets each box either way, so a box ticked beforehand is cleared unless it is in ticks.
        for (QCheckBox* c : d->findChildren<QCheckBox*>("labelCheck"))
            c->setChecked(ticks.contains(c->text()));
        if (auto* f = d->findChild<QLineEdit*>("labelField")) f->setText(typed);
        Button* b = button ? d->findChild<Button*>(button) : nullptr;
        if (b)
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        else
            d->close();
    });
}

// The health tab on the window's intelligence page.
QWidget* ShownTab(MainWindow& w) {
    QWidget* tab = Testing::OpenTab(w.PageHost, "health · red ball");
    return tab ? tab->findChild<QWidget*>("healthTab") : nullptr;
}

// Presses the tab's rework link and waits until the flow has run (the dialog, if any, answered).
void PressRework(MainWindow& w) {
    // A confirmed flow rebuilds the page, so this pointer must not be used after the click.
    QWidget* tab = ShownTab(w);
    QVERIFY(tab);
    auto* link = tab->findChild<Button*>("flagReworkLink");
    QVERIFY(link);
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    // The flow starts once the click is delivered; give it and the dialog time to finish.
    QTest::qWait(400);
}

// The result points into doc and is valid as long as doc is. Null stands for no record. The host
// must exist, as at() throws otherwise.
const Core::ChangeRec* LastChange(const Core::TarrowDoc& doc, const char* host, const char* path) {
    const auto& site = doc.Sites->at(host);
    if (!site->Changes || !site->Changes->contains(path)) return nullptr;
    const auto& recs = site->Changes->at(path);
    return recs && !recs->empty() && recs->back() ? &*recs->back() : nullptr;
}

}  // namespace

// The clock, demo mode and the save picker are shared by the whole process, so init and cleanup
// set and reset them around each test. In the tests the DataFolder comes before the window, so
// that the window works on that store.
class TabHealthTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Days quiet and the date of new change records depend on the clock, so it is fixed; the
    // expected numbers are counted back from 1 March 2025.
    void init() { Core::Clock::SetFixed(*Core::Time::ParseIso("2025-03-01T14:05:09")); }
    // Qt Test calls this after a failed test as well, so the global settings do not carry over
    // into the next one.
    void cleanup() {
        Core::Clock::Reset();
        Core::Demo::SetOn(false);
        MainWindow::SetSavePickerForTests({});
    }

    void RowsFromTheStore() {
        Testing::DataFolder data;
        SaveStatesStore();
        MainWindow w;
        std::unique_ptr<QWidget> tab(w.HealthTable());
        QVERIFY(Testing::FindText(tab.get(), QString::fromUtf8(kCaption)));
        QVERIFY(Testing::FindButton(tab.get(), "flag a rework ↑"));
        HealthTable* t = TableIn(tab.get());
        QStringList titles;
        for (TextBlock* c : t->HeaderCells()) titles << c->text();
        QCOMPARE(titles, QStringList({"", "PAGE", "PROPERTY", "STATE", "VERIFIED", "FORCED/UNV", "DAYS QUIET",
                                      "WHY"}));
        const double widths[] = {26, 0, 150, 150, 80, 90, 90, 300};
        const bool right[] = {false, false, false, false, true, true, true, false};
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(t->Columns()[c].Width, widths[c]);
            QCOMPARE(t->Columns()[c].Right, right[c]);
        }
        // -1 means that no column is sorted, so the rows stand in the order the table was given
        // them, from the 404 page down to the retired one.
        QCOMPARE(t->SortColumn(), -1);

        struct Expect {
            QStringList cells;
            QColor brush;
        };
        // The order follows the states: "/ok" was saved first and stands fifth. In "/cold", 511
        // days of age divided by 365 give the 1.4y. A dash stands for a missing value or, in
        // FORCED/UNV, for nothing above zero.
        const Expect rows[] = {
            {{"●", "/gone", "a-shop.com", "404 — was cited, now gone", "3", "—", "—",
              "was cited, now 404 -- bleeding earned citations"},
             Ui::Red},
            {{"●", "/cold", "a-shop.com", "went cold", "2", "—", "50",
              "was cited, silent 50d -- regression (clears on renewed citation)  · content was 1.4y old when "
              "cited"},
             Ui::Red},
            {{"●", "/never", "a-shop.com", "never earned", "0", "2/0", "—",
              "crawled, never verified-cited (2 forced / 0 unverified don't count)"},
             Ui::Orange},
            {{"◆", "/rank", "a-shop.com", "ranks, uncited — GEO target", "0", "—", "—",
              "ranks pos 4 but not cited -- prime GEO target (+115% lift zone)"},
             Ui::Yellow},
            {{"●", "/ok", "a-shop.com", "cited & healthy", "1", "—", "4", "cited & healthy"}, Ui::Green},
            {{"○", "/story", "b-news.org", "insufficient coverage", "0", "—", "—",
              "insufficient coverage (0d < 30d) -- not judged"},
             Ui::Dim},
            {{"–", "/old", "a-shop.com", "retired", "0", "—", "—",
              "retired -- culled on purpose, kept for history"},
             Ui::Dim},
        };
        QCOMPARE(RowCount(t), int(std::size(rows)));
        for (int r = 0; r < RowCount(t); ++r) {
            QCOMPARE(Line(t, r), rows[r].cells);
            QCOMPARE(ColourAt(t, r, 0), rows[r].brush);
            QCOMPARE(ColourAt(t, r, 3), rows[r].brush);
        }
        // Every other column keeps one colour whatever the state.
        const std::pair<int, QColor> fixed[] = {{1, Ui::Ink}, {2, Ui::Muted}, {4, Ui::Green},
                                                {5, Ui::Dim}, {6, Ui::Muted}, {7, Ui::Dim}};
        // Row 0 is in a red state, so a column that followed the state would show red here.
        for (const auto& [column, brush] : fixed) QCOMPARE(ColourAt(t, 0, column), brush);

        QString suggested;
        // Stands in for the save dialog: it notes the suggested name and returns an empty URL, as
        // a cancelled dialog does, so the test needs no target file.
        MainWindow::SetSavePickerForTests([&](QWidget*, const QString&, const QString& s, const QString&) {
            suggested = s;
            return QUrl();
        });
        QTest::mouseClick(tab->findChild<Button*>("exportCsvLink"), Qt::LeftButton);
        QCOMPARE(suggested, QString("quen-mark-health.csv"));

        // One property in the filter; demo mode hides its names, the sort keys stay the stored ones.
        w.Filter = "b-news.org";
        Core::Demo::SetOn(true);
        // reset deletes the old tab and its table with it, so t has to be fetched again.
        tab.reset(w.HealthTable());
        t = TableIn(tab.get());
        QCOMPARE(RowCount(t), 1);
        QCOMPARE(CellAt(t, 0, 1), Ui::Q(Core::Demo::Page("/story")));
        QCOMPARE(CellAt(t, 0, 2), Ui::Q(Core::Demo::Host("b-news.org")));
        QCOMPARE(SortKey::Compare(t->Columns()[2].Key(t->Items()[0]), SortKey("b-news.org")), 0);
    }

    void StatesShowAndSortByTheirNumber() {
        Testing::DataFolder data;
        MainWindow w;
        std::unique_ptr<QWidget> tab(w.HealthTable());
        HealthTable* t = TableIn(tab.get());
        // The path serves as the name of the row, so that ColumnOf(t, 1) shows the order after
        // sorting.
        auto row = [](PageState s, const char* path) {
            PageHealth r;
            r.Host = "a.com";
            r.Path = path;
            r.State = s;
            return r;
        };
        // Given out of order, so that sorting has to move rows. 42 is none of the states named
        // here and is expected to show a dim circle with no state text.
        std::vector<PageHealth> rows = {
            row(PageState::Retired, "/retired"),    row(static_cast<PageState>(42), "/odd"),
            row(PageState::Green, "/green"),        row(PageState::Amber, "/amber"),
            row(PageState::GreenFlagged, "/flag"),  row(PageState::Gone404, "/gone"),
            row(PageState::Opportunity, "/opp"),    row(PageState::Grey, "/grey"),
            row(PageState::RedNeverEarned, "/red"), row(PageState::RedWentCold, "/cold"),
        };
        // One count above zero is enough to show both, hence "0/3"; zero days quiet is a value and
        // shows "0", not a dash.
        rows[1].Forced = 0, rows[1].Unverified = 3, rows[1].DaysQuiet = 0;
        rows[2].Why = "fine", rows[2].AgeAtCite = 511, rows[2].OverYear = true;
        rows[3].Why = "young", rows[3].AgeAtCite = 400;  // not flagged stale: no age note
        rows[4].Forced = -1;
        t->SetItems(rows);
        struct Look {
            const char* path;
            const char* glyph;
            const char* state;
            QColor brush;
        };
        const Look looks[] = {
            {"/retired", "–", "retired", Ui::Dim},
            {"/odd", "○", "", Ui::Dim},
            {"/green", "●", "cited & healthy", Ui::Green},
            {"/amber", "●", "cooling", Ui::Amber},
            {"/flag", "◐", "cited (flagged)", Ui::Green},
            {"/gone", "●", "404 — was cited, now gone", Ui::Red},
            {"/opp", "◆", "ranks, uncited — GEO target", Ui::Yellow},
            {"/grey", "○", "insufficient coverage", Ui::Dim},
            {"/red", "●", "never earned", Ui::Orange},
            {"/cold", "●", "went cold", Ui::Red},
        };
        for (int r = 0; r < int(std::size(looks)); ++r) {
            QCOMPARE(CellAt(t, r, 1), QString(looks[r].path));
            QCOMPARE(CellAt(t, r, 0), QString::fromUtf8(looks[r].glyph));
            QCOMPARE(CellAt(t, r, 3), QString::fromUtf8(looks[r].state));
            QCOMPARE(ColourAt(t, r, 0), looks[r].brush);
            QCOMPARE(ColourAt(t, r, 3), looks[r].brush);
        }
        QCOMPARE(CellAt(t, 1, 5), QString("0/3"));
        QCOMPARE(CellAt(t, 1, 6), QString("0"));
        QCOMPARE(CellAt(t, 4, 5), QString("—"));  // nothing above zero
        QCOMPARE(CellAt(t, 2, 7), QString("fine  · content was 1.4y old when cited"));
        QCOMPARE(CellAt(t, 3, 7), QString("young"));

        // Both the glyph and the state column sort by the state's number.
        const QStringList ascending{"/gone", "/cold",  "/red",  "/opp",     "/amber",
                                    "/flag", "/green", "/grey", "/retired", "/odd"};
        t->SortBy(0);
        QCOMPARE(ColumnOf(t, 1), ascending);
        // A newly chosen column starts ascending; choosing it again turns the order round.
        t->SortBy(3);
        QCOMPARE(ColumnOf(t, 1), ascending);
        t->SortBy(3);
        QStringList descending = ascending;
        // Reversing the whole list is exact because no two rows share a state, so there are no
        // ties to keep in order.
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(ColumnOf(t, 1), descending);
    }

    void ReworkFlagsThePagesAndSaysSo() {
        struct Case {
            const char* what;
            std::string filter;
            // Index into the scope list: 0 is the whole property, 1 the first folder.
            int scope;
            QStringList ticks;
            QString typed;
            const char* host;
            QStringList scopes;
            QStringList flagged;  // paths of host that get a change record today
            QString status;
            // Empty when no entry is expected. Without labels the line is the host followed by
            // "rework".
            QString rework;  // the day's line of the rework log
        };
        const QString whole = "Whole property (every page)";
        // The last case filters on a host that is not stored: the dialog still opens, but no page
        // is flagged and no line is logged.
        const Case cases[] = {
            {"every property: the first of the last refresh, with a known label",
             MainWindow::kAllProperties,
             0,
             {"evidence massage", "old copy"},
             "",
             "z-shop.com",
             {whole, "Only /blog/"},
             {"/blog/a", "/blog/b", "/about"},
             "flagged 3 pages on z-shop.com as reworked (evidence massage, old copy)",
             "evidence massage, old copy"},
            {"one property, no labels",
             "a-news.org",
             0,
             {},
             "",
             "a-news.org",
             {whole},
             {"/story"},
             "flagged 1 page on a-news.org as reworked",
             "a-news.org rework"},
            {"one folder, a typed label",
             MainWindow::kAllProperties,
             1,
             {},
             " tone ",
             "z-shop.com",
             {whole, "Only /blog/"},
             {"/blog/a", "/blog/b"},
             "flagged 2 pages on z-shop.com as reworked (tone)",
             "tone"},
            {"a host the store no longer has",
             "gone.example",
             0,
             {},
             "",
             "gone.example",
             {whole},
             {},
             "flagged 0 pages on gone.example as reworked",
             ""},
        };
        for (const Case& c : cases) {
            Testing::DataFolder data;
            SaveReworkStore();
            MainWindow w;
            w.Filter = c.filter;
            w.CurrentPage = MainWindow::Page::Intel;
            w.Refresh();
            // QPointer turns null once the widget is deleted, which shows below that the page was
            // rebuilt.
            QPointer<QWidget> before = ShownTab(w);
            Seen seen;
            OnModal(seen, c.scope, c.ticks, c.typed, "flagReworkButton");
            PressRework(w);
            QVERIFY2(seen.shown, c.what);
            QVERIFY2(seen.intro.startsWith(QString(c.host) + "\n\n"), c.what);
            QCOMPARE(seen.scopes, c.scopes);
            QCOMPARE(w.StatusText->text(), c.status);
            // The page was rebuilt, with a health tab of its own.
            QVERIFY2(!before && ShownTab(w), c.what);

            const Core::TarrowDoc doc = Core::Store::Load();
            for (const char* host : {"a-news.org", "z-shop.com"})
                for (const auto& [path, page] : *doc.Sites->at(host)->Pages) {
                    // The loops run over both properties, so pages outside the scope or on the
                    // other host are checked to be untouched.
                    const bool expected = QString(c.host) == host && c.flagged.contains(Ui::Q(path));
                    const Core::ChangeRec* rec = LastChange(doc, host, path.c_str());
                    // The date is compared, not the mere presence of a record: "/about" has one
                    // from 2024 even when it lies outside the chosen scope.
                    const bool today = rec && rec->Date == "2025-03-01";
                    QVERIFY2(today == expected, (std::string(c.what) + ": " + host + path).c_str());
                    if (!today) continue;
                    QCOMPARE(*rec->Kind, std::string("changed"));
                    QStringList labels;
                    for (const auto& l : *rec->Labels) labels << Ui::Q(*l);
                    // Ticked labels come first, in the order listed, then the typed one, trimmed:
                    // " tone " becomes "tone".
                    QStringList want = c.ticks;
                    if (!c.typed.trimmed().isEmpty()) want << c.typed.trimmed();
                    QCOMPARE(labels, want);
                }
            const bool logged = doc.Reworks && doc.Reworks->contains("2025-03-01");
            QCOMPARE(logged, !c.rework.isEmpty());
            if (logged) QCOMPARE(Ui::Q(*doc.Reworks->at("2025-03-01")), c.rework);
        }
    }

    void CancelChangesNothing() {
        // The null entry closes the window instead of pressing a button. The cast gives both
        // entries one type, which the braced list needs.
        for (const char* button : {"cancelButton", static_cast<const char*>(nullptr)}) {
            Testing::DataFolder data;
            SaveReworkStore();
            MainWindow w;
            w.CurrentPage = MainWindow::Page::Intel;
            w.Refresh();
            const Core::TarrowDoc stored = Core::Store::Load();
            // Set after Refresh, so that a later change of the text can come from the flow alone.
            w.StatusText->setText("as it was");
            QPointer<QWidget> before = ShownTab(w);
            Seen seen;
            // Scope, label and text are filled in before leaving, so the test also shows that
            // answers given are dropped.
            OnModal(seen, 1, {"content rewrite"}, "x", button);
            PressRework(w);
            QVERIFY(seen.shown);
            QVERIFY(Core::Store::Load() == stored);
            QCOMPARE(w.StatusText->text(), QString("as it was"));
            QVERIFY(before);  // no refresh
        }
    }

    void EmptyStore() {
        Testing::DataFolder data;
        MainWindow w;
        w.CurrentPage = MainWindow::Page::Intel;
        w.Refresh();
        QWidget* tab = ShownTab(w);
        QVERIFY(tab);
        HealthTable* t = TableIn(tab);
        QCOMPARE(RowCount(t), 0);
        QCOMPARE(t->HeaderCells().size(), 8);
        QVERIFY(tab->findChild<Button*>("exportCsvLink"));
        // No property anywhere: the flow neither asks nor says anything.
        Seen seen;
        // 20 tries take about 200 ms, less than the 400 ms PressRework waits, so the chain of
        // timers has ended before seen goes out of scope.
        OnModal(seen, 0, {}, "", "flagReworkButton", 20);
        PressRework(w);
        QVERIFY(!seen.shown);
        QVERIFY(w.StatusText->text().isEmpty());
    }
};

QTEST_MAIN(TabHealthTest)
#include "tab_health_test.moc"
