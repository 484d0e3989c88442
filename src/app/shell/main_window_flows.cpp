// The pages and the toolbar's flows that this build of the window does not have: each page is
// empty and each flow does nothing.

#include "app/shell/main_window.h"

#include "app/shell/ui.h"

namespace Tarrow::App {



void MainWindow::NewExperiment() {}
void MainWindow::NewTrial() {}
void MainWindow::ManageWatch() {}

}  // namespace Tarrow::App
