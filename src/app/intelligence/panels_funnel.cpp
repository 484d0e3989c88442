// The Funnel and Trend panels: the page funnel and the daily citations of the last refresh, each
// as a chart above a table of the same numbers.

#include "app/intelligence/charts.h"
#include "app/intelligence/columns.h"
#include "app/intelligence/panels.h"
#include "app/shell/ui.h"

#include <QGridLayout>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::App::Panels {

namespace {

using Core::Store::TrendRow;

// One stage of the funnel table.
struct StageRow {
    std::string Stage;
    // The rows are filled by position, as in {"known", f.Known}, so the order of these two fields
    // matters.
    int32_t Pages = 0;
};

// The lambdas capture the known count by value because they run later, when cells are shown or
// sorted, after this call has returned.
std::vector<Col<StageRow>> StageColumns(int32_t known) {
    std::vector<Col<StageRow>> cols;
    cols.push_back(TextCol<StageRow>("stage", 0, &StageRow::Stage));
    cols.push_back(CountCol<StageRow>("pages", 110, &StageRow::Pages, Ui::Green));

    Col<StageRow> share = Column<StageRow>("share of known", 150, true);
    share.Text = [known](const StageRow& r) {
        if (known <= 0) return kNone;
        // Multiplying by 100.0 first makes the division fractional: 30 of 120 pages gives 25.0%.
        // The check above keeps a zero count from being divided by.
        return Fmt(r.Pages * 100.0 / known, "F1") + "%";
    };
    share.Color = Brush<StageRow>(Ui::Muted);
    share.Key = [known](const StageRow& r) { return SortKey(known > 0 ? r.Pages * 100.0 / known : 0.0); };
    cols.push_back(std::move(share));
    return cols;
}

std::vector<Col<TrendRow>> DayColumns() {
    std::vector<Col<TrendRow>> cols;
    cols.push_back(TextCol<TrendRow>("day", 140, &TrendRow::Day));
    cols.push_back(CountCol<TrendRow>("citations", 110, &TrendRow::Total, Ui::Green));

    cols.push_back(EnginesCol<TrendRow>(0, &TrendRow::ByEngine));
    return cols;
}

// The chart on top at its own height, the table below it taking the rest.
QWidget* ChartOverTable(const char* name, QWidget* chart, QWidget* table) {
    // The body has no parent yet and passes to the caller. Its layout makes the chart and the
    // frame children of the body, so they are deleted with it.
    auto* body = new QWidget;
    body->setObjectName(name);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(chart, 0, 0);
    // The frame exists to carry the 16 pixel gap above the table, since the grid has no spacing.
    auto* frame = new Box;
    frame->setObjectName("tableFrame");
    frame->SetMargin(Thickness(0, 16, 0, 0));
    frame->SetChild(table);
    grid->addWidget(frame, 1, 0);
    grid->setRowStretch(0, 0);
    grid->setRowStretch(1, 1);
    return body;
}

}  // namespace

// Chart and table are filled from the same funnel, so their numbers agree. The known stage is the
// base of the shares and reads 100.0% whenever it is above zero.
Result FunnelPanel(MainWindow& w) {
    const Core::Store::Funnel& f = w.LastTarrow.Funnel;
    auto* chart = new FunnelBar;
    chart->setObjectName("funnelBar");
    chart->Set(f);

    auto* table = NamedTable(
        "funnelTable", StageColumns(f.Known),
        std::vector<StageRow>{
            {"known", f.Known}, {"crawled", f.Crawled}, {"cited", f.Cited}, {"visited", f.Visited}});

    return PanelWith("The funnel", "VERIFIED",
                     "A page nobody has crawled cannot be cited by anyone, at any price.", std::nullopt,
                     ChartOverTable("funnelPanel", chart, table));
}

Result TrendPanel(MainWindow& w) {
    const std::vector<TrendRow>& rows = w.LastTarrow.Trend;
    auto* chart = new TrendChart;
    chart->setObjectName("trendChart");
    chart->setFixedHeight(220);
    chart->Set(rows);

    // The chart takes the days in stored order, while the table gets a reversed copy that starts
    // with the last day. The refresh's own list stays untouched.
    auto* table = NamedTable("trendTable", DayColumns(), std::vector<TrendRow>(rows.rbegin(), rows.rend()));

    return PanelWith("Trend", "VERIFIED", "Citations per day for the last 30 days.", std::nullopt,
                     ChartOverTable("trendPanel", chart, table));
}

}  // namespace Tarrow::App::Panels
