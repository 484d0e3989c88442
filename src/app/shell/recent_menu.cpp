// The toolbar's "Recent" flyout: one click stages a file without a file dialog. It lists the
// newest files of the folder the owner took files from last (or of Downloads) and the files
// added lately, then "Browse..." and, for two or more newest files, an entry that adds them all.
// It is built anew at every opening and keeps no state.

#include "app/shell/main_window.h"
#include "app/shell/menus.h"
#include "app/shell/ui.h"

#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"
#include "core/facade/recents.h"
#include "core/store/paths.h"

#include <QWidgetAction>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::App {

namespace {

constexpr int kNewest = 8;
constexpr size_t kRecent = 8;

// The path with a leading home folder shown as "~". Only a whole folder name counts, so a
// sibling such as /home/kxy is not taken for /home/kx.
std::string Shorten(const std::string& path) {
    std::string home = Core::Paths::Home();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home.empty() || home == "/" || !Core::Text::StartsWithIgnoreCase(path, home)) return path;
    const std::string rest = path.substr(home.size());
    if (!rest.empty() && rest.front() != '/') return path;
    return "~" + rest;
}

// A short age of a local time; a time in the future counts as just now.
std::string Ago(Core::Time::Instant when) {
    const double minutes = std::chrono::duration<double>(Core::Clock::LocalNow() - when).count() / 60.0;
    const double hours = minutes / 60.0;
    const double days = hours / 24.0;
    auto whole = [](double v) { return std::to_string(static_cast<int64_t>(std::floor(v))); };
    if (minutes < 1) return "just now";
    if (minutes < 60) return whole(minutes) + "m ago";
    if (hours < 24) return whole(hours) + "h ago";
    if (days < 7) return whole(days) + "d ago";
    return Core::Format::Date(when, "MMM d", Core::Culture::Invariant());
}

// Builds the flyout's items.
class Builder {
public:
    explicit Builder(Menus::Flyout& menu) : menu_(menu) {}

    void Header(const QString& text) {
        menu_.AddDisabled(Menus::ItemText(text, 10, Ui::Dim), "recentHeader");
    }

    void File(const Core::Recents::Entry& entry, std::function<void()> act) {
        TextBlock* name =
            Menus::ItemText(Ui::Q(std::filesystem::path(entry.Path).filename().string()), 12, Ui::Ink);
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        TextBlock* age = Menus::ItemNote(Ui::Q(Ago(entry.Used)));
        age->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QWidgetAction* action = menu_.Add(Ui::Row({name, age}), "recentFile", std::move(act));
        Ui::Tip(action->defaultWidget(), Ui::Q(entry.Path));
    }

    void Item(const QString& text, const QColor& brush, const char* name, std::function<void()> act) {
        menu_.Add(Menus::ItemText(text, 12, brush), name, std::move(act));
    }

private:
    Menus::Flyout& menu_;
};

}  // namespace

void MainWindow::RecentMenu(QWidget* anchor) {
    if (!anchor) anchor = this;
    const std::vector<std::string> folders = Core::Recents::Folders();
    const std::string folder = folders.empty() ? Core::Recents::Downloads() : folders.front();
    const std::vector<Core::Recents::Entry> newest = Core::Recents::NewestIn(folder, kNewest);
    std::vector<Core::Recents::Entry> recent = Core::Recents::Files();
    if (recent.size() > kRecent) recent.resize(kRecent);

    Menus::Flyout menu(this, "recentMenu");
    Builder items(menu);
    auto stageOne = [this](const std::string& path) { return [this, path] { Stage({path}); }; };

    if (!newest.empty()) {
        items.Header(QStringLiteral("newest in  ") + Ui::Q(Shorten(folder)));
        for (const auto& entry : newest) items.File(entry, stageOne(entry.Path));
    }
    if (!recent.empty()) {
        if (!menu.Menu()->actions().isEmpty()) menu.AddSeparator();
        items.Header(QStringLiteral("recently added"));
        for (const auto& entry : recent) items.File(entry, stageOne(entry.Path));
    }
    if (!menu.Menu()->actions().isEmpty()) menu.AddSeparator();
    items.Item(QStringLiteral("Browse..."), Ui::Ink, "recentBrowse", [this] { PickFiles(); });
    if (newest.size() >= 2) {
        std::vector<std::string> paths;
        for (const auto& entry : newest) paths.push_back(entry.Path);
        items.Item(QStringLiteral("Add all %1 newest").arg(newest.size()), Ui::Green, "recentAddAll",
                   [this, paths] { Stage(paths); });
    }

    if (const auto chosen = menu.Exec(anchor)) chosen();
}

}  // namespace Tarrow::App
