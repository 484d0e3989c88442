// The Funnel and Trend panels: the page funnel and the daily citations of the last refresh, each
// as a chart above a table of the same numbers.

#include "app/intelligence/charts.h"
#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/help.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"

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
    int32_t Pages = 0;
};

TableHelp Lookups() {
    return {[](std::string_view header) { return Help::Column(header); },
            [](std::string_view word) { return Help::Word(word); }};
}

std::string Digits(int64_t n) {
    return Core::Format::Number(n, "F0", Core::Culture::Invariant());
}

template <typename Row>
Col<Row> Column(const char* header, double width, bool right) {
    Col<Row> c;
    c.Header = header;
    c.Width = width;
    c.Right = right;
    return c;
}

std::vector<Col<StageRow>> StageColumns(int32_t known) {
    std::vector<Col<StageRow>> cols;
    Col<StageRow> stage = Column<StageRow>("stage", 0, false);
    stage.Text = [](const StageRow& r) { return r.Stage; };
    stage.Key = [](const StageRow& r) { return SortKey(r.Stage); };
    cols.push_back(std::move(stage));

    Col<StageRow> pages = Column<StageRow>("pages", 110, true);
    pages.Text = [](const StageRow& r) { return Digits(r.Pages); };
    pages.Color = [](const StageRow&) { return Ui::Green; };
    pages.Key = [](const StageRow& r) { return SortKey(r.Pages); };
    cols.push_back(std::move(pages));

    Col<StageRow> share = Column<StageRow>("share of known", 150, true);
    share.Text = [known](const StageRow& r) {
        if (known <= 0) return std::string("\xE2\x80\x94");
        return Core::Format::Number(r.Pages * 100.0 / known, "F1", Core::Culture::Invariant()) + "%";
    };
    share.Color = [](const StageRow&) { return Ui::Muted; };
    share.Key = [known](const StageRow& r) { return SortKey(known > 0 ? r.Pages * 100.0 / known : 0.0); };
    cols.push_back(std::move(share));
    return cols;
}

std::vector<Col<TrendRow>> DayColumns() {
    std::vector<Col<TrendRow>> cols;
    Col<TrendRow> day = Column<TrendRow>("day", 140, false);
    day.Text = [](const TrendRow& r) { return r.Day; };
    day.Key = [](const TrendRow& r) { return SortKey(r.Day); };
    cols.push_back(std::move(day));

    Col<TrendRow> total = Column<TrendRow>("citations", 110, true);
    total.Text = [](const TrendRow& r) { return Digits(r.Total); };
    total.Color = [](const TrendRow&) { return Ui::Green; };
    total.Key = [](const TrendRow& r) { return SortKey(r.Total); };
    cols.push_back(std::move(total));

    Col<TrendRow> engines = Column<TrendRow>("engines", 0, false);
    engines.Text = [](const TrendRow& r) {
        Ui::EngineCounts pairs;
        for (const auto& [label, n] : r.ByEngine) pairs.emplace_back(label, n);
        return Ui::EngineSummary(pairs);
    };
    engines.Color = [](const TrendRow&) { return Ui::Muted; };
    engines.Key = [](const TrendRow& r) { return SortKey(r.ByEngine.size()); };
    cols.push_back(std::move(engines));
    return cols;
}

// The chart on top at its own height, the table below it taking the rest.
QWidget* ChartOverTable(const char* name, QWidget* chart, QWidget* table) {
    auto* body = new QWidget;
    body->setObjectName(name);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(chart, 0, 0);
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

Result FunnelPanel(MainWindow& w) {
    const Core::Store::Funnel& f = w.LastTarrow.Funnel;
    auto* chart = new FunnelBar;
    chart->setObjectName("funnelBar");
    chart->Set(f);

    auto* table = new Table<StageRow>(StageColumns(f.Known), Lookups());
    table->setObjectName("funnelTable");
    table->SetItems(std::vector<StageRow>{
        {"known", f.Known}, {"crawled", f.Crawled}, {"cited", f.Cited}, {"visited", f.Visited}});

    Result r;
    r.Title = "The funnel";
    r.Verdict = "VERIFIED";
    r.Subtitle = "A page nobody has crawled cannot be cited by anyone, at any price.";
    r.Body = ChartOverTable("funnelPanel", chart, table);
    return r;
}

Result TrendPanel(MainWindow& w) {
    const std::vector<TrendRow>& rows = w.LastTarrow.Trend;
    auto* chart = new TrendChart;
    chart->setObjectName("trendChart");
    chart->setFixedHeight(220);
    chart->Set(rows);

    auto* table = new Table<TrendRow>(DayColumns(), Lookups());
    table->setObjectName("trendTable");
    table->SetItems(std::vector<TrendRow>(rows.rbegin(), rows.rend()));

    Result r;
    r.Title = "Trend";
    r.Verdict = "VERIFIED";
    r.Subtitle = "Citations per day for the last 30 days.";
    r.Body = ChartOverTable("trendPanel", chart, table);
    return r;
}

}  // namespace Tarrow::App::Panels
