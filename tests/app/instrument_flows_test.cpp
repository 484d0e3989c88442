// The window's registration flows driven through their dialogs: what lands in the instrument
// files, what the owner is told, and when the window refreshes.

#include "app/shell/main_window.h"
#include "app/shell/widgets.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/api.h"
#include "core/facade/demo.h"
#include "core/instruments/lab.h"
#include "core/instruments/trials.h"
#include "core/instruments/watch.h"
#include "core/store/store.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <string>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// The instant the clock is frozen at before each test. The tests also compare stored timestamps
// with this very string, so it must keep the format the instrument files use: seconds included, no
// zone suffix.
constexpr const char* kNow = "2025-03-01T14:05:09";
// The property that Fixture stores after the window has loaded. Its presence in the window's data
// is the proof of a refresh, so no test may use it as an ordinary host.
constexpr const char* kLate = "late.net";

using Act = std::function<void(QDialog*)>;

// What one dialog showed: its name, title and every text block, in order.
struct Seen {
    // Copies, not pointers into the dialog, because the assertions run after the flow has returned
    // and the dialog may be gone by then.
    QString name, title;
    QStringList texts;
};

// Plays one act on each dialog as it shows, in order; a dialog without an act is closed. A dialog
// left open is closed a little later, so a fault fails the test instead of hanging it.
class Script : public QObject {
public:
    // The filter sits on the application and so sees the Show event of any dialog, including ones
    // the flow creates itself. A Script must therefore exist before the flow is called, and the
    // locals its acts capture by reference must outlive that call.
    explicit Script(std::vector<Act> acts) : acts_(std::move(acts)) { qApp->installEventFilter(this); }
    ~Script() override { qApp->removeEventFilter(this); }
    // One entry per dialog shown, in order. The index of an entry is also the index of the act
    // played on it, so an unexpected extra dialog shifts the acts after it and shows up in the
    // size.
    std::vector<Seen> seen;

protected:
    // Watches without interfering: it returns false on every path, so the dialog still handles its
    // own Show event.
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* d = qobject_cast<QDialog*>(o);
        if (!d || e->type() != QEvent::Show) return false;
        // Taken before the act runs, so it records what the dialog said when it opened, not what
        // typing or clicking turned it into.
        Seen s{d->objectName(), d->windowTitle(), {}};
        for (TextBlock* t : Testing::Texts(d)) s.texts << t->text();
        seen.push_back(s);
        // Fixed now and captured by value: an act may open a further dialog, which appends to
        // seen, and the size would then no longer point at this dialog.
        const size_t i = seen.size() - 1;
        // Deferred to the next turn of the event loop. Acting inside the Show event could close
        // the dialog before it has begun to wait for input. Passing d as the context cancels the
        // call if the dialog is destroyed first.
        QTimer::singleShot(0, d, [this, d, i] {
            if (i < acts_.size())
                acts_[i](d);
            else
                d->close();
        });
        QTimer::singleShot(3000, d, [d] { d->close(); });
        return false;
    }

private:
    std::vector<Act> acts_;
};

// A missing button is ignored here. The dialog then stays open until the Script's timeout closes
// it, and the test fails on its own assertions.
void Press(QDialog* d, const char* name) {
    if (auto* b = d->findChild<Button*>(name)) b->click();
}

// Tries the name against three kinds of widget and skips those that do not fit, so one call serves
// line edits, multi-line fields and editable combo boxes. A name the dialog lacks does nothing,
// which the cancel test relies on.
void Type(QDialog* d, const char* field, const QString& text) {
    if (auto* f = d->findChild<QLineEdit*>(field)) f->setText(text);
    if (auto* f = d->findChild<QPlainTextEdit*>(field)) f->setPlainText(text);
    if (auto* c = d->findChild<QComboBox*>(field); c && c->isEditable()) c->setEditText(text);
}

// The item text must match exactly, spaces and case included. An unknown text gives index -1,
// which clears the selection instead of leaving the default in place.
void Pick(QDialog* d, const char* combo, const QString& item) {
    if (auto* c = d->findChild<QComboBox*>(combo)) c->setCurrentIndex(c->findText(item));
}

QStringList Items(QDialog* d, const char* combo) {
    QStringList out;
    if (auto* c = d->findChild<QComboBox*>(combo))
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

// Has the signature of an act, so it can be listed in a Script directly to dismiss a message.
void Ok(QDialog* d) {
    Press(d, "okButton");
}

// A store of the given properties, each with the pages "/p" and "/a".
void SaveStore(const std::vector<std::string>& hosts) {
    // Starts from a blank document, so saving replaces the previous store instead of adding to it.
    // A second call must name every host that should remain.
    Core::TarrowDoc doc = Core::Store::Blank();
    for (const std::string& host : hosts) {
        Core::SiteDoc& site = Core::Store::Site(doc, host);
        site.Lines = 1;
        Core::Store::Page(site, "/p").Cites->insert_or_assign("ChatGPT", 2);
        // Called for its effect of creating the page. "/a" stays without citations while "/p" has
        // two from ChatGPT, and both show up in the watchlist's page list.
        Core::Store::Page(site, "/a");
    }
    // Inside a helper, QVERIFY records the failure but returns only from the helper; the calling
    // test goes on.
    QVERIFY(Core::Store::Save(doc));
}

// A window that knows the hosts; one more property is stored behind its back, so a refresh shows.
struct Fixture {
    // The order matters. The window is built before this body runs, then loads the given hosts,
    // and only afterwards does the store gain kLate. Refreshing after the second save would make
    // Refreshed() true from the start. The tests create their DataFolder first, so the store is
    // written there.
    explicit Fixture(const std::vector<std::string>& hosts) {
        SaveStore(hosts);
        w.Refresh();
        std::vector<std::string> more = hosts;
        more.push_back(kLate);
        SaveStore(more);
    }
    // Looks at what the window holds in memory, not at the disk, where kLate is present from the
    // beginning. True means the flow under test made the window load again.
    bool Refreshed() const {
        for (const Core::Store::SiteRow& row : w.LastTarrow.Sites)
            if (row.Host == kLate) return true;
        return false;
    }
    MainWindow w;
};

using Testing::DemoOn;

// The second text block is the body of a message. With fewer blocks it returns an empty string, so
// an unexpected dialog fails a comparison instead of reading out of range.
QString Message(const Seen& said) {
    return said.texts.size() >= 2 ? said.texts[1] : QString();
}

}  // namespace

class InstrumentFlowsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Runs before each test, and cleanup after each, even a failed one. A test may therefore move
    // the clock without affecting the next.
    void init() { Core::Clock::SetFixed(*Core::Time::ParseIso(kNow)); }
    void cleanup() { Core::Clock::Reset(); }

    void ExperimentIsRegisteredAndTheClockAnnounced() {
        Testing::DataFolder data;
        Fixture f({"a.com", "b.org"});
        QStringList sites;
        Script script({[&](QDialog* d) {
                           // Read within the act because the combo box exists only while the
                           // dialog does. The acts run during NewExperiment, so sites is filled by
                           // the time it returns.
                           sites = Items(d, "hostCombo");
                           Pick(d, "engineCombo", "Perplexity");
                           Pick(d, "hostCombo", "b.org");
                           // The whole label must be given, double space included, but only its
                           // first word is stored: the tier is checked as "cold" further down.
                           Pick(d, "tierCombo", "cold  - just ask, no link, no hint");
                           Pick(d, "windowCombo", "30 minutes");
                           Type(d, "promptField", "what is x?");
                           Type(d, "targetField", "/p");
                           Type(d, "seriesField", "s1");
                           Press(d, "startButton");
                       },
                       Ok});
        f.w.NewExperiment();

        // "Any" comes first, then the hosts the window has loaded. late.net is missing although it
        // is already on disk, so the dialog offers the window's data and does not read the store
        // again.
        QCOMPARE(sites, QStringList({"Any", "a.com", "b.org"}));
        // Guards the access to seen[1] below: the form and its announcement, nothing more.
        QCOMPARE(script.seen.size(), size_t(2));
        QCOMPARE(script.seen[1].title, QString("Clock is running"));
        QCOMPARE(
            Message(script.seen[1]),
            QString("Ask Perplexity now:\n\n    what is x?\n\nYou have 30 minutes. When you are done, note "
                    "whether the answer mentioned you, then download the log covering these minutes and "
                    "scan it.\n\nThe log will tell you whether it came and looked."));
        const std::vector<Core::Experiment> lab = Core::Lab::All();
        QCOMPARE(lab.size(), size_t(1));
        const Core::Experiment& x = lab[0];
        QCOMPARE(x.engine.value_or(""), std::string("Perplexity"));
        QCOMPARE(x.site.value_or(""), std::string("b.org"));
        QCOMPARE(x.prompt.value_or(""), std::string("what is x?"));
        QCOMPARE(x.tier.value_or(""), std::string("cold"));
        QCOMPARE(x.target.value_or(""), std::string("/p"));
        QCOMPARE(x.series.value_or(""), std::string("s1"));
        // The choice "30 minutes" arrives as the number 30, the same figure the announcement
        // quotes.
        QCOMPARE(x.win, 30);
        QCOMPARE(x.t0.value_or(""), std::string(kNow));
        QVERIFY(f.Refreshed());
    }

    // A running question on ChatGPT about a.com, 20 minutes from now.
    void ConflictGuard() {
        struct Case {
            const char* what;
            const char* engine;
            const char* site;
            int minutesLater;
            bool refused;
        };
        const Case cases[] = {
            {"same engine, any property", "ChatGPT", "Any", 5, true},
            {"same engine, same property", "ChatGPT", "a.com", 5, true},
            {"another engine", "Claude", "a.com", 5, false},
            {"another named property", "ChatGPT", "b.org", 5, false},
            {"after the window closed", "ChatGPT", "a.com", 25, false},
        };
        for (const Case& c : cases) {
            Testing::DataFolder data;
            Core::Lab::Start("ChatGPT", "running?", "cold", "a.com", "", 20, "");
            Core::Clock::SetFixed(*Core::Time::ParseIso(kNow) + std::chrono::minutes(c.minutesLater));
            // Asked after the clock has moved and before the dialog can store anything, since a
            // second experiment would change the answer. It serves twice: it checks the table's
            // own refused flag, and it supplies the exact text the dialog must show.
            const auto expected = Core::Lab::Conflict(c.engine, c.site, 20);
            QVERIFY2(expected.has_value() == c.refused, c.what);
            Fixture f({"a.com", "b.org"});
            Script script({[&](QDialog* d) {
                               Pick(d, "engineCombo", c.engine);
                               Pick(d, "hostCombo", c.site);
                               Type(d, "promptField", "new?");
                               Press(d, "startButton");
                           },
                           Ok});
            f.w.NewExperiment();
            // Two dialogs in either outcome: the form is followed by a refusal or by the
            // announcement, so the count alone does not tell them apart.
            QVERIFY2(script.seen.size() == 2, c.what);
            // The experiment started above accounts for one. A refused question must leave it at
            // 1, an accepted one makes it 2.
            const size_t stored = Core::Lab::All().size();
            if (c.refused) {
                QCOMPARE(script.seen[1].title, QString("That would spoil both experiments"));
                QCOMPARE(Message(script.seen[1]), QString::fromStdString(*expected));
                QVERIFY(Message(script.seen[1]).endsWith("Wait for the window to close."));
                QVERIFY2(stored == 1, c.what);
                QVERIFY2(!f.Refreshed(), c.what);
            } else {
                QVERIFY2(script.seen[1].title == "Clock is running", c.what);
                QVERIFY2(stored == 2, c.what);
                QVERIFY2(f.Refreshed(), c.what);
            }
        }
    }

    void TrialIsRegisteredWithTheCrossArmOnlyForSeveralProperties() {
        struct Case {
            std::vector<std::string> hosts;
            bool cross;
            bool demo;
        };
        for (const Case& c : {Case{{"a.com"}, false, false}, Case{{"a.com", "b.org"}, true, true}}) {
            Testing::DataFolder data;
            Fixture f(c.hosts);
            // The optional gives the demo object the lifetime of one iteration, and only in the
            // case that wants it. It is created after the fixture and destroyed before it.
            std::optional<DemoOn> demo;
            if (c.demo) demo.emplace();
            // Begins as the opposite of what is expected, so the test passes only if the act
            // really found the checkbox. It must exist even with a single property, where it has
            // to be disabled or unchecked.
            bool offered = !c.cross;
            Script script({[&](QDialog* d) {
                               if (auto* check = d->findChild<QCheckBox*>("crossCheck"))
                                   offered = check->isEnabled() && check->isChecked();
                               // No property is picked, so the trial falls to the first host; that
                               // is why a.com is expected in both cases. The checkbox is left
                               // alone too, which makes the stored cross flag follow its default.
                               Type(d, "nameField", "added a table");
                               Type(d, "pageField", "/guides/x.html");
                               Type(d, "hypField", "figures pull it in");
                               Pick(d, "windowCombo", "7 days each way");
                               Press(d, "startButton");
                           },
                           Ok});
            f.w.NewTrial();

            QCOMPARE(offered, c.cross);
            QCOMPARE(script.seen.size(), size_t(2));
            QCOMPARE(script.seen[1].title, QString("Clock is running"));
            // The page as typed, never its demo pseudonym.
            QVERIFY2(
                Message(script.seen[1])
                    .startsWith("Make the change to /guides/x.html NOW.\n\nThe 7 days BEFORE this moment are "
                                "the baseline. The 7 days after are the test.\n\nEvery page you did NOT "
                                "touch is the control arm, measured over the same days."),
                qPrintable(Message(script.seen[1])));
            const std::vector<Core::Trial> trials = Core::Trials::All();
            QCOMPARE(trials.size(), size_t(1));
            const Core::Trial& t = trials[0];
            QCOMPARE(t.name.value_or(""), std::string("added a table"));
            QCOMPARE(t.site.value_or(""), std::string("a.com"));
            QCOMPARE(t.page.value_or(""), std::string("/guides/x.html"));
            QCOMPARE(t.hyp.value_or(""), std::string("figures pull it in"));
            QCOMPARE(t.days, 7);
            QCOMPARE(t.cross, c.cross);
            // The dialog was given no control pages, so none are stored; the message describes the
            // control arm as every page left untouched.
            QVERIFY(t.controls.empty());
            QCOMPARE(t.changed.value_or(""), std::string(kNow));
            QVERIFY(f.Refreshed());
        }
    }

    void NothingScannedStopsTrialAndWatchButNotTheExperiment() {
        struct Case {
            // The label names the failing case, and the member pointer lets one loop drive both
            // flows.
            const char* what;
            void (MainWindow::*flow)();
            const char* message;
        };
        const Case cases[] = {
            {"trial", &MainWindow::NewTrial,
             "A trial measures citations before and after a change. There is nothing to measure yet."},
            {"watch", &MainWindow::ManageWatch,
             "The watchlist follows pages on a property the tool already knows about."},
        };
        for (const Case& c : cases) {
            Testing::DataFolder data;
            // The window knows no property although late.net is on disk. The flows are stopped by
            // what the window has loaded, not by what the store contains.
            Fixture f({});
            // A single act is enough: if the real form opened after the message, it would be
            // closed for want of an act and would still count, failing the size check.
            Script script({Ok});
            (f.w.*c.flow)();
            QVERIFY2(script.seen.size() == 1, c.what);
            QCOMPARE(script.seen[0].title, QString("Scan something first"));
            QCOMPARE(Message(script.seen[0]), QString(c.message));
            QVERIFY2(!f.Refreshed(), c.what);
        }

        // A fresh folder and window for the third flow. An experiment needs no known property,
        // because "Any" is a valid choice, so its form opens where the other two are stopped.
        Testing::DataFolder data;
        Fixture f({});
        QStringList sites;
        Script script({[&](QDialog* d) {
            sites = Items(d, "hostCombo");
            Press(d, "cancelButton");
        }});
        f.w.NewExperiment();
        QCOMPARE(script.seen.size(), size_t(1));
        QCOMPARE(script.seen[0].name, QString("newExperimentDialog"));
        QCOMPARE(sites, QStringList({"Any"}));
    }

    void CancelRegistersNothingSaysNothingAndDoesNotRefresh() {
        struct Case {
            const char* what;
            void (MainWindow::*flow)();
            bool closeBox;
        };
        const Case cases[] = {
            {"experiment, cancel", &MainWindow::NewExperiment, false},
            {"experiment, close box", &MainWindow::NewExperiment, true},
            {"trial, cancel", &MainWindow::NewTrial, false},
            {"trial, close box", &MainWindow::NewTrial, true},
        };
        for (const Case& c : cases) {
            Testing::DataFolder data;
            Fixture f({"a.com"});
            Script script({[&](QDialog* d) {
                // Fills what both forms need, so that cancelling has something worth registering
                // to throw away. Each form takes the names it knows, and Type ignores the others.
                Type(d, "promptField", "q");
                Type(d, "nameField", "n");
                Type(d, "pageField", "/p");
                if (c.closeBox)
                    d->close();
                else
                    Press(d, "cancelButton");
            }});
            (f.w.*c.flow)();
            QVERIFY2(script.seen.size() == 1, c.what);
            QVERIFY2(!f.Refreshed(), c.what);
            // Checks for the files themselves, so even an empty one written on cancel would fail.
            QVERIFY2(!QFile::exists(data.Path() + "/lab.json"), c.what);
            QVERIFY2(!QFile::exists(data.Path() + "/trials.json"), c.what);
        }
    }

    void WatchlistAddsAndRemovesWhileOpen() {
        Testing::DataFolder data;
        Fixture f({"a.com", "b.org"});
        QStringList pages, afterAdd, afterRemove;
        std::vector<Core::Watched> stored, left;
        Script script({[&](QDialog* d) {
            // Read before the host changes, so these are the pages of a.com. Once b.org is picked
            // the list may no longer be theirs.
            pages = Items(d, "pageCombo");
            Pick(d, "hostCombo", "b.org");
            // The same path in two casings. Only the first is kept, with its own spelling: one row
            // is shown and one entry is stored.
            for (const char* path : {"/new.html", "/NEW.html"}) {
                Type(d, "pageCombo", path);
                Type(d, "dayField", "2025-02-01");
                Press(d, "watchButton");
            }
            // Searching by name also finds hidden widgets, so visibility is tested relative to the
            // dialog to count just the rows the owner would see.
            for (auto* t : d->findChildren<TextBlock*>("watchPage"))
                if (t->isVisibleTo(d)) afterAdd << t->text();
            // Read while the dialog is still open, which shows that adding saves at once and does
            // not wait for Done. The read after the removal shows the same for removing.
            stored = Core::Watch::All();
            Press(d, "removeButton");
            left = Core::Watch::All();
            for (auto* t : Testing::Texts(d))
                if (t->isVisibleTo(d) && t->text() == "nothing watched yet") afterRemove << t->text();
            Press(d, "doneButton");
        }});
        f.w.ManageWatch();

        QCOMPARE(script.seen.size(), size_t(1));
        QCOMPARE(script.seen[0].name, QString("watchlistDialog"));
        QCOMPARE(pages, QStringList({"/a", "/p"}));  // the known pages of the first host
        QCOMPARE(afterAdd, QStringList({"/new.html"}));
        QCOMPARE(stored.size(), size_t(1));
        // The extra parentheses keep the commas of the braced list from being taken as separators
        // of macro arguments.
        QCOMPARE(stored[0], (Core::Watched{"b.org", "/new.html", "2025-02-01", std::nullopt}));
        QVERIFY(left.empty());
        QCOMPARE(afterRemove, QStringList({"nothing watched yet"}));
        QVERIFY(f.Refreshed());

        // Closing without a change still refreshes.
        Fixture g({"a.com"});
        // The earlier script is still installed and has no act left, so it queues a close for this
        // dialog as well. Qt calls the newest filter first, which puts the press of Done ahead of
        // it.
        Script done({[](QDialog* d) { Press(d, "doneButton"); }});
        g.w.ManageWatch();
        QVERIFY(g.Refreshed());
    }

    void AFileThatCannotBeWrittenIsReportedAndTheWindowCarriesOn() {
        Testing::DataFolder data;
        Fixture f({"a.com"});
        // Declared after the fixture, which has to save its stores successfully before writes
        // begin to fail.
        const Testing::FullDisk full;  // every write of the trials fails
        Script script({[](QDialog* d) {
                           Type(d, "nameField", "n");
                           Type(d, "pageField", "/p");
                           Press(d, "startButton");
                       },
                       Ok});
        f.w.NewTrial();
        QCOMPARE(script.seen.size(), size_t(2));
        // The title of the flow stands in place of "Clock is running", so the owner is not told
        // that a trial began. The text names the file concerned.
        QCOMPARE(script.seen[1].title, QString("New trial"));
        QVERIFY(Message(script.seen[1]).contains("trials.json"));
        QVERIFY(Core::Trials::All().empty());
        // A failed write still ends in a refresh, unlike a cancelled form or a refused experiment,
        // which leave the window's data as it was.
        QVERIFY(f.Refreshed());
    }
};

// Also creates the QApplication that the windows need and that Script reaches through qApp.
QTEST_MAIN(InstrumentFlowsTest)
#include "instrument_flows_test.moc"
