#pragma once
// The client report's inline style sheet (internal to the report).

#include <string_view>

namespace Tarrow::Core::Report {

std::string_view StyleSheet();

}  // namespace Tarrow::Core::Report
