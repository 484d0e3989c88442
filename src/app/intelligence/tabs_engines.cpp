// The engines and visits tabs: one line per engine label from the last refresh. "engines" says
// which engines cite the owner and how recently; "visits" says, for the engines that count, how
// many cited pages ever got a rendered visit. Both export the store's per-engine ratio table.

#include "app/intelligence/columns.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/store/store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tarrow::App {

namespace {

// One line of the engines tab.
struct EngRow {
    std::string Engine;
    int64_t Total = 0;
    int64_t Week = 0;
    int64_t Day = 0;
};

std::vector<Col<EngRow>> EngineColumns() {
    std::vector<Col<EngRow>> cols;
    cols.push_back(EngineCol<EngRow>(&EngRow::Engine));

    Col<EngRow> total = CountCol<EngRow>("citations", 110, &EngRow::Total);
    total.Color = [](const EngRow& r) { return Ui::EngineInfo(r.Engine).Counted ? Ui::Ink : Ui::Dim; };
    cols.push_back(std::move(total));
    cols.push_back(CountCol<EngRow>("last 7 days", 110, &EngRow::Week, Ui::Muted));
    cols.push_back(CountCol<EngRow>("last 24h", 110, &EngRow::Day, Ui::Muted));

    Col<EngRow> counted = Column<EngRow>("counted", 110);
    counted.Text = [](const EngRow& r) {
        return std::string(Ui::EngineInfo(r.Engine).Counted ? "yes" : "not counted");
    };
    counted.Color = [](const EngRow& r) { return Ui::EngineInfo(r.Engine).Counted ? Ui::Green : Ui::Dim; };
    counted.Key = [](const EngRow& r) { return SortKey(Ui::EngineInfo(r.Engine).Counted); };
    cols.push_back(std::move(counted));
    return cols;
}

std::vector<Col<Core::Store::RatioRow>> VisitColumns() {
    using Core::Store::RatioRow;
    std::vector<Col<RatioRow>> cols;
    cols.push_back(EngineCol<RatioRow>(&RatioRow::Engine));
    cols.push_back(CountCol<RatioRow>("citations", 110, &RatioRow::Citations, Ui::Green));
    cols.push_back(CountCol<RatioRow>("cited pages", 110, &RatioRow::CitedPages, Ui::Ink));
    cols.push_back(CountCol<RatioRow>("pages that got a visit", 170, &RatioRow::VisitedPages, Ui::Ink));

    Col<RatioRow> rate = Column<RatioRow>("visit rate", 110, true);
    rate.Text = [](const RatioRow& r) { return Fmt(r.VisitRate * 100, "F1") + "%"; };
    rate.Color = Brush<RatioRow>(Ui::Amber);
    rate.Key = [](const RatioRow& r) { return SortKey(r.VisitRate); };
    cols.push_back(std::move(rate));
    return cols;
}

// The rows of the engines tab: one per label of the all-time map, in the fixed engine order;
// a label seen only in the shorter windows has no row.
std::vector<EngRow> EngineRows(const Core::Store::EngineTotals& totals) {
    Ui::EngineCounts all;
    for (const auto& [label, n] : totals.AllTime) all.emplace_back(label, n);
    auto in = [](const Core::Store::Counts& map, const std::string& label) -> int64_t {
        const auto it = map.find(label);
        return it == map.end() ? 0 : it->second;
    };
    std::vector<EngRow> rows;
    for (const auto& [label, n] : Ui::InOrder(std::move(all)))
        rows.push_back({label, n, in(totals.Week, label), in(totals.Day, label)});
    return rows;
}

}  // namespace

QWidget* MainWindow::EnginesTable() {
    auto* table = NamedTable("enginesTable", EngineColumns(), EngineRows(LastTarrow.Engines));
    QWidget* framed =
        WithExport(table, "ratios", QStringLiteral("Which engines cite you, and how recently."));
    framed->setObjectName("enginesTab");
    return framed;
}

QWidget* MainWindow::VisitsTable() {
    std::vector<Core::Store::RatioRow> rows;
    for (const Core::Store::RatioRow& r : LastTarrow.Ratios)
        if (Core::Store::Counted(r.Engine)) rows.push_back(r);
    auto* table = NamedTable("visitsTable", VisitColumns(), std::move(rows));
    QWidget* framed =
        WithExport(table, "ratios",
                   QStringLiteral("An engine can read your page, use it, name it — and send you no one."));
    framed->setObjectName("visitsTab");
    return framed;
}

}  // namespace Tarrow::App
