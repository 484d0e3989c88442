/*
 * Each helper passes its value on to the shared formatter or clock; the formatting ones ask for
 * the current culture on each call, so no culture is held here between calls.
 */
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
    return Clock::LocalAt(utc);
}

}  // namespace Tarrow::Core::PeopleText
