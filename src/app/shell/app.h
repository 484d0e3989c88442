#pragma once
// Start-up: the demo flag, the toolkit, the theme and the terms gate before the main window.

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace Tarrow::App {

// The application: the dark theme for every window, then the start-up step that passes the
// terms gate before the main window opens.
class App : public QApplication {
    Q_OBJECT
public:
    using WindowFactory = std::function<QWidget*()>;

    // Sets the style, the dark palette and the tooltip delay for the whole application.
    App(int& argc, char** argv);
    ~App() override;

    // Keeps the process alive until told otherwise and posts the start-up step: the terms gate,
    // then the window that makeWindow builds, shown as the main window. Declining ends the
    // event loop with exit code 0; so does closing the main window.
    void Start(WindowFactory makeWindow);

    // The main window once the gate is passed; null before and when declined.
    QWidget* Window() const { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Startup(const WindowFactory& makeWindow);

    QPointer<QWidget> window_;
};

// The end of the process once the event loop is over. A scan still reading its logs has saved
// nothing, so it is abandoned: the process ends at once, without waiting for it. A scan that is
// saving holds the store lock, so that save finishes first.
[[noreturn]] void Leave(int code);

// The entry function; returns the process exit code.
int Main(int argc, char** argv);

}  // namespace Tarrow::App
