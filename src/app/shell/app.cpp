#include "app/shell/app.h"

#include "app/shell/main_window.h"
#include "app/shell/terms.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/facade/demo.h"

#include <QEvent>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolTip>

#include <exception>

namespace Tarrow::App {

namespace {

// Fusion with one change: every tooltip wakes after the application's delay.
class TipDelayStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return Ui::kTipDelayMs;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, Ui::Bg);
    p.setColor(QPalette::WindowText, Ui::Ink);
    p.setColor(QPalette::Base, Ui::Bg);
    p.setColor(QPalette::AlternateBase, Ui::Panel);
    p.setColor(QPalette::Text, Ui::Ink);
    p.setColor(QPalette::PlaceholderText, Ui::Dim);
    p.setColor(QPalette::Button, Ui::Panel);
    p.setColor(QPalette::ButtonText, Ui::Ink);
    p.setColor(QPalette::BrightText, Ui::White);
    p.setColor(QPalette::ToolTipBase, Ui::Card);
    p.setColor(QPalette::ToolTipText, Ui::Ink);
    p.setColor(QPalette::Highlight, Ui::Amber);
    p.setColor(QPalette::HighlightedText, Ui::Hex("#14171c"));
    p.setColor(QPalette::Link, Ui::Blue);
    p.setColor(QPalette::LinkVisited, Ui::Purple);
    // The bevel shades Fusion draws frames, check boxes and scroll bars with.
    p.setColor(QPalette::Light, Ui::Line.lighter(130));
    p.setColor(QPalette::Midlight, Ui::Line);
    p.setColor(QPalette::Mid, Ui::Line);
    p.setColor(QPalette::Dark, Ui::Panel);
    p.setColor(QPalette::Shadow, Ui::Bg.darker(150));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, Ui::Muted);
    p.setColor(QPalette::Disabled, QPalette::Highlight, Ui::Line);
    return p;
}

}  // namespace

App::App(int& argc, char** argv) : QApplication(argc, argv) {
    setStyle(new TipDelayStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    const QPalette palette = DarkPalette();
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
    return app.exec();
}

}  // namespace Tarrow::App
