// The Forecast panel with its clock flow and the Trials panel, over forecasts, trials and a store
// in the test's data folder at a fixed clock.

#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"
#include "support/file_size_limit.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/demo.h"
#include "core/instruments/fx.h"
#include "core/instruments/trials.h"
#include "core/store/store.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTableView>
#include <QtTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// For well-formed literals only: the parsed value is taken without checking that there is one.
Core::Clock::Instant At(const char* iso) {
    return *Core::Time::ParseIso(iso);
}

// A built panel whose named texts read as their text.
struct Built : Testing::Built {
    using Testing::Built::Built;
    // A missing text block gives "(none)", so a comparison fails with a readable difference
    // instead of following a null pointer.
    QString Text(const char* name) const {
        TextBlock* t = Testing::Built::Text(name);
        return t ? t->text() : QString("(none)");
    }
};

using Testing::Column;
using Testing::Dismisser;
using Testing::Line;
using Testing::Names;
using Testing::Rows;

// The title and texts of the message dialog a click led to.
struct Said {
    QString Title;
    QStringList Texts;
    // Set once the dialog has been found and read. While it is false the title and texts mean
    // nothing.
    bool Seen = false;
};

// Records the next modal dialog, runs act (which may change files while it is open) and closes
// it; gives up after a few seconds so a missing dialog fails instead of hanging.
void OnModal(Said& said, std::function<void()> act = {}, int tries = 300) {
    // Polls by re-arming itself: 10 ms for each of about 300 tries, roughly 3 seconds. A timer is
    // used because a blocking dialog runs its own event loop, where this still fires. The lambda
    // keeps a reference to said, so the caller must keep it alive until the polling has ended.
    QTimer::singleShot(10, [&said, act, tries] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) {
            if (tries > 0) OnModal(said, act, tries - 1);
            return;
        }
        // Title and texts are read before act runs and before the close, since the dialog may be
        // gone afterwards.
        said.Title = d->windowTitle();
        for (TextBlock* t : Testing::Texts(d)) said.Texts << t->text();
        said.Seen = true;
        if (act) act();
        d->close();
    });
}

// Clicks a button and waits until the flow's dialog has come and gone.
Said ClickAndAnswer(Button* b, std::function<void()> act = {}) {
    Said said;
    // Must be armed before the click: if the dialog blocks, click does not return until something
    // has closed it.
    OnModal(said, std::move(act));
    b->click();
    // A dialog still open counts as not seen, so the caller's checks fail.
    if (!QTest::qWaitFor([&said] { return said.Seen && !QApplication::activeModalWidget(); }, 5000))
        said.Seen = false;
    // Lets the event loop run a little longer, so that work queued behind the dialog is done
    // before the caller looks at the window.
    QTest::qWait(20);
    return said;
}

// Builds a forecast on a.com. An absent change time means the clock has not started, and a lag of
// -1 stands for none and is shown as a dash.
Core::Forecast Fc(const char* id, const char* t0, const char* bot, bool expect, const char* page, int win,
                  std::optional<std::string> at, const char* verdict, double lag = -1, const char* note = "",
                  const char* change = "") {
    Core::Forecast f;
    f.id = id;
    f.site = "a.com";
    f.t0 = t0;
    f.bot = bot;
    f.expect = expect;
    f.page = page;
    f.win = win;
    f.at = std::move(at);
    f.verdict = verdict;
    f.lag = lag;
    f.note = note;
    f.change = change;
    return f;
}

// Seven forecasts in file order (oldest registered first, except two registered in the same
// second); f3 and f4 still wait for their change to be made.
void SaveForecasts() {
    // The file order f1, f5, f2, f3, f6, f7, f4 is the reverse of the table's except for f2 and
    // f3. Those two share a second, so they show whether the sort keeps equal rows in file order.
    // Between them the seven cover six different verdicts.
    Core::Fx::Save({
        Fc("f1", "2025-02-01T10:00:00", "GPTBot", true, "/a", 24, "2025-02-01T11:00:00", "CONFIRMED", 2.5,
           "GPTBot came 2.5h after the change."),
        Fc("f5", "2025-02-05T00:00:00", "PerplexityBot", true, "/e", 24, "2025-02-05T01:00:00", "REFUTED"),
        Fc("f2", "2025-02-10T08:00:00", "", true, "/b", 12, "2025-02-10T09:00:00", "DEAD ON ARRIVAL"),
        Fc("f3", "2025-02-10T08:00:00", "Bingbot", false, "/c", 48, "", "NOT YET", -1, "",
           "add /c to the sitemap"),
        Fc("f6", "2025-02-12T00:00:00", "GPTBot", true, "/f", 24, "2025-02-12T01:00:00", "CONFOUNDED"),
        Fc("f7", "2025-02-18T00:00:00", "GPTBot", true, "/g", 24, "2025-02-18T01:00:00", "PENDING"),
        Fc("f4", "2025-02-20T12:00:00", "ClaudeBot", true, "/d", 72, std::nullopt, "NOT YET", -1, "",
           "link /d from the home page"),
    });
}

// Registers a forecast at the clock's current instant; its id.
std::string RegisterNow(const char* change) {
    Core::Forecast f;
    f.site = "a.com";
    f.page = "/p";
    f.why = "a fresh lastmod invites a recrawl";
    f.falsifies = "no fetch inside the window";
    f.change = change;
    // Register puts the new id into f, which is why f is read after the call. A refusal comes back
    // as text in place of the id; ChangedAt then finds no such forecast and the caller's check
    // fails.
    const Core::Fx::Outcome o = Core::Fx::Register(f);
    return o.first ? f.id.value_or("") : "(refused: " + o.second + ")";
}

// Asks the forecast log and not the window, so a test sees what was recorded. No value means the
// change is not made yet, while "(missing)" means the id is unknown; without that word the two
// would look alike.
std::optional<std::string> ChangedAt(const std::string& id) {
    for (const Core::Forecast& f : Core::Fx::All())
        if (f.id == id) return f.at;
    return "(missing)";
}

// Citations per page of a.com, and trials over them. At 2025-03-01 every 14-day trial changed on
// 02-15 is over: /w gains 2 a day, /b loses 1, /p and its control /c2 both gain 1; the 10-day
// trials on /u and /v move by exactly +0.1 and -0.1 a day.
void SaveTrialsFixture() {
    Core::TarrowDoc doc = Core::Store::Blank();
    Core::SiteDoc& site = Core::Store::Site(doc, "a.com");
    site.Lines = 1;
    // A running number keeps the keys apart. /p and /c2 are cited at the same instants, and a key
    // made from the time would let one replace the other.
    int key = 0;
    auto cite = [&](const std::string& at, const char* path) {
        Core::StrList entry{at, std::string("ChatGPT"), std::string(path)};
        site.CiteT->insert_or_assign("k" + std::to_string(++key), entry);
    };
    // Pads the day to two digits, so 5 gives "2025-02-05T..." and the text stays valid ISO.
    auto day = [](int d, const char* time) {
        return std::string("2025-02-") + (d < 10 ? "0" : "") + std::to_string(d) + "T" + time;
    };
    // Fourteen days from the change on 15 February to the end of the month. /w gets 28 citations,
    // 28 / 14 = 2 a day, with none before; /p and its control get 14 each, so both rise by 1.
    for (int d = 15; d <= 28; ++d) {
        cite(day(d, "01:00:00"), "/w");
        cite(day(d, "13:00:00"), "/w");
        cite(day(d, "06:00:00"), "/p");
        cite(day(d, "06:00:00"), "/c2");
    }
    // All 14 citations of /b fall in the fourteen days before the change and none after it: 0 - 14
    // / 14 = -1 a day.
    for (int d = 1; d <= 14; ++d) cite(day(d, "12:00:00"), "/b");
    // One citation in a 10-day span is 0.1 a day. The one for /u falls after the change on the
    // 15th and the one for /v before it, which gives +0.1 and -0.1, right on the limit between a
    // result and nothing.
    cite("2025-02-20T00:00:00", "/u");
    cite("2025-02-10T00:00:00", "/v");
    QVERIFY(Core::Store::Save(doc));

    // The id is made from the page, so two trials on the same page would share one. No citation is
    // stored for /c, so a trial with that control has a control arm of 0.
    auto trial = [](const char* name, const char* page, const char* changed, int days, const char* control) {
        Core::Trial t;
        t.id = std::string("t") + page;
        t.name = name;
        t.site = "a.com";
        t.page = page;
        t.changed = changed;
        t.days = days;
        t.cross = false;
        t.controls = {std::string(control)};
        return t;
    };
    // The table is expected in this order. The first trial changed a day before the fixed clock
    // and is still pending; the 14-day ones from 15 February end exactly at the clock's 1 March.
    Core::Trials::Save({
        trial("retitle /n", "/n", "2025-02-28T00:00:00", 14, "/c"),
        trial("add FAQ schema", "/w", "2025-02-15T00:00:00", 14, "/c"),
        trial("shorten intro", "/b", "2025-02-15T00:00:00", 14, "/c"),
        trial("new title", "/p", "2025-02-15T00:00:00", 14, "/c2"),
        trial("tiny tweak", "/u", "2025-02-15T00:00:00", 10, "/c"),
        trial("tiny undo", "/v", "2025-02-15T00:00:00", 10, "/c"),
    });
}

// Expected in place of a trial's explanation when there is no trial to explain.
const QString kInvitation =
    "Register a change BEFORE you make it. Then the log tells you whether it did anything — "
    "measured against the pages you did NOT touch.";

}  // namespace

// Tests of rows, colours and texts build a panel directly and read its table. Tests of the buttons
// select the panel in the window instead and look for widgets under PageHost, because there a
// finished flow must also rebuild the page. Dialogs are answered by timers set before the click.
class PanelsForecastTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Midnight of 1 March is exactly 14 days after 15 February, so the longer trials of the
    // fixture are just over. Some tests move the clock on from here.
    void init() { Core::Clock::SetFixed(At("2025-03-01T00:00:00")); }
    // Runs after a failed test as well. Demo mode and the clock belong to the whole process and
    // would otherwise carry over.
    void cleanup() {
        Core::Demo::SetOn(false);
        Core::Clock::Reset();
    }

    void HeadersWidthsAndSorting() {
        Testing::DataFolder data;
        // Both fixtures are needed although only the layout is tested, because alignment is read
        // from the cells of row 0.
        SaveForecasts();
        SaveTrialsFixture();
        MainWindow w;
        w.Refresh();
        struct Case {
            Panels::Builder build;
            const char* table;
            QStringList headers;
            std::vector<int> widths;  // on a 1000-pixel line
            std::vector<bool> right;
        };
        // Each set of widths fills the line: 150 + 120 + 90 + 220 + 130 + 130 + 80 + 80 = 1000 for
        // the forecasts. The alignment flags are in column order, like the headers.
        const Case cases[] = {
            {&Panels::ForecastPanel,
             "forecastTable",
             {"VERDICT", "CRAWLER", "EXPECT", "PAGE", "REGISTERED", "CHANGED AT", "WINDOW", "LAG"},
             {150, 120, 90, 220, 130, 130, 80, 80},
             {false, false, false, false, false, false, true, true}},
            {&Panels::TrialsPanel,
             "trialsTable",
             {"WHAT YOU CHANGED", "PAGE", "YOUR PAGE", "CONTROL ARM", "THE DIFFERENCE", "VERDICT"},
             {290, 240, 110, 110, 130, 120},
             {false, false, true, true, true, false}},
        };
        for (const Case& c : cases) {
            Built p(c.build(w));
            // Neither panel names a kind of CSV export.
            QVERIFY(!p.r.CsvKind);
            TableBase* t = p.Table(c.table);
            QVERIFY2(t, c.table);
            QStringList titles;
            for (TextBlock* h : t->HeaderCells()) titles << h->text();
            QCOMPARE(titles, c.headers);
            QCOMPARE(t->Widths(1000), c.widths);
            // -1 means that no column is sorted yet, so the rows stand in the order the builder
            // gave them.
            QCOMPARE(t->SortColumn(), -1);
            const QAbstractItemModel* m = t->RowList()->model();
            for (size_t i = 0; i < c.right.size(); ++i) {
                const auto align =
                    static_cast<Qt::Alignment>(m->index(0, int(i)).data(Qt::TextAlignmentRole).toInt());
                QCOMPARE(bool(align & Qt::AlignRight), bool(c.right[i]));
            }
            // Every column sorts.
            for (int i = 0; i < int(c.headers.size()); ++i) {
                t->SortBy(i);
                QVERIFY2(t->SortColumn() == i, qPrintable(c.headers[i]));
            }
        }
    }

    void ForecastRowsOrderColoursAndReminders() {
        Testing::DataFolder data;
        SaveForecasts();
        MainWindow w;
        w.Refresh();
        Built p(Panels::ForecastPanel(w));
        QCOMPARE(p.r.Title, std::string("Forecast"));
        QCOMPARE(p.r.Verdict, std::string("REGISTERED"));
        QVERIFY(Ui::Q(p.r.Subtitle).startsWith("WILL CRAWLER X FETCH PAGE Y WITHIN N HOURS OF ME DOING Z. "));

        TableBase* t = p.Table("forecastTable");
        QVERIFY(t);
        // Newest registered first; f2 and f3 share a second and keep their file order.
        QCOMPARE(Column(t, 3), QStringList({"/d", "/g", "/f", "/b", "/c", "/e", "/a"}));
        // The two dashes differ: a change not yet made reads "— not yet", a lag that is not known
        // just "—". The window is the stored number of hours with an "h" behind it.
        QCOMPARE(Line(t, 0), QStringList({"NOT YET", "ClaudeBot", "WILL fetch", "/d", "2025-02-20 12:00:00",
                                          "— not yet", "72h", "—"}));
        QCOMPARE(Line(t, 3), QStringList({"DEAD ON ARRIVAL", "any", "WILL fetch", "/b", "2025-02-10 08:00:00",
                                          "2025-02-10 09:00:00", "12h", "—"}));
        QCOMPARE(Line(t, 4), QStringList({"NOT YET", "Bingbot", "will NOT", "/c", "2025-02-10 08:00:00",
                                          "— not yet", "48h", "—"}));
        QCOMPARE(Line(t, 6), QStringList({"CONFIRMED", "GPTBot", "WILL fetch", "/a", "2025-02-01 10:00:00",
                                          "2025-02-01 11:00:00", "24h", "2.5h"}));

        // From the top: NOT YET, PENDING, CONFOUNDED, DEAD ON ARRIVAL, NOT YET, REFUTED,
        // CONFIRMED. Refuted and dead on arrival share red, so the colour alone does not tell them
        // apart.
        QCOMPARE(Column(t, 0, Qt::ForegroundRole),
                 Names({Ui::Dim, Ui::Blue, Ui::Amber, Ui::Red, Ui::Dim, Ui::Red, Ui::Green}));
        QCOMPARE(Column(t, 1, Qt::ForegroundRole).first(), Ui::Purple.name());
        // The muted cell is /c, the one forecast that expects the crawler to stay away.
        QCOMPARE(Column(t, 2, Qt::ForegroundRole),
                 Names({Ui::Ink, Ui::Ink, Ui::Ink, Ui::Ink, Ui::Muted, Ui::Ink, Ui::Ink}));
        // Amber marks the rows of /d and /c, the same two forecasts that get a reminder above the
        // table.
        QCOMPARE(Column(t, 5, Qt::ForegroundRole),
                 Names({Ui::Amber, Ui::Muted, Ui::Muted, Ui::Muted, Ui::Amber, Ui::Muted, Ui::Muted}));
        QCOMPARE(Column(t, 7, Qt::ForegroundRole).last(), Ui::Green.name());

        // The verdict's tooltip is the grading note, and nothing when there is no note.
        const QStringList tips = Column(t, 0, Qt::ToolTipRole);
        QCOMPARE(tips.last(), QString("GPTBot came 2.5h after the change."));
        QCOMPARE(tips.first(), QString());
        QVERIFY(
            Column(t, 5, Qt::ToolTipRole).first().startsWith("The clock starts when you MAKE the change,"));

        // One reminder per waiting forecast, in table order, before the table.
        const QList<Box*> boxes = p.body->findChildren<Box*>("forecastReminder");
        // The first box belongs to /d and the second to /c, as in the table, although the file
        // holds them the other way round.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0]->Background(), Ui::Hex("#2a1f10"));
        QCOMPARE(boxes[0]->BorderBrush(), Ui::Amber);
        QCOMPARE(boxes[0]->BorderThickness(), 1);
        QCOMPARE(boxes[0]->Padding(), Thickness(16, 13));
        QVERIFY(Testing::FindText(boxes[0], "WAITING ON YOU: link /d from the home page"));
        QVERIFY(Testing::FindText(boxes[0],
                                  "Registered 2025-02-20 12:00:00. The clock has not started — it starts "
                                  "when you make the change, not when you wrote it down."));
        QVERIFY(Testing::FindButton(boxes[0], "I have made this change now  →"));
        QVERIFY(Testing::FindText(boxes[1], "WAITING ON YOU: add /c to the sitemap"));
        // The cast relies on the panel's body being a Stack. Its four children are the register
        // button, the two reminders and the table; with no reminder the table would move up, so
        // the indexes hold for this fixture only.
        const QList<QWidget*> order = static_cast<Stack*>(p.body.get())->Children();
        QCOMPARE(order.size(), 4);
        QVERIFY(Testing::FindButton(order[0], "+ Register a prediction"));
        QCOMPARE(order[1], static_cast<QWidget*>(boxes[0]));
        QCOMPARE(order[3], static_cast<QWidget*>(t));

        // An absent crawler sorts first; false expectations before true ones.
        t->SortBy(1);
        QCOMPARE(Column(t, 1).first(), QString("any"));
        t->SortBy(2);
        QCOMPARE(Column(t, 3).first(), QString("/c"));

        // Turned on after the refresh and followed by a new build alone, so the builder must apply
        // the pseudonyms itself.
        Core::Demo::SetOn(true);
        Built demo(Panels::ForecastPanel(w));
        QCOMPARE(Column(demo.Table("forecastTable"), 3).first(), Ui::Q(Core::Demo::Page("/d")));
    }

    void ForecastWithoutForecasts() {
        for (const char* file : {"", "{ not json"}) {
            Testing::DataFolder data;
            // A text with no characters writes nothing, so that pass runs without the file.
            // Otherwise the text is stored as broken JSON, and the panel must come up the same way
            // in both cases.
            if (*file) {
                // Opening a file for writing does not create its folder, so the folder is made
                // first.
                QDir().mkpath(data.Path());
                // Lives in this block only, so the file is flushed and closed before the window
                // reads it.
                QFile f(data.Path() + "/forecast.json");
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(file);
            }
            MainWindow w;
            w.Refresh();
            Built p(Panels::ForecastPanel(w));
            QCOMPARE(p.r.Verdict, std::string("REGISTERED"));
            QVERIFY(Testing::FindButton(p.body.get(), "+ Register a prediction"));
            QVERIFY(p.body->findChildren<Box*>("forecastReminder").isEmpty());
            // The table is still there, with its header and no rows.
            QCOMPARE(Rows(p.Table("forecastTable")), 0);
        }
    }

    void ClockStartsOnlyOnceAndNotBeforeRegistration() {
        Testing::DataFolder data;
        Core::Clock::SetFixed(At("2025-03-01T12:00:00"));
        const std::string first = RegisterNow("add /p to sitemap.xml");
        MainWindow w;
        // Page and panel are chosen before the refresh, so that PageHost holds the Forecast panel
        // with its buttons.
        w.CurrentPage = MainWindow::Page::Intel;
        w.SelectedPanel = "Forecast";
        w.Refresh();
        // Looks the button up at each use. A rebuild replaces the page's widgets, so a pointer
        // kept from before could be dangling.
        auto clockButton = [&w] { return w.PageHost->findChild<Button*>("forecastClockButton"); };
        const QString started =
            "The window opens now.\n\nPull your logs as usual. The next scan that covers the window will "
            "grade it "
            "— and you no longer get a say in what counts as a pass.";

        // A second before the registration: refused, nothing written, the reminder stays.
        Core::Clock::SetFixed(At("2025-03-01T11:59:59"));
        QVERIFY(clockButton());
        // The log holds 12:00:00 and the clock says 11:59:59, so the change would come before its
        // own prediction.
        Said early = ClickAndAnswer(clockButton());
        QVERIFY(early.Seen);
        QCOMPARE(early.Title, QString("Cannot start the clock"));
        QVERIFY(
            early.Texts.contains("The system clock is behind the registration time. Refusing — a change "
                                 "cannot happen before the prediction that anticipated it."));
        QCOMPARE(ChangedAt(first), std::optional<std::string>());
        QVERIFY(clockButton());

        // At the registration second itself: the clock starts, the reminder goes, the time shows.
        Built stale(Panels::ForecastPanel(w));
        // Equal times are allowed: the refusal is for a clock strictly before the registration.
        Core::Clock::SetFixed(At("2025-03-01T12:00:00"));
        Said now = ClickAndAnswer(clockButton());
        QCOMPARE(now.Title, QString("Clock started"));
        QVERIFY(now.Texts.contains(started));
        QCOMPARE(ChangedAt(first), std::optional<std::string>("2025-03-01T12:00:00"));
        QVERIFY(!clockButton());
        auto* table = w.PageHost->findChild<TableBase*>("forecastTable");
        QVERIFY(table);
        QCOMPARE(Column(table, 5), QStringList({"2025-03-01 12:00:00"}));

        // The same reminder pressed again before a rebuild: refused, the time stays.
        Core::Clock::SetFixed(At("2025-03-01T13:00:00"));
        Said again = ClickAndAnswer(Testing::FindButton(stale.body.get(), "I have made this change now  →"));
        QCOMPARE(again.Title, QString("Cannot start the clock"));
        QVERIFY(again.Texts.contains("Already marked as done."));
        QCOMPARE(ChangedAt(first), std::optional<std::string>("2025-03-01T12:00:00"));

        // Hours after registration: stamped with the moment of the click.
        Core::Clock::SetFixed(At("2025-03-02T08:00:00"));
        const std::string second = RegisterNow("retitle /p");
        Core::Clock::SetFixed(At("2025-03-02T10:30:00"));
        // The second forecast was registered behind the window's back, so its reminder appears
        // only after a refresh.
        w.Refresh();
        QVERIFY(clockButton());
        // The first forecast has its time by now, so the one clock button on the page belongs to
        // the second.
        QCOMPARE(ClickAndAnswer(clockButton()).Title, QString("Clock started"));
        // 10:30 is the time of the click; a stamp taken from the registration would read 08:00.
        QCOMPARE(ChangedAt(second), std::optional<std::string>("2025-03-02T10:30:00"));
        QCOMPARE(Column(w.PageHost->findChild<TableBase*>("forecastTable"), 5),
                 QStringList({"2025-03-02 10:30:00", "2025-03-01 12:00:00"}));
    }

    void ClockOnUnwritableFileSaysSoAndKeepsTheWindow() {
        Testing::DataFolder data;
        const std::string id = RegisterNow("add /p to sitemap.xml");
        MainWindow w;
        w.CurrentPage = MainWindow::Page::Intel;
        w.SelectedPanel = "Forecast";
        w.Refresh();
        auto* button = w.PageHost->findChild<Button*>("forecastClockButton");
        QVERIFY(button);
        // Held in an optional so that the limit can be lifted at a chosen point. It is set after
        // the registration and the first build, which need to write and read normally, and an
        // early return would lift it too.
        std::optional<Tarrow::Test::FileSizeLimit> full;
        full.emplace(0);  // a full disk: the write of the file fails
        Said said = ClickAndAnswer(button);
        // Lifted as soon as the click is answered, so the checks below run without it.
        full.reset();
        QCOMPARE(said.Title, QString("Cannot start the clock"));
        // The failed write must leave the forecast without a time. The reminder stays with it, so
        // the user can press again.
        QCOMPARE(ChangedAt(id), std::optional<std::string>());
        QVERIFY(w.PageHost->findChild<Button*>("forecastClockButton"));
    }

    void RegistrationRefreshesWhateverTheOutcome() {
        Testing::DataFolder data;  // no property: the flow only says there is nothing to predict about
        MainWindow w;
        w.CurrentPage = MainWindow::Page::Intel;
        w.SelectedPanel = "Forecast";
        w.Refresh();
        // No reminder yet, so the one found at the end can only come from a rebuild after the
        // click.
        QVERIFY(!w.PageHost->findChild<Box*>("forecastReminder"));
        auto* add = w.PageHost->findChild<Button*>("forecastButton");
        QVERIFY(add);
        QCOMPARE(add->Label()->text(), QString("+ Register a prediction"));
        // Stores a forecast while the message is open. The flow itself registers nothing here, so
        // this forecast reaches the page only if the window refreshes after the dialog closes.
        Said said = ClickAndAnswer(add, [] {
            Core::Fx::Save({Fc("x", "2025-02-01T00:00:00", "", true, "/x", 24, std::nullopt, "NOT YET", -1,
                               "", "ship it")});
        });
        QCOMPARE(said.Title, QString("Nothing to predict about yet"));
        auto* box = w.PageHost->findChild<Box*>("forecastReminder");
        QVERIFY(box);
        QVERIFY(Testing::FindText(box, "WAITING ON YOU: ship it"));
    }

    void TrialsRowsColoursAndVerdict() {
        Testing::DataFolder data;
        SaveTrialsFixture();
        MainWindow w;
        w.Refresh();
        Built p(Panels::TrialsPanel(w));
        QCOMPARE(p.r.Title, std::string("Trials"));
        // One trial that worked is enough for this word. The second half of the test removes that
        // trial and expects CONTROLLED.
        QCOMPARE(p.r.Verdict, std::string("CAUSAL"));
        QCOMPARE(Ui::Q(p.r.Subtitle),
                 QString("Did the change actually do anything? Measured against a control arm, "
                         "because the platform moves under you."));
        TableBase* t = p.Table("trialsTable");
        QVERIFY(t);
        QCOMPARE(Rows(t), 6);
        // A pending trial shows dashes, although its stored deltas are 0, so that no number looks
        // like a measurement.
        QCOMPARE(Line(t, 0), QStringList({"retitle /n", "/n", "—", "—", "—", "PENDING"}));
        QCOMPARE(Line(t, 1), QStringList({"add FAQ schema", "/w", "+2.00", "+0.00", "+2.00/day", "WORKED"}));
        QCOMPARE(Line(t, 2),
                 QStringList({"shorten intro", "/b", "-1.00", "+0.00", "-1.00/day", "BACKFIRED"}));
        // The difference is the page's own change less the control's: 1.00 - 1.00 = 0 here. The
        // page rose, but so did the page nobody touched, which puts it down to the platform.
        QCOMPARE(Line(t, 3), QStringList({"new title", "/p", "+1.00", "+1.00", "+0.00/day", "PLATFORM"}));
        QCOMPARE(Line(t, 4), QStringList({"tiny tweak", "/u", "+0.10", "+0.00", "+0.10/day", "NOTHING"}));
        QCOMPARE(Line(t, 5), QStringList({"tiny undo", "/v", "-0.10", "+0.00", "-0.10/day", "NOTHING"}));

        const QColor g = Ui::Green, m = Ui::Muted;
        QCOMPARE(Column(t, 1, Qt::ForegroundRole), Names({m, m, m, m, m, m}));
        // The page's own change is green as soon as it is above zero, even at +0.10, and a fall
        // stays muted. Red and the 0.1 limit belong to the difference column.
        QCOMPARE(Column(t, 2, Qt::ForegroundRole), Names({m, g, m, g, g, m}));
        QCOMPARE(Column(t, 3, Qt::ForegroundRole), Names({m, m, m, m, m, m}));
        // Exactly ±0.1 a day is neither green nor red.
        QCOMPARE(Column(t, 4, Qt::ForegroundRole), Names({m, g, Ui::Red, m, m, m}));
        QCOMPARE(Column(t, 5, Qt::ForegroundRole), Names({m, g, Ui::Red, Ui::Amber, m, m}));

        // The explanation is the newest trial's, whatever is sorted to the top.
        QCOMPARE(p.Text("trialExplanation"),
                 QString("2 more day(s) before there is enough after-data to say anything"));
        QVERIFY(p.Text("trialsNote")
                    .startsWith("Citations rose after your change — was it your change, or did the "
                                "platform shift that week?"));
        // A pending trial sorts by its stored deltas, which are 0.
        t->SortBy(2);
        // By value: -1, -0.1, 0, 0.1, 1, 2. The pending /n lands in the middle, where its hidden 0
        // belongs.
        QCOMPARE(Column(t, 1), QStringList({"/b", "/v", "/n", "/u", "/p", "/w"}));

        // A trial registered now heads the list, pending; without the one that worked the word is
        // CONTROLLED.
        std::vector<Core::Trial> kept = Core::Trials::All();
        // Index 1 is "add FAQ schema", the trial that worked; this relies on All returning the
        // trials in the order they were saved.
        kept.erase(kept.begin() + 1);
        Core::Trials::Save(kept);
        // Goes through Start and not Save, because its place at the head of the list is part of
        // what is checked. It begins at the fixed clock, so no day has passed and all 3 are still
        // to come.
        Core::Trials::Start("move the CTA", "a.com", "/z", "more clicks", 14, false, Core::PageList{"/c"});
        Built next(Panels::TrialsPanel(w));
        QCOMPARE(next.r.Verdict, std::string("CONTROLLED"));
        QCOMPARE(Line(next.Table("trialsTable"), 0),
                 QStringList({"move the CTA", "/z", "—", "—", "—", "PENDING"}));
        QCOMPARE(next.Text("trialExplanation"),
                 QString("3 more day(s) before there is enough after-data to say anything"));
    }

    void TrialsWithoutTrials() {
        // As in the forecast test, a text with no characters leaves the file out. The other one is
        // an array that is never closed, which does not parse.
        for (const char* file : {"", "[{\"days\": \"x\"}"}) {
            Testing::DataFolder data;
            if (*file) {
                QDir().mkpath(data.Path());
                QFile f(data.Path() + "/trials.json");
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(file);
            }
            MainWindow w;
            w.Refresh();
            Built p(Panels::TrialsPanel(w));
            QCOMPARE(p.r.Verdict, std::string("CONTROLLED"));
            QCOMPARE(Rows(p.Table("trialsTable")), 0);
            // Without a trial the line under the table is not left blank but invites the user to
            // register one.
            QCOMPARE(p.Text("trialExplanation"), kInvitation);
        }
    }

    void NewTrialButtonStartsTheFlowAfterTheClick() {
        Testing::DataFolder data;
        SaveTrialsFixture();
        MainWindow w;
        w.CurrentPage = MainWindow::Page::Intel;
        w.SelectedPanel = "Trials";
        w.Refresh();
        auto* button = w.PageHost->findChild<Button*>("trialButton");
        QVERIFY(button);
        QCOMPARE(button->Label()->text(), QString("+ New trial"));
        // A second button made by the shared helper, used only to compare the background, so the
        // test does not fix a colour of its own. The unique_ptr deletes it, as it has no parent.
        const std::unique_ptr<Button> look(Ui::AddFiles("x"));
        QCOMPARE(button->Background(), look->Background());
        // In place before the click, so that it is ready for whatever dialog the flow opens.
        Dismisser dismiss;
        button->click();
        // The flow starts after the click has returned, so the event loop has to run for it to
        // happen at all.
        QTest::qWait(50);
        // The page must still offer the button when the flow is over, found afresh in case the
        // page was rebuilt.
        QVERIFY(w.PageHost->findChild<Button*>("trialButton"));
    }
};

// The application object comes first and the tests run inside it, which the timers and dialogs
// above depend on.
QTEST_MAIN(PanelsForecastTest)
#include "panels_forecast_test.moc"
