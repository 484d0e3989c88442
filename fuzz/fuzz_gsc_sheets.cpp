// Search Console exports: any bytes read as a CSV sheet, as a pages and a queries sheet, and
// as a zip archive, never crash, and every number read is finite.

#include "core/engine/engine.h"
#include "core/facade/csv.h"
#include "fuzz_support.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarrow::Core;
    const std::string_view bytes = Tarrow::Fuzz::View(data, size);
    const std::vector<Csv::Record> records = Csv::SplitRecords(bytes);
    ScanResult r;
    try {
        const CsvSheet sheet = Engine::ReadCsv(bytes);
        // The packed sheet reads as the records do: the rows under the header, cut to its width.
        if (sheet.size() != (records.empty() ? 0 : records.size() - 1)) std::abort();
        for (size_t i = 0; i < sheet.size(); ++i)
            for (const char* column : {"Clicks", "Impressions", "Position", "Top pages"})
                if (!std::isfinite(Engine::Num(sheet[i], column))) std::abort();

        SheetSet set;
        set.insert_or_assign("pages.csv", std::string(bytes));
        set.insert_or_assign("queries.csv", std::string(bytes));
        Engine::Ingest(set, r);
    } catch (const CsvTooLarge&) {
    }
    Engine::ParseGscFiles({Tarrow::Fuzz::Scratch(data, size, ".zip")}, r);
    for (const auto& [key, stat] : r.GscPages)
        if (!std::isfinite(stat.Clicks) || !std::isfinite(stat.Impr) || !std::isfinite(stat.Pos))
            std::abort();
    return 0;
}
