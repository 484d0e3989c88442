// The non-human agents in the owner's logs: every crawler seen, every error status the server
// gave one, and the swarms of addresses that look like citations and are never counted. Each is
// one sortable table over a list of the last refresh's intelligence summary.

#include "app/intelligence/columns.h"
#include "app/intelligence/panels.h"
#include "app/shell/ui.h"

#include "core/store/intel.h"

#include <string>
#include <vector>

namespace Tarrow::App::Panels {

namespace {

using Core::Store::CrawlerRow;
using Core::Store::ErrorRow;
using Core::Store::ShadowOut;

// Builds three sortable tables out of lists that the last refresh left in w.LastIntel, without
// running a query of its own. Each panel function pairs one list with a column set and hands both
// to NamedTable, then PanelWith adds title, badge, subtitle and the CSV kind that the export link
// needs. A column keeps what it shows apart from what it sorts by: Text and Color decide the cell,
// Key the order. The helpers cover plain members, and the columns built by hand here derive their
// text from a flag or a time bucket.
std::vector<Col<CrawlerRow>> CrawlerColumns() {
    std::vector<Col<CrawlerRow>> cols;
    cols.push_back(TextCol<CrawlerRow>("crawler", 200, &CrawlerRow::Crawler));
    cols.push_back(PropertyCol<CrawlerRow>(180));
    cols.push_back(TextCol<CrawlerRow>("kind", 100, &CrawlerRow::Kind, Ui::Muted));
    cols.push_back(CountCol<CrawlerRow>("hits", 90, &CrawlerRow::Hits, Ui::Green, "N0"));
    cols.push_back(TimeCol<CrawlerRow>("first seen", 160, &CrawlerRow::First, Ui::Muted));
    cols.push_back(TimeCol<CrawlerRow>("last seen", 160, &CrawlerRow::Last, Ui::Muted));

    // Built by hand because the cell comes from a flag: old crawlers show an empty cell, and the
    // key of 1 or 0 gathers the new ones at one end when sorted.
    Col<CrawlerRow> fresh = Column<CrawlerRow>("new", 0);
    fresh.Text = [](const CrawlerRow& r) { return std::string(r.IsNew ? "NEW" : ""); };
    fresh.Color = Brush<CrawlerRow>(Ui::Amber);
    fresh.Key = [](const CrawlerRow& r) { return SortKey(r.IsNew ? 1 : 0); };
    cols.push_back(std::move(fresh));
    return cols;
}

std::vector<Col<ErrorRow>> ErrorColumns() {
    std::vector<Col<ErrorRow>> cols;
    cols.push_back(TimeCol<ErrorRow>("when (UTC)", 160, &ErrorRow::Time, Ui::Muted));
    cols.push_back(PropertyCol<ErrorRow>(170));
    cols.push_back(TextCol<ErrorRow>("crawler", 150, &ErrorRow::Crawler));
    cols.push_back(PageCol<ErrorRow>());

    Col<ErrorRow> status = TextCol<ErrorRow>("status", 80, &ErrorRow::Status);
    // The status goes through the text helper, so its right alignment has to be set separately.
    status.Right = true;
    cols.push_back(std::move(status));

    Col<ErrorRow> severity = Column<ErrorRow>("severity", 100);
    severity.Text = [](const ErrorRow& r) { return std::string(r.ServerError ? "CRITICAL" : "error"); };
    severity.Color = [](const ErrorRow& r) { return r.ServerError ? Ui::Red : Ui::Amber; };
    // Sorts by the flag rather than the label, so server errors rank above the others whatever the
    // two words are.
    severity.Key = [](const ErrorRow& r) { return SortKey(r.ServerError ? 1 : 0); };
    cols.push_back(std::move(severity));
    return cols;
}

std::vector<Col<ShadowOut>> ShadowColumns() {
    std::vector<Col<ShadowOut>> cols;

    Col<ShadowOut> window = Column<ShadowOut>("window", 150);
    window.Text = [](const ShadowOut& r) { return Ui::Win(Stored(r.Bucket)); };
    // The key is the raw bucket, so sorting does not depend on how the window is written in the
    // cell.
    window.Key = [](const ShadowOut& r) { return SortKey(r.Bucket); };
    cols.push_back(std::move(window));

    cols.push_back(PropertyCol<ShadowOut>(180));
    cols.push_back(PageCol<ShadowOut>());
    cols.push_back(CountCol<ShadowOut>("distinct IPs", 110, &ShadowOut::Ips, Ui::Amber));
    cols.push_back(CountCol<ShadowOut>("requests", 100, &ShadowOut::Hits));
    return cols;
}

}  // namespace

// The fourth argument, "crawlers", is the CSV kind; the object name "crawlersTable" is separate
// from it, and changing one does not change the other.
Result CrawlersPanel(MainWindow& w) {
    return PanelWith("Crawlers", "VERIFIED",
                     "Every bot that has touched these properties. 'ingest' eats pages to feed a model; "
                     "'answer' fetches at answer time; 'search' is a classic index crawler.",
                     "crawlers", NamedTable("crawlersTable", CrawlerColumns(), w.LastIntel.Crawlers));
}

Result ErrorsPanel(MainWindow& w) {
    return PanelWith("Errors", "VERIFIED",
                     "What your server actually served a crawler. A 5xx means it left with nothing.",
                     "errors", NamedTable("errorsTable", ErrorColumns(), w.LastIntel.Errors));
}

// The badge has to stay in step with the subtitle, which names UNPROVEN and explains it to the
// reader.
Result ShadowPanel(MainWindow& w) {
    return PanelWith("Citation shadow", "UNPROVEN",
                     "A swarm of IPs hitting one page in one window, none of them loading a single asset. "
                     "Suggestive, not proof — which is why it is labelled UNPROVEN and never counted.",
                     "shadow", NamedTable("shadowTable", ShadowColumns(), w.LastIntel.Shadow));
}

}  // namespace Tarrow::App::Panels
