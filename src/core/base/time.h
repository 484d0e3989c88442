#pragma once
// Civil date arithmetic and the fixed time texts of the system, parsed and formatted by hand:
// no locale, no strptime. Instants are whole seconds on the proleptic Gregorian calendar.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tarrow::Core::Time {

using Instant = std::chrono::sys_seconds;

struct Civil {
    int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

int64_t DaysFromCivil(int y, int m, int d) noexcept;
void CivilFromDays(int64_t days, int& y, int& m, int& d) noexcept;
int DaysInMonth(int y, int m) noexcept;
bool IsValid(const Civil& c) noexcept;  // a real date and time in the years 1 to 9999

Instant ToInstant(const Civil& c) noexcept;
Civil ToCivil(Instant t) noexcept;
// Years 1 to 9999, the range every stored time text must stay in.
bool InRange(Instant t) noexcept;

// "yyyy-MM-ddTHH:mm:ss".
std::string FormatIso(Instant t);
// "yyyy-MM-dd".
std::string FormatDay(Instant t);
// "yyyy-MM-ddTHH:mm:ss.fffffff" with seven zero fraction digits.
std::string FormatIso7(Instant t);

// Reads a stored time text back: "yyyy-MM-ddTHH:mm:ss" with an optional fraction and an
// optional trailing "Z", or a bare day "yyyy-MM-dd" (midnight). No zone shift is applied.
std::optional<Instant> ParseIso(std::string_view s) noexcept;

// Three-letter English month abbreviation to 1..12 (letters in any case), or 0.
int MonthFromAbbrev(std::string_view s) noexcept;
std::string_view MonthAbbrev(int month) noexcept;

// 100-nanosecond ticks since 0001-01-01T00:00:00.
int64_t Ticks(Instant t) noexcept;

}  // namespace Tarrow::Core::Time
