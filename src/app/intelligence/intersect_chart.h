#pragma once
// One page's verified citations against its Search Console position, day by day: a green line
// of citations with a dot per cited day coloured by how surely a click came through a citation,
// the position in blue, a dashed amber mark at the page's last change and a hover box per dot.

#include "app/intelligence/charts.h"

#include "core/store/intersect.h"

#include <QRectF>

#include <vector>

namespace Tarrow::App {

// What the intersect chart paints at one size, in painting order, and where its dots answer
// the pointer.
struct IntersectScene : ItemScene {
    using Stroke = ChartScene::Stroke;
    struct Hot {
        int Point = -1;
        QRectF Rect;
    };
    std::vector<Hot> HotAreas;
};

class IntersectChart : public HoverChart<IntersectScene> {
    Q_OBJECT
public:
    explicit IntersectChart(QWidget* parent = nullptr);

    // Keeps the series (none: an empty one), forgets the hover and redraws.
    void Set(Core::Store::IntersectSeries series = {});
    const Core::Store::IntersectSeries& Data() const { return series_; }
    // The point under the pointer, -1 for none.
    int Hover() const { return hover_; }
    IntersectScene Scene(double width, double height) const override;

protected:
    bool Hover(const IntersectScene::Hot* hot) override;

private:
    Core::Store::IntersectSeries series_;
    int hover_ = -1;
};

}  // namespace Tarrow::App
