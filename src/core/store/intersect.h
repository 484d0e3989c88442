#pragma once
// The intersect chart of one page: its verified citations day by day against its Search
// Console position, one mark per citation with the position and click band it met, and the
// date of the page's last recorded change. A pure query over the document it is given.

#include "core/store/doc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tarrow::Core::Store {

struct IntersectPoint {
    std::string Day;      // "yyyy-MM-dd", UTC
    double Position = 0;  // 0 when HasPosition is false
    int32_t Citations = 0;
    bool HasPosition = false;
    friend bool operator==(const IntersectPoint&, const IntersectPoint&) = default;
};

struct CiteMark {
    std::string Time;  // the citation's stored time
    std::string Engine;
    double Position = -1;  // the page's position when it was cited; -1 when none is known
    int32_t Band = 0;      // a ClickTier value
    bool Deep = false;     // Position beyond the first two result pages
    friend bool operator==(const CiteMark&, const CiteMark&) = default;
};

struct IntersectSeries {
    std::string Host;
    std::string Path;
    std::vector<IntersectPoint> Points;  // one per day, ascending
    std::vector<CiteMark> Marks;         // by time
    std::string LastChange;              // date of the latest change record, or empty
    double MinPosition = 0;
    double MaxPosition = 0;
    int32_t MaxCitations = 0;
    bool HasPosition = false;
    bool Filled = false;       // days without a recorded position carry the latest position
    bool LongHistory = false;  // the recorded positions span a week or more
    bool HasClickHistory = false;
    friend bool operator==(const IntersectSeries&, const IntersectSeries&) = default;
};

// The series of one page over the last `days` days (UTC).
IntersectSeries Intersect(const TarrowDoc& doc, const std::string& host, const std::string& path,
                          int32_t days);

}  // namespace Tarrow::Core::Store
