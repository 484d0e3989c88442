/*
 * Pins the clock to a chosen UTC time and offset, then checks the stamp line that Api::Stamp puts
 * above an export and the empty line after it.
 */
#include "core/base/culture.h"
#include "core/facade/api.h"
#include "core/base/clock.h"
#include "core/base/time.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;

namespace {

// Clock and offset are process-wide, so the destructor undoes them even when a test leaves early.
struct FixedClock {
    FixedClock(Time::Civil utc, std::chrono::seconds offset) {
        Clock::SetFixed(Time::ToInstant(utc), offset);
    }
    ~FixedClock() { Clock::Reset(); }
};

}  // namespace

TEST(ApiStamp, LineAndEmptyLineInLocalTime) {
    struct Case {
        Time::Civil utc;
        int offsetMinutes;
        const char* title;
        const char* want;
    };
    // The offset can move the date: 23:30 on 31 December plus 60 minutes is 00:30 in 2025, and
    // 02:05 on 1 March minus 180 minutes is 23:05 on 29 February. Seconds are cut, not rounded:
    // 13:45:59 plus 120 minutes gives 15:45.
    const Case cases[] = {
        {{2024, 5, 1, 13, 45, 59}, 120, "pages", "Orvane Desk \u2014 pages \u2014 exported 2024-05-01 15:45"},
        {{2024, 12, 31, 23, 30, 0}, 60, "a, b", "Orvane Desk \u2014 a, b \u2014 exported 2025-01-01 00:30"},
        {{2024, 3, 1, 2, 5, 0}, -180, "", "Orvane Desk \u2014  \u2014 exported 2024-02-29 23:05"},
        {{999, 1, 2, 3, 4, 0}, 0, "old", "Orvane Desk \u2014 old \u2014 exported 0999-01-02 03:04"},
    };
    for (const Case& c : cases) {
        FixedClock clock(c.utc, std::chrono::minutes(c.offsetMinutes));
        EXPECT_EQ(Api::Stamp(c.title), (std::vector<std::string>{c.want, ""})) << c.want;
    }
}

TEST(ApiStamp, TimeIsWrittenInTheCurrentCulture) {
    // The current culture is shared too and is put back by hand at the end, so nothing in between
    // may return early.
    const Culture saved = Culture::Current();
    Culture dotted;
    dotted.TimeSeparator = ".";
    Culture::SetCurrent(dotted);
    FixedClock clock({2024, 5, 1, 13, 45, 0}, std::chrono::minutes(0));
    EXPECT_EQ(Api::Stamp("pages")[0], "Orvane Desk \u2014 pages \u2014 exported 2024-05-01 13.45");
    Culture::SetCurrent(saved);
}
