// The tips window of the toolbar, the gear menu and the first run.

#include "app/shell/main_window.h"

#include "app/shell/dialogs.h"

namespace Tarrow::App {

void MainWindow::ShowTips(bool firstRun) {
    Dialogs::Tips(this, firstRun);
}

}  // namespace Tarrow::App
