// The export tables of the intelligence summary's lists.

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/store/tables_internal.h"

#include <string>

namespace Tarrow::Core::Store::Tables {

namespace {

// Copies the lists of an already computed intelligence summary into export tables. Each builder
// turns one list into a header and one row per entry, keeping the list's order and leaving nothing
// out. The builders hold no state and are reached only through kTables, which IsIntel and
// FromIntel both search. A caller can therefore ask IsIntel first and compute the costly summary
// only for a name that FromIntel will serve. Optional texts pass through Text, since a Cell needs
// a string of its own.
std::string Text(const OptString& s) {
    return std::string(TextOf(s));
}

Table Contam(const Intel& in) {
    Table t;
    t.Header = {"reason", "lines dropped"};
    for (const ContamRow& r : in.Contamination.Rows) t.Rows.push_back({r.Reason, r.Lines});
    return t;
}

// A page that was not ingested is written "NEVER" in capitals, so that it stands out from the
// "yes" cells in the same column.
Table Coverage(const Intel& in) {
    Table t;
    t.Header = {"page", "property", "ingested", "crawlers", "citations", "google clicks"};
    for (const CoverageRow& r : in.Coverage)
        t.Rows.push_back({r.Path, r.Host, std::string(r.Ingested ? "yes" : "NEVER"), r.Crawlers,
                          int64_t(r.Citations), int64_t(Trunc32(r.Clicks))});
    return t;
}

// The last column is "yes" for a new crawler and blank otherwise, so it can be scanned for the new
// ones.
Table Crawlers(const Intel& in) {
    Table t;
    t.Header = {"crawler", "property", "kind", "hits", "first seen", "last seen", "new"};
    for (const CrawlerRow& r : in.Crawlers)
        t.Rows.push_back({r.Crawler, r.Host, Text(r.Kind), r.Hits, Text(r.First), Text(r.Last),
                          std::string(r.IsNew ? "yes" : "")});
    return t;
}

// The severity has two levels and depends on ServerError alone; the status text beside it is not
// examined.
Table Errors(const Intel& in) {
    Table t;
    t.Header = {"when (UTC)", "property", "crawler", "page", "status", "severity"};
    for (const ErrorRow& r : in.Errors)
        t.Rows.push_back({Text(r.Time), r.Host, Text(r.Crawler), Text(r.Path), Text(r.Status),
                          std::string(r.ServerError ? "CRITICAL" : "error")});
    return t;
}

// The verdict and its reason are copied as the summary states them; no threshold is applied to the
// counts here.
Table Shadow(const Intel& in) {
    Table t;
    t.Header = {"window (UTC)", "property", "page", "distinct IPs", "networks", "in published engine range",
                "requests",     "verdict",  "why"};
    for (const ShadowOut& r : in.Shadow)
        t.Rows.push_back({Text(r.Bucket), r.Host, Text(r.Path), int64_t(r.Ips), int64_t(r.Nets),
                          int64_t(r.InRange), int64_t(r.Hits), r.Verdict, r.Why});
    return t;
}

// Shares its row type with Quiet but shows the first citation, which is optional and so needs
// Text, where Quiet shows the days of silence.
Table Newly(const Intel& in) {
    Table t;
    t.Header = {"page", "property", "first cited", "last cited", "citations"};
    for (const MoverRow& r : in.Newly)
        t.Rows.push_back({r.Path, r.Host, Text(r.First), r.Last, int64_t(r.Citations)});
    return t;
}

Table Quiet(const Intel& in) {
    Table t;
    t.Header = {"page", "property", "last cited", "days quiet", "citations"};
    for (const MoverRow& r : in.Quiet)
        t.Rows.push_back({r.Path, r.Host, r.Last, int64_t(r.DaysQuiet), int64_t(r.Citations)});
    return t;
}

// The position is rounded to a whole number but is still a text cell, because 0 means no position
// and must show as blank.
Table Zero(const Intel& in) {
    const Culture& culture = Culture::Current();
    Table t;
    t.Header = {"page", "property", "citations", "engines", "impressions", "position", "visits"};
    for (const ZeroRow& r : in.Zero)
        t.Rows.push_back(
            {r.Path, r.Host, int64_t(r.Citations), EngStr(r.Engines), int64_t(Trunc32(r.Impressions)),
             r.Position == 0 ? std::string() : Format::Number(r.Position, "F0", culture), int64_t(r.Visits)});
    return t;
}

// The days are a decimal number and so become a text with two places: 1.5 gives "1.50", or "1,50"
// in a culture with a decimal comma.
Table Lag(const Intel& in) {
    const Culture& culture = Culture::Current();
    Table t;
    t.Header = {"page", "property", "first ingest", "first citation", "days", "crawlers"};
    for (const LagRow& r : in.Lag)
        t.Rows.push_back({r.Path, r.Host, r.FirstIngest, r.FirstCitation,
                          Format::Number(r.Days, "F2", culture), r.Crawlers});
    return t;
}

// Pairs a table's name with the function that builds it, so choosing a table is a search through
// data rather than a chain of conditions.
struct Named {
    std::string_view Kind;
    Table (*Make)(const Intel&);
};

// The one list of summary tables: a new builder becomes reachable by an entry here. Its name must
// differ from those tested in tables.cpp, such as "health" or "pages", because the summary's names
// are tried first and would hide them.
constexpr Named kTables[] = {
    {"contamination", Contam}, {"coverage", Coverage}, {"crawlers", Crawlers},
    {"errors", Errors},        {"shadow", Shadow},     {"newly", Newly},
    {"quiet", Quiet},          {"zero", Zero},         {"lag", Lag},
};

}  // namespace

// Compares exactly, case included, and builds nothing, so it can be called before a summary
// exists.
bool IsIntel(std::string_view kind) {
    for (const Named& n : kTables)
        if (n.Kind == kind) return true;
    return false;
}

// Calls only the builder that matches, so the summary's other lists are not copied.
std::optional<Table> FromIntel(const Intel& intel, std::string_view kind) {
    for (const Named& n : kTables)
        if (n.Kind == kind) return n.Make(intel);
    return std::nullopt;
}

}  // namespace Tarrow::Core::Store::Tables
