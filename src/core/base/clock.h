#pragma once
// The one clock of the core. Nothing else reads the system clock, so tests can fix "now".

#include <chrono>
#include <optional>

namespace Tarrow::Core::Clock {

using Instant = std::chrono::sys_seconds;

// Current UTC instant.
Instant UtcNow();
// Current local wall-clock time, expressed on the same scale (its fields read as local time).
Instant LocalNow();

// Fixes the clock for tests: UTC now and the local offset from UTC.
void SetFixed(Instant utc, std::chrono::seconds localOffset = std::chrono::seconds(0));
void Reset();

}  // namespace Tarrow::Core::Clock
