// The report tabs that list the store row by row: every citation event, every page with its
// Search Console numbers, and every Search Console query of the properties in scope.

#include "app/intelligence/table.h"
#include "app/shell/help.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/facade/demo.h"
#include "core/store/access.h"
#include "core/store/store.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Tarrow::App {

namespace {

// One Search Console query of one property.
struct QRow {
    std::string Host;
    std::string Query;
    double Clicks = 0;
    double Impr = 0;
    double Pos = 0;
};

TableHelp Lookups() {
    return {Help::Column, Help::Word};
}

std::string Digits(int64_t v) {
    return Core::Format::Number(v, "F0", Core::Culture::Invariant());
}

// Search Console counts are stored as decimals; people see the whole part, as the exports do.
std::string Whole(double v) {
    return Digits(Core::Store::Trunc32(v));
}

std::string Tenths(double v) {
    return Core::Format::Number(v, "F1", Core::Culture::Invariant());
}

template <typename Row>
Col<Row> Column(std::string header, double width, std::function<std::optional<std::string>(const Row&)> text,
                std::function<SortKey(const Row&)> key, std::optional<QColor> colour = std::nullopt,
                bool right = false) {
    Col<Row> c;
    c.Header = std::move(header);
    c.Width = width;
    c.Text = std::move(text);
    c.Key = std::move(key);
    if (colour) c.Color = [brush = *colour](const Row&) -> std::optional<QColor> { return brush; };
    c.Right = right;
    return c;
}

// The property column: the shown host, sorted by the stored one.
template <typename Row>
Col<Row> PropertyColumn(double width) {
    return Column<Row>(
        "property", width, [](const Row& r) { return Core::Demo::Host(r.Host); },
        [](const Row& r) { return SortKey(r.Host); }, Ui::Muted);
}

// The page column: the shown path, sorted by the stored one; it takes the rest of the line.
template <typename Row>
Col<Row> PageColumn() {
    return Column<Row>(
        "page", 0, [](const Row& r) { return Core::Demo::Page(r.Path); },
        [](const Row& r) { return SortKey(r.Path); }, Ui::Ink);
}

std::vector<Col<Core::Store::EventRow>> EventColumns() {
    using Row = Core::Store::EventRow;
    std::vector<Col<Row>> cols;
    cols.push_back(Column<Row>(
        "when (UTC)", 170, [](const Row& r) { return Ui::Min(r.Time); },
        [](const Row& r) { return SortKey(r.Time); }, Ui::Muted));
    Col<Row> engine = Column<Row>(
        "engine", 190, [](const Row& r) { return "● " + Ui::EngineInfo(r.Engine).Text.toStdString(); },
        [](const Row& r) { return SortKey(Ui::EngineRank(r.Engine)); });
    engine.Color = [](const Row& r) -> std::optional<QColor> { return Ui::EngineInfo(r.Engine).Brush; };
    cols.push_back(std::move(engine));
    cols.push_back(PageColumn<Row>());
    cols.push_back(PropertyColumn<Row>(190));
    Col<Row> status = Column<Row>(
        "status", 110, [](const Row& r) { return std::string(r.Verified ? "verified" : "unverifiable"); },
        [](const Row& r) { return SortKey(r.Verified); });
    status.Color = [](const Row& r) -> std::optional<QColor> { return r.Verified ? Ui::Green : Ui::Dim; };
    cols.push_back(std::move(status));
    return cols;
}

Ui::EngineCounts Pairs(const Core::Store::Counts& cites) {
    Ui::EngineCounts pairs;
    for (const auto& [label, n] : cites) pairs.emplace_back(label, n);
    return pairs;
}

std::vector<Col<Core::Store::PageRow>> PageColumns() {
    using Row = Core::Store::PageRow;
    std::vector<Col<Row>> cols;
    cols.push_back(PageColumn<Row>());
    cols.push_back(PropertyColumn<Row>(170));
    cols.push_back(Column<Row>(
        "citations", 90, [](const Row& r) { return Digits(r.Total); },
        [](const Row& r) { return SortKey(r.Total); }, Ui::Green, true));
    cols.push_back(Column<Row>(
        "engines", 230, [](const Row& r) { return Ui::EngineSummary(Pairs(r.Cites)); },
        [](const Row& r) { return SortKey(r.Cites.size()); }, Ui::Muted));
    cols.push_back(Column<Row>(
        "visits", 80, [](const Row& r) { return Digits(r.Visits); },
        [](const Row& r) { return SortKey(r.Visits); }, Ui::Ink, true));
    cols.push_back(Column<Row>(
        "clicks", 80, [](const Row& r) { return Whole(r.Clicks); },
        [](const Row& r) { return SortKey(r.Clicks); }, Ui::Muted, true));
    cols.push_back(Column<Row>(
        "impressions", 100, [](const Row& r) { return Whole(r.Impr); },
        [](const Row& r) { return SortKey(r.Impr); }, Ui::Muted, true));
    cols.push_back(Column<Row>(
        "position", 90, [](const Row& r) { return r.Pos > 0 ? Tenths(r.Pos) : std::string("—"); },
        [](const Row& r) { return SortKey(r.Pos); }, Ui::Muted, true));
    return cols;
}

std::vector<Col<QRow>> QueryColumns() {
    std::vector<Col<QRow>> cols;
    cols.push_back(Column<QRow>(
        "query", 0, [](const QRow& r) { return r.Query; }, [](const QRow& r) { return SortKey(r.Query); },
        Ui::Ink));
    cols.push_back(PropertyColumn<QRow>(190));
    cols.push_back(Column<QRow>(
        "clicks", 90, [](const QRow& r) { return Whole(r.Clicks); },
        [](const QRow& r) { return SortKey(r.Clicks); }, Ui::Ink, true));
    cols.push_back(Column<QRow>(
        "impressions", 110, [](const QRow& r) { return Whole(r.Impr); },
        [](const QRow& r) { return SortKey(r.Impr); }, Ui::Muted, true));
    cols.push_back(Column<QRow>(
        "position", 100, [](const QRow& r) { return Tenths(r.Pos); },
        [](const QRow& r) { return SortKey(r.Pos); }, Ui::Muted, true));
    return cols;
}

// The stored queries of every property in scope, properties in document order, queries in
// stored order.
std::vector<QRow> Queries(const std::string& filter) {
    std::vector<QRow> rows;
    const Core::TarrowDoc doc = Core::Store::Load();
    for (const auto& [host, site] : Core::Store::Or(doc.Sites)) {
        if (filter != MainWindow::kAllProperties && filter != host) continue;
        for (const auto& q : Core::Store::Or(Core::Store::Or(site).Queries)) {
            if (!q) continue;
            rows.push_back({host, std::string(Core::Store::TextOf(q->Query)), q->Clicks, q->Impr, q->Pos});
        }
    }
    return rows;
}

template <typename Row>
Table<Row>* MakeTable(std::vector<Col<Row>> cols, std::vector<Row> rows, const char* name) {
    auto* table = new Table<Row>(std::move(cols), Lookups());
    table->setObjectName(name);
    table->SetItems(std::move(rows));
    return table;
}

}  // namespace

QWidget* MainWindow::EventsTable() {
    const auto& events = LastTarrow.Events;
    auto* table = MakeTable(EventColumns(), events, "eventsTable");
    QWidget* framed = WithExport(table, "events",
                                 Ui::Q(Digits(static_cast<int64_t>(events.size())) +
                                       " citations, newest first. Every row is a ballot."));
    framed->setObjectName("eventsTab");
    return framed;
}

QWidget* MainWindow::PagesTable() {
    std::vector<Core::Store::PageRow> pages = LastTarrow.Pages;
    std::stable_sort(pages.begin(), pages.end(),
                     [](const auto& a, const auto& b) { return a.Total > b.Total; });
    auto* table = MakeTable(PageColumns(), std::move(pages), "pagesTable");
    QWidget* framed = WithExport(
        table, "pages",
        QStringLiteral("Every page, cited or not, fused with what Google Search Console says about it."));
    framed->setObjectName("pagesTab");
    return framed;
}

QWidget* MainWindow::QueriesTable() {
    std::vector<QRow> rows = Queries(Filter);
    std::stable_sort(rows.begin(), rows.end(), [](const QRow& a, const QRow& b) {
        return SortKey::Compare(a.Impr, b.Impr) > 0;  // a total order, also should a value be NaN
    });
    auto* table = MakeTable(QueryColumns(), std::move(rows), "queriesTable");
    QWidget* framed = WithExport(
        table, std::nullopt, QStringLiteral("What humans asked Google. The left-hand end of the funnel."));
    framed->setObjectName("queriesTab");
    return framed;
}

}  // namespace Tarrow::App
