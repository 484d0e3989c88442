/*
 * Measuring and placing share one pass, Arrange, so the height reported for a width matches the
 * lines later laid out at that width. heightForWidth runs it without moving anything; setGeometry
 * runs it to position the items. The layout owns what addItem receives until takeAt hands it out,
 * and the destructor deletes the rest.
 */
#include "app/shell/flow_layout.h"

#include <algorithm>
#include <vector>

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
    // The null past the end is what stops the destructor's loop.
    return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    return Arrange(QRect(0, 0, width, 0), false);
}

void FlowLayout::setGeometry(const QRect& r) {
    QLayout::setGeometry(r);
    Arrange(r, true);
}

QSize FlowLayout::sizeHint() const {
    const int gap = std::max(0, spacing());
    int w = 0, h = 0, n = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        w += s.width() + (n++ > 0 ? gap : 0);
        h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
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
    const int gap = std::max(0, spacing());
    struct Placed {
        QLayoutItem* item;
        QRect at;
    };
    std::vector<Placed> line;
    int x = area.x(), y = area.y(), height = 0;
    // Placing waits until a line is complete, because centring needs the height of its tallest
    // item.
    const auto finish = [&] {
        if (apply)
            for (Placed& p : line) {
                if (centred_) p.at.moveTop(y + (height - p.at.height()) / 2);
                p.item->setGeometry(p.at);
            }
        line.clear();
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        QSize s = item->sizeHint();
        if (item->hasHeightForWidth()) s.setHeight(item->heightForWidth(s.width()));
        // An item wider than the area still gets a line of its own. With width 100 and gap 10, a
        // 50 wide item puts the next at 60: 40 wide fits exactly, 41 wraps.
        if (!line.empty() && x + s.width() > area.x() + area.width()) {
            finish();
            x = area.x();
            y += height + gap;
            height = 0;
        }
        line.push_back({item, QRect(QPoint(x, y), s)});
        x += s.width() + gap;
        height = std::max(height, s.height());
    }
    finish();
    // The top margin is already in y, so only the bottom one is added; without visible items the
    // result is both margins.
    return y + height - r.y() + m.bottom();
}

}  // namespace Tarrow::App
