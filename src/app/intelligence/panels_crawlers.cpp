// The non-human agents in the owner's logs: every crawler seen, every error status the server
// gave one, and the swarms of addresses that look like citations and are never counted. Each is
// one sortable table over a list of the last refresh's intelligence summary.

#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/help.h"
#include "app/shell/ui.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/facade/demo.h"
#include "core/store/intel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tarrow::App::Panels {

namespace {

using Core::OptString;
using Core::Store::CrawlerRow;
using Core::Store::ErrorRow;
using Core::Store::ShadowOut;

TableHelp Lookups() {
    return {[](std::string_view header) { return Help::Column(header); },
            [](std::string_view word) { return Help::Word(word); }};
}

std::string Fmt(int64_t v, const char* format) {
    return Core::Format::Number(v, format, Core::Culture::Invariant());
}

const std::string& Or(const OptString& s) {
    static const std::string empty;
    return s ? *s : empty;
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

// The page column takes the rest of the line; it shows the pseudonym and sorts by the stored path.
template <typename Row>
Col<Row> PageCol() {
    Col<Row> c;
    c.Header = "page";
    c.Width = 0;
    c.Text = [](const Row& r) { return Core::Demo::Page(Or(r.Path)); };
    c.Key = [](const Row& r) { return SortKey(r.Path); };
    return c;
}

// A stored time text shown through Ui::Min; the stored form sorts chronologically as text.
template <typename Row>
Col<Row> TimeCol(const char* header, double width, OptString Row::*field) {
    Col<Row> c;
    c.Header = header;
    c.Width = width;
    c.Text = [field](const Row& r) { return Ui::Min(Or(r.*field)); };
    c.Color = [](const Row&) { return Ui::Muted; };
    c.Key = [field](const Row& r) { return SortKey(r.*field); };
    return c;
}

std::vector<Col<CrawlerRow>> CrawlerColumns() {
    std::vector<Col<CrawlerRow>> cols;

    Col<CrawlerRow> name;
    name.Header = "crawler";
    name.Width = 200;
    name.Text = [](const CrawlerRow& r) { return r.Crawler; };
    name.Key = [](const CrawlerRow& r) { return SortKey(r.Crawler); };
    cols.push_back(std::move(name));

    cols.push_back(PropertyCol<CrawlerRow>(180));

    Col<CrawlerRow> kind;
    kind.Header = "kind";
    kind.Width = 100;
    kind.Text = [](const CrawlerRow& r) { return r.Kind; };
    kind.Color = [](const CrawlerRow&) { return Ui::Muted; };
    kind.Key = [](const CrawlerRow& r) { return SortKey(r.Kind); };
    cols.push_back(std::move(kind));

    Col<CrawlerRow> hits;
    hits.Header = "hits";
    hits.Width = 90;
    hits.Right = true;
    hits.Text = [](const CrawlerRow& r) { return Fmt(r.Hits, "N0"); };
    hits.Color = [](const CrawlerRow&) { return Ui::Green; };
    hits.Key = [](const CrawlerRow& r) { return SortKey(r.Hits); };
    cols.push_back(std::move(hits));

    cols.push_back(TimeCol<CrawlerRow>("first seen", 160, &CrawlerRow::First));
    cols.push_back(TimeCol<CrawlerRow>("last seen", 160, &CrawlerRow::Last));

    Col<CrawlerRow> fresh;
    fresh.Header = "new";
    fresh.Width = 0;
    fresh.Text = [](const CrawlerRow& r) { return std::string(r.IsNew ? "NEW" : ""); };
    fresh.Color = [](const CrawlerRow&) { return Ui::Amber; };
    fresh.Key = [](const CrawlerRow& r) { return SortKey(r.IsNew ? 1 : 0); };
    cols.push_back(std::move(fresh));
    return cols;
}

std::vector<Col<ErrorRow>> ErrorColumns() {
    std::vector<Col<ErrorRow>> cols;
    cols.push_back(TimeCol<ErrorRow>("when (UTC)", 160, &ErrorRow::Time));
    cols.push_back(PropertyCol<ErrorRow>(170));

    Col<ErrorRow> crawler;
    crawler.Header = "crawler";
    crawler.Width = 150;
    crawler.Text = [](const ErrorRow& r) { return r.Crawler; };
    crawler.Key = [](const ErrorRow& r) { return SortKey(r.Crawler); };
    cols.push_back(std::move(crawler));

    cols.push_back(PageCol<ErrorRow>());

    Col<ErrorRow> status;
    status.Header = "status";
    status.Width = 80;
    status.Right = true;
    status.Text = [](const ErrorRow& r) { return r.Status; };
    status.Key = [](const ErrorRow& r) { return SortKey(r.Status); };
    cols.push_back(std::move(status));

    Col<ErrorRow> severity;
    severity.Header = "severity";
    severity.Width = 100;
    severity.Text = [](const ErrorRow& r) { return std::string(r.ServerError ? "CRITICAL" : "error"); };
    severity.Color = [](const ErrorRow& r) { return r.ServerError ? Ui::Red : Ui::Amber; };
    severity.Key = [](const ErrorRow& r) { return SortKey(r.ServerError ? 1 : 0); };
    cols.push_back(std::move(severity));
    return cols;
}

std::vector<Col<ShadowOut>> ShadowColumns() {
    std::vector<Col<ShadowOut>> cols;

    Col<ShadowOut> window;
    window.Header = "window";
    window.Width = 150;
    window.Text = [](const ShadowOut& r) { return Ui::Win(Or(r.Bucket)); };
    window.Key = [](const ShadowOut& r) { return SortKey(r.Bucket); };
    cols.push_back(std::move(window));

    cols.push_back(PropertyCol<ShadowOut>(180));
    cols.push_back(PageCol<ShadowOut>());

    Col<ShadowOut> ips;
    ips.Header = "distinct IPs";
    ips.Width = 110;
    ips.Right = true;
    ips.Text = [](const ShadowOut& r) { return Fmt(r.Ips, "F0"); };
    ips.Color = [](const ShadowOut&) { return Ui::Amber; };
    ips.Key = [](const ShadowOut& r) { return SortKey(r.Ips); };
    cols.push_back(std::move(ips));

    Col<ShadowOut> requests;
    requests.Header = "requests";
    requests.Width = 100;
    requests.Right = true;
    requests.Text = [](const ShadowOut& r) { return Fmt(r.Hits, "F0"); };
    requests.Key = [](const ShadowOut& r) { return SortKey(r.Hits); };
    cols.push_back(std::move(requests));
    return cols;
}

template <typename Row>
QWidget* TableOf(const char* name, std::vector<Col<Row>> columns, const std::vector<Row>& rows) {
    auto* table = new Table<Row>(std::move(columns), Lookups());
    table->setObjectName(name);
    table->SetItems(rows);
    return table;
}

Result Make(const char* title, const char* verdict, const char* subtitle, const char* kind, QWidget* body) {
    Result r;
    r.Title = title;
    r.Verdict = verdict;
    r.Subtitle = subtitle;
    r.CsvKind = kind;
    r.Body = body;
    return r;
}

}  // namespace

Result CrawlersPanel(MainWindow& w) {
    return Make("Crawlers", "VERIFIED",
                "Every bot that has touched these properties. 'ingest' eats pages to feed a model; "
                "'answer' fetches at answer time; 'search' is a classic index crawler.",
                "crawlers", TableOf("crawlersTable", CrawlerColumns(), w.LastIntel.Crawlers));
}

Result ErrorsPanel(MainWindow& w) {
    return Make("Errors", "VERIFIED",
                "What your server actually served a crawler. A 5xx means it left with nothing.", "errors",
                TableOf("errorsTable", ErrorColumns(), w.LastIntel.Errors));
}

Result ShadowPanel(MainWindow& w) {
    return Make("Citation shadow", "UNPROVEN",
                "A swarm of IPs hitting one page in one window, none of them loading a single asset. "
                "Suggestive, not proof — which is why it is labelled UNPROVEN and never counted.",
                "shadow", TableOf("shadowTable", ShadowColumns(), w.LastIntel.Shadow));
}

}  // namespace Tarrow::App::Panels
