// The fan-out chart: what it paints at one size in either mode, and the hover and press over
// its page dots.

#include "app/intelligence/fanout_chart.h"

#include "app/shell/ui.h"

#include "core/base/text.h"
#include "core/base/time.h"
#include "core/facade/demo.h"

#include <QMouseEvent>
#include <QSizePolicy>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <utility>

namespace Tarrow::App {

namespace {

using Core::Store::ClickTier;
using Core::Store::FanOut;

const QColor kBack = Cx::PlotBack();
const QColor kBoxBack = Ui::Hex("#1b222c");

constexpr int kSingleHeight = 168;
constexpr int kTimelineHeight = 268;
// Columns of the timeline never sit closer than this.
constexpr double kColumnGap = 48;

// A stored tier outside the known ones looks like no click.
ClickTier Known(ClickTier t) {
    // Compares the number behind the enum, since a stored value need not match a named tier: 7
    // comes back as NoClick.
    const auto v = static_cast<int32_t>(t);
    return v >= 1 && v <= 3 ? t : ClickTier::NoClick;
}

ClickTier TierOf(const FanOut& f, const std::string& page) {
    // A page without an entry in Tiers counts as not clicked.
    const auto it = f.Tiers.find(page);
    return it == f.Tiers.end() ? ClickTier::NoClick : Known(it->second);
}

// "2025-03-07 14:05" without its year and dash.
QString NoYear(const std::string& start) {
    // Cuts by position, so the text has to begin with a four-digit year; one shorter than five
    // characters comes out empty.
    return Ui::Q(start).mid(5);
}

// A start text as an instant; one that does not read is the earliest possible time.
Core::Time::Instant StartTime(const std::string& start) {
    std::string iso = start;
    // Brings the stored form to ISO: "2025-03-07 14:05" becomes "2025-03-07T14:05:00". A text that
    // already has seconds only gets the T.
    if (iso.size() >= 16 && iso[10] == ' ') {
        iso[10] = 'T';
        if (iso.size() == 16) iso += ":00";
    }
    if (const auto t = Core::Time::ParseIso(iso)) return *t;
    return Core::Time::ToInstant(Core::Time::Civil{});
}

double MinutesBetween(Core::Time::Instant from, Core::Time::Instant to) {
    // The count is a double, so part minutes survive: 90 seconds give 1.5.
    return std::chrono::duration<double>(to - from).count() / 60.0;
}

// The builder of one drawing: W and H, and the steps that place shapes and texts.
class Drawing {
public:
    // Keeps a reference to the scene, which must outlive the drawing. Nothing is painted here;
    // each step appends to Items, and the order of the calls is the painting order.
    Drawing(FanOutScene& scene, double width, double height, int hoverBurst, int hoverPage)
        : W(width), H(height), hoverBurst_(hoverBurst), hoverPage_(hoverPage), scene_(scene) {}

    const double W, H;

    void Fill(const QRectF& rect, const QColor& brush) {
        scene_.Items.push_back(ChartScene::Fill{rect, brush});
    }
    void Line(QPointF from, QPointF to) { scene_.Items.push_back(ChartScene::Stroke{from, to, Ui::Line, 1}); }
    // An absent fill leaves an outline and an absent pen leaves a plain disc; Dot uses the first
    // for its ring, Legend the second for its keys.
    void Circle(QPointF centre, double radius, std::optional<QColor> fill, std::optional<QColor> pen,
                double penWidth = 1) {
        scene_.Items.push_back(FanOutScene::Circle{centre, radius, fill, pen, penWidth});
    }
    void Text(const QString& text, double x, double y, double size, const QColor& brush, bool bold = false) {
        scene_.Items.push_back(ChartScene::Label{text, QPointF(x, y), size, brush, bold});
    }
    void Message(const QString& text) { Text(text, 12, H / 2 - 7, 12, Ui::Dim); }

    // Adds one page dot and the area that answers the pointer. A clicked page gets a radius 2
    // larger and a ring around it: with r0 = 6 the dot has radius 8 and the ring 11.
    void Dot(double x, double y, ClickTier tier, int burst, int page, double r0) {
        const bool clicked = tier != ClickTier::NoClick;
        const double r = r0 + (clicked ? 2 : 0);
        const QColor brush = FanOutChart::TierBrush(tier);
        if (clicked) Circle(QPointF(x, y), r + 3, std::nullopt, brush, 2);
        // Only the drawn radius grows under the pointer. The hot area below keeps using r, so
        // hovering does not change which positions hit the dot.
        const bool hovered = burst == hoverBurst_ && page == hoverPage_;
        Circle(QPointF(x, y), hovered ? r + 2 : r, hovered ? Ui::Ink : brush, kBack, 1);
        // A square reaching 5 beyond the dot on each side, so a dot of radius 6 answers within 22
        // by 22. burst and page are the indices that Hover and mousePressEvent read back.
        scene_.HotAreas.push_back({burst, page, QRectF(x - r - 5, y - r - 5, 2 * (r + 5), 2 * (r + 5))});
    }

    void HoverBox(const QString& text, ClickTier tier) {
        const Cx::Formatted first = Cx::F(text, 11, Ui::Ink, false);
        const Cx::Formatted second =
            Cx::F(FanOutChart::TierPhrase(tier), 10, FanOutChart::TierBrush(tier), false);
        const double G = std::max(first.Width(), second.Width());
        // Starts at 44 and moves left when the text would pass W - 40, but no further than 6: with
        // W = 300 and G = 240 the text starts at 20.
        const double x = std::max(std::min(44.0, W - 40 - G), 6.0);
        Fill(QRectF(x - 6, 2, G + 12, first.Height() + second.Height() + 8), kBoxBack);
        Text(first.Text(), x, 4, 11, Ui::Ink);
        Text(second.Text(), x, 4 + first.Height() + 2, 10, second.Brush());
    }

    void Legend() {
        const double y = H - 20;
        Text("clicked (GSC): ", 6, y, 8, Ui::Dim);
        const std::pair<QColor, const char*> keys[] = {{Ui::Yellow, "certain (pg 3+)"},
                                                       {Ui::Orange, "likely (pg 2)"},
                                                       {Ui::Blue, "ambiguous (pg 1)"},
                                                       {Ui::Green, "no click"}};
        double x = 82;
        for (const auto& [brush, label] : keys) {
            const QString text = QString::fromLatin1(label);
            Circle(QPointF(x, y + 5), 3, brush, std::nullopt);
            Text(text, x + 7, y, 8, brush);
            // The advance is an estimate from the character count, not a measured width: "certain
            // (pg 3+)" has 15 characters, so the next key starts 4.4 * 15 + 23 = 89 further right.
            // A longer label or another font size needs these figures checked.
            x += 4.4 * text.size() + 23;
        }
    }

private:
    int hoverBurst_, hoverPage_;
    FanOutScene& scene_;
};

void RenderSingle(Drawing& d, const std::optional<FanOut>& single, int hoverBurst, int hoverPage) {
    if (!single || single->Pages.empty()) {
        d.Message("no fan-out selected");
        return;
    }
    const FanOut& f = *single;
    // Only a start long enough to hold date and time loses its year; a shorter text is shown as
    // stored.
    const QString start = f.Start.size() > 15 ? NoYear(f.Start) : Ui::Q(f.Start);
    d.Text(Ui::Q(f.Engine) + "  ·  " + start, 6, 4, 11, Ui::Ink, true);
    if (!f.Subject.empty()) d.Text(Ui::Q(f.Subject), 6, 18, 9, Ui::Yellow);

    const int n = static_cast<int>(f.Pages.size());
    int clicked = 0;
    for (const std::string& page : f.Pages)
        if (TierOf(f, page) != ClickTier::NoClick) ++clicked;
    d.Text(QString::number(n) + " pages · " + QString::number(clicked) + " clicked  ·  pulled left → right",
           d.W - 260, 4, 9, Ui::Dim);

    const double y = d.H / 2 - 4;
    d.Line(QPointF(44, y), QPointF(d.W - 40, y));
    // The line runs from 44 to W - 40. The floor of 1 keeps the spacing positive in a very narrow
    // chart.
    const double A = std::max(d.W - 84, 1.0);
    for (int i = 0; i < n; ++i) {
        const std::string& page = f.Pages[static_cast<size_t>(i)];
        const ClickTier tier = TierOf(f, page);
        // A single page sits in the middle, which also avoids dividing by n - 1 = 0. With W = 584,
        // A is 500 and three pages land at 44, 294 and 544.
        const double x = n == 1 ? 44 + A / 2 : 44 + i * A / (n - 1);
        d.Dot(x, y, tier, 0, i, 6);

        const QColor brush = tier != ClickTier::NoClick ? FanOutChart::TierBrush(tier) : Ui::Muted;
        const Cx::Formatted label = Cx::F(FanOutChart::ShortLabel(page), 9, brush, false);
        // Centres the label under its dot but stops it 2 from the left edge: a label 120 wide at x
        // = 44 moves left by 42 instead of 60.
        const double left = x - std::min(label.Width() / 2, x - 2);
        // Labels alternate below and above the line, so neighbours on the same side are two dots
        // apart and have more room.
        const double top = i % 2 == 0 ? y + 16 : y - 16 - label.Height();
        d.Text(label.Text(), left, top, 9, brush);
    }

    // Single mode registers its dots as burst 0. The box comes after the dots so that it lies over
    // them.
    if (hoverBurst == 0 && hoverPage >= 0 && hoverPage < n) {
        const std::string& page = f.Pages[static_cast<size_t>(hoverPage)];
        d.HoverBox(Ui::Q(Core::Demo::Page(page)), TierOf(f, page));
    }
}

void RenderTimeline(Drawing& d, const std::vector<FanOut>& list, int hoverBurst, int hoverPage) {
    // This return must come first: the earliest and latest times and the last entry of order do
    // not exist for an empty list.
    if (list.empty()) {
        d.Message("no fan-outs in this window");
        return;
    }
    std::vector<Core::Time::Instant> times;
    // times and xs share the indices of list, which lets the columns be spread out below without
    // reordering the fan-outs.
    for (const FanOut& f : list) times.push_back(StartTime(f.Start));
    const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
    const Core::Time::Instant t0 = *lo, t1 = *hi;

    const double y0 = d.H - 40;
    d.Line(QPointF(40, y0), QPointF(d.W - 40, y0));
    const Core::Time::Civil c0 = Core::Time::ToCivil(t0), c1 = Core::Time::ToCivil(t1);
    auto day = [](const Core::Time::Civil& c) {
        return QString("%1-%2").arg(c.month, 2, 10, QChar('0')).arg(c.day, 2, 10, QChar('0'));
    };
    d.Text(day(c0), 40, y0 + 4, 9, Ui::Dim);
    // The second date appears only when the last burst falls on another day; otherwise the axis
    // would carry the same date twice.
    if (c0.year != c1.year || c0.month != c1.month || c0.day != c1.day)
        d.Text(day(c1), d.W - 70, y0 + 4, 9, Ui::Dim);

    const double A = std::max(d.W - 80, 1.0);
    // At least one minute, so bursts that all start together do not divide by zero; they all begin
    // at x = 40.
    const double S = std::max(MinutesBetween(t0, t1), 1.0);
    std::vector<double> xs;
    // Linear in time: with W = 880, A is 800, and a burst 720 minutes into a span of 1440 lands at
    // 40 + 400 = 440.
    for (const Core::Time::Instant t : times) xs.push_back(40 + MinutesBetween(t0, t) * A / S);

    // Sorts indices instead of the columns, because the list may come in any order while a hot
    // area's burst must stay an index into it. The stable sort leaves bursts with equal times in
    // list order.
    std::vector<size_t> order(xs.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return xs[a] < xs[b]; });
    // Pushes each column to at least kColumnGap right of its neighbour. It has to run left to
    // right, as each step builds on the neighbour's moved position: 40, 50, 60 become 40, 88, 136.
    for (size_t k = 1; k < order.size(); ++k)
        xs[order[k]] = std::max(xs[order[k]], xs[order[k - 1]] + kColumnGap);
    const double rightmost = xs[order.back()];
    // When the pushing ran past the end of the axis, all columns are scaled back together: with W
    // = 880 a rightmost of 1000 returns to 840. The gaps shrink along with the rest and can end up
    // below kColumnGap.
    if (rightmost > d.W - 40) {
        const double span = std::max(rightmost - 40, 1.0);
        for (double& x : xs) x = 40 + (x - 40) * A / span;
    }

    for (size_t i = 0; i < list.size(); ++i) {
        const FanOut& f = list[i];
        // Counted as at least 1, so a burst without pages divides by 1 and still gets its short
        // vertical line.
        const int k = std::max(static_cast<int>(f.Pages.size()), 1);
        // Dots are 24 apart until the column would grow too tall. At height 268 there is room for
        // 190, so 5 pages keep 24 while 10 pages close up to 19.
        const double s = std::min((d.H - 78) / k, 24.0);
        const double h = (k - 1) * s;
        // Centres the column on (H - 10) / 2: at height 268, 5 pages span 96 and run from 81 to
        // 177.
        const double p = (d.H - 10) / 2 - h / 2;
        d.Line(QPointF(xs[i], p - 6), QPointF(xs[i], p + h + 6));
        for (size_t j = 0; j < f.Pages.size(); ++j)
            d.Dot(xs[i], p + static_cast<double>(j) * s, TierOf(f, f.Pages[j]), static_cast<int>(i),
                  static_cast<int>(j), 4.5);
    }

    // Runs after all columns are placed, so no later column covers the box. The bounds are checked
    // because the indices come from the hover state, not from this list.
    if (hoverBurst >= 0 && hoverBurst < static_cast<int>(list.size())) {
        const FanOut& f = list[static_cast<size_t>(hoverBurst)];
        if (hoverPage >= 0 && hoverPage < static_cast<int>(f.Pages.size())) {
            const std::string& page = f.Pages[static_cast<size_t>(hoverPage)];
            d.HoverBox(Ui::Q(Core::Demo::Page(page)) + "   (" + NoYear(f.Start) + ")", TierOf(f, page));
        }
    }
}

}  // namespace

FanOutChart::FanOutChart(QWidget* parent) : HoverChart(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, Qt sends mouse moves only while a button is held, and hovering would not
    // work.
    setMouseTracking(true);
    setFixedHeight(kSingleHeight);
}

QColor FanOutChart::TierBrush(ClickTier tier) {
    return Cx::TierBrush(tier);
}

QString FanOutChart::TierPhrase(ClickTier tier) {
    // Known comes first, so a stray stored value reads as no attributable click, in line with the
    // colour TierOf leads to.
    switch (Known(tier)) {
        case ClickTier::Ambiguous:
            return QStringLiteral("clicked · page 1, cite or organic");
        case ClickTier::CiteLikely:
            return QStringLiteral("clicked · page 2, organic unlikely");
        case ClickTier::CiteCertain:
            return QStringLiteral("clicked · deep rank, the click is the citation");
        default:
            return QStringLiteral("no attributable click");
    }
}

QString FanOutChart::ShortLabel(const std::optional<std::string>& path) {
    if (!path || path->empty()) return QStringLiteral("/");
    const std::string shown = Core::Demo::Page(*path);
    // A view into shown, which therefore has to stay alive and unchanged until last has been
    // copied out.
    std::string_view core = shown;
    while (!core.empty() && core.front() == '/') core.remove_prefix(1);
    while (!core.empty() && core.back() == '/') core.remove_suffix(1);
    // A shown page of "/blog/post.html/" is trimmed to "blog/post.html", and the part after the
    // last slash gives "post" once the extension is gone. A page without an inner slash is used
    // whole.
    const size_t slash = core.rfind('/');
    std::string last(slash == std::string_view::npos ? core : core.substr(slash + 1));
    if (!last.empty()) {
        for (size_t at; (at = last.find(".html")) != std::string::npos;) last.erase(at, 5);
        // Measured after ".html" is removed, so the extension does not use up any of the 20
        // characters.
        if (Core::Text::CodePoints(last) > 20)
            last = std::string(Core::Text::FirstCodePoints(last, 19)) + "…";
        return Ui::Q(last);
    }
    // Reached when the shown page is empty or made only of slashes.
    return shown.empty() ? QStringLiteral("/") : Ui::Q(shown);
}

void FanOutChart::SetSingle(std::optional<FanOut> fanOut) {
    mode_ = Mode::Single;
    single_ = std::move(fanOut);
    // The hover indices refer to the fan-out just replaced, so they are dropped before the
    // repaint.
    ClearHover();
    setFixedHeight(kSingleHeight);
    update();
}

void FanOutChart::SetTimeline(std::vector<FanOut> fanOuts) {
    mode_ = Mode::Timeline;
    timeline_ = std::move(fanOuts);
    ClearHover();
    setFixedHeight(kTimelineHeight);
    update();
}

// Both setters call this: the indices and the hot areas belong to the data shown before, and a
// kept index could mark an unrelated dot in the new data. -1 matches no dot.
void FanOutChart::ClearHover() {
    hoverBurst_ = -1;
    hoverPage_ = -1;
    ForgetHotAreas();
}

// The background goes in first and the legend last, so the chart lies between them. The result
// depends on the hover state as well as the size, so a changed hover needs a new scene.
FanOutScene FanOutChart::Scene(double width, double height) const {
    FanOutScene scene;
    Drawing d(scene, width, height, hoverBurst_, hoverPage_);
    d.Fill(QRectF(0, 0, width, height), kBack);
    if (mode_ == Mode::Timeline)
        RenderTimeline(d, timeline_, hoverBurst_, hoverPage_);
    else
        RenderSingle(d, single_, hoverBurst_, hoverPage_);
    d.Legend();
    return scene;
}

// Takes a null hot as leaving all dots. It returns true only if the hovered dot changed, so moves
// within one dot can be told from those that alter the picture.
bool FanOutChart::Hover(const FanOutScene::Hot* hot) {
    const int burst = hot ? hot->Burst : -1;
    const int page = hot ? hot->Page : -1;
    if (burst == hoverBurst_ && page == hoverPage_) return false;
    hoverBurst_ = burst;
    hoverPage_ = page;
    return true;
}

void FanOutChart::mousePressEvent(QMouseEvent* e) {
    const FanOutScene::Hot* hot = HotAt(e->position());
    if (!hot || hot->Burst < 0 || hot->Page < 0) return;
    const FanOut* f = nullptr;
    if (mode_ == Mode::Timeline) {
        // Checks the index against the present list before taking the address; a burst outside it
        // leaves f null and the press is ignored.
        if (hot->Burst < static_cast<int>(timeline_.size())) f = &timeline_[static_cast<size_t>(hot->Burst)];
    } else if (single_) {
        f = &*single_;
    }
    // An empty PageClicked must be caught here, since calling an empty std::function throws.
    if (!f || hot->Page >= static_cast<int>(f->Pages.size()) || !PageClicked) return;
    // Copies: the handler may replace what this chart shows.
    const FanOut fanOut = *f;
    const std::string page = f->Pages[static_cast<size_t>(hot->Page)];
    // The handler is copied too: if it assigns a new PageClicked while running, the function being
    // executed stays alive until it returns.
    const auto handler = PageClicked;
    handler(fanOut, page);
}

}  // namespace Tarrow::App
