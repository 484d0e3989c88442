#pragma once
// A table for export: a header and rows of cells, each cell a text or a whole number. Decimal
// numbers are made into texts by the query that fills the table.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Tarrow::Core::Store {

using Cell = std::variant<std::string, int64_t>;

struct Table {
    std::vector<std::string> Header;
    std::vector<std::vector<Cell>> Rows;
    friend bool operator==(const Table&, const Table&) = default;
};

}  // namespace Tarrow::Core::Store
