// The toolbar's property filter and view flyouts, and the custom view form behind "Custom…".
// Both flyouts are built anew at every opening from the last refresh and the stored view; a
// pick changes the filter or the stored view and refreshes the window.

#include "app/shell/dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/menus.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"
#include "core/facade/demo.h"
#include "core/store/views.h"

#include <QCheckBox>
#include <QDialog>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::App {

namespace {

// Every label starts with a mark of the same width, so the labels line up.
const QString kMark = QStringLiteral("✓  ");
const QString kNoMark = QStringLiteral("     ");
constexpr std::string_view kMiddleDot = "\xC2\xB7";

// The part of a tab name before its first middle dot, trimmed ("events · the ballots" -> "events").
std::string ShortTab(std::string_view tab) {
    return std::string(Core::Text::Trim(tab.substr(0, tab.find(kMiddleDot))));
}

std::string Cites(int64_t n) {
    return Core::Format::Number(n, "N0", Core::Culture::Invariant()) + " cites";
}

// An item: the marked label and, when there is one, a note. Picking it records its index.
void AddItem(Menus::Flyout& menu, const QString& label, const QString& note, bool selected, int weight,
             int index, int& chosen) {
    TextBlock* text =
        Menus::ItemText((selected ? kMark : kNoMark) + label, 12, selected ? Ui::Ink : Ui::Muted, weight);
    menu.Add(Menus::WithNote(text, note), "menuItem", [index, &chosen] { chosen = index; });
}

// Lets the user pick the tabs of a custom view and stores it; a cancel changes nothing.
void CustomViewFlow(MainWindow& window) {
    const auto& presets = Core::Store::ViewPresets();
    const auto all = presets.find(std::string(Core::Store::kAllView));
    if (all == presets.end()) return;
    const std::vector<std::string>& tabs = all->second;

    const std::string view = Core::Store::LoadView();
    std::vector<std::string> ticked;
    if (std::string_view(view).starts_with(Core::Store::kCustomView)) {
        for (std::string_view piece :
             Core::Text::Split(std::string_view(view).substr(Core::Store::kCustomView.size()), '|'))
            if (!piece.empty()) ticked.emplace_back(piece);
    } else {
        ticked = tabs;
    }

    const auto picked = Dialogs::PickTabs(&window, tabs, ticked);
    if (!picked) return;
    std::string stored(Core::Store::kCustomView);
    for (size_t i = 0; i < picked->size(); ++i) {
        if (i > 0) stored += '|';
        stored += (*picked)[i];
    }
    Core::Store::SaveView(stored);
    window.Refresh();
}

}  // namespace

void MainWindow::PropMenu() {
    // Every property of the store, whatever the filter.
    const std::vector<Core::Store::SiteRow> rows = LastTarrow.Sites;
    const bool demo = Core::Demo::On();
    std::vector<std::string> values{kAllProperties};
    int chosen = -1;
    Menus::Flyout menu(this, "propMenu");

    int64_t total = 0;
    for (const auto& row : rows) total += row.Citations;
    const bool allSelected = Filter == kAllProperties;
    AddItem(menu, Ui::Q(kAllProperties), rows.empty() ? QString() : Ui::Q(Cites(total)), allSelected,
            allSelected ? 700 : 400, 0, chosen);
    if (!rows.empty()) menu.AddSeparator();
    for (const auto& row : rows) {
        const std::string label = demo ? Core::Demo::Host(row.Host) : row.DisplayName.value_or(row.Host);
        const bool selected = Filter == row.Host;
        AddItem(menu, Ui::Q(label), Ui::Q(Cites(row.Citations)), selected, selected ? 700 : 400,
                static_cast<int>(values.size()), chosen);
        values.push_back(row.Host);
    }
    if (rows.empty()) {
        menu.AddDisabled(Menus::ItemText(QStringLiteral("nothing scanned yet"), 11, Ui::Dim, 400),
                         "menuItem");
    }

    if (const auto pick = menu.Exec(PropButton)) pick();
    if (chosen < 0) return;
    Filter = values[static_cast<size_t>(chosen)];
    Refresh();
}

void MainWindow::ViewMenu() {
    const std::string view = Core::Store::LoadView();
    std::vector<std::string> names;
    int chosen = -1;
    Menus::Flyout menu(this, "viewMenu");

    for (const auto& [name, tabs] : Core::Store::ViewPresets()) {
        std::string note;
        for (const std::string& tab : tabs) {
            if (!note.empty()) note += " \xC2\xB7 ";
            note += ShortTab(tab);
        }
        const bool selected = view == name;
        AddItem(menu, Ui::Q(name), Ui::Q(note), selected, selected ? 700 : 400,
                static_cast<int>(names.size()), chosen);
        names.push_back(name);
    }
    menu.AddSeparator();
    const int custom = static_cast<int>(names.size());
    AddItem(menu, QStringLiteral("Custom…"), QStringLiteral("pick your own tabs, they persist"),
            std::string_view(view).starts_with(Core::Store::kCustomView), 400, custom, chosen);

    if (const auto pick = menu.Exec(ViewButton)) pick();
    if (chosen < 0) return;
    if (chosen == custom) {
        CustomViewFlow(*this);
        return;
    }
    Core::Store::SaveView(names[static_cast<size_t>(chosen)]);
    Refresh();
}

}  // namespace Tarrow::App
