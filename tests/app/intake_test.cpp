// Taking files in (drop, picker, staging, the tray) and the scan flow over a data folder of the
// test's own.

#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/facade/recents.h"
#include "core/store/store.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// Missing parent folders are made first, so a test can name a nested path such as
// logs/sub/deep.log in one call. WriteOnly truncates: writing to a path again replaces its
// content, which the scan test relies on. A failing QVERIFY leaves only this helper, and the
// calling test runs on.
void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Lines of the combined format; DuckAssist's answer agent makes a counted citation wherever
// it comes from.
QByteArray Duck(const char* path, const char* time) {
    return QByteArray("9.9.9.9 - - [") + time + "] \"GET " + path +
           " HTTP/1.1\" 200 512 \"-\" \"DuckAssistBot/1.1\"\n";
}

// Closes the next modal dialog after reading its texts into `seen`.
void CloseNextDialog(QStringList* seen) {
    // A zero timer fires as soon as an event loop turns, and the loop a modal dialog runs counts
    // too. The call therefore has to come before the action that opens the dialog, which blocks
    // until the dialog closes.
    QTimer::singleShot(0, [seen] {
        QWidget* w = QApplication::activeModalWidget();
        // With no dialog open yet the function arms itself again, so it keeps polling through a
        // scan that takes a while. `seen` must outlive that wait.
        if (!w) return CloseNextDialog(seen);
        // The window title goes in first and the texts after it, so a caller can read the title at
        // index 0.
        if (seen) {
            *seen << w->windowTitle();
            for (TextBlock* t : Testing::Texts(w)) *seen << t->text();
        }
        // Closing comes last because the title and texts have to be copied while the dialog still
        // stands.
        w->close();
    });
}

// Gives the file names in the order the strip shows them. The strip also holds the clear-all
// button, so children are picked by object name. A chip's first text is taken as its file name
// without a check, so a chip must hold at least one text.
QStringList ChipNames(MainWindow& w) {
    QStringList names;
    for (QWidget* chip : w.TrayStrip->Children())
        if (chip->objectName() == "trayChip") names << Testing::Texts(chip).front()->text();
    return names;
}

// sendEvent delivers at once, so the caller can check the window on its next line. A type other
// than Drop is sent as a drag enter; a leave has to be sent by the test itself. The mime data
// stays the caller's.
void SendDrag(QWidget* target, QMimeData* data, QEvent::Type type) {
    if (type == QEvent::Drop) {
        QDropEvent e(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    } else {
        QDragEnterEvent e(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
}

}  // namespace

// Each test that needs a window declares its data folder first, so the window starts on that
// folder and is destroyed before it. Dialogs are answered by CloseNextDialog or replaced through
// the picker hook, because a real one would block the run.
class IntakeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // Runs after each test, a failed one included. The picker a test installs captures that test's
    // locals by reference, so it must be gone before the next test could call it.
    void cleanup() { MainWindow::SetFilePickerForTests({}); }

    void PrettySizes() {
        // KB are rounded to whole numbers: 1536 / 1024 is 1.5 and shows as 2 KB, 1000000 / 1024 is
        // about 976.6 and shows as 977 KB. MB and GB keep one decimal unless it is zero. GB is the
        // largest unit, so 2^40 bytes stay 1024 GB.
        const std::pair<int64_t, const char*> cases[] = {{0, "0 B"},
                                                         {1023, "1023 B"},
                                                         {1024, "1 KB"},
                                                         {1536, "2 KB"},
                                                         {1000000, "977 KB"},
                                                         {1048576, "1 MB"},
                                                         {1572864, "1.5 MB"},
                                                         {1073741824, "1 GB"},
                                                         {1610612736, "1.5 GB"},
                                                         {int64_t(1) << 40, "1024 GB"}};
        for (const auto& [bytes, text] : cases) QCOMPARE(MainWindow::Pretty(bytes), std::string(text));
    }

    void StagingAFolderTakesItsOwnFilesAndSendsSitemapsAside() {
        Testing::DataFolder data;
        const QString dir = data.Root() + "/logs";
        Write(dir + "/a.log", "x");
        // A folder listing that skips dot files would miss this one, and it has to be staged.
        Write(dir + "/.hidden.log", "xy");
        Write(dir + "/sitemap.xml", "<urlset/>");
        // Only the files directly in a dropped folder are taken, so this one must not turn up in
        // the staged list.
        Write(dir + "/sub/deep.log", "z");
        Write(data.Root() + "/b.log", QByteArray(1536, 'b'));
        MainWindow w;
        // a.log comes in twice, through its folder and by its own path, and missing.log does not
        // exist. Together with the sitemap and the file in the subfolder, that leaves three staged
        // files.
        w.Stage({dir.toStdString(), (data.Root() + "/b.log").toStdString(), (dir + "/a.log").toStdString(),
                 (data.Root() + "/missing.log").toStdString()});
        QStringList staged;
        for (const auto& p : w.Staged) staged << QFileInfo(Ui::Q(p)).fileName();
        // Sorted so that the check does not depend on the order in which the folder is listed.
        staged.sort();
        QCOMPARE(staged, QStringList({".hidden.log", "a.log", "b.log"}));
        QVERIFY(!w.Tray->isHidden());
        QCOMPARE(w.StatusText->text(), QString("3 file(s) staged"));
        QVERIFY(w.ScanButton->isEnabled());
        // Staging the same files again adds nothing.
        w.Stage({(dir + "/a.log").toStdString(), dir.toStdString()});
        // Both ways of naming a.log are tried again, so duplicates are recognised against what is
        // already staged and not just within one call.
        QCOMPARE(w.Staged.size(), size_t(3));
        QCOMPARE(ChipNames(w).size(), 3);
        // Every staged file is noted among the recent files.
        QCOMPARE(Core::Recents::Files().size(), size_t(3));
    }

    void PipesAndDevicesAreLeftOut() {
        Testing::DataFolder data;
        const QString dir = data.Root() + "/logs";
        Write(dir + "/a.log", "x");
        // A pipe nobody writes to: opening it for reading would wait for ever.
        QCOMPARE(::mkfifo((dir + "/pipe.log").toLocal8Bit().constData(), 0600), 0);
        MainWindow w;
        // Through a folder, and named on its own (a drop or the picker).
        for (const QString& named : {dir, dir + "/pipe.log", QString("/dev/null")}) {
            // Emptied by hand so that each round starts alike; otherwise a.log would already be
            // staged from the round before.
            w.Staged.clear();
            w.Stage({named.toStdString(), (dir + "/a.log").toStdString()});
            // The regular file is still taken, once, even in the first round where both the folder
            // and its own path lead to it.
            QCOMPARE(w.Staged, std::vector<std::string>{(dir + "/a.log").toStdString()});
            // For the folder the message names the pipe found inside it, not the folder. For a
            // path given directly it is the last part, so /dev/null is reported as "null".
            const QString name = named == dir ? QString("pipe.log") : QFileInfo(named).fileName();
            QCOMPARE(w.StatusText->text(), "left out, not a regular file: " + name);
        }
    }

    void OnlySitemapsStageNothingButNoteTheRecents() {
        Testing::DataFolder data;
        Write(data.Root() + "/kept.log", "k");
        // The name differs from plain sitemap.xml in both case and wording, yet the file must be
        // set aside in the same way.
        Write(data.Root() + "/Sitemap-Posts.XML", "<urlset/>");
        MainWindow w;
        w.Stage({(data.Root() + "/kept.log").toStdString()});
        Core::Recents::Note({});
        // Only the sitemap is passed here, yet kept.log is the one recent file afterwards: the
        // call notes what is staged, not what it was given.
        w.Stage({(data.Root() + "/Sitemap-Posts.XML").toStdString()});
        QCOMPARE(w.Staged.size(), size_t(1));
        const auto recents = Core::Recents::Files();
        QCOMPARE(recents.size(), size_t(1));
        QCOMPARE(Ui::Q(recents.front().Path), data.Root() + "/kept.log");
    }

    void TrayChipsRemoveAndClearAll() {
        Testing::DataFolder data;
        Write(data.Root() + "/one.log", QByteArray(2048, 'x'));
        Write(data.Root() + "/two.log", "2");
        MainWindow w;
        w.Stage({(data.Root() + "/one.log").toStdString()});
        QCOMPARE(ChipNames(w), QStringList({"one.log"}));
        // One chip has its own remove button and needs no clear-all; that button appears from the
        // second chip on.
        QVERIFY(!w.TrayStrip->findChild<Button*>("trayClearAll"));
        auto* chip = w.TrayStrip->findChild<Box*>("trayChip");
        QCOMPARE(chip->toolTip(), data.Root() + "/one.log");
        // 2048 bytes are exactly 2 KB. The size is looked for among the chip's texts, apart from
        // the name, which is the first of them.
        QVERIFY(Testing::FindText(chip, "2 KB"));

        w.Stage({(data.Root() + "/two.log").toStdString()});
        QCOMPARE(ChipNames(w), QStringList({"one.log", "two.log"}));
        QVERIFY(w.TrayStrip->findChild<Button*>("trayClearAll"));
        // A file deleted after staging keeps its chip, at 0 bytes.
        QFile::remove(data.Root() + "/two.log");
        // The refresh works out the sizes again while the staged path stays, so the missing file
        // shows as 0 B and does not vanish from the tray.
        w.Refresh();
        QCOMPARE(ChipNames(w), QStringList({"one.log", "two.log"}));
        QVERIFY(Testing::FindText(w.TrayStrip->Children().at(1), "0 B"));

        // The chip is looked up afresh, because `chip` was found before the second staging and the
        // refresh. Position 0 is still one.log, the first file staged.
        QTest::mouseClick(w.TrayStrip->Children().at(0)->findChild<Button*>("trayRemove"), Qt::LeftButton);
        QCOMPARE(ChipNames(w), QStringList({"two.log"}));
        // A removed file can be staged again. This also brings the tray back to two chips, without
        // which there would be no clear-all button to click.
        w.Stage({(data.Root() + "/one.log").toStdString()});
        QTest::mouseClick(w.TrayStrip->findChild<Button*>("trayClearAll"), Qt::LeftButton);
        QVERIFY(w.Staged.empty());
        QVERIFY(w.Tray->isHidden());
        QVERIFY(!w.ScanButton->isEnabled());
    }

    void DragAndDrop() {
        Testing::DataFolder data;
        Write(data.Root() + "/d.log", "d");
        MainWindow w;
        // The drag events go straight to the content widget, which is the one that handles them,
        // not to the window around it.
        QWidget* content = w.findChild<QWidget*>("windowContent");
        QMimeData text;
        text.setText("just words");
        SendDrag(content, &text, QEvent::DragEnter);
        // A drag without file URLs must not raise the overlay that invites a drop.
        QVERIFY(w.DropOverlay->isHidden());

        QMimeData files;
        // One local file and one web address: the local file is enough for the drag to be
        // welcomed, and the web address is left out when the drop is staged.
        files.setUrls({QUrl::fromLocalFile(data.Root() + "/d.log"), QUrl("https://example.com/x.log")});
        SendDrag(content, &files, QEvent::DragEnter);
        QVERIFY(!w.DropOverlay->isHidden());
        QEvent leave(QEvent::DragLeave);
        QApplication::sendEvent(content, &leave);
        QVERIFY(w.DropOverlay->isHidden());

        // The leave took the overlay down, so the drag enters again; otherwise the check after the
        // drop would hold without the drop doing anything.
        SendDrag(content, &files, QEvent::DragEnter);
        SendDrag(content, &files, QEvent::Drop);
        QVERIFY(w.DropOverlay->isHidden());
        QCOMPARE(ChipNames(w), QStringList({"d.log"}));
    }

    void PickerReportsFilesWithoutALocalPath() {
        Testing::DataFolder data;
        Write(data.Root() + "/p.log", "p");
        QString title;
        // Stands in for the system's file dialog and answers at once with one local file and one
        // URL that has no local path. It keeps references to `title` and `data`, so it is valid
        // only within this test.
        MainWindow::SetFilePickerForTests([&](QWidget*, const QString& t, const QUrl&,
                                              const QString& filters) {
            title = t;
            // A failing QCOMPARE does a plain `return;`, which does not compile in a lambda that
            // returns a list. The inner lambda returns nothing, so the check can stand there.
            [&] {
                QCOMPARE(filters, QString("All files (*);;Logs and GSC exports (* *.log *.gz *.txt *.csv)"));
            }();
            return QList<QUrl>{QUrl::fromLocalFile(data.Root() + "/p.log"),
                               QUrl("https://drive.example/c.log")};
        });
        MainWindow w;
        QStringList seen;
        // Armed before PickFiles, which does not return until its message about the unreadable
        // file is closed.
        CloseNextDialog(&seen);
        w.PickFiles();
        QCOMPARE(title, QString("Add access logs and GSC exports"));
        QVERIFY(seen.contains("Could not read those files"));
        QVERIFY(std::any_of(seen.begin(), seen.end(), [](const QString& s) {
            return s.startsWith("c.log\n\nThey may be on a cloud drive that has not downloaded them yet");
        }));
        // The readable file is staged although the other one was reported.
        QCOMPARE(ChipNames(w), QStringList({"p.log"}));

        // A cancelled picker still notes the staged files.
        MainWindow::SetFilePickerForTests(
            [](QWidget*, const QString&, const QUrl&, const QString&) { return QList<QUrl>{}; });
        Core::Recents::Note({});
        // With the file on disk gone, the entry counted below has to come from the cancelled pick,
        // which notes the p.log still staged.
        QFile::remove(data.Path() + "/recents.json");
        w.PickFiles();
        QCOMPARE(Core::Recents::Files().size(), size_t(1));
    }

    void ScanRecordsTheOutcomeAndTheChangeMarkers() {
        Testing::DataFolder data;
        // The log lines carry no host name, so the property alpha.com in the change markers can
        // only come from this file name.
        const QString log = data.Root() + "/alpha.com.log";
        // Two citations and one line that does not parse. The outcome below says 2 lines, so the
        // third is not counted.
        Write(log, Duck("/a", "01/May/2024:10:00:00 +0000") + Duck("/b", "01/May/2024:11:00:00 +0000") +
                       "not a log line\n");
        Write(data.Root() + "/later.log", "l");
        MainWindow w;
        w.Stage({log.toStdString()});
        w.DoScan();
        // DoScan returns while the work is still under way. The checks up to the wait below run
        // before the scan's end can be handled, since that needs the event loop.
        QVERIFY(w.Scanning);
        QCOMPARE(w.StatusText->text(), QString("scanning…"));
        QCOMPARE(w.StatusText->Foreground(), Ui::Amber);
        // Staging and switching pages during the scan disturb neither the button nor the line.
        w.Stage({(data.Root() + "/later.log").toStdString()});
        QTest::mouseClick(w.NavIntel, Qt::LeftButton);
        QVERIFY(!w.ScanButton->isEnabled());
        QCOMPARE(w.StatusText->text(), QString("scanning…"));
        // The wait turns the event loop, which lets the scan finish. The minute is only an upper
        // limit for slow machines; the wait ends as soon as the flag drops.
        QTRY_VERIFY_WITH_TIMEOUT(!w.Scanning, 60000);
        QCOMPARE(
            w.StatusText->text(),
            QString("1 log(s), 0 GSC file(s), 2 lines  ·  +2 citations, +0 visits  ·  0 duplicates ignored"));
        QCOMPARE(w.StatusText->Foreground(), Ui::Muted);
        QVERIFY(w.Staged.empty());  // the file staged during the scan too
        QVERIFY(!w.ScanButton->isEnabled());
        QCOMPARE(w.Changes, (std::map<std::string, int64_t>{{"alpha.com", 2}}));

        // The same log again: nothing new, its lines already in the store, the marker as it was.
        w.Changes["alpha.com"] = 5;
        w.Stage({log.toStdString()});
        w.DoScan();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Scanning, 60000);
        // Lines read by an earlier scan are reported in a part of their own and are not mixed with
        // the duplicates, which stay at 0.
        QCOMPARE(w.StatusText->text(),
                 QString("1 log(s), 0 GSC file(s), 0 lines  ·  +0 citations, +0 visits  ·  "
                         "0 duplicates ignored  ·  2 lines already in the store"));
        QCOMPARE(w.Changes, (std::map<std::string, int64_t>{{"alpha.com", 5}}));

        // New citations: the marker holds this scan's change only.
        Write(log, Duck("/c", "02/May/2024:10:00:00 +0000"));
        w.Stage({log.toStdString()});
        w.DoScan();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Scanning, 60000);
        QCOMPARE(w.Changes, (std::map<std::string, int64_t>{{"alpha.com", 1}}));
    }

    void TheCoreNotesReachTheStatusLine() {
        Testing::DataFolder data;
        // A pipe named like a log is left out, and the scan's line says which.
        const QString pipe = data.Root() + "/access.log";
        QCOMPARE(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
        const QString log = data.Root() + "/alpha.com.log";
        Write(log, Duck("/a", "01/May/2024:10:00:00 +0000"));
        {
            // The inner scope ends this window before the store file is overwritten below, so the
            // second window starts on the damaged file.
            MainWindow w;
            // Set directly, because Stage would leave the pipe out and the scan would never meet
            // it.
            w.Staged = {log.toStdString(), pipe.toStdString()};
            w.DoScan();
            QTRY_VERIFY_WITH_TIMEOUT(!w.Scanning, 60000);
            QVERIFY2(w.StatusText->text().contains("Left out " + pipe + ": it is a named pipe, not a file."),
                     qPrintable(w.StatusText->text()));
        }
        // A store file that does not read is said as soon as the window shows the store.
        Write(QString::fromStdString(Core::Store::FilePath()), "not a store");
        MainWindow w;
        w.Refresh();
        QVERIFY2(w.StatusText->text().startsWith("The store file "), qPrintable(w.StatusText->text()));
        QVERIFY(w.StatusText->text().contains("could not be read"));
    }

    void AFailedScanKeepsTheStagedFiles() {
        Testing::DataFolder data;
        const QString broken = data.Root() + "/broken.log.gz";
        Write(broken, QByteArray::fromHex("1f8b0800000000000003"));  // a gzip header and nothing after it
        MainWindow w;
        w.Stage({broken.toStdString()});
        QStringList seen;
        // The dialog opens only when the scan has failed, so the timer keeps looking while the
        // wait below turns the event loop.
        CloseNextDialog(&seen);
        w.DoScan();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Scanning, 60000);
        QCOMPARE(seen.value(0), QString("Scan"));
        QVERIFY(seen.join("\n").contains("broken.log.gz"));
        // The file stays staged and the button stays enabled, so the owner can scan again without
        // adding it anew. After a scan that succeeds, both are cleared.
        QCOMPARE(w.Staged.size(), size_t(1));
        QCOMPARE(w.StatusText->text(), QString("1 file(s) staged"));
        QVERIFY(w.ScanButton->isEnabled());
        QVERIFY(w.Changes.empty());
    }
};

// Supplies a main with the application object that widgets need. The moc output is included below
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(IntakeTest)
#include "intake_test.moc"
