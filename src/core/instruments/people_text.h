#pragma once
// Numbers and times in the instruments' texts for people, in the user's current culture.

#include "core/base/time.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Tarrow::Core::PeopleText {

// A number by a format such as "F0" or "F1".
std::string Number(double value, std::string_view format);
// A count in plain digits.
std::string Count(int64_t value);
// An instant by a date pattern such as "HH:mm" or "yyyy-MM-dd HH:mm"; no zone shift.
std::string Date(Time::Instant t, std::string_view pattern);
// The user's local wall-clock time of a UTC instant, at the offset from UTC in force at that
// instant.
Time::Instant ToLocal(Time::Instant utc);

}  // namespace Tarrow::Core::PeopleText
