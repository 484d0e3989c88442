// The pages and the toolbar's flows that this build of the window does not have: each page is
// empty and each flow does nothing.

#include "app/shell/main_window.h"

#include "app/shell/ui.h"

namespace Tarrow::App {

QWidget* MainWindow::TarrowPage() {
    auto* page = Ui::Col(0, {});
    page->setObjectName("tarrowPage");
    return page;
}

QWidget* MainWindow::IntelPage() {
    auto* page = Ui::Col(0, {});
    page->setObjectName("intelPage");
    return page;
}

void MainWindow::PropMenu() {}
void MainWindow::ViewMenu() {}
void MainWindow::TagMenu() {}
void MainWindow::GearMenu(QWidget*) {}
void MainWindow::ExportCsvFor(const std::string&) {}
void MainWindow::ExportReportFor(const std::string&) {}
void MainWindow::Pulse(QWidget*, double, double) {}
void MainWindow::IngestSitemaps(const std::vector<std::string>&) {}

}  // namespace Tarrow::App
