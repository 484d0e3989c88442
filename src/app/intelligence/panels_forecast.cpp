// The Forecast and Trials instrument panels. Forecast lists every registered prediction with its
// verdict, reminds the owner of each change not yet marked as made, and runs the clock flow that
// stamps the change and so opens the forecast's window. Trials lists every page-change trial
// against its control arm and explains the newest one.

#include "app/intelligence/columns.h"
#include "app/intelligence/panels.h"
#include "app/shell/dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/facade/api.h"
#include "core/facade/demo.h"
#include "core/instruments/fx.h"
#include "core/instruments/trials.h"

#include <QGridLayout>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::App::Panels {

namespace {

using Core::Forecast;
using Core::TrialResult;

// Runs a flow once the click that asked for it has been delivered: every flow ends in a refresh,
// which deletes the panel and the clicked button with it.
void Later(MainWindow& w, std::function<void(MainWindow&)> flow) {
    // A zero timer fires from the event loop, after the click handler has returned. Passing the
    // window as context drops the call if the window is destroyed first, so the captured reference
    // is not used after that. The flow is moved into the lambda because this function has returned
    // by the time it runs.
    QTimer::singleShot(0, &w, [&w, flow = std::move(flow)] { flow(w); });
}

// ---- Forecast ----

bool Waiting(const Forecast& f) {
    // A change time that is missing and one that is stored as an empty text both mean the change
    // has not been marked as made.
    return !f.at || f.at->empty();
}

// Matches the exact verdict text; any other verdict falls through to the dim colour.
QColor VerdictBrush(const std::string& verdict) {
    if (verdict == "CONFIRMED") return Ui::Green;
    if (verdict == "REFUTED" || verdict == "DEAD ON ARRIVAL") return Ui::Red;
    if (verdict == "CONFOUNDED") return Ui::Amber;
    if (verdict == "PENDING") return Ui::Blue;
    return Ui::Dim;
}

// In each column Text is what the cell shows and Key is what sorting compares, and the two differ
// where the shown form is shortened or replaced. The lambdas capture nothing, so the columns do
// not depend on this call.
std::vector<Col<Forecast>> ForecastColumns() {
    std::vector<Col<Forecast>> cols;

    auto verdict = Column<Forecast>("verdict", 150);
    verdict.Text = [](const Forecast& f) { return f.verdict; };
    verdict.Color = [](const Forecast& f) { return VerdictBrush(f.verdict); };
    // The grading note, and no tooltip at all when there is none.
    verdict.Tip = [](const Forecast& f) { return f.note; };
    verdict.Key = [](const Forecast& f) { return SortKey(f.verdict); };
    cols.push_back(std::move(verdict));

    auto bot = Column<Forecast>("crawler", 120);
    // The dereference relies on Stored giving an empty text for a missing crawler, so it is
    // reached only when there is one.
    bot.Text = [](const Forecast& f) { return Stored(f.bot).empty() ? std::string("any") : *f.bot; };
    bot.Color = Brush<Forecast>(Ui::Purple);
    // Rows shown as "any" sort by their empty stored value, not under the letter a.
    bot.Key = [](const Forecast& f) { return SortKey(Stored(f.bot)); };
    cols.push_back(std::move(bot));

    auto expect = Column<Forecast>("expect", 90);
    expect.Text = [](const Forecast& f) { return std::string(f.expect ? "WILL fetch" : "will NOT"); };
    expect.Color = [](const Forecast& f) { return f.expect ? Ui::Ink : Ui::Muted; };
    expect.Tip = [](const Forecast&) {
        return std::string(
            "A registered, dated, falsifiable NEGATIVE that survives its window is a finding — and almost "
            "nobody in this field is willing to write one of those down in advance.");
    };
    expect.Key = [](const Forecast& f) { return SortKey(f.expect); };
    cols.push_back(std::move(expect));

    auto page = Column<Forecast>("page", 0);
    page.Text = [](const Forecast& f) { return Core::Demo::Page(Stored(f.page)); };
    // Sorts by the stored page, not by the text Core::Demo::Page returns for the cell.
    page.Key = [](const Forecast& f) { return SortKey(Stored(f.page)); };
    cols.push_back(std::move(page));

    auto registered = Column<Forecast>("registered", 130);
    registered.Text = [](const Forecast& f) { return Ui::Min(Stored(f.t0)); };
    // The key keeps the full stored time, so shortening it for the cell costs no precision in the
    // order.
    registered.Key = [](const Forecast& f) { return SortKey(Stored(f.t0)); };
    cols.push_back(std::move(registered));

    auto at = Column<Forecast>("changed at", 130);
    // Waiting has to be tested first, since it is what guarantees that the time dereferenced here
    // exists.
    at.Text = [](const Forecast& f) { return Waiting(f) ? std::string("— not yet") : Ui::Min(*f.at); };
    at.Color = [](const Forecast& f) { return Waiting(f) ? Ui::Amber : Ui::Muted; };
    at.Tip = [](const Forecast&) {
        return std::string(
            "The clock starts when you MAKE the change, not when you registered the prediction. The window "
            "belongs to the change.");
    };
    // Forecasts still waiting have an empty key and so gather at one end of the sorted column.
    at.Key = [](const Forecast& f) { return SortKey(Stored(f.at)); };
    cols.push_back(std::move(at));

    auto win = Column<Forecast>("window", 80, true);
    win.Text = [](const Forecast& f) { return Fmt(f.win, "F0") + "h"; };
    win.Key = [](const Forecast& f) { return SortKey(f.win); };
    cols.push_back(std::move(win));

    auto lag = Column<Forecast>("lag", 80, true);
    // A negative lag stands for no lag at all and shows the placeholder; 3.5 shows as "3.5h". The
    // key stays the raw number, so rows without a lag sort below a lag of zero.
    lag.Text = [](const Forecast& f) { return f.lag < 0 ? kNone : Fmt(f.lag, "F1") + "h"; };
    lag.Color = Brush<Forecast>(Ui::Green);
    lag.Key = [](const Forecast& f) { return SortKey(f.lag); };
    cols.push_back(std::move(lag));
    return cols;
}

// Marks the forecast's change as made now and says how that went; a forecasts file that cannot
// be written is told like a refusal, and the window refreshes either way.
void StartClock(MainWindow& w, const std::string& id) {
    Core::Fx::Outcome outcome;
    // Turning the exception into a failed outcome gives both kinds of failure the same dialog and
    // lets control reach the refresh below.
    try {
        outcome = Core::Fx::MarkDone(id);
    } catch (const std::exception& e) {
        outcome = {false, e.what()};
    }
    // The first half of the outcome is success; the second is the reason, shown only on failure.
    if (outcome.first)
        Dialogs::Say(&w, "Clock started",
                     "The window opens now.\n\nPull your logs as usual. The next scan that covers the window "
                     "will grade it — and you no longer get a say in what counts as a pass.");
    else
        Dialogs::Say(&w, "Cannot start the clock", outcome.second);
    // Comes last because the refresh deletes the panel the click came from; by then nothing here
    // needs it.
    w.Refresh();
}

// The dialog reports failure by throwing, which is caught and shown here. The refresh follows in
// each case, so a prediction registered in the dialog appears in the rebuilt panel.
void RegisterForecast(MainWindow& w) {
    try {
        Dialogs::NewForecast(&w);
    } catch (const std::exception& e) {
        Dialogs::Say(&w, "Register a prediction", e.what());
    }
    w.Refresh();
}

// Builds the amber card for one forecast whose change is still to be made. It does not check that
// itself: ForecastPanel calls it only for forecasts that pass Waiting.
Box* Reminder(MainWindow& w, const Forecast& f) {
    TextBlock* what = Ui::T(Ui::Q("WAITING ON YOU: " + Stored(f.change)), 12, Ui::Amber, 700);
    what->setObjectName("forecastWaiting");
    what->setWordWrap(true);
    TextBlock* when =
        Ui::T(Ui::Q("Registered " + Ui::Min(Stored(f.t0)) +
                    ". The clock has not started — it starts when you make the change, not when "
                    "you wrote it down."),
              11, Ui::Muted);
    when->setWordWrap(true);
    Button* done = Ui::Ghost(QStringLiteral("I have made this change now  →"));
    done->setObjectName("forecastClockButton");
    // The id is copied into the click handler and again into the queued flow. The forecast is
    // moved into the table after this card is built, and the refresh deletes the button while the
    // flow is still running, so neither could be referred to.
    QObject::connect(done, &QAbstractButton::clicked, &w,
                     [&w, id = Stored(f.id)] { Later(w, [id](MainWindow& win) { StartClock(win, id); }); });

    auto* box = new Box;
    box->setObjectName("forecastReminder");
    box->SetBackground(Ui::Hex("#2a1f10"))->SetBorder(Ui::Amber, 1)->SetCornerRadius(2)->SetPadding({16, 13});
    box->SetChild(Ui::Col(10, {what, when, done}));
    return box;
}

// ---- Trials ----

std::string Delta(double v) {
    // The two sections give gains and losses an explicit sign: 0.5 reads +0.50 and -1.25 reads
    // -1.25.
    return Fmt(v, "+0.00;-0.00");
}

// While a trial is pending the three difference columns show a placeholder instead of numbers.
bool Pending(const TrialResult& r) {
    return r.Verdict == "PENDING";
}

// PENDING and any verdict not named here share the muted colour.
QColor TrialBrush(const std::string& verdict) {
    if (verdict == "WORKED") return Ui::Green;
    if (verdict == "BACKFIRED") return Ui::Red;
    if (verdict == "PLATFORM") return Ui::Amber;
    return Ui::Muted;
}

// The difference columns sort by the raw numbers even for pending trials, whose cells show only a
// placeholder.
std::vector<Col<TrialResult>> TrialColumns() {
    std::vector<Col<TrialResult>> cols;

    auto name = Column<TrialResult>("what you changed", 0);
    name.Text = [](const TrialResult& r) { return Stored(r.Trial.name); };
    name.Key = [](const TrialResult& r) { return SortKey(Stored(r.Trial.name)); };
    cols.push_back(std::move(name));

    auto page = Column<TrialResult>("page", 240);
    page.Text = [](const TrialResult& r) { return Core::Demo::Page(Stored(r.Trial.page)); };
    page.Color = Brush<TrialResult>(Ui::Muted);
    page.Key = [](const TrialResult& r) { return SortKey(Stored(r.Trial.page)); };
    cols.push_back(std::move(page));

    auto yours = Column<TrialResult>("your page", 110, true);
    yours.Text = [](const TrialResult& r) { return Pending(r) ? kNone : Delta(r.PageDelta); };
    // A fall stays muted rather than red, because the page alone does not tell whether the change
    // was at fault; red is left to the net difference and the verdict.
    yours.Color = [](const TrialResult& r) { return r.PageDelta > 0 ? Ui::Green : Ui::Muted; };
    yours.Key = [](const TrialResult& r) { return SortKey(r.PageDelta); };
    cols.push_back(std::move(yours));

    auto control = Column<TrialResult>("control arm", 110, true);
    control.Text = [](const TrialResult& r) { return Pending(r) ? kNone : Delta(r.ControlDelta); };
    control.Color = Brush<TrialResult>(Ui::Muted);
    control.Key = [](const TrialResult& r) { return SortKey(r.ControlDelta); };
    cols.push_back(std::move(control));

    auto net = Column<TrialResult>("the difference", 130, true);
    net.Text = [](const TrialResult& r) { return Pending(r) ? kNone : Delta(r.Net) + "/day"; };
    net.Color = [](const TrialResult& r) {
        // Differences of up to 0.1 a day either way stay muted, the limit itself included: +0.10
        // is muted, +0.11 is green.
        if (r.Net > 0.1) return Ui::Green;
        if (r.Net < -0.1) return Ui::Red;
        return Ui::Muted;
    };
    net.Key = [](const TrialResult& r) { return SortKey(r.Net); };
    cols.push_back(std::move(net));

    auto verdict = Column<TrialResult>("verdict", 120);
    verdict.Text = [](const TrialResult& r) { return r.Verdict; };
    verdict.Color = [](const TrialResult& r) { return TrialBrush(r.Verdict); };
    verdict.Key = [](const TrialResult& r) { return SortKey(r.Verdict); };
    cols.push_back(std::move(verdict));
    return cols;
}

// Makes a wrapped paragraph with a gap of 10 above it, which spaces the texts under the table
// since the grid itself has no spacing.
TextBlock* Para(const std::string& text, const QColor& brush, const char* name) {
    TextBlock* t = Ui::T(Ui::Q(text), 11, brush);
    t->setObjectName(name);
    t->setWordWrap(true);
    t->SetMargin({0, 10, 0, 0});
    return t;
}

}  // namespace

Result ForecastPanel(MainWindow& w) {
    std::vector<Forecast> items = Core::Api::Forecasts();
    // Stored times sort chronologically as texts; forecasts of the same second keep file order.
    std::stable_sort(items.begin(), items.end(),
                     [](const Forecast& a, const Forecast& b) { return Stored(b.t0) < Stored(a.t0); });

    Button* add = Ui::Primary(QStringLiteral("+ Register a prediction"));
    add->setObjectName("forecastButton");
    // The click only queues the flow. Running it directly would let the refresh delete this button
    // inside its own signal.
    QObject::connect(add, &QAbstractButton::clicked, &w, [&w] { Later(w, &RegisterForecast); });

    Stack* body = Ui::Col(14, {Ui::Row({add})});
    body->setObjectName("forecastBody");
    // Reminders are built before the table because the next step moves the list away. They follow
    // the sorted order, so the latest registered change comes first.
    for (const Forecast& f : items)
        if (Waiting(f)) body->Add(Reminder(w, f));
    body->Add(NamedTable("forecastTable", ForecastColumns(), std::move(items)));

    // The store has no forecast table to export: the link would write an empty "(unknown table)"
    // file and report it as exported, so the panel offers none.
    return PanelWith(
        "Forecast", "REGISTERED",
        "WILL CRAWLER X FETCH PAGE Y WITHIN N HOURS OF ME DOING Z. A yes-or-no event with a deadline and a "
        "control arm, answerable because the fetch is in your own log. You register first and act "
        "afterwards, and the system enforces that order. DEAD ON ARRIVAL means the crawler came before the "
        "change; CONFOUNDED means it came on cue, but so did a page you never touched. Any tool can report "
        "CONFIRMED.",
        std::nullopt, body);
}

Result TrialsPanel(MainWindow& w) {
    // Trials are measured under the window's current filter, so the verdicts and the badge belong
    // to that filter.
    std::vector<TrialResult> results = Core::Api::TrialResults(w.Filter);

    Button* start = Ui::AddFiles(QStringLiteral("+ New trial"));
    start->setObjectName("trialButton");
    QObject::connect(start, &QAbstractButton::clicked, &w,
                     [&w] { Later(w, [](MainWindow& win) { win.NewTrial(); }); });

    // One trial that worked is enough for the CAUSAL badge; an empty list gives CONTROLLED. This
    // and the explanation below have to be read before the results are moved into the table.
    const bool causal = std::any_of(results.begin(), results.end(),
                                    [](const TrialResult& t) { return t.Verdict == "WORKED"; });
    // The newest registered trial heads the list; a sort chosen later does not change whose this is.
    TextBlock* newest = Para(
        results.empty() ? std::string("Register a change BEFORE you make it. Then the log tells you whether "
                                      "it did anything — measured against the pages you did NOT touch.")
                        : results.front().Text,
        Ui::Ink, "trialExplanation");
    TextBlock* note = Para(
        "Citations rose after your change — was it your change, or did the platform shift that week? A "
        "before-and-after study cannot tell the two apart. So the pages you did not touch are measured over "
        "the same days and subtracted: if they moved too, the result says it was the platform.",
        Ui::Dim, "trialsNote");

    auto* body = new QWidget;
    body->setObjectName("trialsBody");
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(start, 0, 0, Qt::AlignLeft);
    // The results are moved here, so nothing after this line may read them.
    grid->addWidget(NamedTable("trialsTable", TrialColumns(), std::move(results)), 1, 0);
    grid->addWidget(newest, 2, 0);
    grid->addWidget(note, 3, 0);
    // The table's row takes all spare height, while the button and the two paragraphs keep their
    // own.
    grid->setRowStretch(1, 1);

    return PanelWith("Trials", causal ? "CAUSAL" : "CONTROLLED",
                     "Did the change actually do anything? Measured against a control arm, because the "
                     "platform moves under you.",
                     std::nullopt, body);
}

}  // namespace Tarrow::App::Panels
