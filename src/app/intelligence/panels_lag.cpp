// The crawl-to-citation reports: how long a page waits between a training crawler taking it and
// an engine citing it (lag), which pages any training crawler has taken at all (coverage), and
// which log lines were thrown out before counting (contamination). Each is one sortable table
// over a list of the last refresh's intelligence summary.

#include "app/intelligence/columns.h"
#include "app/intelligence/panels.h"
#include "app/shell/ui.h"

#include "core/store/intel.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace Tarrow::App::Panels {

namespace {

using Core::Store::ContamRow;
using Core::Store::CoverageRow;
using Core::Store::LagRow;

// The tip for rows whose LowerBound flag is set. It explains the ≥ sign and the dimmed colour that
// the days column gives the same rows.
const char* const kLowerBoundTip =
    "LOWER BOUND, not a measurement. This page was already being crawled before your logs begin, "
    "so its real first crawl is earlier and the lag is longer than shown. The row is left out of "
    "the median above; older logs would turn it into a real number.";

std::vector<Col<LagRow>> LagColumns() {
    std::vector<Col<LagRow>> cols;
    cols.push_back(PageCol<LagRow>());
    cols.push_back(PropertyCol<LagRow>(160));
    cols.push_back(TimeCol<LagRow>("first ingest", 150, &LagRow::FirstIngest, Ui::Muted));
    cols.push_back(TimeCol<LagRow>("first citation", 150, &LagRow::FirstCitation));

    Col<LagRow> days = Column<LagRow>("days", 100, true);
    // The two kinds differ in precision as well as in sign: 3.456 days reads "≥ 3.5" as a bound
    // but "3.46" as a measurement, so a bound does not look more exact than it is.
    days.Text = [](const LagRow& r) { return r.LowerBound ? "≥ " + Fmt(r.Days, "F1") : Fmt(r.Days, "F2"); };
    days.Color = [](const LagRow& r) { return r.LowerBound ? Ui::Dim : Ui::Amber; };
    days.Tip = [](const LagRow& r) {
        return std::string(r.LowerBound ? kLowerBoundTip
                                        : "First crawl to first citation, both seen inside the log.");
    };
    // The key is the bare number of days. Sorting by this header therefore mixes bounds with
    // measurements, unlike the order LagPanel sets at the start.
    days.Key = [](const LagRow& r) { return SortKey(r.Days); };
    cols.push_back(std::move(days));

    cols.push_back(TextCol<LagRow>("crawlers", 180, &LagRow::Crawlers, Ui::Muted));
    return cols;
}

// The count comes in ready made, so this function never sees the rows. It only picks the closing
// sentence and makes its grammar fit.
std::string LagSubtitle(int64_t lowerBounds) {
    std::string s = "From a crawler eating the page to the first time an engine cited it.\n\n";
    // With no bounds at all, an empty table included, the subtitle ends here, and the wording
    // below can rely on a count of at least one.
    if (lowerBounds == 0) return s + "Every row here has both ends inside the log, so every number is real.";
    s += Fmt(lowerBounds, "F0");
    s += " page";
    // Noun ending and verb are added together: a count of 1 gives "1 page is shown", a count of 3
    // gives "3 pages are shown".
    s += lowerBounds == 1 ? " is" : "s are";
    s += " shown as ≥ a lower bound and left OUT ";
    s += "of the median — they were already being crawled before your logs start, so their true "
         "first-crawl is unknown. The tool will not invent the missing number; older logs close the gap.";
    return s;
}

std::vector<Col<CoverageRow>> CoverageColumns() {
    std::vector<Col<CoverageRow>> cols;
    cols.push_back(PageCol<CoverageRow>());
    cols.push_back(PropertyCol<CoverageRow>(170));

    Col<CoverageRow> ingested = Column<CoverageRow>("ingested", 100);
    ingested.Text = [](const CoverageRow& r) { return std::string(r.Ingested ? "yes" : "NEVER"); };
    ingested.Color = [](const CoverageRow& r) { return r.Ingested ? Ui::Green : Ui::Red; };
    // The flag becomes 0 or 1, so in ascending order the pages marked NEVER come before all the
    // ingested ones.
    ingested.Key = [](const CoverageRow& r) { return SortKey(r.Ingested ? 1 : 0); };
    cols.push_back(std::move(ingested));

    cols.push_back(TextCol<CoverageRow>("crawlers", 200, &CoverageRow::Crawlers, Ui::Muted));
    cols.push_back(CountCol<CoverageRow>("citations", 90, &CoverageRow::Citations, Ui::Green));

    cols.push_back(WholeCol<CoverageRow>("google clicks", 110, &CoverageRow::Clicks, Ui::Muted));
    return cols;
}

// One row per reason, with the number of lines dropped for it. The totals over all reasons are in
// the subtitle, not in the table.
std::vector<Col<ContamRow>> ContaminationColumns() {
    std::vector<Col<ContamRow>> cols;
    cols.push_back(TextCol<ContamRow>("reason", 0, &ContamRow::Reason));
    cols.push_back(CountCol<ContamRow>("lines dropped", 150, &ContamRow::Lines, Ui::Amber, "N0"));
    return cols;
}

}  // namespace

Result LagPanel(MainWindow& w) {
    // Measured lags first: a lower bound is not comparable with them, however small it looks.
    std::vector<LagRow> rows = w.LastIntel.Lag;
    // Sorts a copy, so the list in the window's summary keeps its own order. Measured lags of 9
    // and 2 days and a bound of 1 day come out as 2, 9, ≥ 1. The sort is stable, so rows equal in
    // both respects stay in the summary's order.
    std::stable_sort(rows.begin(), rows.end(), [](const LagRow& a, const LagRow& b) {
        // When just one of the two is a bound, the measured row goes first and the days are not
        // looked at. They decide only between rows of the same kind.
        if (a.LowerBound != b.LowerBound) return !a.LowerBound;
        return a.Days < b.Days;
    });
    // Counted in a statement of its own because the call below moves the rows into the table. The
    // order in which arguments are evaluated is not fixed, so counting inside that call could meet
    // a list already emptied.
    const auto lowerBounds =
        std::count_if(rows.begin(), rows.end(), [](const LagRow& r) { return r.LowerBound; });
    return PanelWith("Lag", "VERIFIED", LagSubtitle(static_cast<int64_t>(lowerBounds)), "lag",
                     NamedTable("lagTable", LagColumns(), std::move(rows)));
}

Result CoveragePanel(MainWindow& w) {
    // The rows go in as the summary lists them, with no sorting first, unlike in LagPanel.
    return PanelWith("Coverage", "VERIFIED",
                     "A page nobody has crawled cannot be cited by anyone, at any price.", "coverage",
                     NamedTable("coverageTable", CoverageColumns(), w.LastIntel.Coverage));
}

Result ContaminationPanel(MainWindow& w) {
    const Core::Store::Contamination& c = w.LastIntel.Contamination;
    // Percent is already on a scale of 0 to 100 and is printed as it stands, so 12.34 reads
    // "12.3%". Multiplying it by 100, as the Gap panel does with its verified rate, would be wrong
    // here.
    std::string subtitle = Fmt(c.Skipped, "N0") + " of " + Fmt(c.Lines, "N0") + " lines (" +
                           Fmt(c.Percent, "F1") + "%) thrown out before counting. " +
                           "A number nobody can audit is a claim, not a measurement.";
    // The reference c points into the window's summary, so the rows are passed on from there and
    // not moved out. Only the subtitle, a local string, is moved.
    return PanelWith("Contamination", "VERIFIED", std::move(subtitle), "contamination",
                     NamedTable("contaminationTable", ContaminationColumns(), c.Rows));
}

}  // namespace Tarrow::App::Panels
