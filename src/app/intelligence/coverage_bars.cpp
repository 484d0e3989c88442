// The coverage bars: legend, then per topic its label, track, segments and pulled share.

#include "app/intelligence/coverage_bars.h"

#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"

#include <QPainter>
#include <QSizePolicy>

#include <algorithm>
#include <string_view>
#include <utility>

namespace Tarrow::App {

namespace {

constexpr double kLabelColumn = 150;  // where the legend and the tracks start
constexpr double kTop = 28;           // top of the first row
constexpr double kPitch = 38;         // from one row's top to the next
constexpr double kBar = 20;           // track and segment height
constexpr double kTrackInset = 5;     // track top below the row top
constexpr double kRightColumn = 118;  // the percentage and its "n of m" line
constexpr double kGap = 12;
// Floor for a drawn segment, so that one page in a very long bench still shows.
constexpr double kMinSegment = 1.5;

const char* const kEmpty = "no answer built from more than one of your pages yet";

// Longer topics keep their first 19 characters and an ellipsis, so the label stays left of the
// track.
QString Shown(const std::string& topic) {
    // A topic of 20 code points is shown whole; one of 21 becomes 19 plus the ellipsis, again 20.
    // Counting code points rather than bytes keeps a multi-byte character from being cut in half.
    if (Core::Text::CodePoints(topic) <= 20) return Ui::Q(topic);
    return Ui::Q(Core::Text::FirstCodePoints(topic, 19)) + QStringLiteral("…");
}

}  // namespace

CoverageBars::CoverageBars(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CoverageBars::Set(std::vector<Row> rows) {
    rows_ = std::move(rows);
    // The row count changes sizeHint, and the vertical policy is Fixed, so the layout has to be
    // told to ask again; update alone would repaint at the old height.
    updateGeometry();
    update();
}

QSize CoverageBars::sizeHint() const {
    const double h = kPitch * double(rows_.size()) + kTop;
    // Three rows give 38 * 3 + 28 = 142. No rows would give 28, which is raised to 40 to leave
    // room for the empty message.
    return {0, int(std::clamp(h, 40.0, 1e9))};
}

ChartScene CoverageBars::Scene(double width, double height) const {
    ChartScene scene;
    if (rows_.empty()) {
        const Cx::Formatted f = Cx::F(kEmpty, 12, Ui::Dim, false);
        scene.Texts.push_back(
            {f.Text(), QPointF(width / 2 - f.Width() / 2, height / 2 - f.Height() / 2), 12, Ui::Dim, false});
        return scene;
    }

    // Legend chips: a square, then its label.
    double x = kLabelColumn;
    // Each call moves x past the chip it added, so the calls below must stay in left-to-right
    // order.
    auto chip = [&](const QColor& brush, const QString& label) {
        scene.Fills.push_back({QRectF(x, 6, 10, 10), brush});
        scene.Texts.push_back({label, QPointF(x + 14, 3), 10, Ui::Muted, false});
        x += 14 + Cx::F(label, 10, Ui::Muted, false).Width() + 16;
    };
    chip(Ui::Green, QStringLiteral("pulled"));
    chip(Ui::Amber, QStringLiteral("skipped · crawl-seen"));
    chip(Ui::Dim, QStringLiteral("skipped · no crawl seen"));

    int64_t most = 0;
    for (const Row& r : rows_) most = std::max(most, r.Total());
    // With no pages in any row the divisor is 1, which keeps the division below defined.
    const double divisor = most < 2 ? 1.0 : double(most);
    // A width of 600 leaves 600 - 150 - 118 - 12 = 320 for the track. In a narrow widget it stays
    // at 60, and the right column then runs past the edge.
    const double track = std::max(width - kLabelColumn - kRightColumn - kGap, 60.0);
    const QColor trackBrush = Ui::Hex("#161b22");
    const double right = kLabelColumn + track + kGap;

    double y = kTop;
    for (const Row& r : rows_) {
        const QString label = Shown(r.Topic);
        const Cx::Formatted f = Cx::F(label, 11.5, Ui::Ink, false);
        // Centres the label on y + 15, which is also the middle of the track: inset 5 plus half of
        // 20.
        scene.Texts.push_back({label, QPointF(0, y + (30 - f.Height()) / 2), 11.5, Ui::Ink, false});
        scene.Fills.push_back({QRectF(kLabelColumn, y + kTrackInset, track, kBar), trackBrush});

        const int64_t total = r.Total();
        // Bars are scaled against the longest bench: with a track of 320 and a longest bench of
        // 10, a bench of 5 is 160 long.
        const double length = double(total) / divisor * track;
        double at = kLabelColumn;
        // Splits length by count: 2 pages of 5 in a length of 160 take 64. The position moves on
        // by the true width even when the drawn one is raised to kMinSegment, so a widened sliver
        // does not push later segments off their place.
        auto segment = [&](int32_t count, const QColor& brush) {
            if (count <= 0 || total == 0) return;
            const double w = length * count / double(total);
            scene.Fills.push_back({QRectF(at, y + kTrackInset, std::max(w, kMinSegment), kBar), brush});
            at += w;
        };
        segment(r.Pulled, Ui::Green);
        segment(r.SelectionGap, Ui::Amber);
        segment(r.IndexingGap, Ui::Dim);

        const double share = r.Contribution();
        const QString percent =
            Ui::Q(Core::Format::Number(share * 100, "F0", Core::Culture::Invariant())) + "%";
        // Exactly half already counts as green: 2 of 4 is green, 1 of 3 is amber.
        scene.Texts.push_back(
            {percent, QPointF(right, y + 1), 12, share >= 0.5 ? Ui::Green : Ui::Amber, true});
        const QString of = QString::number(r.Pulled) + " of " + QString::number(total);
        scene.Texts.push_back({of, QPointF(right, y + 16), 10, Ui::Dim, false});
        y += kPitch;
    }
    return scene;
}

void CoverageBars::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Builds the scene afresh for the current size on each paint, so nothing needs refreshing
    // after a resize.
    Scene(width(), height()).Paint(p);
}

}  // namespace Tarrow::App
