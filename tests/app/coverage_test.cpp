// The coverage bars and the coverage tab over stores in the test's own data folder.

#include "app/intelligence/coverage_bars.h"
#include "app/intelligence/table.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include "core/store/store.h"

#include <QTableView>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

using namespace Tarrow::App;
namespace Core = Tarrow::Core;
using Bar = CoverageBars::Row;

namespace {

// Pages cited by a counted engine, pages only crawled, pages neither; fetches of one engine
// less than 120 seconds apart make one answer.
struct Site {
    const char* host;
    std::vector<std::string> cited, crawled, unseen;
    std::vector<std::pair<int, const char*>> fetches;  // seconds after noon, page
};

// Turns the short description into a saved store. The test needs a live DataFolder before this
// call, and a window refreshed after it to see the result.
void SaveStore(const std::vector<Site>& sites) {
    Core::TarrowDoc doc = Core::Store::Blank();
    for (const Site& s : sites) {
        Core::SiteDoc& site = Core::Store::Site(doc, s.host);
        site.Lines = 1;
        for (const std::string& p : s.cited) Core::Store::Page(site, p).Cites->insert_or_assign("ChatGPT", 1);
        // A crawled page gets a crawl record and no page record, while an unseen page below gets a
        // bare page record. That difference puts the first in the selection gap and the second in
        // the indexing gap.
        for (const std::string& p : s.crawled) site.Ingest->insert_or_assign(p, Core::IngestDoc{});
        for (const std::string& p : s.unseen) Core::Store::Page(site, p);
        // Keys start again for each host, which is harmless because every site has its own
        // citation map. Within a site they must differ, or a later fetch would replace an earlier
        // one.
        int key = 0;
        // The number goes straight into the seconds field of the time, padded to two digits, so it
        // must lie between 0 and 59; 60 would not carry into the minutes.
        for (const auto& [seconds, page] : s.fetches)
            site.CiteT->insert_or_assign(
                "k" + std::to_string(++key),
                Core::StrList{
                    "2025-02-20T12:00:" + QString::number(seconds).rightJustified(2, '0').toStdString(),
                    std::string("ChatGPT"), std::string(page)});
    }
    // On failure this returns only from the helper, so the calling test still runs on, though it
    // is already marked as failed.
    QVERIFY(Core::Store::Save(doc));
}

// a.com: /guides 3 pulled, 1 crawled, 0 unseen, one answer; /blog 1, 2, 1. b.com: /guides 1, 0, 1
// with one answer; /docs 2, 2, 0; a spoofed citation counts for nothing.
void SaveTwoProperties() {
    // The topic is the first part of the path, so /a-lot is a topic of one page. /guides/r takes
    // part in an answer but has no citing engine on its page record, and so it still counts as
    // unseen: pulled follows the page records, not the fetches.
    SaveStore({{"a.com",
                {"/guides/a", "/guides/b", "/guides/c", "/blog/x", "/a-lot"},
                {"/guides/d", "/blog/y", "/blog/z"},
                {"/blog/w"},
                {{0, "/guides/a"}, {30, "/guides/c"}}},
               {"b.com",
                {"/guides/q", "/docs/a", "/docs/b"},
                {"/docs/c", "/docs/d"},
                {"/guides/r"},
                {{0, "/guides/q"}, {59, "/guides/r"}}}});
}

// Returns null when the tab holds no such table, so a test checks the pointer before relying on
// it.
TableBase* TableOf(QWidget* tab) {
    return tab->findChild<TableBase*>("coverageTable");
}

using Testing::Titles;

// The shown lines, each as its cells joined by "|"; with colours, the colour names instead.
QStringList Lines(const TableBase* t, bool colours = false) {
    // Reads the model behind the view, so after a sort the lines come in the new order.
    QStringList out;
    const QAbstractItemModel* m = t->RowList()->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) {
            const QModelIndex i = m->index(r, c);
            // A cell without a foreground would read as black, the colour of a default brush, and
            // not as an empty name.
            cells << (colours ? i.data(Qt::ForegroundRole).value<QBrush>().color().name()
                              : i.data(Qt::DisplayRole).toString());
        }
        out << cells.join('|');
    }
    return out;
}

// Keeps the order in which the chart draws its rows, which the tests compare with the order of the
// table.
QStringList BarTopics(const CoverageBars* bars) {
    QStringList out;
    for (const Bar& r : bars->Data()) out << Ui::Q(r.Topic);
    return out;
}

// Picks fills by exact colour and keeps their order in the scene. For a segment colour the first
// result is therefore the legend chip, which is added before the rows.
std::vector<QRectF> RectsOf(const ChartScene& s, const QColor& brush) {
    std::vector<QRectF> out;
    for (const ChartScene::Fill& f : s.Fills)
        if (f.Brush == brush) out.push_back(f.Rect);
    return out;
}

// The result points into the scene, so the scene must be a named object that outlives it. When
// several labels read the same, the first one wins.
const ChartScene::Label* Find(const ChartScene& s, const QString& text) {
    for (const ChartScene::Label& t : s.Texts)
        if (t.Text == text) return &t;
    return nullptr;
}

// The edges come from products and sums of fractions, such as 399.2, so they are compared with a
// small absolute tolerance instead of exactly.
bool Near(const QRectF& a, const QRectF& b) {
    return qAbs(a.x() - b.x()) < 1e-9 && qAbs(a.y() - b.y()) < 1e-9 && qAbs(a.width() - b.width()) < 1e-9 &&
           qAbs(a.height() - b.height()) < 1e-9;
}

}  // namespace

// The first tests feed rows straight into the chart and check its scene and pixels. The later ones
// save a store, refresh a window and check the tab it builds, where bars and table must tell the
// same story.
class CoverageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }

    void EmptyChartAndHeights() {
        CoverageBars chart;
        QVERIFY(chart.Data().empty());
        QCOMPARE(chart.sizeHint().height(), 40);
        const ChartScene s = chart.Scene(500, 60);
        QVERIFY(s.Fills.empty() && s.Lines.empty());
        QCOMPARE(s.Texts.size(), size_t(1));
        const ChartScene::Label& t = s.Texts[0];
        QCOMPARE(t.Text, QString("no answer built from more than one of your pages yet"));
        const Cx::Formatted f = Cx::F(t.Text, 12, Ui::Dim, false);
        // Centred both ways in 500 by 60, from the measured size of the text.
        QCOMPARE(t.At, QPointF(250 - f.Width() / 2, 30 - f.Height() / 2));
        QCOMPARE(t.Brush, Ui::Dim);

        chart.Set({{"a", 1, 0, 0}, {"b", 1, 0, 0}, {"c", 1, 0, 0}});
        // 28 pixels for the legend and 38 for each row: 28 + 3 * 38 = 142.
        QCOMPARE(chart.sizeHint().height(), 142);
        // Calling Set without rows clears the chart, and the hint must drop back to the height for
        // the note.
        chart.Set();
        QCOMPARE(chart.sizeHint().height(), 40);
    }

    void LegendAndRowTexts() {
        CoverageBars chart;
        // The three counts are pulled, selection gap and indexing gap. The share is pulled over
        // their sum: 3 of 4 is 75%, 1 of 4 is 25%, and a topic with no pages shows 0% instead of
        // dividing by zero.
        chart.Set({{"/guides", 3, 1, 0},
                   {"twenty-five-chars-topic!!", 1, 2, 1},
                   {"exactly-twenty-chars", 0, 0, 0}});
        const ChartScene s = chart.Scene(680, 142);

        // Chips: a square at (x, 6), its label at (x + 14, 3); the next starts 16 after the label.
        double x = 150;
        const std::pair<QColor, QString> chips[] = {
            {Ui::Green, "pulled"}, {Ui::Amber, "skipped · crawl-seen"}, {Ui::Dim, "skipped · no crawl seen"}};
        // The chips are the first three fills and the first three texts of the scene, so they can
        // be read by index. The rows follow them and are looked up by text.
        for (size_t i = 0; i < 3; ++i) {
            QCOMPARE(s.Fills[i].Rect, QRectF(x, 6, 10, 10));
            QCOMPARE(s.Fills[i].Brush, chips[i].first);
            QCOMPARE(s.Texts[i].Text, chips[i].second);
            QCOMPARE(s.Texts[i].At, QPointF(x + 14, 3));
            QCOMPARE(s.Texts[i].Size, 10.0);
            QCOMPARE(s.Texts[i].Brush, Ui::Muted);
            // The next chip depends on the measured width of this label, so a wrong position here
            // would also shift the chips after it.
            x += 14 + Cx::F(chips[i].second, 10, Ui::Muted, false).Width() + 16;
        }

        struct Want {
            QString label, percent, of;
            QColor brush;
        };
        // Labels hold at most 20 characters: a longer topic keeps its first 19 and gets an
        // ellipsis, while one of exactly 20 stays whole.
        const Want want[] = {{"/guides", "75%", "3 of 4", Ui::Green},
                             {"twenty-five-chars-t…", "25%", "1 of 4", Ui::Amber},
                             {"exactly-twenty-chars", "0%", "0 of 0", Ui::Amber}};
        for (int i = 0; i < 3; ++i) {
            const double y = 28 + 38 * i;
            const ChartScene::Label* label = Find(s, want[i].label);
            QVERIFY2(label, qPrintable(want[i].label));
            const Cx::Formatted f = Cx::F(want[i].label, 11.5, Ui::Ink, false);
            QCOMPARE(label->At, QPointF(0, y + (30 - f.Height()) / 2));
            QCOMPARE(label->Size, 11.5);
            QCOMPARE(label->Brush, Ui::Ink);

            const ChartScene::Label* percent = Find(s, want[i].percent);
            QVERIFY(percent);
            // The track starts at 150 and is 400 wide here, so it ends at 550; the figures follow
            // 12 pixels later, the same for every row.
            QCOMPARE(percent->At, QPointF(562, y + 1));
            QCOMPARE(percent->Brush, want[i].brush);
            QVERIFY(percent->Bold);
            QCOMPARE(percent->Size, 12.0);
            const ChartScene::Label* of = Find(s, want[i].of);
            QVERIFY(of);
            QCOMPARE(of->At, QPointF(562, y + 16));
            QCOMPARE(of->Brush, Ui::Dim);
            QCOMPARE(of->Size, 10.0);
        }
        // Three legend labels, and three texts for each of the three rows, so nothing else may be
        // written.
        QCOMPARE(s.Texts.size(), size_t(3 + 3 * 3));
    }

    void SegmentsInProportion() {
        struct Case {
            const char* name;
            std::vector<Bar> rows;
            double width;
            std::vector<QRectF> green, amber, dim;  // segments, rows top to bottom
            // The track's width: the chart width less 280, which is 400 at 680, but never under
            // 60.
            double track;
        };
        // A row's bar is 20 high and begins 5 below the top of the row: row 0 at y 33, row 1 at y
        // 71.
        auto r = [](double x, int row, double w) { return QRectF(x, 28 + 38 * row + 5, w, 20); };
        // All rows share the scale of the largest total. In the first case that is 10 pages on 400
        // pixels, or 40 a page, so 6, 3 and 1 become 240, 120 and 40. In the third, 1 of 500 would
        // be 0.8 wide: it is drawn at 1.5, yet the next segment still starts at 150.8, so the two
        // overlap slightly and the total length stays right.
        const Case cases[] = {
            {"largest fills the track",
             {{"a", 6, 3, 1}, {"b", 5, 0, 0}, {"c", 0, 0, 1}},
             680,
             {r(150, 0, 240), r(150, 1, 200)},
             {r(390, 0, 120)},
             {r(510, 0, 40), r(150, 2, 40)},
             400},
            {"a largest total of one fills every track",
             {{"a", 1, 0, 0}, {"b", 0, 1, 0}},
             680,
             {r(150, 0, 400)},
             {r(150, 1, 400)},
             {},
             400},
            {"one page of five hundred still shows",
             {{"a", 1, 499, 0}},
             680,
             {r(150, 0, 1.5)},
             {r(150.8, 0, 399.2)},
             {},
             400},
            {"a topic of zeros draws its track only",
             {{"zero", 0, 0, 0}, {"b", 2, 0, 2}},
             680,
             {r(150, 1, 200)},
             {},
             {r(350, 1, 200)},
             400},
            {"narrow keeps a 60-pixel track",
             {{"a", 1, 1, 0}},
             100,
             {r(150, 0, 30)},
             {r(180, 0, 30)},
             {},
             60},
        };
        const QColor track = Ui::Hex("#161b22");
        for (const Case& c : cases) {
            CoverageBars chart;
            chart.Set(c.rows);
            const ChartScene s = chart.Scene(c.width, 200);
            const std::vector<QRectF> tracks = RectsOf(s, track);
            // One track for each row, including a row of zeros, and the count must be right before
            // the tracks are matched to rows by index.
            QCOMPARE(tracks.size(), c.rows.size());
            for (size_t i = 0; i < tracks.size(); ++i) QCOMPARE(tracks[i], r(150, int(i), c.track));
            // The legend chips share the segment colours: skip them.
            const std::pair<const std::vector<QRectF>*, QColor> kinds[] = {
                {&c.green, Ui::Green}, {&c.amber, Ui::Amber}, {&c.dim, Ui::Dim}};
            for (const auto& [want, brush] : kinds) {
                std::vector<QRectF> got = RectsOf(s, brush);
                // The chip's own x is used on both sides because it depends on the font; its y and
                // size are what identify it. The empty check guards front().
                QVERIFY2(!got.empty() && got.front() == QRectF(got.front().x(), 6, 10, 10), c.name);
                got.erase(got.begin());
                // Comparing the sizes first keeps the loop below from indexing past the expected
                // segments.
                QVERIFY2(got.size() == want->size(), c.name);
                for (size_t i = 0; i < got.size(); ++i)
                    QVERIFY2(Near(got[i], (*want)[i]), qPrintable(QString("%1: %2,%3 %4")
                                                                      .arg(c.name)
                                                                      .arg(got[i].x())
                                                                      .arg(got[i].y())
                                                                      .arg(got[i].width())));
            }
        }
    }

    void PaintsAtAnySize() {
        CoverageBars chart;
        std::vector<Bar> rows;
        // Twelve rows need 28 + 12 * 38 = 484 pixels, which is one of the sizes below. The others
        // are too small for the margins or larger than needed.
        for (int i = 0; i < 12; ++i) rows.push_back({"/topic-" + std::to_string(i), 12 - i, i, i % 3});
        for (const std::vector<Bar>& set : {std::vector<Bar>{}, rows}) {
            chart.Set(set);
            for (const QSize size : {QSize(1, 1), QSize(120, 40), QSize(680, 484), QSize(1900, 700)}) {
                chart.resize(size);
                QVERIFY(!chart.grab().isNull());
            }
        }
        // The painting follows the scene: the first pulled segment is green, the track beyond it
        // dark.
        chart.resize(680, 484);
        // The chart still holds the twelve rows from the last pass of the loop. The point at (160,
        // 40) lies 10 pixels into the first bar, which spans y 33 to 53.
        const QImage img = chart.grab().toImage();
        QCOMPARE(QColor(img.pixel(160, 40)), Ui::Green);
        chart.Set({{"a", 1, 0, 0}, {"b", 0, 0, 1}});
        const QImage two = chart.grab().toImage();
        // The largest total is 1, so both bars fill the track from 150 to 550. Row 1 spans y 71 to
        // 91, and the point lies at 81.
        QCOMPARE(QColor(two.pixel(300, 28 + 38 + 15)), Ui::Dim);
        QCOMPARE(QColor(two.pixel(300, 28 + 15)), Ui::Green);
    }

    void TabSumsTopicsOverPropertiesInScope() {
        Testing::DataFolder data;
        SaveTwoProperties();
        struct Case {
            std::string filter;
            QStringList lines, colours;
        };
        // Expected colours cell by cell: a gap of zero is dim, a selection gap is amber and an
        // indexing gap muted, and the share is green at 50% and above but amber at 25%.
        const QString G = Ui::Green.name(), A = Ui::Amber.name(), M = Ui::Muted.name(), D = Ui::Dim.name(),
                      I = Ui::Ink.name();
        // Topics are summed over the hosts in scope, largest bench first. /guides pulls 3 on a.com
        // and 1 on b.com, with one page in each gap: 4 of 6 is 67%. Its two answers, one per host,
        // add up as well.
        const Case cases[] = {
            // Equal benches: more pulled first (/docs before /blog, though /blog comes first).
            {MainWindow::kAllProperties,
             {"/guides|2|4|1|1|67%", "/docs|0|2|2|0|50%", "/blog|0|1|2|1|25%", "/a-lot|0|1|0|0|100%"},
             {QStringList{I, M, G, A, M, G}.join('|'), QStringList{I, M, G, A, D, G}.join('|'),
              QStringList{I, M, G, A, M, A}.join('|'), QStringList{I, M, G, D, D, G}.join('|')}},
            {"a.com", {"/guides|1|3|1|0|75%", "/blog|0|1|2|1|25%", "/a-lot|0|1|0|0|100%"}, {}},
            {"b.com", {"/docs|0|2|2|0|50%", "/guides|1|1|0|1|50%"}, {}},
            {"nosuch.com", {}, {}},
            {"A.COM", {}, {}},  // the filter names a host exactly
        };
        for (const Case& c : cases) {
            // Each case gets its own window, so nothing built for the previous filter can carry
            // over.
            MainWindow w;
            w.Filter = c.filter;
            w.Refresh();
            // The returned tab belongs to the caller, and the pointer deletes it before the window
            // of the same pass goes.
            std::unique_ptr<QWidget> tab(w.CoverageTable());
            QCOMPARE(tab->objectName(), QString("coverageTab"));
            TableBase* t = TableOf(tab.get());
            QVERIFY(t);
            QCOMPARE(Lines(t), c.lines);
            // An empty colour list means the case does not check colours, not that it expects
            // none.
            if (!c.colours.isEmpty()) QCOMPARE(Lines(t, true), c.colours);
            auto* bars = tab->findChild<CoverageBars*>("coverageBars");
            QVERIFY(bars);
            QStringList topics;
            for (const QString& line : c.lines) topics << line.section('|', 0, 0);
            // There are fewer topics here than the chart's limit, so the bars must list exactly
            // the topics of the table, in the same order.
            QCOMPARE(BarTopics(bars), topics);
        }
    }

    void TabFrameColumnsAndSort() {
        Testing::DataFolder data;
        SaveTwoProperties();
        MainWindow w;
        w.Refresh();
        std::unique_ptr<QWidget> tab(w.CoverageTable());

        auto* box = tab->findChild<Box*>("coverageBarsBox");
        QVERIFY(box);
        QCOMPARE(box->Padding(), Thickness(0, 2, 0, 12));
        auto* bars = qobject_cast<CoverageBars*>(box->Child());
        QVERIFY(bars);
        QCOMPARE(bars->minimumHeight(), 60);
        QVERIFY(bars->toolTip().startsWith("One bar per topic, width = your whole bench there."));
        const Bar& first = bars->Data().front();
        // The first bar is the largest bench, /guides summed over both hosts.
        QCOMPARE(std::vector<int32_t>({first.Pulled, first.SelectionGap, first.IndexingGap}),
                 std::vector<int32_t>({4, 1, 1}));

        // The caption is searched by its opening words, because FindText matches only a complete
        // text.
        bool caption = false;
        for (TextBlock* text : Testing::Texts(tab.get()))
            caption = caption || text->text().startsWith("Passed-over siblings.");
        QVERIFY(caption);
        // The export link is looked for by object name and, below, by its label, so that a renamed
        // widget would still be noticed.
        QVERIFY(!tab->findChild<QWidget*>("exportCsvLink"));
        QVERIFY(!Testing::FindButton(tab.get(), "export csv ↓"));

        TableBase* t = TableOf(tab.get());
        QCOMPARE(Titles(t), QStringList({"TOPIC", "ANSWERS", "PULLED", "SELECTION GAP", "INDEXING GAP",
                                         "CONTRIBUTION"}));
        // The first five columns are fixed and add up to 580; the last takes the other 420.
        QCOMPARE(t->Widths(1000), std::vector<int>({180, 80, 80, 120, 120, 420}));
        const QAbstractItemModel* m = t->RowList()->model();
        for (int c = 0; c < 6; ++c)
            QCOMPARE(bool(m->index(0, c).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight), c > 0);
        // -1 means that no column has been chosen and the lines are still in the order in which
        // they were built.
        QCOMPARE(t->SortColumn(), -1);

        const QStringList built = Lines(t);
        t->SortBy(0);  // the topic does not sort
        QCOMPARE(t->SortColumn(), -1);
        QCOMPARE(Lines(t), built);
        // Sorting goes by the number, upwards: as text, 100% would come before 25%.
        t->SortBy(5);
        QStringList shares;
        for (const QString& line : Lines(t)) shares << line.section('|', 5);
        QCOMPARE(shares.first(), QString("25%"));
        QCOMPARE(shares.last(), QString("100%"));
        t->SortBy(1);
        // /guides is the only topic with any answers, so it ends up last.
        QCOMPARE(Lines(t).last().section('|', 0, 0), QString("/guides"));
    }

    void TwelveBarsOfFifteenTopics() {
        Testing::DataFolder data;
        // Topic /tNN holds NN pages: one cited, the rest crawled.
        Site site{"a.com", {}, {}, {}, {}};
        // The number is padded to two digits and each topic has a different size, so the order by
        // bench is simply /t15 down to /t01, with no ties to settle.
        for (int n = 1; n <= 15; ++n)
            for (int p = 0; p < n; ++p)
                (p == 0 ? site.cited : site.crawled)
                    .push_back(QString("/t%1/%2").arg(n, 2, 10, QChar('0')).arg(p).toStdString());
        SaveStore({site});
        MainWindow w;
        w.Refresh();
        std::unique_ptr<QWidget> tab(w.CoverageTable());
        const QStringList topics = BarTopics(tab->findChild<CoverageBars*>("coverageBars"));
        // Twelve of fifteen topics are drawn, 15 down to 4 pages. The table below still lists all
        // fifteen, so the limit belongs to the chart alone.
        QCOMPARE(topics.size(), 12);
        QCOMPARE(topics.first(), QString("/t15"));
        QCOMPARE(topics.last(), QString("/t04"));
        const QStringList lines = Lines(TableOf(tab.get()));
        QCOMPARE(lines.size(), 15);
        // The single page of /t01 is the cited one, hence 100%, and without any fetches in the
        // store the number of answers is 0.
        QCOMPARE(lines.last(), QString("/t01|0|1|0|0|100%"));
    }

    void EmptyStoreShowsHeaderOnly() {
        Testing::DataFolder data;
        MainWindow w;
        w.Refresh();
        std::unique_ptr<QWidget> tab(w.CoverageTable());
        QVERIFY(Lines(TableOf(tab.get())).isEmpty());
        // The header is built even when there are no lines below it.
        QCOMPARE(TableOf(tab.get())->HeaderCells().size(), 6);
        QVERIFY(tab->findChild<CoverageBars*>("coverageBars")->Data().empty());
        tab->resize(800, 400);
        // Painting the whole tab also covers the chart's note for having no rows, at a size the
        // layout has to fill.
        QVERIFY(!tab->grab().isNull());
    }
};

// Provides main() with the QApplication that the widgets depend on. The generated moc file must
// follow the class, which exists only in this source file.
QTEST_MAIN(CoverageTest)
#include "coverage_test.moc"
