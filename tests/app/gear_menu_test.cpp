// The gear flyout and its flows: the JSON exports, demo mode, the manual, the help windows and
// clearing the store.

#include "app/shell/dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/api.h"
#include "core/facade/demo.h"
#include "core/store/store.h"
#include "core/store/views.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidgetAction>
#include <QtTest>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// Rows of the flyout, separators included.
enum Row { Counters = 0, Proof = 1, Demo = 2, Manual = 4, Tips = 5, Glossary = 6, About = 7, Clear = 9 };

// One property with a counted citation of "/shoes/red".
void SaveStore() {
    // The count of 2 and the two timed entries describe the same citations, so exports that read
    // either one agree. Both entries fall in February 2025, after the start date the counters test
    // enters and before the day the proof test enters.
    Core::TarrowDoc doc = Core::Store::Blank();
    Core::SiteDoc& site = Core::Store::Site(doc, "a-shop.com");
    site.Lines = 10;
    Core::Store::Page(site, "/shoes/red").Cites->insert_or_assign("ChatGPT", 2);
    site.CiteT->insert_or_assign("k1", Core::StrList{"2025-02-10T08:00:00", "ChatGPT", "/shoes/red"});
    site.CiteT->insert_or_assign("k2", Core::StrList{"2025-02-12T09:00:00", "ChatGPT", "/shoes/red"});
    QVERIFY(Core::Store::Save(doc));
}

// Clicks the gear, picks a row (none: closes the flyout) and answers each modal dialog that
// opens with the next step, in order; a dialog without a step, or one left open too long, is
// closed. Everything happens while the click runs, so nothing outlives it.
struct Script {
    using Step = std::function<void(QDialog*)>;
    // Without arguments the script opens the flyout, records its rows and closes it. The steps are
    // handed over by value and may capture the test's locals by reference, since they run only
    // inside Run.
    explicit Script(std::optional<int> row = std::nullopt, std::vector<Step> answers = {})
        : pick(row), steps(std::move(answers)) {}

    // The row's index in the menu, as in Row above; separators count.
    std::optional<int> pick;
    std::vector<Step> steps;
    QStringList menuItems;  // each row's text, "-" for a separator
    QStringList seen;       // the object names of the dialogs, in order

    // Good for one run: the menu flag and the step index are not reset, so a test that uses the
    // menu twice makes two scripts.
    void Run(MainWindow& w) {
        QTimer timer;
        // The timer keeps firing inside the event loops of the menu and the dialogs, which is how
        // the script acts while click() is still waiting. It is a local object, so it stops as
        // soon as the click returns.
        QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
        timer.start(10);
        w.findChild<Button*>("gearButton")->click();
    }

private:
    // Works in two phases: until the flyout has been handled, each tick looks only for a popup;
    // from then on, each tick looks only for a modal dialog.
    void Tick() {
        if (!menuDone_) {
            if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                // Set before anything else is done, so the flyout is read and clicked once, and
                // later ticks move on to the dialogs.
                menuDone_ = true;
                QCOMPARE(m->objectName(), QString("gearMenu"));
                for (QAction* a : m->actions()) {
                    auto* wa = qobject_cast<QWidgetAction*>(a);
                    auto* text = wa ? wa->defaultWidget()->findChild<TextBlock*>("menuItemText") : nullptr;
                    // A row that is neither a separator nor has a text block becomes "?", so it
                    // shows up in the comparison instead of shifting the rows after it.
                    menuItems << (a->isSeparator() ? QString("-") : text ? text->text() : QString("?"));
                }
                if (pick) Click(m, *pick);
                // Closes the flyout when no row was picked, and also when the click did not close
                // it, so that Run can return.
                if (m->isVisible()) m->close();
            }
            return;
        }
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        // The same dialog as on the last tick has already had its step. More than 300 ticks of 10
        // ms, about three seconds, means the step did not close it, so it is closed here.
        if (d == current_) {
            if (++ticks_ > 300) d->close();
            return;
        }
        // Being a QPointer, this turns null when the dialog is destroyed. A following dialog that
        // happens to get the same address is therefore still seen as new.
        current_ = d;
        ticks_ = 0;
        // Recorded before the step runs, because the step usually closes the dialog. Dialogs
        // without a step are recorded too, so an unexpected one fails the tests that compare this
        // list.
        seen << d->objectName();
        if (next_ < steps.size())
            steps[next_++](d);
        else
            d->close();
    }

    // Over the row, press and release, as a user clicks it.
    static void Click(QMenu* m, int index) {
        // An index out of range or a plain action is skipped without a click. The flyout is then
        // closed by Tick and no dialog follows.
        auto* action = qobject_cast<QWidgetAction*>(m->actions().value(index));
        if (!action) return;
        m->setActiveAction(action);
        QWidget* row = action->defaultWidget();
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    }

    bool menuDone_ = false;
    QPointer<QDialog> current_;
    int ticks_ = 0;
    size_t next_ = 0;
};

// Whether a text block of the dialog starts with text.
bool Shows(QDialog* d, const QString& text) {
    // Compares the start only, so a test can check the instruction that opens a message without
    // repeating the rest. For a whole message the tests use Testing::FindText.
    for (TextBlock* t : Testing::Texts(d))
        if (t->text().startsWith(text)) return true;
    return false;
}

// A wrong name presses nothing; the dialog then stays open until the script's time limit closes
// it.
void Press(QDialog* d, const char* name) {
    if (auto* b = d->findChild<Button*>(name)) b->click();
}

// The save picker replaced: it records its questions and answers with one chosen item.
struct Picker {
    // Left empty, it stands for a picker that was dismissed without choosing a file.
    QUrl answer;
    QStringList asked;  // "title|suggested|extension" of each call
    // The installed function captures this object, so a Picker must stay where it was created for
    // as long as it is installed.
    Picker() {
        MainWindow::SetSavePickerForTests(
            [this](QWidget*, const QString& t, const QString& s, const QString& e) {
                // Recorded on every call, so the list shows both what was asked and how often; an
                // empty list proves that the flow stopped before the picker.
                asked << t + "|" + s + "|" + e;
                return answer;
            });
    }
    // Takes the replacement away when the test's scope ends, also after a failed check, before the
    // object it refers to is gone.
    ~Picker() { MainWindow::SetSavePickerForTests({}); }
};

// Returns nullopt when the file cannot be opened, so a missing file never compares equal to an
// empty one.
std::optional<QByteArray> Read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

// Passes the length along, so the comparison with a file covers every byte and does not stop at a
// zero byte.
QByteArray Bytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// Each test picks one row through a Script and then checks three things: the dialogs in order,
// what the save picker was asked, and what ended up on disk or in the status line. State is built
// up in a fixed order: data folder, clock and store, window, then picker.
class GearMenuTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // These three settings outlive a window and are put back after each test, also a failed one.
    // The save picker is missing here because Picker removes its own replacement.
    void cleanup() {
        Core::Demo::SetOn(false);
        Core::Clock::Reset();
        // ManualExport installs an opener that refers to a local list, so it must not stay
        // installed once that test has returned.
        Dialogs::SetOpenerForTests({});
    }

    void MenuListsTheItemsInOrder() {
        // Only the text of row 2 depends on demo mode. The positions stay the same, so the Row
        // values hold in both states.
        for (const bool demo : {false, true}) {
            Testing::DataFolder data;
            Core::Demo::SetOn(demo);
            MainWindow w;
            Script script;
            script.Run(w);
            // Read against Row: the separators are at 3 and 8, so the manual is row 4 and clearing
            // the store row 9.
            const QStringList expected{
                "Export counters.json (public totals)…",
                "Export proof block data…",
                demo ? "✓  Demo mode (anonymised for screenshots)" : "Demo mode (anonymise for screenshots)",
                "-",
                "User manual…",
                "Tips & tricks…",
                "What am I looking at?",
                "About Orvane Desk · v1.21.0…",
                "-",
                "Clear tarrow…"};
            QCOMPARE(script.menuItems, expected);
            // No row was picked, so no dialog may open.
            QVERIFY(script.seen.isEmpty());
        }
    }

    void CountersWritesTheCoreJsonWhereChosen() {
        Testing::DataFolder data;
        // Already 2 June where the user is.
        Core::Clock::SetFixed(Core::Time::ToInstant({2025, 6, 1, 23, 30, 0}), std::chrono::hours(2));
        SaveStore();
        MainWindow w;
        QTemporaryDir out;
        const QString path = out.path() + "/site/counters.json";
        // A link at the chosen name is replaced; the file it points at is not written through.
        const QString victim = out.path() + "/victim.json";
        QVERIFY(QDir().mkpath(out.path() + "/site"));
        {
            // The inner scope closes the file, so "keep" is on disk before the link is made and
            // the export runs.
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("keep") == 4);
        }
        QVERIFY(QFile::link(victim, path));
        Picker picker;
        picker.answer = QUrl::fromLocalFile(path);
        QString title, watermark, exported;
        Script script{Row::Counters,
                      {[&](QDialog* d) {
                           title = d->windowTitle();
                           auto* field = d->findChild<QLineEdit*>("askField");
                           watermark = field->placeholderText();
                           // The blanks around the date have to be dropped: the expected file is
                           // built from "2025-01-01" without them.
                           field->setText("  2025-01-01 ");
                           Press(d, "exportButton");
                       },
                       [&](QDialog* d) {
                           exported = d->windowTitle();
                           QVERIFY(Shows(d, "Upload counters.json to /research/ on the site."));
                           // The file is complete before the user is told to upload it.
                           QCOMPARE(Read(path), std::optional(Bytes(Core::Api::CountersJson("2025-01-01"))));
                           Press(d, "okButton");
                       }}};
        script.Run(w);
        QCOMPARE(script.seen, (QStringList{"askDialog", "sayDialog"}));
        QCOMPARE(title, QString("Export public totals"));
        QCOMPARE(watermark, QString("2025-01-07"));
        QCOMPARE(exported, QString("Exported"));
        // Asked exactly once, with the file name suggested and the extension without a dot.
        QCOMPARE(picker.asked, QStringList{"Save counters.json|counters.json|json"});
        const auto bytes = Read(path);
        QVERIFY(bytes && bytes->startsWith('{'));  // no byte-order mark
        QCOMPARE(*bytes, Bytes(Core::Api::CountersJson("2025-01-01")));
        // The path must now be a file of its own. Together with the unchanged target below, this
        // shows that the link was replaced and not followed.
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(Read(victim), std::optional(QByteArray("keep")));
    }

    void CountersEndsWithoutWritingWhenStopped() {
        struct Case {
            const char* what;
            const char* field;
            const char* button;
            bool pickerAnswers;  // with a path that is a folder
            int pickerCalls;
        };
        // Each case stops one step later than the one before, or at the same step for another
        // reason. A blank field and a cancel never reach the picker; a dismissed picker and a
        // failed write have asked it once.
        const Case cases[] = {{"blank field", "", "exportButton", false, 0},
                              {"cancelled", "2025-01-01", "cancelButton", false, 0},
                              {"no file chosen", "2025-01-01", "exportButton", false, 1},
                              {"file cannot be written", "2025-01-01", "exportButton", true, 1}};
        for (const Case& c : cases) {
            Testing::DataFolder data;
            SaveStore();
            MainWindow w;
            w.StatusText->setText("before");
            QTemporaryDir out;
            Picker picker;
            // The answer is the existing folder itself, which cannot be opened as a file, so
            // writing fails. In the other cases the answer stays empty.
            if (c.pickerAnswers) picker.answer = QUrl::fromLocalFile(out.path());
            Script script{Row::Counters, {[&](QDialog* d) {
                              d->findChild<QLineEdit*>("askField")->setText(c.field);
                              Press(d, c.button);
                          }}};
            script.Run(w);
            // The first dialog is the only one in each case, so a stopped export never claims
            // "Exported".
            QVERIFY2(script.seen == QStringList{"askDialog"}, c.what);
            QVERIFY2(picker.asked.size() == c.pickerCalls, c.what);
            // Covers the failed write as well: no partial file may remain in the chosen folder.
            QVERIFY2(QDir(out.path()).isEmpty(), c.what);
            // Only a failed write is reported, and the status names the path. Stopping by choice
            // leaves the earlier status text alone.
            if (c.pickerAnswers)
                QVERIFY2(w.StatusText->text().contains(out.path()), qPrintable(w.StatusText->text()));
            else
                QVERIFY2(w.StatusText->text() == "before", c.what);
        }
    }

    void ProofBlockOfAnEmptyStore() {
        Testing::DataFolder data;
        MainWindow w;
        Picker picker;
        QString title;
        bool scanFirst = false;
        // With nothing stored, the message comes in place of the export form, so the script needs
        // a single step.
        Script script{Row::Proof, {[&](QDialog* d) {
                          title = d->windowTitle();
                          scanFirst = Testing::FindText(d, "Scan a log first.") != nullptr;
                          Press(d, "okButton");
                      }}};
        script.Run(w);
        QCOMPARE(script.seen, QStringList{"sayDialog"});
        QCOMPARE(title, QString("Nothing measured yet"));
        QVERIFY(scanFirst);
        QVERIFY(picker.asked.isEmpty());
    }

    void ProofBlockWritesTheRealPage() {
        Testing::DataFolder data;
        // The expected JSON is built again after the export, so the clock is held still to keep
        // both equal.
        Core::Clock::SetFixed(Core::Time::ToInstant({2025, 6, 1, 12, 0, 0}));
        SaveStore();
        // Demo mode shows pseudonyms; the form and the file still carry the stored host.
        Core::Demo::SetOn(true);
        MainWindow w;
        QTemporaryDir out;
        const QString path = out.path() + "/proof-data.json";
        Picker picker;
        picker.answer = QUrl::fromLocalFile(path);
        QStringList hosts;
        QString exported;
        Script script{Row::Proof,
                      {[&](QDialog* d) {
                           auto* combo = d->findChild<QComboBox*>("hostCombo");
                           // Collected while the form is open, because the combo box goes away
                           // with it. The list must show the stored host although demo mode is on.
                           for (int i = 0; i < combo->count(); ++i) hosts << combo->itemText(i);
                           // Another letter case than the stored path.
                           d->findChild<QLineEdit*>("pageField")->setText("/SHOES/RED");
                           d->findChild<QLineEdit*>("dayField")->setText("2025-03-01");
                           Press(d, "exportButton");
                       },
                       [&](QDialog* d) {
                           exported = d->windowTitle();
                           QVERIFY(Shows(d, "Upload proof-data.json into the same folder as proof.php."));
                           Press(d, "okButton");
                       }}};
        script.Run(w);
        QCOMPARE(script.seen, (QStringList{"proofExportDialog", "sayDialog"}));
        QCOMPARE(hosts, QStringList{"a-shop.com"});
        QCOMPARE(exported, QString("Exported"));
        QCOMPARE(picker.asked, QStringList{"Save proof-data.json|proof-data.json|json"});
        const auto json = Core::Api::ProofJson("a-shop.com", "/shoes/red", "2025-03-01");
        // The result is empty when a page has nothing to prove, so it is checked before it is
        // dereferenced below.
        QVERIFY(json);
        QCOMPARE(Read(path), std::optional(Bytes(*json)));
    }

    void ProofBlockRefusesAPageWithoutCitations() {
        Testing::DataFolder data;
        SaveStore();
        MainWindow w;
        Picker picker;
        QString title;
        bool message = false;
        Script script{Row::Proof,
                      {[&](QDialog* d) {
                           // Only the page is filled in; host and day keep what the form offers.
                           // The page is not in the store, so the refusal comes after the form was
                           // submitted.
                           d->findChild<QLineEdit*>("pageField")->setText("/nothing-read-it");
                           Press(d, "exportButton");
                       },
                       [&](QDialog* d) {
                           title = d->windowTitle();
                           message =
                               Shows(d,
                                     "The tarrow has no verified citation for /nothing-read-it.\n\n"
                                     "The proof block only makes a claim it can back with a counted event.");
                           Press(d, "okButton");
                       }}};
        script.Run(w);
        QCOMPARE(script.seen, (QStringList{"proofExportDialog", "sayDialog"}));
        QCOMPARE(title, QString("No citations on that page"));
        QVERIFY(message);
        // The refusal comes before any file is asked for, so the user never picks a name for a
        // file that will not be written.
        QVERIFY(picker.asked.isEmpty());
    }

    void ManualExport() {
        struct Case {
            const char* what;
            enum { File, Folder, Remote } target;
        };
        for (const Case& c : {Case{"written and opened", Case::File}, Case{"folder", Case::Folder},
                              Case{"not a local file", Case::Remote}}) {
            Testing::DataFolder data;
            MainWindow w;
            w.StatusText->setText("before");
            QTemporaryDir out;
            const QString file = out.path() + "/quen-mark-manual.html";
            Picker picker;
            // The three answers lead to success, to a write error, and to an address that has no
            // local path.
            picker.answer = c.target == Case::File     ? QUrl::fromLocalFile(file)
                            : c.target == Case::Folder ? QUrl::fromLocalFile(out.path())
                                                       : QUrl("https://example.com/manual.html");
            QList<QUrl> opened;
            // Replaces the opener, so the test records the address and does not start a browser.
            Dialogs::SetOpenerForTests([&](const QUrl& u) { opened << u; });
            Script script{Row::Manual, {}};
            script.Run(w);
            // This export reports through the status line alone, on success as well as on failure.
            QVERIFY2(script.seen.isEmpty(), c.what);
            QCOMPARE(picker.asked, QStringList{"Save user manual|quen-mark-manual.html|html"});
            const QString status = w.StatusText->text();
            switch (c.target) {
                case Case::File:
                    QCOMPARE(status, "manual saved → " + file);
                    // A file that could not be read becomes an empty text, so the check fails in
                    // the normal way instead of dereferencing an empty optional.
                    QVERIFY(Read(file).value_or("").contains("<html"));
                    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(file)});
                    break;
                case Case::Folder:
                    // The wording of the error is left open: the status must have changed and must
                    // not claim success.
                    QVERIFY2(status != "before" && !status.startsWith("manual saved"), qPrintable(status));
                    QVERIFY(opened.isEmpty());
                    break;
                case Case::Remote:
                    // An address that is not a local file ends the export quietly: the status
                    // stays as it was and nothing is opened.
                    QCOMPARE(status, QString("before"));
                    QVERIFY(opened.isEmpty());
                    break;
            }
        }
    }

    void DemoSwitchOnThenOff() {
        Testing::DataFolder data;
        SaveStore();
        MainWindow w;
        // isHidden() tells whether the badge itself was hidden. isVisible() would also be false
        // while the window is not shown, and the test does not show it.
        QVERIFY(w.DemoBadge->isHidden());
        QString title;
        bool badge = false, hiddenPath = false, message = false;
        Script on{Row::Demo, {[&](QDialog* d) {
                      title = d->windowTitle();
                      message = Shows(d, "Hostnames and page paths are now pseudonyms.");
                      // The window has switched before the dialog tells so.
                      badge = !w.DemoBadge->isHidden();
                      hiddenPath = w.FooterText->text().contains("(hidden in demo mode)");
                      Press(d, "okButton");
                  }}};
        on.Run(w);
        QCOMPARE(on.seen, QStringList{"sayDialog"});
        QCOMPARE(title, QString("Demo mode on"));
        QVERIFY(message && badge && hiddenPath);
        QVERIFY(Core::Demo::On());
        QVERIFY(QFile::exists(data.Path() + "/demo.json"));

        // A second script, because the first has used up its menu phase and its step. Switching
        // off asks nothing and shows nothing.
        Script off{Row::Demo, {}};
        off.Run(w);
        QVERIFY(off.seen.isEmpty());
        QVERIFY(!Core::Demo::On());
        QVERIFY(w.DemoBadge->isHidden());
        // The footer names the real store path again, where it had "(hidden in demo mode)" before.
        QVERIFY(w.FooterText->text().contains(Ui::Q(Core::Store::FilePath())));
    }

    void HelpItemsOpenTheirWindows() {
        struct Case {
            int row;
            const char* dialog;
            const char* title;
        };
        // The dialogs are told apart by object name, since the script records that and titles are
        // checked separately.
        for (const Case& c : {Case{Row::Tips, "tipsDialog", "Tips"},
                              Case{Row::Glossary, "glossaryDialog", "What am I looking at?"},
                              Case{Row::About, "aboutDialog", "About"}}) {
            Testing::DataFolder data;
            MainWindow w;
            QString title, heading;
            Script script{c.row, {[&](QDialog* d) {
                              title = d->windowTitle();
                              // Only the tips window is checked for this heading; when the block
                              // is not found, the text stays empty.
                              if (auto* h = d->findChild<TextBlock*>("tipsHeading")) heading = h->text();
                              d->close();
                          }}};
            script.Run(w);
            QCOMPARE(script.seen, QStringList{c.dialog});
            QCOMPARE(title, QString(c.title));
            // Opened from the menu, the tips window is not the first-run one.
            if (c.row == Row::Tips) QCOMPARE(heading, QString("Tips & tricks"));
        }
    }

    void ClearingTheStore() {
        // Both answers run from the same starting state, so the second pass shows that the changes
        // of the first come from confirming and not from opening the dialog.
        for (const bool confirm : {true, false}) {
            Testing::DataFolder data;
            SaveStore();
            Core::Store::SaveView("Forensics");
            Core::Demo::SetOn(false);  // writes demo.json
            MainWindow w;
            // Confirms that the window has loaded the one property, so that the 0 expected after
            // clearing is a real change.
            QCOMPARE(w.LastTarrow.Sites.size(), size_t(1));
            w.StatusText->setText("before");
            const QString store = Ui::Q(Core::Store::FilePath());
            QString title;
            bool message = false, labels = false;
            Script script{Row::Clear, {[&](QDialog* d) {
                              title = d->windowTitle();
                              message = Testing::FindText(d,
                                                          "This deletes every citation, visit and "
                                                          "crawler record you have measured.\n\n"
                                                          "There is no undo.") != nullptr;
                              // The button texts are checked apart from the object names pressed
                              // below, so the user can tell the destructive choice by its label.
                              labels = Testing::FindButton(d, "Clear it") &&
                                       Testing::FindButton(d, "Keep my data");
                              Press(d, confirm ? "yesButton" : "noButton");
                          }}};
            script.Run(w);
            QCOMPARE(script.seen, QStringList{"confirmDialog"});
            QCOMPARE(title, QString("Clear the tarrow?"));
            QVERIFY(message && labels);
            QCOMPARE(QFile::exists(store), !confirm);
            QCOMPARE(w.StatusText->text(), QString(confirm ? "Tarrow cleared." : "before"));
            // The window must reload after clearing: its data goes from one property to none. When
            // declined, the one property stays.
            QCOMPARE(w.LastTarrow.Sites.size(), size_t(confirm ? 0 : 1));
            // Nothing but the store goes.
            QVERIFY(QFile::exists(data.Path() + "/view.txt"));
            QVERIFY(QFile::exists(data.Path() + "/demo.json"));
        }
    }

    void AFailedClearSaysWhy() {
        Testing::DataFolder data;
        MainWindow w;
        // A store path that cannot be removed: a folder with something in it.
        const QString store = Ui::Q(Core::Store::FilePath());
        // Creates the store path as a folder holding a subfolder. Removing it as a file fails,
        // which gives a failure without relying on file permissions.
        QVERIFY(QDir().mkpath(store + "/kept"));
        // One step is enough: the failure is told in the status line, so no second dialog needs an
        // answer.
        Script script{Row::Clear, {[&](QDialog* d) { Press(d, "yesButton"); }}};
        script.Run(w);
        QVERIFY(QFileInfo(store).exists());
        // The status must give the full path, so the user knows which file to look at.
        QCOMPARE(w.StatusText->text(), "The store file could not be deleted: " + store);
    }
};

// Creates the QApplication that the menus and dialogs need and runs the slots in the order they
// are declared.
QTEST_MAIN(GearMenuTest)
#include "gear_menu_test.moc"
