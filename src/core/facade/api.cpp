// The façade: the export stamp.

#include "core/facade/api.h"

#include "core/base/clock.h"
#include "core/base/time.h"

#include <charconv>

namespace Tarrow::Core::Api {

namespace {

void AppendDigits(std::string& out, int value, int width) {
    char digits[12];
    const auto res = std::to_chars(digits, digits + sizeof digits, value);
    const auto n = static_cast<int>(res.ptr - digits);
    if (n < width) out.append(static_cast<size_t>(width - n), '0');
    out.append(digits, res.ptr);
}

// A local time in the pattern "yyyy-MM-dd HH:mm" for people to read. The current culture's
// calendar and time separator belong here; until the culture formats exist it is written
// with the invariant culture.
std::string LocalMinuteText(Time::Instant local) {
    const Time::Civil c = Time::ToCivil(local);
    std::string out;
    AppendDigits(out, c.year, 4);
    out += '-';
    AppendDigits(out, c.month, 2);
    out += '-';
    AppendDigits(out, c.day, 2);
    out += ' ';
    AppendDigits(out, c.hour, 2);
    out += ':';
    AppendDigits(out, c.minute, 2);
    return out;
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
