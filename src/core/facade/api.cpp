// The façade: the export stamp.

#include "core/facade/api.h"

#include "core/base/clock.h"
#include "core/base/time.h"

namespace Tarrow::Core::Api {

namespace {

// A local time in the pattern "yyyy-MM-dd HH:mm" for people to read. The current culture's
// calendar and time separator belong here; until the culture formats exist it is written
// with the invariant culture.
std::string LocalMinuteText(Time::Instant local) {
    std::string text = Time::FormatIso(local).substr(0, 16);
    text[10] = ' ';
    return text;
}

}  // namespace

std::vector<std::string> Stamp(std::string_view title) {
    std::string line = "Orvane Desk \u2014 ";
    line += title;
    line += " \u2014 exported ";
    line += LocalMinuteText(Clock::LocalNow());
    return {std::move(line), std::string()};
}

}  // namespace Tarrow::Core::Api
