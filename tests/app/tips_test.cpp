// The tips window with its removed-properties list, "What am I looking at?" and About.

#include "app/shell/dialogs.h"
#include "app/shell/help.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/settings.h"
#include "core/facade/api.h"
#include "core/facade/demo.h"

#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

using Testing::OnModal;

// A missing button fails the test here and leaves the helper before the pointer is used. The macro
// returns from this function alone, so the caller carries on and its later checks still run.
void Click(QAbstractButton* b) {
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

// The texts of the named children under root, in creation order.
QStringList TextsNamed(const QWidget* root, const char* name) {
    // The search goes down through all levels, so a text nested inside a row or card is found as
    // well as a direct child.
    QStringList out;
    for (TextBlock* t : root->findChildren<TextBlock*>(name)) out << t->text();
    return out;
}

// Looks the stack up again on each call, so it can be used after a restore click has replaced the
// rows.
QStringList IgnoredShown(const QDialog* d) {
    return TextsNamed(d->findChild<Stack*>("ignoredStack"), "ignoredHost");
}

// Turns demo mode off again while the test's data folder is still in place.
struct DemoOff {
    ~DemoOff() { Core::Demo::SetOn(false); }
};

// Expected in two places: when the list is built empty, and again after the last removed property
// has been restored.
const QString kNothingRemoved =
    "Nothing removed. When you remove a property with the ✕ on its card, it appears here so you can bring "
    "it back.";

}  // namespace

// Qt Test runs each private slot as a test, except initTestCase, which runs once at the start, and
// cleanup, which runs after every test, failed ones included.
class TipsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // The update test installs an opener that holds a reference to its own local list. That list
    // is gone once the test returns, so the opener has to be replaced here before another test can
    // open an address.
    void cleanup() {
        Core::Settings::Reset();
        Dialogs::SetOpenerForTests({});
    }

    // Values are copied out of the dialog inside the callback and compared after the window has
    // closed. A failing check inside the callback would leave only the callback, not the test.
    void EachWindowHasItsFrameAndCloses() {
        Testing::DataFolder data;
        struct Case {
            // Wrapping each call in a lambda lets one loop drive entry points that take different
            // arguments.
            std::function<void(QWidget*)> run;
            const char* name;
            QString title;
            QSize size;
            QString closeLabel;
            bool closeInView;  // false where the button ends the scrolled text
        };
        // Tips appears twice because the first-run flag changes its button from "Close" to "Got
        // it" while name, title and size stay the same.
        const Case cases[] = {
            {[](QWidget* o) { Dialogs::Tips(o, true); }, "tipsDialog", "Tips", {720, 700}, "Got it", true},
            {[](QWidget* o) { Dialogs::Tips(o, false); }, "tipsDialog", "Tips", {720, 700}, "Close", true},
            {[](QWidget* o) { Dialogs::About(o); },
             "glossaryDialog",
             "What am I looking at?",
             {660, 660},
             "Close",
             false},
            {[](QWidget* o) { Dialogs::AboutApp(o); }, "aboutDialog", "About", {620, 520}, "Close", true},
        };
        // The owner is visible and, at 900 by 800, larger than the largest dialog in the table,
        // 720 by 700.
        QWidget owner;
        owner.setGeometry(50, 50, 900, 800);
        owner.show();
        for (const Case& c : cases) {
            // Declared inside the loop so that values from the previous window cannot satisfy the
            // checks of one that never appeared.
            QString name, title, label;
            QSize size;
            bool inView = false, closed = false;
            // Set up before the window is opened, because the call that opens it does not return
            // until the window has closed.
            OnModal([&](QDialog* d) {
                name = d->objectName();
                title = d->windowTitle();
                size = d->size();
                auto* close = d->findChild<Button*>("closeButton");
                if (!close) return;
                label = close->Label()->text();
                // The button's corner is translated into dialog coordinates and its whole
                // rectangle must fit. In a dialog 700 high, a button 30 high at y 650 ends at 680
                // and passes; at y 690 it would end at 720 and fail. Taken before the click, while
                // the window is still laid out.
                inView = d->rect().contains(QRect(close->mapTo(d, QPoint()), close->size()));
                Click(close);
                closed = !d->isVisible();
            });
            c.run(&owner);
            QCOMPARE(name, QString(c.name));
            QCOMPARE(title, c.title);
            QCOMPARE(size, c.size);
            QCOMPARE(label, c.closeLabel);
            QVERIFY2(closed, c.name);
            // Where the flag is false the position is simply not checked, so a button that happens
            // to be in view passes too.
            if (c.closeInView) QVERIFY2(inView, c.name);
        }
    }

    // Both variants go through the same tab and content checks, so heading and lead are the only
    // texts allowed to differ between them.
    void FirstRunChangesHeadingOnly() {
        Testing::DataFolder data;
        struct Case {
            bool firstRun;
            QString heading, lead;
        };
        const Case cases[] = {
            {true, "Before you start",
             "Ninety seconds. You will not see this again — it lives on the \"?  Tips\" button in the "
             "toolbar "
             "from now on."},
            {false, "Tips & tricks",
             "Everything on screen also explains itself on hover. This is the part that hovering cannot tell "
             "you."},
        };
        for (const Case& c : cases) {
            // Built without being run, so its parts can be read directly. It has no owner, and the
            // pointer deletes it at the end of each round.
            std::unique_ptr<QDialog> d(Dialogs::TipsWindow(nullptr, c.firstRun));
            QCOMPARE(d->findChild<TextBlock*>("tipsHeading")->text(), c.heading);
            QCOMPARE(d->findChild<TextBlock*>("tipsHeading")->Size(), 22.0);
            QCOMPARE(d->findChild<TextBlock*>("tipsLead")->text(), c.lead);

            auto* tabs = d->findChild<QTabWidget*>("tipsTabs");
            QVERIFY(tabs);
            QCOMPARE(tabs->count(), 3);
            QCOMPARE(tabs->tabText(0), QString("tips && tricks"));  // shows one "&"
            QCOMPARE(tabs->tabText(1), QString("what the words mean"));
            QCOMPARE(tabs->tabText(2), QString("ignored properties"));
            QCOMPARE(tabs->currentIndex(), 0);

            // The eleven tips in order with their bodies, amber; the thirteen terms, dim.
            auto* tips = d->findChild<Stack*>("tipsStack");
            QStringList titles, bodies;
            // The expected texts come from the same list the window is meant to show, so rewording
            // a tip needs no change here, while adding or removing one breaks the count of eleven
            // below.
            for (const Help::Tip& tip : Help::Tips()) titles << Ui::Q(tip.Title), bodies << Ui::Q(tip.Text);
            QCOMPARE(titles.size(), 11);
            QCOMPARE(TextsNamed(tips, "sectionTitle"), titles);
            QCOMPARE(TextsNamed(tips, "sectionBody"), bodies);
            // findChild returns a single match, so the colour is tested on one bar of the stack,
            // here and for the glossary.
            QCOMPARE(tips->findChild<Box*>("sectionBar")->Background(), Ui::Amber);
            auto* glossary = d->findChild<Stack*>("glossaryStack");
            QStringList terms;
            for (const Dialogs::GlossaryEntry& e : Dialogs::Glossary()) terms << Ui::Q(e.Term);
            QCOMPARE(TextsNamed(glossary, "sectionTitle"), terms);
            QCOMPARE(glossary->findChild<Box*>("sectionBar")->Background(), Ui::Dim);
        }
    }

    void GlossaryIsTheFixedList() {
        const QStringList terms{"The one-liner",
                                "Citation",
                                "Crawl",
                                "Verified / unverifiable",
                                "Rendered visit",
                                "Eaten, never retrieved",
                                "Never crawled",
                                "Lag",
                                "Discovery mechanism",
                                "Zero-click gap",
                                "Forced citation",
                                "Citation shadow",
                                "Contamination"};
        QStringList got;
        for (const Dialogs::GlossaryEntry& e : Dialogs::Glossary()) {
            got << Ui::Q(e.Term);
            QVERIFY2(!e.Definition.empty(), e.Term.c_str());
        }
        // A mismatch ends the test here, so the fixed indexes below are read only from a list
        // known to hold these thirteen terms. Index 7 is "Lag" and index 4 is "Rendered visit";
        // moving a term means moving its index.
        QCOMPARE(got, terms);
        QCOMPARE(Ui::Q(Dialogs::Glossary()[7].Definition),
                 QString("The gap between a crawler eating a page and the first time an engine cited it."));
        QVERIFY(Ui::Q(Dialogs::Glossary()[4].Definition).contains("Not a request — a render."));

        // "What am I looking at?" shows the same terms and definitions, in order.
        Testing::DataFolder data;
        QStringList shownTerms, shownDefinitions, definitions;
        for (const Dialogs::GlossaryEntry& e : Dialogs::Glossary()) definitions << Ui::Q(e.Definition);
        QString introEnd;
        OnModal([&](QDialog* d) {
            shownTerms = TextsNamed(d, "glossaryTerm");
            shownDefinitions = TextsNamed(d, "glossaryDefinition");
            // Without an intro the string stays empty and the last check of the test fails,
            // instead of a null pointer being used here.
            if (auto* intro = d->findChild<TextBlock*>("glossaryIntro")) introEnd = intro->text();
            d->close();
        });
        Dialogs::About(nullptr);
        QCOMPARE(shownTerms, terms);
        QCOMPARE(shownDefinitions, definitions);
        QVERIFY(introEnd.endsWith("Hover anything. It explains itself where it stands."));
    }

    void RemovedPropertiesRestoreInPlace() {
        Testing::DataFolder data;
        {
            std::unique_ptr<QDialog> d(Dialogs::TipsWindow(nullptr, false));
            QCOMPARE(IgnoredShown(d.get()), QStringList());
            // Exactly one text means the placeholder stands alone, with no leftover row or heading
            // beside it in the stack.
            const QList<TextBlock*> texts = Testing::Texts(d->findChild<Stack*>("ignoredStack"));
            QCOMPARE(texts.size(), 1);
            QCOMPARE(texts[0]->text(), kNothingRemoved);
        }

        // Removed with the capital first on purpose. Both removal order and plain byte order would
        // put "Beta.example" ahead of "alpha.example", yet the list must show alpha first, so
        // sorting ignores case.
        Core::Api::RemoveProperty("Beta.example");
        Core::Api::RemoveProperty("alpha.example");
        Core::Api::RemoveProperty("gone.example");
        // Declared after the data folder and therefore destroyed before it, on an early return as
        // well.
        DemoOff demoOff;
        // Demo mode hides hosts elsewhere, not in this list.
        Core::Demo::SetOn(true);
        // Set only at the end of the callback. A failed check inside returns early and leaves it
        // false, so the check after the dialog also proves that the callback ran to its end.
        bool rebuiltWhileOpen = false;
        OnModal([&](QDialog* d) {
            auto* tabs = d->findChild<QTabWidget*>("tipsTabs");
            tabs->setCurrentIndex(2);
            QCOMPARE(IgnoredShown(d), (QStringList{"alpha.example", "Beta.example", "gone.example"}));
            QVERIFY(!Testing::FindText(d, kNothingRemoved));

            // Restored elsewhere after the list was built: its restore changes nothing but the list.
            Core::Api::RestoreProperty("gone.example");
            // Buttons follow the order of the rows, so index 2 is "gone.example". They are
            // searched for again before each click, since a restore changes the rows and shifts
            // the indexes.
            Click(d->findChildren<Button*>("restoreButton").at(2));
            QCOMPARE(IgnoredShown(d), (QStringList{"alpha.example", "Beta.example"}));

            Click(d->findChildren<Button*>("restoreButton").at(0));
            QCOMPARE(IgnoredShown(d), QStringList{"Beta.example"});
            // The stored list must agree with the screen and keep the host's capital letter.
            QCOMPARE(Core::Api::IgnoredHosts(), std::vector<std::string>{"Beta.example"});

            Click(d->findChildren<Button*>("restoreButton").at(0));
            QCOMPARE(IgnoredShown(d), QStringList());
            QVERIFY(Testing::FindText(d, kNothingRemoved));
            QVERIFY(d->findChildren<Button*>("restoreButton").isEmpty());
            // Read before closing: the window must have stayed open, on the same tab, through
            // three rebuilds of the list.
            rebuiltWhileOpen = d->isVisible() && tabs->currentIndex() == 2;
            d->close();
        });
        Dialogs::Tips(nullptr, false);
        QVERIFY(rebuiltWhileOpen);
        QVERIFY(Core::Api::IgnoredHosts().empty());
    }

    void AboutShowsStoreUnlessDemo() {
        Testing::DataFolder data;
        // Read while demo mode is still off, and required not to be empty, so the comparison below
        // cannot pass on two empty texts.
        const QString store = Ui::Q(Core::Api::Status().StorePath);
        QVERIFY(!store.isEmpty());
        DemoOff demoOff;
        for (bool demo : {false, true}) {
            // Switched before the window is built, and a new window is made for each state.
            Core::Demo::SetOn(demo);
            std::unique_ptr<QDialog> d(Dialogs::AboutWindow(nullptr));
            QCOMPARE(d->findChild<TextBlock*>("storeValue")->text(), demo ? "(hidden in demo mode)" : store);
            auto* version = d->findChild<TextBlock*>("versionValue");
            // Version and build date are spelled out here, so changing either in the window means
            // changing these checks too.
            QCOMPARE(version->text(), QString("1.21.0"));
            QCOMPARE(version->Foreground(), Ui::Amber);
            QCOMPARE(d->findChild<TextBlock*>("builtValue")->text(), QString("2026-08-16"));
            QVERIFY(Testing::FindText(d.get(), "Orvane Desk"));
        }
    }

    void UpdatesStayOfflineAndNotesOpenOnlyCheckedAddresses() {
        Testing::DataFolder data;
        QList<QUrl> opened;
        // Stands in for the system's browser: addresses are recorded in the list and nothing is
        // really opened.
        Dialogs::SetOpenerForTests([&opened](const QUrl& url) { opened << url; });
        struct Case {
            const char* setting;
            QList<QUrl> expected;
        };
        // Only the first address may open. An empty one, one with plain http, and an https one
        // carrying a file address in its query must all leave the list empty.
        const Case cases[] = {
            {"https://notes.example.com/releases/1.21.0",
             {QUrl("https://notes.example.com/releases/1.21.0")}},
            {"", {}},
            {"http://notes.example.com/releases", {}},
            {"https://notes.example.com/x?next=file:///etc", {}},
        };
        for (const Case& c : cases) {
            Core::Settings s;
            s.ReleaseNotesUrl = c.setting;
            Core::Settings::Set(s);
            opened.clear();
            std::unique_ptr<QDialog> d(Dialogs::AboutWindow(nullptr));
            auto* status = d->findChild<TextBlock*>("updateStatus");
            QCOMPARE(status->text(), QString());
            // Clicked twice to show that a second click leaves the same message rather than adding
            // to it.
            Click(d->findChild<Button*>("updateButton"));
            const QString first = status->text();
            Click(d->findChild<Button*>("updateButton"));
            QVERIFY(first.startsWith("Not wired up yet."));
            QCOMPARE(status->text(), first);
            QCOMPARE(status->Foreground(), Ui::Amber);
            // Checked before the link is clicked, so whatever is recorded afterwards can only come
            // from the link.
            QVERIFY(opened.isEmpty());
            Click(d->findChild<Button*>("releaseNotesLink"));
            QCOMPARE(opened, c.expected);
        }
    }

    void WindowOpensTipsAtFirstRunAndFromToolbar() {
        Testing::DataFolder data;
        QString firstHeading, laterHeading;
        ::setenv("QM_NO_SPLASH", "0", 1);
        {
            // Must be in place before the main window exists, because this tips window opens by
            // itself and nothing in the test asks for it.
            OnModal([&](QDialog* d) {
                if (auto* h = d->findChild<TextBlock*>("tipsHeading")) firstHeading = h->text();
                d->close();
            });
            MainWindow w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // Waits with the event loop running, as the dialog may come up only after the window
            // is exposed.
            QTRY_COMPARE(firstHeading, QString("Before you start"));

            // Set only once the first dialog has been dealt with, so it can catch nothing but the
            // one from the toolbar.
            OnModal([&](QDialog* d) {
                if (auto* h = d->findChild<TextBlock*>("tipsHeading")) laterHeading = h->text();
                d->close();
            });
            // The click returns after the dialog has closed, so the heading can be compared at
            // once without waiting.
            Click(Testing::FindButton(&w, "?  Tips"));
            QCOMPARE(laterHeading, QString("Tips & tricks"));
        }
        ::setenv("QM_NO_SPLASH", "1", 1);
    }
};

// Supplies main with a QApplication. The moc include after it is needed because the Q_OBJECT class
// is declared in a source file rather than a header.
QTEST_MAIN(TipsTest)
#include "tips_test.moc"
