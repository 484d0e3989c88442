/*
 * Writes a scan result as labelled text lines, section by section, for whole comparison in tests.
 * Dump walks the containers in their own order and sorts nothing, so two results match only if
 * their entries also come in the same order. T and D turn single strings and numbers into text
 * that keeps small differences visible. A field that is not printed here cannot make a comparison
 * fail, so new result fields need a place in Dump.
 */
#include "support/scan_dump.h"

#include <charconv>
#include <sstream>

namespace Tarrow::Test {

using namespace Tarrow::Core;

namespace {
// Null and empty must stay apart: null prints as <null> without quotes, an empty string as two
// quotes.
std::string T(const Str& s) {
    return s.IsNull() ? "<null>" : "'" + s.String() + "'";
}
std::string T(const SmallStr& s) {
    return s.IsNull() ? "<null>" : "'" + s.String() + "'";
}
std::string D(double v) {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 0.1 gives "0.1" and unequal values never look alike through rounding. That text is far
    // shorter than the buffer.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
}  // namespace

std::string Dump(const ScanResult& r) {
    std::ostringstream o;
    o << "lines " << r.Lines << " logs " << r.LogFiles << " gsc " << r.GscFiles << " first " << T(r.First)
      << " last " << T(r.Last) << "\n";
    for (const auto& c : r.Cites)
        o << "cite " << T(c.Key) << T(c.Host) << T(c.Path) << T(c.Engine) << T(c.Ip) << T(c.Time) << T(c.Note)
          << "\n";
    for (const auto& e : r.Renders)
        o << "render " << T(e.Key) << T(e.Host) << T(e.Path) << T(e.Ip) << T(e.Time) << "\n";
    for (const auto& e : r.Arrivals)
        o << "arrival " << T(e.Key) << T(e.Host) << T(e.Path) << T(e.Engine) << T(e.Time) << "\n";
    for (const auto& e : r.Ingest)
        o << "ingest " << T(e.Key) << T(e.Host) << T(e.Path) << T(e.Bot) << T(e.Time) << "\n";
    for (const auto& e : r.Errors)
        o << "error " << T(e.Key) << T(e.Host) << T(e.Path) << T(e.Bot) << T(e.Status) << T(e.Time)
          << e.ServerError << "\n";
    for (const auto& c : r.Crawlers)
        o << "crawler " << T(c.Host) << T(c.Bot) << T(c.Kind) << T(c.First) << T(c.Last) << c.Hits << "\n";
    for (const auto& s : r.Shadow)
        o << "shadow " << T(s.Key) << T(s.Host) << T(s.Bucket) << T(s.Path) << s.Ips << "," << s.Hits << ","
          << s.Nets << "," << s.InRange << "\n";
    for (const auto& [k, list] : r.Trail) {
        o << "trail " << T(k.Host) << T(k.Name) << " " << list.size() << ":";
        // The time is printed as the clock's raw tick count, so no precision is lost and no time
        // zone can alter the text.
        for (const auto& e : list) o << " " << e.Target.String() << "@" << e.Time.time_since_epoch().count();
        o << "\n";
    }
    for (const auto& [k, st] : r.LastStatus)
        o << "status " << T(k.Host) << T(k.Name) << T(st.Status) << T(st.Time) << "\n";
    for (const auto& [host, m] : r.Meta) {
        o << "meta '" << host << "' lines " << m.Lines << " skipped " << m.Skipped << " files";
        for (const auto& f : m.Files) o << " " << f;
        for (const auto& [k, v] : m.ExtRefs) o << " ext " << k << "=" << v;
        for (const auto& [k, v] : m.Dropped) o << " drop " << k << "=" << v;
        o << "\n";
    }
    for (const auto& [k, p] : r.GscPages)
        o << "gscpage " << T(k.Host) << T(k.Name) << " " << D(p.Clicks) << " " << D(p.Impr) << " " << D(p.Pos)
          << "\n";
    for (const auto& [host, rows] : r.GscQueries) {
        o << "gscqueries '" << host << "'";
        for (const auto& q : rows)
            o << " [" << q.Query.value_or("<null>") << " " << D(q.Clicks) << " " << D(q.Impr) << " "
              << D(q.Pos) << "]";
        o << "\n";
    }
    return o.str();
}

}  // namespace Tarrow::Test
