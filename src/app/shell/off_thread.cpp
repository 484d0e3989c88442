// The window's workers.

#include "app/shell/off_thread.h"

#include <QThreadPool>

namespace Tarrow::App::OffThread {

namespace {

QThreadPool& Pool() {
    static QThreadPool pool;
    // A static initialiser runs once, so the cap of two threads is set before a caller gets the
    // pool; further tasks queue.
    static const bool sized = (pool.setMaxThreadCount(2), true);
    (void)sized;
    return pool;
}

}  // namespace

void Start(std::function<void()> task) {
    Pool().start(std::move(task));
}

void Wait() {
    Pool().waitForDone();
}

}  // namespace Tarrow::App::OffThread
