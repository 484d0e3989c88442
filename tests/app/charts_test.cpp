// The chart text, the funnel bar and the trend chart, and the Funnel and Trend panels built on them.

#include "app/intelligence/charts.h"
#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/store/store.h"

#include <QImage>
#include <QPainter>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;
using Core::Store::Funnel;
using Core::Store::TrendRow;

namespace {

// The whole total goes to one engine, so Total and ByEngine agree. Day is stored unchecked, which
// lets other tests pass an empty or malformed date on purpose.
TrendRow Day(const char* day, int32_t total) {
    TrendRow r;
    r.Day = day;
    r.Total = total;
    r.ByEngine.insert_or_assign("ChatGPT", total);
    return r;
}

// The smallest rectangle around the pixels that differ from the background.
QRect Ink(const QImage& img, QRgb background) {
    // The box starts as a null rectangle, and uniting a null rectangle with another gives the
    // other, so the first differing pixel sets it. An image with no ink returns the null
    // rectangle, which callers can tell by isEmpty(). Its right() and bottom() are the last inked
    // pixels, not one past them.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != background) box |= QRect(x, y, 1, 1);
    return box;
}

// grab() renders the widget off screen, so the chart need not be shown, but it must have been
// resized first or the coordinates may fall outside the image.
QColor Pixel(QWidget& chart, int x, int y) {
    return QColor(chart.grab().toImage().pixel(x, y));
}

using Testing::Column;
using Testing::Titles;

// Alignment is read from the cells of row 0, so the table needs at least one row for the answer to
// say anything about its columns.
QList<bool> RightAligned(const TableBase* t) {
    QList<bool> out;
    const QAbstractItemModel* m = t->RowList()->model();
    for (int c = 0; c < m->columnCount(); ++c)
        out << bool(m->index(0, c).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
    return out;
}

// A property with four known pages (three pages and one crawled path), two crawled, two cited,
// one of them visited; citations on three days of the last thirty and one older.
void SaveFixture() {
    // Saves into the data folder in force at the time, so a test has to create its DataFolder
    // before calling this, and refresh its window afterwards.
    Core::TarrowDoc doc = Core::Store::Blank();
    Core::SiteDoc& site = Core::Store::Site(doc, "a.com");
    site.Lines = 1;
    Core::Store::Page(site, "/a").Cites->insert_or_assign("ChatGPT", 2);
    Core::Store::Page(site, "/a").Visits = 1;
    Core::Store::Page(site, "/b").Cites->insert_or_assign("Google AIO", 1);
    // Asking for a page is enough to create it: /c has no citations, visits or crawl, yet it
    // counts as known.
    Core::Store::Page(site, "/c");
    site.Ingest->insert_or_assign("/a", Core::IngestDoc{});
    // /d has a crawl record but no page record. It still raises known from 3 to 4 and crawled from
    // 1 to 2, which is how the funnel comes to 4, 2, 2, 1.
    site.Ingest->insert_or_assign("/d", Core::IngestDoc{});
    // The counter gives each citation its own key, k1 to k8. With a repeated key insert_or_assign
    // would overwrite, and the three identical citations of 27 February would shrink to one.
    int key = 0;
    auto cite = [&](const char* time, const char* label) {
        site.CiteT->insert_or_assign("k" + std::to_string(++key),
                                     Core::StrList{std::string(time), std::string(label), std::string("/a")});
    };
    // The clock is fixed at 1 March 2025, so this one is 55 days old and must be missing from the
    // trend.
    cite("2025-01-05T10:00:00", "ChatGPT");  // older than thirty days
    cite("2025-02-20T09:00:00", "ChatGPT");
    // Three here and one for the other engine below make a total of 4 under two labels for that
    // day, the only day with more than one label.
    for (int i = 0; i < 3; ++i) cite("2025-02-27T11:00:00", "ChatGPT");
    cite("2025-02-27T12:00:00", "Google AIO");
    cite("2025-03-01T08:00:00", "Perplexity");
    cite("2025-03-01T09:00:00", "Perplexity");
    // A failed QVERIFY returns from this helper only. The test is marked as failed, but the
    // calling test function goes on with whatever was stored.
    QVERIFY(Core::Store::Save(doc));
}

}  // namespace

// Qt Test runs the private slots as test functions in the order of declaration, with initTestCase
// once at the start and init and cleanup around each one. The Scene tests check geometry as plain
// data, the paint tests check grabbed pixels, and the panel tests go from a saved store through a
// MainWindow to the built widgets.
class ChartsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }
    // The thirty-day window of the trend is counted from the current time, so a fixed clock keeps
    // the dates of the fixture inside or outside it whenever the tests run.
    void init() { Core::Clock::SetFixed(*Core::Time::ParseIso("2025-03-01T14:05:09")); }
    // Runs after a failed test too, so the fixed time does not outlive the test that needed it.
    void cleanup() { Core::Clock::Reset(); }

    void FormattedText() {
        // A null string must come out as a non-null empty one, with no width but still the height
        // of a line, so that layout sums using the height keep working.
        const Cx::Formatted absent = Cx::F(QString(), 12, Ui::Ink, false);
        QVERIFY(!absent.Text().isNull());
        QCOMPARE(absent.Width(), 0.0);
        QVERIFY(absent.Height() > 0);

        const Cx::Formatted plain = Cx::F("known  120", 12, Ui::Muted, false);
        const Cx::Formatted bold = Cx::F("known  120", 12, Ui::Muted, true);
        QCOMPARE(plain.Font().families(), Ui::Mono());
        QCOMPARE(plain.Font().weight(), QFont::Normal);
        QCOMPARE(bold.Font().weight(), QFont::Bold);
        QCOMPARE(plain.Brush(), Ui::Muted);
        // Monospace: the width grows with the characters, and a larger size is wider and taller.
        const Cx::Formatted half = Cx::F("known", 12, Ui::Muted, false);
        // The full text has 10 characters, two spaces included, and the half has 5, so in a
        // monospaced font the first is twice as wide. The tolerance of under one pixel allows for
        // rounded glyph advances.
        QVERIFY(qAbs(plain.Width() - 2 * half.Width()) < 1);
        QVERIFY(Cx::F("known", 16, Ui::Muted, false).Width() > half.Width());
        QVERIFY(Cx::F("known", 16, Ui::Muted, false).Height() > half.Height());
    }

    void TextSitsByItsTopLeftCornerAndEmptyIsCentred() {
        const QRgb black = qRgb(0, 0, 0);
        // RGB32 pixels read back with full alpha, just as qRgb makes them, so untouched pixels
        // compare equal to the background in Ink.
        QImage img(300, 120, QImage::Format_RGB32);
        img.fill(black);
        {
            // The inner block ends the painter before the image is read or filled again.
            QPainter p(&img);
            Cx::Text(p, "MMMM", 40, 30, 12, Ui::White, false);
        }
        const Cx::Formatted f = Cx::F("MMMM", 12, Ui::White, false);
        const QRect ink = Ink(img, black);
        QVERIFY(!ink.isEmpty());
        // One pixel of slack on either side allows for smoothed glyph edges. The vertical check
        // needs none, because capital letters stay inside the line height.
        QVERIFY2(ink.left() >= 39 && ink.right() <= 40 + f.Width() + 1,
                 qPrintable(QString::number(ink.left())));
        QVERIFY(ink.top() >= 30 && ink.bottom() <= 30 + f.Height());

        // Without a new fill the ink of the first text would still be there and would stretch the
        // second box.
        img.fill(black);
        {
            QPainter p(&img);
            Cx::Empty(p, 300, 120, "MMMM");
        }
        const Cx::Formatted e = Cx::F("MMMM", 12, Ui::Dim, false);
        const QRect centred = Ink(img, black);
        // The middle of a 300 by 120 area is (150, 60). Across, the ink itself must be centred to
        // within 2 pixels; down, it only has to lie inside the centred line, because capitals do
        // not fill the line evenly above and below.
        QVERIFY(qAbs(centred.center().x() - 150) <= 2);
        QVERIFY(centred.top() >= 60 - e.Height() / 2 && centred.bottom() <= 60 + e.Height() / 2);
    }

    void FunnelBarsAndLabels() {
        struct Case {
            const char* name;
            Funnel funnel;
            double width;
            // Expected bar widths: the count over the known count, times the chart width. For 37
            // of 200 at 600 pixels that is 111. A count above zero gets at least 2 pixels, as 1 of
            // 100000 would be 0.006 wide, while a zero stays at 0.
            double bars[4];
            double labelX[4];  // negative: pulled left to end 10 pixels before the right edge
            // Expected label colours: the background colour on the crawled and cited bars wide
            // enough to hold their text, muted elsewhere. The known label stays muted even on a
            // full bar, whose own fill is dark.
            QColor brushes[4];
        };
        const QColor M = Ui::Muted, B = Ui::Bg;
        // A label starts 10 pixels into a bar that can hold it, otherwise 10 pixels after the
        // bar's end: the 30-pixel bar puts it at 40 and the 2-pixel bar at 12.
        const Case cases[] = {
            {"all zeros", {0, 0, 0, 0}, 600, {0, 0, 0, 0}, {10, 10, 10, 10}, {M, M, M, M}},
            {"shares", {200, 150, 37, 10}, 600, {600, 450, 111, 30}, {10, 10, 10, 40}, {M, B, B, M}},
            {"one in many", {100000, 1, 0, 0}, 600, {600, 2, 0, 0}, {10, 12, 10, 10}, {M, M, M, M}},
            {"narrow", {100, 50, 0, 0}, 120, {120, 60, 0, 0}, {10, -1, 10, 10}, {M, M, M, M}},
        };
        const char* const labels[] = {"known", "crawled", "cited", "visited"};
        const QColor bars[] = {Ui::Hex("#1b222c"), Ui::Blue, Ui::Green, Ui::Amber};
        for (const Case& c : cases) {
            FunnelBar chart;
            chart.Set(c.funnel);
            QCOMPARE(chart.Data(), c.funnel);
            const ChartScene s = chart.Scene(c.width);
            // Every stage adds a track and then its bar, even for a count of zero, hence 8 fills
            // for 4 stages. This check must come before the indexing below, since a failure
            // returns here instead of reading past the end.
            QVERIFY2(s.Fills.size() == 8 && s.Texts.size() == 4 && s.Lines.empty(), c.name);
            const int32_t counts[] = {c.funnel.Known, c.funnel.Crawled, c.funnel.Cited, c.funnel.Visited};
            for (int i = 0; i < 4; ++i) {
                const ChartScene::Fill& track = s.Fills[2 * i];
                const ChartScene::Fill& bar = s.Fills[2 * i + 1];
                // Bands are 34 high with a gap of 8, so they start at 0, 42, 84 and 126, and the
                // last one ends at 160, the height of the chart.
                QCOMPARE(track.Rect, QRectF(0, 42 * i, c.width, 34));
                QCOMPARE(track.Brush, Ui::Hex("#161b22"));
                QCOMPARE(bar.Rect, QRectF(0, 42 * i, c.bars[i], 34));
                QCOMPARE(bar.Brush, bars[i]);

                const ChartScene::Label& t = s.Texts[i];
                QCOMPARE(t.Text, QString("%1  %2").arg(labels[i]).arg(counts[i]));
                const Cx::Formatted f = Cx::F(t.Text, 12, t.Brush, false);
                // The position of a pulled-in label depends on the font in use, so it is worked
                // out from the measured text instead of being written into the table of cases.
                const double x = c.labelX[i] >= 0 ? c.labelX[i] : c.width - f.Width() - 10;
                QVERIFY2(qAbs(t.At.x() - x) < 1e-9, qPrintable(QString("%1 %2").arg(c.name).arg(i)));
                QCOMPARE(t.At.y(), 42 * i + (34 - f.Height()) / 2);
                QCOMPARE(t.Brush, c.brushes[i]);
                QCOMPARE(t.Size, 12.0);
                QVERIFY(!t.Bold);
            }
        }
        // The pulled-in label really is left of where it would sit beside the bar.
        FunnelBar narrow;
        narrow.Set({100, 50, 0, 0});
        // 50 of 100 at 120 pixels is a bar of 60, so a label beside it would start at 70.
        QVERIFY(narrow.Scene(120).Texts[1].At.x() < 70);
    }

    void FunnelTakesTheWidthAndAHeightOf160() {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* chart = new FunnelBar;
        layout->addWidget(chart);
        // The stretch takes up the other 440 pixels of the host, leaving the chart at its own
        // height.
        layout->addStretch(1);
        host.resize(500, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(chart->size(), QSize(500, 160));
        QCOMPARE(chart->Data(), Funnel{});
    }

    void FunnelPaintsItsScene() {
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette pal;
        // Magenta is not a colour of the chart, so where it shows through, the chart has painted
        // nothing.
        pal.setColor(QPalette::Window, Qt::magenta);
        host.setPalette(pal);
        auto* chart = new FunnelBar(&host);
        chart->setGeometry(0, 0, 600, 160);
        chart->Set({200, 150, 37, 10});
        // The host is grabbed, not the chart, so that the host's background lies under the chart
        // in the picture.
        const QImage img = host.grab(QRect(0, 0, 600, 160)).toImage();
        auto at = [&](int x, int y) { return QColor(img.pixel(x, y)).name(); };
        // The points avoid the labels. Crawled spans y 42 to 76 and x up to 450; cited starts at y
        // 84 and its bar ends at 111, so x 105 hits the bar and x 300 the bare track; the visited
        // bar is 30 wide.
        QCOMPARE(at(300, 47), Ui::Blue.name());
        QCOMPARE(at(105, 90), Ui::Green.name());
        QCOMPARE(at(300, 90), QString("#161b22"));
        QCOMPARE(at(15, 140), Ui::Amber.name());
        QCOMPARE(at(300, 38), QColor(Qt::magenta).name());  // no background between the bands
    }

    void TrendEmptyShowsOnlyItsNote() {
        TrendChart chart;
        QVERIFY(chart.Data().empty());
        const ChartScene s = chart.Scene(400, 220);
        QCOMPARE(s.Fills.size(), size_t(1));
        QCOMPARE(s.Fills[0].Rect, QRectF(0, 0, 400, 220));
        QCOMPARE(s.Fills[0].Brush, Ui::Hex("#0e1219"));
        QVERIFY(s.Lines.empty());
        QCOMPARE(s.Texts.size(), size_t(1));
        const ChartScene::Label& t = s.Texts[0];
        QCOMPARE(t.Text, QString("no citations in the last 30 days"));
        // The note starts at a fixed 12 pixels from the left and is centred only vertically,
        // around half of 220.
        QCOMPARE(t.At, QPointF(12, 110 - Cx::F(t.Text, 12, Ui::Dim, false).Height() / 2));
        QCOMPARE(t.Brush, Ui::Dim);
        QCOMPARE(t.Size, 12.0);
    }

    void TrendOneRow() {
        TrendChart chart;
        chart.Set({Day("2025-03-07", 5)});
        const ChartScene s = chart.Scene(400, 220);
        QCOMPARE(s.Fills.size(), size_t(2));
        // With margins of 26 left and right, 400 pixels leave one slot of 348, and the bar is 3
        // narrower than its slot. The plot runs from y 18 to the baseline at 194, so the largest
        // day is 176 high.
        QCOMPARE(s.Fills[1].Rect, QRectF(26, 18, 345, 176));
        QCOMPARE(s.Fills[1].Brush, Ui::Green);
        QCOMPARE(s.Lines.size(), size_t(1));
        QCOMPARE(s.Lines[0].From, QPointF(26, 194));
        QCOMPARE(s.Lines[0].To, QPointF(374, 194));
        QCOMPARE(s.Lines[0].Brush, Ui::Line);
        QCOMPARE(s.Lines[0].Width, 1.0);
        // One count and one date: the only row is both first and last, and its date must not be
        // written twice.
        QCOMPARE(s.Texts.size(), size_t(2));
        QCOMPARE(s.Texts[0].Text, QString("5"));
        // The count sits 2 pixels above the top of its bar, so its position depends on the
        // measured height of the text.
        QCOMPARE(s.Texts[0].At, QPointF(26, 18 - Cx::F("5", 11, Ui::Green, false).Height() - 2));
        QCOMPARE(s.Texts[0].Size, 11.0);
        QCOMPARE(s.Texts[0].Brush, Ui::Green);
        QCOMPARE(s.Texts[1].Text, QString("03-07"));
        QCOMPARE(s.Texts[1].At, QPointF(26, 198));
        QCOMPARE(s.Texts[1].Size, 10.0);
        QCOMPARE(s.Texts[1].Brush, Ui::Dim);
    }

    void TrendBarsByPositionWithSharedMaximum() {
        TrendChart chart;
        chart.Set({Day("2025-02-01", 4), Day("2025-02-20", 2), Day("2025-03-07", 4)});
        const ChartScene s = chart.Scene(352, 220);  // slots of 100 pixels
        // The background comes first, then one bar per row, so bar i is fill i + 1. Slots are
        // equal whatever the dates: the gaps of 19 and 15 days here both take 100 pixels. A total
        // of 2 against the maximum of 4 is half of 176, so that bar starts at 194 - 88 = 106.
        QCOMPARE(s.Fills.size(), size_t(4));
        QCOMPARE(s.Fills[1].Rect, QRectF(26, 18, 97, 176));
        QCOMPARE(s.Fills[2].Rect, QRectF(126, 106, 97, 88));
        QCOMPARE(s.Fills[3].Rect, QRectF(226, 18, 97, 176));
        QStringList texts;
        // Both days that share the maximum get a count and the day with 2 gets none. Dates appear
        // under the first and last rows only, the last one starting 40 pixels before the right
        // margin: 326 - 40 = 286.
        for (const ChartScene::Label& t : s.Texts)
            texts << QString("%1@%2,%3").arg(t.Text).arg(t.At.x()).arg(t.At.y());
        const double above = 18 - Cx::F("4", 11, Ui::Green, false).Height() - 2;
        QCOMPARE(texts, QStringList({QString("4@26,%1").arg(above), QString("4@226,%1").arg(above),
                                     "02-01@26,198", "03-07@286,198"}));

        // Many rows on a narrow chart: bars keep 2 pixels; no citations at all: no bars, no labels.
        std::vector<TrendRow> many;
        // At a width of 60 the margins leave 8 pixels for 30 rows, about 0.27 each, so taking 3
        // off for the gap would make the width negative without the minimum.
        for (int i = 0; i < 30; ++i) many.push_back(Day("2025-03-01", i + 1));
        chart.Set(many);
        QCOMPARE(chart.Scene(60, 220).Fills[1].Rect.width(), 2.0);
        // With a maximum of zero the heights must come out as 0, not as the result of a division
        // by zero.
        chart.Set({Day("2025-03-01", 0), Day("2025-03-02", 0)});
        const ChartScene zero = chart.Scene(400, 220);
        QCOMPARE(zero.Fills[1].Rect.height(), 0.0);
        QCOMPARE(zero.Texts.size(), size_t(2));  // the two ticks only
    }

    void TrendPaintsItsScene() {
        TrendChart chart;
        chart.resize(400, 220);
        chart.Set({Day("2025-03-07", 5)});
        QCOMPARE(Pixel(chart, 1, 1).name(), QString("#0e1219"));
        QCOMPARE(Pixel(chart, 200, 100).name(), Ui::Green.name());
        // The bar ends at x 371 and the baseline at 374, so x 373 shows the baseline alone, and x
        // 390 below lies past both.
        QCOMPARE(Pixel(chart, 373, 194).name(), Ui::Line.name());
        QCOMPARE(Pixel(chart, 200, 194).name(), Ui::Line.name());
        QCOMPARE(Pixel(chart, 390, 194).name(), QString("#0e1219"));
    }

    void ChartsRenderAtAnySize() {
        std::vector<TrendRow> thirty;
        for (int i = 0; i < 30; ++i) thirty.push_back(Day("2025-02-01", i % 7));
        // The last set has dates too short to drop a year from, which the date labels must
        // survive. The thirty rows repeat totals from 0 to 6, so they mix empty days with several
        // days at the maximum.
        const std::vector<std::vector<TrendRow>> trends = {
            {}, {Day("2025-03-07", 1)}, thirty, {Day("", 3), Day("x", 0)}};
        // Counts that break the usual order: more crawled than known, a negative known count, and
        // the largest 32-bit value, which would overflow if scaled in integers.
        const Funnel funnels[] = {{}, {5, 9, 3, 7}, {-4, 2, 1, 0}, {INT32_MAX, INT32_MAX, 1, 0}};
        const QSize sizes[] = {{0, 0}, {1, 1}, {30, 220}, {600, 220}, {1600, 160}};
        for (const QSize& size : sizes) {
            for (const auto& rows : trends) {
                TrendChart chart;
                chart.resize(size);
                chart.Set(rows);
                // Only that painting finishes and gives a picture of the requested size is checked
                // here, down to a size of zero.
                QCOMPARE(chart.grab().size(), size);
            }
            for (const Funnel& f : funnels) {
                FunnelBar chart;
                chart.resize(size);
                chart.Set(f);
                QCOMPARE(chart.grab().size(), size);
            }
        }
    }

    void FunnelPanelOverAStore() {
        // Declared first so that it is destroyed last: the window and the panel are gone before
        // the old folders are put back.
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();
        const Panels::Result r = Panels::FunnelPanel(w);
        // The test takes ownership of the body. Being declared after the window, it is deleted
        // before it.
        std::unique_ptr<QWidget> body(r.Body);
        QCOMPARE(r.Title, std::string("The funnel"));
        QCOMPARE(r.Verdict, std::string("VERIFIED"));
        QCOMPARE(r.Subtitle,
                 std::string("A page nobody has crawled cannot be cited by anyone, at any price."));
        QVERIFY(!r.CsvKind);

        auto* chart = body->findChild<FunnelBar*>("funnelBar");
        QVERIFY(chart);
        QCOMPARE(chart->Data(), (Funnel{4, 2, 2, 1}));
        auto* t = body->findChild<TableBase*>("funnelTable");
        QVERIFY(t);
        QCOMPARE(Titles(t), QStringList({"STAGE", "PAGES", "SHARE OF KNOWN"}));
        // The two number columns keep 110 and 150, and the stage column takes what is left of
        // 1000.
        QCOMPARE(t->Widths(1000), (std::vector<int>{740, 110, 150}));
        QCOMPARE(RightAligned(t), QList<bool>({false, true, true}));
        QCOMPARE(Column(t, 0), QStringList({"known", "crawled", "cited", "visited"}));
        QCOMPARE(Column(t, 1), QStringList({"4", "2", "2", "1"}));
        QCOMPARE(Column(t, 2), QStringList({"100.0%", "50.0%", "50.0%", "25.0%"}));
        QCOMPARE(Column(t, 0, Qt::ForegroundRole), QStringList(4, Ui::Ink.name()));
        QCOMPARE(Column(t, 1, Qt::ForegroundRole), QStringList(4, Ui::Green.name()));
        QCOMPARE(Column(t, 2, Qt::ForegroundRole), QStringList(4, Ui::Muted.name()));

        // The first call on a column sorts upwards, and a second on the same column turns the
        // order round.
        t->SortBy(0);
        QCOMPARE(Column(t, 0), QStringList({"cited", "crawled", "known", "visited"}));
        t->SortBy(0);
        QCOMPARE(Column(t, 0), QStringList({"visited", "known", "crawled", "cited"}));
        // The share sorts by its number: as text, 100.0% would come before 25.0% and known would
        // be first.
        t->SortBy(2);
        QCOMPARE(Column(t, 0).first(), QString("visited"));
        QCOMPARE(Column(t, 0).last(), QString("known"));

        // The chart on top at its height, the table below after a gap of 16.
        body->resize(800, 600);
        body->show();
        QVERIFY(QTest::qWaitForWindowExposed(body.get()));
        QCOMPARE(chart->geometry(), QRect(0, 0, 800, 160));
        auto* frame = qobject_cast<Box*>(t->parentWidget());
        QVERIFY(frame);
        QCOMPARE(frame->Margin(), Thickness(0, 16, 0, 0));
        // The table sits inside a Box that carries the gap, so its place has to be mapped to the
        // body: 160 of chart and 16 of margin give 176.
        QCOMPARE(t->mapTo(body.get(), QPoint(0, 0)), QPoint(0, 176));
        QCOMPARE(t->height(), 600 - 176);
    }

    void FunnelShares() {
        Testing::DataFolder data;
        MainWindow w;
        w.Refresh();
        // The panel takes its counts from here, so writing them after Refresh tests the shares
        // without a store that has 200 pages. 37 of 200 gives 18.5%.
        w.LastTarrow.Funnel = {200, 0, 37, 0};
        const Panels::Result r = Panels::FunnelPanel(w);
        std::unique_ptr<QWidget> body(r.Body);
        auto* t = body->findChild<TableBase*>("funnelTable");
        QCOMPARE(Column(t, 1), QStringList({"200", "0", "37", "0"}));
        QCOMPARE(Column(t, 2), QStringList({"100.0%", "0.0%", "18.5%", "0.0%"}));
    }

    void PanelsOverAnEmptyStore() {
        Testing::DataFolder data;
        MainWindow w;
        w.Refresh();
        const Panels::Result funnel = Panels::FunnelPanel(w);
        std::unique_ptr<QWidget> funnelBody(funnel.Body);
        auto* t = funnelBody->findChild<TableBase*>("funnelTable");
        QCOMPARE(Column(t, 1), QStringList(4, "0"));
        // With no known pages there is nothing to divide by, so a dash is shown, unlike the 0.0%
        // of a zero count among known pages.
        QCOMPARE(Column(t, 2), QStringList(4, "\u2014"));
        t->SortBy(2);  // every key 0: the order stays
        QCOMPARE(Column(t, 0), QStringList({"known", "crawled", "cited", "visited"}));

        const Panels::Result trend = Panels::TrendPanel(w);
        std::unique_ptr<QWidget> trendBody(trend.Body);
        QCOMPARE(trend.Title, std::string("Trend"));
        QCOMPARE(trend.Verdict, std::string("VERIFIED"));
        QCOMPARE(trend.Subtitle, std::string("Citations per day for the last 30 days."));
        QVERIFY(!trend.CsvKind);
        auto* chart = trendBody->findChild<TrendChart*>("trendChart");
        // The null check has to come first, since the right side reads through the pointer.
        QVERIFY(chart && chart->Data().empty());
        auto* table = trendBody->findChild<TableBase*>("trendTable");
        QCOMPARE(Titles(table), QStringList({"DAY", "CITATIONS", "ENGINES"}));
        QCOMPARE(table->RowList()->model()->rowCount(), 0);
        trendBody->resize(700, 500);
        QVERIFY(!trendBody->grab().isNull());
    }

    void TrendPanelOverAStore() {
        Testing::DataFolder data;
        SaveFixture();
        MainWindow w;
        w.Refresh();
        const Panels::Result r = Panels::TrendPanel(w);
        std::unique_ptr<QWidget> body(r.Body);

        auto* chart = body->findChild<TrendChart*>("trendChart");
        QVERIFY(chart);
        QCOMPARE(chart->height(), 220);
        QStringList days;
        for (const TrendRow& row : chart->Data()) days << Ui::Q(row.Day);
        // Days without citations get no row, and the chart runs from oldest to newest, while the
        // table below lists the same days newest first.
        QCOMPARE(days, QStringList({"2025-02-20", "2025-02-27", "2025-03-01"}));

        auto* t = body->findChild<TableBase*>("trendTable");
        QVERIFY(t);
        QCOMPARE(t->Widths(1000), (std::vector<int>{140, 110, 750}));
        QCOMPARE(RightAligned(t), QList<bool>({false, true, false}));
        QCOMPARE(Column(t, 0), QStringList({"2025-03-01", "2025-02-27", "2025-02-20"}));
        QCOMPARE(Column(t, 1), QStringList({"2", "4", "1"}));
        // The label stored as Google AIO is shown under its longer name, and the engines of a day
        // are not ordered by their counts.
        QCOMPARE(Column(t, 2), QStringList({"Perplexity:2", "Google AI Overview:1, ChatGPT:3", "ChatGPT:1"}));
        QCOMPARE(Column(t, 0, Qt::ForegroundRole), QStringList(3, Ui::Ink.name()));
        QCOMPARE(Column(t, 1, Qt::ForegroundRole), QStringList(3, Ui::Green.name()));
        QCOMPARE(Column(t, 2, Qt::ForegroundRole), QStringList(3, Ui::Muted.name()));

        t->SortBy(2);  // by the number of labels: the two-label day last
        QCOMPARE(Column(t, 0).last(), QString("2025-02-27"));
        t->SortBy(1);
        QCOMPARE(Column(t, 1), QStringList({"1", "2", "4"}));
        t->SortBy(0);
        QCOMPARE(Column(t, 0).first(), QString("2025-02-20"));

        body->resize(800, 600);
        body->show();
        QVERIFY(QTest::qWaitForWindowExposed(body.get()));
        QCOMPARE(chart->geometry(), QRect(0, 0, 800, 220));
        // The chart's 220 pixels and the same gap of 16 as in the funnel panel.
        QCOMPARE(t->mapTo(body.get(), QPoint(0, 0)), QPoint(0, 236));
    }
};

// Supplies a main() with a QApplication, which widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(ChartsTest)
#include "charts_test.moc"
