// The page-list reports: cited pages that Google sends no click (zero-click gap), pages that
// engines started citing this week (newly cited) and pages they stopped citing (gone quiet).
// Each is one sortable table over a list of the last refresh's intelligence summary, in the
// summary's order until a header is pressed.

#include "app/intelligence/columns.h"
#include "app/intelligence/panels.h"
#include "app/shell/ui.h"

#include "core/store/intel.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Tarrow::App::Panels {

namespace {

using Core::Store::MoverRow;
using Core::Store::ZeroRow;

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
Col<Row> CitesCol() {
    return CountCol<Row>("cites", 80, &Row::Citations, Ui::Green);
}

std::vector<Col<ZeroRow>> ZeroColumns() {
    std::vector<Col<ZeroRow>> cols;
    cols.push_back(PageCol<ZeroRow>());
    cols.push_back(PropertyCol<ZeroRow>(170));
    cols.push_back(CitesCol<ZeroRow>());

    cols.push_back(EnginesCol<ZeroRow>(210, &ZeroRow::Engines));

    Col<ZeroRow> impressions = Column<ZeroRow>("impressions", 110, true);
    impressions.Text = [](const ZeroRow& r) { return Digits(Whole(r.Impressions)); };
    impressions.Key = [](const ZeroRow& r) { return SortKey(r.Impressions); };
    cols.push_back(std::move(impressions));

    // Position 0 means Search Console gave none; it sorts as 0, before every known position.
    Col<ZeroRow> position = Column<ZeroRow>("position", 90, true);
    position.Text = [](const ZeroRow& r) { return r.Position > 0 ? Fmt(r.Position, "F0") : kNone; };
    position.Color = Brush<ZeroRow>(Ui::Muted);
    position.Key = [](const ZeroRow& r) { return SortKey(r.Position); };
    cols.push_back(std::move(position));

    cols.push_back(CountCol<ZeroRow>("visits", 80, &ZeroRow::Visits));
    return cols;
}

std::vector<Col<MoverRow>> NewlyColumns() {
    std::vector<Col<MoverRow>> cols;
    cols.push_back(PageCol<MoverRow>());
    cols.push_back(PropertyCol<MoverRow>(170));
    cols.push_back(TimeCol<MoverRow>("first cited", 150, &MoverRow::First));
    cols.push_back(TimeCol<MoverRow>("last cited", 150, &MoverRow::Last, Ui::Muted));
    cols.push_back(CitesCol<MoverRow>());
    return cols;
}

std::vector<Col<MoverRow>> QuietColumns() {
    std::vector<Col<MoverRow>> cols;
    cols.push_back(PageCol<MoverRow>());
    cols.push_back(PropertyCol<MoverRow>(170));
    cols.push_back(TimeCol<MoverRow>("last cited", 150, &MoverRow::Last));
    cols.push_back(CountCol<MoverRow>("days quiet", 110, &MoverRow::DaysQuiet, Ui::Amber));
    cols.push_back(CitesCol<MoverRow>());
    return cols;
}

}  // namespace

Result ZeroClickPanel(MainWindow& w) {
    const auto& rows = w.LastIntel.Zero;
    return PanelWith(
        "Zero-click gap", "VERIFIED",
        Digits(static_cast<int64_t>(rows.size())) +
            " pages were used to answer live questions while receiving zero clicks from Google Search.",
        "zero", NamedTable("zeroTable", ZeroColumns(), rows));
}

Result NewlyCitedPanel(MainWindow& w) {
    return PanelWith("Newly cited", "VERIFIED", "Pages an engine started citing in the last 7 days.", "newly",
                     NamedTable("newlyTable", NewlyColumns(), w.LastIntel.Newly));
}

Result GoneQuietPanel(MainWindow& w) {
    return PanelWith("Gone quiet", "VERIFIED",
                     "Pages that were being cited and have stopped. Something changed.", "quiet",
                     NamedTable("quietTable", QuietColumns(), w.LastIntel.Quiet));
}

}  // namespace Tarrow::App::Panels
