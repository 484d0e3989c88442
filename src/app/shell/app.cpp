#include "app/shell/app.h"

#include "app/shell/main_window.h"
#include "app/shell/terms.h"
#include "app/shell/theme.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/facade/demo.h"
#include "core/store/store.h"

#include <QEvent>
#include <QTimer>
#include <QToolTip>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace Tarrow::App {

App::App(int& argc, char** argv) : QApplication(argc, argv) {
    setStyle(Theme::NewStyle());
    const QPalette palette = Theme::Palette();
    setPalette(palette);
    QToolTip::setPalette(palette);
}

App::~App() {
    delete window_.data();
}

void App::Start(WindowFactory makeWindow) {
    // Until the gate is passed, closing a window (the terms window included) ends nothing.
    setQuitOnLastWindowClosed(false);
    QTimer::singleShot(0, this, [this, makeWindow = std::move(makeWindow)] { Startup(makeWindow); });
}

void App::Startup(const WindowFactory& makeWindow) {
    if (!Terms::Gate()) {
        QCoreApplication::exit(0);
        return;
    }
    QWidget* window = nullptr;
    try {
        if (makeWindow) window = makeWindow();
    } catch (const std::exception& e) {
        qCritical("Orvane Desk could not open its window: %s", e.what());
    }
    if (!window) {
        QCoreApplication::exit(1);
        return;
    }
    window_ = window;
    window->installEventFilter(this);
    window->show();
}

bool App::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Close && window_ && watched == window_.data()) {
        // The window may still refuse to close; look once it has handled the event.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!window_ || !window_->isVisible()) QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    }
    return QApplication::eventFilter(watched, e);
}

int Main(int argc, char** argv) {
    Core::Demo::Load();
    Core::Culture::SetCurrent(Core::Culture::Invariant());
    QApplication::setApplicationName(QStringLiteral("Orvane Desk"));
    App app(argc, argv);
    app.Start([] { return new MainWindow; });
    const int code = app.exec();
    if (MainWindow::ScanInFlight()) Leave(code);
    return code;
}

void Leave(int code) {
    // Held to the end: a scan that has not begun its save never begins it, and one under way
    // finishes first. Only this process's lock: a scan waiting for another window's save holds
    // nothing yet, and leaving must not wait for that window.
    const Core::Store::ReadLock held;
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace Tarrow::App
