// The page-list reports: cited pages that Google sends no click (zero-click gap), pages that
// engines started citing this week (newly cited) and pages they stopped citing (gone quiet).
// Each is one sortable table over a list of the last refresh's intelligence summary, in the
// summary's order until a header is pressed.

#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/help.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/facade/demo.h"
#include "core/store/intel.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Tarrow::App::Panels {

namespace {

using Core::OptString;
using Core::Store::MoverRow;
using Core::Store::ZeroRow;

TableHelp Lookups() {
    return {[](std::string_view header) { return Help::Column(header); },
            [](std::string_view word) { return Help::Word(word); }};
}

std::string Digits(int64_t n) {
    return Core::Format::Number(n, "F0", Core::Culture::Invariant());
}

// A stored figure with its fraction dropped; a value outside the range of whole numbers (or
// NaN from a hand-edited store) must not turn into an undefined conversion.
int64_t Whole(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<int64_t>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<int64_t>::max());
    if (v <= lo) return std::numeric_limits<int64_t>::min();
    if (v >= hi) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(std::trunc(v));
}

template <typename Row>
Col<Row> PageCol() {
    Col<Row> c;
    c.Header = "page";
    c.Width = 0;
    c.Text = [](const Row& r) { return Core::Demo::Page(r.Path); };
    c.Key = [](const Row& r) { return SortKey(r.Path); };
    return c;
}

template <typename Row>
Col<Row> PropertyCol() {
    Col<Row> c;
    c.Header = "property";
    c.Width = 170;
    c.Text = [](const Row& r) { return Core::Demo::Host(r.Host); };
    c.Color = [](const Row&) { return Ui::Muted; };
    c.Key = [](const Row& r) { return SortKey(r.Host); };
    return c;
}

template <typename Row>
Col<Row> CitesCol() {
    Col<Row> c;
    c.Header = "cites";
    c.Width = 80;
    c.Right = true;
    c.Text = [](const Row& r) { return Digits(r.Citations); };
    c.Color = [](const Row&) { return Ui::Green; };
    c.Key = [](const Row& r) { return SortKey(r.Citations); };
    return c;
}

// A citation time shown to the minute's form; it sorts as stored text, which is chronological.
Col<MoverRow> TimeCol(const char* header, OptString MoverRow::*field, std::optional<QColor> brush) {
    Col<MoverRow> c;
    c.Header = header;
    c.Width = 150;
    c.Text = [field](const MoverRow& r) { return Ui::Min((r.*field).value_or(std::string())); };
    if (brush) c.Color = [b = *brush](const MoverRow&) { return b; };
    c.Key = [field](const MoverRow& r) { return SortKey(r.*field); };
    return c;
}

Col<MoverRow> LastCol(std::optional<QColor> brush) {
    Col<MoverRow> c;
    c.Header = "last cited";
    c.Width = 150;
    c.Text = [](const MoverRow& r) { return Ui::Min(r.Last); };
    if (brush) c.Color = [b = *brush](const MoverRow&) { return b; };
    c.Key = [](const MoverRow& r) { return SortKey(r.Last); };
    return c;
}

std::vector<Col<ZeroRow>> ZeroColumns() {
    std::vector<Col<ZeroRow>> cols;
    cols.push_back(PageCol<ZeroRow>());
    cols.push_back(PropertyCol<ZeroRow>());
    cols.push_back(CitesCol<ZeroRow>());

    Col<ZeroRow> engines;
    engines.Header = "engines";
    engines.Width = 210;
    engines.Text = [](const ZeroRow& r) {
        Ui::EngineCounts pairs;
        for (const auto& [label, n] : r.Engines) pairs.emplace_back(label, n);
        return Ui::EngineSummary(pairs);
    };
    engines.Color = [](const ZeroRow&) { return Ui::Muted; };
    engines.Key = [](const ZeroRow& r) { return SortKey(r.Engines.size()); };
    cols.push_back(std::move(engines));

    Col<ZeroRow> impressions;
    impressions.Header = "impressions";
    impressions.Width = 110;
    impressions.Right = true;
    impressions.Text = [](const ZeroRow& r) { return Digits(Whole(r.Impressions)); };
    impressions.Key = [](const ZeroRow& r) { return SortKey(r.Impressions); };
    cols.push_back(std::move(impressions));

    // Position 0 means Search Console gave none; it sorts as 0, before every known position.
    Col<ZeroRow> position;
    position.Header = "position";
    position.Width = 90;
    position.Right = true;
    position.Text = [](const ZeroRow& r) {
        return r.Position > 0 ? Core::Format::Number(r.Position, "F0", Core::Culture::Invariant())
                              : std::string("—");
    };
    position.Color = [](const ZeroRow&) { return Ui::Muted; };
    position.Key = [](const ZeroRow& r) { return SortKey(r.Position); };
    cols.push_back(std::move(position));

    Col<ZeroRow> visits;
    visits.Header = "visits";
    visits.Width = 80;
    visits.Right = true;
    visits.Text = [](const ZeroRow& r) { return Digits(r.Visits); };
    visits.Key = [](const ZeroRow& r) { return SortKey(r.Visits); };
    cols.push_back(std::move(visits));
    return cols;
}

std::vector<Col<MoverRow>> NewlyColumns() {
    std::vector<Col<MoverRow>> cols;
    cols.push_back(PageCol<MoverRow>());
    cols.push_back(PropertyCol<MoverRow>());
    cols.push_back(TimeCol("first cited", &MoverRow::First, std::nullopt));
    cols.push_back(LastCol(Ui::Muted));
    cols.push_back(CitesCol<MoverRow>());
    return cols;
}

std::vector<Col<MoverRow>> QuietColumns() {
    std::vector<Col<MoverRow>> cols;
    cols.push_back(PageCol<MoverRow>());
    cols.push_back(PropertyCol<MoverRow>());
    cols.push_back(LastCol(std::nullopt));

    Col<MoverRow> days;
    days.Header = "days quiet";
    days.Width = 110;
    days.Right = true;
    days.Text = [](const MoverRow& r) { return Digits(r.DaysQuiet); };
    days.Color = [](const MoverRow&) { return Ui::Amber; };
    days.Key = [](const MoverRow& r) { return SortKey(r.DaysQuiet); };
    cols.push_back(std::move(days));

    cols.push_back(CitesCol<MoverRow>());
    return cols;
}

template <typename Row>
QWidget* TableOf(const char* name, std::vector<Col<Row>> columns, const std::vector<Row>& rows) {
    auto* table = new Table<Row>(std::move(columns), Lookups());
    table->setObjectName(name);
    table->SetItems(rows);
    return table;
}

Result Make(const char* title, std::string subtitle, const char* kind, QWidget* body) {
    Result r;
    r.Title = title;
    r.Verdict = "VERIFIED";
    r.Subtitle = std::move(subtitle);
    r.CsvKind = kind;
    r.Body = body;
    return r;
}

}  // namespace

Result ZeroClickPanel(MainWindow& w) {
    const auto& rows = w.LastIntel.Zero;
    return Make(
        "Zero-click gap",
        Digits(static_cast<int64_t>(rows.size())) +
            " pages were used to answer live questions while receiving zero clicks from Google Search.",
        "zero", TableOf("zeroTable", ZeroColumns(), rows));
}

Result NewlyCitedPanel(MainWindow& w) {
    return Make("Newly cited", "Pages an engine started citing in the last 7 days.", "newly",
                TableOf("newlyTable", NewlyColumns(), w.LastIntel.Newly));
}

Result GoneQuietPanel(MainWindow& w) {
    return Make("Gone quiet", "Pages that were being cited and have stopped. Something changed.", "quiet",
                TableOf("quietTable", QuietColumns(), w.LastIntel.Quiet));
}

}  // namespace Tarrow::App::Panels
