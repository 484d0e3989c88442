// The crawl-to-citation reports: how long a page waits between a training crawler taking it and
// an engine citing it (lag), which pages any training crawler has taken at all (coverage), and
// which log lines were thrown out before counting (contamination). Each is one sortable table
// over a list of the last refresh's intelligence summary.

#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/help.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/facade/demo.h"
#include "core/store/intel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Tarrow::App::Panels {

namespace {

using Core::Store::ContamRow;
using Core::Store::CoverageRow;
using Core::Store::LagRow;

TableHelp Lookups() {
    return {[](std::string_view header) { return Help::Column(header); },
            [](std::string_view word) { return Help::Word(word); }};
}

std::string Fmt(double v, const char* format) {
    return Core::Format::Number(v, format, Core::Culture::Invariant());
}

std::string Fmt(int64_t v, const char* format) {
    return Core::Format::Number(v, format, Core::Culture::Invariant());
}

// Search Console clicks as a whole count; a figure from a hand-edited store may be huge or NaN.
int64_t WholeClicks(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int64_t>(std::clamp(std::trunc(v), lo, hi));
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
Col<Row> PropertyCol(double width) {
    Col<Row> c;
    c.Header = "property";
    c.Width = width;
    c.Text = [](const Row& r) { return Core::Demo::Host(r.Host); };
    c.Color = [](const Row&) { return Ui::Muted; };
    c.Key = [](const Row& r) { return SortKey(r.Host); };
    return c;
}

template <typename Row>
Col<Row> CrawlersCol(double width) {
    Col<Row> c;
    c.Header = "crawlers";
    c.Width = width;
    c.Text = [](const Row& r) { return r.Crawlers; };
    c.Color = [](const Row&) { return Ui::Muted; };
    c.Key = [](const Row& r) { return SortKey(r.Crawlers); };
    return c;
}

Col<LagRow> LagTimeCol(const char* header, std::string LagRow::*field, bool muted) {
    Col<LagRow> c;
    c.Header = header;
    c.Width = 150;
    c.Text = [field](const LagRow& r) { return Ui::Min(r.*field); };
    if (muted) c.Color = [](const LagRow&) { return Ui::Muted; };
    c.Key = [field](const LagRow& r) { return SortKey(r.*field); };
    return c;
}

const char* const kLowerBoundTip =
    "LOWER BOUND, not a measurement. This page was already being crawled before your logs begin, "
    "so its real first crawl is earlier and the lag is longer than shown. The row is left out of "
    "the median above; older logs would turn it into a real number.";

std::vector<Col<LagRow>> LagColumns() {
    std::vector<Col<LagRow>> cols;
    cols.push_back(PageCol<LagRow>());
    cols.push_back(PropertyCol<LagRow>(160));
    cols.push_back(LagTimeCol("first ingest", &LagRow::FirstIngest, true));
    cols.push_back(LagTimeCol("first citation", &LagRow::FirstCitation, false));

    Col<LagRow> days;
    days.Header = "days";
    days.Width = 100;
    days.Right = true;
    days.Text = [](const LagRow& r) { return r.LowerBound ? "≥ " + Fmt(r.Days, "F1") : Fmt(r.Days, "F2"); };
    days.Color = [](const LagRow& r) { return r.LowerBound ? Ui::Dim : Ui::Amber; };
    days.Tip = [](const LagRow& r) {
        return std::string(r.LowerBound ? kLowerBoundTip
                                        : "First crawl to first citation, both seen inside the log.");
    };
    days.Key = [](const LagRow& r) { return SortKey(r.Days); };
    cols.push_back(std::move(days));

    cols.push_back(CrawlersCol<LagRow>(180));
    return cols;
}

std::string LagSubtitle(int64_t lowerBounds) {
    std::string s = "From a crawler eating the page to the first time an engine cited it.\n\n";
    if (lowerBounds == 0) return s + "Every row here has both ends inside the log, so every number is real.";
    s += Fmt(lowerBounds, "F0");
    s += " page";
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

    Col<CoverageRow> ingested;
    ingested.Header = "ingested";
    ingested.Width = 100;
    ingested.Text = [](const CoverageRow& r) { return std::string(r.Ingested ? "yes" : "NEVER"); };
    ingested.Color = [](const CoverageRow& r) { return r.Ingested ? Ui::Green : Ui::Red; };
    ingested.Key = [](const CoverageRow& r) { return SortKey(r.Ingested ? 1 : 0); };
    cols.push_back(std::move(ingested));

    cols.push_back(CrawlersCol<CoverageRow>(200));

    Col<CoverageRow> cites;
    cites.Header = "citations";
    cites.Width = 90;
    cites.Right = true;
    cites.Text = [](const CoverageRow& r) { return Fmt(int64_t{r.Citations}, "F0"); };
    cites.Color = [](const CoverageRow&) { return Ui::Green; };
    cites.Key = [](const CoverageRow& r) { return SortKey(r.Citations); };
    cols.push_back(std::move(cites));

    Col<CoverageRow> clicks;
    clicks.Header = "google clicks";
    clicks.Width = 110;
    clicks.Right = true;
    clicks.Text = [](const CoverageRow& r) { return Fmt(WholeClicks(r.Clicks), "F0"); };
    clicks.Color = [](const CoverageRow&) { return Ui::Muted; };
    clicks.Key = [](const CoverageRow& r) { return SortKey(r.Clicks); };
    cols.push_back(std::move(clicks));
    return cols;
}

std::vector<Col<ContamRow>> ContaminationColumns() {
    std::vector<Col<ContamRow>> cols;

    Col<ContamRow> reason;
    reason.Header = "reason";
    reason.Width = 0;
    reason.Text = [](const ContamRow& r) { return r.Reason; };
    reason.Key = [](const ContamRow& r) { return SortKey(r.Reason); };
    cols.push_back(std::move(reason));

    Col<ContamRow> lines;
    lines.Header = "lines dropped";
    lines.Width = 150;
    lines.Right = true;
    lines.Text = [](const ContamRow& r) { return Fmt(r.Lines, "N0"); };
    lines.Color = [](const ContamRow&) { return Ui::Amber; };
    lines.Key = [](const ContamRow& r) { return SortKey(r.Lines); };
    cols.push_back(std::move(lines));
    return cols;
}

template <typename Row>
QWidget* TableOf(const char* name, std::vector<Col<Row>> columns, std::vector<Row> rows) {
    auto* table = new Table<Row>(std::move(columns), Lookups());
    table->setObjectName(name);
    table->SetItems(std::move(rows));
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

Result LagPanel(MainWindow& w) {
    // Measured lags first: a lower bound is not comparable with them, however small it looks.
    std::vector<LagRow> rows = w.LastIntel.Lag;
    std::stable_sort(rows.begin(), rows.end(), [](const LagRow& a, const LagRow& b) {
        if (a.LowerBound != b.LowerBound) return !a.LowerBound;
        return a.Days < b.Days;
    });
    const auto lowerBounds =
        std::count_if(rows.begin(), rows.end(), [](const LagRow& r) { return r.LowerBound; });
    return Make("Lag", LagSubtitle(static_cast<int64_t>(lowerBounds)), "lag",
                TableOf("lagTable", LagColumns(), std::move(rows)));
}

Result CoveragePanel(MainWindow& w) {
    return Make("Coverage", "A page nobody has crawled cannot be cited by anyone, at any price.", "coverage",
                TableOf("coverageTable", CoverageColumns(), w.LastIntel.Coverage));
}

Result ContaminationPanel(MainWindow& w) {
    const Core::Store::Contamination& c = w.LastIntel.Contamination;
    std::string subtitle = Fmt(c.Skipped, "N0") + " of " + Fmt(c.Lines, "N0") + " lines (" +
                           Fmt(c.Percent, "F1") + "%) thrown out before counting. " +
                           "A number nobody can audit is a claim, not a measurement.";
    return Make("Contamination", std::move(subtitle), "contamination",
                TableOf("contaminationTable", ContaminationColumns(), c.Rows));
}

}  // namespace Tarrow::App::Panels
