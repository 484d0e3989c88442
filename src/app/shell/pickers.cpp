// The save-file picker of the window, replaceable in tests so that no system dialog opens.

#include "app/shell/main_window.h"

#include <QFileDialog>

namespace Tarrow::App {

namespace {

// Empty until a test sets one, and empty means the system dialog. Being function-local, it is
// built at first use.
MainWindow::SavePicker& Saver() {
    static MainWindow::SavePicker picker;
    return picker;
}

QUrl SystemSaver(QWidget* owner, const QString& title, const QString& suggested, const QString& extension) {
    QFileDialog dialog(owner, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(extension);
    dialog.selectFile(suggested);
    // Cancelling gives an empty URL, which the caller has to read as nothing picked.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty()) return {};
    return dialog.selectedUrls().front();
}

}  // namespace

// Hands back the previous picker so that a test can restore it; passing an empty one brings the
// system dialog back.
MainWindow::SavePicker MainWindow::SetSavePickerForTests(SavePicker picker) {
    SavePicker old = std::move(Saver());
    Saver() = std::move(picker);
    return old;
}

QUrl MainWindow::PickSaveFile(const QString& title, const QString& suggested, const QString& extension) {
    return Saver() ? Saver()(this, title, suggested, extension)
                   : SystemSaver(this, title, suggested, extension);
}

}  // namespace Tarrow::App
