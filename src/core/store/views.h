#pragma once
// The active view of the INTELLIGENCE page: a preset name or "custom:" with the chosen tab
// names joined by "|", kept as plain text in "view.txt" in the data folder, and the list of
// report tabs it shows.

#include "core/store/doc.h"

#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Store {

inline constexpr std::string_view kViewFile = "view.txt";
inline constexpr std::string_view kCustomView = "custom:";
inline constexpr std::string_view kAllView = "All";

// Preset name (exact) -> its tabs in order, "All" first. Built once; never changed.
const DocMap<std::vector<std::string>>& ViewPresets();

// The saved view, trimmed; "All" when the file is missing or cannot be read.
std::string LoadView();
// Overwrites the saved view with the text as given; a failed write is not reported and keeps
// the previous file.
void SaveView(std::string_view view);
// The tabs the saved view shows: the pieces of a custom view (empty pieces dropped), a preset's
// tabs, or those of "All" for anything else.
std::vector<std::string> ActiveTabs();

}  // namespace Tarrow::Core::Store
