// The terms record, the embedded texts, the terms and notices windows, the gate, and the
// start-up step of the application with its theme.

#include "app/shell/terms.h"
#include "app/shell/app.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/identity.h"
#include "core/base/time.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace Tarrow::App;
using Tarrow::App::Testing::DataFolder;
namespace Core = Tarrow::Core;

namespace {

// Two parts joined by a colon. The record test hashes the whole string and then looks for both
// parts, to show that the file holds the digest and not the text.
constexpr const char* kIdentity = "0123456789abcdef0123456789abcdef:1000";

// Considers visible windows alone, so one that was built but not shown, or has been closed, gives
// null.
QWidget* Shown(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// Runs act on the first visible top-level window named name once it shows; timers hang on
// scope, so nothing of a finished test fires in the next one.
void WhenShown(QObject* scope, const QString& name, std::function<void(QWidget*)> act, int tries = 500) {
    // Acts at once if the window is already there, otherwise looks again every 10 ms. 500 tries
    // make about five seconds, after which it gives up silently and the Watchdog, set to ten, ends
    // the test.
    if (QWidget* w = Shown(name)) {
        act(w);
        return;
    }
    // Everything is captured by copy because the chain of timers outlives the call that started
    // it.
    if (tries > 0) QTimer::singleShot(10, scope, [=] { WhenShown(scope, name, act, tries - 1); });
}

// Closes every window after a while, so that a fault fails the test instead of hanging it.
struct Watchdog {
    // Destroyed with the Watchdog at the end of the test, which cancels both its own timer and the
    // WhenShown chains that use it as their scope.
    QObject scope;
    Watchdog() {
        QTimer::singleShot(10000, &scope, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) w->close();
            // Closing the windows ends a wait inside Gate(), and this call ends app->exec(). The
            // tests expect 0 or 1 from exec(), so 99 always fails the comparison.
            QCoreApplication::exit(99);
        });
    }
};

QString ReadRecord(const DataFolder& data) {
    QFile f(data.Path() + "/accepted.txt");
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<none>");
    return QString::fromUtf8(f.readAll());
}

// Creates the data folder first, since a new DataFolder does not make it. The file is opened
// without text translation, so the carriage returns and the byte-order mark of the test rows reach
// the disk unchanged.
void WriteRecord(const DataFolder& data, const QByteArray& bytes) {
    QDir().mkpath(data.Path());
    QFile f(data.Path() + "/accepted.txt");
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

// Each test function, and each row of a data-driven one, gets a new DataFolder from init() and so
// starts without a record. The identity source is replaced once for the whole class and put back
// at the end.
class TermsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        Testing::UseInvariantCulture();
        // A fixed identity makes the digest in the record predictable. SetSource returns the
        // previous source, which is kept for cleanupTestCase().
        oldIdentity_ = Core::Identity::SetSource([] { return std::string(kIdentity); });
    }
    void cleanupTestCase() { Core::Identity::SetSource(oldIdentity_); }
    void init() { data_ = std::make_unique<DataFolder>(); }
    void cleanup() {
        data_.reset();
        Core::Clock::Reset();
    }

    // Sets nothing up itself: the style and palette are those that the App object made in main()
    // has installed.
    void ThemeIsDarkFusionWithTipDelay() {
        auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
        QVERIFY(proxy);
        QCOMPARE(proxy->baseStyle()->name().toLower(), QString("fusion"));
        // The delay is asked for through the style, which is where Qt looks it up before it shows
        // a tooltip.
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), Ui::kTipDelayMs);
        const QPalette p = QApplication::palette();
        QCOMPARE(p.color(QPalette::Window), Ui::Bg);
        QCOMPARE(p.color(QPalette::Base), Ui::Bg);
        QCOMPARE(p.color(QPalette::Text), Ui::Ink);
        QCOMPARE(p.color(QPalette::WindowText), Ui::Ink);
        QCOMPARE(p.color(QPalette::AlternateBase), Ui::Panel);
        QCOMPARE(p.color(QPalette::Highlight), Ui::Amber);
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), Ui::Muted);
    }

    void AcceptedReadsTheTrimmedFirstLine_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << QByteArray("1.0\n2025-03-01 14:05:09Z\nabc\n") << true;
        QTest::newRow("blanks around") << QByteArray(" 1.0 \n") << true;
        QTest::newRow("tabs, no line end") << QByteArray("\t1.0\t") << true;
        QTest::newRow("CR LF") << QByteArray("1.0\r\n2025-03-01 14:05:09Z\r\n") << true;
        QTest::newRow("CR alone") << QByteArray("1.0\rnext") << true;
        // The literal is split because a hex escape takes in all the hex digits that follow:
        // written as one piece, "\xBF" would swallow the "1" of "1.0".
        QTest::newRow("byte-order mark") << QByteArray(
                                                "\xEF\xBB\xBF"
                                                "1.0\n")
                                         << true;
        QTest::newRow("empty") << QByteArray("") << false;
        // The first line decides even when it is blank; a valid version on the second line does
        // not rescue the record.
        QTest::newRow("empty first line") << QByteArray("\n1.0\n") << false;
        // Versions are compared as text, so "1.00" is refused although it is the same number as
        // "1.0".
        QTest::newRow("1.00") << QByteArray("1.00\n") << false;
        QTest::newRow("1.1") << QByteArray("1.1\n") << false;
        QTest::newRow("version inside the line") << QByteArray("1.0 accepted\n") << false;
    }
    void AcceptedReadsTheTrimmedFirstLine() {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        WriteRecord(*data_, content);
        QCOMPARE(Terms::Accepted(), accepted);
    }

    void AcceptedIsFalseWithoutAReadableRecord() {
        QVERIFY(!Terms::Accepted());  // no data folder at all
        QVERIFY(QDir().mkpath(data_->Path() + "/accepted.txt"));
        QVERIFY(!Terms::Accepted());  // a folder in the record's place
        // Root can read a file whatever its mode, so the permission check would fail under that
        // user and is left out.
        if (::geteuid() != 0) {
            // The folder has to go before WriteRecord can create a file of the same name.
            QVERIFY(QDir(data_->Path()).rmdir("accepted.txt"));
            WriteRecord(*data_, "1.0\n");
            QVERIFY(::chmod((data_->Path() + "/accepted.txt").toUtf8().constData(), 0) == 0);
            QVERIFY(!Terms::Accepted());
        }
    }

    void RecordWritesThreeLinesWithTheIdentityDigest() {
        Core::Clock::SetFixed(Core::Time::ToInstant({2025, 3, 1, 14, 5, 9}));
        // The old record is made longer than its first line needs, so that leftovers of it would
        // show up in the comparison if the new one were written over it without replacing it.
        WriteRecord(*data_, "1.1\nan older record of another version, longer than the new one\n");
        Terms::Record();
        // The digest is computed here independently: SHA-256 over the whole identity, as
        // lower-case hex.
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(kIdentity, QCryptographicHash::Sha256).toHex());
        const QString record = ReadRecord(*data_);
        QCOMPARE(record, "1.0\n2025-03-01 14:05:09Z\n" + digest + "\n");
        QVERIFY(!record.contains("0123456789abcdef0123456789abcdef:"));
        // A hex digest contains no colon, so neither this pattern nor the one above can match by
        // chance.
        QVERIFY(!record.contains(":1000"));
        struct stat st {};
        QCOMPARE(::stat((data_->Path() + "/accepted.txt").toUtf8().constData(), &st), 0);
        // The mask strips the file type bits. The record must be readable and writable by its
        // owner alone.
        QCOMPARE(st.st_mode & 0777, 0600u);
        QVERIFY(Terms::Accepted());
    }

    void RecordSwallowsEveryFailure() {
        // Without an identity nothing is written, and an older record stays as it was.
        WriteRecord(*data_, "0.9\n");
        // Keeps the source that initTestCase() installed. It has to be back before the next step,
        // or Record() would fail there for lack of an identity rather than because of the folder.
        auto machine =
            Core::Identity::SetSource([]() -> std::string { throw std::runtime_error("no machine id"); });
        Terms::Record();
        Core::Identity::SetSource(machine);
        QCOMPARE(ReadRecord(*data_), QString("0.9\n"));

        // A folder in the record's place: no record, no temporary file left behind.
        QVERIFY(QDir(data_->Path()).remove("accepted.txt"));
        QVERIFY(QDir().mkpath(data_->Path() + "/accepted.txt"));
        Terms::Record();
        QVERIFY(QFileInfo(data_->Path() + "/accepted.txt").isDir());
        // The pattern and the Hidden filter look for remains of a write that got as far as its
        // temporary file and then could not put it in place.
        QVERIFY(QDir(data_->Path()).entryList({"accepted.txt.tmp*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
        QVERIFY(!Terms::Accepted());

        // A file where the data folder should be.
        DataFolder blocked;
        // A second DataFolder supplies a path that nothing occupies yet, so a plain file can take
        // it and no folder can be created there.
        QFile file(blocked.Path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Terms::Record();
        QVERIFY(QFileInfo(blocked.Path()).isFile());
    }

    void RecordCreatesTheDataFolder() {
        QVERIFY(!QFileInfo::exists(data_->Path()));
        Terms::Record();
        QVERIFY(Terms::Accepted());
        // Each of the three lines, the last included, ends with a line feed.
        QCOMPARE(ReadRecord(*data_).count('\n'), 3);
    }

    void TextOfTheEmbeddedAssets() {
        for (const char* name : {"EULA.txt", "THIRD-PARTY-NOTICES.txt"}) {
            const QString text = Terms::Text(name);
            QVERIFY2(text.size() > 100, name);
            // A byte-order mark left in the text would stand as an invisible character at the
            // start of the window.
            QVERIFY(!text.startsWith(QChar(0xFEFF)));
            QVERIFY(!text.startsWith("(could not load: "));
        }
        QVERIFY(Terms::Text("EULA.txt").startsWith("ORVANE DESK"));
        // A missing asset yields a readable text in parentheses instead of an exception, so the
        // window can still open and show the reason.
        const QString missing = Terms::Text("NO-SUCH-ASSET.txt");
        QVERIFY2(missing.startsWith("(could not load: ") && missing.endsWith(")"), qPrintable(missing));
        QVERIFY(missing.size() > QString("(could not load: )").size());  // the message is there
    }

    void TermsWindowLooks() {
        // BuildDialog returns a window that is neither shown nor owned by a parent, so the
        // unique_ptr deletes it. The callback gets the user's decision and is ignored here.
        std::unique_ptr<TermsWindow> w(Terms::BuildDialog([](bool) {}));
        QVERIFY(!w->isVisible());
        QCOMPARE(w->objectName(), QString("termsWindow"));
        QCOMPARE(w->windowTitle(), QString("Orvane Desk — terms of use"));
        QVERIFY(!w->parentWidget());
        // Equal minimum and maximum sizes are what fixes the size of the window.
        QCOMPARE(w->minimumSize(), QSize(760, 720));
        QCOMPARE(w->maximumSize(), QSize(760, 720));
        QCOMPARE(w->palette().color(QPalette::Window), Ui::Bg);
        QVERIFY(w->autoFillBackground());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Allows two pixels, because QRect::center() rounds to whole numbers on both sides of the
        // comparison.
        QVERIFY((w->geometry().center() - screen.center()).manhattanLength() <= 2);

        TextBlock* product = Testing::FindText(w.get(), "Orvane Desk");
        QVERIFY(product);
        QCOMPARE(product->Families(), Ui::Serif());
        QCOMPARE(product->Size(), 26.0);
        QCOMPARE(product->Weight(), 600);
        QCOMPARE(product->Foreground(), Ui::White);
        TextBlock* subtitle = Testing::FindText(w.get(), "Terms of use  ·  version 1.0");
        QVERIFY(subtitle);
        QCOMPARE(subtitle->Size(), 11.0);
        QCOMPARE(subtitle->Foreground(), Ui::Muted);
        QCOMPARE(subtitle->Weight(), 400);
        auto* rule = w->findChild<Box*>("termsRule");
        QVERIFY(rule);
        QCOMPARE(rule->Background(), Ui::Olive);
        QCOMPARE(rule->Margin(), Thickness(0, 14, 0, 14));
        // The height of the widget includes its margins of 14 above and below, so 28 comes off to
        // leave the 2 px line itself.
        QCOMPARE(rule->height() - 28, 2);
        TextBlock* privacy = Testing::FindText(
            w.get(),
            "Everything you measure stays on this machine. Nothing about your sites is uploaded anywhere, "
            "and there is no telemetry. Section 3 says so in full.");
        QVERIFY(privacy);
        QCOMPARE(privacy->Size(), 11.0);
        QCOMPARE(privacy->Foreground(), Ui::Dim);
        QVERIFY(privacy->wordWrap());
        QCOMPARE(privacy->contentsMargins(), QMargins(0, 12, 0, 12));

        auto* text = w->findChild<QPlainTextEdit*>("termsText");
        QVERIFY(text);
        // The editor returns its paragraphs joined by plain line feeds, so the two are equal only
        // if Text() delivers no carriage returns.
        QCOMPARE(text->toPlainText(), Terms::Text("EULA.txt"));
        QVERIFY(text->isReadOnly());
        QCOMPARE(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(text->font().families(), Ui::Mono());
        QCOMPARE(text->palette().color(QPalette::Base), Ui::Card);
        QCOMPARE(text->palette().color(QPalette::Text), Ui::Ink);
        auto* frame = qobject_cast<Box*>(text->parentWidget());
        QVERIFY(frame);
        QCOMPARE(frame->BorderBrush(), Ui::Line);
        QCOMPARE(frame->Padding(), Thickness(14));

        // The visible wording is a separate text block, so the check box needs a name of its own
        // for screen readers.
        QCOMPARE(w->AcceptBox->accessibleName(), QString("I have read and accept these terms"));
        auto* acceptText = w->findChild<TextBlock*>("termsAcceptText");
        QVERIFY(acceptText);
        QCOMPARE(acceptText->text(), QString("I have read and accept these terms"));
        // A click on the text toggles the box.
        QTest::mouseClick(acceptText, Qt::LeftButton);
        QVERIFY(w->AcceptBox->isChecked());
        QTest::mouseClick(acceptText, Qt::LeftButton);
        QVERIFY(!w->AcceptBox->isChecked());
        QCOMPARE(Testing::FindButton(w.get(), "third-party notices"), w->NoticesButton);
        QCOMPARE(Testing::FindButton(w.get(), "Decline and quit"), w->DeclineButton);
        QCOMPARE(Testing::FindButton(w.get(), "Accept and continue"), w->AcceptButton);
        QCOMPARE(w->AcceptButton->Background(), Ui::Amber);  // the primary look
        // In the fixed width every button keeps its whole label, whatever the font.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        for (Button* b : {w->NoticesButton, w->DeclineButton, w->AcceptButton})
            QVERIFY2(b->Label()->width() >= b->Label()->sizeHint().width(), qPrintable(b->Label()->text()));
        QVERIFY(w->NoticesButton->Label()->Underlined());  // the link look
        QVERIFY(!w->AcceptButton->isEnabled());

        // The buttons sit in one row at the right, after the check box.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The controls may have different parents, so their edges are compared in the coordinates
        // of the window.
        const auto right = [&](QWidget* c) { return c->mapTo(w.get(), c->rect().topRight()).x(); };
        const auto left = [&](QWidget* c) { return c->mapTo(w.get(), QPoint(0, 0)).x(); };
        QVERIFY(left(w->AcceptBox) < left(w->NoticesButton));
        QVERIFY(right(w->NoticesButton) < left(w->DeclineButton));
        QVERIFY(right(w->DeclineButton) < left(w->AcceptButton));
        // 760 - 24 - 2 = 734: the last button has to end within 26 px of the right edge of the
        // window.
        QVERIFY(right(w->AcceptButton) >= 760 - 24 - 2);
    }

    void AcceptFollowsTheBox() {
        int calls = 0;
        std::unique_ptr<TermsWindow> w(Terms::BuildDialog([&](bool) { ++calls; }));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->AcceptButton->click();  // disabled: nothing happens
        QCOMPARE(calls, 0);
        QVERIFY(w->isVisible());
        // The second round shows that the button keeps following the box after it has been enabled
        // and disabled once.
        for (int round = 0; round < 2; ++round) {
            w->AcceptBox->click();
            QVERIFY(w->AcceptButton->isEnabled());
            w->AcceptBox->click();
            QVERIFY(!w->AcceptButton->isEnabled());
        }
        w->AcceptBox->setTristate(true);
        // A half-checked box is not unchecked, yet it is no consent either, so the button must ask
        // for the fully checked state.
        w->AcceptBox->setCheckState(Qt::PartiallyChecked);
        QVERIFY(!w->AcceptButton->isEnabled());
        QCOMPARE(calls, 0);
        // Building the window and ticking the box write nothing; a record may appear only after
        // the terms have been accepted.
        QVERIFY(!QFileInfo::exists(data_->Path() + "/accepted.txt"));
    }

    void GateOutcomes_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("result");
        QTest::newRow("accept") << "accept" << true;
        QTest::newRow("decline") << "decline" << false;
        QTest::newRow("close box") << "close" << false;
        QTest::newRow("close after checking") << "check-close" << false;
    }
    void GateOutcomes() {
        QFETCH(QString, how);
        QFETCH(bool, result);
        Watchdog dog;
        // Set up before Gate(), because Gate() does not return until the window has been answered.
        // The cast relies on the object name to tell the type.
        WhenShown(&dog.scope, "termsWindow", [how](QWidget* shown) {
            auto* w = static_cast<TermsWindow*>(shown);
            if (how != "decline") w->AcceptBox->click();
            if (how == "accept") w->AcceptButton->click();
            if (how == "decline") w->DeclineButton->click();
            if (how.endsWith("close")) w->close();
        });
        QCOMPARE(Terms::Gate(), result);
        QVERIFY(!Shown("termsWindow"));
        // The expected result also says whether a record may exist: accepting leaves one, and the
        // other ways out leave none.
        QCOMPARE(QFileInfo::exists(data_->Path() + "/accepted.txt"), result);
        QCOMPARE(Terms::Accepted(), result);
        if (result) QCOMPARE(ReadRecord(*data_).count('\n'), 3);
    }

    void GatePassesAtOnceWithARecord() {
        WriteRecord(*data_, "1.0\n");
        bool seen = false;
        QObject scope;
        // Fires as soon as an event loop runs. If Gate() opened the window, its loop would run
        // this and set seen; if not, the timer fires in processEvents() below and finds nothing.
        QTimer::singleShot(0, &scope, [&] { seen = Shown("termsWindow"); });
        QVERIFY(Terms::Gate());
        QCoreApplication::processEvents();
        QVERIFY(!seen);
        QVERIFY(!Shown("termsWindow"));
        QCOMPARE(ReadRecord(*data_), QString("1.0\n"));  // not rewritten
    }

    void GateAcceptsForThisRunWhenTheRecordCannotBeWritten() {
        // A folder in the record's place makes the write fail silently. The user has accepted all
        // the same, so Gate() lets this run go on, while Accepted() stays false and the next start
        // asks again.
        QDir().mkpath(data_->Path() + "/accepted.txt");
        Watchdog dog;
        WhenShown(&dog.scope, "termsWindow", [](QWidget* shown) {
            auto* w = static_cast<TermsWindow*>(shown);
            w->AcceptBox->click();
            w->AcceptButton->click();
        });
        QVERIFY(Terms::Gate());
        QVERIFY(!Terms::Accepted());
    }

    void NoticesOpenModalOverTheTermsWindow() {
        int calls = 0;
        std::unique_ptr<TermsWindow> w(Terms::BuildDialog([&](bool) { ++calls; }));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->AcceptBox->click();
        w->NoticesButton->click();  // returns at once: the terms window does not wait
        QPointer<QWidget> notices = Shown("noticesWindow");
        QVERIFY(notices);
        QVERIFY(QTest::qWaitForWindowExposed(notices.data()));
        QCOMPARE(notices->windowTitle(), QString("Third-party notices"));
        QCOMPARE(notices->size(), QSize(720, 640));
        QCOMPARE(notices->parentWidget(), w.get());
        QCOMPARE(notices->windowModality(), Qt::WindowModal);
        QCOMPARE(QApplication::activeModalWidget(), notices.data());
        QCOMPARE(notices->palette().color(QPalette::Window), Ui::Bg);
        QVERIFY((notices->geometry().center() - w->geometry().center()).manhattanLength() <= 2);
        auto* text = notices->findChild<QPlainTextEdit*>("noticesText");
        QVERIFY(text);
        QCOMPARE(text->toPlainText(), Terms::Text("THIRD-PARTY-NOTICES.txt"));
        QVERIFY(text->isReadOnly());
        QCOMPARE(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        auto* frame = qobject_cast<Box*>(text->parentWidget());
        QVERIFY(frame);
        QCOMPARE(frame->Background(), Ui::Card);
        QCOMPARE(frame->BorderBrush(), Ui::Line);
        QCOMPARE(qobject_cast<Box*>(frame->parentWidget())->Padding(), Thickness(20));

        // The terms window takes no input meanwhile (a click through the window system, where modality acts).
        const QPoint onDecline = w->DeclineButton->mapTo(w.get(), w->DeclineButton->rect().center());
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, onDecline);
        QCOMPARE(calls, 0);
        QVERIFY(w->isVisible());

        notices->close();
        // The notices window is deleted through a deferred-delete event. No event loop is running
        // that would handle it here, so it is sent explicitly before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!notices);
        QVERIFY(w->isVisible());
        QVERIFY(w->AcceptBox->isChecked());
        QVERIFY(w->AcceptButton->isEnabled());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(calls, 0);
    }

    // The start-up step, run inside the application's own event loop as Main runs it.
    void StartDeclinedEndsWithZero_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("decline") << "decline";
        QTest::newRow("close box") << "close";
    }
    void StartDeclinedEndsWithZero() {
        QFETCH(QString, how);
        auto* app = qobject_cast<App*>(QCoreApplication::instance());
        QVERIFY(app);
        // Counts the calls of the factory: after a refusal the main window must not even be built.
        int built = 0;
        Watchdog dog;
        app->Start([&]() -> QWidget* {
            ++built;
            return new QWidget;
        });
        // With Qt's default, closing the terms window would end the application as its last
        // window, before the main window could open.
        QVERIFY(!QApplication::quitOnLastWindowClosed());
        WhenShown(&dog.scope, "termsWindow", [how](QWidget* shown) {
            auto* w = static_cast<TermsWindow*>(shown);
            if (how == "decline")
                w->DeclineButton->click();
            else
                w->close();
        });
        // Declining is an ordinary end and gives 0, which also tells it from the 99 of the
        // Watchdog.
        QCOMPARE(app->exec(), 0);
        QCOMPARE(built, 0);
        QVERIFY(!app->Window());
        QVERIFY(!QFileInfo::exists(data_->Path() + "/accepted.txt"));
    }

    void StartAcceptedRunsUntilTheMainWindowCloses() {
        auto* app = qobject_cast<App*>(QCoreApplication::instance());
        QPointer<QWidget> main;
        bool survivedOtherWindows = false;
        Watchdog dog;
        app->Start([&] {
            main = new QWidget;
            main->setObjectName("fakeMain");
            return main.data();
        });
        WhenShown(&dog.scope, "termsWindow", [](QWidget* shown) {
            auto* w = static_cast<TermsWindow*>(shown);
            w->AcceptBox->click();
            w->AcceptButton->click();
        });
        // Waits alongside the first one: it keeps polling while the terms window is up, so both
        // share the same five seconds.
        WhenShown(&dog.scope, "fakeMain", [&](QWidget* shown) {
            // A failed check in here returns from the lambda alone. The fake main window then
            // stays open and the Watchdog has to end the run.
            QVERIFY(!shown->parentWidget());
            QVERIFY(!shown->isModal());
            // Closing other windows, owned or not, ends nothing.
            auto* tips = new QWidget(shown, Qt::Window);
            tips->show();
            tips->close();
            auto* loose = new QDialog;
            loose->setAttribute(Qt::WA_DeleteOnClose);
            loose->show();
            loose->close();
            // The delay lets the event loop act on a quit that closing the other windows might
            // have caused; in that case the flag stays false. shown is captured by copy, since the
            // parameter is gone when the timer fires.
            QTimer::singleShot(50, &dog.scope, [&, shown] {
                survivedOtherWindows = true;
                shown->close();
            });
        });
        QCOMPARE(app->exec(), 0);
        QVERIFY(survivedOtherWindows);
        // The main window is closed but not deleted when the loop ends, so the test still owns it
        // and frees it below.
        QVERIFY(main);
        QCOMPARE(app->Window(), main.data());
        QVERIFY(Terms::Accepted());
        delete main.data();
    }

    void StartWithARecordOpensTheMainWindowDirectly() {
        // The third line is empty on purpose: the version in the first line is enough to pass.
        WriteRecord(*data_, "1.0\n2025-03-01 14:05:09Z\n\n");
        auto* app = qobject_cast<App*>(QCoreApplication::instance());
        bool termsSeen = false;
        Watchdog dog;
        app->Start([&] {
            // Checked at the moment the factory runs, when a terms window opened beforehand would
            // still be likely to show.
            termsSeen = Shown("termsWindow");
            auto* w = new QWidget;
            w->setObjectName("fakeMain");
            return w;
        });
        WhenShown(&dog.scope, "fakeMain", [](QWidget* shown) { shown->close(); });
        QCOMPARE(app->exec(), 0);
        QVERIFY(!termsSeen);
        delete app->Window();
    }

    void StartEndsWithAnErrorWhenTheWindowCannotBeBuilt() {
        // With a record in place Start goes straight to the factory, so its exception is the one
        // thing that can end this run.
        WriteRecord(*data_, "1.0\n");
        auto* app = qobject_cast<App*>(QCoreApplication::instance());
        Watchdog dog;
        app->Start([]() -> QWidget* { throw std::runtime_error("no window"); });
        // The exception must not escape through the event loop but turn into exit code 1, distinct
        // from the 0 of a refusal.
        QCOMPARE(app->exec(), 1);
    }

private:
    // Held by pointer so that init() can give each test a new folder and cleanup() can release it
    // between tests.
    std::unique_ptr<DataFolder> data_;
    std::function<std::string()> oldIdentity_;
};

// The tests run inside the application class itself, so its theme and start-up step are the real ones.
int main(int argc, char** argv) {
    // The application object has to exist before any widget, and the tests reach it through
    // QCoreApplication::instance() cast to App.
    App app(argc, argv);
    // Fixes the font resolution at 96 dpi, so that text sizes do not vary with the screen the
    // tests run on.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TermsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "terms_test.moc"
