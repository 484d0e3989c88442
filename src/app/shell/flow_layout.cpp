#include "app/shell/flow_layout.h"

#include <algorithm>

namespace Tarrow::App {

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FlowLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int i) const {
    return items_.value(i);
}

QLayoutItem* FlowLayout::takeAt(int i) {
    return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    return Arrange(QRect(0, 0, width, 0), false);
}

void FlowLayout::setGeometry(const QRect& r) {
    QLayout::setGeometry(r);
    Arrange(r, true);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::Arrange(const QRect& r, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = r.marginsRemoved(m);
    int x = area.x(), y = area.y(), line = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        QSize s = item->sizeHint();
        if (item->hasHeightForWidth()) s.setHeight(item->heightForWidth(s.width()));
        if (x > area.x() && x + s.width() > area.x() + area.width()) {
            x = area.x();
            y += line;
            line = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), s));
        x += s.width();
        line = std::max(line, s.height());
    }
    return y + line - r.y() + m.bottom();
}

}  // namespace Tarrow::App
