// The four exports of the façade: a CSV table of the store, the client report of a property,
// the working sheet of one page of a fan-out and the user manual.

#include "core/base/files.h"
#include "core/facade/api.h"
#include "core/facade/csv.h"
#include "core/facade/doc_cache.h"
#include "core/facade/manual.h"
#include "core/facade/report.h"
#include "core/facade/sheets.h"
#include "core/store/table.h"

#include <exception>

namespace Tarrow::Core::Api {

namespace {

// Runs one export; whatever fails inside becomes the failed result with its message.
template <typename F>
ExportRes Exporting(const std::string& path, F&& write) {
    try {
        ExportRes res;
        // The callback does all the work, reading the store included, so a throw from it skips the
        // next line and goes to the handler: Path is filled only after the write has returned.
        res.Rows = write();
        res.Path = path;
        return res;
    } catch (const std::exception& e) {
        return Failed<ExportRes>(e.what());
    }
}

}  // namespace

ExportRes ExportCsv(const std::optional<std::string>& kind, const std::optional<std::string>& filter,
                    const std::string& path) {
    return Exporting(path, [&] {
        // The selection stays in a named variable because the table below is built from the
        // document it points to.
        const HostSelection scope = Hosts(filter);
        Store::HostSet hosts;
        for (const std::string& h : scope.Selected) hosts.insert(h);
        const Store::Table table(*scope.Doc, hosts, kind);
        std::vector<std::vector<Csv::Value>> rows;
        rows.reserve(table.Rows.size());
        for (const auto& row : table.Rows) {
            std::vector<Csv::Value>& cells = rows.emplace_back();
            cells.reserve(row.size());
            for (const Store::Cell& cell : row) {
                // What is not text is read as int64_t, and std::get throws on another alternative,
                // so a new kind of cell needs its own branch here.
                if (const auto* text = std::get_if<std::string>(&cell))
                    cells.emplace_back(*text);
                else
                    cells.emplace_back(std::get<int64_t>(cell));
            }
        }
        Csv::Write(path, table.Header, rows, Stamp(kind.value_or("")));
        // The header is not counted, so a table without rows reports 0 and is still a success.
        return static_cast<int32_t>(table.Rows.size());
    });
}

ExportRes ExportReport(const std::optional<std::string>& host, const std::string& path) {
    return Exporting(path, [&] {
        // The shared pointer is held until the report is written: it keeps the document alive even
        // if a change empties the cache meanwhile.
        const DocCache::DocPtr doc = DocCache::Current();
        const std::string h = host.value_or("");
        Files::WriteExport(path, Report::Render(*doc, h, DisplayName(h)));
        // A report has no rows to count; 0 here does not mean failure.
        return 0;
    });
}

ExportRes ExportEventSheet(const Store::FanOut& fanOut, std::string_view page, const std::string& path) {
    return Exporting(path, [&] {
        Files::WriteExport(path, Sheets::EventSheet(fanOut, page, kVersion));
        return 0;
    });
}

ExportRes ExportManual(const std::string& path) {
    return Exporting(path, [&] {
        Files::WriteExport(path, Manual::Html(kVersion));
        return 0;
    });
}

}  // namespace Tarrow::Core::Api
