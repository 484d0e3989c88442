#pragma once
// Falsifiable forecasts, kept in "forecast.json" in the data folder: crawler X will (or will
// not) fetch page Y within N hours of the owner making change Z. The window starts when the
// change is marked as made; every scan grades the open forecasts against its crawler trails
// until a verdict is final. Every operation reads the file afresh.

#include "core/engine/engine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarrow::Core {

// One forecast; the members carry the names of the file's members. Times are UTC
// "yyyy-MM-ddTHH:mm:ss".
struct Forecast {
    std::optional<std::string> id;
    std::optional<std::string> site;
    std::optional<std::string> page;
    std::optional<std::string> bot;  // empty: any crawler
    bool expect = true;              // the crawler will come
    int32_t win = 24;                // hours
    std::optional<std::string> t0;   // registration
    std::optional<std::string> change;
    std::optional<std::string> at;  // the change was made; absent or empty until then
    std::optional<std::string> why;
    std::optional<std::string> falsifies;
    std::optional<std::string> control;  // a page left unchanged; empty: none
    bool resolved = false;
    std::string verdict = "NOT YET";
    std::optional<std::string> first;
    double lag = -1;  // hours from the change to the first fetch in the window
    int32_t n = 0;
    std::optional<std::string> before;
    int32_t cn = 0;
    std::string note;
    std::optional<std::string> cov;  // the latest log time a graded scan reached
};

namespace Fx {

inline constexpr std::string_view kFile = "forecast.json";

// A refusal's message, empty on success.
using Outcome = std::pair<bool, std::string>;

// Every forecast, oldest first; empty when the file is missing or unreadable.
std::vector<Forecast> All();
// Writes the file in the list's order. Throws when it cannot be written.
void Save(const std::vector<Forecast>& items);
// Checks a forecast filled in by the caller, stamps it (id, t0, verdict) and appends it.
// Throws when the file cannot be written.
Outcome Register(Forecast& f);
inline Outcome Register(Forecast&& f) {
    return Register(f);
}
// Starts the window of a forecast: its change is made now.
Outcome MarkDone(std::string_view id);
// Grades the open forecasts against the scan's crawler trails; writes only when something
// changed. Never fails on a stored forecast; throws when the file cannot be written.
void Resolve(const ScanResult& scan);
// Whether two paths name the same page (query, trailing slashes and case set aside).
// An absent path counts as empty.
bool Same(std::string_view a, std::string_view b);

}  // namespace Fx
}  // namespace Tarrow::Core
