#pragma once
// A table for export: a header and rows of cells, each cell a text or a whole number. Decimal
// numbers are made into texts by the query that fills the table.

#include "core/store/access.h"
#include "core/store/doc.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Tarrow::Core::Store {

using Cell = std::variant<std::string, int64_t>;

struct Table {
    std::vector<std::string> Header;
    std::vector<std::vector<Cell>> Rows;

    Table() = default;
    // The export table named by `kind` (compared exactly) over the given properties, in the
    // loaded document; a kind that names no table gives the one column "(unknown table)".
    Table(const TarrowDoc& doc, const HostFilter& hosts, const OptString& kind);

    friend bool operator==(const Table&, const Table&) = default;
};

// A per-engine count map as "label=count" entries in map order, joined with "; ".
std::string EngStr(const DocMap<int32_t>& counts);

}  // namespace Tarrow::Core::Store
