#include "core/instruments/people_text.h"

#include "core/base/clock.h"

#include <charconv>
#include <cmath>

namespace Tarrow::Core::PeopleText {

// TEMPORARY: invariant forms until the culture formats land.
std::string Number(double value, std::string_view format) {
    int decimals = format.size() > 1 ? format[1] - '0' : 0;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

std::string Date(Time::Instant t, std::string_view pattern) {
    const std::string iso = Time::FormatIso(t);
    if (pattern == "HH:mm") return iso.substr(11, 5);
    return iso.substr(0, 10) + " " + iso.substr(11, 5);
}

Time::Instant ToLocal(Time::Instant utc) {
    // The two readings of the clock may straddle a second; offsets are whole minutes.
    const auto offset = std::chrono::round<std::chrono::minutes>(Clock::LocalNow() - Clock::UtcNow());
    return utc + offset;
}

}  // namespace Tarrow::Core::PeopleText
