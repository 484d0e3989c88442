#pragma once
// One page's verified citations against its Search Console position, day by day: a green line
// of citations with a dot per cited day coloured by how surely a click came through a citation,
// the position in blue, a dashed amber mark at the page's last change and a hover box per dot.

#include "app/intelligence/charts.h"

#include "core/store/intersect.h"

#include <QList>
#include <QWidget>

#include <variant>
#include <vector>

class QEvent;
class QMouseEvent;
class QPaintEvent;

namespace Tarrow::App {

// What the intersect chart paints at one size, in painting order, and where its dots answer
// the pointer.
struct IntersectScene {
    struct Stroke {
        QPointF From, To;
        QColor Brush;
        double Width = 1;
        QList<qreal> Dashes;  // on and off lengths in pen widths; empty: solid
    };
    struct Dot {
        QPointF Centre;
        double Radius = 0;
        QColor Brush;
        bool Ring = false;  // a 1-pixel ring in the chart's background
    };
    struct Hot {
        int Point = -1;
        QRectF Rect;
    };
    using Item = std::variant<ChartScene::Fill, Stroke, Dot, ChartScene::Label>;

    std::vector<Item> Items;
    std::vector<Hot> HotAreas;

    // The items of one kind, in painting order.
    template <typename T>
    std::vector<T> All() const {
        std::vector<T> out;
        for (const Item& item : Items)
            if (const T* t = std::get_if<T>(&item)) out.push_back(*t);
        return out;
    }
    void Paint(QPainter& p) const;
};

class IntersectChart : public QWidget {
    Q_OBJECT
public:
    explicit IntersectChart(QWidget* parent = nullptr);

    // Keeps the series (none: an empty one), forgets the hover and redraws.
    void Set(Core::Store::IntersectSeries series = {});
    const Core::Store::IntersectSeries& Data() const { return series_; }
    // The point under the pointer, -1 for none.
    int Hover() const { return hover_; }
    IntersectScene Scene(double width, double height) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    Core::Store::IntersectSeries series_;
    int hover_ = -1;
    std::vector<IntersectScene::Hot> hot_;  // of the last drawing
};

}  // namespace Tarrow::App
