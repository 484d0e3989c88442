// The shared chart text, colours and scene painting, and the two simple charts: the page
// funnel and the daily trend.

#include "app/intelligence/charts.h"

#include "app/shell/ui.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QSizePolicy>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace Tarrow::App {

namespace Cx {

namespace {
// Sizes are device-independent pixels; fonts are set in points, as the text blocks are.
constexpr double kPointsPerPixel = 72.0 / 96.0;
}  // namespace

// Measures the text once, with the same font that Draw uses, so callers can place it by these
// numbers before painting.
Formatted::Formatted(const QString& text, double size, const QColor& brush, bool bold)
    : text_(text.isNull() ? QString("") : text), brush_(brush), size_(size), bold_(bold) {
    font_.setFamilies(Ui::Mono());
    font_.setStyleHint(QFont::Monospace);
    // A size of 12 pixels becomes 9 points. Qt accepts only sizes above zero, so otherwise the
    // font keeps its default size.
    if (size > 0) font_.setPointSizeF(size * kPointsPerPixel);
    font_.setWeight(bold ? QFont::Bold : QFont::Normal);
    font_.setStyle(QFont::StyleNormal);
    font_.setStretch(QFont::Unstretched);
    const QFontMetricsF m(font_);
    width_ = m.horizontalAdvance(text_);
    height_ = m.height();
    ascent_ = m.ascent();
}

void Formatted::Draw(QPainter& p, double x, double y) const {
    p.save();
    p.setFont(font_);
    p.setPen(QPen(brush_));
    p.setLayoutDirection(Qt::LeftToRight);
    // Qt places text by its baseline; adding the ascent turns the caller's top edge into that
    // baseline.
    p.drawText(QPointF(x, y + ascent_), text_);
    p.restore();
}

Formatted F(const QString& text, double size, const QColor& brush, bool bold) {
    return Formatted(text, size, brush, bold);
}

void Text(QPainter& p, const QString& text, double x, double y, double size, const QColor& brush, bool bold) {
    F(text, size, brush, bold).Draw(p, x, y);
}

void Empty(QPainter& p, double width, double height, const QString& text) {
    const Formatted t = F(text, 12, Ui::Dim, false);
    // In a box 400 wide, a text 100 wide starts at 150. A text wider than the box starts left of
    // it and overhangs both sides equally.
    t.Draw(p, width / 2 - t.Width() / 2, height / 2 - t.Height() / 2);
}

QColor PlotBack() {
    return Ui::Hex("#0e1219");
}

QColor TierBrush(Core::Store::ClickTier tier) {
    switch (tier) {
        case Core::Store::ClickTier::Ambiguous:
            return Ui::Blue;
        case Core::Store::ClickTier::CiteLikely:
            return Ui::Orange;
        case Core::Store::ClickTier::CiteCertain:
            return Ui::Yellow;
        default:
            return Ui::Green;
    }
}

}  // namespace Cx

namespace {

void PaintItem(QPainter& p, const ChartScene::Fill& f) {
    // Skips rectangles without area, such as the bar of a stage or day with a count of zero.
    if (!f.Rect.isEmpty()) p.fillRect(f.Rect, f.Brush);
}

void PaintItem(QPainter& p, const ChartScene::Stroke& s) {
    // The flat cap ends the line exactly at its points; QPen's default square cap would add half
    // the pen width at each end.
    QPen pen(s.Brush, s.Width, Qt::SolidLine, Qt::FlatCap);
    if (!s.Dashes.isEmpty()) pen.setDashPattern(s.Dashes);
    p.setPen(pen);
    p.drawLine(s.From, s.To);
}

void PaintItem(QPainter& p, const ItemScene::Circle& c) {
    // Pen and brush are both set every time, absent ones as NoPen and NoBrush, because the painter
    // still holds those of the item before.
    p.setPen(c.Pen ? QPen(*c.Pen, c.PenWidth) : QPen(Qt::NoPen));
    p.setBrush(c.Fill ? QBrush(*c.Fill) : QBrush(Qt::NoBrush));
    p.drawEllipse(c.Centre, c.Radius, c.Radius);
}

void PaintItem(QPainter& p, const ItemScene::Dot& d) {
    // A dot is a filled circle, so both kinds share one drawing path.
    PaintItem(p, ItemScene::Circle{d.Centre, d.Radius, d.Brush,
                                   d.Ring ? std::optional<QColor>(Cx::PlotBack()) : std::nullopt, 1});
}

void PaintItem(QPainter& p, const ChartScene::Label& t) {
    Cx::Text(p, t.Text, t.At.x(), t.At.y(), t.Size, t.Brush, t.Bold);
}

}  // namespace

void ChartScene::Paint(QPainter& p) const {
    for (const Fill& f : Fills) PaintItem(p, f);
    for (const Stroke& s : Lines) PaintItem(p, s);
    for (const Label& t : Texts) PaintItem(p, t);
}

void ItemScene::Paint(QPainter& p) const {
    // Keeps the antialiasing, pens and brushes set here from reaching what the caller paints next.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The overload is chosen by the kind held in the variant, so a kind added to Item needs its
    // own PaintItem to compile.
    for (const Item& item : Items) std::visit([&p](const auto& i) { PaintItem(p, i); }, item);
    p.restore();
}

namespace {

// The bands of the funnel: bar height and the distance from one band's top to the next.
constexpr double kBand = 34;
// Leaves a gap of 8 between bands. Four bands end at 3 * 42 + 34 = 160, the height in sizeHint, so
// changing either constant or the number of stages means changing that height too.
constexpr double kPitch = 42;
// The inset of the trend chart's plot on every side.
constexpr double kInset = 26;

QString Digits(int64_t n) {
    return QString::number(n);
}

}  // namespace

FunnelBar::FunnelBar(QWidget* parent) : QWidget(parent) {
    // The fixed vertical policy holds the widget at the height of its size hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FunnelBar::Set(const Core::Store::Funnel& funnel) {
    funnel_ = funnel;
    update();
}

ChartScene FunnelBar::Scene(double width) const {
    struct Stage {
        const char* Label;
        QColor Brush;
        int32_t Count;
    };
    const Stage stages[] = {{"known", Ui::Hex("#1b222c"), funnel_.Known},
                            {"crawled", Ui::Blue, funnel_.Crawled},
                            {"cited", Ui::Green, funnel_.Cited},
                            {"visited", Ui::Amber, funnel_.Visited}};
    // With no known pages the divisor is 1, which avoids a division by zero; being a double, it
    // also keeps the shares fractional.
    const double denominator = funnel_.Known > 0 ? funnel_.Known : 1;
    const QColor track = Ui::Hex("#161b22");

    ChartScene scene;
    for (int i = 0; i < 4; ++i) {
        const Stage& s = stages[i];
        const double top = kPitch * i;
        // At width 500 with 200 known pages, a count of 50 gives a bar of 125. A count of 1 among
        // 1000 would give 0.5 and is raised to 2, so that a stage with any pages stays visible,
        // while zero draws no bar.
        const double bar = std::max(s.Count / denominator * width, s.Count > 0 ? 2.0 : 0.0);
        scene.Fills.push_back({QRectF(0, top, width, kBand), track});
        scene.Fills.push_back({QRectF(0, top, bar, kBand), s.Brush});

        const QString text = QString::fromLatin1(s.Label) + "  " + Digits(s.Count);
        const Cx::Formatted f = Cx::F(text, 12, Ui::Muted, false);
        // The first label stays inside whatever its bar's width; the others need a bar wider than
        // 90.
        const bool inside = i == 0 || bar > 90;
        // Outside, the label starts 10 after the bar but is pulled back to end 10 before the right
        // edge: at width 500, a label 100 wide starts at 390 at the latest.
        const double x = inside ? 10 : std::min(bar + 10, width - f.Width() - 10);
        // The background colour is for text on the coloured bars; the dark first bar and the track
        // take the muted one.
        const QColor brush = inside && i > 0 ? Ui::Bg : Ui::Muted;
        scene.Texts.push_back({text, QPointF(x, top + (kBand - f.Height()) / 2), 12, brush, false});
    }
    return scene;
}

void FunnelBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Scene(width()).Paint(p);
}

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TrendChart::Set(std::vector<Core::Store::TrendRow> rows) {
    rows_ = std::move(rows);
    update();
}

ChartScene TrendChart::Scene(double width, double height) const {
    const double W = width, H = height, P = kInset;
    ChartScene scene;
    scene.Fills.push_back({QRectF(0, 0, W, H), Cx::PlotBack()});

    // Returns early because the code below divides by the row count and reads the first and last
    // rows.
    if (rows_.empty()) {
        const QString text = "no citations in the last 30 days";
        const Cx::Formatted f = Cx::F(text, 12, Ui::Dim, false);
        scene.Texts.push_back({text, QPointF(12, H / 2 - f.Height() / 2), 12, Ui::Dim, false});
        return scene;
    }

    const double n = static_cast<double>(rows_.size());
    int32_t most = rows_.front().Total;
    for (const Core::Store::TrendRow& r : rows_) most = std::max(most, r.Total);
    const double slot = (W - 2 * P) / n;
    // At width 652, 30 rows give slots of 20 and bars of 17. With 300 rows the slot is 2 and the
    // bar is held at 2, so it never vanishes.
    const double bar = std::max(slot - 3, 2.0);

    for (size_t i = 0; i < rows_.size(); ++i) {
        const int32_t total = rows_[i].Total;
        // The 18 pixels kept free at the top make room for the count over the tallest bar. At
        // height 244 the tallest bar is 200, and a day with half its total gets 100. If every
        // total is zero the bars are flat and nothing is divided by zero.
        const double h = most > 0 ? (H - 18 - P) * total / most : 0;
        const double x = P + static_cast<double>(i) * slot;
        scene.Fills.push_back({QRectF(x, H - P - h, bar, h), Ui::Green});
        // Days that tie for the highest total are each labelled.
        if (most > 0 && total == most) {
            const QString text = Digits(most);
            const Cx::Formatted f = Cx::F(text, 11, Ui::Green, false);
            scene.Texts.push_back({text, QPointF(x, H - P - h - f.Height() - 2), 11, Ui::Green, false});
        }
    }

    // Scene lines paint after the fills, so the axis lies over the feet of the bars.
    scene.Lines.push_back({QPointF(P, H - P), QPointF(W - P, H - P), Ui::Line, 1});

    // The day without its year: 2025-03-07 reads 03-07.
    auto tick = [&](const Core::Store::TrendRow& r, double x) {
        scene.Texts.push_back({Ui::Q(r.Day).mid(5), QPointF(x, H - P + 4), 10, Ui::Dim, false});
    };
    tick(rows_.front(), P);
    // A single row has only the left tick, as a second would repeat its date. The right tick
    // starts 40 before the plot's edge to leave room for its text.
    if (rows_.size() >= 2) tick(rows_.back(), W - P - 40);
    return scene;
}

void TrendChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Scene(width(), height()).Paint(p);
}

}  // namespace Tarrow::App
