#pragma once
// What the tables of the report tabs and panels have in common: the column set-ups that recur
// (a stored text, a count, the engine, the property, the page, a stored time), the number forms
// of their cells, the property filter as a scope, and the frames around a panel's one table.
// Every column shows the demo name of a host or path but sorts by the stored one, so a sort
// never depends on whether demo names are on.

#include "app/intelligence/table.h"
#include "app/shell/main_window.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/facade/demo.h"
#include "core/store/access.h"
#include "core/store/queries.h"

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tarrow::App {

// ---- Cell texts ----

// What a cell shows for a figure that is missing.
inline const std::string kNone = "—";

// A number in the invariant culture; every integer type goes through the 64-bit form.
template <typename N>
std::string Fmt(N v, const char* format) {
    return Core::Format::Number(v, format, Core::Culture::Invariant());
}
inline std::string Digits(int64_t n) {
    return Fmt(n, "F0");
}
inline std::string N0(int64_t n) {
    return Fmt(n, "N0");
}
// Search Console counts are stored as decimals; people see the whole part, as the exports do.
std::string WholeDigits(double v);

// A stored text that may be absent, absent read as the empty text.
const std::string& Stored(const std::optional<std::string>& s);
inline const std::string& Stored(const std::string& s) {
    return s;
}

// ---- Scope of the property filter ----

// Whether a property is shown under the filter: every one under "All properties", else that one.
inline bool InScope(const std::string& filter, const std::string& host) {
    return filter == MainWindow::kAllProperties || filter == host;
}
// The filter as the host set of the core's reports: none (every property) unless one is chosen.
Core::Store::HostFilter HostScope(const std::string& filter);

// ---- Columns ----

template <typename Row>
using Paint = std::function<std::optional<QColor>(const Row&)>;

// A colour that does not depend on the row.
template <typename Row>
Paint<Row> Brush(QColor brush) {
    return [brush](const Row&) -> std::optional<QColor> { return brush; };
}

// A column's frame; the caller fills in what it shows.
template <typename Row>
Col<Row> Column(std::string header, double width, bool right = false) {
    Col<Row> c;
    c.Header = std::move(header);
    c.Width = width;
    c.Right = right;
    return c;
}

// A column in one call: its texts, its sort key and its colour (none: Ui::Ink).
template <typename Row>
Col<Row> Column(std::string header, double width, std::function<std::optional<std::string>(const Row&)> text,
                std::function<SortKey(const Row&)> key, Paint<Row> colour = {}, bool right = false) {
    Col<Row> c = Column<Row>(std::move(header), width, right);
    c.Text = std::move(text);
    c.Key = std::move(key);
    c.Color = std::move(colour);
    return c;
}

// A stored text shown as it is and sorted by it.
template <typename Row, typename S>
Col<Row> TextCol(std::string header, double width, S Row::*field,
                 std::optional<QColor> brush = std::nullopt) {
    Col<Row> c = Column<Row>(std::move(header), width);
    c.Text = [field](const Row& r) { return r.*field; };
    if (brush) c.Color = Brush<Row>(*brush);
    c.Key = [field](const Row& r) { return SortKey(r.*field); };
    return c;
}

// A right-aligned count in one format ("F0": plain digits) and colour, sorted by its value.
template <typename Row, typename N>
Col<Row> CountCol(std::string header, double width, N Row::*field, std::optional<QColor> brush = std::nullopt,
                  const char* format = "F0") {
    Col<Row> c = Column<Row>(std::move(header), width, true);
    c.Text = [field, format](const Row& r) { return Fmt(r.*field, format); };
    if (brush) c.Color = Brush<Row>(*brush);
    c.Key = [field](const Row& r) { return SortKey(r.*field); };
    return c;
}

// A right-aligned stored decimal count shown by its whole part, sorted by the stored value.
template <typename Row>
Col<Row> WholeCol(std::string header, double width, double Row::*field,
                  std::optional<QColor> brush = std::nullopt) {
    Col<Row> c = Column<Row>(std::move(header), width, true);
    c.Text = [field](const Row& r) { return WholeDigits(r.*field); };
    if (brush) c.Color = Brush<Row>(*brush);
    c.Key = [field](const Row& r) { return SortKey(r.*field); };
    return c;
}

// A stored time shown through Ui::Min; the stored form sorts chronologically as text.
template <typename Row, typename S>
Col<Row> TimeCol(std::string header, double width, S Row::*field,
                 std::optional<QColor> brush = std::nullopt) {
    Col<Row> c = Column<Row>(std::move(header), width);
    c.Text = [field](const Row& r) { return Ui::Min(Stored(r.*field)); };
    if (brush) c.Color = Brush<Row>(*brush);
    c.Key = [field](const Row& r) { return SortKey(r.*field); };
    return c;
}

// The property column of a row with a Host.
template <typename Row>
Col<Row> PropertyCol(double width) {
    Col<Row> c = Column<Row>("property", width);
    c.Text = [](const Row& r) { return Core::Demo::Host(r.Host); };
    c.Color = Brush<Row>(Ui::Muted);
    c.Key = [](const Row& r) { return SortKey(r.Host); };
    return c;
}

// The page column of a row with a Path; it takes the rest of the line.
template <typename Row>
Col<Row> PageCol() {
    Col<Row> c = Column<Row>("page", 0);
    c.Text = [](const Row& r) { return Core::Demo::Page(Stored(r.Path)); };
    c.Key = [](const Row& r) { return SortKey(r.Path); };
    return c;
}

// The engine column: a coloured dot and the shown name, sorted by the fixed engine order.
template <typename Row>
Col<Row> EngineCol(std::string Row::*label, double width = 0) {
    Col<Row> c = Column<Row>("engine", width);
    c.Text = [label](const Row& r) { return "● " + Ui::EngineInfo(r.*label).Text.toStdString(); };
    c.Color = [label](const Row& r) -> std::optional<QColor> { return Ui::EngineInfo(r.*label).Brush; };
    c.Key = [label](const Row& r) { return SortKey(Ui::EngineRank(r.*label)); };
    return c;
}

// The engines column: the per-engine counts of the row in one line, sorted by how many engines.
template <typename Row>
Col<Row> EnginesCol(double width, Core::Store::Counts Row::*field) {
    Col<Row> c = Column<Row>("engines", width);
    c.Text = [field](const Row& r) {
        Ui::EngineCounts pairs;
        for (const auto& [label, n] : r.*field) pairs.emplace_back(label, n);
        return Ui::EngineSummary(pairs);
    };
    c.Color = Brush<Row>(Ui::Muted);
    c.Key = [field](const Row& r) { return SortKey((r.*field).size()); };
    return c;
}

// ---- Tables and panels ----

// The header help and word help every table of the page falls back on.
TableHelp HelpLookups();

// A table with that object name over a copy of the rows, with the page's help.
template <typename Row>
Table<Row>* NamedTable(const char* name, std::vector<Col<Row>> columns, std::vector<Row> rows) {
    auto* table = new Table<Row>(std::move(columns), HelpLookups());
    table->setObjectName(name);
    table->SetItems(std::move(rows));
    return table;
}

// A panel's result around one body, usually its table.
MainWindow::PanelResult PanelWith(std::string title, std::string verdict, std::string subtitle,
                                  std::optional<std::string> csvKind, QWidget* body);

// A dim, wrapped note under a panel's table.
TextBlock* PanelNote(const std::string& text, const char* name);

// A panel body of one column; the part at `stretch` takes the height the others leave.
QWidget* PanelGrid(const char* name, std::initializer_list<QWidget*> parts, int stretch);

}  // namespace Tarrow::App
