#include "core/instruments/people_text.h"

#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/format.h"

namespace Tarrow::Core::PeopleText {

std::string Number(double value, std::string_view format) {
    return Format::Number(value, format, Culture::Current());
}

std::string Count(int64_t value) {
    return Format::Number(value, "", Culture::Current());
}

std::string Date(Time::Instant t, std::string_view pattern) {
    return Format::Date(t, pattern, Culture::Current());
}

Time::Instant ToLocal(Time::Instant utc) {
    // The two readings of the clock may straddle a second; offsets are whole minutes.
    const auto offset = std::chrono::round<std::chrono::minutes>(Clock::LocalNow() - Clock::UtcNow());
    return utc + offset;
}

}  // namespace Tarrow::Core::PeopleText
