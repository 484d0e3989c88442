// Folding a scan's result into the store document: each keyed event counts once per kind,
// per-scan counters add up, and every growing list is cut to its cap. The keyed events of each
// property, the seen-key checks of each kind and the caps of each property run on the store's
// workers (merge_parts.cpp); the rest, and the order in which properties are added, stay here.

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/store/merge_parts.h"
#include "core/store/store.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Tarrow::Core::Store {

namespace {

using namespace MergeParts;

int64_t AddSat64(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

// The properties that the keyed events reach, each with its share of them. A property is
// added to the document where a merge taking the events one by one would first reach it, so
// the document's order of properties is the same.
class Shares {
public:
    explicit Shares(TarrowDoc& doc) : doc_(doc) {}

    // The share of the property, which is added to the document when it is new.
    Share& Of(const Str& host) {
        const std::string_view name = host.View();
        if (last_ < list_.size() && list_[last_].host == name) return list_[last_];
        auto it = index_.find(name);
        if (it == index_.end()) {
            Site(doc_, std::string(name));
            list_.emplace_back().host = name;
            it = index_.emplace(name, list_.size() - 1).first;
        }
        last_ = it->second;
        return list_[last_];
    }
    void Add(const Str& host, Pass pass, size_t event, bool touches) {
        Share& s = Of(host);
        s.events[pass].push_back(static_cast<uint32_t>(event));
        s.touched = s.touched || touches;
    }
    // Done adding: the shares, each with its property.
    std::vector<Share>& Resolve() {
        for (Share& s : list_) s.site = &Site(doc_, s.host);
        return list_;
    }

private:
    TarrowDoc& doc_;
    std::vector<Share> list_;
    std::unordered_map<std::string_view, size_t> index_;  // views of the scan's host texts
    size_t last_ = 0;
};

void Rethrow(const Share* failed) {
    if (failed) std::rethrow_exception(failed->failure);
}

}  // namespace

MergeResult Merge(TarrowDoc& doc, const ScanResult& scan) {
    MergeResult res;
    const Fresh fresh = CheckKeys(doc, scan);
    auto count = [](const std::vector<char>& flags) {
        return static_cast<int32_t>(std::count(flags.begin(), flags.end(), 1));
    };
    res.NewC = count(fresh.cites);
    res.DupC = static_cast<int32_t>(fresh.cites.size()) - res.NewC;
    res.NewR = count(fresh.renders);
    res.DupR = static_cast<int32_t>(fresh.renders.size()) - res.NewR;
    res.NewF = count(fresh.forced);
    res.NewA = count(fresh.arrivals);
    res.DupA = static_cast<int32_t>(fresh.arrivals.size()) - res.NewA;
    res.NewI = count(fresh.ingest);
    res.NewE = count(fresh.errors);
    res.NewS = count(fresh.shadow);

    // Which property takes which keyed event, in the order of the passes.
    Shares shares(doc);
    size_t i = 0;
    for (const CiteEvent& e : scan.Cites) {
        shares.Add(e.Host, kCites, i, e.Time || fresh.cites[i]);
        ++i;
    }
    i = 0;
    for (const RenderEvent& e : scan.Renders) {
        if (fresh.renders[i]) shares.Add(e.Host, kRenders, i, true);
        ++i;
    }
    i = 0;
    for (const CiteEvent& e : scan.Cites) {
        if (fresh.forced[i]) shares.Add(e.Host, kForced, i, false);
        ++i;
    }
    i = 0;
    for (const ArrivalEvent& e : scan.Arrivals) {
        if (fresh.arrivals[i]) shares.Add(e.Host, kArrivals, i, true);
        ++i;
    }
    i = 0;
    for (const IngestEvent& e : scan.Ingest) {
        shares.Add(e.Host, kIngest, i, fresh.ingest[i]);
        ++i;
    }
    i = 0;
    for (const ErrEvent& e : scan.Errors) {
        if (fresh.errors[i]) shares.Add(e.Host, kErrors, i, true);
        ++i;
    }
    // The passes between them reach their properties in their turn.
    for (const auto& [key, st] : scan.LastStatus) shares.Of(key.Host);
    for (const CrawlerHit& hit : scan.Crawlers) shares.Of(hit.Host);
    i = 0;
    for (const ShadowHit& s : scan.Shadow) {
        if (fresh.shadow[i]) shares.Add(s.Host, kShadow, i, true);
        ++i;
    }

    std::vector<Share>& parts = shares.Resolve();
    FoldShares(parts, scan, fresh);
    const Share* failed = nullptr;
    std::set<std::string, std::less<>> touched;
    for (const Share& s : parts) {
        if (s.failure && (!failed || std::pair(s.failedPass, s.failedAt) <
                                         std::pair(failed->failedPass, failed->failedAt)))
            failed = &s;
        if (s.touched) touched.insert(s.host);
    }
    if (failed && failed->failedPass < kStatus) Rethrow(failed);
    auto touch = [&](const Str& host) {
        if (!touched.contains(host.View())) touched.insert(host.String());
    };
    std::string host, path;  // reused buffers for the map keys

    // The latest answer status per page.
    for (const auto& [key, st] : scan.LastStatus) {
        host.assign(key.Host.View());
        SiteDoc& site = Site(doc, host);
        if (!site.PageLastStatus) site.PageLastStatus.emplace();
        path.assign(key.Name.View());
        auto it = site.PageLastStatus->find(path);
        const bool keep = it != site.PageLastStatus->end() && it->second && it->second->size() >= 2 &&
                          (*it->second)[1] && !(st.Time.View() > std::string_view(*(*it->second)[1]));
        if (!keep) site.PageLastStatus->insert_or_assign(path, StrList{st.Status.Opt(), st.Time.Opt()});
        touch(key.Host);
    }

    // Crawler statistics add up at every scan.
    for (const CrawlerHit& hit : scan.Crawlers) {
        host.assign(hit.Host.View());
        SiteDoc& site = Site(doc, host);
        auto& crawlers = Need(site.Crawlers, "the crawler statistics", host);
        const std::string bot = hit.Bot.String();
        auto it = crawlers.find(bot);
        if (it == crawlers.end()) {
            CrawlerDoc fresh;
            fresh.Kind = hit.Kind.String();
            it = crawlers.emplace(bot, fresh).first;
        }
        if (!it->second) it.value().emplace();
        CrawlerDoc& c = *it.value();
        if (hit.Kind && !hit.Kind.empty()) c.Kind = hit.Kind.String();
        c.Hits = AddSat64(c.Hits, hit.Hits);
        if (hit.First) Lower(c.First, hit.First.View());
        if (hit.Last) Raise(c.Last, hit.Last.View());
        touch(hit.Host);
    }

    Rethrow(failed);

    // Per-property scan statistics.
    const std::string now = Now();
    for (const auto& [metaHost, meta] : scan.Meta) {
        SiteDoc& site = Site(doc, metaHost);
        site.Lines = AddSat64(site.Lines, meta.Lines);
        site.Skipped = AddSat64(site.Skipped, meta.Skipped);
        auto& dropped = Need(site.Dropped, "the dropped-line counts", metaHost);
        for (const auto& [reason, n] : meta.Dropped) {
            auto it = dropped.find(reason);
            if (it == dropped.end())
                dropped.emplace(reason, n);
            else
                it.value() = AddSat64(it->second, n);
        }
        site.LastScan = now;
        if (scan.First) Lower(site.CovFirst, scan.First.View());
        if (scan.Last) Raise(site.CovLast, scan.Last.View());
        auto& files = Need(site.Files, "the list of log files", metaHost);
        std::unordered_set<std::string_view> known;
        for (const auto& f : files)
            if (f) known.insert(*f);
        std::vector<std::string> append;
        for (const std::string& f : meta.Files)
            if (known.insert(f).second) append.push_back(f);
        for (auto& f : append) files.emplace_back(std::move(f));
        auto& ext = Need(site.ExtRefs, "the foreign sites", metaHost);
        for (const auto& [foreign, n] : meta.ExtRefs) Bump(ext, foreign, n);
        touched.insert(metaHost);
    }

    // Search Console pages: the latest import replaces the figures; positions keep a history.
    const std::string today = Time::FormatDay(Clock::UtcNow());
    for (const auto& [key, stat] : scan.GscPages) {
        host.assign(key.Host.View());
        path.assign(key.Name.View());
        SiteDoc& site = Site(doc, host);
        Need(site.Pages, "the pages", host);
        PageDoc& page = Page(site, path);
        page.Clicks = stat.Clicks;
        page.Impr = stat.Impr;
        page.Pos = stat.Pos;
        if (stat.Pos > 0) {
            if (!page.PosHist) page.PosHist.emplace();
            page.PosHist->insert_or_assign(today, stat.Pos);
            if (page.PosHist->size() > kPosHistCap) {
                std::vector<std::string> days;
                for (const auto& [day, v] : *page.PosHist) days.push_back(day);
                std::sort(days.begin(), days.end());
                for (size_t i = 0; i < days.size() - kPosHistCap; ++i) page.PosHist->erase(days[i]);
            }
        }
        touch(key.Host);
    }

    // Search Console queries of the latest import that carried any.
    for (const auto& [qHost, rows] : scan.GscQueries) {
        if (rows.empty()) continue;
        SiteDoc& site = Site(doc, qHost);
        std::vector<std::optional<QueryRow>> kept;
        for (size_t i = 0; i < rows.size() && i < kQueriesCap; ++i) kept.emplace_back(rows[i]);
        site.Queries = std::move(kept);
        site.GscAsOf = now;
        touched.insert(qHost);
    }

    RememberLogs(doc, scan);
    CapSites(doc);
    res.Hosts.assign(touched.begin(), touched.end());
    return res;
}

}  // namespace Tarrow::Core::Store
