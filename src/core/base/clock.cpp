#include "core/base/clock.h"

#include <ctime>
#include <mutex>

namespace Tarrow::Core::Clock {

namespace {

std::mutex gMutex;
std::optional<Instant> gFixed;
std::optional<std::chrono::seconds> gOffset;

Instant SystemNow() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// The offset in force at a UTC instant by the system's time-zone rules; 0 where the C library
// cannot tell (an instant beyond its calendar).
std::chrono::seconds SystemOffset(Instant utc) {
    const std::time_t t = static_cast<std::time_t>(utc.time_since_epoch().count());
    std::tm local{};
    if (!localtime_r(&t, &local)) return std::chrono::seconds(0);
    return std::chrono::seconds(local.tm_gmtoff);
}

std::chrono::seconds OffsetAt(Instant utc) {
    {
        std::lock_guard lock(gMutex);
        if (gOffset) return *gOffset;
    }
    return SystemOffset(utc);
}

}  // namespace

Instant UtcNow() {
    {
        std::lock_guard lock(gMutex);
        if (gFixed) return *gFixed;
    }
    return SystemNow();
}

Instant LocalNow() {
    return LocalAt(UtcNow());
}

Instant LocalAt(Instant utc) {
    return utc + OffsetAt(utc);
}

std::chrono::seconds OffsetAtLocal(Instant local) {
    // A zone changes its offset at most once within a day or so: the offsets a day before and a
    // day after are the only candidates, and each fits when it maps its own instant back.
    using std::chrono::days;
    const std::chrono::seconds before = OffsetAt(local - days(1));
    const std::chrono::seconds after = OffsetAt(local + days(1));
    const bool beforeFits = OffsetAt(local - before) == before;
    const bool afterFits = OffsetAt(local - after) == after;
    if (beforeFits && afterFits) return before > after ? before : after;  // the earlier instant
    if (afterFits) return after;
    return before;
}

void SetFixed(Instant utc, std::optional<std::chrono::seconds> localOffset) {
    std::lock_guard lock(gMutex);
    gFixed = utc;
    gOffset = localOffset;
}

void Reset() {
    std::lock_guard lock(gMutex);
    gFixed.reset();
    gOffset.reset();
}

}  // namespace Tarrow::Core::Clock
