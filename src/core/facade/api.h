#pragma once
// The façade through which the window reaches the core.

#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Api {

// The two lines that head every CSV export: "Orvane Desk — <title> — exported <local time>"
// and the empty line.
std::vector<std::string> Stamp(std::string_view title);

}  // namespace Tarrow::Core::Api
