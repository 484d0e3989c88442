#pragma once
// The fan-out chart: one burst as a row of page dots in pull order, or many bursts as columns of
// dots on a time axis. Each dot is coloured by how surely a Search Console click on that page
// came through a citation; hovering a dot shows the page, pressing it tells the owner.

#include "app/intelligence/charts.h"

#include "core/store/fanouts.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::App {

class Box;
class MainWindow;

// What the fan-out chart paints at one size, in painting order, and where its dots answer the
// pointer.
struct FanOutScene : ItemScene {
    using Stroke = ChartScene::Stroke;
    struct Hot {
        int Burst = -1;
        int Page = -1;
        QRectF Rect;
    };
    std::vector<Hot> HotAreas;
};

class FanOutChart : public HoverChart<FanOutScene> {
    Q_OBJECT
public:
    enum class Mode { Single, Timeline };

    explicit FanOutChart(QWidget* parent = nullptr);

    static QColor TierBrush(Core::Store::ClickTier tier);
    static QString TierPhrase(Core::Store::ClickTier tier);
    // The short page label under a dot: the last path segment without ".html", cut at 20.
    static QString ShortLabel(const std::optional<std::string>& path);

    // Shows one fan-out (none: the empty message); 168 pixels high.
    void SetSingle(std::optional<Core::Store::FanOut> fanOut = std::nullopt);
    // Shows the fan-outs on a time axis in the order given; 268 pixels high.
    void SetTimeline(std::vector<Core::Store::FanOut> fanOuts = {});

    Mode CurrentMode() const { return mode_; }
    const std::optional<Core::Store::FanOut>& Single() const { return single_; }
    const std::vector<Core::Store::FanOut>& Timeline() const { return timeline_; }
    // The dot under the pointer as (fan-out, page); -1 for none. Single mode uses fan-out 0.
    int HoverBurst() const { return hoverBurst_; }
    int HoverPage() const { return hoverPage_; }

    // Called with the fan-out and the stored page path of a pressed dot.
    std::function<void(const Core::Store::FanOut&, const std::string&)> PageClicked;

    FanOutScene Scene(double width, double height) const override;

protected:
    bool Hover(const FanOutScene::Hot* hot) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void ClearHover();

    Mode mode_ = Mode::Single;
    std::optional<Core::Store::FanOut> single_;
    std::vector<Core::Store::FanOut> timeline_;
    int hoverBurst_ = -1;
    int hoverPage_ = -1;
};

// The fan-out tab's drill-down card for one page of one burst; close is called by its close link.
Box* BuildFanDetail(MainWindow& w, const Core::Store::FanOut& fanOut, const std::string& page,
                    std::function<void()> close);
// A page path as a file-name-safe text: "/blog/post/" gives "blog-post", "/" gives "home".
std::string Slug(std::string_view path);

}  // namespace Tarrow::App
