/*
 * Builds popup menus whose rows are arbitrary widgets and turns a pick into a function for the
 * caller to run. Flyout::Add puts the content into a hover-painting row and hangs it on a
 * QWidgetAction; triggering that action keeps its function in chosen_ and closes the menu. Exec
 * blocks until the menu has closed, destroys it and hands the function over. A Flyout therefore
 * serves one opening, and its rows have to be added before Exec.
 */
#include "app/shell/menus.h"

#include "app/shell/ui.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <utility>

namespace Tarrow::App::Menus {

namespace {

// One row of a flyout. It takes no mouse button itself, so a click reaches the menu, which
// triggers the row's action; the menu does not paint widget rows, so the row shows its own hover.
class MenuRow : public QWidget {
public:
    MenuRow(QWidget* content, const char* name, int padding) {
        setObjectName(name);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, padding, 18, padding);
        // The layout makes content a child of the row, and the action owns the row, so deleting
        // the menu frees the whole chain.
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

}  // namespace

Flyout::Flyout(QWidget* parent, const char* name) : menu_(std::make_unique<QMenu>(parent)) {
    menu_->setObjectName(name);
    menu_->setStyleSheet(
        QStringLiteral("QMenu#%1 { background-color: %2; color: %3; border: 1px solid %4;"
                       " padding: 4px 0px; }"
                       " QMenu#%1::separator { height: 1px; background: %4; margin: 4px 0px; }")
            .arg(QString::fromLatin1(name), Ui::Card.name(), Ui::Ink.name(), Ui::Line.name()));
}

QWidgetAction* Flyout::Add(QWidget* content, const char* name, std::function<void()> act, int padding) {
    QMenu* menu = menu_.get();
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(new MenuRow(content, name, padding));
    menu->addAction(action);
    if (act) {
        // The raw this holds because the menu is the connection's context object and belongs to
        // the Flyout, so the connection cannot outlast it.
        QObject::connect(action, &QAction::triggered, menu, [this, menu, act = std::move(act)] {
            chosen_ = act;
            menu->close();
        });
    }
    return action;
}

QWidgetAction* Flyout::AddDisabled(QWidget* content, const char* name) {
    QWidgetAction* action = Add(content, name);
    action->setEnabled(false);
    return action;
}

void Flyout::AddSeparator() {
    menu_->addSeparator();
}

std::function<void()> Flyout::Exec(QWidget* anchor) {
    if (!menu_) return {};
    menu_->exec(anchor->mapToGlobal(QPoint(0, anchor->height())));
    // Actions and row widgets handed out by Add die here; a second Exec stops at the check above
    // and gives an empty function.
    menu_.reset();
    return std::exchange(chosen_, {});
}

TextBlock* ItemText(const QString& text, double size, const QColor& brush, int weight) {
    TextBlock* t = Ui::T(text, size, brush, weight);
    t->setObjectName("menuItemText");
    return t;
}

TextBlock* ItemNote(const QString& text) {
    TextBlock* n = Ui::T(text, 10, Ui::Dim, 400);
    n->setObjectName("menuItemNote");
    return n;
}

Stack* WithNote(TextBlock* label, const QString& note) {
    auto* row = new Stack(Qt::Horizontal, 10);
    row->Add(label);
    if (!note.isEmpty()) row->Add(ItemNote(note));
    return row;
}

}  // namespace Tarrow::App::Menus
