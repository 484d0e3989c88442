#pragma once
// The charts of the intelligence page paint themselves: each keeps the data of its last Set and
// works out what to draw from that data and its current size at every paint. Cx is the text
// drawing they share: monospace, invariant, left to right, placed by its top left corner.

#include "core/store/fanouts.h"
#include "core/store/queries.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMouseEvent>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace Tarrow::App::Cx {

// A text set in Ui::Mono at one size, weight and brush, measured for placing.
class Formatted {
public:
    Formatted(const QString& text, double size, const QColor& brush, bool bold);

    const QString& Text() const { return text_; }
    const QFont& Font() const { return font_; }
    QColor Brush() const { return brush_; }
    double Size() const { return size_; }
    bool Bold() const { return bold_; }
    double Width() const { return width_; }    // advance of the whole text
    double Height() const { return height_; }  // height of one line

    // Draws the text with its top left corner at (x, y).
    void Draw(QPainter& p, double x, double y) const;

private:
    QString text_;
    QFont font_;
    QColor brush_;
    double size_;
    bool bold_;
    double width_ = 0;
    double height_ = 0;
    double ascent_ = 0;
};

// A formatted text; a null text is the empty text. Bold is weight 700, else 400.
Formatted F(const QString& text, double size, const QColor& brush, bool bold);
// Draws F(text, size, brush, bold) with its top left corner at (x, y).
void Text(QPainter& p, const QString& text, double x, double y, double size, const QColor& brush, bool bold);
// Draws the text at size 12 in Ui::Dim, centred in the box from (0, 0) of that width and height.
void Empty(QPainter& p, double width, double height, const QString& text);

// The background of the plotted charts.
QColor PlotBack();
// The colour of a click tier: yellow certain, orange likely, blue ambiguous, else the green of
// no click (a stored tier outside the known ones included).
QColor TierBrush(Core::Store::ClickTier tier);

}  // namespace Tarrow::App::Cx

namespace Tarrow::App {

// What a chart paints at one size, kept apart from the painting so that it can be checked:
// the fills first, then the lines, then the texts, each in list order.
struct ChartScene {
    struct Fill {
        QRectF Rect;
        QColor Brush;
    };
    struct Stroke {
        QPointF From, To;
        QColor Brush;
        double Width = 1;
        QList<qreal> Dashes = {};  // on and off lengths in pen widths; empty: solid
    };
    struct Label {
        QString Text;
        QPointF At;  // top left corner
        double Size = 12;
        QColor Brush;
        bool Bold = false;
    };
    std::vector<Fill> Fills;
    std::vector<Stroke> Lines;
    std::vector<Label> Texts;

    void Paint(QPainter& p) const;
};

// What a chart whose shapes overlap paints at one size: every item in list order, antialiased.
struct ItemScene {
    // A circle: filled unless Fill is absent, outlined unless Pen is absent.
    struct Circle {
        QPointF Centre;
        double Radius = 0;
        std::optional<QColor> Fill;
        std::optional<QColor> Pen;
        double PenWidth = 1;
    };
    // A filled dot; a ringed one has a 1-pixel ring in the plot background, which keeps
    // neighbouring dots apart.
    struct Dot {
        QPointF Centre;
        double Radius = 0;
        QColor Brush;
        bool Ring = false;
    };
    using Item = std::variant<ChartScene::Fill, ChartScene::Stroke, Circle, Dot, ChartScene::Label>;

    std::vector<Item> Items;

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

// A chart that paints a scene with hot areas (SceneT::HotAreas of SceneT::Hot, each with a Rect)
// and follows the pointer over them: the hot areas of the last painting answer the pointer, the
// cursor is a hand over one, and the chart redraws when what it shows as hovered changes.
template <typename SceneT>
class HoverChart : public QWidget {
public:
    using Hot = typename SceneT::Hot;
    using QWidget::QWidget;

    virtual SceneT Scene(double width, double height) const = 0;

protected:
    // Takes the hot area under the pointer (null: none) as the hovered one; true when that
    // changes what is drawn.
    virtual bool Hover(const Hot* hot) = 0;

    // The first hot area of the last painting that holds the point, or null.
    const Hot* HotAt(const QPointF& at) const {
        for (const Hot& h : hot_)
            if (h.Rect.contains(at)) return &h;
        return nullptr;
    }
    // For new data: the old painting's hot areas belong to what it showed.
    void ForgetHotAreas() { hot_.clear(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        SceneT scene = Scene(width(), height());
        hot_ = std::move(scene.HotAreas);
        scene.Paint(p);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const Hot* hot = HotAt(e->position());
        setCursor(hot ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (Hover(hot)) update();
    }
    void leaveEvent(QEvent*) override {
        if (Hover(nullptr)) update();
    }

private:
    std::vector<Hot> hot_;  // of the last painting
};

// The four-stage page funnel: known, crawled, cited and visited pages as bars over tracks, each
// as wide as its share of the known pages. It takes the available width and a height of 160.
class FunnelBar : public QWidget {
    Q_OBJECT
public:
    explicit FunnelBar(QWidget* parent = nullptr);

    void Set(const Core::Store::Funnel& funnel);
    const Core::Store::Funnel& Data() const { return funnel_; }
    ChartScene Scene(double width) const;

    QSize sizeHint() const override { return {0, 160}; }
    QSize minimumSizeHint() const override { return {0, 160}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Core::Store::Funnel funnel_;
};

// Daily citation bars, oldest day first, one slot per row whatever the dates. The caller gives
// it its height and the layout its width.
class TrendChart : public QWidget {
    Q_OBJECT
public:
    explicit TrendChart(QWidget* parent = nullptr);

    void Set(std::vector<Core::Store::TrendRow> rows);
    const std::vector<Core::Store::TrendRow>& Data() const { return rows_; }
    ChartScene Scene(double width, double height) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::vector<Core::Store::TrendRow> rows_;
};

}  // namespace Tarrow::App
