// The intersect chart (what it paints at a size, its hover box and hot areas) and the intersect
// tab over stores in the test's own data folder (choosers, jumps, reloads and demo names).

#include "app/intelligence/intersect_chart.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/demo.h"
#include "core/store/store.h"

#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QtTest>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;
using Core::Store::CiteMark;
using Core::Store::IntersectPoint;
using Core::Store::IntersectSeries;

namespace {

// Turns a colour into the name used in the expected strings. The first match in the list wins, and
// a colour outside it comes back as its #rrggbb name, so an unexpected colour shows up readable in
// a failed comparison.
QString Shade(const QColor& c) {
    const std::pair<QColor, const char*> names[] = {
        {Ui::Ink, "ink"},           {Ui::Dim, "dim"},       {Ui::Line, "line"},
        {Ui::Green, "green"},       {Ui::Amber, "amber"},   {Ui::Blue, "blue"},
        {Ui::Yellow, "yellow"},     {Ui::Orange, "orange"}, {Ui::Hex("#0e1219"), "back"},
        {Ui::Hex("#1b222c"), "box"}};
    for (const auto& [colour, name] : names)
        if (colour == c) return name;
    return c.name();
}

// Fixes coordinates to one decimal, which lets expected values be written as text and hides
// floating-point noise. Differences smaller than that step can go unseen, so the hover box
// compares its rectangles as numbers instead.
QString Pt(QPointF p) {
    return QString("%1,%2").arg(p.x(), 0, 'f', 1).arg(p.y(), 0, 'f', 1);
}

// Describes strokes as "from to colour width", in scene order. A dashed stroke adds its first two
// dash values, as in "4/3"; a solid one adds nothing, so an exact match on a solid line also
// proves that it has no dashes.
QStringList Strokes(const IntersectScene& s) {
    QStringList out;
    for (const auto& l : s.All<IntersectScene::Stroke>()) {
        QString d = Pt(l.From) + " " + Pt(l.To) + " " + Shade(l.Brush) + " " + QString::number(l.Width);
        if (!l.Dashes.isEmpty()) d += QString(" %1/%2").arg(l.Dashes.value(0)).arg(l.Dashes.value(1));
        out << d;
    }
    return out;
}

// Citation dots end in " ring", while position dots and legend dots have no such suffix. That word
// is what tells a blue citation dot from a blue position dot in the expected lists.
QStringList Dots(const IntersectScene& s) {
    QStringList out;
    for (const auto& d : s.All<IntersectScene::Dot>())
        out << Pt(d.Centre) + " r" + QString::number(d.Radius, 'f', 1) + " " + Shade(d.Brush) +
                   (d.Ring ? " ring" : "");
    return out;
}

// Puts the size and colour after the position, so filters such as " 9 dim" or " 10 dim" can pick
// out one kind of label without knowing its text.
QStringList Labels(const IntersectScene& s) {
    QStringList out;
    for (const auto& t : s.All<ChartScene::Label>())
        out << t.Text + " @" + Pt(t.At) + " " + QString::number(t.Size) + " " + Shade(t.Brush) +
                   (t.Bold ? " bold" : "");
    return out;
}

// Every item in one description, for the position cases: only the blue ones.
QStringList Blue(const IntersectScene& s) {
    // The result is grouped as strokes, then dots, then labels, whatever the painting order in the
    // scene. Expected lists for the position cases have to follow this grouping.
    QStringList out;
    for (const QString& d : Strokes(s) + Dots(s) + Labels(s))
        if (d.contains(" blue")) out << d;
    return out;
}

// A missing position is stored as 0 with the last flag false, so the flag and not the number says
// whether the day has a position.
IntersectPoint P(const char* day, int32_t cites, std::optional<double> pos = std::nullopt) {
    return {day, pos.value_or(0), cites, pos.has_value()};
}

// A position of -1 stands for unknown. The last field is derived here: it is true only above 20,
// so of the marks in Rich only the one at 25 sets it.
CiteMark M(const char* time, const char* engine, double pos, int32_t band) {
    return {time, engine, pos, band, pos > 20};
}

// Four days: a one-citation day on page 1, a day with a position only, a three-citation day
// without a position whose strongest mark is on page 2, and twelve citations past page 2.
IntersectSeries Rich() {
    IntersectSeries s;
    s.Host = "a.com";
    s.Path = "/p";
    // The citation counts stand on their own and are not the number of marks: 03-09 has 12
    // citations but a single mark. This lets the tests tell text built from the count ("12
    // verified") from text built from the marks ("Claude x1").
    s.Points = {P("2025-03-01", 1, 5), P("2025-03-03", 0, 8), P("2025-03-05", 3), P("2025-03-09", 12, 25)};
    s.Marks = {M("2025-03-01T10:00:00", "ChatGPT", 5, 1), M("2025-03-05T08:00:00", "ChatGPT", -1, 0),
               M("2025-03-05T09:00:00", "Perplexity", 15, 2), M("2025-03-05T10:00:00", "ChatGPT", 12, 2),
               M("2025-03-09T11:00:00", "Claude", 25, 3)};
    // The extremes are set by hand and must agree with the points above, because they scale the
    // drawing: positions 5 to 25 span the plot's height, and 12 citations reach its top.
    s.MinPosition = 5;
    s.MaxPosition = 25;
    s.MaxCitations = 12;
    s.HasPosition = true;
    s.LongHistory = true;
    // No point has this day. The marker therefore has to land on the next one, 03-05, which is
    // what the geometry test expects at x 434.
    s.LastChange = "2025-03-04";
    return s;
}

// Sends the event straight to the widget and returns once it is handled, so Hover() can be read on
// the next line. The real pointer does not move, and the widget need not be shown. This route also
// bypasses Qt's mouse tracking, which is why that setting is checked separately.
void Move(QWidget& w, QPointF at) {
    QMouseEvent e(QEvent::MouseMove, at, w.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
}

// --- stores for the tab ---

void AddCite(Core::SiteDoc& site, const char* time, const char* label, const char* path) {
    site.CiteT->insert_or_assign("k" + std::to_string(site.CiteT->size()), Core::StrList{time, label, path});
}

// b.com first in the file, so that the chooser's order is its own. a.com: /hot cited four times
// (one of them older than 60 days, plus an unverified fetch) without a position; /warm cited once
// on page 2 with a position history and a change; /zero never cited. b.com: /b1 past page 2,
// /b2 on page 1, both clicked.
void SaveStore() {
    Core::TarrowDoc doc = Core::Store::Blank();
    Core::SiteDoc& b = Core::Store::Site(doc, "b.com");
    b.Lines = 1;
    Core::PageDoc& b1 = Core::Store::Page(b, "/b1");
    b1.Pos = 30;
    b1.Clicks = 1;
    Core::PageDoc& b2 = Core::Store::Page(b, "/b2");
    b2.Pos = 5;
    b2.Clicks = 1;
    AddCite(b, "2025-03-04T10:00:00", "ChatGPT", "/b1");
    AddCite(b, "2025-03-04T11:00:00", "ChatGPT", "/b1");
    AddCite(b, "2025-03-06T11:00:00", "Perplexity", "/b2");

    Core::SiteDoc& a = Core::Store::Site(doc, "a.com");
    a.Lines = 1;
    // Called only to enter the page in the site. It gets no position and no clicks, so its dot in
    // the chooser must be green.
    Core::Store::Page(a, "/hot");
    Core::PageDoc& warm = Core::Store::Page(a, "/warm");
    warm.Pos = 12;
    warm.Clicks = 3;
    // Two dated positions give this page a history of its own, unlike /b2, which has just a
    // current position and is shown as filled in.
    warm.PosHist->insert_or_assign("2025-03-01", 14.0);
    warm.PosHist->insert_or_assign("2025-03-09", 12.0);
    Core::Store::Page(a, "/zero");
    // This citation counts in the chooser but not in the chart. That is why /hot has 4 beside its
    // name and 3 in the caption, while the unverified fetch below is missing from both numbers.
    AddCite(a, "2024-12-01T10:00:00", "ChatGPT", "/hot");
    AddCite(a, "2025-03-01T10:00:00", "ChatGPT", "/hot");
    AddCite(a, "2025-03-01T11:00:00", "ChatGPT", "/hot");
    AddCite(a, "2025-03-02T11:00:00", "ChatGPT (unverified)", "/hot");
    AddCite(a, "2025-03-05T09:00:00", "Perplexity", "/hot");
    AddCite(a, "2025-03-03T09:00:00", "ChatGPT", "/warm");
    Core::ChangeRec change;
    change.Date = "2025-03-05";
    change.Kind = "changed";
    a.Changes->insert_or_assign("/warm", std::vector<std::optional<Core::ChangeRec>>{change});
    QVERIFY(Core::Store::Save(doc));
}

// Captions without their leading number. The tests prepend the expected count as text, so "3" +
// kNoPosition is the whole caption and the comparison is exact.
const QString kNoPosition =
    " verified citation events · no GSC position imported for this page yet — import GSC to draw the second "
    "line.";
const QString kPosition =
    " verified citation events · position line from GSC. A deep-rank page still cited = reach past rank. Dot "
    "colour = click-source confidence by depth: gold past pg 2 · orange pg 2 · blue pg 1 · green no click. "
    "Hover a dot for its position at cite.";

// One built tab with the widgets the tests read. Only root owns anything; the other pointers are
// children of that widget and become invalid with it. Assigning a new Tab deletes the old widgets
// and replaces the pointers together.
struct Tab {
    std::unique_ptr<QWidget> root;
    QComboBox* hosts = nullptr;
    QComboBox* pages = nullptr;
    IntersectChart* chart = nullptr;
    TextBlock* caption = nullptr;

    // The role picks what is read from each row: the shown text by default, Qt::UserRole for the
    // real path, and Qt::UserRole + 1 for the citation count.
    QStringList Items(QComboBox* box, int role = Qt::DisplayRole) const {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemData(i, role).toString();
        return out;
    }
    // The dot colour is kept in the row as data, so it can be checked here without painting.
    // PageItemsPaintDotAndCount checks that the delegate really uses it.
    QStringList Dots() const {
        QStringList out;
        for (int i = 0; i < pages->count(); ++i)
            out << Shade(pages->itemData(i, Qt::UserRole + 2).value<QColor>());
        return out;
    }
    // The chosen property and page as the chart draws them.
    QString Drawn() const { return Ui::Q(chart->Data().Host + " " + chart->Data().Path); }
};

// Takes ownership of the panel and finds its parts by object name, so those names are part of what
// the tests depend on. findChild returns null for a name it does not find. Building also uses up a
// pending jump, so two calls in a row can give different tabs.
Tab Build(MainWindow& w) {
    Tab t;
    t.root.reset(w.IntersectPanel());
    t.hosts = t.root->findChild<QComboBox*>("intersectHost");
    t.pages = t.root->findChild<QComboBox*>("intersectPage");
    t.chart = t.root->findChild<IntersectChart*>("intersectChart");
    t.caption = t.root->findChild<TextBlock*>("intersectCaption");
    return t;
}

}  // namespace

// Each test builds its own chart or window. The chart tests compare Scene(), a description of what
// would be painted, and use real pixels only where painting itself matters. The tab tests save a
// store, refresh a window, build the tab and then read its choosers, chart data and caption.
class IntersectTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // The citation window is counted back from the current time. With the clock held at 2025-03-10
    // the citation of 2024-12-01 is always outside the 60 days and those of March inside; with the
    // real clock the expected counts would change as time passes.
    void init() { Core::Clock::SetFixed(*Core::Time::ParseIso("2025-03-10T12:00:00")); }
    // Qt Test runs this after each test function, even a failed one, so a fixed clock or demo mode
    // cannot leak into the next test.
    void cleanup() {
        Core::Clock::Reset();
        Core::Demo::SetOn(false);
    }

    void EmptySeriesShowsOnlyTheMessage() {
        IntersectChart chart;
        QCOMPARE(chart.Hover(), -1);
        QCOMPARE(chart.Data(), IntersectSeries());
        const IntersectScene s = chart.Scene(600, 240);
        // Exactly two items, the background and the message, which rules out an axis, legend or
        // date label for an empty series.
        QCOMPARE(s.Items.size(), size_t(2));
        const auto fills = s.All<ChartScene::Fill>();
        QCOMPARE(fills.size(), size_t(1));
        QCOMPARE(fills[0].Rect, QRectF(0, 0, 600, 240));
        QCOMPARE(fills[0].Brush, Ui::Hex("#0e1219"));
        // The label's point is its top left corner, so centring it in a height of 240 means 120
        // minus half the text height. The height is measured rather than written down because it
        // depends on the installed font.
        const double h = Cx::F("x", 12, Ui::Dim, false).Height();
        QCOMPARE(Labels(s), QStringList{"no citations or position history in window @" +
                                        Pt(QPointF(12, 120 - h / 2)) + " 12 dim"});
        QVERIFY(s.HotAreas.empty());

        // Set without a series forgets the one before.
        chart.Set(Rich());
        chart.Set();
        QCOMPARE(chart.Data(), IntersectSeries());
    }

    void SeriesGeometry() {
        IntersectChart chart;
        // Positions grow downwards: y = 16 + (pos - 5) / 20 * 240, so 5 gives 16, 8 gives 52 and
        // 25 gives 256. Citations grow upwards from the axis: y = 256 - cites / 12 * 240, so 1
        // gives 236, 3 gives 196 and 12 gives 16.
        chart.Set(Rich());
        // 668 x 280: plot from x 34 to 634 and y 16 to 256, points 200 apart.
        const IntersectScene s = chart.Scene(668, 280);
        // The list is compared in order, so it also fixes the painting order: position line,
        // citation line, axis, change marker. The position at 03-09 has no stroke because the day
        // before it has none to join to.
        QCOMPARE(Strokes(s),
                 (QStringList{
                     "34.0,16.0 234.0,52.0 blue 2",  // joined history; the day without one breaks it
                     "34.0,236.0 234.0,256.0 green 2", "234.0,256.0 434.0,196.0 green 2",
                     "434.0,196.0 634.0,16.0 green 2", "34.0,256.0 634.0,256.0 line 1",
                     "434.0,16.0 434.0,256.0 amber 1.5 4/3",  // first day at or after the change
                 }));
        // A citation dot has radius min(cites + 2, 7), so 1, 3 and 12 citations give 3, 5 and 7.
        // The day without citations gets no ringed dot, though the green line still passes through
        // its zero at y 256.
        QCOMPARE(Dots(s), (QStringList{
                              "34.0,16.0 r2.5 blue",
                              "234.0,52.0 r2.5 blue",
                              "634.0,256.0 r2.5 blue",
                              "34.0,236.0 r3.0 blue ring",     // 1 citation, band 1
                              "434.0,196.0 r5.0 orange ring",  // 3 citations, strongest band 2
                              "634.0,16.0 r7.0 yellow ring",   // 12 citations, capped at 7
                              "124.0,270.0 r3.0 yellow",
                              "248.6,270.0 r3.0 orange",
                              "345.6,270.0 r3.0 blue",
                          }));
        // This label ends at x 630, four short of the plot's right edge, so its start depends on
        // the measured text width.
        const double cites = 630 - Cx::F("cites 12", 9, Ui::Green, false).Width();
        // The legend counts cited days by their strongest mark, not single marks: 03-05 has two
        // marks in band 2 and still adds just 1 to "likely".
        QCOMPARE(Labels(s), (QStringList{
                                "pos 5 @4.0,10.0 9 blue",
                                "25 @4.0,252.0 9 blue",
                                "cites 12 @" + Pt(QPointF(cites, 10)) + " 9 green",
                                "1 certain (past pg 2) @132.0,265.0 8 yellow",
                                "1 likely (pg 2) @256.6,265.0 8 orange",
                                "1 ambiguous (pg 1) @353.6,265.0 8 blue",
                                "03-01 @34.0,259.0 9 dim",
                                "03-09 @604.0,259.0 9 dim",
                                "chart build v1.21.0 @34.0,259.0 8 dim",
                                "changed 03-04 @437.0,18.0 9 amber",
                            }));
        QCOMPARE(s.All<ChartScene::Fill>().size(), size_t(1));
        QVERIFY(chart.hasMouseTracking());  // the hover follows the pointer without a press

        // A change on a point's own day marks that point.
        IntersectSeries changed = Rich();
        changed.LastChange = "2025-03-03";
        chart.Set(changed);
        QVERIFY(Strokes(chart.Scene(668, 280)).contains("234.0,16.0 234.0,256.0 amber 1.5 4/3"));
        QCOMPARE(s.HotAreas.size(), size_t(3));
        // A hot area is the dot's square widened by 4 on each side. For 3 citations the radius is
        // 5, so it reaches 9 from the centre (434,196) and starts at (425,187) with side 18. Index
        // 1 is absent because that day has no citations.
        const std::pair<int, QRectF> hot[] = {
            {0, QRectF(27, 229, 14, 14)}, {2, QRectF(425, 187, 18, 18)}, {3, QRectF(623, 5, 22, 22)}};
        for (size_t i = 0; i < 3; ++i) {
            QCOMPARE(s.HotAreas[i].Point, hot[i].first);
            QCOMPARE(s.HotAreas[i].Rect, hot[i].second);
        }
    }

    void PositionAndEdgeCases() {
        // Half way down the plot. When the lowest and highest position are equal there is no range
        // to scale by, and the line belongs here.
        const double mid = 16 + 240 / 2.0;
        struct Case {
            const char* name;
            IntersectSeries series;
            QStringList blue;
        };
        auto two = [](std::optional<double> a, std::optional<double> b, bool longHistory, bool filled) {
            IntersectSeries s;
            s.Points = {P("2025-03-01", 2, a), P("2025-03-05", 1, b)};
            s.MaxCitations = 2;
            s.HasPosition = a.has_value() || b.has_value();
            if (s.HasPosition) {
                s.MinPosition = std::min(a.value_or(99), b.value_or(99));
                s.MaxPosition = std::max(a.value_or(0), b.value_or(0));
            }
            s.LongHistory = longHistory;
            s.Filled = filled;
            return s;
        };
        // Both history rows use the same two days; only the longHistory flag differs, and it alone
        // decides whether the dots are joined. The "current only" row has equal positions and the
        // filled flag, which gives a dashed line in the middle without dots.
        const Case cases[] = {
            {"no position", two({}, {}, false, false), {}},
            {"current only",
             two(7, 7, false, true),
             {"34.0," + QString::number(mid, 'f', 1) + " 634.0," + QString::number(mid, 'f', 1) +
                  " blue 1.5 5/4",
              "pos 7.0 (current) @4.0,10.0 9 blue"}},
            {"history four days apart",
             two(3, 9, false, false),
             {"34.0,16.0 r2.5 blue", "634.0,256.0 r2.5 blue", "pos 3 @4.0,10.0 9 blue",
              "9 @4.0,252.0 9 blue"}},
            {"history a week apart",
             two(3, 9, true, false),
             {"34.0,16.0 634.0,256.0 blue 2", "34.0,16.0 r2.5 blue", "634.0,256.0 r2.5 blue",
              "pos 3 @4.0,10.0 9 blue", "9 @4.0,252.0 9 blue"}},
        };
        for (const Case& c : cases) {
            IntersectChart chart;
            chart.Set(c.series);
            const IntersectScene s = chart.Scene(668, 280);
            const QStringList got = Blue(s);
            // QVERIFY2 prints just the case name, so the actual list is logged first to make a
            // failure readable.
            if (got != c.blue) qWarning().noquote() << c.name << got;
            QVERIFY2(got == c.blue, c.name);
            // Citations are drawn whatever the position; no band, no legend.
            QVERIFY2(Dots(s).contains("34.0,16.0 r4.0 green ring"), c.name);
            // Compares two truths: the hint must be there when the series has no position and must
            // be absent when it has one.
            QVERIFY2(
                Labels(s).contains("no GSC position in window @34.0,16.0 9 dim") == !c.series.HasPosition,
                c.name);
            // Size 8 is used by the legend and the build label. These series have no marks, so any
            // other label of that size would be a legend entry that should not exist.
            for (const QString& l : Labels(s))
                QVERIFY2(!l.contains(" 8 ") || l.startsWith("chart build"), c.name);
        }

        // One point sits mid-plot with a single day label; a change after every day marks the right
        // edge; a window without citations draws its line on the axis and counts "cites 1".
        IntersectSeries one;
        one.Points = {P("2025-03-07", 0, 4)};
        one.HasPosition = true;
        one.MinPosition = one.MaxPosition = 4;
        one.LastChange = "2025-04-01";
        IntersectChart chart;
        chart.Set(one);
        const IntersectScene s = chart.Scene(668, 280);
        QVERIFY(Dots(s).contains("334.0,136.0 r2.5 blue"));  // lo = 3, hi = 5
        QVERIFY(Strokes(s).contains("634.0,16.0 634.0,256.0 amber 1.5 4/3"));
        const QStringList labels = Labels(s);
        QVERIFY(labels.contains("03-07 @34.0,259.0 9 dim"));
        QVERIFY(labels.contains("changed 04-01 @637.0,18.0 9 amber"));
        // One point must not have its day written at both ends. The build label is dim too, but
        // its size is 8, so this filter does not count it.
        QCOMPARE(labels.filter(" 9 dim").size(), 1);
        QCOMPARE(labels.filter("cites 1 @").size(), 1);
        QVERIFY(s.HotAreas.empty());
    }

    void HoverBoxAndHotAreas() {
        // 1868 wide: points at x 34, 634, 1234 and 1834, room for the box in the middle.
        IntersectChart chart;
        chart.Set(Rich());
        chart.resize(1868, 280);
        // Needed before the first Move: without a drawing at this size there would be no matching
        // hot areas to test the pointer against.
        chart.grab();  // the hot areas are those of the last drawing
        const double L = 34, R = 1834, T = 16;
        // The pointer positions follow from 1800 / 3 = 600 between points. The middle case uses
        // the top left corner of its area, 1234 - 9 and 196 - 9. Its expected 15.0 is the
        // Perplexity mark's own position; the mean of the known 15 and 12 would be 13.5.
        const struct {
            int point;
            QPointF at;
            QString first, second;
            const char* side;
        } cases[] = {
            {0,
             {34, 236},
             "2025-03-01   1 verified   ChatGPT x1",
             "avg position at cite 5.0   (page 1 -- could be the citation or an organic click)   · page has "
             "clicks (page-level)",
             "left"},
            {2,
             {1225, 187},
             "2025-03-05   3 verified   ChatGPT x2, Perplexity x1",
             "avg position at cite 15.0   (page 2 -- organic click unlikely, likely the citation)   · page "
             "has "
             "clicks (page-level)",
             "centred"},  // the hot area's corner counts
            {3,
             {1834, 16},
             "2025-03-09   12 verified   Claude x1",
             "avg position at cite 25.0   (past page 2 -- a click here is the citation)   · page has clicks "
             "(page-level)",
             "right"},
        };
        for (const auto& c : cases) {
            Move(chart, c.at);
            QCOMPARE(chart.Hover(), c.point);
            QCOMPARE(chart.cursor().shape(), Qt::PointingHandCursor);
            const IntersectScene s = chart.Scene(1868, 280);
            // Both lines are measured with the sizes the chart uses, so the expected box follows
            // the font of the machine running the test. The wider line decides the width of the
            // box.
            const Cx::Formatted f1 = Cx::F(c.first, 11, Ui::Ink, false);
            const Cx::Formatted f2 = Cx::F(c.second, 10, Ui::Dim, false);
            const double G = std::max(f1.Width(), f2.Width());
            const double X = L + c.point * 600.0;
            // The box is centred on its point but kept inside the plot, so the first point pins it
            // to the left edge and the last one to the right.
            const double x = QString(c.side) == "left" ? L : QString(c.side) == "right" ? R - G : X - G / 2;
            // Guards the test's own assumption. If a font made the text too wide to be centred
            // within the plot, the chart would shift the box and the expected x would be wrong;
            // this fails first and names the side.
            QVERIFY2(x >= L && x <= R - G, c.side);
            const QStringList labels = Labels(s);
            QVERIFY2(labels.contains(c.first + " @" + Pt(QPointF(x, T + 2)) + " 11 ink"),
                     qPrintable(labels.join('\n')));
            QVERIFY2(labels.contains(c.second + " @" + Pt(QPointF(x, T + 4 + f1.Height())) + " 10 dim"),
                     qPrintable(labels.join('\n')));
            const auto fills = s.All<ChartScene::Fill>();
            // The first fill is the chart's background, so the hover box is the second.
            QCOMPARE(fills.size(), size_t(2));
            QCOMPARE(fills[1].Brush, Ui::Hex("#1b222c"));
            // The text block gets 6 of padding on the left and right. The height is both lines, 2
            // between them and 8 of padding.
            const QRectF box(x - 6, T - 2, G + 12, f1.Height() + f2.Height() + 2 + 8);
            QVERIFY2(qAbs(fills[1].Rect.left() - box.left()) < 1e-6 &&
                         qAbs(fills[1].Rect.width() - box.width()) < 1e-6 &&
                         qAbs(fills[1].Rect.height() - box.height()) < 1e-6 &&
                         fills[1].Rect.top() == box.top(),
                     c.side);
            // The hovered dot grows by 2 in ink; the box is painted over the dots, under the axis.
            const auto dots = s.All<IntersectScene::Dot>();
            // Finds the hovered dot by colour alone, which works because no other dot is drawn in
            // ink. Its radius goes from 3 to 5, 5 to 7 or 7 to 9 in the three cases.
            const auto hovered =
                std::find_if(dots.begin(), dots.end(), [](const auto& d) { return d.Brush == Ui::Ink; });
            QVERIFY(hovered != dots.end() && hovered->Ring);
            QCOMPARE(hovered->Radius, std::min(chart.Data().Points[c.point].Citations + 2, 7) + 2.0);
            // Items are painted in list order, so a later index lies on top. The loop skips item
            // 0, the background, and counts only ringed dots, because the legend's dots may come
            // later. A missing box leaves boxAt at 0 and fails the check.
            size_t boxAt = 0, lastDot = 0, axisAt = 0;
            for (size_t i = 0; i < s.Items.size(); ++i) {
                if (const auto* f = std::get_if<ChartScene::Fill>(&s.Items[i]); f && i > 0) boxAt = i;
                if (const auto* d = std::get_if<IntersectScene::Dot>(&s.Items[i]); d && d->Ring) lastDot = i;
                if (const auto* l = std::get_if<IntersectScene::Stroke>(&s.Items[i]);
                    l && l->Brush == Ui::Line)
                    axisAt = i;
            }
            QVERIFY(lastDot < boxAt && boxAt < axisAt);
        }

        // Just outside a hot area, and leaving the chart, remove the box.
        Move(chart, QPointF(1224, 187));
        QCOMPARE(chart.Hover(), -1);
        QCOMPARE(chart.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(chart.Scene(1868, 280).All<ChartScene::Fill>().size(), size_t(1));
    }

    void HoverSpecialLines() {
        // A cited day without marks has a one-line box; an unknown position with a click history.
        IntersectSeries s;
        // With a maximum of 2, the two days lie at y 16 and 256 - 120 = 136. The first has no
        // mark, so its dot is green and adds nothing to the legend.
        s.Points = {P("2025-04-01", 2), P("2025-04-02", 1)};
        s.Marks = {M("2025-04-02T10:00:00", "ChatGPT", -1, 1)};
        s.MaxCitations = 2;
        s.HasClickHistory = true;
        IntersectChart chart;
        chart.Set(s);
        chart.resize(668, 280);
        chart.grab();
        // The single legend entry starts at x 124, the place the "certain" entry has in the full
        // series: bands without a day take up no room.
        QCOMPARE(Dots(chart.Scene(668, 280)),
                 (QStringList{"34.0,16.0 r4.0 green ring", "634.0,136.0 r3.0 blue ring",
                              "124.0,270.0 r3.0 blue"}));

        Move(chart, QPointF(34, 16));
        QCOMPARE(chart.Hover(), 0);
        IntersectScene scene = chart.Scene(668, 280);
        // The text keeps its trailing spaces, since the list of engines after them is empty. The
        // expected label therefore has four spaces before the @, three from the text and one from
        // Labels().
        const Cx::Formatted f1 = Cx::F("2025-04-01   2 verified   ", 11, Ui::Ink, false);
        QVERIFY(Labels(scene).contains("2025-04-01   2 verified    @34.0,18.0 11 ink"));
        QCOMPARE(Labels(scene).filter(" 10 dim").size(), 0);
        // One line of text plus 8 of padding; the second line's height and the gap of 2 are gone
        // as well.
        QCOMPARE(scene.All<ChartScene::Fill>().at(1).Rect.height(), f1.Height() + 8);

        Move(chart, QPointF(634, 136));
        QCOMPARE(chart.Hover(), 1);
        scene = chart.Scene(668, 280);
        QCOMPARE(Labels(scene).filter(" 10 dim").size(), 1);
        // Only the start is compared, because the label's x depends on the text width.
        QVERIFY(Labels(scene).filter(" 10 dim").at(0).startsWith(
            "position at cite: unknown   · click landed after this cite @"));

        // Leaving forgets the hover; so does a new series.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&chart, &leave);
        QCOMPARE(chart.Hover(), -1);
        Move(chart, QPointF(634, 136));
        QCOMPARE(chart.Hover(), 1);
        // The same series is set again on purpose: the hover has to go even when the data is
        // equal, as its index belongs to the previous Set.
        chart.Set(s);
        QCOMPARE(chart.Hover(), -1);
    }

    void PaintsAtAnySize() {
        const QColor back = Ui::Hex("#0e1219");
        // The margins take 68 from the width and 40 from the height, so 1 x 1 and 40 x 20 leave no
        // room for a plot. These sizes check that painting copes with a zero or negative extent.
        const QSize sizes[] = {{668, 280}, {300, 240}, {1, 1}, {40, 20}, {1600, 240}};
        for (const IntersectSeries& series : {IntersectSeries(), Rich()}) {
            for (const QSize& size : sizes) {
                IntersectChart chart;
                chart.Set(series);
                chart.resize(size);
                // Sent before the first grab, so the pointer handler also runs on a chart that has
                // not been drawn yet.
                Move(chart, QPointF(size.width() / 2.0, size.height() / 2.0));
                const QImage img = chart.grab().toImage();
                QCOMPARE(img.size(), size);
                if (size.width() >= 100) QCOMPARE(QColor(img.pixel(2, 2)), back);
            }
        }
        IntersectChart chart;
        chart.Set(Rich());
        chart.resize(668, 280);
        QImage img = chart.grab().toImage();
        // Samples the centres of the citation dots for 12 and 1 citations, where their fill must
        // cover the lines that meet there. Hovering then turns the same pixel to ink, which shows
        // that a mouse move reaches the painted result.
        QCOMPARE(QColor(img.pixel(634, 16)), Ui::Yellow);
        QCOMPARE(QColor(img.pixel(34, 236)), Ui::Blue);
        Move(chart, QPointF(34, 236));
        img = chart.grab().toImage();
        QCOMPARE(QColor(img.pixel(34, 236)), Ui::Ink);
    }

    // --- the tab ---

    void ChoosersAndTheirDefaults() {
        // Has to come before SaveStore and the window, so that both the saving and the loading use
        // the test's folder.
        Testing::DataFolder data;
        SaveStore();
        MainWindow w;
        w.Refresh();
        Tab t = Build(w);
        QVERIFY(t.hosts && t.pages && t.chart && t.caption);
        auto* root = qobject_cast<Stack*>(t.root.get());
        QCOMPARE(root->objectName(), QString("intersectTab"));
        QCOMPARE(root->Spacing(), 8);
        QCOMPARE(root->contentsMargins(), QMargins(2, 4, 2, 8));
        QCOMPARE(qobject_cast<Stack*>(root->Children().at(0))->Spacing(), 10);
        QCOMPARE(t.hosts->minimumWidth(), 200);
        QCOMPARE(t.pages->minimumWidth(), 380);
        QCOMPARE(t.hosts->placeholderText(), QString("property"));
        QCOMPARE(t.pages->placeholderText(), QString("page"));
        QCOMPARE(t.hosts->itemDelegate(), Ui::HostItem());
        QCOMPARE(t.chart->minimumHeight(), 240);
        QCOMPARE(t.caption->Size(), 11.0);
        QCOMPARE(t.caption->Foreground(), Ui::Dim);
        QCOMPARE(t.caption->Families(), Ui::Mono());
        QCOMPARE(t.caption->contentsMargins(), QMargins(0, 6, 0, 0));
        QVERIFY(t.caption->wordWrap());

        // The file holds b.com first, so this order proves that the chooser sorts. Pages are
        // ordered by citation count, highest first.
        QCOMPARE(t.Items(t.hosts), (QStringList{"a.com", "b.com"}));
        QCOMPARE(t.hosts->currentIndex(), 0);
        QCOMPARE(t.Items(t.pages), (QStringList{"/hot", "/warm", "/zero"}));
        QCOMPARE(t.Items(t.pages, Qt::UserRole + 1), (QStringList{"4", "1", "0"}));
        // Colours follow depth and clicks: /hot is cited without clicks, so green; /warm is
        // clicked at position 12, so orange; /zero has no citation and gets the neutral line
        // colour.
        QCOMPARE(t.Dots(), (QStringList{"green", "orange", "line"}));
        QCOMPARE(t.pages->currentIndex(), 0);
        // Three verified events in the window (the old and the unverified one stay out).
        QCOMPARE(t.Drawn(), QString("a.com /hot"));
        QCOMPARE(t.caption->text(), "3" + kNoPosition);

        // The hosts come from the last refresh's page rows.
        w.Filter = "b.com";
        w.Refresh();
        t = Build(w);
        QCOMPARE(t.Items(t.hosts), QStringList{"b.com"});
        QCOMPARE(t.Dots(), (QStringList{"yellow", "blue"}));
        QCOMPARE(t.Drawn(), QString("b.com /b1"));

        // An empty store: nothing to choose, an empty chart and caption.
        Testing::DataFolder empty;
        w.Filter = MainWindow::kAllProperties;
        w.Refresh();
        t = Build(w);
        QCOMPARE(t.hosts->count(), 0);
        QCOMPARE(t.hosts->currentIndex(), -1);
        QCOMPARE(t.pages->count(), 0);
        QCOMPARE(t.chart->Data(), IntersectSeries());
        QCOMPARE(t.caption->text(), QString(""));
    }

    void ChangingAChooserReloadsFromTheStore() {
        Testing::DataFolder data;
        SaveStore();
        MainWindow w;
        w.Refresh();
        Tab t = Build(w);
        // Changing the index fires the chooser's signal, and the chart and caption are already
        // updated when the call returns, so no event loop has to run.
        t.pages->setCurrentIndex(1);
        QCOMPARE(t.Drawn(), QString("a.com /warm"));
        QVERIFY(t.chart->Data().HasPosition);
        QCOMPARE(t.chart->Data().LastChange, std::string("2025-03-05"));
        QCOMPARE(t.caption->text(), "1" + kPosition);
        t.pages->setCurrentIndex(2);
        QCOMPARE(t.Drawn(), QString("a.com /zero"));
        QCOMPARE(t.caption->text(), "0" + kNoPosition);

        // A citation saved after the build shows at the next change of a chooser.
        Core::TarrowDoc doc = Core::Store::Load();
        AddCite(Core::Store::Site(doc, "b.com"), "2025-03-08T10:00:00", "Perplexity", "/b2");
        AddCite(Core::Store::Site(doc, "b.com"), "2025-03-08T11:00:00", "Perplexity", "/b2");
        QVERIFY(Core::Store::Save(doc));
        t.hosts->setCurrentIndex(1);
        // The two added citations lift /b2 from 1 to 3, past /b1 with 2, so the order changes
        // along with the counts and the default page becomes /b2.
        QCOMPARE(t.Items(t.pages), (QStringList{"/b2", "/b1"}));
        QCOMPARE(t.Items(t.pages, Qt::UserRole + 1), (QStringList{"3", "2"}));
        QCOMPARE(t.pages->currentIndex(), 0);
        QCOMPARE(t.Drawn(), QString("b.com /b2"));
        // Its current position stands in for the missing history.
        QVERIFY(t.chart->Data().Filled);
        QCOMPARE(t.caption->text(), "3" + kPosition);
    }

    void JumpIsTakenOnceAndCleared() {
        Testing::DataFolder data;
        SaveStore();
        MainWindow w;
        w.Refresh();
        // An unknown page falls back to the first one of the property. An unknown host leaves
        // a.com selected, and the page is still looked up there: "/warm" is found, while "/b2"
        // belongs to b.com and ends at /hot.
        const struct {
            const char* host;
            std::optional<std::string> page;
            const char* drawn;
        } cases[] = {
            {"b.com", "/b2", "b.com /b2"},
            {"b.com", "/nowhere", "b.com /b1"},
            {"b.com", std::nullopt, "b.com /b1"},
            {"a.com", "/zero", "a.com /zero"},    // already the selected property
            {"zzz.com", "/warm", "a.com /warm"},  // unknown host: the current one keeps the page jump
            {"B.COM", "/b2", "a.com /hot"},       // hosts and paths compare ordinally
            {"a.com", "/HOT", "a.com /hot"},
        };
        for (const auto& c : cases) {
            w.JumpHost = c.host;
            w.JumpPage = c.page;
            Tab t = Build(w);
            QVERIFY2(t.Drawn() == c.drawn, qPrintable(QString(c.host) + " -> " + t.Drawn()));
            // The chosen row must agree with the chart; a jump that loaded the right series but
            // left the chooser on another row would fail here. The section call takes the path
            // after the space.
            QCOMPARE(t.Items(t.pages, Qt::UserRole).at(t.pages->currentIndex()),
                     QString(c.drawn).section(' ', 1));
            QVERIFY(!w.JumpHost && !w.JumpPage);
            // The next build opens on the defaults.
            QCOMPARE(Build(w).Drawn(), QString("a.com /hot"));
        }
    }

    void DemoModeShowsPseudonyms() {
        Testing::DataFolder data;
        SaveStore();
        // Switched on before the refresh and the build, so that the rows and choosers are made in
        // demo mode from the start.
        Core::Demo::SetOn(true);
        MainWindow w;
        w.Refresh();
        Tab t = Build(w);
        const QString hot = Ui::Q(Core::Demo::Page("/hot"));
        QVERIFY(hot != "/hot");
        // A page row shows the pseudonym as its text and keeps the real path under Qt::UserRole,
        // which is what the lookup needs.
        QCOMPARE(t.pages->itemText(0), hot);
        QCOMPARE(t.pages->itemData(0, Qt::UserRole).toString(), QString("/hot"));
        const QString host = Ui::Q(Core::Demo::Host("a.com"));
        QVERIFY(host != "a.com");
        // For hosts the pseudonym is produced by the delegate's displayText, so the test asks the
        // delegate rather than comparing the item's text.
        QCOMPARE(Ui::HostItem()->displayText(t.hosts->itemText(0), QLocale()), host);
        // The store is asked with the real names.
        QCOMPARE(t.Drawn(), QString("a.com /hot"));
        QCOMPARE(t.caption->text(), "3" + kNoPosition);
    }

    void PageItemsPaintDotAndCount() {
        Testing::DataFolder data;
        SaveStore();
        MainWindow w;
        w.Refresh();
        Tab t = Build(w);
        // Paints one row through the chooser's delegate onto a black image and returns the set of
        // colours found. The option carries little more than the rectangle, so selection and focus
        // play no part.
        auto painted = [&](int row) {
            QImage img(400, 30, QImage::Format_RGB32);
            img.fill(Qt::black);
            QPainter p(&img);
            // Smoothed glyphs are mostly blends of pen and background. Without smoothing, the text
            // leaves pixels of the exact pen colour that the checks below look for.
            p.setRenderHint(QPainter::TextAntialiasing, false);
            QStyleOptionViewItem option;
            option.rect = img.rect();
            t.pages->itemDelegate()->paint(&p, option, t.pages->model()->index(row, 0));
            // The painter must be finished before the image is read and before it goes out of
            // scope.
            p.end();
            QSet<QRgb> colours;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) colours.insert(img.pixel(x, y));
            return colours;
        };
        const QSet<QRgb> hot = painted(0), zero = painted(2);
        // A cited row has its dot colour and ink text with nothing dim; a row without citations
        // uses the line colour and dim. Checking for absent colours as well catches a row that
        // mixes the two styles.
        QVERIFY(hot.contains(Ui::Green.rgb()) && hot.contains(Ui::Ink.rgb()) && !hot.contains(Ui::Dim.rgb()));
        QVERIFY(zero.contains(Ui::Line.rgb()) && zero.contains(Ui::Dim.rgb()) &&
                !zero.contains(Ui::Green.rgb()));

        // The closed box draws the chosen row the same way.
        t.pages->resize(400, 30);
        const QImage closed = t.pages->grab().toImage();
        bool green = false;
        for (int y = 0; y < closed.height() && !green; ++y)
            for (int x = 0; x < closed.width() && !green; ++x)
                green = QColor(closed.pixel(x, y)) == Ui::Green;
        QVERIFY(green);
    }
};

// Supplies main() with a QApplication, which must exist before a widget is made. The moc include
// after it is needed because the Q_OBJECT class is declared in a source file rather than a header.
QTEST_MAIN(IntersectTest)
#include "intersect_test.moc"
