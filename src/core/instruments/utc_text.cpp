/*
 * Parses under the invariant culture, so the user's regional settings have no part in how stored
 * times are read.
 */
#include "core/instruments/utc_text.h"

#include "core/base/culture.h"
#include "core/base/format.h"

namespace Tarrow::Core::UtcText {

std::optional<Time::Instant> Parse(std::string_view text) {
    const auto parsed = Format::ParseDateZoned(text, Culture::Invariant());
    if (!parsed) return std::nullopt;
    // 01:00 at an offset of +120 minutes becomes 23:00 the day before, so the range check must
    // follow this step.
    const Time::Instant utc = parsed->Clock - std::chrono::minutes(parsed->OffsetMinutes.value_or(0));
    if (!Time::InRange(utc)) return std::nullopt;
    return utc;
}

}  // namespace Tarrow::Core::UtcText
