// The sitemap flow: each dropped sitemap is compared with the one seen last for its property,
// the owner labels what changed, and the changes become change records in the store. The flow
// runs after staging has returned and waits at each of its dialogs.

#include "app/shell/dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/facade/api.h"

#include <QPointer>
#include <QTimer>

#include <exception>
#include <filesystem>

namespace Tarrow::App {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFailureTitle = "Sitemap";

std::string FileName(const std::string& path) {
    return fs::path(path).filename().string();
}

std::string Count(int64_t n) {
    return Core::Format::Number(n, "0", Core::Culture::Invariant());
}

bool NoDifferences(const Core::Api::SitemapPreview& p) {
    return p.Added == 0 && p.Changed == 0 && p.Deleted == 0;
}

// A file that is gone, or holds bytes but gives no text, is damaged rather than merely empty.
bool Unreadable(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return true;
    return size > 0 && Core::Api::ReadSitemapText(path).empty();
}

// Shows why the flow ends at this sitemap, and that those after it were not offered.
void Fail(MainWindow* window, const std::string& message, bool more) {
    if (window)
        Dialogs::Say(window, kFailureTitle,
                     more ? message + "\n\nThe sitemaps after it were not read." : message);
}

// Handles one sitemap; false when the flow has to end here.
bool OneSitemap(const QPointer<MainWindow>& self, const std::string& path, bool more) {
    const std::optional<Core::Api::SitemapPreview> preview = Core::Api::PreviewSitemap(path);
    if (!preview || preview->Host.empty()) {
        if (!Unreadable(path)) return true;  // no pages or no host: nothing to offer
        Fail(self,
             FileName(path) +
                 "\n\nThis file could not be read as a sitemap. It may be damaged, or too large once "
                 "unpacked.",
             more);
        return false;
    }
    const std::string& host = preview->Host;
    if (!preview->Refused.empty()) {
        // Said before any labelling: the store would not keep the commit.
        Dialogs::Say(self, kFailureTitle, FileName(path) + "\n\n" + preview->Refused);
        return !self.isNull();
    }
    if (NoDifferences(*preview)) {
        Dialogs::Say(
            self, "No changes",
            host + "\n\nThis sitemap matches the last one seen -- nothing added, changed, or deleted.");
        return !self.isNull();
    }

    const std::optional<std::vector<std::string>> labels = Dialogs::ChangeLabels(
        self, host, preview->Added, preview->Changed, preview->Deleted, Core::Api::KnownLabels());
    if (!self) return false;
    if (!labels) return true;

    Core::Api::CommitSitemap(path, *labels);
    // The refresh would write the staged-file count over the outcome, so the outcome goes last.
    self->Refresh();
    self->StatusText->setText(Ui::Q("flagged " + Count(preview->Changed) + " changed / " +
                                    Count(preview->Added) + " added / " + Count(preview->Deleted) +
                                    " retired on " + host));
    return true;
}

void Refreshed(const QPointer<MainWindow>& self) {
    try {
        if (self) self->Refresh();
    } catch (...) {
        // The window keeps its last figures; the failure has been shown already.
    }
}

void RunSitemaps(const QPointer<MainWindow>& self, const std::vector<std::string>& sitemaps) {
    for (size_t i = 0; i < sitemaps.size(); ++i) {
        if (!self) return;
        const std::string& path = sitemaps[i];
        const bool more = i + 1 < sitemaps.size();
        try {
            if (OneSitemap(self, path, more)) continue;
        } catch (const std::exception& e) {
            Fail(self, FileName(path) + "\n\n" + e.what(), more);
        } catch (...) {
            Fail(self, FileName(path) + "\n\nThis sitemap could not be handled.", more);
        }
        Refreshed(self);
        return;
    }
}

}  // namespace

void MainWindow::IngestSitemaps(const std::vector<std::string>& sitemaps) {
    // Staging returns first; the flow then pauses at each dialog while the window stays alive.
    QPointer<MainWindow> self(this);
    QTimer::singleShot(0, this, [self, sitemaps] { RunSitemaps(self, sitemaps); });
}

}  // namespace Tarrow::App
