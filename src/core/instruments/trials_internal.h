#pragma once
// Shared by the trial files' reading and scoring.

#include "core/base/time.h"

#include <cstdint>

namespace Tarrow::Core::Trials {

// Throws std::invalid_argument when `days` each way from `change` leave the dates the program
// can count, so that such a trial is never registered.
void CheckDays(Time::Instant change, int32_t days);

}  // namespace Tarrow::Core::Trials
