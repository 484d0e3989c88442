// The "Tag pages" flyout and the three flows that fill the page-method manifest. The store owns
// the method files and the tagging itself; the flows only pick, ask, report and refresh.

#include "app/intelligence/tagging.h"
#include "app/shell/dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/menus.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/files.h"
#include "core/base/format.h"
#include "core/store/methods.h"
#include "core/store/paths.h"
#include "core/store/vault.h"

#include <QFileDialog>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace Tarrow::App {

namespace {

namespace fs = std::filesystem;

// The name is fixed, so a folder left behind by an earlier hand edit is met again by the next one.
// PrivateEditFolder handles that case.
constexpr const char* kEditFolder = "qm_manifest_edit";

// The one set of replaced pickers, shared by the flows and SetTagPickersForTests. It is created at
// first use with both functions empty, which means the system dialogs.
TagPickers& Pickers() {
    static TagPickers pickers;
    return pickers;
}

// Qt returns an empty address when the dialog is cancelled, which LocalPath turns into an empty
// path.
QUrl SystemBackupPicker(QWidget* owner, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileUrl(owner, title, QUrl(), filter);
}

QUrl SystemFolderPicker(QWidget* owner, const QString& title) {
    return QFileDialog::getExistingDirectoryUrl(owner, title);
}

// The local path of a picked item; empty when nothing was picked or it is not a local file.
std::string LocalPath(const QUrl& url) {
    // Callers treat an empty path as a cancel, so picking an item on a remote address ends the
    // flow without a message.
    return url.isLocalFile() ? url.toLocalFile().toStdString() : std::string();
}

// Digits without group separators, whatever the user's locale: 1234 gives "1234".
std::string Digits(int64_t n) {
    return Core::Format::Number(n, "F0", Core::Culture::Invariant());
}

// Keeps the order of first appearance, which matters in BackupTagFlow: the hosts added first stand
// first in the question. The comparison is exact, so hosts that differ in letter case both stay.
void AddOnce(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The separator goes before each part but the first: "a" and "b" joined by ", " give "a, b". An
// empty list gives an empty string.
std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : std::string()) + parts[i];
    return out;
}

// Removes the unpacked copy of a backup that was not tagged; only a folder the store made.
void DropExtracted(const Core::Store::BackupResult& backup) {
    // When the store did not unpack anything, Folder is not a temporary copy and must not be
    // touched.
    if (!backup.Extracted) return;
    // A path ending in a slash has an empty filename, so the prefix test below would turn down a
    // folder that should go. The size test leaves a lone "/" as it is.
    std::string name = backup.Folder;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    // The guard in front of a recursive delete: unless the last path component starts with the
    // store's own prefix, nothing is removed.
    if (!fs::path(name).filename().string().starts_with(Core::Store::kBackupPrefix)) return;
    // With an error code the removal does not throw on a file system error; the copy then stays
    // and the flow still ends quietly.
    std::error_code ec;
    fs::remove_all(name, ec);
}

// The working folder of the hand edit, private to this user: a name in the shared temporary
// folder that someone else holds (or a link) is refused rather than written through.
std::string PrivateEditFolder() {
    const std::string path = Core::Paths::Join(fs::temp_directory_path().string(), kEditFolder);
    // mkdir creates the folder and sets its mode in one step, so there is no moment at which
    // others could enter it. It also fails if the name is taken, even by a link, which leads to
    // the checks below.
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST) throw std::system_error(errno, std::generic_category(), "cannot create " + path);
    struct stat st {};
    // lstat describes a link itself and does not follow it, so a link to a directory fails the
    // S_ISDIR test. With stat it would pass as the directory it points to.
    if (::lstat(path.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot use " + path);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw std::runtime_error(path + " exists and is not a private folder of this user");
    // A folder that already existed may carry a wider mode. It is narrowed before any decrypted
    // text is written into it.
    if (::chmod(path.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot protect " + path);
    return path;
}

// The plain text of a method file of the data folder, without a byte-order mark.
std::string PlainText(std::string_view name) {
    std::string text =
        Core::Vault::ReadMaybeSealed(Core::Paths::Join(Core::Paths::Data(), std::string(name)));
    // Only a mark at the very start is cut, three bytes in UTF-8. The working copy then begins
    // with the JSON itself.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

// The starting key, saved by MethodEditFlow only when there is no key file yet. The codes are
// strings because the manifest refers to them as text.
Core::MethodKey DefaultKey() {
    Core::MethodKey key;
    const std::pair<const char*, const char*> codes[] = {
        {"1", "seo"},    {"2", "geo"},       {"3", "evidence-massage"}, {"4", "structural-massage"},
        {"5", "schema"}, {"6", "freshness"}, {"7", "internal-links"}};
    for (const auto& [code, label] : codes) key.insert_or_assign(code, std::string(label));
    return key;
}

// A starting manifest with one sample page for each property of the last refresh, so that the user
// sees the shape to follow. Its codes "2" and "3" are geo and evidence-massage in DefaultKey.
// Without properties the manifest is empty.
Core::Manifest DefaultManifest(const MainWindow& w) {
    Core::Manifest manifest;
    for (const Core::Store::SiteRow& site : w.LastTarrow.Sites) {
        Core::StrListMap pages;
        pages.insert_or_assign("/example-page.html", Core::StrList{std::string("2"), std::string("3")});
        manifest.insert_or_assign(site.Host, std::move(pages));
    }
    return manifest;
}

bool IsFile(const std::string& path) {
    // The error code keeps a failed lookup from throwing; it counts as no file. A directory of
    // that name is not a file either.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// An item: the title with its note; its flow runs once the menu is gone, so its picker does not
// open over a closing popup.
void AddItem(Menus::Flyout& menu, const QString& title, const QString& note, void (*flow)(MainWindow&),
             MainWindow& w) {
    // The lambda only stores which flow to run. Flyout::Exec hands it back to TagMenu, which calls
    // it. It holds the window by reference, so it must not outlive the window.
    menu.Add(
        Menus::WithNote(Menus::ItemText(title, 12, Ui::Ink, 400), note), "tagMenuItem",
        [flow, &w] { flow(w); }, 6);
}

// What a tagging run that changed nothing says instead of its success paragraph.
std::string NothingTagged(const Core::Store::TagScan& scan) {
    // Tells an empty folder from pages that were read but not written. The second text is only
    // true for a scan with Tagged at 0, which the callers check first.
    if (scan.Scanned == 0)
        return "No page was tagged: no HTML page was found there. Pick the folder the site is served "
               "from (its docroot), with the site's .html files in it.";
    return "No page was tagged: none of the pages read could be written to the manifest, so the methods "
           "tab still shows the tags it had.";
}

}  // namespace

TagPickers SetTagPickersForTests(TagPickers pickers) {
    // The old pair is handed back, so a test can put it in place again when it is done.
    return std::exchange(Pickers(), std::move(pickers));
}

void MainWindow::TagMenu() {
    // Without a button the menu is anchored to the window itself.
    QWidget* anchor = TagButton ? static_cast<QWidget*>(TagButton) : this;
    Menus::Flyout menu(this, "tagMenu");
    AddItem(menu, QStringLiteral("From a site backup  📦"),
            QStringLiteral("drop a .zip backup — finds the docroot and host for you"), &BackupTagFlow, *this);
    AddItem(menu, QStringLiteral("From a local site folder  ⟳"),
            QStringLiteral("point at an unzipped docroot"), &AutoTagFlow, *this);
    menu.AddSeparator();
    AddItem(menu, QStringLiteral("Edit key + manifest  ↗"),
            QStringLiteral("open the plain-JSON files by hand"), &MethodEditFlow, *this);
    // Exec returns once the menu has closed, and its result is empty when no item was chosen.
    // Calling the flow here, and not from inside the menu, is what keeps its dialogs clear of the
    // popup.
    if (const auto chosen = menu.Exec(anchor)) chosen();
}

// Works in up to two steps. TagFromBackup may find the property and tag at once; if it can't
// settle on one, the user is asked and ConfirmBackup tags the same unpacked backup under the
// chosen host. Errors of either step are shown in a dialog and end the flow.
void BackupTagFlow(MainWindow& w) {
    // The two branches differ in type, so the result is a temporary std::function holding a copy,
    // which the const reference keeps alive to the end of the flow.
    const auto& pick = Pickers().Backup ? Pickers().Backup : SystemBackupPicker;
    const std::string path = LocalPath(
        pick(&w, QStringLiteral("Pick a site backup (.zip)"), QStringLiteral("Site backup (*.zip)")));
    if (path.empty()) return;

    Core::Store::BackupResult backup;
    try {
        // No host is given, which leaves it to the store to work one out from the backup.
        backup = Core::Store::TagFromBackup(path, std::nullopt);
    } catch (const std::exception& e) {
        Dialogs::Say(&w, "Backup scan failed", e.what());
        return;
    }
    // Both conditions must hold for the run to count as settled: a result without a host goes on
    // to the question even if NeedsHost is not set.
    if (!backup.NeedsHost && !backup.Host.empty()) {
        const Core::Store::TagScan scan = backup.Scan.value_or(Core::Store::TagScan{});
        Dialogs::Say(&w, "Tagged from backup",
                     backup.Host + ": tagged " + Digits(scan.Tagged) + " of " + Digits(scan.Scanned) +
                         (scan.Tagged > 0 ? std::string(" pages from the backup's real content, every page "
                                                        "including controls. Re-open the methods tab to see "
                                                        "cite rates.")
                                          : " pages.\n\n" + NothingTagged(scan)));
        w.Refresh();
        return;
    }

    // Hosts found in the backup come first, then the known properties, each once. Candidates a and
    // b with known sites b and c give the choices a, b, c.
    std::vector<std::string> choices;
    for (const std::string& host : backup.Candidates) AddOnce(choices, host);
    for (const Core::Store::SiteRow& site : w.LastTarrow.Sites) AddOnce(choices, site.Host);
    std::string host;
    // A single choice is taken without asking, and with no choice at all the host stays empty,
    // which ends the flow below. A cancelled question leaves it empty too.
    if (choices.size() < 2) {
        if (!choices.empty()) host = choices.front();
    } else {
        // Names only what the backup itself suggested, although the list offers the known
        // properties as well.
        const std::string detected = backup.Candidates.empty() ? "none" : Joined(backup.Candidates, ", ");
        const std::optional<std::string> picked = Dialogs::Choose(
            &w, "Which property is this backup?",
            "Found docroot with pages, but wasn't sure which site.\n\nDetected: " + detected, choices);
        if (picked) host = *picked;
    }
    // Ending without tagging leaves no unpacked copy of the owner's site in the temporary folder.
    if (host.empty()) {
        DropExtracted(backup);
        return;
    }

    Core::Store::TagScan scan;
    try {
        // Uses the result of the first step, so the zip is not picked again.
        scan = Core::Store::ConfirmBackup(backup, host);
    } catch (const std::exception& e) {
        Dialogs::Say(&w, "Backup scan failed", e.what());
        return;
    }
    Dialogs::Say(
        &w, "Tagged from backup",
        host + ": tagged " + Digits(scan.Tagged) + " of " + Digits(scan.Scanned) +
            (scan.Tagged > 0 ? std::string(" pages from the backup's real content. Re-open the methods "
                                           "tab to see the breakdown.")
                             : " pages.\n\n" + NothingTagged(scan)));
    w.Refresh();
}

void AutoTagFlow(MainWindow& w) {
    // The property selected in the window is the one tagged. With all properties shown, the first
    // one of the last refresh is taken, and with none known the flow ends before a picker opens.
    std::string host = w.Filter;
    if (host.empty() || host == MainWindow::kAllProperties)
        host = w.LastTarrow.Sites.empty() ? std::string() : w.LastTarrow.Sites.front().Host;
    if (host.empty()) return;

    const auto& pick = Pickers().Folder ? Pickers().Folder : SystemFolderPicker;
    // The title names the host, because the folder's pages will be recorded under it whatever the
    // folder holds.
    const std::string folder = LocalPath(pick(&w, QStringLiteral("Pick the local site folder for ") +
                                                      Ui::Q(host) + QStringLiteral(" (its docroot)")));
    if (folder.empty()) return;

    Core::Store::TagScan scan;
    try {
        scan = Core::Store::AutoTagSite(host, folder);
    } catch (const std::exception& e) {
        Dialogs::Say(&w, "Scan failed", e.what());
        return;
    }
    Dialogs::Say(
        &w, "Pages tagged from content",
        "Read " + Digits(scan.Scanned) + " pages under " + host +
            " and tagged each from what's actually on it (not its folder). " + Digits(scan.Tagged) +
            " written to the manifest.\n\n" +
            (scan.Tagged > 0 ? std::string("Every page now carries verified method codes — controls "
                                           "included: a page with nothing added is tagged baseline, "
                                           "which is itself a measured condition. Reopen the methods "
                                           "tab to see cite rates computed from real tags.")
                             : NothingTagged(scan)));
    w.Refresh();
}

// Makes sure both method files exist, writes decrypted copies to a private folder, opens it and
// waits in a dialog while the user edits. Re-seal reads the copies back into the store; Cancel
// leaves the stored files alone. The folder is removed either way.
void MethodEditFlow(MainWindow& w) {
    std::string folder;
    try {
        const std::string data = Core::Paths::EnsureData();
        // Missing files are created first, because PlainText reads both of them further down.
        if (!IsFile(Core::Paths::Join(data, std::string(Core::Store::kMethodKeyFile))))
            Core::Store::SaveMethodKey(DefaultKey());
        if (!IsFile(Core::Paths::Join(data, std::string(Core::Store::kManifestFile))))
            Core::Store::SaveManifest(DefaultManifest(w));
        // Set only once the folder has been accepted. If PrivateEditFolder refuses it, the
        // variable stays empty and the handler below does not delete a folder that belongs to
        // someone else.
        folder = PrivateEditFolder();
        for (const std::string_view name : {Core::Store::kMethodKeyFile, Core::Store::kManifestFile})
            Core::Files::WriteWhole(Core::Paths::Join(folder, std::string(name)), PlainText(name));
    } catch (const std::exception& e) {
        Dialogs::Say(&w, "Edit method manifest",
                     std::string("Could not prepare the working copy: ") + e.what());
        if (!folder.empty()) {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
        // Default files may have been saved before the failure, so the window is refreshed here as
        // well.
        w.Refresh();
        return;
    }

    Dialogs::Open(folder);
    const bool reseal = Dialogs::Confirm(
        &w, "Edit method manifest",
        "The manifest and key are encrypted at rest on this machine. A decrypted working copy has been put "
        "in a temporary folder and opened:\n\n" +
            folder +
            "\n\nEdit page-methods.json (page → method codes) and/or method-key.json, save them, then press "
            "Re-seal to encrypt them back into place. Nothing here touches the live web.",
        "Re-seal", "Cancel");
    if (reseal) {
        try {
            // The edited manifest is read in full before SaveManifest is called, so a copy that
            // can't be read leaves the stored manifest as it was. The key comes second and is not
            // reached if the manifest fails.
            Core::Store::SaveManifest(Core::Store::LoadManifestFromPlain(
                Core::Paths::Join(folder, std::string(Core::Store::kManifestFile))));
            Core::Store::SaveMethodKeyFromPlain(
                Core::Paths::Join(folder, std::string(Core::Store::kMethodKeyFile)));
        } catch (const std::exception& e) {
            Dialogs::Say(&w, "Re-seal failed", e.what());
        }
    }
    // An editor that still holds a file open may keep the folder; it is then left behind.
    std::error_code ec;
    // Reached after Re-seal, a failed Re-seal and Cancel alike, so decrypted text does not stay on
    // disk longer than the dialog.
    fs::remove_all(folder, ec);
    w.Refresh();
}

}  // namespace Tarrow::App
