// The sortable table: sort order and titles, tooltips, line looks, layout and painting.

#include "app/intelligence/table.h"
#include "app/shell/ui.h"
#include "app_test_support.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ranges>
#include <set>

using namespace Tarrow::App;

namespace {

// n and label may be absent, to test how missing values sort, print and fall back in tooltips.
struct R {
    std::string name;
    std::optional<double> n;
    std::optional<std::string> label;
};

// name (sorts by name), n (absent allowed), label (text, absent allowed), note (no key).
std::vector<Col<R>> Columns() {
    // A column sorts by its Key, not by its Text, and one without a Key, like note, does not sort
    // at all. Widths are left unset, which ColumnWidths shows to mean 110.
    std::vector<Col<R>> cols(4);
    cols[0].Header = "name";
    cols[0].Text = [](const R& r) { return r.name; };
    cols[0].Key = [](const R& r) { return SortKey(r.name); };
    cols[1].Header = "n";
    cols[1].Text = [](const R& r) { return r.n ? std::to_string(*r.n) : std::string(); };
    cols[1].Key = [](const R& r) { return SortKey(r.n); };
    cols[1].Right = true;
    cols[2].Header = "label";
    cols[2].Text = [](const R& r) { return r.label; };
    cols[2].Key = [](const R& r) { return SortKey(r.label); };
    cols[3].Header = "note";
    cols[3].Text = [](const R&) { return std::string("x"); };
    return cols;
}

// Chosen for ties and gaps: a and d share 2, b and e have no number, b and d share the label B,
// and e has none. Ascending by n this gives b e, f, c, a d.
std::vector<R> Rows() {
    return {{"a", 2, "b"}, {"b", std::nullopt, "B"},          {"c", 1, "a"},
            {"d", 2, "B"}, {"e", std::nullopt, std::nullopt}, {"f", -0.5, "é"}};
}

// Strings the cells of one column together from top to bottom, so that a row order reads as a word
// such as befcad.
QString Shown(const TableBase& t, int column = 0) {
    QString out;
    const QAbstractItemModel* m = t.RowList()->model();
    for (int r = 0; r < m->rowCount(); ++r) out += m->index(r, column).data().toString();
    return out;
}

QStringList Titles(const TableBase& t) {
    QStringList out;
    for (TextBlock* c : t.HeaderCells()) out << c->text();
    return out;
}

// Two lookups: the first takes a column's header, the second a cell's whole text, with case
// mattering in both. An empty optional means the word is unknown.
const TableHelp kHelp{[](std::string_view h) -> std::optional<std::string> {
                          if (h == "when (UTC)" || h == "name") return "definition of " + std::string(h);
                          return std::nullopt;
                      },
                      [](std::string_view w) -> std::optional<std::string> {
                          if (w == "CITED") return "explained";
                          return std::nullopt;
                      }};

}  // namespace

class TableTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Testing::UseInvariantCulture(); }

    void SortFollowsPresses() {
        struct Case {
            std::vector<int> presses;
            const char* order;
            int column;
            bool descending;
        };
        // Two presses on n give adcfbe: 2 and 2, then 1, -0.5 and the absent ones. Simply
        // reversing the ascending order would give dacfeb, with the ties turned round. Presses on
        // 9 and -1 lie outside the columns and, like one on note, leave the sort alone.
        const Case cases[] = {
            {{}, "abcdef", -1, false},
            {{1}, "befcad", 1, false},    // absent first, ties keep their order
            {{1, 1}, "adcfbe", 1, true},  // absent last, ties still in given order
            {{1, 1, 1}, "befcad", 1, false},
            {{2}, "ebdcaf", 2, false},  // ordinal: "B" before "a", "é" after "b"
            {{2, 2}, "facbde", 2, true},
            {{1, 1, 2}, "ebdcaf", 2, false},  // a new column starts ascending
            {{1, 3}, "befcad", 1, false},     // no sort key: nothing changes
            {{2, 2, 3}, "facbde", 2, true},
            {{3}, "abcdef", -1, false},
            {{1, 9, -1}, "befcad", 1, false},
        };
        for (const Case& c : cases) {
            Table<R> t(Columns());
            t.SetItems(Rows());
            for (int p : c.presses) t.SortBy(p);
            QCOMPARE(Shown(t), QString(c.order));
            QCOMPARE(t.SortColumn(), c.column);
            QCOMPARE(t.Descending(), c.descending);
            const QStringList plain{"NAME", "N", "LABEL", "NOTE"};
            for (int i = 0; i < 4; ++i) {
                const QString mark = i != c.column ? "" : c.descending ? "  ▾" : "  ▴";
                QCOMPARE(t.HeaderCells()[i]->text(), plain[i] + mark);
                QCOMPARE(t.HeaderCells()[i]->Foreground(), i == c.column ? Ui::Ink : Ui::Muted);
            }
            // The given rows are never reordered.
            QCOMPARE(t.Items().front().name, std::string("a"));
        }
    }

    // Absent comes first, NaN lies below even minus infinity, numbers come before text, and text
    // compares by character code and not by alphabet. NaN must equal itself, or the sort would
    // have no consistent order to work with.
    void KeysCompare() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        struct Case {
            SortKey a, b;
            int sign;
        };
        // Mixed number types need care. 9007199254740993 is 2^53 + 1, which a double cannot hold;
        // turned into one it would equal 9007199254740992. 9.3e18 is beyond the int64 range and
        // must not be cast to it, and the largest uint64 cast to int64 would become -1 and sort
        // below.
        const Case cases[] = {
            {{}, {}, 0},
            {{}, 0, -1},
            {{}, "", -1},
            {{}, nan, -1},
            {2, 2.0, 0},
            {2, 2.5, -1},
            {-3, -2.5, -1},
            {int64_t{9007199254740993}, 9007199254740992.0, 1},  // exact, not through a double
            {std::numeric_limits<int64_t>::max(), 9.3e18, -1},
            {std::numeric_limits<uint64_t>::max(), std::numeric_limits<int64_t>::max(), 1},
            {nan, -inf, -1},
            {nan, nan, 0},
            {false, true, -1},
            {5, "5", -1},
            {"B", "a", -1},
            {"é", "z", 1},
            {"a", "ab", -1},
            {std::optional<int>(), std::optional<int>(1), -1},
        };
        for (const Case& c : cases) {
            QCOMPARE(SortKey::Compare(c.a, c.b), c.sign);
            // Swapped arguments must give the opposite sign, as a sort breaks on keys that are
            // each less than the other.
            QCOMPARE(SortKey::Compare(c.b, c.a), -c.sign);
        }
    }

    // Sorting before any rows are set is allowed; the choice then applies to the rows handed in
    // later. n runs 3, 2, 1, hence y, z, x.
    void SetItemsCopiesAndKeepsTheSort() {
        Table<R> t(Columns());
        t.SortBy(1);
        t.SortBy(1);
        std::vector<R> rows{{"x", 1, {}}, {"y", 3, {}}, {"z", 2, {}}};
        t.SetItems(rows);
        QCOMPARE(Shown(t), QString("yzx"));
        // The table holds its own copies, so neither the new name nor the added row reaches it.
        rows[0].name = "changed";
        rows.push_back({"w", 9, {}});
        QCOMPARE(t.Items().size(), size_t{3});
        QCOMPARE(Shown(t), QString("yzx"));
        t.SortBy(0);
        // Reversed, the rows run w, z, y, changed. Items keeps that order while the list shows
        // them by name, ascending since the press on column 0.
        t.SetItems(std::views::reverse(rows));  // any range of rows
        QCOMPARE(Shown(t), QString("changedwyz"));
        QCOMPARE(t.Items().front().name, std::string("w"));
    }

    void EmptyListStillSorts() {
        Table<R> t(Columns());
        t.SetItems(std::vector<R>{});
        t.resize(600, 400);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QCOMPARE(t.RowList()->model()->rowCount(), 0);
        QCOMPARE(Titles(t), QStringList({"NAME", "N", "LABEL", "NOTE"}));
        auto* hairline = t.findChild<Box*>("tableHairline");
        QVERIFY(hairline && hairline->isVisible());
        QCOMPARE(hairline->height(), 1);
        // The list shrinks to its lines, here to next to nothing, although the table itself is 400
        // high.
        QVERIFY(t.RowList()->height() < 10);
        // Titles answer the left button only.
        QTest::mousePress(t.HeaderCells()[2], Qt::RightButton);
        QCOMPARE(t.SortColumn(), -1);
        QTest::mousePress(t.HeaderCells()[2], Qt::LeftButton);
        QCOMPARE(t.SortColumn(), 2);
        QCOMPARE(t.HeaderCells()[2]->text(), QString("LABEL  ▴"));
        QVERIFY(!t.grab().isNull());
    }

    // A column's Help has three states: unset asks the lookup, a text is used as it is, and an
    // empty text switches the tooltip off. Titles appear in capitals, but the lookup gets the
    // header as written, or "when (UTC)" would not be found.
    void HeaderTitlesAndTheirHelp() {
        std::vector<Col<R>> cols(5);
        for (auto& c : cols) c.Text = [](const R& r) { return r.name; };
        cols[0].Header = "when (UTC)";  // from the lookup
        cols[1].Header = "name";
        cols[1].Help = "own help";     // its own text wins
        cols[2].Header = "→ crawled";  // unknown to the lookup: no tooltip
        cols[3].Header = "name";
        cols[3].Help = "";  // set but empty: no tooltip and no fallback
        cols[4].Header = "pages";
        cols[4].Right = true;
        Table<R> t(cols, kHelp);
        QCOMPARE(Titles(t), QStringList({"WHEN (UTC)", "NAME", "→ CRAWLED", "NAME", "PAGES"}));
        QCOMPARE(t.HeaderCells()[0]->toolTip(), QString("definition of when (UTC)"));
        QCOMPARE(t.HeaderCells()[1]->toolTip(), QString("own help"));
        QVERIFY(t.HeaderCells()[2]->toolTip().isEmpty());
        QVERIFY(t.HeaderCells()[3]->toolTip().isEmpty());
        TextBlock* title = t.HeaderCells()[4];
        QVERIFY(title->alignment() & Qt::AlignRight);
        QCOMPARE(title->Size(), 10.0);
        QCOMPARE(title->Weight(), 600);
        QCOMPARE(title->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(title->contentsMargins(), QMargins(9, 9, 9, 9));
        // Without lookups only a column's own help shows.
        Table<R> bare(cols);
        QVERIFY(bare.HeaderCells()[0]->toolTip().isEmpty());
        QCOMPARE(bare.HeaderCells()[1]->toolTip(), QString("own help"));
    }

    // A cell's tooltip comes from the column's Tip if that gives a value, even an empty one, then
    // from the word lookup, then from the cell's own text.
    void CellTextsColoursAndTooltips() {
        // name: the cell text; label: the cell's own tooltip; n: the colour.
        std::vector<Col<R>> cols(3);
        cols[0].Header = "name";
        cols[0].Text = [](const R& r) -> std::optional<std::string> {
            if (r.name == "-") return std::nullopt;
            return r.name;
        };
        cols[1].Header = "label";
        cols[1].Text = [](const R& r) { return r.name; };
        cols[1].Tip = [](const R& r) { return r.label; };
        cols[2].Header = "n";
        cols[2].Text = [](const R&) { return std::string("7"); };
        cols[2].Color = [](const R& r) -> std::optional<QColor> {
            if (r.n) return Ui::Green;
            return std::nullopt;
        };
        Table<R> t(cols, kHelp);
        t.SetItems(std::vector<R>{{"CITED", 1, "own"}, {"CITED", {}, ""}, {"cited", {}, {}}, {"-", {}, {}}});
        struct Expect {
            const char* text;
            const char* nameTip;
            const char* labelTip;
            QColor colour;
        };
        // The last row shows how the columns differ: name has no text and so no tooltip, while
        // label has the dash as its text and falls back to it.
        const Expect expect[] = {
            {"CITED", "explained", "own", Ui::Green},
            {"CITED", "explained", "", Ui::Ink},   // an empty own tip is no tooltip, no fallback
            {"cited", "cited", "cited", Ui::Ink},  // not a word the lookup knows: the text itself
            {"", "", "-", Ui::Ink},                // no text: empty cell, no tooltip
        };
        const QAbstractItemModel* m = t.RowList()->model();
        for (int r = 0; r < 4; ++r) {
            QCOMPARE(m->index(r, 0).data().toString(), QString(expect[r].text));
            QCOMPARE(m->index(r, 0).data(Qt::ToolTipRole).toString(), QString(expect[r].nameTip));
            QCOMPARE(m->index(r, 1).data(Qt::ToolTipRole).toString(), QString(expect[r].labelTip));
            QCOMPARE(m->index(r, 2).data(Qt::ForegroundRole).value<QBrush>().color(), expect[r].colour);
            QCOMPARE(m->index(r, 0).data(Qt::ForegroundRole).value<QBrush>().color(), Ui::Ink);
            // Every second line, counting from one, lies on the panel colour.
            const QVariant bg = m->index(r, 1).data(Qt::BackgroundRole);
            QCOMPARE(bg.isValid(), r % 2 == 1);
            if (bg.isValid()) QCOMPARE(bg.value<QBrush>().color(), Ui::Panel);
        }
    }

    void ColumnWidths() {
        struct Case {
            std::vector<double> widths;
            int total;
            std::vector<int> expected;
        };
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Zero, negative and NaN widths all mean a share of what the fixed columns leave: 400 -
        // 110 = 290 gives 145 each. Pixels that do not divide go to the front, so 100 splits into
        // 34, 33 and 33. With nothing left a share is 0, not negative, and fixed widths are
        // rounded, 80.6 to 81.
        const Case cases[] = {
            {{110, 0, 0}, 400, {110, 145, 145}}, {{0, -5, 0}, 100, {34, 33, 33}},
            {{120.4, 80.6}, 100, {120, 81}},  // fixed columns keep their width
            {{300, 0}, 100, {300, 0}},           {{nan, 50}, 80, {30, 50}},
        };
        for (const Case& c : cases) {
            std::vector<Col<R>> cols(c.widths.size());
            for (size_t i = 0; i < cols.size(); ++i) cols[i].Width = c.widths[i];
            QCOMPARE(Table<R>(cols).Widths(c.total), c.expected);
        }
        QCOMPARE(Table<R>(std::vector<Col<R>>(1)).Widths(500), std::vector<int>{110});
    }

    void PaintsLinedUpAlternatingLines() {
        std::vector<Col<R>> cols = Columns();
        cols[0].Width = 0;
        cols[2].Width = 0;
        // The host is painted in the card colour, so that a line which paints no background of its
        // own can be told from one on the panel colour.
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, Ui::Card);
        host.setPalette(pal);
        auto* t = new Table<R>(cols, {}, &host);
        t->SetItems(Rows());
        host.resize(700, 500);
        t->resize(700, 500);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTableView* list = t->RowList();
        // Star columns share what the fixed ones leave, and titles sit over their cells.
        QCOMPARE(list->columnWidth(0), list->columnWidth(2));
        QCOMPARE(list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2) + list->columnWidth(3),
                 list->viewport()->width());
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(t->HeaderCells()[i]->x(), list->columnViewportPosition(i));
            QCOMPARE(t->HeaderCells()[i]->width(), list->columnWidth(i));
        }
        QVERIFY(!list->verticalScrollBar()->isVisible());  // every line fits: no bar
        QCOMPARE(list->height(), 6 * list->rowHeight(0));  // as tall as its lines, no more

        const QImage shot = host.grab().toImage();
        // Samples a point two pixels inside the corner of the note cell, clear of its text. The
        // position is in viewport coordinates and has to be mapped to the host, because the
        // picture shows the whole host.
        const auto lineColour = [&](int row) {
            const QPoint p(list->columnViewportPosition(3) + 2, list->rowViewportPosition(row) + 2);
            return shot.pixelColor(list->viewport()->mapTo(&host, p));
        };
        QCOMPARE(lineColour(1), Ui::Panel);
        QCOMPARE(lineColour(3), Ui::Panel);
        QCOMPARE(lineColour(0), Ui::Card);  // the others show what lies under the table
        QCOMPARE(lineColour(2), Ui::Card);
        auto* header = t->findChild<Box*>("tableHeader");
        QCOMPARE(header->grab().toImage().pixelColor(2, 2), Ui::Bg);
        QCOMPARE(header->Background(), Ui::Bg);
    }

    void LongTextsCutWrapAndScroll() {
        // One word of 200 letters without a space, so wrapping has to break inside it.
        const std::string longText(200, 'w');
        std::vector<Col<R>> cols(2);
        cols[0].Header = "cut";
        cols[0].Text = [](const R& r) { return r.name; };
        cols[1].Header = "wrap";
        cols[1].Wrap = true;
        cols[1].Text = [](const R& r) { return r.label; };
        Table<R> t(cols);
        t.SetItems(std::vector<R>{{longText, {}, "short"}, {longText, {}, longText}});
        t.resize(600, 800);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QTableView* list = t.RowList();
        // Both rows have the same long text in the cut column, so the extra height can come only
        // from the wrapped label.
        QVERIFY(list->rowHeight(1) > 2 * list->rowHeight(0));  // the wrapped text takes lines
        // A wrapping column that takes the rest of the width is measured again for a new width,
        // once it has settled.
        cols[1].Width = 0;
        Table<R> rest(cols);
        rest.SetItems(std::vector<R>{{longText, {}, longText}});
        rest.resize(900, 400);
        rest.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rest));
        QTableView* lines = rest.RowList();
        // The height may settle only after the window is shown, so the test waits until the row is
        // taller than one text line before it takes the wide height as its reference.
        QTRY_VERIFY(lines->rowHeight(0) > QFontMetrics(lines->font()).height());
        const int wide = lines->rowHeight(0);
        // Narrower means more text lines and a taller row; back at 900 the height must return
        // exactly, which shows that rows also shrink.
        rest.resize(400, 400);
        QTRY_VERIFY(lines->rowHeight(0) > wide);
        rest.resize(900, 400);
        QTRY_COMPARE(lines->rowHeight(0), wide);
        QCOMPARE(list->model()->index(0, 0).data(Qt::ToolTipRole).toString(), Ui::Q(longText));
        QVERIFY(!list->viewport()->grab().isNull());

        // Many lines scroll inside the list's cap.
        Table<R> many(Columns());
        // The table is 2000 high, so it is the list's own cap and not the window that holds 300
        // lines to 620 pixels or less.
        many.SetItems(std::vector<R>(300, R{"r", 1, {}}));
        many.resize(600, 2000);
        many.show();
        QVERIFY(QTest::qWaitForWindowExposed(&many));
        QVERIFY(many.RowList()->height() <= 620);
        QVERIFY(many.RowList()->height() > 500);
        QVERIFY(many.RowList()->verticalScrollBar()->maximum() > 0);
    }

    // Thousands of wrapped lines are measured a slice at a time; once done, every line is as tall
    // as measuring them all at one go makes it, in the order given and after a sort.
    void ManyWrappedLinesGetTheHeightsOfOneMeasure() {
        std::vector<Col<R>> cols(2);
        cols[0].Header = "name";
        cols[0].Width = 140;
        cols[0].Wrap = true;
        cols[0].Text = [](const R& r) { return r.name; };
        cols[0].Key = [](const R& r) { return SortKey(r.name); };
        cols[1].Header = "rest";
        cols[1].Width = 0;
        cols[1].Wrap = true;
        cols[1].Text = [](const R& r) { return r.label; };
        std::vector<R> rows;
        // Names of none to eight words and paths with up to 96 letters after the prefix vary the
        // number of text lines from row to row. The row number at the end of each name makes it
        // unique, so the sort has no ties.
        for (int i = 0; i < 4000; ++i) {
            std::string words;
            for (int k = 0; k < i % 9; ++k) words += "word ";
            rows.push_back(
                {words + std::to_string(i), {}, "/guides/" + std::string(static_cast<size_t>(i % 97), 'p')});
        }
        const auto heights = [](const TableBase& t) {
            std::vector<int> h;
            for (int r = 0; r < t.RowList()->model()->rowCount(); ++r) h.push_back(t.RowList()->rowHeight(r));
            return h;
        };
        // sliced is left to measure itself while events run; whole is measured at one go and gives
        // the expected heights.
        Table<R> sliced(cols), whole(cols);
        for (Table<R>* t : {&sliced, &whole}) {
            t->SetItems(rows);
            t->resize(700, 800);
            t->show();
            QVERIFY(QTest::qWaitForWindowExposed(t));
        }
        // The first pass checks the given order, the second the ascending one, for which whole has
        // to be measured again.
        for (int pass = 0; pass < 2; ++pass) {
            whole.RowList()->resizeRowsToContents();
            const std::vector<int> expected = heights(whole);
            // With fewer different heights the comparison would prove little, as lines not yet
            // measured could pass for measured ones.
            QVERIFY(std::set<int>(expected.begin(), expected.end()).size() >= 3);  // lines of 1, 2, 3… rows
            // Waiting lets the event loop run, and the slices with it, for up to 30 seconds over
            // the 4000 rows.
            QTRY_COMPARE_WITH_TIMEOUT(heights(sliced), expected, 30000);
            sliced.SortBy(0);  // a new order is measured again from its first line
            whole.SortBy(0);
        }
    }

    void GrowsWithItsLinesAndPassesTheWheelOn() {
        // Two tables on a page that scrolls: one of 3 lines, one of 30.
        QScrollArea page;
        page.setWidgetResizable(true);
        // The scroll area takes over content, and the layout makes the two tables its children, so
        // the plain new needs no delete.
        auto* content = new QWidget;
        content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);  // as the window's page
        auto* stack = new QVBoxLayout(content);
        auto* few = new Table<R>(Columns());
        few->SetItems(std::vector<R>(3, R{"r", 1, {}}));
        auto* many = new Table<R>(Columns());
        many->SetItems(std::vector<R>(30, R{"r", 1, {}}));
        stack->addWidget(few);
        stack->addWidget(many);
        page.setWidget(content);
        page.resize(700, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QTableView* short_ = few->RowList();
        QTableView* long_ = many->RowList();
        QTRY_COMPARE(short_->height(), 3 * short_->rowHeight(0));
        QVERIFY(!short_->verticalScrollBar()->isVisible());
        QCOMPARE(short_->verticalScrollBar()->maximum(), 0);
        QVERIFY(short_->height() < long_->height());
        QVERIFY(long_->height() <= 620);
        QVERIFY(long_->verticalScrollBar()->isVisible());  // the lines left over scroll

        QScrollBar* pageBar = page.verticalScrollBar();
        QVERIFY(pageBar->maximum() > 0);
        // Sends one wheel event to the list's viewport; 120 is one notch, and a negative value
        // scrolls down. sendEvent returns after the event is handled, including by any parent it
        // was passed on to, so the bars can be read right away.
        const auto turn = [](QTableView* list, int dy) {
            QWidget* v = list->viewport();
            const QPointF at = v->rect().center();
            QWheelEvent e(at, v->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(v, &e);
        };
        // Over the short table the wheel moves the page.
        turn(short_, -120);
        QVERIFY(pageBar->value() > 0);
        turn(short_, 120);
        QCOMPARE(pageBar->value(), 0);
        // Over the long one it scrolls the lines first; at their end the page takes over.
        const int before = pageBar->value();
        turn(long_, -120);
        QVERIFY(long_->verticalScrollBar()->value() > 0);
        QCOMPARE(pageBar->value(), before);
        // Jumping to the end puts the list where it cannot scroll further, so the next notch has
        // to move the page.
        long_->verticalScrollBar()->setValue(long_->verticalScrollBar()->maximum());
        turn(long_, -120);
        QVERIFY(pageBar->value() > before);
        // Back up: the lines first, the page once they are at the top.
        const int low = pageBar->value();
        turn(long_, 120);
        QVERIFY(long_->verticalScrollBar()->value() < long_->verticalScrollBar()->maximum());
        QCOMPARE(pageBar->value(), low);
    }

    // Qt shows a tooltip as rich text when it looks like markup. A query is data and may contain
    // tags, so the cell text must be escaped, or the tags would turn into formatting instead of
    // being shown.
    void RowTooltipsShowAsPlainText() {
        std::vector<Col<R>> cols(1);
        cols[0].Header = "query";
        cols[0].Width = 0;
        cols[0].Text = [](const R& r) { return r.name; };
        Table<R> t(cols);
        t.SetItems(std::vector<R>{{"<b>bold</b> query", {}, {}}});
        t.resize(400, 200);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QTableView* list = t.RowList();
        const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
        // A tooltip event needs the point twice: in the viewport to find the cell, on the screen
        // to place the tip.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY(QToolTip::text().contains("&lt;b&gt;bold&lt;/b&gt;"));
        // The tip is a window of its own and could otherwise stay up after the test is done with
        // the table.
        QToolTip::hideText();
    }
};

QTEST_MAIN(TableTest)
#include "table_test.moc"
