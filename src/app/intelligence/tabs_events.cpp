// The report tabs that list the store row by row: every citation event, every page with its
// Search Console numbers, and every Search Console query of the properties in scope.

#include "app/intelligence/columns.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/store/access.h"
#include "core/store/store.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Tarrow::App {

namespace {

// One Search Console query of one property.
struct QRow {
    // Set from the site's key in Queries. PropertyCol gets no member pointer for it, unlike the
    // text and number columns of this table.
    std::string Host;
    std::string Query;
    double Clicks = 0;
    double Impr = 0;
    double Pos = 0;
};

// One decimal place, so 12.34 is shown as 12.3. Both position columns print through this.
std::string Tenths(double v) {
    return Fmt(v, "F1");
}

std::vector<Col<Core::Store::EventRow>> EventColumns() {
    using Row = Core::Store::EventRow;
    std::vector<Col<Row>> cols;
    cols.push_back(TimeCol<Row>("when (UTC)", 170, &Row::Time, Ui::Muted));
    cols.push_back(EngineCol<Row>(&Row::Engine, 190));
    cols.push_back(PageCol<Row>());
    cols.push_back(PropertyCol<Row>(190));
    // The sort key is the flag itself and not the word shown, so sorting groups the rows by
    // whether they were verified, whatever the two labels say.
    Col<Row> status = Column<Row>(
        "status", 110, [](const Row& r) { return std::string(r.Verified ? "verified" : "unverifiable"); },
        [](const Row& r) { return SortKey(r.Verified); },
        [](const Row& r) -> std::optional<QColor> { return r.Verified ? Ui::Green : Ui::Dim; });
    cols.push_back(std::move(status));
    return cols;
}

std::vector<Col<Core::Store::PageRow>> PageColumns() {
    using Row = Core::Store::PageRow;
    std::vector<Col<Row>> cols;
    cols.push_back(PageCol<Row>());
    cols.push_back(PropertyCol<Row>(170));
    cols.push_back(CountCol<Row>("citations", 90, &Row::Total, Ui::Green));
    cols.push_back(EnginesCol<Row>(230, &Row::Cites));
    cols.push_back(CountCol<Row>("visits", 80, &Row::Visits, Ui::Ink));
    cols.push_back(WholeCol<Row>("clicks", 80, &Row::Clicks, Ui::Muted));
    cols.push_back(WholeCol<Row>("impressions", 100, &Row::Impr, Ui::Muted));
    // A position of 0 or less is shown as kNone, since a real rank starts at 1. The key stays the
    // raw number, so such a row still sorts by its stored value, next to the smallest positions.
    cols.push_back(Column<Row>(
        "position", 90, [](const Row& r) { return r.Pos > 0 ? Tenths(r.Pos) : kNone; },
        [](const Row& r) { return SortKey(r.Pos); }, Brush<Row>(Ui::Muted), true));
    return cols;
}

std::vector<Col<QRow>> QueryColumns() {
    std::vector<Col<QRow>> cols;
    cols.push_back(TextCol<QRow>("query", 0, &QRow::Query, Ui::Ink));
    cols.push_back(PropertyCol<QRow>(190));
    cols.push_back(WholeCol<QRow>("clicks", 90, &QRow::Clicks, Ui::Ink));
    cols.push_back(WholeCol<QRow>("impressions", 110, &QRow::Impr, Ui::Muted));
    // There is no placeholder here, unlike the page table: a stored position of 0 is printed as
    // 0.0.
    cols.push_back(Column<QRow>(
        "position", 100, [](const QRow& r) { return Tenths(r.Pos); },
        [](const QRow& r) { return SortKey(r.Pos); }, Brush<QRow>(Ui::Muted), true));
    return cols;
}

// The stored queries of every property in scope, properties in document order, queries in
// stored order.
std::vector<QRow> Queries(const Core::TarrowDoc& doc, const std::string& filter) {
    std::vector<QRow> rows;
    for (const auto& [host, site] : Core::Store::Or(doc.Sites)) {
        // An out-of-scope property is dropped before its queries are read, so the filter costs one
        // test per property.
        if (!InScope(filter, host)) continue;
        for (const auto& q : Core::Store::Or(Core::Store::Or(site).Queries)) {
            // An entry of the stored list may be null; it is skipped and gives no row.
            if (!q) continue;
            rows.push_back({host, std::string(Core::Store::TextOf(q->Query)), q->Clicks, q->Impr, q->Pos});
        }
    }
    return rows;
}

}  // namespace

QWidget* MainWindow::EventsTable() {
    // The rows go in as the last refresh left them. The "newest first" of the caption rests on
    // that order, because nothing is sorted here.
    const auto& events = LastTarrow.Events;
    auto* table = NamedTable("eventsTable", EventColumns(), events);
    QWidget* framed = WithExport(table, "events",
                                 Ui::Q(Digits(static_cast<int64_t>(events.size())) +
                                       " citations, newest first. Every row is a ballot."));
    framed->setObjectName("eventsTab");
    return framed;
}

QWidget* MainWindow::PagesTable() {
    // Sorts a copy, so the page order held in LastTarrow stays as it was for its other readers.
    // The sort is stable: totals of 3, 5, 3 become 5, 3, 3 with the two threes in their stored
    // order.
    std::vector<Core::Store::PageRow> pages = LastTarrow.Pages;
    std::stable_sort(pages.begin(), pages.end(),
                     [](const auto& a, const auto& b) { return a.Total > b.Total; });
    auto* table = NamedTable("pagesTable", PageColumns(), std::move(pages));
    QWidget* framed = WithExport(
        table, "pages",
        QStringLiteral("Every page, cited or not, fused with what Google Search Console says about it."));
    framed->setObjectName("pagesTab");
    return framed;
}

QWidget* MainWindow::QueriesTable() {
    // Read from the document itself, where the other two tabs take rows prepared in LastTarrow.
    // The filter is applied here, when the table is built.
    std::vector<QRow> rows = Queries(*Doc(), Filter);
    std::stable_sort(rows.begin(), rows.end(), [](const QRow& a, const QRow& b) {
        // A plain > would break the strict weak ordering that stable_sort requires once a NaN is
        // among the values. Queries with equal impressions keep the order Queries gave them.
        return SortKey::Compare(a.Impr, b.Impr) > 0;  // a total order, also should a value be NaN
    });
    auto* table = NamedTable("queriesTable", QueryColumns(), std::move(rows));
    // The other two tabs pass the name of an export here; this one passes none.
    QWidget* framed = WithExport(
        table, std::nullopt, QStringLiteral("What humans asked Google. The left-hand end of the funnel."));
    framed->setObjectName("queriesTab");
    return framed;
}

}  // namespace Tarrow::App
