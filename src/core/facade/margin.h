#pragma once
// The confidence band a figure of the client report carries: 0 a verified count, 1 a count that
// is correct but recently revised, 2 a referrer-based estimate.

#include <cstdint>
#include <string_view>

namespace Tarrow::Core::Margin {

// "verified", "±settling", "±estimate"; the empty text for any other kind.
std::string_view Label(int32_t kind);

}  // namespace Tarrow::Core::Margin
