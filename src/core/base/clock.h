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
// The local wall-clock time of a UTC instant, at the offset from UTC in force at that instant
// (so a winter instant read in summer keeps its winter offset).
Instant LocalAt(Instant utc);
// The offset from UTC in force at a local wall-clock time. A time that occurs twice (the hour
// repeated when the clocks go back) takes the first; one skipped when they go forward takes the
// offset before the change.
std::chrono::seconds OffsetAtLocal(Instant local);

// Fixes the clock for tests: UTC now and the local offset from UTC, the same at every instant;
// without an offset, local times follow the system's time-zone rules.
void SetFixed(Instant utc, std::optional<std::chrono::seconds> localOffset = std::chrono::seconds(0));
void Reset();

}  // namespace Tarrow::Core::Clock
