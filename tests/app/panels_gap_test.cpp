// The Gap and Visit Rate panels over a store in the test's own data folder, and over summaries
// set directly for the edge cases of the equation and the footnotes.

#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/store/store.h"

#include <QTableView>
#include <QtTest>

#include <memory>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// The wording after a count of two or more; a test puts the number and a space in front. The
// singular note is spelled out in the case table, since both its noun and its verb differ.
const QString kForced =
    "forced citations were subtracted: the engine fetched the page because a human handed it the URL. See "
    "the "
    "Forced panel. A grep counts every one of those as a citation.";

// One property without search data (so no forced citation is inferred): ChatGPT cites a lot and
// sends some people, Google AIO has 3 of its citations forced, DuckAssist sends nobody,
// Perplexity only sends people, Copilot holds only forced citations, and an unverified label
// claims 8 citations. 20 rendered visits against 13 arrivals leave 7 untied.
void SaveFixture() {
    // The four pages add up to 1200 + 23 + 7 + 2 = 1,232 verified citations, and the unverified
    // label brings the claimed total to 1,240. Changing one count here shifts the equation, the
    // shares and the footnotes that GapOverAStore expects.
    Core::TarrowDoc doc = Core::Store::Blank();
    Core::SiteDoc& site = Core::Store::Site(doc, "a.com");
    site.Lines = 1;
    Core::PageDoc& a = Core::Store::Page(site, "/a");
    a.Cites->insert_or_assign("ChatGPT", 1200);
    a.Cites->insert_or_assign("ChatGPT (unverified)", 8);
    a.Arr->insert_or_assign("ChatGPT", 5);
    // These are the only visits in the fixture. The arrivals are 5 + 3 + 5 = 13, so 20 - 13 = 7
    // visits remain for the last footnote.
    a.Visits = 20;
    Core::PageDoc& b = Core::Store::Page(site, "/b");
    b.Cites->insert_or_assign("Google AIO", 23);
    b.Forced->insert_or_assign("Google AIO", 3);
    b.ForcedWhy->insert_or_assign("a human was on the page", 3);
    b.Arr->insert_or_assign("Google AIO", 3);
    Core::PageDoc& c = Core::Store::Page(site, "/c");
    c.Cites->insert_or_assign("DuckAssist", 7);
    c.Arr->insert_or_assign("Perplexity", 5);
    Core::PageDoc& d = Core::Store::Page(site, "/d");
    d.Cites->insert_or_assign("Copilot", 2);
    d.Forced->insert_or_assign("Copilot", 2);
    d.ForcedWhy->insert_or_assign("a human was on the page", 2);
    // QVERIFY returns from the function it stands in, so this helper has to stay void.
    QVERIFY(Core::Store::Save(doc));
}

using Testing::Column;
using Testing::Titles;

// The Gap body and the parts a test looks at.
struct Gap {
    // Declared before body because members are initialised in declaration order, and body takes
    // over the raw pointer held in result.Body.
    Panels::Result result;
    std::unique_ptr<QWidget> body;
    explicit Gap(MainWindow& w) : result(Panels::GapPanel(w)), body(result.Body) {}
    // Looks the block up by type and object name and gives null when nothing matches, so the names
    // used here must stay equal to those the panel sets.
    TextBlock* Text(const char* name) const { return body->findChild<TextBlock*>(name); }
    // The equation's big figures, left to right.
    QStringList Equation() const {
        QStringList out;
        for (const char* n : {"gapCitations", "gapArrow", "gapArrivals", "gapEquals", "gapValue"})
            out << Text(n)->text();
        return out;
    }
    TableBase* Table() const { return body->findChild<TableBase*>("gapTable"); }
    TextBlock* Notes() const { return Text("gapFootnotes"); }
};

}  // namespace

// Each test makes its own data folder and window, so the tests can run in any order. The save
// picker is static and outlives a window, which is why cleanup clears it.
class PanelsGapTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Runs after a failed test too. The picker set in ExportLinks captures a local list by
    // reference, so it must be gone before another test could open it.
    void cleanup() { MainWindow::SetSavePickerForTests({}); }

    void HeadersOfBothPanels() {
        Testing::DataFolder data;
        MainWindow w;
        w.Refresh();
        Gap gap(w);
        QCOMPARE(gap.result.Title, std::string("The citation gap"));
        QCOMPARE(gap.result.Verdict, std::string("VERIFIED"));
        QCOMPARE(
            gap.result.Subtitle,
            std::string("How many times an answer engine read your page to send you one person. Google AI "
                        "Overview is counted on BOTH sides: the prefetch is the citation, and the render "
                        "that follows it is the click."));
        // No CSV kind means no export link on the card; ExportLinks checks that side.
        QVERIFY(!gap.result.CsvKind);

        Panels::Result rate = Panels::VisitRatePanel(w);
        std::unique_ptr<QWidget> body(rate.Body);
        QCOMPARE(rate.Title, std::string("Visit rate"));
        QCOMPARE(rate.Verdict, std::string("VERIFIED"));
        QCOMPARE(
            rate.Subtitle,
            std::string("An engine can read your page, use it, name it — and send you no one. That traffic "
                        "is invisible to analytics, because it never arrives. This is the only place the "
                        "number is visible."));
        // This kind ends up in the suggested file name, quen-mark-ratios.csv.
        QCOMPARE(rate.CsvKind, std::optional<std::string>("ratios"));
        QVERIFY(body->findChild<TableBase*>("visitsTable"));
    }

    void GapOverAStore() {
        Testing::DataFolder data;
        // The store has to be on disk before Refresh, which fills the LastGap summary that the
        // panel reads.
        SaveFixture();
        MainWindow w;
        w.Refresh();
        Gap gap(w);

        // 1,232 verified less 5 forced against 13 arrivals.
        QCOMPARE(gap.Equation(), QStringList({"1,227", "→", "13", "=", "94 : 1"}));
        // The value stays in the plain ink colour because people did arrive; it turns red only
        // when citations brought nobody.
        QCOMPARE(gap.Text("gapCitations")->Foreground(), Ui::Green);
        QCOMPARE(gap.Text("gapArrivals")->Foreground(), Ui::Amber);
        QCOMPARE(gap.Text("gapValue")->Foreground(), Ui::Ink);
        QCOMPARE(gap.Text("gapValue")->Size(), 26.0);

        TableBase* t = gap.Table();
        QVERIFY(t);
        QCOMPARE(Titles(t), QStringList({"ENGINE", "CITATIONS", "PEOPLE SENT", "GAP", "SHARE OF CITATIONS"}));
        // The five widths share out the whole 1000 pixels: the last four take 510 and the engine
        // column gets the other 490.
        QCOMPARE(t->Widths(1000), std::vector<int>({490, 110, 110, 130, 160}));
        // The forced-only Copilot row is left out; labels as stored.
        QCOMPARE(Column(t, 0), QStringList({"ChatGPT", "Google AIO", "DuckAssist", "Perplexity"}));
        // Forced citations are taken off per engine, so Google AIO shows 23 - 3 = 20. Perplexity
        // has no citations but keeps its row because it sent people.
        QCOMPARE(Column(t, 1), QStringList({"1,200", "20", "7", "0"}));
        QCOMPARE(Column(t, 2), QStringList({"5", "3", "0", "5"}));
        // Citations over people, rounded to a whole number: 1200 / 5 = 240 and 20 / 3 = 6.67,
        // shown as 7. DuckAssist has nobody to divide by and gets the infinity sign, the one red
        // cell.
        QCOMPARE(Column(t, 3), QStringList({"240 : 1", "7 : 1", "∞ : 1", "0 : 1"}));
        QCOMPARE(Column(t, 3, Qt::ForegroundRole),
                 QStringList({Ui::Ink.name(), Ui::Ink.name(), Ui::Red.name(), Ui::Ink.name()}));
        // Each share is taken of the 1,227 citations left after the forced ones, for example 20 /
        // 1,227 = 1.6%.
        QCOMPARE(Column(t, 4), QStringList({"97.8%", "1.6%", "0.6%", "0.0%"}));
        QCOMPARE(Column(t, 0, Qt::ForegroundRole), QStringList(4, Ui::Ink.name()));
        QCOMPARE(Column(t, 4, Qt::ForegroundRole), QStringList(4, Ui::Muted.name()));

        // Sent-nobody sorts above every finite gap; the share sorts by number, not text.
        t->SortBy(3);
        // Sorting the same column again flips its direction, so this reaches descending order
        // whichever way the first sort went. Sorted as text, 7 : 1 would land above 240 : 1.
        if (!t->Descending()) t->SortBy(3);
        QCOMPARE(Column(t, 3), QStringList({"∞ : 1", "240 : 1", "7 : 1", "0 : 1"}));
        t->SortBy(4);
        if (t->Descending()) t->SortBy(4);
        QCOMPARE(Column(t, 4), QStringList({"0.0%", "0.6%", "1.6%", "97.8%"}));

        // Three footnotes apply. The 5 forced are Google AIO's 3 and Copilot's 2. The 99.0% is
        // 1,227 / 1,240, so forced citations lower it, and the 8 requests are what remains: 1,240
        // - 1,227 - 5.
        QVERIFY(!gap.Notes()->isHidden());
        QCOMPARE(
            gap.Notes()->text(),
            "5 " + kForced +
                "\n\n99.0% of claimed citations verified. 8 requests wore an answer-engine user agent and "
                "came from somewhere the engine does not operate. Those are excluded above. A grep would "
                "have counted every one of them as a citation."
                "\n\n7 rendered visits could not be tied to any answer engine — no referrer, or somewhere "
                "else entirely. Counted nowhere above rather than guessed at.");
    }

    // An empty store and a refresh whose gap query failed look the same.
    void NoDataShowsAnEmptyEquation() {
        for (bool absent : {false, true}) {
            Testing::DataFolder data;
            MainWindow w;
            w.Refresh();
            // Has to follow Refresh, which would fill the summary again.
            if (absent) w.LastGap.reset();
            Gap gap(w);
            // With nothing on either side the value is a dash, not 0 : 1 or infinity.
            QCOMPARE(gap.Equation(), QStringList({"0", "→", "0", "=", "—"}));
            QCOMPARE(gap.Table()->RowList()->model()->rowCount(), 0);
            QVERIFY(gap.Notes()->isHidden());
        }
    }

    void EquationAndFootnoteCases() {
        struct Case {
            // verified is already net of forced, while all counts everything claimed. The
            // unverified requests are therefore all - verified - forced, as in 100 - 91 - 1 = 8.
            int32_t verified, arrivals, all, forced, untied;
            QString value;
            QColor brush;
            QString notes;  // empty: no footnote block
        };
        // No verified citations give a dash even when people arrived. Citations without arrivals
        // give a red infinity sign. Otherwise the quotient is rounded, so 120 / 8 shows 15 : 1 and
        // 3 / 10 shows 0 : 1.
        const Case cases[] = {
            {120, 8, 120, 0, 0, "15 : 1", Ui::Ink, ""},
            {40, 0, 40, 0, 0, "∞", Ui::Red, ""},
            {3, 10, 3, 0, 0, "0 : 1", Ui::Ink, ""},
            {0, 4, 0, 0, 0, "—", Ui::Ink, ""},
            {10, 1, 11, 1, 0, "10 : 1", Ui::Ink, "1 forced citation was subtracted: "},
            {10, 1, 12, 2, 0, "10 : 1", Ui::Ink, "2 " + kForced},
            {91, 1, 100, 1, 0, "91 : 1", Ui::Ink,
             "1 forced citation was subtracted: the engine fetched the page because a human handed it the "
             "URL. "
             "See the Forced panel. A grep counts every one of those as a citation.\n\n91.0% of claimed "
             "citations verified. 8 requests wore an answer-engine "},
            {2, 1, 3, 0, 0, "2 : 1", Ui::Ink, "66.7% of claimed citations verified. 1 request wore an "},
            {0, 0, 0, 0, 1234, "—", Ui::Ink,
             "1,234 rendered visits could not be tied to any answer engine — "},
        };
        Testing::DataFolder data;
        MainWindow w;
        for (const Case& c : cases) {
            Core::Store::GapSummary g;
            g.Verified = c.verified;
            g.Arrivals = c.arrivals;
            g.All = c.all;
            g.Forced = c.forced;
            g.UntiedVisits = c.untied;
            // One window serves all cases without a Refresh, because the panel reads LastGap at
            // the moment it is built. The summary must be set before Gap is constructed.
            w.LastGap = g;
            Gap gap(w);
            QCOMPARE(gap.Text("gapValue")->text(), c.value);
            QCOMPARE(gap.Text("gapValue")->Foreground(), c.brush);
            QCOMPARE(gap.Notes()->isHidden(), c.notes.isEmpty());
            // Only the start of the text is compared, so a case need not repeat the footnotes in
            // full.
            if (!c.notes.isEmpty())
                QVERIFY2(gap.Notes()->text().startsWith(c.notes), qPrintable(gap.Notes()->text()));
        }
    }

    void WithoutVerifiedCitationsEveryShareIsADash() {
        Testing::DataFolder data;
        MainWindow w;
        Core::Store::GapSummary g;
        // Verified stays at 0, which leaves the share column without a divisor. ChatGPT's row
        // holds nothing but forced citations and is dropped, while Perplexity stays for its 5
        // arrivals.
        g.Arrivals = 5;
        g.Rows = {Core::Store::RatioRow{.Engine = "Perplexity", .Arrivals = 5},
                  Core::Store::RatioRow{.Engine = "ChatGPT", .Forced = 4}};
        w.LastGap = g;
        Gap gap(w);
        QCOMPARE(Column(gap.Table(), 0), QStringList({"Perplexity"}));
        QCOMPARE(Column(gap.Table(), 3), QStringList({"0 : 1"}));
        QCOMPARE(Column(gap.Table(), 4), QStringList({"—"}));
    }

    // The Gap offers no export; Visit Rate offers the "ratios" table twice.
    void ExportLinks() {
        Testing::DataFolder data;
        MainWindow w;
        w.Refresh();
        QStringList suggested;
        // Records the suggested name and answers with an empty URL, so no target file is chosen.
        MainWindow::SetSavePickerForTests([&](QWidget*, const QString&, const QString& s, const QString&) {
            suggested << s;
            return QUrl();
        });

        std::unique_ptr<Box> gap(Panels::Card(w, "The Gap", Panels::GapPanel(w)));
        QVERIFY(!gap->findChild<Button*>("panelCsvLink"));
        QVERIFY(!gap->findChild<Button*>("exportCsvLink"));

        std::unique_ptr<Box> rate(Panels::Card(w, "Visit Rate", Panels::VisitRatePanel(w)));
        for (const char* name : {"panelCsvLink", "exportCsvLink"}) {
            auto* link = rate->findChild<Button*>(name);
            // Checked before the click, and the link's name is the failure message, so a missing
            // link is told apart from its twin.
            QVERIFY2(link, name);
            QTest::mouseClick(link, Qt::LeftButton);
        }
        QCOMPARE(suggested, QStringList({"quen-mark-ratios.csv", "quen-mark-ratios.csv"}));
    }
};

QTEST_MAIN(PanelsGapTest)
#include "panels_gap_test.moc"
