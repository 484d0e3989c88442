// The verdicts that need more than one line: swarm rows, Google AI Overview arrivals and
// forced citations.

#include "core/engine/passes.h"

#include "core/base/time.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace Tarrow::Core::Engine {

namespace {

using Time::Instant;

// Clamps instead of letting the cast wrap: a count of 3,000,000,000 is stored as 2,147,483,647 and
// not as a negative number.
int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A null time and text that ParseIso rejects both come back as nullopt, so callers need one check
// to skip the event.
std::optional<Instant> Read(const Str& t) {
    if (t.IsNull()) return std::nullopt;
    return Time::ParseIso(t.View());
}

// Sorted instants per (host, path); Key is host and path.
using Timeline = std::unordered_map<HostKey, std::vector<Instant>, HostKeyHash>;

// PairAio and MarkForced must call this after filling a timeline and before searching it, because
// std::lower_bound needs sorted lists.
void SortAll(Timeline& t) {
    for (auto& [k, list] : t) std::sort(list.begin(), list.end());
}

// InNets over Google's, Perplexity's and the answer-agent ranges, reading the address once.
bool InAnyNets(std::string_view address, const std::vector<Range>& answerRanges) {
    const auto a = TryV4(address);
    // An address that TryV4 can't read counts as outside the ranges.
    if (!a) return false;
    for (const auto* list : {&GoogleAioNets(), &PerplexityNets(), &answerRanges})
        if (InNets(*a, *list)) return true;
    return false;
}

}  // namespace

// Rounds a time down to the start of its six-hour block, in the hours ToCivil yields: 14:37:20
// loses 14 % 6 = 2 hours and becomes 12:00:00. Empty or unparsable text gives nullopt.
std::optional<std::string> Bucket6(std::string_view t) {
    if (t.empty()) return std::nullopt;
    const auto at = Time::ParseIso(t);
    if (!at) return std::nullopt;
    Time::Civil c = Time::ToCivil(*at);
    c.hour -= c.hour % 6;
    c.minute = 0;
    c.second = 0;
    return Time::FormatIso(Time::ToInstant(c));
}

// Fills row and returns true only if at least ten addresses remain once those that drew assets are
// dropped. On false, row is left as it was, but nets may already be overwritten; it is scratch
// space whose capacity is reused between calls.
bool SwarmRow(const SwarmKey& key, const std::vector<std::pair<Str, int64_t>>& addresses,
              const DrewAssets& drewAssets, const std::vector<Range>& answerRanges, std::vector<int64_t>& nets,
              ShadowHit& row) {
    if (addresses.size() < 10) return false;  // too few addresses for a row, whatever they drew
    int64_t ips = 0, hits = 0, inRange = 0;
    nets.clear();
    for (const auto& [ip, count] : addresses) {
        if (drewAssets(key.Host, ip)) continue;  // it drew pages like a browser
        ++ips;
        hits += count;
        const int64_t net = Net16(ip.View());
        // A negative result names no network, so the address still counts in Ips and Hits but adds
        // nothing to Nets.
        if (net >= 0) nets.push_back(net);
        if (InAnyNets(ip.View(), answerRanges)) ++inRange;
    }
    // The threshold applies again to what is left: 12 addresses of which 3 drew assets leave 9,
    // and no row.
    if (ips < 10) return false;
    std::sort(nets.begin(), nets.end());
    nets.erase(std::unique(nets.begin(), nets.end()), nets.end());
    // SwarmRows moves the last row out and passes the same object back in, so it is reset here
    // before being filled.
    row = ShadowHit();
    row.Key = Str(Key(key.Host, key.Bucket, key.Path, "shadow"));
    row.Host = key.Host;
    row.Bucket = key.Bucket;
    row.Path = key.Path;
    row.Ips = Saturate(ips);
    row.Hits = Saturate(hits);
    row.Nets = Saturate(static_cast<int64_t>(nets.size()));
    row.InRange = Saturate(inRange);
    return true;
}

void SortSwarmRows(std::vector<ShadowHit>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const ShadowHit& a, const ShadowHit& b) {
        // Buckets compare as text, greatest first, which puts the latest first as long as they
        // share one ISO format.
        if (a.Bucket.View() != b.Bucket.View()) return a.Bucket.View() > b.Bucket.View();
        return a.Ips < b.Ips;
    });
}

std::vector<ShadowHit> SwarmRows(const SwarmGroups& groups, const DrewAssets& drewAssets,
                                 const std::vector<Range>& answerRanges) {
    std::vector<ShadowHit> rows;
    std::vector<int64_t> nets;
    ShadowHit row;
    for (const auto& [k, addresses] : groups)
        if (SwarmRow(k, addresses, drewAssets, answerRanges, nets, row)) rows.push_back(std::move(row));
    SortSwarmRows(rows);
    return rows;
}

// Pairs a visit with a Google AI Overview fetch of the same host and path made at most 15 minutes
// before it, and appends one arrival per distinct key.
void PairAio(ScanResult& result) {
    Timeline fetches;
    for (const CiteEvent& c : result.Cites) {
        if (c.Engine != Labels::GoogleAio) continue;
        if (auto t = Read(c.Time)) fetches[HostKey{c.Host, c.Path}].push_back(*t);
    }
    if (fetches.empty()) return;
    SortAll(fetches);

    std::vector<const RenderEvent*> visits;
    visits.reserve(result.Renders.size());
    for (const RenderEvent& v : result.Renders) visits.push_back(&v);
    // Sorted so that the earliest visit claims a key in the loop below. The pointers stay valid
    // because Renders isn't changed here.
    std::stable_sort(visits.begin(), visits.end(), [](const RenderEvent* a, const RenderEvent* b) {
        if (a->Time.IsNull() != b->Time.IsNull()) return a->Time.IsNull();
        return a->Time.View() < b->Time.View();
    });

    static const Str kEngine(Labels::GoogleAio);
    std::unordered_set<std::string> seen;
    std::vector<ArrivalEvent> made;
    for (const RenderEvent* v : visits) {
        const auto at = Read(v->Time);
        // A visit from Google's own ranges is not counted as a reader arriving.
        if (!at || InNets(v->Ip.View(), GoogleAioNets())) continue;
        auto list = fetches.find(HostKey{v->Host, v->Path});
        if (list == fetches.end()) continue;
        // Finds the earliest fetch in the window, not the nearest. For a visit at 12:00 with
        // fetches at 11:40, 11:50 and 11:58, the search starts from 11:45 and picks 11:50.
        const auto f =
            std::lower_bound(list->second.begin(), list->second.end(), *at - std::chrono::minutes(15));
        if (f == list->second.end() || *f > *at) continue;
        std::string key = Key(v->Host, v->Ip.View(), Time::FormatIso7(*f), v->Path, "aio");
        // The key holds the fetch time, so repeat visits from one address matched to the same
        // fetch give a single arrival.
        if (!seen.insert(key).second) continue;
        made.push_back({SmallStr(key), v->Host, v->Path, kEngine, v->Time});
    }
    for (auto& a : made) result.Arrivals.push_back(std::move(a));
}

// Notes a citation as human-prompted when the same host and path was rendered within the 30
// minutes up to and including it.
void MarkForced(ScanResult& result) {
    Timeline renders;
    for (const RenderEvent& v : result.Renders)
        if (auto t = Read(v.Time)) renders[HostKey{v.Host, v.Path}].push_back(*t);
    SortAll(renders);
    static const Str kNote(Labels::NoteHuman);
    for (CiteEvent& c : result.Cites) {
        // Notes already set are kept, and engines whose label starts with "Google" are left out.
        if (c.Note || c.Engine.View().substr(0, 6) == "Google") continue;
        const auto at = Read(c.Time);
        if (!at) continue;
        auto list = renders.find(HostKey{c.Host, c.Path});
        if (list == renders.end()) continue;
        const auto v =
            std::lower_bound(list->second.begin(), list->second.end(), *at - std::chrono::minutes(30));
        // The list is sorted, so if the first render at or after the window's start is later than
        // the citation, no other can fall inside.
        if (v != list->second.end() && *v <= *at) c.Note = kNote;
    }
}

}  // namespace Tarrow::Core::Engine
