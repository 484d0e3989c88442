// The verdicts that need more than one line: swarm rows, Google AI Overview arrivals and
// forced citations.

#include "core/engine/passes.h"

#include "core/base/time.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <thread>
#include <unordered_set>

namespace Tarrow::Core::Engine {

namespace {

using Time::Instant;

int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::optional<Instant> Read(const Str& t) {
    if (t.IsNull()) return std::nullopt;
    return Time::ParseIso(t.View());
}

// Sorted instants per (host, path); Key is host and path.
using Timeline = std::unordered_map<HostKey, std::vector<Instant>, HostKeyHash>;

void SortAll(Timeline& t) {
    for (auto& [k, list] : t) std::sort(list.begin(), list.end());
}

// InNets over Google's, Perplexity's and the answer-agent ranges, reading the address once.
bool InAnyNets(std::string_view address, const std::vector<Range>& answerRanges) {
    const auto a = TryV4(address);
    if (!a) return false;
    for (const auto* list : {&GoogleAioNets(), &PerplexityNets(), &answerRanges})
        if (InNets(*a, *list)) return true;
    return false;
}

}  // namespace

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

std::vector<ShadowHit> SwarmRows(const SwarmGroups& groups, const DrewAssets& drewAssets,
                                 const std::vector<Range>& answerRanges, size_t threads) {
    // The rows of the groups from `from` to `to`, in their order.
    auto rowsOf = [&](size_t from, size_t to) {
        std::vector<ShadowHit> rows;
        std::vector<int64_t> nets;
        for (size_t g = from; g < to; ++g) {
            const auto& [k, addresses] = *groups.nth(g);
            if (addresses.size() < 10) continue;  // too few addresses for a row, whatever they drew
            int64_t ips = 0, hits = 0, inRange = 0;
            nets.clear();
            for (const auto& [ip, count] : addresses) {
                if (drewAssets(k.Host, ip)) continue;  // it drew pages like a browser
                ++ips;
                hits += count;
                const int64_t net = Net16(ip.View());
                if (net >= 0) nets.push_back(net);
                if (InAnyNets(ip.View(), answerRanges)) ++inRange;
            }
            if (ips < 10) continue;
            std::sort(nets.begin(), nets.end());
            nets.erase(std::unique(nets.begin(), nets.end()), nets.end());
            ShadowHit row;
            row.Key = Str(Key(k.Host, k.Bucket, k.Path, "shadow"));
            row.Host = k.Host;
            row.Bucket = k.Bucket;
            row.Path = k.Path;
            row.Ips = Saturate(ips);
            row.Hits = Saturate(hits);
            row.Nets = Saturate(static_cast<int64_t>(nets.size()));
            row.InRange = Saturate(inRange);
            rows.push_back(std::move(row));
        }
        return rows;
    };
    // Groups are independent: slices of them are looked at side by side and their rows joined
    // in the groups' order, so the rows are those of one pass.
    const size_t n = groups.size();
    threads = std::max<size_t>(1, std::min(threads, n / 1024 + 1));
    const size_t slice = (n + threads - 1) / threads;
    std::vector<std::vector<ShadowHit>> parts(threads);
    {
        std::vector<std::jthread> pool;
        for (size_t t = 1; t < threads; ++t)
            pool.emplace_back(
                [&, t] { parts[t] = rowsOf(std::min(n, t * slice), std::min(n, (t + 1) * slice)); });
        parts[0] = rowsOf(0, std::min(n, slice));
    }
    std::vector<ShadowHit> rows = std::move(parts[0]);
    for (size_t t = 1; t < threads; ++t)
        rows.insert(rows.end(), std::make_move_iterator(parts[t].begin()),
                    std::make_move_iterator(parts[t].end()));
    std::stable_sort(rows.begin(), rows.end(), [](const ShadowHit& a, const ShadowHit& b) {
        if (a.Bucket.View() != b.Bucket.View()) return a.Bucket.View() > b.Bucket.View();
        return a.Ips < b.Ips;
    });
    return rows;
}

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
    std::stable_sort(visits.begin(), visits.end(), [](const RenderEvent* a, const RenderEvent* b) {
        if (a->Time.IsNull() != b->Time.IsNull()) return a->Time.IsNull();
        return a->Time.View() < b->Time.View();
    });

    static const Str kEngine(Labels::GoogleAio);
    std::unordered_set<std::string> seen;
    std::vector<ArrivalEvent> made;
    for (const RenderEvent* v : visits) {
        const auto at = Read(v->Time);
        if (!at || InNets(v->Ip.View(), GoogleAioNets())) continue;
        auto list = fetches.find(HostKey{v->Host, v->Path});
        if (list == fetches.end()) continue;
        const auto f =
            std::lower_bound(list->second.begin(), list->second.end(), *at - std::chrono::minutes(15));
        if (f == list->second.end() || *f > *at) continue;
        std::string key = Key(v->Host, v->Ip.View(), Time::FormatIso7(*f), v->Path, "aio");
        if (!seen.insert(key).second) continue;
        made.push_back({SmallStr(key), v->Host, v->Path, kEngine, v->Time});
    }
    for (auto& a : made) result.Arrivals.push_back(std::move(a));
}

void MarkForced(ScanResult& result) {
    Timeline renders;
    for (const RenderEvent& v : result.Renders)
        if (auto t = Read(v.Time)) renders[HostKey{v.Host, v.Path}].push_back(*t);
    SortAll(renders);
    static const Str kNote(Labels::NoteHuman);
    for (CiteEvent& c : result.Cites) {
        if (c.Note || c.Engine.View().substr(0, 6) == "Google") continue;
        const auto at = Read(c.Time);
        if (!at) continue;
        auto list = renders.find(HostKey{c.Host, c.Path});
        if (list == renders.end()) continue;
        const auto v =
            std::lower_bound(list->second.begin(), list->second.end(), *at - std::chrono::minutes(30));
        if (v != list->second.end() && *v <= *at) c.Note = kNote;
    }
}

}  // namespace Tarrow::Core::Engine
