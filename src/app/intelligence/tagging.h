#pragma once
// The flows that fill the page-method manifest: from a zipped site backup, from a local site
// folder and by hand-editing decrypted copies of the two method files. Each runs on the UI
// thread, awaiting its pickers and dialogs, and ends quietly when one of them is cancelled.

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace Tarrow::App {

class MainWindow;

void BackupTagFlow(MainWindow& w);
void AutoTagFlow(MainWindow& w);
void MethodEditFlow(MainWindow& w);

// The pickers of the flows: the backup's open-file picker (title, file-type filter) and the
// folder picker (title). Each gives the chosen item, or an empty address when cancelled.
struct TagPickers {
    std::function<QUrl(QWidget* owner, const QString& title, const QString& filter)> Backup;
    std::function<QUrl(QWidget* owner, const QString& title)> Folder;
};
// Tests replace the pickers so that no system dialog opens; an empty function restores the
// system's. Returns the ones replaced.
TagPickers SetTagPickersForTests(TagPickers pickers);

}  // namespace Tarrow::App
