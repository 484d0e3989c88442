// The Lab and Series panels over experiments registered in the test's data folder at a fixed
// clock: the scoreboard, the rows and their verdicts, the series with their intervals, the empty
// states and the button that starts the registration flow.

#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/instruments/lab.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableView>
#include <QtTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

using Testing::Built;
using Testing::Column;
using Testing::Dismisser;
using Testing::Line;
using Testing::Names;
using Testing::Titles;

// Plain values for one experiment. The defaults describe a cold ChatGPT run that is still pending
// and belongs to no series, so a test states only what differs.
struct Run {
    const char* prompt = "";
    bool resolved = false;
    bool confounded = false;
    int fetches = 0;
    // A negative lag means none was measured, and the table shows a dash for it.
    double lag = -1;
    std::vector<const char*> pages;
    // Three states: mentioned, not mentioned, or no answer recorded. The last keeps a resolved run
    // out of the scoreboard.
    std::optional<bool> mentioned;
    const char* series = "";
    const char* engine = "ChatGPT";
    const char* tier = "cold";
};

// Saves the runs newest first, in the order given.
void SaveRuns(const std::vector<Run>& runs) {
    std::vector<Core::Experiment> items;
    // Each run is dated one minute before the one ahead of it, starting at 10:59. The minutes
    // allow at most sixty runs; the longest list here, SaveSeries(10), has 26.
    int minute = 59;
    for (const Run& run : runs) {
        Core::Experiment x;
        // Padded to two digits so that the timestamp stays valid ISO text below minute ten.
        const std::string mm = (minute < 10 ? "0" : "") + std::to_string(minute);
        --minute;
        // The minute keeps ids apart when prompts repeat, as in a series: id-b59, id-b58 and so
        // on.
        x.id = std::string("id-") + run.prompt + mm;
        x.t0 = "2025-03-01T10:" + mm + ":00";
        x.prompt = run.prompt;
        x.engine = run.engine;
        x.tier = run.tier;
        x.site = "a.com";
        x.series = run.series;
        x.resolved = run.resolved;
        x.confounded = run.confounded;
        x.fetches = run.fetches;
        x.lag = run.lag;
        for (const char* p : run.pages) x.pages.push_back(std::string(p));
        x.mentioned = run.mentioned;
        items.push_back(std::move(x));
    }
    // Replaces the saved list instead of adding to it. The second SaveSeries call in one test
    // depends on this: it expects 9/11 runs, not a sum with the earlier ones.
    Core::Lab::Save(items);
}

Run Pending(const char* prompt) {
    Run r;
    r.prompt = prompt;
    return r;
}

// Fetches and mention together decide the verdict: fetched and mentioned is earned, fetched only
// is read and rejected, mentioned only is parametric, neither is invisible. Fetches and pages are
// set separately and need not agree; the series runs have fetches but no pages.
Run Graded(const char* prompt, int fetches, std::optional<bool> mentioned, double lag = -1,
           std::vector<const char*> pages = {}) {
    Run r = Pending(prompt);
    r.resolved = true;
    r.fetches = fetches;
    r.mentioned = mentioned;
    r.lag = lag;
    r.pages = std::move(pages);
    return r;
}

// Carries fetches, pages and a lag like a good run, so the flag alone has to keep it out of the
// counts.
Run Confounded(const char* prompt) {
    Run r = Graded(prompt, 3, std::nullopt, 5, {"/a", "/b", "/c"});
    r.confounded = true;
    return r;
}

// Takes the run by value and hands it back, so it can wrap any of the builders above.
Run InSeries(Run r, const char* series, const char* engine) {
    r.series = series;
    r.engine = engine;
    return r;
}

// "big" has bigRuns graded runs (the first seven fetched) plus one confounded and one pending;
// "nine" 9 runs with 3 fetches; "one" a single fetched run; "none" two pending runs; two runs
// carry no series name.
void SaveSeries(int bigRuns) {
    // Needs at least seven big runs for all seven fetches to exist: 7 of 10 gives 70%, 7 of 9
    // gives 78%.
    std::vector<Run> runs;
    for (int i = 0; i < bigRuns; ++i)
        runs.push_back(InSeries(Graded("b", i < 7 ? 1 : 0, true), "big", "ChatGPT"));
    // These two count in the total of the RUNS column but not among the graded, which makes 10/12
    // out of ten graded runs.
    runs.push_back(InSeries(Confounded("b"), "big", "ChatGPT"));
    runs.push_back(InSeries(Pending("b"), "big", "ChatGPT"));
    for (int i = 0; i < 9; ++i)
        runs.push_back(InSeries(Graded("n", i < 3 ? 1 : 0, false), "nine", "Perplexity"));
    runs.push_back(InSeries(Graded("o", 1, true), "one", "Claude"));
    runs.push_back(InSeries(Pending("z"), "none", "ChatGPT"));
    runs.push_back(InSeries(Pending("z"), "none", "ChatGPT"));
    runs.push_back(Graded("loose", 1, true));
    // A name of blanks alone is treated like no name, so this run must not appear as a series.
    runs.push_back(InSeries(Graded("blank", 1, true), "  ", "ChatGPT"));
    SaveRuns(runs);
}

const QString kInvitation = "Ask an engine a question, then scan the log that covers the minutes after.";

// Gathers the texts cell by cell, so the expected list reads as count, label and caption for one
// cell after another.
QStringList CellTexts(const Built& p) {
    QStringList out;
    for (Box* cell : p.body->findChildren<Box*>("labCell"))
        for (TextBlock* t : Testing::Texts(cell)) out << t->text();
    return out;
}

}  // namespace

class PanelsLabTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Noon on the day after every saved run, so all runs lie in the past whatever the real date
    // is.
    void init() { Core::Clock::SetFixed(*Core::Time::ParseIso("2025-03-02T12:00:00")); }
    // The fixed clock is global and has to be released after a failed test as well.
    void cleanup() { Core::Clock::Reset(); }

    void LabScoreboardRowsAndVerdicts() {
        Testing::DataFolder data;
        // One run for each verdict but invisible, a second earned one, and a graded run without a
        // recorded answer. The table is expected to keep this order until a header is sorted.
        SaveRuns({
            Pending("q-pending"),
            Graded("q-earned-a", 2, true, 42.4, {"/a", "/b"}),
            Graded("q-unanswered", 1, std::nullopt, 12, {"/a"}),
            Graded("q-rejected", 1, false, 8.5, {"/c"}),
            Confounded("q-confounded"),
            Graded("q-parametric", 0, true),
            Graded("q-earned-b", 1, true, 100, {"/d"}),
        });
        MainWindow w;
        w.Refresh();
        Built p(Panels::LabPanel(w));
        QCOMPARE(p.r.Title, std::string("The Lab"));
        // One confounded run is enough to turn the verdict of the whole panel.
        QCOMPARE(p.r.Verdict, std::string("CONFOUNDED"));
        QCOMPARE(p.r.Subtitle,
                 std::string("Everything else here watches. This asks. Register the question before "
                             "you ask it, and the log tells you what the engine actually did."));
        QVERIFY(!p.r.CsvKind);

        TextBlock* summary = p.Text("labSummary");
        QVERIFY(summary);
        // Use rate is earned over runs that fetched, 2 / (2 + 1) = 67%. The weights figure is
        // parametric over all four scored runs, 1 / 4 = 25%. The confounded, pending and
        // unanswered runs enter neither.
        QCOMPARE(summary->text(), QString("use rate 67%  ·  in the weights 25%"));
        QCOMPARE(summary->Foreground(), Ui::Muted);
        QCOMPARE(summary->Size(), 11.0);
        QCOMPARE(summary->contentsMargins(), QMargins(12, 0, 0, 0));

        // Four cells in order: count, label, caption; colours of the counts; one cell's frame.
        QCOMPARE(CellTexts(p), QStringList({"2", "earned", "it looked, and used you", "1",
                                            "read and rejected", "it looked, and used someone else", "1",
                                            "parametric", "answered without looking: you are in the weights",
                                            "0", "invisible", "no fetch, no mention"}));
        QStringList counts;
        for (TextBlock* t : p.body->findChildren<TextBlock*>("labCellCount")) {
            counts << t->Foreground().name();
            QCOMPARE(t->Size(), 22.0);
            QCOMPARE(t->Weight(), 700);
        }
        QCOMPARE(counts, Names({Ui::Green, Ui::Red, Ui::Amber, Ui::Muted}));
        Box* cell = p.body->findChild<Box*>("labCell");
        QCOMPARE(cell->Background(), Ui::Card);
        QCOMPARE(cell->BorderBrush(), Ui::Line);
        QCOMPARE(cell->BorderThickness(), 1);
        QCOMPARE(cell->Padding(), Thickness(14, 12, 14, 12));
        QCOMPARE(cell->Margin(), Thickness(0, 0, 8, 0));
        QCOMPARE(Testing::Texts(cell)[2]->Foreground(), Ui::Dim);

        TableBase* t = p.Table("labTable");
        QVERIFY(t);
        QCOMPARE(Titles(t), QStringList({"ASKED", "ENGINE", "TIER", "VERDICT", "PAGES PULLED", "LAG"}));
        QCOMPARE(t->Widths(1000), (std::vector<int>{450, 110, 80, 160, 110, 90}));
        // No column is sorted yet, so the rows below are checked in saved order.
        QCOMPARE(t->SortColumn(), -1);
        // An unresolved run shows a dash for its pages, while the resolved parametric run below
        // shows a real 0.
        QCOMPARE(Line(t, 0), QStringList({"q-pending", "ChatGPT", "cold", "PENDING", "—", "—"}));
        // Lags are rounded to whole seconds: 42.4 becomes 42s, and 8.5 in the rejected row becomes
        // 9s.
        QCOMPARE(Line(t, 1), QStringList({"q-earned-a", "ChatGPT", "cold", "EARNED", "2", "42s"}));
        QCOMPARE(Line(t, 3), QStringList({"q-rejected", "ChatGPT", "cold", "READ AND REJECTED", "1", "9s"}));
        QCOMPARE(Line(t, 5), QStringList({"q-parametric", "ChatGPT", "cold", "PARAMETRIC", "0", "—"}));
        // An answer nobody recorded leaves a graded run pending.
        QCOMPARE(Column(t, 3), QStringList({"PENDING", "EARNED", "PENDING", "READ AND REJECTED", "CONFOUNDED",
                                            "PARAMETRIC", "EARNED"}));
        // Confounded shares red with read and rejected; the unanswered run is muted like any
        // pending one.
        QCOMPARE(Column(t, 3, Qt::ForegroundRole),
                 Names({Ui::Muted, Ui::Green, Ui::Muted, Ui::Red, Ui::Red, Ui::Amber, Ui::Green}));
        QCOMPARE(Column(t, 2, Qt::ForegroundRole).first(), Ui::Muted.name());
        QCOMPARE(Column(t, 5, Qt::ForegroundRole).first(), Ui::Muted.name());
        QCOMPARE(Column(t, 0, Qt::ForegroundRole).first(), Ui::Ink.name());

        // The unresolved run sorts by its empty page list; a missing lag before every measured one.
        t->SortBy(4);
        // Both runs have an empty page list and so come first together. The remaining rows are not
        // compared.
        QCOMPARE(Column(t, 0).mid(0, 2), QStringList({"q-pending", "q-parametric"}));
        t->SortBy(5);
        // Sorted by seconds: as text, 100s would come before 12s. The two dashes are the pending
        // and the parametric run.
        QCOMPARE(Column(t, 5), QStringList({"—", "—", "5s", "9s", "12s", "42s", "100s"}));
        for (int i = 0; i < 6; ++i) {
            t->SortBy(i);
            QCOMPARE(t->SortColumn(), i);
        }

        TextBlock* note = p.Text("labNote");
        QVERIFY(note->text().startsWith("A model that knows something does not go looking for it."));
        QVERIFY(note->wordWrap());
        QCOMPARE(note->Foreground(), Ui::Dim);
        QCOMPARE(note->contentsMargins().top(), 12);
    }

    void LabSummaryAndVerdictWord() {
        struct Case {
            const char* name;
            std::vector<Run> runs;
            // Null stands for the invitation, which appears as long as no run has been scored.
            const char* summary;  // null: the invitation
            const char* verdict;
            const char* counts;
        };
        // The graded run without an answer scores nothing, even with two fetches. A confounded run
        // changes the verdict but neither the summary nor the counts. With no fetching run at all
        // the use rate is 0%, not a division by zero.
        const Case cases[] = {
            {"no experiments", {}, nullptr, "CONTROLLED", "0 0 0 0"},
            {"only pending", {Pending("a"), Graded("b", 2, std::nullopt)}, nullptr, "CONTROLLED", "0 0 0 0"},
            {"one confounded", {Pending("a"), Confounded("c")}, nullptr, "CONFOUNDED", "0 0 0 0"},
            {"parametric without use",
             {Graded("p", 0, true), Graded("i", 0, false)},
             "use rate 0%  ·  in the weights 50%",
             "CONTROLLED",
             "0 0 1 1"},
        };
        for (const Case& c : cases) {
            Testing::DataFolder data;
            // Without runs nothing is saved, so the first case covers a data folder with no
            // experiments written to it.
            if (!c.runs.empty()) SaveRuns(c.runs);
            MainWindow w;
            w.Refresh();
            Built p(Panels::LabPanel(w));
            QVERIFY2(p.Text("labSummary")->text() == (c.summary ? QString(c.summary) : kInvitation), c.name);
            QVERIFY2(p.r.Verdict == c.verdict, c.name);
            QStringList numbers;
            for (TextBlock* t : p.body->findChildren<TextBlock*>("labCellCount")) numbers << t->text();
            QVERIFY2(numbers.join(' ') == c.counts, c.name);
            // The table lists every run, including those the scoreboard leaves out.
            QVERIFY2(p.Table("labTable")->RowList()->model()->rowCount() == int(c.runs.size()), c.name);
        }
    }

    void UnreadableFileReadsAsEmpty() {
        Testing::DataFolder data;
        // Opening a file for writing does not create its folder, so the path is made first.
        QDir().mkpath(data.Path());
        QFile f(data.Path() + "/lab.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
        // Closing flushes the text to disk before the window and the panels read it.
        f.close();
        MainWindow w;
        w.Refresh();
        Built lab(Panels::LabPanel(w));
        QCOMPARE(lab.r.Verdict, std::string("CONTROLLED"));
        QCOMPARE(lab.Text("labSummary")->text(), kInvitation);
        QCOMPARE(lab.Table("labTable")->RowList()->model()->rowCount(), 0);
        Built series(Panels::SeriesPanel(w));
        // Both panels fall back to their own empty state: no confounded run leaves the Lab
        // CONTROLLED, and no series with enough runs leaves this one THIN.
        QCOMPARE(series.r.Verdict, std::string("THIN"));
        QCOMPARE(series.Table("seriesTable")->RowList()->model()->rowCount(), 0);
    }

    void SeriesRowsIntervalsAndStrength() {
        Testing::DataFolder data;
        SaveSeries(10);
        MainWindow w;
        w.Refresh();
        Built p(Panels::SeriesPanel(w));
        QCOMPARE(p.r.Title, std::string("Series"));
        // One series with ten graded runs makes the panel solid, although the others are weaker.
        QCOMPARE(p.r.Verdict, std::string("SOLID"));
        QCOMPARE(p.r.Subtitle, std::string("One run is an anecdote. A series is a finding."));
        QVERIFY(!p.r.CsvKind);

        TableBase* t = p.Table("seriesTable");
        QVERIFY(t);
        QCOMPARE(Titles(t),
                 QStringList({"SERIES", "ENGINE", "RUNS", "FETCH RATE", "95% INTERVAL", "STRENGTH"}));
        QCOMPARE(t->Widths(1000), (std::vector<int>{470, 100, 70, 100, 150, 110}));
        // Most graded runs first; runs without a series name are not listed.
        QCOMPARE(Line(t, 0), QStringList({"big", "ChatGPT", "10/12", "70%", "40–89%", "solid"}));
        // The bounds agree with the Wilson score interval at 95%: 3 of 9 gives 12–65%. It stays
        // within 0 and 100 and still has a width for a single run, where 1 of 1 gives 21–100%.
        QCOMPARE(Line(t, 1), QStringList({"nine", "Perplexity", "9/9", "33%", "12–65%", "suggestive"}));
        QCOMPARE(Line(t, 2), QStringList({"one", "Claude", "1/1", "100%", "21–100%", "anecdote"}));
        QCOMPARE(Line(t, 3), QStringList({"none", "ChatGPT", "0/2", "0%", "—", "no data"}));
        QCOMPARE(Column(t, 5, Qt::ForegroundRole), Names({Ui::Green, Ui::Amber, Ui::Red, Ui::Red}));
        QCOMPARE(Column(t, 3, Qt::ForegroundRole).first(), Ui::Green.name());
        QCOMPARE(Column(t, 4, Qt::ForegroundRole).first(), Ui::Muted.name());

        // The interval sorts by its width; no runs counts as width 0.
        t->SortBy(4);
        // The widths are about 49 points for big, 53 for nine and 79 for one.
        QCOMPARE(Column(t, 0), QStringList({"none", "big", "nine", "one"}));
        t->SortBy(5);
        // Ordered by rising strength, not by the word: alphabetically, anecdote would come before
        // no data.
        QCOMPARE(Column(t, 0), QStringList({"none", "one", "nine", "big"}));
        for (int i = 0; i < 6; ++i) {
            t->SortBy(i);
            QCOMPARE(t->SortColumn(), i);
        }

        TextBlock* note = p.Text("seriesNote");
        QVERIFY(note->text().startsWith("Models are stochastic."));
        QVERIFY(note->wordWrap());
        QCOMPARE(note->contentsMargins().top(), 12);

        // Nine graded runs are suggestive and leave the verdict thin.
        SaveSeries(9);
        // There is no Refresh after the second save, so the panel has to read the experiments when
        // it is built.
        Built thin(Panels::SeriesPanel(w));
        QCOMPARE(thin.r.Verdict, std::string("THIN"));
        // Both big and nine now have nine graded runs. The 78% fetch rate and the total of 11 show
        // that the first row is big.
        QCOMPARE(Line(thin.Table("seriesTable"), 0).mid(2),
                 QStringList({"9/11", "78%", "45–94%", "suggestive"}));
    }

    void NewExperimentButtonStartsTheFlowAfterTheClick() {
        Testing::DataFolder data;
        MainWindow w;
        // Page and panel are chosen before Refresh, which then builds the Lab into PageHost, where
        // the button is looked up.
        w.CurrentPage = MainWindow::Page::Intel;
        w.SelectedPanel = "The Lab";
        w.Refresh();
        auto* button = w.PageHost->findChild<Button*>("labButton");
        QVERIFY(button);
        QCOMPARE(button->Label()->text(), QString("+ New experiment"));
        // A button from the shared helper supplies the expected background, so the test holds no
        // colour of its own.
        const std::unique_ptr<Button> look(Ui::AddFiles("x"));
        QCOMPARE(button->Background(), look->Background());
        // In place before the click and alive until the test ends, so it covers whatever the click
        // opens.
        Dismisser dismiss;
        button->click();
        // Runs the event loop for a moment, so that work queued by the click takes place inside
        // this test.
        QTest::qWait(50);
        // Searched for again instead of reusing the old pointer, which would dangle if the page
        // had been rebuilt.
        QVERIFY(w.PageHost->findChild<Button*>("labButton"));
    }
};

QTEST_MAIN(PanelsLabTest)
#include "panels_lab_test.moc"
