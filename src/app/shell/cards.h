#pragma once
// The card of one property on THE TARROW page: its verified citations, the last week, the pages
// cited and the visitors sent back, the engines that cite it and how much log the figures rest
// on. The page supplies the actions; a card only wires them to its links and badge.

#include "app/shell/widgets.h"

#include "core/store/queries.h"

#include <QColor>

#include <cstdint>
#include <functional>
#include <string>

namespace Tarrow::App {

// A box whose border is drawn on some sides only (a rule on the left, a line at the bottom).
// Set padding and margin first: SetSides adds the sides to them.
class SideBox : public Box {
    Q_OBJECT
public:
    explicit SideBox(QWidget* parent = nullptr) : Box(parent) {}

    QColor SideBrush() const { return sideBrush_; }
    Thickness Sides() const { return sides_; }
    SideBox* SetSides(const QColor& brush, const Thickness& sides);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor sideBrush_ = Qt::transparent;
    Thickness sides_;
};

namespace Cards {

// Called with the card's host; an empty function means the card offers no such action.
using Action = std::function<void(const std::string& host)>;

// The whole card of one property; change is the marker of the last scan (0: none).
Box* Build(const Core::Store::Card& card, const Action& csv, const Action& report, int64_t change,
           const Action& dismiss, const Action& remove);
// How sure a figure is: 0 verified, 1 settling, anything else an estimate.
Box* MarginPill(int kind);
// The amber badge of a non-zero change; a press on it dismisses the marker.
Box* ChangeBadge(const std::string& host, int64_t change, const Action& dismiss);

}  // namespace Cards
}  // namespace Tarrow::App
