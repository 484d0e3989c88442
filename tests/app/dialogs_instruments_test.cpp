// The instrument forms: what they offer, what they answer, the forecast they register and the
// watchlist's callbacks.

#include "app/shell/dialogs.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/demo.h"
#include "core/instruments/fx.h"
#include "core/store/store.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <stdexcept>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

using Act = std::function<void(QDialog*)>;

using Testing::DemoOn;
using Testing::Frame;
using Testing::FrameOf;
using Testing::OnModal;
using Testing::Press;

// The same object name is tried as a one-line and as a multi-line field, so callers need not know
// which kind a form uses. If neither is found nothing is typed, and the mistake shows up in the
// answer.
void Type(QDialog* d, const char* field, const QString& text) {
    if (auto* f = d->findChild<QLineEdit*>(field)) f->setText(text);
    if (auto* f = d->findChild<QPlainTextEdit*>(field)) f->setPlainText(text);
}

// Picks by position and not by text, so the indexes in the cases below depend on the item order
// that the layout tests pin down.
void Pick(QDialog* d, const char* combo, int index) {
    if (auto* c = d->findChild<QComboBox*>(combo)) c->setCurrentIndex(index);
}

// Items and selection are compared together, so one QCOMPARE covers what a combo box offers and
// what it opens with.
struct Combo {
    QStringList items;
    QString current;
    friend bool operator==(const Combo&, const Combo&) = default;
};

// itemText gives the stored text and not what a delegate draws, so hosts and pages read here are
// the real ones even in demo mode. A box that is not found gives an empty Combo, which differs
// from any expected list that has items.
Combo ComboOf(QDialog* d, const char* name) {
    Combo out;
    if (auto* c = d->findChild<QComboBox*>(name)) {
        for (int i = 0; i < c->count(); ++i) out.items << c->itemText(i);
        out.current = c->currentText();
    }
    return out;
}

// Tries both kinds of field, like Type. A field that is missing gives an empty text, so it fails
// against the hints expected below.
QString Mark(QDialog* d, const char* field) {
    if (auto* f = d->findChild<QLineEdit*>(field)) return f->placeholderText();
    if (auto* f = d->findChild<QPlainTextEdit*>(field)) return f->placeholderText();
    return {};
}

// Gives a height just for a field whose minimum and maximum agree, that is, one that cannot grow
// or shrink. A missing field or one with a range gives -1, which matches no expected height.
int HeightOf(QDialog* d, const char* field) {
    auto* f = d->findChild<QPlainTextEdit*>(field);
    return f && f->minimumHeight() == f->maximumHeight() ? f->minimumHeight() : -1;
}

// Every text of the list, in order.
QStringList Shown(const QWidget* root) {
    QStringList out;
    for (TextBlock* t : Testing::Texts(root)) out << t->text();
    return out;
}

// One property "a.com" with two crawlers seen on it.
void SaveStore() {
    // The callers set up a DataFolder first, because Save writes the document to disk and the
    // forecast form reads its properties and crawlers from what was saved.
    Core::TarrowDoc doc = Core::Store::Blank();
    Core::SiteDoc& site = Core::Store::Site(doc, "a.com");
    site.Lines = 10;
    // The two crawlers go in against alphabetical order. ForecastLayout expects them the other way
    // round, which shows that the form does not list them as they were put in.
    site.Crawlers->insert_or_assign("PerplexityBot", Core::CrawlerDoc{});
    site.Crawlers->insert_or_assign("GPTBot", Core::CrawlerDoc{});
    // On failure QVERIFY marks the test as failed but returns just from this helper; the calling
    // test goes on.
    QVERIFY(Core::Store::Save(doc));
}

// Fills the forecast form so that it passes every check.
void FillForecast(QDialog* d) {
    // The three required texts are padded with blanks so that the stored forecast also shows the
    // trimming. The change, the control page and the combo boxes are left alone, so a test that
    // presses Register after this alone gets any crawler, "WILL fetch it" and 24 hours.
    Type(d, "pageField", "  /tools/x.php ");
    Type(d, "whyField", " fresh lastmod pulls it in ");
    Type(d, "falsifiesField", " no fetch within the window ");
}

}  // namespace

// The tests arm OnModal before each call that opens a form and check the captured locals once it
// has returned. The experiment and trial forms hand back an answer. The forecast form returns
// nothing, so its tests look at the message shown and at what Fx::All holds afterwards. The
// watchlist works through callbacks while it is open, so its tests pass in lambdas that record the
// calls. The tests that open a form first create a DataFolder, which has to outlive the call.
class DialogsInstrumentsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Runs after each test function, also after one that returned early on a failed check, so the
    // fixed clock of WatchLayoutAndRows does not reach the next test.
    void cleanup() { Core::Clock::Reset(); }

    void ExperimentLayout() {
        Testing::DataFolder data;
        // The first list is out of alphabetical order to show that hosts are offered as passed.
        // The empty one shows that the form still opens, with "Any" as its sole property.
        for (const std::vector<std::string>& hosts :
             {std::vector<std::string>{"b.example", "a.example"}, std::vector<std::string>{}}) {
            Frame frame;
            Combo engine, site, tier, window;
            QString prompt, target, series, explanation;
            int promptHeight = 0;
            bool texts = false, delegated = false;
            OnModal([&](QDialog* d) {
                frame = FrameOf(d);
                engine = ComboOf(d, "engineCombo");
                site = ComboOf(d, "hostCombo");
                tier = ComboOf(d, "tierCombo");
                window = ComboOf(d, "windowCombo");
                prompt = Mark(d, "promptField");
                target = Mark(d, "targetField");
                series = Mark(d, "seriesField");
                promptHeight = HeightOf(d, "promptField");
                // Holds for the empty host list too: the delegate belongs to the box and does not
                // depend on there being hosts.
                if (auto* c = d->findChild<QComboBox*>("hostCombo"))
                    delegated = c->itemDelegate() == Ui::HostItem();
                if (auto* t = d->findChild<TextBlock*>("experimentExplanation")) explanation = t->text();
                texts = Testing::FindText(d, "Register the question BEFORE you ask it") &&
                        Testing::FindText(d, "engine") && Testing::FindText(d, "property") &&
                        Testing::FindText(d, "what you will type, exactly") &&
                        Testing::FindText(d, "how you are asking") &&
                        Testing::FindText(d, "page you expect it to reach for (optional)") &&
                        Testing::FindText(d, "series name -- reuse it to repeat this exact question") &&
                        Testing::FindText(d, "how long it gets to come and get it") &&
                        Testing::FindButton(d, "Start the clock") && Testing::FindButton(d, "Cancel");
                d->close();
            });
            QVERIFY(!Dialogs::NewExperiment(nullptr, hosts));
            QCOMPARE(frame.name, QString("newExperimentDialog"));
            QCOMPARE(frame.title, QString("New experiment"));
            QCOMPARE(frame.size, QSize(620, 640));
            QVERIFY(texts);
            QVERIFY(delegated);
            QVERIFY(explanation.startsWith(
                "Registering afterwards means picking a window that fits what you already saw."));
            QVERIFY(explanation.endsWith(
                "The clock starts when you press the button; ask the question immediately after."));
            QCOMPARE(engine, (Combo{{"ChatGPT", "Google AIO", "Perplexity", "Claude", "DuckAssist", "Any"},
                                    "ChatGPT"}));
            // Builds the expected list the way the form should: "Any" first, then the hosts as
            // passed. This fixes the indexes ExperimentAnswers uses, where site 2 is the second
            // host.
            QStringList sites{"Any"};
            for (const std::string& h : hosts) sites << Ui::Q(h);
            QCOMPARE(site, (Combo{sites, "Any"}));
            // This box opens on its second entry, unlike the engine and property boxes, which open
            // on their first.
            QCOMPARE(tier, (Combo{{"cold  - just ask, no link, no hint", "search - let it go looking",
                                   "handed - give it the URL (control)"},
                                  "search - let it go looking"}));
            // The default is again the second entry, so an untouched form answers 20 minutes.
            QCOMPARE(window, (Combo{{"10 minutes", "20 minutes", "30 minutes", "60 minutes"}, "20 minutes"}));
            QCOMPARE(prompt, QString("what is answer engine optimization"));
            QCOMPARE(promptHeight, 70);
            QCOMPARE(target, QString("/methodology/answer-engine-optimization-defined.html  (optional)"));
            QCOMPARE(series, QString("cold-ask: what is Orv   (reuse this name to build a series)"));
        }
    }

    void ExperimentAnswers() {
        Testing::DataFolder data;
        // Demo mode is on for the whole test, so an answer taken from the displayed name instead
        // of the stored item would fail the site comparison.
        DemoOn demo;  // the answer carries the stored host, not its pseudonym
        struct Case {
            const char* what;
            // These are combo box positions; -1 leaves a box as the form opened it, which is how
            // the first case tests the defaults.
            int engine, site, tier, window;
            QString prompt, target, series;
            const char* button;  // null: the close box
            std::optional<Dialogs::ExperimentAnswer> expected;
        };
        using A = Dialogs::ExperimentAnswer;
        // In the second case engine 5 is the last entry "Any", site 2 is b.example because "Any"
        // takes index 0, tier 0 is cold and window 0 is 10 minutes. The tier is answered as its
        // leading word without the explanation. The trailing line break of the prompt is trimmed
        // while the one between its two lines stays.
        const Case cases[] = {
            {"defaults", -1, -1, -1, -1, " what is x? ", "", "", "startButton",
             A{"ChatGPT", "Any", "what is x?", "search", "", "", 20}},
            {"cold, 10 minutes, second host", 5, 2, 0, 0, "line one\nline two\n", " /p.html ", "  s1 ",
             "startButton", A{"Any", "b.example", "line one\nline two", "cold", "/p.html", "s1", 10}},
            {"handed, 30 minutes", 1, 1, 2, 2, "q", "", "", "startButton",
             A{"Google AIO", "a.example", "q", "handed", "", "", 30}},
            {"60 minutes", 4, 0, 1, 3, "q", "", "", "startButton",
             A{"DuckAssist", "Any", "q", "search", "", "", 60}},
            {"cancel", 2, 1, 0, 0, "q", "/t", "s", "cancelButton", std::nullopt},
            {"closed when filled", 2, 1, 0, 0, "q", "/t", "s", nullptr, std::nullopt},
        };
        for (const Case& c : cases) {
            OnModal([&](QDialog* d) {
                if (c.engine >= 0) Pick(d, "engineCombo", c.engine);
                if (c.site >= 0) Pick(d, "hostCombo", c.site);
                if (c.tier >= 0) Pick(d, "tierCombo", c.tier);
                if (c.window >= 0) Pick(d, "windowCombo", c.window);
                Type(d, "promptField", c.prompt);
                Type(d, "targetField", c.target);
                Type(d, "seriesField", c.series);
                if (c.button)
                    Press(d, c.button);
                else
                    d->close();
            });
            const auto answer = Dialogs::NewExperiment(nullptr, {"a.example", "b.example"});
            // Makes the dereference of c.expected below valid: past this check and the continue,
            // both sides hold a value.
            QVERIFY2(answer.has_value() == c.expected.has_value(), c.what);
            if (!answer) continue;
            const A& e = *c.expected;
            QCOMPARE(answer->engine, e.engine);
            QCOMPARE(answer->site, e.site);
            QCOMPARE(answer->prompt, e.prompt);
            QCOMPARE(answer->tier, e.tier);
            QCOMPARE(answer->target, e.target);
            QCOMPARE(answer->series, e.series);
            QVERIFY2(answer->win == e.win, c.what);
        }

        // A question of blanks keeps the form open, without a message.
        bool open = false, alone = false;
        // Spaces, a line break and a tab together count as an empty question, so trimming has to
        // cover more than spaces.
        OnModal([&](QDialog* d) {
            Type(d, "promptField", " \n\t ");
            Press(d, "startButton");
            open = d->isVisible();
            // A message box on top of the form would be the active modal widget instead, so this
            // shows that the refusal is silent.
            alone = QApplication::activeModalWidget() == d;
            d->close();
        });
        QVERIFY(!Dialogs::NewExperiment(nullptr, {}));
        QVERIFY(open && alone);
    }

    void TrialLayout() {
        Testing::DataFolder data;
        for (const bool flag : {true, false}) {
            Frame frame;
            Combo site, window;
            QString name, page, hyp, note, explanation, checkText;
            int hypHeight = 0;
            // Both start as the opposite of what this round expects, so a check box that is not
            // found fails in either round.
            bool checked = !flag, enabled = !flag, texts = false;
            OnModal([&](QDialog* d) {
                frame = FrameOf(d);
                site = ComboOf(d, "hostCombo");
                window = ComboOf(d, "windowCombo");
                name = Mark(d, "nameField");
                page = Mark(d, "pageField");
                hyp = Mark(d, "hypField");
                hypHeight = HeightOf(d, "hypField");
                if (auto* c = d->findChild<QCheckBox*>("crossCheck")) {
                    checked = c->isChecked();
                    enabled = c->isEnabled();
                    checkText = c->text();
                }
                if (auto* t = d->findChild<TextBlock*>("crossNote")) note = t->text();
                if (auto* t = d->findChild<TextBlock*>("trialExplanation")) explanation = t->text();
                texts = Testing::FindText(d, "Register the change BEFORE you make it") &&
                        Testing::FindText(d, "what you are changing") && Testing::FindText(d, "property") &&
                        Testing::FindText(d, "page") &&
                        Testing::FindText(d, "what you expect to happen, and why") &&
                        Testing::FindText(d, "window") && Testing::FindButton(d, "Start the clock") &&
                        Testing::FindButton(d, "Cancel");
                d->close();
            });
            QVERIFY(!Dialogs::NewTrial(nullptr, {"b.example", "a.example"}, flag));
            QCOMPARE(frame.name, QString("newTrialDialog"));
            QCOMPARE(frame.title, QString("New trial"));
            QCOMPARE(frame.size, QSize(620, 640));
            QVERIFY(texts);
            QVERIFY(explanation.startsWith("The days before this moment become the baseline."));
            QVERIFY(explanation.endsWith("That is not a trial."));
            // Unlike the experiment form there is no "Any" entry: a trial names one property, and
            // the first host passed is preselected.
            QCOMPARE(site, (Combo{{"b.example", "a.example"}, "b.example"}));
            QCOMPARE(window, (Combo{{"7 days each way", "14 days each way", "28 days each way"},
                                    "14 days each way"}));
            QCOMPARE(name, QString("added a dated price table"));
            QVERIFY(page.startsWith("/guides/") && page.endsWith(".html"));
            QCOMPARE(hyp, QString("specific figures make the model uncertain, so it comes and gets them"));
            QCOMPARE(hypHeight, 56);
            QCOMPARE(checkText, QString("also difference against my other properties"));
            // The box is ticked exactly when it can be used. Without the cross arm it is both
            // clear and disabled, and the note below explains what would unlock it.
            QCOMPARE(checked, flag);
            QCOMPARE(enabled, flag);
            QCOMPARE(note,
                     flag
                         ? QString("An unrelated property shares nothing with this page except the platform. "
                                   "It is the strongest control you have.")
                         : QString("Scan a second property to unlock cross-property control."));
        }
    }

    void TrialAnswers() {
        Testing::DataFolder data;
        DemoOn demo;
        struct Case {
            const char* what;
            std::vector<std::string> hosts;
            bool flag;
            bool untick;  // click the check box once
            int site, window;
            QString name, page, hyp;
            const char* button;
            // The site inside the expected answer is optional as well, because the form can be
            // confirmed with no host to choose from.
            std::optional<Dialogs::TrialAnswer> expected;
        };
        using T = Dialogs::TrialAnswer;
        const std::vector<std::string> two{"a.example", "b.example"};
        // Windows 0 and 2 stand for 7 and 28 days, and -1 keeps the preset 14. With no hosts the
        // form still answers, with no site. The hypothesis may stay empty, as the first case
        // shows, and keeps its inner line break when it has one.
        const Case cases[] = {
            {"defaults with the cross arm", two, true, false, -1, -1, " price table ", " /guides/p.html ", "",
             "startButton", T{"price table", "a.example", "/guides/p.html", "", 14, true}},
            {"unticked, 7 days, second host", two, true, true, 1, 0, "n", "p", " because\nreasons ",
             "startButton", T{"n", "b.example", "p", "because\nreasons", 7, false}},
            // The box is disabled: clicking it changes nothing, and the answer never crosses.
            {"no cross arm, 28 days",
             {"a.example"},
             false,
             true,
             -1,
             2,
             "n",
             "/p",
             "",
             "startButton",
             T{"n", "a.example", "/p", "", 28, false}},
            {"no hosts",
             {},
             false,
             false,
             -1,
             -1,
             "n",
             "/p",
             "",
             "startButton",
             T{"n", std::nullopt, "/p", "", 14, false}},
            {"cancel", two, true, false, -1, -1, "n", "/p", "h", "cancelButton", std::nullopt},
            {"closed when filled", two, true, false, -1, -1, "n", "/p", "h", nullptr, std::nullopt},
        };
        for (const Case& c : cases) {
            OnModal([&](QDialog* d) {
                if (c.site >= 0) Pick(d, "hostCombo", c.site);
                if (c.window >= 0) Pick(d, "windowCombo", c.window);
                // A real mouse click is needed, because setChecked would change a disabled box as
                // well and the third case could not show that it stays clear. The point lies 6 px
                // from the left edge at half height, to land on the tick square.
                if (auto* box = d->findChild<QCheckBox*>("crossCheck"); box && c.untick)
                    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
                Type(d, "nameField", c.name);
                Type(d, "pageField", c.page);
                Type(d, "hypField", c.hyp);
                if (c.button)
                    Press(d, c.button);
                else
                    d->close();
            });
            // The flag is passed separately from the hosts. The test sets it itself, so the form's
            // check box depends on this argument and not on a count the test leaves to the form.
            const auto answer = Dialogs::NewTrial(nullptr, c.hosts, c.flag);
            QVERIFY2(answer.has_value() == c.expected.has_value(), c.what);
            if (!answer) continue;
            const T& e = *c.expected;
            QCOMPARE(answer->name, e.name);
            // Compares two optionals, so the case without hosts passes only if the site has no
            // value; an empty host name would fail.
            QVERIFY2(answer->site == e.site, c.what);
            QCOMPARE(answer->page, e.page);
            QCOMPARE(answer->hyp, e.hyp);
            QVERIFY2(answer->days == e.days, c.what);
            QVERIFY2(answer->cross == e.cross, c.what);
        }

        // A blank change text or a blank page keeps the form open.
        for (const auto& [name, page] : {std::pair{" ", "/p"}, std::pair{"n", "  "}}) {
            bool open = false;
            // One field is blank and the other filled in each round, so each is shown to be
            // required by itself. The hypothesis is left empty here and is not what keeps the form
            // open.
            OnModal([&](QDialog* d) {
                Type(d, "nameField", name);
                Type(d, "pageField", page);
                Press(d, "startButton");
                open = d->isVisible();
                d->close();
            });
            QVERIFY(!Dialogs::NewTrial(nullptr, two, true));
            QVERIFY(open);
        }
    }

    void ForecastWithoutProperty() {
        // The folder is new and SaveStore is not called, so there is no property to offer and the
        // message comes up in place of the form.
        Testing::DataFolder data;
        Frame frame;
        QStringList texts;
        OnModal([&](QDialog* d) {
            frame = FrameOf(d);
            texts = Shown(d);
            Press(d, "okButton");
        });
        Dialogs::NewForecast(nullptr);
        QCOMPARE(frame.name, QString("sayDialog"));
        QCOMPARE(frame.title, QString("Nothing to predict about yet"));
        // Checked before texts[1] is read, since QVERIFY leaves the test here if the list is too
        // short. Entry 0 is the heading and entry 1 the message itself.
        QVERIFY(texts.size() >= 2);
        QVERIFY(texts[1].startsWith(
            "Scan a log first. A forecast needs a property and a crawler that has actually been seen"));
        QVERIFY(Core::Fx::All().empty());
    }

    void ForecastLayout() {
        Testing::DataFolder data;
        SaveStore();
        Frame frame;
        Combo site, bot, expect, within;
        QStringList marks;
        // The error text starts as "unset" because an empty text is what the test expects: a
        // missing error block would otherwise look like a form that opened without an error.
        QString intro, error = "unset";
        QColor errorBrush;
        int whyHeight = 0, falsifiesHeight = 0;
        bool texts = false, note = false;
        OnModal([&](QDialog* d) {
            frame = FrameOf(d);
            site = ComboOf(d, "hostCombo");
            bot = ComboOf(d, "botCombo");
            expect = ComboOf(d, "expectCombo");
            within = ComboOf(d, "withinCombo");
            for (const char* f : {"pageField", "changeField", "whyField", "falsifiesField", "controlField"})
                marks << Mark(d, f);
            whyHeight = HeightOf(d, "whyField");
            falsifiesHeight = HeightOf(d, "falsifiesField");
            if (auto* t = d->findChild<TextBlock*>("forecastIntro")) intro = t->text();
            if (auto* t = d->findChild<TextBlock*>("forecastError")) {
                error = t->text();
                errorBrush = t->Foreground();
            }
            // The note is a Box holding the text, so frame and wording are checked on two objects.
            // The cast gives null if the child is not a TextBlock, and the test on t comes before
            // its text is read.
            if (auto* b = d->findChild<Box*>("controlNote")) {
                auto* t = qobject_cast<TextBlock*>(b->Child());
                note = b->Background() == Ui::Hex("#1b1a14") && b->BorderBrush() == Ui::Amber &&
                       b->BorderThickness() == 1 && b->CornerRadius() == 2 &&
                       b->Padding() == Thickness(14, 11) && t &&
                       t->text().startsWith("NAME A CONTROL PAGE.") && t->Foreground() == Ui::Amber;
            }
            texts = Testing::FindText(d, "Register the prediction BEFORE you act") &&
                    Testing::FindText(d, "the page under test") && Testing::FindText(d, "which crawler") &&
                    Testing::FindText(d, "you predict it") &&
                    Testing::FindText(d, "what you are about to change") && Testing::FindText(d, "within") &&
                    Testing::FindText(d, "why — the mechanism you are claiming") &&
                    Testing::FindText(d, "what would prove you wrong (required)") &&
                    Testing::FindText(d, "control page — one you are NOT touching") &&
                    Testing::FindButton(d, "Register it");
            // The form is filled so that it would pass every check and is then cancelled. That way
            // the empty forecast list at the end is due to the cancel and not to a refused input.
            FillForecast(d);
            Press(d, "cancelButton");
        });
        Dialogs::NewForecast(nullptr);
        QCOMPARE(frame.name, QString("newForecastDialog"));
        QCOMPARE(frame.title, QString("Register a prediction"));
        QCOMPARE(frame.size, QSize(720, 900));
        QVERIFY(texts);
        QVERIFY(note);
        QVERIFY(intro.startsWith("You write it down. THEN you make the change."));
        QVERIFY(intro.endsWith("This is the whole difference between an experiment and a story."));
        QCOMPARE(site, (Combo{{"a.com"}, "a.com"}));
        // The entry for any crawler comes first and is the default, so the seen crawlers start at
        // index 1 and index 2 is the last one here.
        QCOMPARE(bot, (Combo{{"(any crawler)", "GPTBot", "PerplexityBot"}, "(any crawler)"}));
        QCOMPARE(expect, (Combo{{"WILL fetch it", "will NOT fetch it"}, "WILL fetch it"}));
        QCOMPARE(within, (Combo{{"4 hours", "12 hours", "24 hours", "48 hours", "7 days"}, "24 hours"}));
        QCOMPARE(marks,
                 (QStringList{"the page under test — exact path, e.g. /tools/quen-mark.php",
                              "what you are about to do — e.g. add it to sitemap.xml with a fresh lastmod",
                              "why — what mechanism are you claiming?", "what would prove you WRONG?",
                              "control page — one you are NOT changing (strongly recommended)"}));
        QCOMPARE(whyHeight, 64);
        QCOMPARE(falsifiesHeight, 56);
        QVERIFY(error.isEmpty());
        QCOMPARE(errorBrush, Ui::Red);
        QVERIFY(Core::Fx::All().empty());  // cancelled
    }

    void ForecastRefusesThenRegisters() {
        Testing::DataFolder data;
        SaveStore();
        QStringList errors;
        QList<bool> open;
        OnModal([&](QDialog* d) {
            auto* error = d->findChild<TextBlock*>("forecastError");
            // Presses Register and notes the message and whether the form is still there. Each
            // failed attempt adds one entry to both lists, so the order of the entries is the
            // order in which the form asks for its fields.
            const auto attempt = [&] {
                Press(d, "registerButton");
                errors << (error ? error->text() : QString());
                open << d->isVisible();
            };
            // With all fields empty just the page is asked for. Each later attempt fills the field
            // named before it and meets the next demand: first the reason, then what would prove
            // the prediction wrong.
            attempt();  // nothing filled
            Type(d, "pageField", "  /tools/x.php ");
            attempt();
            Type(d, "whyField", " fresh lastmod pulls it in ");
            attempt();
            Type(d, "falsifiesField", "  ");
            Type(d, "falsifiesField", " no fetch within the window ");
            Type(d, "changeField", " add to sitemap ");
            Type(d, "controlField", " /tools/y.php ");
            // Entry 4 is "7 days", which must be stored in hours: 7 times 24 is the 168 checked
            // below.
            Pick(d, "withinCombo", 4);
            // Entry 1 is "will NOT fetch it", so the stored expectation must be false and not the
            // preset.
            Pick(d, "expectCombo", 1);
            Press(d, "registerButton");
            // Adds a fourth entry to the open list but none to the errors, which is why the sizes
            // checked below are 4 and 3.
            open << d->isVisible();
        });
        Dialogs::NewForecast(nullptr);
        // The call is back before the "Registered" message shows.
        QVERIFY(!QApplication::activeModalWidget());
        QStringList said;
        // Armed after the forecast call has returned, because the message comes up later from the
        // event loop. QTRY_VERIFY below keeps that loop running until the steps have filled the
        // list.
        OnModal([&](QDialog* d) {
            said = Shown(d);
            // Putting the title in front moves the shown texts by one: entry 0 is the title, 1 the
            // heading and 2 the message.
            said.prepend(d->windowTitle());
            Press(d, "okButton");
        });
        QTRY_VERIFY(!said.isEmpty());
        // Checked before the entries are read by index.
        QCOMPARE(errors.size(), 3);
        QCOMPARE(errors[0], QString("Which page? Give the exact path, e.g. /tools/thing.php"));
        QCOMPARE(
            errors[1],
            QString("What do you think will happen, and why? A prediction without a reason is a guess."));
        QVERIFY(errors[2].startsWith("WHAT WOULD PROVE YOU WRONG?\n\n"));
        QCOMPARE(open, (QList<bool>{true, true, true, false}));
        // value gives an empty text when the index is out of range, so a shorter message fails the
        // comparison instead of reading past the list.
        QCOMPARE(said.value(0), QString("Registered"));
        QVERIFY(said.value(2).startsWith("Stamped, and it cannot be edited."));

        const std::vector<Core::Forecast> all = Core::Fx::All();
        QCOMPARE(all.size(), size_t(1));
        const Core::Forecast& f = all.front();
        // The stored fields are optional, and "?" stands in for a missing one. An empty string
        // therefore means that the field was stored empty, which the crawler below and the control
        // page of the second forecast rely on.
        QCOMPARE(f.site.value_or("?"), std::string("a.com"));
        QCOMPARE(f.page.value_or("?"), std::string("/tools/x.php"));
        // "(any crawler)" is a display text; what gets stored is an empty name.
        QCOMPARE(f.bot.value_or("?"), std::string());  // any crawler
        QVERIFY(!f.expect);
        QCOMPARE(f.win, 168);
        QCOMPARE(f.change.value_or("?"), std::string("add to sitemap"));
        QCOMPARE(f.why.value_or("?"), std::string("fresh lastmod pulls it in"));
        QCOMPARE(f.falsifies.value_or("?"), std::string("no fetch within the window"));
        QCOMPARE(f.control.value_or("?"), std::string("/tools/y.php"));
        // The form asks for none of these three: the id, the start time and the opening verdict
        // are set on registering.
        QVERIFY(f.id && f.t0 && f.verdict == "NOT YET");

        // A named crawler and the shortest window; the control page may stay empty.
        OnModal([&](QDialog* d) {
            FillForecast(d);
            // Entry 2 is the second of the two crawlers, counted after the one for any crawler.
            Pick(d, "botCombo", 2);
            Pick(d, "withinCombo", 0);
            Press(d, "registerButton");
        });
        Dialogs::NewForecast(nullptr);
        // This message also comes after the call has returned, so its button is pressed by steps
        // armed here, and the two waits below give the event loop time to run them.
        OnModal([&](QDialog* d) { Press(d, "okButton"); });
        QTRY_COMPARE(Core::Fx::All().size(), size_t(2));
        // Waits until the message is gone, so that it cannot stay open into the next test, where
        // OnModal would be waiting for a different dialog.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // New forecasts are added at the end, so the last one is the one just registered.
        const Core::Forecast g = Core::Fx::All().back();
        QCOMPARE(g.bot.value_or("?"), std::string("PerplexityBot"));
        QVERIFY(g.expect);
        QCOMPARE(g.win, 4);
        // The control page is recommended but not required: left blank, it is stored as an empty
        // string.
        QCOMPARE(g.control.value_or("?"), std::string());
    }

    void ForecastFileUnwritable() {
        Testing::DataFolder data;
        // The store has to be saved before FullDisk is created, because the form needs the
        // property and this write must still succeed.
        SaveStore();
        // The write fails, and the form says so.
        const Testing::FullDisk full;
        QString error;
        bool open = false;
        OnModal([&](QDialog* d) {
            FillForecast(d);
            Press(d, "registerButton");
            if (auto* t = d->findChild<TextBlock*>("forecastError")) error = t->text();
            // A failed write must not close the form, or the typed prediction would be lost along
            // with the message.
            open = d->isVisible();
            d->close();
        });
        Dialogs::NewForecast(nullptr);
        QVERIFY(open);
        QVERIFY(!error.isEmpty());
        // The message after a successful registration comes from the event loop, after the call
        // has returned. Without running the loop for a moment the check below would pass even if a
        // message were on its way.
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());  // no "Registered"
    }

    void WatchLayoutAndRows() {
        Testing::DataFolder data;
        // 23:30 UTC is already the next day two hours east.
        Core::Clock::SetFixed(Core::Time::ToInstant({2025, 3, 9, 23, 30, 0}), std::chrono::hours(2));
        // One line for each of four states, each with its own page, so that the colours read back
        // can be matched to the states by position.
        const std::vector<Dialogs::WatchLine> lines = {{"a.com", "/cited", "CITED"},
                                                       {"a.com", "/crawled", "CRAWLED"},
                                                       {"a.com", "/eaten", "EATEN, NEVER USED"},
                                                       {"a.com", "/waiting", "WAITING"}};
        Frame frame;
        Combo site, page;
        // Both start as "unset", because the day field is expected to be empty and a missing field
        // must not look the same.
        QString dayMark = "unset", dayText = "unset";
        QStringList texts, pages;
        QList<QColor> brushes;
        int scrollMax = 0, removers = 0;
        bool editable = false, delegated = false;
        OnModal([&](QDialog* d) {
            frame = FrameOf(d);
            site = ComboOf(d, "hostCombo");
            page = ComboOf(d, "pageCombo");
            if (auto* c = d->findChild<QComboBox*>("pageCombo")) {
                editable = c->isEditable();
                // Index -1 means that no page is chosen at the start, although the box already
                // offers the known pages.
                delegated = c->itemDelegate() == Ui::PageItem() && c->currentIndex() == -1;
            }
            if (auto* f = d->findChild<QLineEdit*>("dayField")) {
                dayMark = f->placeholderText();
                dayText = f->text();
            }
            if (auto* s = d->findChild<QScrollArea*>("watchScroll")) scrollMax = s->maximumHeight();
            texts = Shown(d);
            for (TextBlock* t : d->findChildren<TextBlock*>("watchPage")) pages << t->text();
            for (TextBlock* t : d->findChildren<TextBlock*>("watchState")) brushes << t->Foreground();
            removers = d->findChildren<Button*>("removeButton").size();
            Press(d, "doneButton");
        });
        // The add and remove callbacks may be null here, as the steps press nothing but Done. The
        // rows come from the last callback, which the form calls to fetch the list.
        Dialogs::ManageWatch(nullptr, {"a.com", "b.com"}, {{"a.com", {"/x", "/y"}}}, nullptr, nullptr,
                             [&] { return lines; });
        QCOMPARE(frame.name, QString("watchlistDialog"));
        QCOMPARE(frame.title, QString("Watchlist"));
        QCOMPARE(frame.size, QSize(640, 620));
        for (const char* t :
             {"Watch a page", "property", "page path — type a new one, or pick one it already knows",
              "the day it went live (yyyy-mm-dd)", "Watch it", "watching", "Done"})
            QVERIFY2(texts.contains(t), t);
        QVERIFY(std::any_of(texts.begin(), texts.end(), [](const QString& t) {
            return t.startsWith("Follows one page from the day it goes live:");
        }));
        QCOMPARE(site, (Combo{{"a.com", "b.com"}, "a.com"}));
        QCOMPARE(page, (Combo{{"/x", "/y"}, ""}));
        QVERIFY(editable && delegated);
        // The clock is fixed at 23:30 on 9 March with an offset of two hours, which is 01:30 on 10
        // March, so the hint names the local day.
        QCOMPARE(dayMark, QString("2025-03-10"));
        QVERIFY(dayText.isEmpty());
        QCOMPARE(scrollMax, 200);
        QCOMPARE(pages, (QStringList{"/cited", "/crawled", "/eaten", "/waiting"}));
        // The colours belong to the four lines in order: cited is green, eaten but never used is
        // red, and both crawled and waiting are muted.
        QCOMPARE(brushes, (QList<QColor>{Ui::Green, Ui::Muted, Ui::Red, Ui::Muted}));
        QCOMPARE(removers, 4);
        QVERIFY(!texts.contains("nothing watched yet"));
    }

    void WatchAddsAndRemoves() {
        Testing::DataFolder data;
        DemoOn demo;
        struct Added {
            std::string host, page, day;
            bool operator==(const Added&) const = default;
        };
        std::vector<Added> added;
        std::vector<std::pair<std::string, std::string>> removed;
        // Plays the part of the saved watchlist: add and remove change it, and the form reads it
        // again through the fetch callback. The rows seen after a press therefore show that the
        // form fetched the list anew.
        std::vector<Dialogs::WatchLine> stored;
        const Dialogs::WatchAdd add = [&](const std::string& h, const std::string& p,
                                          const std::string& day) {
            added.push_back({h, p, day});
            stored.push_back({h, p, "WAITING"});
        };
        const Dialogs::WatchRemove remove = [&](const std::string& h, const std::string& p) {
            removed.emplace_back(h, p);
            // A line is identified by host and page together, the same pair the form passes when a
            // row is removed.
            std::erase_if(stored, [&](const Dialogs::WatchLine& l) { return l.host == h && l.page == p; });
        };
        QStringList afterAdd, afterRemove, emptied, shownPages;
        Combo secondHostPages;
        QString pageTextAfter = "unset", dayAfter;
        int selectionAfter = 0;
        OnModal([&](QDialog* d) {
            // The pointer is kept for all the steps, also past the change of property, so the form
            // has to refill this same box and not replace it.
            auto* page = d->findChild<QComboBox*>("pageCombo");
            Type(d, "dayField", " 2025-01-02 ");
            Press(d, "watchButton");  // nothing typed: nothing added
            page->setEditText("  blog/new ");
            Press(d, "watchButton");
            // Read straight after the first successful add: the page text is cleared and nothing
            // is selected, while the day stays, blanks included, ready for the next page.
            pageTextAfter = page->currentText();
            selectionAfter = page->currentIndex();
            if (auto* f = d->findChild<QLineEdit*>("dayField")) dayAfter = f->text();
            // Already starts with a slash, so it must come through unchanged, capitals and all.
            // The earlier "blog/new" was trimmed and given its slash.
            page->setEditText("/Kept/As-Is");
            Press(d, "watchButton");
            // Another property offers its own pages; a chosen one is passed as stored.
            Pick(d, "hostCombo", 1);
            // Changing the property swaps the offered pages for those of b.com and leaves the page
            // box without a choice.
            secondHostPages = ComboOf(d, "pageCombo");
            // Chooses the second offered page, "/two". In demo mode the box shows a pseudonym for
            // it, so a form that passed on the visible text would report the wrong page.
            page->setCurrentIndex(1);
            shownPages << page->currentText();
            Press(d, "watchButton");
            afterAdd = Shown(d->findChild<QWidget*>("watchList"));
            // Take the first one off, then the rest.
            Press(d, "removeButton");
            // The first press takes off the first row, and the list is read again before the loop
            // removes the others. The loop ends because each press deletes one line from stored.
            afterRemove = Shown(d->findChild<QWidget*>("watchList"));
            while (d->findChild<Button*>("removeButton")) Press(d, "removeButton");
            emptied = Shown(d->findChild<QWidget*>("watchList"));
            Press(d, "doneButton");
        });
        // The second key is "B.COM" while the host is "b.com", so the known pages have to be
        // looked up without regard to case for the list read above to be filled.
        Dialogs::ManageWatch(nullptr, {"a.com", "b.com"}, {{"a.com", {"/x"}}, {"B.COM", {"/one", "/two"}}},
                             add, remove, [&] { return stored; });
        // There were four presses but three adds, since the first one came with an empty page box.
        QCOMPARE(added.size(), size_t(3));
        QVERIFY((added[0] == Added{"a.com", "/blog/new", "2025-01-02"}));
        QVERIFY((added[1] == Added{"a.com", "/Kept/As-Is", "2025-01-02"}));
        QVERIFY((added[2] == Added{"b.com", "/two", "2025-01-02"}));
        QVERIFY(pageTextAfter.isEmpty());
        QCOMPARE(selectionAfter, -1);
        QCOMPARE(dayAfter, QString(" 2025-01-02 "));
        QCOMPARE(secondHostPages, (Combo{{"/one", "/two"}, ""}));
        // Demo mode shows the chosen page under its pseudonym, in the box and in the list.
        QCOMPARE(shownPages, QStringList{Ui::Q(Core::Demo::Page("/two"))});
        QVERIFY(shownPages.front() != "/two");
        // Each row gives three texts: the page as shown, its state and the mark on its remove
        // button. Three rows make nine entries, in the order in which the pages were added.
        QCOMPARE(afterAdd, (QStringList{Ui::Q(Core::Demo::Page("/blog/new")), "WAITING", "×",
                                        Ui::Q(Core::Demo::Page("/Kept/As-Is")), "WAITING", "×",
                                        Ui::Q(Core::Demo::Page("/two")), "WAITING", "×"}));
        // The row showed a pseudonym, but the callback gets the real host and page, without which
        // the stored line could not be found.
        QCOMPARE(removed.front(), (std::pair<std::string, std::string>{"a.com", "/blog/new"}));
        // Nine texts less the three of the removed row leave six.
        QCOMPARE(afterRemove.size(), 6);
        QCOMPARE(removed.size(), size_t(3));
        QCOMPARE(emptied, QStringList{"nothing watched yet"});
    }

    void WatchCallbackFailureIsShown() {
        Testing::DataFolder data;
        QString title;
        bool stillOpen = false;
        int fetched = 0;
        OnModal([&](QDialog* d) {
            // The message opens while the press on the watch button is still being handled, so the
            // steps that answer it have to be armed before that press.
            OnModal(
                [&](QDialog* say) {
                    title = say->windowTitle();
                    Press(say, "okButton");
                },
                d);
            if (auto* page = d->findChild<QComboBox*>("pageCombo")) page->setEditText("/p");
            Press(d, "watchButton");
            // Reached after the message has been answered: the failed add must leave the form open
            // so that the user can try again.
            stillOpen = d->isVisible();
            d->close();
        });
        Dialogs::ManageWatch(
            nullptr, {"a.com"}, {},
            [](const std::string&, const std::string&, const std::string&) {
                // Stands for a failed write of the list. The exception has to be caught by the
                // form and turned into a message; if it got out of the button's handler, the steps
                // after the press would not run.
                throw std::runtime_error("cannot write watch.json");
            },
            nullptr,
            [&] {
                // Counts how often the form asks for the list; the list itself stays empty, as
                // nothing was added.
                ++fetched;
                return std::vector<Dialogs::WatchLine>{};
            });
        QCOMPARE(title, QString("Watchlist"));
        QVERIFY(stillOpen);
        QCOMPARE(fetched, 2);  // filled at the start and again after the failed add
    }
};

// A second main of its own, so this file is built as a separate test program. It creates the
// QApplication the forms need, and the moc file below belongs to the class declared in this
// source.
QTEST_MAIN(DialogsInstrumentsTest)
#include "dialogs_instruments_test.moc"
