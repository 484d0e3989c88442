// The report tabs that this build of the window does not have: each shows an empty control.

#include "app/shell/main_window.h"

namespace Tarrow::App {

namespace {
QWidget* Empty(const char* name) {
    auto* w = new QWidget;
    w->setObjectName(name);
    return w;
}
}  // namespace

QWidget* MainWindow::IntersectPanel() {
    return Empty("intersectTab");
}
QWidget* MainWindow::FanOutTable() {
    return Empty("fanOutTab");
}

}  // namespace Tarrow::App
