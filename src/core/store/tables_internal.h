#pragma once
// Shared by the export tables' source files.

#include "core/store/intel.h"
#include "core/store/table.h"

#include <optional>
#include <string_view>

namespace Tarrow::Core::Store::Tables {

// Whether `kind` names a table of the intelligence summary.
bool IsIntel(std::string_view kind);
// The table of the summary named by `kind`; nothing when `kind` names none.
std::optional<Table> FromIntel(const Intel& intel, std::string_view kind);

}  // namespace Tarrow::Core::Store::Tables
