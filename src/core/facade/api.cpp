// The façade: the export stamp.

#include "core/facade/api.h"

#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/time.h"

namespace Tarrow::Core::Api {

namespace {

std::string LocalMinuteText(Time::Instant local) { return Format::Date(local, "yyyy-MM-dd HH:mm", Culture::Current()); }

}  // namespace

std::vector<std::string> Stamp(std::string_view title) {
    std::string line = "Orvane Desk \u2014 ";
    line += title;
    line += " \u2014 exported ";
    line += LocalMinuteText(Clock::LocalNow());
    // Csv::Write puts a line break after each stamp element, so the empty string yields the blank
    // row. A title holding a comma makes it quote the whole first line.
    return {std::move(line), std::string()};
}

}  // namespace Tarrow::Core::Api
