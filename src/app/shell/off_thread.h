#pragma once
// Work of the window that takes too long for the UI thread: it runs on a small pool of workers
// and its result is handed back on the UI thread. The work gets only what it was given (copies
// and immutable shared data); nothing of the window is touched off the UI thread.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace Tarrow::App::OffThread {

// Runs `task` on a worker.
void Start(std::function<void()> task);
// Waits until every task started has finished (the window waits before it goes).
void Wait();

// What a piece of work gave: its result, or the message of the failure it threw.
template <typename R>
using Outcome = std::variant<R, std::string>;

// Runs `work` on a worker, then `done` with its outcome on the UI thread, unless `receiver` is
// gone by then (the result is dropped).
template <typename R>
void Run(QObject* receiver, std::function<R()> work, std::function<void(Outcome<R>&&)> done) {
    Start([guard = QPointer<QObject>(receiver), work = std::move(work), done = std::move(done)]() mutable {
        auto outcome = std::make_shared<Outcome<R>>(std::string());
        try {
            outcome->template emplace<0>(work());
        } catch (const std::exception& e) {
            *outcome = std::string(e.what());
        } catch (...) {
            *outcome = std::string("unexpected failure");
        }
        // Delivered through the application, which outlives every window: the receiver may be
        // deleted on the UI thread while this runs, and is only looked at there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done = std::move(done), outcome] {
                if (guard) done(std::move(*outcome));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace Tarrow::App::OffThread
