// The intersect chart: what it paints at one size, and the hover over its citation dots.

#include "app/intelligence/intersect_chart.h"

#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"

#include <QSizePolicy>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace Tarrow::App {

namespace {

using Core::Store::CiteMark;
using Core::Store::IntersectPoint;
using Core::Store::IntersectSeries;

// Turns one citation series into a flat list of fills, lines, dots and texts, then finds which dot
// the pointer is on. Scene runs the drawing: a Drawing turns points and values into pixels and
// appends to the scene, the position goes first, then citations, legend, hover box, axis and
// change mark, so a later item lies over an earlier one. Each citation dot also leaves a hot area
// carrying its index in the series. Hover stores that index in hover_, and the next Scene reads it
// to enlarge the dot and add the box, so the index must not outlive the series it points into.
const QColor kBack = Cx::PlotBack();
const QColor kBoxBack = Ui::Hex("#1b222c");

// The invariant culture keeps the decimal sign the same whatever the user's locale.
QString Fixed(double v, const char* format) {
    return Ui::Q(Core::Format::Number(v, format, Core::Culture::Invariant()));
}

// The day without its year: 2025-03-07 reads 03-07.
QString Short(const std::string& day) {
    // Drops the first five characters, the year and its dash; a text of five characters or fewer
    // comes back empty.
    return Ui::Q(day).mid(5);
}

// The builder of one drawing: the plot's edges and the steps that place texts and shapes.
class Drawing {
    // The caller's scene, appended to in place, so it has to outlive the drawing.
    IntersectScene& scene_;
    size_t n_;

public:
    // The margins are 34 left and right, 16 above and 24 below. At 600 by 200 this gives R 566, B
    // 176, PW 532 and PH 160, so L + PW meets R and T + PH meets B. The floor of 1 keeps a tiny
    // widget from turning the scales negative.
    Drawing(IntersectScene& scene, double width, double height, size_t points)
        : scene_(scene),
          n_(points),
          W(width),
          H(height),
          R(width - 34),
          B(height - 24),
          PW(std::max(width - 68, 1.0)),
          PH(std::max(height - 40, 1.0)) {}

    static constexpr double L = 34, T = 16;
    const double W, H, R, B, PW, PH;

    // Spaces points by index, not by date, so a day absent from the series leaves no gap. With PW
    // 532 and five points, point 1 sits at 34 + 532 / 4 = 167. A single point goes to the middle,
    // which also avoids dividing by zero.
    double X(size_t i) const {
        if (n_ == 1) return L + PW / 2;
        return L + static_cast<double>(i) * PW / static_cast<double>(n_ - 1);
    }

    void Fill(const QRectF& rect, const QColor& brush) {
        scene_.Items.push_back(ChartScene::Fill{rect, brush});
    }
    void Line(QPointF from, QPointF to, const QColor& brush, double width, QList<qreal> dashes = {}) {
        scene_.Items.push_back(ChartScene::Stroke{from, to, brush, width, std::move(dashes)});
    }
    void Dot(QPointF centre, double radius, const QColor& brush, bool ring = false) {
        scene_.Items.push_back(ItemScene::Dot{centre, radius, brush, ring});
    }
    // A text at (x, y); right-aligned it ends at x.
    void Lab(const QString& text, double x, double y, const QColor& brush, double size, bool right = false) {
        // The width is measured at the size the label is painted in, so the text ends at the x
        // passed in.
        if (right) x -= Cx::F(text, size, brush, false).Width();
        scene_.Items.push_back(ChartScene::Label{text, QPointF(x, y), size, brush, false});
    }
    void Msg(const QString& text) {
        const Cx::Formatted f = Cx::F(text, 12, Ui::Dim, false);
        Lab(text, 12, H / 2 - f.Height() / 2, Ui::Dim, 12);
    }
};

// Takes the first point in series order that has a position; callers supply their own fallback for
// none.
std::optional<double> FirstPosition(const IntersectSeries& s) {
    for (const IntersectPoint& p : s.Points)
        if (p.HasPosition) return p.Position;
    return std::nullopt;
}

// Matches by prefix, so a mark's time has to begin with the day written the same way. The pointers
// lead into s.Marks and hold only while the series is unchanged.
std::vector<const CiteMark*> MarksOf(const IntersectSeries& s, const std::string& day) {
    std::vector<const CiteMark*> out;
    for (const CiteMark& m : s.Marks)
        if (m.Time.starts_with(day)) out.push_back(&m);
    return out;
}

// A mark's band is a click tier.
QColor BandBrush(int band) {
    return Cx::TierBrush(static_cast<Core::Store::ClickTier>(band));
}

void Position(const IntersectSeries& s, Drawing& d) {
    if (!s.HasPosition) {
        d.Lab("no GSC position in window", d.L, d.T, Ui::Dim, 9);
        return;
    }
    const std::optional<double> first = FirstPosition(s);
    double lo = s.MinPosition, hi = s.MaxPosition;
    // A flat or inverted range would divide by zero or flip the scale, so it opens one step each
    // way: 5 to 5 becomes 4 to 6, with position 5 at mid-height.
    if (!(lo < hi)) {
        const double p = lo > 0 ? lo : first.value_or(1);
        lo = p - 1;
        hi = p + 1;
    }
    // Smaller positions lie higher. For a range of 3 to 11 with PH 160, position 7 lands at 16 + 4
    // * 160 / 8 = 96.
    auto PY = [&](double p) { return d.T + (p - lo) * d.PH / (hi - lo); };

    // A filled series is shown as one dashed level with its value, without dots per day.
    if (s.Filled) {
        const double y = PY(first.value_or(lo));
        d.Line(QPointF(d.L, y), QPointF(d.R, y), Ui::Blue, 1.5, {5, 4});
        const double value = s.MinPosition > 0 ? s.MinPosition : first.value_or(0);
        d.Lab("pos " + Fixed(value, "F1") + " (current)", d.L - 30, d.T - 6, Ui::Blue, 9);
        return;
    }
    for (size_t i = 0; i < s.Points.size(); ++i) {
        const IntersectPoint& p = s.Points[i];
        if (!p.HasPosition) continue;
        const QPointF at(d.X(i), PY(p.Position));
        d.Dot(at, 2.5, Ui::Blue);
        // Joins only neighbouring points that both have a position, so a day without one breaks
        // the line.
        if (s.LongHistory && i > 0 && s.Points[i - 1].HasPosition)
            d.Line(QPointF(d.X(i - 1), PY(s.Points[i - 1].Position)), at, Ui::Blue, 2);
    }
    d.Lab("pos " + Fixed(s.MinPosition, "F0"), d.L - 30, d.T - 6, Ui::Blue, 9);
    d.Lab(Fixed(s.MaxPosition, "F0"), d.L - 30, d.B - 4, Ui::Blue, 9);
}

// The two lines of the hover box of one cited day; the second is empty without marks.
std::pair<QString, QString> HoverLines(const IntersectSeries& s, const IntersectPoint& point) {
    const std::vector<const CiteMark*> marks = MarksOf(s, point.Day);
    std::vector<std::pair<std::string, int>> engines;  // in order of first appearance
    // Counts marks per engine with a linear search, which keeps the order: marks a, b, a read "a
    // x2, b x1".
    for (const CiteMark* m : marks) {
        auto it =
            std::find_if(engines.begin(), engines.end(), [&](const auto& e) { return e.first == m->Engine; });
        if (it == engines.end())
            engines.emplace_back(m->Engine, 1);
        else
            ++it->second;
    }
    QString first = Ui::Q(point.Day) + "   " + QString::number(point.Citations) + " verified   ";
    for (size_t i = 0; i < engines.size(); ++i) {
        if (i > 0) first += ", ";
        first += Ui::Q(engines[i].first) + " x" + QString::number(engines[i].second);
    }
    if (marks.empty()) return {first, QString()};

    // The strongest band speaks for the day; the strict comparison keeps the earliest mark on a
    // tie.
    const CiteMark* top = marks.front();
    for (const CiteMark* m : marks)
        if (m->Band > top->Band) top = m;
    const double p = top->Position;
    QString second;
    // Written as a negation so that NaN counts as unknown along with zero and negative values.
    if (!(p > 0)) {
        second = "position at cite: unknown";
    } else {
        // The larger limit is tested first. Exactly 20 still reads as page 2 and exactly 10 as
        // page 1, while 10.4 is already page 2.
        const char* phrase = p > 20   ? "past page 2 -- a click here is the citation"
                             : p > 10 ? "page 2 -- organic click unlikely, likely the citation"
                                      : "page 1 -- could be the citation or an organic click";
        second = "avg position at cite " + Fixed(p, "F1") + "   (" + phrase + ")";
    }
    // The escapes are the UTF-8 bytes of a middle dot; the space after them ends the hex escape,
    // which would otherwise swallow a following hex digit.
    if (top->Band != 0)
        second += s.HasClickHistory ? "   \xC2\xB7 click landed after this cite"
                                    : "   \xC2\xB7 page has clicks (page-level)";
    return {first, second};
}

}  // namespace

// Without mouse tracking Qt reports moves only while a button is held, and hovering would not
// work.
IntersectChart::IntersectChart(QWidget* parent) : HoverChart(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMouseTracking(true);
}

// The old index and hot areas belong to the previous series, so both go before the repaint is
// requested.
void IntersectChart::Set(Core::Store::IntersectSeries series) {
    series_ = std::move(series);
    hover_ = -1;
    ForgetHotAreas();
    update();
}

IntersectScene IntersectChart::Scene(double width, double height) const {
    const IntersectSeries& s = series_;
    IntersectScene scene;
    Drawing d(scene, width, height, s.Points.size());
    d.Fill(QRectF(0, 0, width, height), kBack);
    // Everything below relies on at least one point, such as front() and back() for the date
    // labels.
    if (s.Points.empty()) {
        d.Msg("no citations or position history in window");
        return scene;
    }

    Position(s, d);

    // The floor of 1 avoids dividing by zero when no day has citations, and the double keeps c / C
    // fractional. With a maximum of 4 and PH 160, one citation lies at 16 + 0.75 * 160 = 136.
    const double C = std::max(s.MaxCitations, 1);
    auto CY = [&](int32_t c) { return d.T + (1 - c / C) * d.PH; };
    for (size_t i = 0; i + 1 < s.Points.size(); ++i)
        d.Line(QPointF(d.X(i), CY(s.Points[i].Citations)), QPointF(d.X(i + 1), CY(s.Points[i + 1].Citations)),
               Ui::Green, 2);

    // Counts days per band, not marks; slot 0 stays unused.
    int bandDays[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < s.Points.size(); ++i) {
        const IntersectPoint& p = s.Points[i];
        // A day without citations gets neither dot nor hot area, so it cannot be hovered.
        if (p.Citations <= 0) continue;
        int band = 0;
        for (const CiteMark* m : MarksOf(s, p.Day)) band = std::max(band, static_cast<int>(m->Band));
        if (band >= 1 && band <= 3) ++bandDays[band];
        // The radius grows from 3 for one citation to 7 for five or more.
        const double r = std::min(p.Citations + 2, 7);
        const bool hovered = static_cast<int>(i) == hover_;
        const QPointF at(d.X(i), CY(p.Citations));
        d.Dot(at, hovered ? r + 2 : r, hovered ? Ui::Ink : BandBrush(band), true);
        // Built from the unenlarged radius plus 4, so the area does not change size when its dot
        // is hovered: radius 3 gives a 14 by 14 square.
        scene.HotAreas.push_back(
            {static_cast<int>(i), QRectF(at.x() - r - 4, at.y() - r - 4, 2 * (r + 4), 2 * (r + 4))});
    }

    d.Lab("cites " + QString::number(C), d.R - 4, d.T - 6, Ui::Green, 9, true);

    if (bandDays[1] + bandDays[2] + bandDays[3] > 0) {
        const std::pair<int, const char*> keys[] = {
            {3, "certain (past pg 2)"}, {2, "likely (pg 2)"}, {1, "ambiguous (pg 1)"}};
        double x = d.L + 90;
        const double y = d.B + 14;
        for (const auto& [band, label] : keys) {
            if (bandDays[band] <= 0) continue;
            const QString text = QString::number(bandDays[band]) + " " + label;
            d.Dot(QPointF(x, y), 3, BandBrush(band));
            d.Lab(text, x + 8, y - 5, BandBrush(band), 8);
            // Estimates the text at 4.6 pixels a character plus a gap: "3 likely (pg 2)" has 15
            // characters and moves the next key by 97.
            x += 4.6 * text.size() + 28;
        }
    }

    if (hover_ >= 0 && hover_ < static_cast<int>(s.Points.size()) && s.Points[hover_].Citations > 0) {
        const auto [first, second] = HoverLines(s, s.Points[hover_]);
        const Cx::Formatted f1 = Cx::F(first, 11, Ui::Ink, false);
        const Cx::Formatted f2 = Cx::F(second, 10, Ui::Dim, false);
        const bool two = !second.isEmpty();
        const double G = two ? std::max(f1.Width(), f2.Width()) : f1.Width();
        // Centres the text on the dot, then holds it inside the plot. With R 566 and a 300 wide
        // text, a dot at 540 asks for 390 and gets 266. The right edge is applied last, so it wins
        // when the text is wider than the plot.
        double x = std::max(d.X(hover_) - G / 2, d.L);
        x = std::min(x, d.R - G);
        const double inner = two ? f1.Height() + f2.Height() + 2 : f1.Height();
        d.Fill(QRectF(x - 6, d.T - 2, G + 12, inner + 8), kBoxBack);
        d.Lab(first, x, d.T + 2, Ui::Ink, 11);
        if (two) d.Lab(second, x, d.T + 2 + f1.Height() + 2, Ui::Dim, 10);
    }

    d.Line(QPointF(d.L, d.B), QPointF(d.R, d.B), Ui::Line, 1);
    d.Lab(Short(s.Points.front().Day), d.L, d.B + 3, Ui::Dim, 9);
    if (s.Points.size() > 1) d.Lab(Short(s.Points.back().Day), d.R - 30, d.B + 3, Ui::Dim, 9);
    d.Lab("chart build v1.21.0", d.L, d.B + 3, Ui::Dim, 8);

    if (!s.LastChange.empty()) {
        // Days compare as texts, which works for year-first dates. The mark stands at the first
        // point on or after the change, or at the right edge when every point is earlier.
        double x = d.R;
        for (size_t i = 0; i < s.Points.size(); ++i)
            if (s.Points[i].Day >= s.LastChange) {
                x = d.X(i);
                break;
            }
        d.Line(QPointF(x, d.T), QPointF(x, d.B), Ui::Amber, 1.5, {4, 3});
        d.Lab("changed " + Short(s.LastChange), x + 3, d.T + 2, Ui::Amber, 9);
    }
    return scene;
}

// Returns true only when the hovered point changes, so moves within one dot report nothing new.
bool IntersectChart::Hover(const IntersectScene::Hot* hot) {
    const int found = hot ? hot->Point : -1;
    if (found == hover_) return false;
    hover_ = found;
    return true;
}

}  // namespace Tarrow::App
