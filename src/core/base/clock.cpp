#include "core/base/clock.h"

#include <ctime>
#include <mutex>

namespace Tarrow::Core::Clock {

namespace {
std::mutex gMutex;
std::optional<Instant> gFixed;
std::chrono::seconds gOffset{0};
}  // namespace

Instant UtcNow() {
    {
        std::lock_guard lock(gMutex);
        if (gFixed) return *gFixed;
    }
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

Instant LocalNow() {
    {
        std::lock_guard lock(gMutex);
        if (gFixed) return *gFixed + gOffset;
    }
    const Instant utc = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::time_t t = std::chrono::system_clock::to_time_t(utc);
    std::tm local{};
    localtime_r(&t, &local);
    return utc + std::chrono::seconds(local.tm_gmtoff);
}

void SetFixed(Instant utc, std::chrono::seconds localOffset) {
    std::lock_guard lock(gMutex);
    gFixed = utc;
    gOffset = localOffset;
}

void Reset() {
    std::lock_guard lock(gMutex);
    gFixed.reset();
    gOffset = std::chrono::seconds(0);
}

}  // namespace Tarrow::Core::Clock
