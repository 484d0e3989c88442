// The fan-out chart (its scene in both modes, hover, press, painting) and the fan-out tab over a
// store in the test's own data folder: rows, chooser, modes, the drill-down card and its actions.

#include "app/intelligence/fanout_chart.h"
#include "app/intelligence/table.h"
#include "app/shell/dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/demo.h"
#include "core/store/fanouts.h"
#include "core/store/store.h"

#include <QComboBox>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;
using Core::Store::ClickTier;
using Core::Store::FanOut;

namespace {

const std::string kLong = "/blog/how-to-pick-a-quiet-router.html";
const std::string kRouter = "/blog/router.html";

// Five pages in pull order; the second is clicked from a deep rank, the fifth from page 1.
FanOut Five() {
    FanOut f;
    f.Engine = "ChatGPT";
    f.Start = "2025-03-07 14:05";
    f.Host = "a.com";
    f.Pages = {kLong, kRouter, "/", "/guides/setup/", "/faq"};
    f.Subject = "quiet router";
    f.Tiers.insert_or_assign(kRouter, ClickTier::CiteCertain);
    f.Tiers.insert_or_assign("/faq", ClickTier::Ambiguous);
    f.Tiers.insert_or_assign("/", ClickTier::NoClick);
    f.Window = 40;
    return f;
}

FanOut Burst(const std::string& start, std::vector<std::string> pages) {
    FanOut f;
    f.Engine = "Perplexity";
    f.Start = start;
    f.Host = "a.com";
    f.Pages = std::move(pages);
    return f;
}

QStringList TextsOf(const FanOutScene& s) {
    QStringList out;
    for (const ChartScene::Label& l : s.All<ChartScene::Label>()) out << l.Text;
    return out;
}

std::optional<ChartScene::Label> Label(const FanOutScene& s, const QString& text) {
    for (const ChartScene::Label& l : s.All<ChartScene::Label>())
        if (l.Text == text) return l;
    return std::nullopt;
}

// The filled dots (not the rings, not the legend keys) of a scene, in drawing order.
std::vector<FanOutScene::Circle> Dots(const FanOutScene& s) {
    std::vector<FanOutScene::Circle> out;
    for (const FanOutScene::Circle& c : s.All<FanOutScene::Circle>())
        if (c.Fill && c.Pen) out.push_back(c);
    return out;
}
std::vector<FanOutScene::Circle> Rings(const FanOutScene& s) {
    std::vector<FanOutScene::Circle> out;
    for (const FanOutScene::Circle& c : s.All<FanOutScene::Circle>())
        if (!c.Fill) out.push_back(c);
    return out;
}

void Mouse(QWidget* w, QEvent::Type type, QPointF at) {
    const Qt::MouseButton button = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void Leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// Paints the chart at its size so that its dots answer the pointer, and gives the dot areas.
std::vector<FanOutScene::Hot> Painted(FanOutChart& chart, int width) {
    chart.resize(width, chart.height());
    chart.grab();
    return chart.Scene(chart.width(), chart.height()).HotAreas;
}

QPointF CentreOf(const std::vector<FanOutScene::Hot>& hot, int burst, int page) {
    for (const FanOutScene::Hot& h : hot)
        if (h.Burst == burst && h.Page == page) return h.Rect.center();
    return {-100, -100};
}

bool Near(double a, double b) {
    return std::abs(a - b) < 0.01;
}

// a.com: ChatGPT pulls five pages at 14:05 (40 s), an unverifiable Claude two pages in the same
// minute, Perplexity three pages the day before; b.com: ChatGPT two pages the day after.
void SaveFixture() {
    Core::TarrowDoc doc = Core::Store::Blank();
    auto cite = [](Core::SiteDoc& site, const char* time, const char* label, const std::string& path) {
        site.CiteT->insert_or_assign("k" + std::to_string(site.CiteT->size()),
                                     Core::StrList{time, label, path});
    };
    Core::SiteDoc& a = Core::Store::Site(doc, "a.com");
    a.Lines = 1;
    cite(a, "2025-03-07T14:05:00", "ChatGPT", kLong);
    cite(a, "2025-03-07T14:05:10", "ChatGPT", kRouter);
    cite(a, "2025-03-07T14:05:20", "ChatGPT", "/");
    cite(a, "2025-03-07T14:05:30", "ChatGPT", "/guides/setup/");
    cite(a, "2025-03-07T14:05:40", "ChatGPT", "/faq");
    cite(a, "2025-03-07T14:05:05", "Claude (unverifiable)", "/a");
    cite(a, "2025-03-07T14:05:15", "Claude (unverifiable)", "/ab");
    cite(a, "2025-03-06T09:00:00", "Perplexity", "/guides/solar-panels");
    cite(a, "2025-03-06T09:00:30", "Perplexity", "/guides/solar-costs");
    cite(a, "2025-03-06T09:00:50", "Perplexity", "/guides/solar-wiring");
    Core::PageDoc& router = Core::Store::Page(a, kRouter);
    router.Clicks = 3;
    router.Pos = 25;
    Core::PageDoc& faq = Core::Store::Page(a, "/faq");
    faq.Clicks = 3;
    faq.Pos = 5;
    Core::SiteDoc& b = Core::Store::Site(doc, "b.com");
    b.Lines = 1;
    cite(b, "2025-03-08T10:00:00", "ChatGPT", "/x1");
    cite(b, "2025-03-08T10:00:20", "ChatGPT", "/x2");
    QVERIFY(Core::Store::Save(doc));
}

QStringList Titles(const TableBase* t) {
    QStringList out;
    for (TextBlock* c : t->HeaderCells()) out << c->text();
    return out;
}

QStringList Column(const TableBase* t, int column, int role = Qt::DisplayRole) {
    QStringList out;
    const QAbstractItemModel* m = t->RowList()->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const QVariant v = m->index(r, column).data(role);
        out << (role == Qt::ForegroundRole ? v.value<QBrush>().color().name() : v.toString());
    }
    return out;
}

QStringList Items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The save picker replaced: it records its questions and answers with one chosen item.
struct Picker {
    QUrl answer;
    QStringList asked;
    Picker() {
        MainWindow::SetSavePickerForTests(
            [this](QWidget*, const QString& t, const QString& s, const QString& e) {
                asked << t + "|" + s + "|" + e;
                return answer;
            });
    }
    ~Picker() { MainWindow::SetSavePickerForTests({}); }
};

struct Opened {
    QList<QUrl> urls;
    Opened() {
        Dialogs::SetOpenerForTests([this](const QUrl& u) { urls << u; });
    }
    ~Opened() { Dialogs::SetOpenerForTests({}); }
};

// The tab of a refreshed window and its controls.
struct Tab {
    std::unique_ptr<QWidget> root;
    explicit Tab(MainWindow& w) : root(w.FanOutTable()) {}
    template <typename T = QWidget>
    T* Find(const char* name) const {
        return root->findChild<T*>(name);
    }
    FanOutChart* Chart() const { return Find<FanOutChart>("fanOutChart"); }
    QComboBox* Chooser() const { return Find<QComboBox>("fanChooser"); }
    Box* Detail() const { return Find<Box>("fanDetailBox"); }
    TableBase* Table() const { return root->findChild<TableBase*>(); }
};

}  // namespace

class FanOutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    void init() { Core::Clock::SetFixed(*Core::Time::ParseIso("2025-03-09T12:00:00")); }
    void cleanup() {
        Core::Demo::SetOn(false);
        Core::Clock::Reset();
    }

    void TierLookAndShortLabels() {
        const struct {
            int tier;
            QColor brush;
            const char* phrase;
        } tiers[] = {{1, Ui::Blue, "clicked · page 1, cite or organic"},
                     {2, Ui::Orange, "clicked · page 2, organic unlikely"},
                     {3, Ui::Yellow, "clicked · deep rank, the click is the citation"},
                     {0, Ui::Green, "no attributable click"},
                     {7, Ui::Green, "no attributable click"}};
        for (const auto& t : tiers) {
            QCOMPARE(FanOutChart::TierBrush(static_cast<ClickTier>(t.tier)), t.brush);
            QCOMPARE(FanOutChart::TierPhrase(static_cast<ClickTier>(t.tier)), QString(t.phrase));
        }

        const struct {
            std::optional<std::string> path;
            const char* label;
        } labels[] = {{kLong, "how-to-pick-a-quiet…"},
                      {kRouter, "router"},
                      {"/", "/"},
                      {"", "/"},
                      {std::nullopt, "/"},
                      {"/guides/setup/", "setup"},
                      {"/a.html.html", "a"},
                      {"/abcdefghijabcdefghij", "abcdefghijabcdefghij"},
                      {"/ééééééééééééééééééééé", "ééééééééééééééééééé…"}};
        for (const auto& l : labels) QCOMPARE(FanOutChart::ShortLabel(l.path), QString(l.label));
    }

    void SingleScene() {
        FanOutChart chart;
        chart.SetSingle(Five());
        QCOMPARE(chart.height(), 168);
        const FanOutScene s = chart.Scene(600, 168);

        const auto back = s.All<ChartScene::Fill>().front();
        QCOMPARE(back.Rect, QRectF(0, 0, 600, 168));
        QCOMPARE(back.Brush, Ui::Hex("#0e1219"));
        const auto header = Label(s, "ChatGPT  ·  03-07 14:05");
        QVERIFY(header && header->Bold && header->At == QPointF(6, 4) && header->Size == 11);
        const auto subject = Label(s, "quiet router");
        QVERIFY(subject && subject->At == QPointF(6, 18) && subject->Brush == Ui::Yellow);
        const auto summary = Label(s, "5 pages · 2 clicked  ·  pulled left → right");
        QVERIFY(summary && summary->At == QPointF(340, 4) && summary->Brush == Ui::Dim);

        // The axis across the middle; five dots spread evenly from 44 to W - 40.
        const auto axis = s.All<FanOutScene::Stroke>();
        QCOMPARE(axis.size(), size_t(1));
        QCOMPARE(axis[0].From, QPointF(44, 80));
        QCOMPARE(axis[0].To, QPointF(560, 80));
        const auto dots = Dots(s);
        QCOMPARE(dots.size(), size_t(5));
        const double xs[] = {44, 173, 302, 431, 560};
        const double radii[] = {6, 8, 6, 6, 8};
        const QColor brushes[] = {Ui::Green, Ui::Yellow, Ui::Green, Ui::Green, Ui::Blue};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(dots[i].Centre, QPointF(xs[i], 80));
            QCOMPARE(dots[i].Radius, radii[i]);
            QCOMPARE(*dots[i].Fill, brushes[i]);
            QCOMPARE(*dots[i].Pen, Ui::Hex("#0e1219"));
        }
        // Rings only round the clicked pages.
        const auto rings = Rings(s);
        QCOMPARE(rings.size(), size_t(2));
        QCOMPARE(rings[0].Centre, QPointF(173, 80));
        QCOMPARE(rings[0].Radius, 11.0);
        QCOMPARE(*rings[0].Pen, Ui::Yellow);
        QCOMPARE(rings[0].PenWidth, 2.0);
        QCOMPARE(*rings[1].Pen, Ui::Blue);
        QCOMPARE(s.HotAreas.size(), size_t(5));
        QCOMPARE(s.HotAreas[1].Rect, QRectF(160, 67, 26, 26));

        // Labels alternate below and above the axis; the first is held at x = 2.
        const auto first = Label(s, "how-to-pick-a-quiet…");
        QVERIFY(first && first->At == QPointF(2, 96) && first->Brush == Ui::Muted);
        const auto second = Label(s, "router");
        const double h = Cx::F("router", 9, Ui::Yellow, false).Height();
        const double w = Cx::F("router", 9, Ui::Yellow, false).Width();
        QVERIFY(second && second->Brush == Ui::Yellow);
        QCOMPARE(second->At, QPointF(173 - w / 2, 80 - 16 - h));
        QCOMPARE(Label(s, "faq")->At.y(), 96.0);
        QCOMPARE(Label(s, "faq")->Brush, Ui::Blue);

        // The legend along the bottom, always all four keys.
        QCOMPARE(Label(s, "clicked (GSC): ")->At, QPointF(6, 148));
        const struct {
            const char* text;
            double x;
            QColor brush;
        } keys[] = {{"certain (pg 3+)", 82, Ui::Yellow},
                    {"likely (pg 2)", 171, Ui::Orange},
                    {"ambiguous (pg 1)", 251.2, Ui::Blue},
                    {"no click", 344.6, Ui::Green}};
        for (const auto& k : keys) {
            const auto key = Label(s, k.text);
            QVERIFY2(key && Near(key->At.x(), k.x + 7) && key->At.y() == 148 && key->Brush == k.brush,
                     k.text);
        }

        // One page sits in the middle; none shows the message and still the legend.
        chart.SetSingle(Burst("2025-03-07 14:05", {"/only"}));
        QCOMPARE(Dots(chart.Scene(600, 168)).front().Centre, QPointF(302, 80));
        chart.SetSingle(std::nullopt);
        const FanOutScene none = chart.Scene(600, 168);
        QVERIFY(Dots(none).empty());
        QCOMPARE(Label(none, "no fan-out selected")->At, QPointF(12, 77));
        QVERIFY(Label(none, "no click"));
    }

    void HoverAndPressInSingleMode() {
        FanOutChart chart;
        chart.SetSingle(Five());
        const auto hot = Painted(chart, 600);
        QCOMPARE(chart.HoverBurst(), -1);

        Mouse(&chart, QEvent::MouseMove, CentreOf(hot, 0, 1) + QPointF(12, 12));  // the area's corner
        QCOMPARE(chart.HoverBurst(), 0);
        QCOMPARE(chart.HoverPage(), 1);
        QCOMPARE(chart.cursor().shape(), Qt::PointingHandCursor);
        const FanOutScene s = chart.Scene(600, 168);
        QCOMPARE(Dots(s)[1].Radius, 10.0);
        QCOMPARE(*Dots(s)[1].Fill, Ui::Ink);
        const auto line1 = Label(s, Ui::Q(kRouter));
        const auto line2 = Label(s, "clicked · deep rank, the click is the citation");
        QVERIFY(line1 && line2);
        QCOMPARE(line1->At, QPointF(44, 4));
        QCOMPARE(line2->Brush, Ui::Yellow);
        QCOMPARE(line2->At.y(), 4 + Cx::F("x", 11, Ui::Ink, false).Height() + 2);
        QCOMPARE(s.All<ChartScene::Fill>().back().Brush, Ui::Hex("#1b222c"));
        QCOMPARE(s.All<ChartScene::Fill>().back().Rect.topLeft(), QPointF(38, 2));

        Mouse(&chart, QEvent::MouseMove, QPointF(300, 20));
        QCOMPARE(chart.HoverPage(), -1);
        QCOMPARE(chart.cursor().shape(), Qt::ArrowCursor);
        Mouse(&chart, QEvent::MouseMove, CentreOf(hot, 0, 4));
        QCOMPARE(chart.HoverPage(), 4);
        Leave(&chart);
        QCOMPARE(chart.HoverBurst(), -1);
        QCOMPARE(chart.HoverPage(), -1);

        // Pressing without a handler does nothing; with one it gets the stored path.
        Mouse(&chart, QEvent::MouseButtonPress, CentreOf(hot, 0, 1));
        QStringList clicked;
        chart.PageClicked = [&](const FanOut& f, const std::string& page) {
            clicked << Ui::Q(f.Engine + " " + page);
        };
        Core::Demo::SetOn(true);
        Mouse(&chart, QEvent::MouseButtonPress, CentreOf(hot, 0, 1));
        Mouse(&chart, QEvent::MouseButtonPress, QPointF(300, 20));
        QCOMPARE(clicked, QStringList({Ui::Q("ChatGPT " + kRouter)}));

        // The hover box keeps 6 pixels from the left and, with room, ends 40 before the right.
        Core::Demo::SetOn(false);
        for (const int width : {200, 0}) {
            const double G =
                std::max(Cx::F("/faq", 11, Ui::Ink, false).Width(),
                         Cx::F("clicked · page 1, cite or organic", 10, Ui::Blue, false).Width());
            const int W = width > 0 ? width : static_cast<int>(G) + 60;
            chart.SetSingle(Five());
            const auto areas = Painted(chart, W);
            Mouse(&chart, QEvent::MouseMove, CentreOf(areas, 0, 4));
            const auto box = Label(chart.Scene(W, 168), "/faq");
            QVERIFY(box);
            QCOMPARE(box->At.x(), width > 0 ? 6.0 : W - 40 - G);
        }
    }

    void TimelineScene() {
        FanOutChart chart;
        chart.SetTimeline();
        QCOMPARE(chart.height(), 268);
        QCOMPARE(chart.CurrentMode(), FanOutChart::Mode::Timeline);
        const FanOutScene empty = chart.Scene(600, 268);
        QCOMPARE(Label(empty, "no fan-outs in this window")->At, QPointF(12, 127));
        QVERIFY(Label(empty, "no click"));

        // One day: only the left date; one minute apart still 48 pixels apart.
        chart.SetTimeline({Burst("2025-03-07 10:00", {"/a", "/b", "/c"}),
                           Burst("2025-03-07 10:01", {"/d", "/e"}), Burst("2025-03-07 14:00", {"/f", "/g"})});
        FanOutScene s = chart.Scene(600, 268);
        const auto lines = s.All<FanOutScene::Stroke>();
        QCOMPARE(lines[0].From, QPointF(40, 228));
        QCOMPARE(lines[0].To, QPointF(560, 228));
        QCOMPARE(lines[1].From, QPointF(40, 99));  // column of three: step 24, top 105
        QCOMPARE(lines[1].To, QPointF(40, 159));
        QCOMPARE(lines[2].From.x(), 88.0);
        QCOMPARE(lines[3].From.x(), 560.0);
        QCOMPARE(Label(s, "03-07")->At, QPointF(40, 232));
        QCOMPARE(TextsOf(s).count("03-07"), 1);
        const auto dots = Dots(s);
        QCOMPARE(dots.size(), size_t(7));
        QCOMPARE(dots[0].Centre, QPointF(40, 105));
        QCOMPARE(dots[2].Centre, QPointF(40, 153));
        QCOMPARE(dots[0].Radius, 4.5);
        for (const char* page : {"a", "b", "f"}) QVERIFY(!TextsOf(s).contains(page));  // no page labels
        QCOMPARE(s.HotAreas.back().Burst, 2);
        QCOMPARE(s.HotAreas.back().Page, 1);

        // Another day shows the right date; a start that does not read is the earliest time.
        chart.SetTimeline({Burst("2025-03-07 10:00", {"/a", "/b"}), Burst("garbage", {"/c", "/d"})});
        s = chart.Scene(600, 268);
        QCOMPARE(Label(s, "01-01")->At, QPointF(40, 232));
        QCOMPARE(Label(s, "03-07")->At, QPointF(530, 232));
        QCOMPARE(Dots(s)[0].Centre.x(), 560.0);
        QCOMPARE(Dots(s)[2].Centre.x(), 40.0);

        // Too many columns for the width: squeezed back so the right-most sits at W - 40.
        std::vector<FanOut> many;
        for (int i = 0; i < 15; ++i) many.push_back(Burst("2025-03-07 10:00", {"/a", "/b"}));
        chart.SetTimeline(many);
        s = chart.Scene(600, 268);
        const auto columns = s.All<FanOutScene::Stroke>();
        QCOMPARE(columns.size(), size_t(16));
        QCOMPARE(columns[1].From.x(), 40.0);
        QVERIFY(Near(columns[15].From.x(), 560));
        QVERIFY(Near(columns[2].From.x() - columns[1].From.x(), 48 * 520.0 / 672));
    }

    void HoverAndPressInTimelineMode() {
        FanOutChart chart;
        std::vector<FanOut> list = {Burst("2025-03-07 10:00", {"/a", "/b"}), Five()};
        chart.SetTimeline(list);
        const auto hot = Painted(chart, 600);
        Mouse(&chart, QEvent::MouseMove, CentreOf(hot, 1, 1));
        QCOMPARE(chart.HoverBurst(), 1);
        QCOMPARE(chart.HoverPage(), 1);
        const FanOutScene s = chart.Scene(600, 268);
        QVERIFY(Label(s, Ui::Q(kRouter) + "   (03-07 14:05)"));
        QVERIFY(Label(s, "clicked · deep rank, the click is the citation"));

        std::vector<std::string> clicked;
        chart.PageClicked = [&](const FanOut& f, const std::string& page) {
            clicked.push_back(f.Start + page);
        };
        Mouse(&chart, QEvent::MouseButtonPress, CentreOf(hot, 0, 1));
        Mouse(&chart, QEvent::MouseButtonPress, CentreOf(hot, 1, 4));
        QCOMPARE(clicked, (std::vector<std::string>{"2025-03-07 10:00/b", "2025-03-07 14:05/faq"}));

        // A new set of data forgets the hover.
        chart.SetSingle(Five());
        QCOMPARE(chart.HoverBurst(), -1);
    }

    void PaintsAtEverySize() {
        FanOutChart chart;
        const QColor back = Ui::Hex("#0e1219");
        struct Case {
            bool timeline;
            bool data;
            int width;
        };
        for (const Case c : {Case{false, true, 600}, Case{false, true, 90}, Case{false, false, 400},
                             Case{true, true, 800}, Case{true, false, 300}, Case{true, true, 1}}) {
            if (c.timeline)
                chart.SetTimeline(c.data
                                      ? std::vector<FanOut>{Five(), Burst("2025-03-05 08:00", {"/a", "/b"})}
                                      : std::vector<FanOut>{});
            else
                chart.SetSingle(c.data ? std::optional<FanOut>(Five()) : std::nullopt);
            chart.resize(c.width, chart.height());
            const QImage image = chart.grab().toImage();
            QCOMPARE(image.height(), c.timeline ? 268 : 168);
            QCOMPARE(image.pixelColor(0, 0), back);
            if (c.data && c.width >= 400) {  // wide enough that no dots overlap
                // The centre of each dot shows its tier colour.
                const FanOutScene s = chart.Scene(c.width, chart.height());
                for (const FanOutScene::Circle& d : Dots(s))
                    QCOMPARE(image.pixelColor(d.Centre.toPoint()), *d.Fill);
            }
        }
    }

    void TabRowsChooserAndModes() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();
        Tab tab(w);
        bool captioned = false;
        for (TextBlock* text : Testing::Texts(tab.root.get()))
            captioned |= text->text().startsWith(
                "Query fan-out: when one engine pulls several pages within ~2 minutes, it shredded one "
                "prompt "
                "into sub-queries and retrieved a page for each.");
        QVERIFY(captioned);
        Picker picker;
        tab.Find<Button>("exportCsvLink")->click();
        QCOMPARE(picker.asked, QStringList({"Export CSV|quen-mark-fanout.csv|csv"}));

        TableBase* t = tab.Table();
        QCOMPARE(Titles(t), QStringList({"ENGINE", "PAGES", "WINDOW", "WHEN", "LIKELY SUBJECT",
                                         "PAGES RETRIEVED TOGETHER (= SUB-QUERIES)"}));
        QCOMPARE(t->Widths(1000), (std::vector<int>{150, 70, 90, 140, 230, 320}));
        // Newest first, then the most pages within one minute.
        QCOMPARE(Column(t, 3), QStringList({"2025-03-08 10:00", "2025-03-07 14:05", "2025-03-07 14:05",
                                            "2025-03-06 09:00"}));
        QCOMPARE(Column(t, 0), QStringList({"● ChatGPT", "● ChatGPT", "● Claude", "● Perplexity"}));
        QCOMPARE(Column(t, 1), QStringList({"2", "5", "2", "3"}));
        QCOMPARE(Column(t, 2), QStringList({"20s", "40s", "10s", "50s"}));
        QCOMPARE(Column(t, 4).at(2), QString("—"));
        QCOMPARE(Column(t, 4, Qt::ForegroundRole).at(2), Ui::Dim.name());
        const QString subject = Ui::Q(Core::Store::FanOutSubject(Five().Pages));
        QCOMPARE(Column(t, 4).at(1), subject);
        QCOMPARE(Column(t, 4, Qt::ForegroundRole).at(1), Ui::Yellow.name());
        QCOMPARE(Column(t, 5).at(1), Ui::Q(kLong + "  ·  " + kRouter + "  ·  /  ·  /guides/setup/  ·  /faq"));
        t->SortBy(0);  // no key: no sort
        QCOMPARE(t->SortColumn(), -1);
        t->SortBy(1);
        QCOMPARE(Column(t, 1), QStringList({"2", "2", "3", "5"}));

        // The chooser in chart order, the first shown.
        QComboBox* chooser = tab.Chooser();
        QCOMPARE(
            Items(chooser),
            QStringList({"ChatGPT · 03-08 10:00", "ChatGPT · 03-07 14:05 · " + subject,
                         "Claude (unverifiable) · 03-07 14:05",
                         "Perplexity · 03-06 09:00 · " +
                             Ui::Q(Core::Store::FanOutSubject(
                                 {"/guides/solar-panels", "/guides/solar-costs", "/guides/solar-wiring"}))}));
        QCOMPARE(chooser->currentIndex(), 0);
        FanOutChart* chart = tab.Chart();
        QCOMPARE(chart->CurrentMode(), FanOutChart::Mode::Single);
        QCOMPARE(chart->Single()->Host, std::string("b.com"));
        Button* single = Testing::FindButton(tab.root.get(), "this fan-out");
        Button* all = Testing::FindButton(tab.root.get(), "all over time");
        QCOMPARE(single->Label()->Foreground(), Ui::Blue);
        QCOMPARE(all->Label()->Foreground(), Ui::Muted);
        QVERIFY(tab.Detail()->isHidden());

        chooser->setCurrentIndex(1);
        QCOMPARE(chart->Single()->Pages.size(), size_t(5));
        all->click();
        QVERIFY(chooser->isHidden());
        QCOMPARE(chart->CurrentMode(), FanOutChart::Mode::Timeline);
        QCOMPARE(chart->Timeline().size(), size_t(4));
        QCOMPARE(chart->height(), 268);
        QCOMPARE(all->Label()->Foreground(), Ui::Blue);
        QCOMPARE(single->Label()->Foreground(), Ui::Muted);
        chooser->setCurrentIndex(3);  // not while all are shown
        QCOMPARE(chart->CurrentMode(), FanOutChart::Mode::Timeline);
        single->click();
        QVERIFY(!chooser->isHidden());
        QCOMPARE(chooser->currentIndex(), 3);
        QCOMPARE(chart->Single()->Engine, std::string("Perplexity"));

        // The filter narrows the scope; a host outside the store leaves everything empty.
        w.Filter = "a.com";
        Tab narrow(w);
        QCOMPARE(narrow.Chooser()->count(), 3);
        QCOMPARE(narrow.Table()->RowList()->model()->rowCount(), 3);
        w.Filter = "c.com";
        Tab none(w);
        QCOMPARE(none.Chooser()->count(), 0);
        QCOMPARE(none.Chooser()->currentIndex(), -1);
        QVERIFY(!none.Chart()->Single());
        QCOMPARE(none.Table()->RowList()->model()->rowCount(), 0);
        Testing::FindButton(none.root.get(), "all over time")->click();
        QVERIFY(none.Chart()->Timeline().empty());
    }

    void DrillDownCard() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();
        w.Filter = "a.com";
        Tab tab(w);
        tab.Chooser()->setCurrentIndex(0);
        FanOutChart* chart = tab.Chart();
        const auto hot = Painted(*chart, 700);
        Mouse(chart, QEvent::MouseButtonPress, CentreOf(hot, 0, 1));

        Box* detail = tab.Detail();
        QVERIFY(!detail->isHidden());
        auto* card = qobject_cast<Box*>(detail->Child());
        QVERIFY(card && card->objectName() == "fanDetail");
        QCOMPARE(card->Background(), Ui::Card);
        QCOMPARE(card->BorderBrush(), Ui::Blue);
        QCOMPARE(card->Padding(), Thickness(16, 14, 16, 14));
        QCOMPARE(card->Margin(), Thickness(0, 0, 0, 12));
        auto text = [&](const char* name) { return card->findChild<TextBlock*>(name); };
        QCOMPARE(text("fanDetailTitle")->text(), Ui::Q(kRouter));
        QCOMPARE(text("fanDetailTitle")->Weight(), 700);
        QCOMPARE(text("fanDetailSubtitle")->text(),
                 QString("ChatGPT · 2025-03-07 14:05 · 40s across 5 pages"));
        QCOMPARE(text("fanDetailPhrase")->text(),
                 QString("this page: cite-certain — clicked from a deep rank (past page 2)"));
        QCOMPARE(card->findChild<Box*>("fanDetailTier")->BorderBrush(), Ui::Yellow);
        QCOMPARE(text("fanDetailSubject")->text(),
                 "likely subject: " + Ui::Q(Core::Store::FanOutSubject(Five().Pages)) +
                     "  (inferred from the pages, not the prompt)");

        // The pages in pull order: the clicked one bold in ink, the others muted.
        const QList<TextBlock*> pages = Testing::Texts(card->findChild<QWidget*>("fanDetailPages"));
        QCOMPARE(pages.size(), 6);
        QCOMPARE(pages[0]->text(), QString("pages pulled together in this burst:"));
        QCOMPARE(pages[2]->text(), Ui::Q(kRouter));
        QCOMPARE(pages[2]->Foreground(), Ui::Ink);
        QCOMPARE(pages[2]->Weight(), 700);
        QCOMPARE(pages[5]->Foreground(), Ui::Muted);
        QCOMPARE(pages[5]->Weight(), 400);
        const QList<Ellipse*> marks = card->findChildren<Ellipse*>();
        QCOMPARE(marks.size(), 5);
        QCOMPARE(marks[1]->Fill(), Ui::Yellow);
        QCOMPARE(marks[4]->Fill(), Ui::Blue);
        QCOMPARE(marks[0]->Fill(), Ui::Green);

        // A later click replaces the card; a page without a click and a burst without a subject.
        QPointer<Box> old = card;
        tab.Chooser()->setCurrentIndex(1);
        const auto hot2 = Painted(*chart, 700);
        Mouse(chart, QEvent::MouseButtonPress, CentreOf(hot2, 0, 0));
        QVERIFY(old.isNull());
        card = qobject_cast<Box*>(detail->Child());
        QCOMPARE(text("fanDetailTitle")->text(), QString("/a"));
        QCOMPARE(text("fanDetailPhrase")->text(),
                 QString("this page: no attributable click — read, but no GSC click to tie to it"));
        QCOMPARE(card->findChild<Box*>("fanDetailTier")->BorderBrush(), Ui::Green);
        QVERIFY(!text("fanDetailSubject"));

        Testing::FindButton(card, "close ✕")->click();
        QVERIFY(detail->isHidden());
    }

    void CardActions() {
        Testing::DataFolder data;
        MainWindow w;
        Opened opened;
        Picker picker;
        bool closed = false;
        FanOut f = Five();
        f.Host = "shop.example.com/";
        std::unique_ptr<Box> card(BuildFanDetail(w, f, kRouter, [&] { closed = true; }));

        // The live page: one "/" between host and path.
        Testing::FindButton(card.get(), "open live page ↗")->click();
        QCOMPARE(opened.urls, QList<QUrl>({QUrl("https://shop.example.com/blog/router.html")}));
        std::unique_ptr<Box> spaced(BuildFanDetail(w, f, "/my page/ü", {}));
        Testing::FindButton(spaced.get(), "open live page ↗")->click();
        QCOMPARE(opened.urls.last().toString(QUrl::FullyEncoded),
                 QString("https://shop.example.com/my%20page/%C3%BC"));

        // Position over time: the jump fields, then a repaint once the click is over.
        Testing::FindButton(card.get(), "position over time →")->click();
        QCOMPARE(w.JumpHost, std::optional<std::string>("shop.example.com/"));
        QCOMPARE(w.JumpPage, std::optional<std::string>(kRouter));
        QCOMPARE(w.IntelTab, std::optional<std::string>("intersect"));

        // The working sheet: cancelled, saved (status and the file opened), failed.
        opened.urls.clear();
        w.StatusText->setText("before");
        Testing::FindButton(card.get(), "save working sheet ↓")->click();
        QCOMPARE(picker.asked,
                 QStringList({"Save working sheet|quen-mark-sheet-blog-router.html.html|html"}));
        QCOMPARE(w.StatusText->text(), QString("before"));
        const QString path = data.Root() + "/out/sheet.html";
        picker.answer = QUrl::fromLocalFile(path);
        Testing::FindButton(card.get(), "save working sheet ↓")->click();
        QCOMPARE(w.StatusText->text(), "working sheet saved → " + path);
        QVERIFY(QFile::exists(path));
        QCOMPARE(opened.urls, QList<QUrl>({QUrl::fromLocalFile(path)}));
        opened.urls.clear();
        picker.answer = QUrl::fromLocalFile(path + "/inside-a-file.html");
        Testing::FindButton(card.get(), "save working sheet ↓")->click();
        QVERIFY(!w.StatusText->text().isEmpty());
        QVERIFY(!w.StatusText->text().startsWith("working sheet saved"));
        QVERIFY(opened.urls.isEmpty());
        picker.answer = QUrl("https://example.com/x.html");  // no local path
        w.StatusText->setText("before");
        Testing::FindButton(card.get(), "save working sheet ↓")->click();
        QCOMPARE(w.StatusText->text(), QString("before"));

        std::unique_ptr<Box> home(BuildFanDetail(w, f, "/", {}));
        Testing::FindButton(home.get(), "save working sheet ↓")->click();
        QCOMPARE(picker.asked.last(), QString("Save working sheet|quen-mark-sheet-home.html|html"));

        Testing::FindButton(card.get(), "close ✕")->click();
        QVERIFY(closed);
    }

    void JumpFromThePageOpensTheIntersectTab() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.CurrentPage = MainWindow::Page::Intel;
        w.Refresh();
        QWidget* opened = Testing::OpenTab(w.PageHost, "fan-out");
        QVERIFY(opened);
        QWidget* tab = opened->findChild<QWidget*>("fanOutTab");
        QVERIFY(tab);
        auto* chart = tab->findChild<FanOutChart*>("fanOutChart");
        const auto hot = Painted(*chart, 700);
        Mouse(chart, QEvent::MouseButtonPress, CentreOf(hot, 0, 0));
        QPointer<Button> jump = Testing::FindButton(tab, "position over time →");
        QVERIFY(jump);
        jump->click();
        QTRY_VERIFY(jump.isNull());  // the page was built again
        auto* tabs = w.PageHost->findChild<QTabWidget*>("reportTabs");
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QString("intersect"));
    }

    void JumpFromAHostWithATrailingSlashFindsItsProperty() {
        // The property stored with or without the "/" that the fan-out's host carries.
        for (const char* stored : {"shop.example.com/", "shop.example.com"}) {
            Testing::DataFolder data;
            Core::TarrowDoc doc = Core::Store::Blank();
            for (const char* host : {"a.com", stored}) {
                Core::SiteDoc& site = Core::Store::Site(doc, host);
                site.Lines = 1;
                for (const std::string& path : {std::string("/x1"), std::string(kRouter)}) {
                    Core::PageDoc& p = Core::Store::Page(site, path);
                    p.Clicks = 3;
                    p.Pos = 5;
                }
            }
            QVERIFY(Core::Store::Save(doc));
            MainWindow w;
            w.CurrentPage = MainWindow::Page::Intel;
            w.Refresh();
            FanOut f = Five();
            f.Host = "shop.example.com/";
            std::unique_ptr<Box> card(BuildFanDetail(w, f, kRouter, {}));
            Testing::FindButton(card.get(), "position over time →")->click();
            QTRY_VERIFY(!w.JumpHost);  // used by the build that followed the click
            QCOMPARE(w.PageHost->findChild<QComboBox*>("intersectHost")->currentText(), QString(stored));
            QCOMPARE(w.PageHost->findChild<QComboBox*>("intersectPage")->currentText(), Ui::Q(kRouter));
        }
    }

    void SlugOfAwkwardPaths() {
        const struct {
            std::string path;
            const char* slug;
        } cases[] = {{"/blog/post/", "blog-post"},
                     {"/", "home"},
                     {"", "home"},
                     {"///", "home"},
                     {"//a//b//", "a--b"},
                     {"blog/post", "blog-post"},
                     {"/ä/ö.html", "ä-ö.html"},
                     {std::string("/a\0b", 4), "a-b"}};
        for (const auto& c : cases) QCOMPARE(Ui::Q(Slug(c.path)), QString(c.slug));
    }

    void DemoModeShowsPseudonyms() {
        Testing::DataFolder data;
        SaveFixture();
        Core::Demo::SetOn(true);
        MainWindow w;
        w.Refresh();
        w.Filter = "a.com";
        Tab tab(w);
        const QString shown = Ui::Q(Core::Demo::Page(kRouter));
        QVERIFY(shown != Ui::Q(kRouter));
        QVERIFY(Column(tab.Table(), 5).at(0).contains(shown));
        QVERIFY(!Column(tab.Table(), 5).at(0).contains("router"));

        FanOutChart* chart = tab.Chart();
        const FanOutScene s = chart->Scene(700, 168);
        QVERIFY(TextsOf(s).contains(FanOutChart::ShortLabel(kRouter)));
        QVERIFY(!TextsOf(s).contains("router"));

        QStringList got;
        const auto open = chart->PageClicked;
        chart->PageClicked = [&](const FanOut& f, const std::string& page) {
            got << Ui::Q(page);
            open(f, page);
        };
        const auto hot = Painted(*chart, 700);
        Mouse(chart, QEvent::MouseButtonPress, CentreOf(hot, 0, 1));
        QCOMPARE(got, QStringList({Ui::Q(kRouter)}));
        auto* card = tab.Detail()->findChild<Box*>("fanDetail");
        QCOMPARE(card->findChild<TextBlock*>("fanDetailTitle")->text(), shown);
        QVERIFY(Testing::FindText(card, shown));
    }
};

QTEST_MAIN(FanOutTest)
#include "fanout_test.moc"
