#pragma once
// Reading the time texts of the instruments: the invariant culture's date and time forms, with
// a zone designator or offset turned into UTC and a text without one taken as UTC.

#include "core/base/time.h"

#include <optional>
#include <string>
#include <string_view>

namespace Tarrow::Core::UtcText {

// None when the text does not parse, or when its offset moves it out of the years 1 to 9999.
std::optional<Time::Instant> Parse(std::string_view text);
inline std::optional<Time::Instant> Parse(const std::optional<std::string>& text) {
    return text ? Parse(std::string_view(*text)) : std::nullopt;
}

// Fractional days and hours between two instants.
inline double Days(Time::Instant from, Time::Instant to) {
    return std::chrono::duration<double>(to - from).count() / 86400.0;
}
inline double Hours(Time::Instant from, Time::Instant to) {
    return std::chrono::duration<double>(to - from).count() / 3600.0;
}

}  // namespace Tarrow::Core::UtcText
