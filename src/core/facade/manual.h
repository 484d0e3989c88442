#pragma once
// The user manual the program carries inside: one fixed, standalone HTML page (no scripts, no
// outside resources). It reads no data, so it is the same document for every user and store.

#include <string>
#include <string_view>

namespace Tarrow::Core::Manual {

// The manual with the version text, as given, in its sub-title tag and its footer.
std::string Html(std::string_view version);

}  // namespace Tarrow::Core::Manual
