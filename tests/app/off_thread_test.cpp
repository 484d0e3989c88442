// Work handed to a worker: its result comes back on the UI thread, a failure as its message,
// and nothing at all once the control it was meant for is gone.

#include "app/shell/off_thread.h"

#include <QThread>
#include <QtTest>

#include <future>
#include <memory>
#include <optional>
#include <string>

using namespace Tarrow::App;

class OffThreadTest : public QObject {
    Q_OBJECT
private slots:
    void ResultComesBackOnTheUiThread() {
        QObject receiver;
        QThread* worker = nullptr;
        std::optional<OffThread::Outcome<int>> got;
        QThread* deliveredOn = nullptr;
        OffThread::Run<int>(
            &receiver,
            [&worker] {
                worker = QThread::currentThread();
                return 42;
            },
            [&](OffThread::Outcome<int>&& outcome) {
                deliveredOn = QThread::currentThread();
                got = std::move(outcome);
            });
        QTRY_VERIFY(got.has_value());
        QCOMPARE(std::get<int>(*got), 42);
        QVERIFY(worker && worker != QThread::currentThread());
        QCOMPARE(deliveredOn, QThread::currentThread());
    }

    void FailureComesBackAsItsMessage() {
        QObject receiver;
        std::optional<OffThread::Outcome<int>> got;
        OffThread::Run<int>(
            &receiver, []() -> int { throw std::runtime_error("the store file does not read"); },
            [&](OffThread::Outcome<int>&& outcome) { got = std::move(outcome); });
        QTRY_VERIFY(got.has_value());
        QCOMPARE(std::get<std::string>(*got), std::string("the store file does not read"));
    }

    // The receiver goes while the work still runs (the page was rebuilt): the result is dropped.
    void ResultForAControlThatWentIsDropped() {
        auto receiver = std::make_unique<QObject>();
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        bool delivered = false;
        OffThread::Run<int>(
            receiver.get(),
            [released] {
                released.wait();
                return 1;
            },
            [&](OffThread::Outcome<int>&&) { delivered = true; });
        receiver.reset();
        release.set_value();
        OffThread::Wait();
        QTest::qWait(20);
        QCoreApplication::processEvents();
        QVERIFY(!delivered);
    }
};

QTEST_MAIN(OffThreadTest)
#include "off_thread_test.moc"
