// The two experiment panels. The Lab shows the scoreboard of every graded experiment, one row per
// experiment with its verdict, and the button that registers a new one; Series pools the runs of
// each named series into a fetch rate with its 95 % interval and a word for how far it holds.

#include "app/intelligence/columns.h"
#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/facade/api.h"
#include "core/instruments/lab.h"

#include <QGridLayout>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::App::Panels {

namespace {

using Core::LabResult;
using Core::Lab::SeriesRow;

// Takes a fraction, not a percentage, and rounds to a whole number: 0.256 becomes "26". The sign
// is left to the caller, which lets the interval column put one sign after two numbers. The
// invariant culture keeps the digits the same on every machine.
std::string Percent(double share) {
    return Core::Format::Number(share * 100, "F0", Core::Culture::Invariant());
}

// ---- The Lab ----

// One score cell: the count large in its colour, the label, and a caption under it.
Box* Cell(const QString& count, const QString& label, const QColor& brush, const QString& caption) {
    TextBlock* number = Ui::T(count, 22, brush, 700);
    number->setObjectName("labCellCount");
    auto* box = new Box;
    box->setObjectName("labCell");
    box->SetBackground(Ui::Card)
        ->SetBorder(Ui::Line, 1)
        ->SetPadding({14, 12, 14, 12})
        ->SetMargin({0, 0, 8, 0});
    // The three texts are stacked from the largest to the smallest, and only the count carries the
    // cell's colour.
    box->SetChild(Ui::Col(2, {number, Ui::T(label, 11, Ui::Ink, 400), Ui::T(caption, 10, Ui::Dim, 400)}));
    // Four equal columns whatever the texts' lengths.
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return box;
}

// Builds the four cells from one board. Confounded experiments get no cell of their own; LabPanel
// reports them through the panel's verdict instead.
QWidget* ScoreRow(const Core::Lab::Board& b) {
    struct Spec {
        int Count;
        const char* Label;
        QColor Brush;
        const char* Caption;
    };
    // The order of this array is the order of the cells from left to right. The colours of the
    // first three match those VerdictBrush gives the same outcomes in the table, so a change here
    // should be made there as well.
    const Spec cells[] = {
        {b.Earned, "earned", Ui::Green, "it looked, and used you"},
        {b.Rejected, "read and rejected", Ui::Red, "it looked, and used someone else"},
        {b.Parametric, "parametric", Ui::Amber, "answered without looking: you are in the weights"},
        {b.Invisible, "invisible", Ui::Muted, "no fetch, no mention"},
    };
    auto* row = new QWidget;
    row->setObjectName("labScore");
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 14);
    grid->setSpacing(0);
    int column = 0;
    for (const Spec& c : cells) {
        // The labels and captions are UTF-8 literals, hence the explicit conversion, while the
        // count goes through Digits first.
        grid->addWidget(
            Cell(Ui::Q(Digits(c.Count)), QString::fromUtf8(c.Label), c.Brush, QString::fromUtf8(c.Caption)),
            0, column);
        // Equal stretch works together with the Ignored width policy set in Cell: without that
        // policy a long caption would widen its own column. The counter moves on here, after
        // addWidget has used it, so both calls mean the same column.
        grid->setColumnStretch(column++, 1);
    }
    return row;
}

// The comparison is exact, capitals included. A verdict not named here, such as PENDING, falls
// through to the muted colour.
QColor VerdictBrush(const std::string& verdict) {
    if (verdict == "EARNED") return Ui::Green;
    if (verdict == "READ AND REJECTED" || verdict == "CONFOUNDED") return Ui::Red;
    if (verdict == "PARAMETRIC") return Ui::Amber;
    return Ui::Muted;
}

// Each column pairs the text it shows with a separate sort key. Where the two differ, as for pages
// and lag, numbers sort by value and not by their printed form.
std::vector<Col<LabResult>> LabColumns() {
    std::vector<Col<LabResult>> cols;

    // The question itself is the first column and sorts as text.
    auto asked = Column<LabResult>("asked", 0);
    asked.Text = [](const LabResult& r) { return r.Item.prompt; };
    asked.Key = [](const LabResult& r) { return SortKey(r.Item.prompt); };
    cols.push_back(std::move(asked));

    auto engine = Column<LabResult>("engine", 110);
    engine.Text = [](const LabResult& r) { return r.Item.engine; };
    engine.Key = [](const LabResult& r) { return SortKey(r.Item.engine); };
    cols.push_back(std::move(engine));

    auto tier = Column<LabResult>("tier", 80);
    tier.Text = [](const LabResult& r) { return r.Item.tier; };
    tier.Color = [](const LabResult&) { return Ui::Muted; };
    tier.Key = [](const LabResult& r) { return SortKey(r.Item.tier); };
    cols.push_back(std::move(tier));

    auto verdict = Column<LabResult>("verdict", 160);
    verdict.Text = [](const LabResult& r) { return r.Verdict; };
    verdict.Color = [](const LabResult& r) { return VerdictBrush(r.Verdict); };
    verdict.Key = [](const LabResult& r) { return SortKey(r.Verdict); };
    cols.push_back(std::move(verdict));

    // An unresolved experiment has pulled nothing yet; it sorts with the empty lists.
    auto pages = Column<LabResult>("pages pulled", 110, true);
    pages.Text = [](const LabResult& r) {
        // A resolved experiment that pulled no page shows 0, while an unresolved one shows kNone,
        // so the reader can tell "looked and found nothing" from "not known yet".
        return r.Item.resolved ? Digits(static_cast<int64_t>(r.Item.pages.size())) : kNone;
    };
    pages.Key = [](const LabResult& r) { return SortKey(r.Item.pages.size()); };
    cols.push_back(std::move(pages));

    auto lag = Column<LabResult>("lag", 90, true);
    lag.Text = [](const LabResult& r) {
        // A negative lag stands for no lag at all and shows kNone. Zero is a real value and prints
        // "0s", which is why the test is >= and not >.
        return r.Item.lag >= 0 ? Core::Format::Number(r.Item.lag, "F0", Core::Culture::Invariant()) + "s"
                               : kNone;
    };
    lag.Color = [](const LabResult&) { return Ui::Muted; };
    // The raw number is the key, so rows without a lag, being negative, come before "0s" in
    // ascending order.
    lag.Key = [](const LabResult& r) { return SortKey(r.Item.lag); };
    cols.push_back(std::move(lag));
    return cols;
}

// Runs the registration flow once the click has been delivered: its refresh deletes this panel
// and the clicked button with it.
void StartExperiment(MainWindow& w) {
    // The window is the timer's context object, so a pending call is dropped if the window goes
    // away first. The lambda holds only the window and nothing of the panel, which may no longer
    // exist by the time the flow ends.
    QTimer::singleShot(0, &w, [&w] { w.NewExperiment(); });
}

// ---- Series ----

QColor StrengthBrush(const std::string& strength) {
    // Only the two upper grades are named. Every other word, such as the "weak" and "anecdote" of
    // the panel's note, reads red.
    if (strength == "solid") return Ui::Green;
    if (strength == "suggestive") return Ui::Amber;
    return Ui::Red;
}

std::vector<Col<SeriesRow>> SeriesColumns() {
    std::vector<Col<SeriesRow>> cols;

    auto name = Column<SeriesRow>("series", 0);
    name.Text = [](const SeriesRow& s) { return s.Name; };
    name.Key = [](const SeriesRow& s) { return SortKey(s.Name); };
    cols.push_back(std::move(name));

    auto engine = Column<SeriesRow>("engine", 100);
    engine.Text = [](const SeriesRow& s) { return s.Engine; };
    engine.Key = [](const SeriesRow& s) { return SortKey(s.Engine); };
    cols.push_back(std::move(engine));

    auto runs = Column<SeriesRow>("runs", 70, true);
    // Shows scored runs over all runs, so 7 scored of 9 reads "7/9". Only the scored count is the
    // key: "7/9" and "7/20" rank as equals.
    runs.Text = [](const SeriesRow& s) { return Digits(s.Scored) + "/" + Digits(s.Count); };
    runs.Key = [](const SeriesRow& s) { return SortKey(s.Scored); };
    cols.push_back(std::move(runs));

    auto rate = Column<SeriesRow>("fetch rate", 100, true);
    // FetchRate() is a fraction, so 0.333 reads "33%". The key below keeps it unrounded, and two
    // rows that print alike may still be ordered.
    rate.Text = [](const SeriesRow& s) { return Percent(s.FetchRate()) + "%"; };
    rate.Color = [](const SeriesRow&) { return Ui::Green; };
    rate.Key = [](const SeriesRow& s) { return SortKey(s.FetchRate()); };
    cols.push_back(std::move(rate));

    auto interval = Column<SeriesRow>("95% interval", 150, true);
    interval.Text = [](const SeriesRow& s) {
        // Without a scored run there is nothing to put an interval around. Otherwise a pair of
        // 0.12 and 0.58 prints as "12–58%".
        if (s.Scored <= 0) return kNone;
        const auto [low, high] = s.Ci95();
        return Percent(low) + "–" + Percent(high) + "%";
    };
    interval.Color = [](const SeriesRow&) { return Ui::Muted; };
    interval.Key = [](const SeriesRow& s) {
        const auto [low, high] = s.Ci95();
        // Sorts by the width of the interval, not by where it lies: 0.12 to 0.58 gives 0.46.
        // Ascending order therefore puts the most certain series first.
        return SortKey(high - low);
    };
    cols.push_back(std::move(interval));

    auto strength = Column<SeriesRow>("strength", 110);
    strength.Text = [](const SeriesRow& s) { return s.Strength(); };
    strength.Color = [](const SeriesRow& s) { return StrengthBrush(s.Strength()); };
    // Sorts by scored runs, not by the word. Alphabetical order would put "solid" between
    // "anecdote" and "suggestive", which says nothing about strength.
    strength.Key = [](const SeriesRow& s) { return SortKey(s.Scored); };
    cols.push_back(std::move(strength));
    return cols;
}

}  // namespace

Result LabPanel(MainWindow& w) {
    const Core::Lab::Board board = Core::Api::LabScore();
    // Not const, because the list is moved into the table at the end. Nothing may read it after
    // that; the summary, the verdict and the score cells all take their figures from the board.
    std::vector<LabResult> results = Core::Api::LabResults();

    Button* start = Ui::AddFiles(QStringLiteral("+ New experiment"));
    start->setObjectName("labButton");
    // The slot does not start the registration itself but hands it to StartExperiment, which waits
    // until the click is over.
    QObject::connect(start, &QAbstractButton::clicked, &w, [&w] { StartExperiment(w); });

    // The rates appear only when the board has counted something, which also keeps them from being
    // taken over nothing. Shares of 0.4 and 0.25 read "use rate 40%" and "in the weights 25%". An
    // empty board shows the first instruction instead.
    const std::string summary =
        board.Total() > 0 ? "use rate " + Percent(board.UseRate()) + "%  ·  in the weights " +
                                Percent(board.WeightShare()) + "%"
                          : "Ask an engine a question, then scan the log that covers the minutes after.";
    TextBlock* line = Ui::T(Ui::Q(summary), 11, Ui::Muted);
    line->setObjectName("labSummary");
    line->SetMargin({12, 0, 0, 0});

    TextBlock* note = PanelNote(
        "A model that knows something does not go looking for it. Retrieval fires when the weights come up "
        "short, so a fetch in your log is the engine admitting it did not know, and a correct answer with no "
        "fetch beside it means you are already in the weights. Nothing in this application talks to a model: "
        "you ask, the log answers. Whether the answer mentioned you is yours to write down: a graded run "
        "stays PENDING until its entry in lab.json, in the data folder, says \"mentioned\": true or false.",
        "labNote");

    Result r;
    r.Title = "The Lab";
    // One confounded experiment is enough to change the verdict of the whole panel, however many
    // others are sound.
    r.Verdict = board.Confounded > 0 ? "CONFOUNDED" : "CONTROLLED";
    r.Subtitle =
        "Everything else here watches. This asks. Register the question before you ask it, and the log tells "
        "you what the engine actually did.";
    // The table stands third in the list, which is the 2 at the end of the call.
    r.Body = PanelGrid("labBody",
                       {Ui::Row({start, line}), ScoreRow(board),
                        NamedTable("labTable", LabColumns(), std::move(results)), note},
                       2);
    return r;
}

Result SeriesPanel(MainWindow&) {
    std::vector<SeriesRow> rows = Core::Api::LabSeries();
    // A single series with ten or more scored runs makes the panel SOLID, the same limit of 10
    // that the note below gives. Runs not yet scored do not count, and an empty list gives THIN.
    // It has to be worked out here, before the rows are moved into the table.
    const bool solid = std::any_of(rows.begin(), rows.end(), [](const SeriesRow& s) { return s.Scored > 9; });

    TextBlock* note = PanelNote(
        "Models are stochastic. The same question can fetch your page on one run and not on the next, so a "
        "single verdict is a coin flip. Only the rate across a series means anything, and the 95% interval "
        "is how wide the honest uncertainty still is. Give experiments the same series name to pool them. "
        "Anything under 10 runs is labelled for what it is: anecdote, weak or suggestive.",
        "seriesNote");

    Result r;
    r.Title = "Series";
    r.Verdict = solid ? "SOLID" : "THIN";
    r.Subtitle = "One run is an anecdote. A series is a finding.";
    // This takes the rows away from the local list, so it must stay the last use of them.
    r.Body = PanelGrid("seriesBody", {NamedTable("seriesTable", SeriesColumns(), std::move(rows)), note}, 0);
    return r;
}

}  // namespace Tarrow::App::Panels
