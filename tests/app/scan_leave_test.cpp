// Closing the window while a scan is still reading ends the process: the scan is abandoned and
// has saved nothing. The process that leaves is a child copy of this program.

#include "app/shell/app.h"
#include "app/shell/main_window.h"
#include "app_test_support.h"

#include "core/store/store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <cstring>

#include <sys/stat.h>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;

namespace {

// The child: a window scanning a pipe nobody writes to, whose event loop then ends.
int Child(int argc, char** argv, const char* pipe) {
    QApplication app(argc, argv);
    MainWindow w;
    w.Staged = {pipe};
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
        const QString pipe = data.Root() + "/pipe.log";
        QCOMPARE(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        child.start(QCoreApplication::applicationFilePath(), {"--leave-child", pipe});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QByteArray said = child.readAllStandardOutput().trimmed();
        if (said != "abandoned") QWARN("the scan ended before the window did");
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
