// The intersect series of one page: daily verified citations, positions and citation marks.

#include "core/store/intersect.h"
#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"
#include "core/store/access.h"
#include "core/store/sitemaps.h"
#include "core/store/store.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace Tarrow::Core::Store {

namespace {

// The click band of a citation made at `position`; -1 and NaN count as the first page.
int32_t Band(double position) {
    // Both limits are strict, so position 10 is still band 1, 10.5 and 20 are band 2, and 20.1 is
    // band 3.
    if (position > 20) return 3;
    if (position > 10) return 2;
    return 1;
}

// The result is a view into `time`, so the text behind it must outlive it.
std::string_view DayOf(std::string_view time) {
    return Text::FirstCodePoints(time, 10);
}

// The position of the latest history day on or before `day` that has one, else the latest
// position when it is above 0, else -1.
double PositionAt(const DocMap<double>& hist, std::string_view day, double latest) {
    const std::string* best = nullptr;
    double position = -1;
    for (const auto& [d, pos] : hist) {
        // Written as !(pos > 0) so that NaN is passed over as well as 0. Days compare as text,
        // which is date order for yyyy-MM-dd. With 05-01 at 12, 05-04 at 0 and 05-06 at 8, a
        // citation on 05-05 gets 12.
        if (!(pos > 0) || d > day) continue;
        if (!best || d > *best) {
            best = &d;
            position = pos;
        }
    }
    if (best) return position;
    return latest > 0 ? latest : -1;
}

bool ClickedBy(const DocMap<double>& clicks, std::string_view day) {
    // One day with clicks marks every later citation as clicked; clicks that came after the
    // citation do not count.
    return std::any_of(clicks.begin(), clicks.end(),
                       [&](const auto& entry) { return entry.second > 0 && entry.first <= day; });
}

// Recorded positions spanning a week or more; days that do not read as dates count as long.
bool SpansWeek(const std::vector<std::string_view>& days) {
    // Expects the days sorted, since only the first and last are looked at.
    if (days.size() < 2) return false;
    const auto first = Format::ParseDate(days.front(), Culture::Invariant());
    const auto last = Format::ParseDate(days.back(), Culture::Invariant());
    if (!first || !last) return true;
    return *last - *first >= std::chrono::days(7);
}

}  // namespace

IntersectSeries Intersect(const TarrowDoc& doc, const std::string& host, const std::string& path,
                          int32_t days) {
    IntersectSeries series;
    series.Host = host;
    series.Path = path;
    const SiteDoc* site = Get(doc.Sites, host);
    if (!site) return series;

    // Widened before multiplying, because an int32_t product would overflow above 24855 days. The
    // day is copied into a string at once, as a view would outlive the temporary text.
    const std::string start(DayOf(UtcCut(std::chrono::seconds(int64_t(days) * 86400))));

    std::map<std::string, int32_t, std::less<>> perDay;
    for (const auto& [key, entry] : Or(site->CiteT)) {
        if (!entry || entry->size() < 3) continue;
        const std::string* time = At(entry, 0);
        const std::string* label = At(entry, 1);
        const std::string* page = At(entry, 2);
        if (!time || !label || !page || *page != path || !Counted(*label)) continue;
        const std::string_view day = DayOf(*time);
        // Whole days are compared, so citations on the start day count even when earlier than the
        // cut's time of day.
        if (day < start) continue;
        ++perDay[std::string(day)];
        series.Marks.push_back({*time, *label, -1, 0, false});
    }

    const PageDoc* record = Get(site->Pages, path);
    static const DocMap<double> kNoHistory;
    // Held by reference, as the day sets below keep views of its keys.
    const DocMap<double>& hist = record ? Or(record->PosHist) : kNoHistory;
    const double latest = record ? record->Pos : 0;
    if (record) {
        const DocMap<double>& clicks = Or(record->ClickHist);
        series.HasClickHistory = !clicks.empty();
        for (CiteMark& mark : series.Marks) {
            const std::string_view day = DayOf(mark.Time);
            mark.Position = PositionAt(hist, day, latest);
            mark.Deep = mark.Position > 20;
            // Without a click history the page's click total decides for all marks alike.
            const bool clicked = series.HasClickHistory ? ClickedBy(clicks, day) : record->Clicks > 0;
            mark.Band = clicked ? Band(mark.Position) : 0;
        }
    }

    // Ordered and free of duplicates, so a day with both citations and history gives one point.
    std::set<std::string_view> chartDays;
    for (const auto& [day, n] : perDay) chartDays.insert(day);
    std::vector<std::string_view> historyDays;
    for (const auto& [day, pos] : hist) {
        if (day < start) continue;
        // A day recorded without a usable position still gets a point, but does not count toward
        // the span.
        chartDays.insert(day);
        if (pos > 0) historyDays.push_back(day);
    }
    std::sort(historyDays.begin(), historyDays.end());
    series.LongHistory = SpansWeek(historyDays);
    // Only a short history is filled: with 8 recorded on 05-03 alone and a latest of 9, a citation
    // day 05-05 shows 9. In a long history such gaps stay without a position.
    series.Filled = !series.LongHistory && latest > 0;

    for (const std::string_view day : chartDays) {
        IntersectPoint point;
        point.Day = std::string(day);
        if (const auto it = perDay.find(day); it != perDay.end()) point.Citations = it->second;
        const auto recorded = hist.find(day);
        if (recorded != hist.end() && recorded->second > 0) {
            point.Position = recorded->second;
            point.HasPosition = true;
        } else if (series.Filled) {
            point.Position = latest;
            point.HasPosition = true;
        }
        if (point.HasPosition) {
            // The first positioned point seeds both limits, so the default 0 never becomes the
            // minimum; the flag must therefore be set after them.
            series.MinPosition =
                series.HasPosition ? std::min(series.MinPosition, point.Position) : point.Position;
            series.MaxPosition =
                series.HasPosition ? std::max(series.MaxPosition, point.Position) : point.Position;
            series.HasPosition = true;
        }
        series.Points.push_back(std::move(point));
    }

    for (const auto& [day, n] : perDay) series.MaxCitations = std::max(series.MaxCitations, n);
    // Marks with equal times keep the order in which they were collected.
    std::stable_sort(series.Marks.begin(), series.Marks.end(),
                     [](const CiteMark& a, const CiteMark& b) { return a.Time < b.Time; });
    series.LastChange = LastChange(doc, host, path);
    return series;
}

}  // namespace Tarrow::Core::Store
