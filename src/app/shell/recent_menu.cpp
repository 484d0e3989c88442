// The toolbar's "Recent" flyout: one click stages a file without a file dialog. It lists the
// newest files of the folder the owner took files from last (or of Downloads) and the files
// added lately, then "Browse..." and, for two or more newest files, an entry that adds them all.
// It is built anew at every opening and keeps no state.

#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"
#include "core/facade/recents.h"
#include "core/store/paths.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QWidgetAction>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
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

// One row of the flyout. It takes no mouse button itself, so a click reaches the menu, which
// triggers the row's action; the menu does not paint widget rows, so the row shows its own hover.
class RecentRow : public QWidget {
public:
    RecentRow(QWidget* content, const char* name) {
        setObjectName(name);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 5, 18, 5);
        layout->addWidget(content);
    }

protected:
    void enterEvent(QEnterEvent* e) override {
        hover_ = true;
        update();
        QWidget::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        hover_ = false;
        update();
        QWidget::leaveEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        if (!hover_ || !isEnabled()) return;
        QPainter(this).fillRect(rect(), Ui::Line);
    }

private:
    bool hover_ = false;
};

// Builds the flyout's items; a pick stores what to do once the menu has closed, so a picker
// it opens does not sit on top of a closing popup.
class Builder {
public:
    Builder(QMenu* menu, std::function<void()>& chosen) : menu_(menu), chosen_(chosen) {}

    void Header(const QString& text) {
        TextBlock* t = Ui::T(text, 10, Ui::Dim);
        t->setObjectName("menuItemText");
        Add(t, "recentHeader", {})->setEnabled(false);
    }

    void File(const Core::Recents::Entry& entry, const std::function<void()>& act) {
        TextBlock* name = Ui::T(Ui::Q(std::filesystem::path(entry.Path).filename().string()), 12, Ui::Ink);
        name->setObjectName("menuItemText");
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        TextBlock* age = Ui::T(Ui::Q(Ago(entry.Used)), 10, Ui::Dim);
        age->setObjectName("menuItemNote");
        age->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QWidgetAction* action = Add(Ui::Row({name, age}), "recentFile", act);
        Ui::Tip(action->defaultWidget(), Ui::Q(entry.Path));
    }

    void Item(const QString& text, const QColor& brush, const char* name, const std::function<void()>& act) {
        TextBlock* t = Ui::T(text, 12, brush);
        t->setObjectName("menuItemText");
        Add(t, name, act);
    }

private:
    QWidgetAction* Add(QWidget* content, const char* name, const std::function<void()>& act) {
        auto* action = new QWidgetAction(menu_);
        action->setDefaultWidget(new RecentRow(content, name));
        menu_->addAction(action);
        if (act) {
            QObject::connect(action, &QAction::triggered, menu_, [this, act] {
                chosen_ = act;
                menu_->close();
            });
        }
        return action;
    }

    QMenu* menu_;
    std::function<void()>& chosen_;
};

}  // namespace

void MainWindow::RecentMenu(QWidget* anchor) {
    if (!anchor) anchor = this;
    const std::vector<std::string> folders = Core::Recents::Folders();
    const std::string folder = folders.empty() ? Core::Recents::Downloads() : folders.front();
    const std::vector<Core::Recents::Entry> newest = Core::Recents::NewestIn(folder, kNewest);
    std::vector<Core::Recents::Entry> recent = Core::Recents::Files();
    if (recent.size() > kRecent) recent.resize(kRecent);

    std::function<void()> chosen;
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName("recentMenu");
    menu->setStyleSheet(
        QStringLiteral("QMenu#recentMenu { background-color: %1; color: %2; border: 1px solid %3;"
                       " padding: 4px 0px; }"
                       " QMenu#recentMenu::separator { height: 1px; background: %3; margin: 4px 0px; }")
            .arg(Ui::Card.name(), Ui::Ink.name(), Ui::Line.name()));
    Builder items(menu.get(), chosen);
    auto stageOne = [this](const std::string& path) { return [this, path] { Stage({path}); }; };

    if (!newest.empty()) {
        items.Header(QStringLiteral("newest in  ") + Ui::Q(Shorten(folder)));
        for (const auto& entry : newest) items.File(entry, stageOne(entry.Path));
    }
    if (!recent.empty()) {
        if (!menu->actions().isEmpty()) menu->addSeparator();
        items.Header(QStringLiteral("recently added"));
        for (const auto& entry : recent) items.File(entry, stageOne(entry.Path));
    }
    if (!menu->actions().isEmpty()) menu->addSeparator();
    items.Item(QStringLiteral("Browse..."), Ui::Ink, "recentBrowse", [this] { PickFiles(); });
    if (newest.size() >= 2) {
        std::vector<std::string> paths;
        for (const auto& entry : newest) paths.push_back(entry.Path);
        items.Item(QStringLiteral("Add all %1 newest").arg(newest.size()), Ui::Green, "recentAddAll",
                   [this, paths] { Stage(paths); });
    }

    menu->exec(anchor->mapToGlobal(QPoint(0, anchor->height())));
    menu.reset();
    if (chosen) chosen();
}

}  // namespace Tarrow::App
