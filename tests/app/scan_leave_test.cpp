// Closing the window while a scan is still reading ends the process: the scan is abandoned and
// has saved nothing. The process that leaves is a child copy of this program.

#include "app/shell/app.h"
#include "app/shell/main_window.h"
#include "app_test_support.h"

#include "core/base/folder_lock.h"
#include "core/store/paths.h"
#include "core/store/store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// The child: a window scanning a log while the data folder is kept busy (by a thread standing
// in for another window's save), so that the scan is still waiting to merge when the event
// loop ends.
int Child(int argc, char** argv, const char* log) {
    QApplication app(argc, argv);
    MainWindow w;
    std::promise<void> held;
    std::thread([&held] {
        const Core::Files::FolderLock busy(Core::Paths::EnsureData());
        held.set_value();
        std::this_thread::sleep_for(std::chrono::minutes(1));
    }).detach();
    held.get_future().wait();
    w.Staged = {log};
    w.DoScan();
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    const int code = app.exec();
    std::puts(MainWindow::ScanInFlight() ? "abandoned" : "finished");
    if (MainWindow::ScanInFlight()) Leave(code);
    return code;
}

}  // namespace

class ScanLeaveTest : public QObject {
    Q_OBJECT
private slots:
    void AScanStillReadingDoesNotKeepTheProcess() {
        Testing::DataFolder data;
        const QString log = data.Root() + "/access.log";
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1.2.3.4 - - [01/Mar/2025:10:00:00 +0000] \"GET / HTTP/1.1\" 200 5 \"-\" \"Mozilla/5.0\"\n");
        file.close();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        child.start(QCoreApplication::applicationFilePath(), {"--leave-child", log});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("abandoned"));
        // Nothing was saved by the abandoned scan.
        QVERIFY(!QFile::exists(Ui::Q(Core::Store::FilePath())));
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--leave-child") == 0) return Child(1, argv, argv[2]);
    QApplication app(argc, argv);
    ScanLeaveTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "scan_leave_test.moc"
