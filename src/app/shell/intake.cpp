// Taking files in: drag and drop on the window, the open-file picker, staging, and the tray of
// staged files under the toolbar.

#include "app/shell/dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/facade/api.h"
#include "core/facade/recents.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace Tarrow::App {

namespace {

namespace fs = std::filesystem;

// Holds the replacement set by SetFilePickerForTests, shared by all windows. While it is empty,
// PickFiles uses the system dialog.
MainWindow::FilePicker& Picker() {
    static MainWindow::FilePicker picker;
    return picker;
}

QList<QUrl> SystemPicker(QWidget* owner, const QString& title, const QUrl& start, const QString& filters) {
    return QFileDialog::getOpenFileUrls(owner, title, start, filters);
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Only a regular file can be read as a log, export or sitemap: a pipe or a device would block
// the reader or never end. The type comes from a stat, never an open.

// The regular files directly inside a folder, in the order the file system lists them; the
// names of the other entries (sub-folders aside) go to `left`. A folder that cannot be listed
// gives what was read before the failure.
std::vector<std::string> FilesIn(const std::string& folder, std::vector<std::string>& left) {
    // `left` is added to and not cleared, so Stage can collect the names from several folders in
    // one list.
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code forms report a failure through `ec` instead of throwing, and the loop tests
    // it before touching `it`. Only this level is read; sub-folders are not entered.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        // Follows symbolic links, so a link to a regular file counts as one and a link to a folder
        // is skipped like a folder.
        const fs::file_status status = it->status(typeEc);
        if (typeEc || fs::is_directory(status)) continue;
        if (fs::is_regular_file(status))
            out.push_back(it->path().string());
        else
            left.push_back(it->path().filename().string());
    }
    return out;
}

}  // namespace

// Returns the previous picker so that a test can put it back. The moved-from value is overwritten
// at once on the next line.
MainWindow::FilePicker MainWindow::SetFilePickerForTests(FilePicker picker) {
    FilePicker old = std::move(Picker());
    Picker() = std::move(picker);
    return old;
}

// QDragEnterEvent derives from QDragMoveEvent, so the cast holds for both kinds of event.
bool MainWindow::DragOver(QEvent* e) {
    auto* drag = static_cast<QDragMoveEvent*>(e);
    if (drag->mimeData() && drag->mimeData()->hasUrls()) {
        // Copy is set explicitly, whatever the source proposed, so a drag from a file manager is
        // not offered as a move.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        DropOverlay->show();
        DropOverlay->raise();
    } else {
        drag->setDropAction(Qt::IgnoreAction);
        drag->ignore();
    }
    return true;
}

void MainWindow::DragLeave() {
    DropOverlay->hide();
}

bool MainWindow::Drop(QEvent* e) {
    auto* drop = static_cast<QDropEvent*>(e);
    // Qt sends no leave event after a drop, so the overlay has to be hidden here as well as in
    // DragLeave.
    DropOverlay->hide();
    drop->acceptProposedAction();
    if (!drop->mimeData() || !drop->mimeData()->hasUrls()) return true;
    std::vector<std::string> paths;
    for (const QUrl& url : drop->mimeData()->urls()) {
        const QString local = url.toLocalFile();
        // A URL that is not a local file gives an empty path and is skipped; PickFiles names such
        // entries in a message instead.
        if (!local.isEmpty()) paths.push_back(local.toStdString());
    }
    Stage(paths);
    return true;
}

void MainWindow::PickFiles() {
    const QString filters = QStringLiteral("All files (*);;Logs and GSC exports (* *.log *.gz *.txt *.csv)");
    QUrl start;
    const std::vector<std::string> folders = Core::Recents::Folders();
    if (!folders.empty() && !folders.front().empty()) start = QUrl::fromLocalFile(Ui::Q(folders.front()));
    // The conditional yields a temporary, a copy of the set picker or a wrapper round
    // SystemPicker, and the const reference keeps it alive until the method ends.
    const FilePicker& picker = Picker() ? Picker() : FilePicker(&SystemPicker);
    const QList<QUrl> picked =
        picker(this, QStringLiteral("Add access logs and GSC exports"), start, filters);

    std::vector<std::string> paths;
    QStringList unreadable;
    for (const QUrl& url : picked) {
        const QString local = url.isLocalFile() ? url.toLocalFile() : QString();
        if (!local.isEmpty())
            paths.push_back(local.toStdString());
        else
            unreadable << (url.fileName().isEmpty() ? url.toString() : url.fileName());
    }
    if (!unreadable.isEmpty())
        Dialogs::Say(
            this, "Could not read those files",
            (unreadable.join(QStringLiteral(", ")) +
             QStringLiteral("\n\nThey may be on a cloud drive that has not downloaded them yet, or on a "
                            "network location this app cannot reach. Copy them somewhere local and add "
                            "them again."))
                .toStdString());
    // Readable files are staged even when others were reported above. After a cancelled dialog the
    // list is empty, and Stage then still notes the recents and refreshes.
    Stage(paths);
}

// Sorts the paths in two passes: first folders are opened and anything but regular files is set
// aside, then sitemaps are split from the files to stage. A path that does not exist matches no
// branch and is dropped.
void MainWindow::Stage(const std::vector<std::string>& paths) {
    std::vector<std::string> candidates, left;
    for (const std::string& path : paths) {
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (fs::is_directory(status)) {
            // The files of a folder that are already staged are left out here, before the sitemap
            // test has to look at them.
            for (std::string& file : FilesIn(path, left))
                if (!Contains(Staged, file)) candidates.push_back(std::move(file));
        } else if (fs::is_regular_file(status)) {
            candidates.push_back(path);
        } else if (fs::exists(status)) {
            left.push_back(fs::path(path).filename().string());
        }
    }
    std::vector<std::string> sitemaps;
    for (const std::string& c : candidates) {
        if (Core::Api::IsSitemapFile(c)) {
            sitemaps.push_back(c);
        } else if (!Contains(Staged, c)) {
            // Testing against the growing list also catches repeats within one call: a folder
            // dropped together with a file from it stages that file once. Paths are compared as
            // text, so two spellings of one file count as two.
            Staged.push_back(c);
        }
    }
    if (!sitemaps.empty()) IngestSitemaps(sitemaps);
    Core::Recents::Note(Staged);
    Refresh();
    if (!left.empty()) {
        std::string names;
        for (const std::string& name : left) names += (names.empty() ? "" : ", ") + name;
        // Set after Refresh, so that nothing later in this method replaces the message.
        StatusText->setText(Ui::Q("left out, not a regular file: " + names));
    }
}

void MainWindow::RebuildTray() {
    for (QWidget* chip : TrayStrip->Children()) delete chip;
    Tray->setVisible(!Staged.empty());
    // A copy, so the loop does not depend on Staged staying unchanged while the chips are built.
    const std::vector<std::string> staged = Staged;
    for (const std::string& path : staged) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        auto* remove = new Button;
        remove->SetBackground(Ui::Clear)->SetBorder(Ui::Clear, 0)->SetPadding({4, 0, 4, 0});
        remove->SetContent(Ui::T(QStringLiteral("x"), 11, Ui::Muted));
        remove->setObjectName("trayRemove");
        // `path` is captured by value because the local list is gone by the time of a click. It
        // also means std::erase does not compare against an element it is moving.
        connect(remove, &QAbstractButton::clicked, this, [this, path] {
            std::erase(Staged, path);
            Refresh();
        });
        auto* chip = new Box;
        chip->setObjectName("trayChip");
        chip->SetBackground(Ui::Card)->SetBorder(Ui::Line, 1)->SetCornerRadius(3)->SetPadding({9, 5});
        // If the size could not be read, file_size returns the largest value of its type, so 0 is
        // shown instead.
        chip->SetChild(
            Ui::Row({Ui::T(Ui::Q(fs::path(path).filename().string()), 11, Ui::Ink),
                     Ui::T(Ui::Q(Pretty(ec ? 0 : static_cast<int64_t>(size))), 10, Ui::Dim), remove}));
        Ui::Tip(chip, Ui::Q(path));
        TrayStrip->Add(chip);
    }
    // With a single file its own "x" already does the same.
    if (staged.size() >= 2) {
        auto* clear = Ui::Link(QStringLiteral("clear all"));
        clear->setObjectName("trayClearAll");
        connect(clear, &QAbstractButton::clicked, this, [this] {
            Staged.clear();
            Refresh();
        });
        TrayStrip->Add(clear);
    }
}

// The unit is chosen from the raw byte count and the division comes after: 1572864 is at least
// 1048576, and 1572864 / 1048576 gives "1.5 MB". The invariant culture keeps the decimal point the
// same on every system.
std::string MainWindow::Pretty(int64_t bytes) {
    const Core::Culture& c = Core::Culture::Invariant();
    const double b = static_cast<double>(bytes);
    if (bytes >= 1073741824) return Core::Format::Number(b / 1073741824.0, "0.#", c) + " GB";
    if (bytes >= 1048576) return Core::Format::Number(b / 1048576.0, "0.#", c) + " MB";
    if (bytes >= 1024) return Core::Format::Number(b / 1024.0, "0", c) + " KB";
    // An int64_t needs at most 19 digits and a sign, so 24 characters suffice and to_chars cannot
    // run out of room.
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, bytes).ptr) + " B";
}

}  // namespace Tarrow::App
