#include "core/base/clock.h"
#include "core/base/time.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>

namespace Clock = Tarrow::Core::Clock;
namespace Time = Tarrow::Core::Time;
using std::chrono::hours;
using std::chrono::seconds;

namespace {

Time::Instant At(const char* iso) {
    return *Time::ParseIso(iso);
}

// Berlin: one hour ahead of UTC in winter, two in summer; the clocks went forward at
// 2025-03-30T01:00Z (02:00 local became 03:00) and back at 2025-10-26T01:00Z (03:00 became 02:00).
class ClockZone : public ::testing::Test {
protected:
    void TearDown() override { Clock::Reset(); }
    Tarrow::Test::LocalZone zone_{"Europe/Berlin"};
};

}  // namespace

// A time of another season keeps the offset of its own instant, whatever the offset of now.
TEST_F(ClockZone, LocalTimesTakeTheOffsetOfTheirOwnInstant) {
    const struct Case {
        const char *utc, *local;
    } cases[] = {
        {"2025-01-15T12:00:00", "2025-01-15T13:00:00"}, {"2025-07-15T12:00:00", "2025-07-15T14:00:00"},
        {"2025-03-30T00:59:59", "2025-03-30T01:59:59"}, {"2025-03-30T01:00:00", "2025-03-30T03:00:00"},
        {"2025-10-26T00:30:00", "2025-10-26T02:30:00"},  // the first 02:30
        {"2025-10-26T01:30:00", "2025-10-26T02:30:00"},  // the second
    };
    for (const Time::Instant now : {At("2025-01-15T12:00:00"), At("2025-07-15T12:00:00")}) {
        Clock::SetFixed(now, std::nullopt);
        for (const Case& c : cases) EXPECT_EQ(Time::FormatIso(Clock::LocalAt(At(c.utc))), c.local) << c.utc;
    }
    Clock::SetFixed(At("2025-07-15T12:00:00"), std::nullopt);
    EXPECT_EQ(Clock::UtcNow(), At("2025-07-15T12:00:00"));
    EXPECT_EQ(Clock::LocalNow(), At("2025-07-15T14:00:00"));
    Clock::Reset();
    EXPECT_EQ(Clock::LocalAt(At("2025-01-15T12:00:00")), At("2025-01-15T13:00:00")) << "the system's rules";
}

TEST_F(ClockZone, OffsetOfALocalTime) {
    Clock::SetFixed(At("2025-07-15T12:00:00"), std::nullopt);
    const struct Case {
        const char* local;
        seconds offset;
    } cases[] = {
        {"2025-01-15T13:00:00", hours(1)},
        {"2025-07-15T14:00:00", hours(2)},
        {"2025-03-30T01:59:59", hours(1)},
        {"2025-03-30T02:30:00", hours(1)},  // skipped: the offset before the change
        {"2025-03-30T03:00:00", hours(2)},
        {"2025-10-26T01:59:59", hours(2)},
        {"2025-10-26T02:30:00", hours(2)},  // repeated: the first
        {"2025-10-26T03:00:00", hours(1)},
    };
    for (const Case& c : cases) EXPECT_EQ(Clock::OffsetAtLocal(At(c.local)), c.offset) << c.local;
}

// A fixed offset holds at every instant, so tests that give one do not depend on the zone.
TEST_F(ClockZone, AFixedOffsetHoldsAtEveryInstant) {
    Clock::SetFixed(At("2025-07-15T12:00:00"), hours(-5));
    EXPECT_EQ(Clock::LocalNow(), At("2025-07-15T07:00:00"));
    EXPECT_EQ(Clock::LocalAt(At("2025-01-15T12:00:00")), At("2025-01-15T07:00:00"));
    EXPECT_EQ(Clock::OffsetAtLocal(At("2025-10-26T02:30:00")), hours(-5));
    Clock::SetFixed(At("2025-07-15T12:00:00"));
    EXPECT_EQ(Clock::LocalNow(), At("2025-07-15T12:00:00")) << "no offset given: local is UTC";
}
