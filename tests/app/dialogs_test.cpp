// The dialog frame, its building blocks, the message dialogs and the checks before the
// system's default handler is reached.

#include "app/shell/dialogs.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace Tarrow::App;

namespace {

using Testing::OnModal;

// Looks the button up by object name anywhere below the dialog and gives null when there is none,
// so callers test the result before using it.
Button* Find(QDialog* d, const char* name) {
    return d->findChild<Button*>(name);
}

// Presses the named button; a missing button leaves the dialog open (and the test fails).
std::function<void(QDialog*)> Press(const char* name) {
    // The closure keeps only the pointer, not the characters, so the name must outlive it. The
    // string literals passed in this file do, which lets the case tables store these functions and
    // run them later.
    return [name](QDialog* d) {
        if (Button* b = Find(d, name)) QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    };
}

// The way out that uses no button. The tests expect it to give the same result as the negative
// button.
void CloseBox(QDialog* d) {
    d->close();
}

}  // namespace

// The dialog calls block until the dialog is closed, so each test first registers a callback with
// OnModal and then makes the call. Callbacks copy what they see into locals and the checks follow
// after the call returns: a failing QCOMPARE or QVERIFY only returns from the function it stands
// in, so inside a lambda it would not end the test.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this slot once, before the other tests in the class.
    void initTestCase() { Testing::UseInvariantCulture(); }

    void ShellIsFixedAndCentredOnOwner() {
        QWidget owner;
        owner.setGeometry(50, 50, 700, 500);
        owner.show();
        auto* content = Ui::T("inside", 12);
        // Declared after owner, so the dialog is destroyed before the widget it was given as
        // owner.
        std::unique_ptr<QDialog> d(Dialogs::Shell(&owner, "Frame", content, 600, 340));
        QCOMPARE(d->windowTitle(), QString("Frame"));
        QCOMPARE(d->size(), QSize(600, 340));
        QCOMPARE(d->palette().color(QPalette::Window), Ui::Bg);
        auto* body = d->findChild<Box*>("dialogBody");
        QVERIFY(body);
        QCOMPARE(body->Padding(), Thickness(24));
        QCOMPARE(body->Child(), content);
        d->show();
        // The resize comes after show() and must have no effect; the size is read again to prove
        // that the frame is fixed and did not merely start at 600 by 340.
        d->resize(900, 700);
        QCOMPARE(d->size(), QSize(600, 340));
        // QRect::center() works in whole pixels, so a difference of one pixel on each axis is
        // tolerated.
        QVERIFY((d->geometry().center() - owner.geometry().center()).manhattanLength() <= 2);
        QVERIFY(content->geometry().left() >= 24 && content->geometry().top() >= 24);
    }

    void EachDialogHasItsFrame() {
        struct Case {
            std::function<void(QWidget*)> run;
            const char* name;
            QSize size;
        };
        // Each row holds a blocking call with the object name and exact frame size its dialog must
        // show.
        const Case cases[] = {
            {[](QWidget* o) { Dialogs::Say(o, "Scan", "Done."); }, "sayDialog", {560, 300}},
            {[](QWidget* o) { Dialogs::Ask(o, "Export", "Why.", "hint", "2025-01-01"); },
             "askDialog",
             {580, 340}},
            {[](QWidget* o) { Dialogs::Confirm(o, "Remove property?", "Sure?", "Remove", "Cancel"); },
             "confirmDialog",
             {600, 340}},
            {[](QWidget* o) {
                 Dialogs::Choose(o, "Pick", "One of them.", {"a", "b"});
             },
             "chooseDialog",
             {560, 340}},
        };
        QWidget owner;
        owner.setGeometry(50, 50, 700, 500);
        owner.show();
        for (const Case& c : cases) {
            // Declared inside the loop so that every row starts empty. If the callback never ran,
            // the name would stay empty and the comparison below would fail instead of passing on
            // the previous row's values.
            QString name, title;
            QSize size;
            QPoint offset;
            bool fixed = false;
            OnModal([&](QDialog* d) {
                name = d->objectName();
                title = d->windowTitle();
                size = d->size();
                fixed = d->minimumSize() == d->maximumSize();
                offset = d->geometry().center() - owner.geometry().center();
                // Closing the dialog is what lets c.run() return.
                d->close();
            });
            c.run(&owner);
            QCOMPARE(name, QString(c.name));
            QVERIFY(!title.isEmpty());
            QCOMPARE(size, c.size);
            QVERIFY(fixed);
            QVERIFY(offset.manhattanLength() <= 2);
        }
    }

    void FieldAndWrapLooks() {
        std::unique_ptr<QLineEdit> field(Dialogs::Field("yyyy-MM-dd", "2025-01-02"));
        // The field is never shown here, and Qt normally polishes a widget only shortly before
        // showing it, so this forces styling to be applied before palette and font are read.
        field->ensurePolished();
        QCOMPARE(field->placeholderText(), QString("yyyy-MM-dd"));
        QCOMPARE(field->text(), QString("2025-01-02"));
        QCOMPARE(field->palette().color(QPalette::Base), Ui::Panel);
        QCOMPARE(field->palette().color(QPalette::Text), Ui::Ink);
        QCOMPARE(field->font().families(), Ui::Mono());

        std::unique_ptr<TextBlock> plain(Dialogs::Wrap("note", 11));
        QVERIFY(plain->wordWrap());
        QCOMPARE(plain->Foreground(), Ui::Muted);
        QCOMPARE(plain->Size(), 11.0);
        QCOMPARE(plain->Families(), Ui::Mono());
        // A third argument replaces the muted colour that the two-argument call above gets.
        std::unique_ptr<TextBlock> inked(Dialogs::Wrap("note", 12, Ui::Ink));
        QCOMPARE(inked->Foreground(), Ui::Ink);
    }

    void SayReturnsOnlyAfterClosing() {
        const std::function<void(QDialog*)> ways[] = {Press("okButton"), CloseBox};
        for (const auto& way : ways) {
            bool acted = false;
            OnModal([&](QDialog* d) {
                acted = true;
                way(d);
            });
            Dialogs::Say(nullptr, "Scan", "Nothing to scan.");
            QVERIFY(acted);
            // Say must not return while its dialog is still up, whichever way it was closed.
            QVERIFY(!QApplication::activeModalWidget());
        }
    }

    void LongMessageWrapsInsideTheFixedFrame() {
        std::string words;
        // 400 repeats of 15 characters make 6000, far more than one line of a 560 pixel frame can
        // hold.
        for (int i = 0; i < 400; ++i) words += "wrapping words ";
        QSize size;
        int textWidth = 0;
        bool okVisible = false;
        OnModal([&](QDialog* d) {
            size = d->size();
            TextBlock* message = Testing::FindText(d, Ui::Q(words));
            if (message) textWidth = message->width();
            Button* ok = Find(d, "okButton");
            // The button's bottom right corner is translated into dialog coordinates, because the
            // text could grow and push the button past the lower edge of the fixed frame.
            okVisible = ok && d->rect().contains(ok->mapTo(d, ok->rect().bottomRight()));
            d->close();
        });
        Dialogs::Say(nullptr, "Long", words);
        QCOMPARE(size, QSize(560, 300));
        // 560 - 48 = 512 is the frame width less 24 pixels of padding on each side. A width of 0
        // means the message was not found.
        QVERIFY(textWidth > 0 && textWidth <= 560 - 48);
        QVERIFY(okVisible);
    }

    void AskReturnsTrimmedTextOrNothing() {
        struct Case {
            const char* typed;
            std::function<void(QDialog*)> finish;
            std::optional<std::string> expected;
        };
        // Blank input gives nothing even when confirmed, " 2025-01-02 " loses its outer spaces,
        // and cancelling or closing discards a valid entry.
        const Case cases[] = {
            {"   ", Press("exportButton"), std::nullopt},
            {"", Press("exportButton"), std::nullopt},
            {" 2025-01-02 ", Press("exportButton"), "2025-01-02"},
            {"2025-01-02", Press("cancelButton"), std::nullopt},
            {"2025-01-02", CloseBox, std::nullopt},
        };
        for (const Case& c : cases) {
            QString watermark;
            OnModal([&](QDialog* d) {
                auto* field = d->findChild<QLineEdit*>("askField");
                if (!field) return;
                watermark = field->placeholderText();
                QTest::keyClicks(field, c.typed);
                c.finish(d);
            });
            // The last argument is only the placeholder: the row that types nothing expects no
            // value, not "2025-01-01".
            const auto got = Dialogs::Ask(nullptr, "Export public totals", "Totals since the day you name.",
                                          "first day of continuous measurement (yyyy-mm-dd)", "2025-01-01");
            QCOMPARE(got, c.expected);
            QCOMPARE(watermark, QString("2025-01-01"));
        }
    }

    void ConfirmIsTrueOnlyForTheAffirmativeButton() {
        struct Case {
            std::function<void(QDialog*)> finish;
            bool expected;
        };
        const Case cases[] = {{Press("yesButton"), true}, {Press("noButton"), false}, {CloseBox, false}};
        for (const Case& c : cases) {
            QString yes, no;
            bool noFirst = false;
            OnModal([&](QDialog* d) {
                Button* y = Find(d, "yesButton");
                Button* n = Find(d, "noButton");
                if (y && n) {
                    // Captions and positions are read before finish() closes the dialog, while the
                    // buttons are known to exist.
                    yes = y->Label()->text();
                    no = n->Label()->text();
                    // Both origins are mapped to the dialog, since x values relative to different
                    // parents could not be compared. The negative button must be on the left.
                    noFirst = n->mapTo(d, QPoint()).x() < y->mapTo(d, QPoint()).x();
                }
                c.finish(d);
            });
            QCOMPARE(Dialogs::Confirm(nullptr, "Clear the tarrow?", "Everything goes.", "Clear it",
                                      "Keep my data"),
                     c.expected);
            QCOMPARE(yes, QString("Clear it"));
            QCOMPARE(no, QString("Keep my data"));
            QVERIFY(noFirst);
        }
    }

    void ChooseReturnsTheCallersEntry() {
        struct Case {
            std::vector<std::string> choices;
            int pick;  // -1: leave the first entry selected
            std::function<void(QDialog*)> finish;
            std::optional<std::string> expected;
        };
        // An empty list still opens the dialog but yields nothing. The accented entry must come
        // back as the same bytes after passing through the combo box, and index 2 of three entries
        // gives "c.example".
        const Case cases[] = {
            {{}, -1, Press("useButton"), std::nullopt},
            {{"café.example"}, -1, Press("useButton"), "café.example"},
            {{"a.example", "b.example", "c.example"}, 2, Press("useButton"), "c.example"},
            {{"a.example", "b.example"}, 1, Press("cancelButton"), std::nullopt},
            {{"a.example"}, -1, CloseBox, std::nullopt},
        };
        for (const Case& c : cases) {
            bool pressed = false;
            OnModal([&](QDialog* d) {
                auto* combo = d->findChild<QComboBox*>("chooseCombo");
                if (!combo) return;
                // A pick of -1 is skipped rather than passed on, because setCurrentIndex(-1) would
                // clear the selection.
                if (c.pick >= 0) combo->setCurrentIndex(c.pick);
                pressed = true;
                c.finish(d);
            });
            QCOMPARE(Dialogs::Choose(nullptr, "Pick a property", "The one to remove.", c.choices),
                     c.expected);
            QVERIFY(pressed);
        }
    }

    void OpenPassesOnlyCheckedTargets() {
        QTemporaryDir dir;
        const QString file = dir.filePath("report.html");
        {
            // The inner scope closes the file, leaving an existing empty one for the rows that
            // need a real path.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        std::vector<QUrl> opened;
        // The replacement opener records each URL instead of launching anything; the previous one
        // is kept so it can be put back at the end.
        const Dialogs::Opener previous =
            Dialogs::SetOpenerForTests([&](const QUrl& u) { opened.push_back(u); });
        struct Case {
            std::string target;
            std::optional<QUrl> expected;
        };
        // Only https addresses and existing absolute paths get through. The scheme may be in
        // capitals, and QUrl lowers it. Refused are other schemes, user info, an underscore in the
        // host, spaces, the broken escape %zz, port 99999 (above 65535), an empty port, a query
        // directly after the host and an empty host. Local files and folders are expected as file
        // URLs, yet a target already written as file: is refused.
        const Case cases[] = {
            {"https://example.com/notes/v1.2", QUrl("https://example.com/notes/v1.2")},
            {"https://example.com", QUrl("https://example.com")},
            {"HTTPS://docs.example.com:8443/a%20b", QUrl("https://docs.example.com:8443/a%20b")},
            {"http://example.com/", std::nullopt},
            {"javascript:alert(1)", std::nullopt},
            {"file:///etc/passwd", std::nullopt},
            {"https://user:pw@example.com/", std::nullopt},
            {"https://bad_host.example/", std::nullopt},
            {"https://exa mple.com/", std::nullopt},
            {"https://example.com/a b", std::nullopt},
            {"https://example.com/%zz", std::nullopt},
            {"https://example.com:99999/", std::nullopt},
            {"https://example.com:/", std::nullopt},
            {"https://example.com?x=1", std::nullopt},
            {"https:///path", std::nullopt},
            {"", std::nullopt},
            {"report.html", std::nullopt},
            {(dir.path() + "/missing.html").toStdString(), std::nullopt},
            {file.toStdString(), QUrl::fromLocalFile(file)},
            {dir.path().toStdString(), QUrl::fromLocalFile(dir.path())},
        };
        for (const Case& c : cases) {
            // Emptied per row, so the count below belongs to this target alone.
            opened.clear();
            Dialogs::Open(c.target);
            if (c.expected) {
                QVERIFY2(opened.size() == 1, c.target.c_str());
                // Fully encoded text keeps %20 as an escape, so a change in encoding would show
                // up.
                QCOMPARE(opened[0].toString(QUrl::FullyEncoded), c.expected->toString(QUrl::FullyEncoded));
            } else {
                QVERIFY2(opened.empty(), c.target.c_str());
            }
        }

        // A handler that fails does not reach the caller.
        Dialogs::SetOpenerForTests([](const QUrl&) { throw std::runtime_error("no handler"); });
        // The address must be one that passes the checks; a refused target would never reach the
        // throwing opener and the call would prove nothing.
        Dialogs::Open("https://example.com/");
        Dialogs::SetOpenerForTests(previous);
    }
};

// Supplies main() with the application object that widgets need and runs the slots. The moc
// include below is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
