// What the toolbar's flyouts share: the dark QMenu, rows of widgets that paint their own hover,
// showing below an anchor, and picks that run only once the flyout has closed.

#pragma once

#include "app/shell/widgets.h"

#include <QColor>
#include <QMenu>
#include <QString>
#include <QWidgetAction>

#include <functional>
#include <memory>

namespace Tarrow::App::Menus {

// A flyout built anew at every opening. A pick stores its act and closes the menu; the act is
// handed back by Exec once the menu is gone, so a dialog it opens does not sit on top of a
// closing popup.
class Flyout {
public:
    Flyout(QWidget* parent, const char* name);
    Flyout(const Flyout&) = delete;
    Flyout& operator=(const Flyout&) = delete;

    QMenu* Menu() const { return menu_.get(); }

    // A row named `name` around content, `padding` above and below. With an act, picking the row
    // chooses it (also when the action is triggered without the mouse).
    QWidgetAction* Add(QWidget* content, const char* name, std::function<void()> act = {}, int padding = 5);
    // A row that shows but cannot be picked: a header or a "nothing yet" line.
    QWidgetAction* AddDisabled(QWidget* content, const char* name);
    void AddSeparator();

    // Shows the flyout below the anchor, left edges aligned, waits until it has closed, deletes it
    // and gives the picked act (empty when nothing was picked).
    std::function<void()> Exec(QWidget* anchor);

private:
    std::unique_ptr<QMenu> menu_;
    std::function<void()> chosen_;
};

// The label of a row, named so that flows and tests find it.
TextBlock* ItemText(const QString& text, double size, const QColor& brush, int weight = 400);
// The small dim note beside a label.
TextBlock* ItemNote(const QString& text);
// A label with its note beside it; an empty note adds nothing.
Stack* WithNote(TextBlock* label, const QString& note);

}  // namespace Tarrow::App::Menus
