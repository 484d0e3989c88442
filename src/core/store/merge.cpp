// Folding a scan's result into the store document: each keyed event counts once per kind,
// per-scan counters add up, and every growing list is cut to its cap.

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/store/json_codec.h"
#include "core/store/store.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>

namespace Tarrow::Core::Store {

namespace {

// A collection that a loaded document holds as null where the merge must write to it: the
// merge fails with a message rather than guessing.
template <class T>
T& Need(std::optional<T>& slot, const char* what, const std::string& where) {
    if (!slot)
        throw std::runtime_error("The store file is damaged: " + std::string(what) + " of " + where +
                                 " is missing, so the scan could not be added to it.");
    return *slot;
}

int32_t AddSat(int32_t a, int64_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(a) + b,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}
int64_t AddSat64(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

template <class Map>
void Bump(Map& map, const std::string& key, int64_t by = 1) {
    auto it = map.find(key);
    if (it == map.end())
        map.emplace(key, AddSat(0, by));
    else
        it.value() = AddSat(it->second, by);
}

// "Lower the first, raise the last" for optional time texts, compared ordinally.
void Lower(OptString& slot, std::string_view t) {
    if (!slot || *slot > t) slot = std::string(t);
}
void Raise(OptString& slot, std::string_view t) {
    if (!slot || *slot < t) slot = std::string(t);
}

// Runs job(0) .. job(n - 1) on the store's workers; the first failure is passed on once all
// have ended.
template <class F>
void OnEach(size_t n, F&& job) {
    std::atomic<size_t> next{0};
    std::mutex failMutex;
    std::exception_ptr failure;
    JsonCodec::OnWorkers(n, [&] {
        for (size_t i; (i = next.fetch_add(1)) < n;) {
            try {
                job(i);
            } catch (...) {
                std::lock_guard lock(failMutex);
                if (!failure) failure = std::current_exception();
            }
        }
    });
    if (failure) std::rethrow_exception(failure);
}

// The seen-key sets of the stored lists, built side by side: each one hashes up to 400,000 keys.
template <size_t N>
std::vector<SeenSet> SeenSets(std::optional<StrList>* const (&lists)[N]) {
    std::vector<std::optional<SeenSet>> built(N);
    OnEach(N, [&](size_t i) { built[i].emplace(*lists[i] ? &**lists[i] : nullptr); });
    std::vector<SeenSet> sets;
    sets.reserve(N);
    for (auto& set : built) sets.push_back(std::move(*set));
    return sets;
}

bool OptLess(const OptString& a, const OptString& b) {
    if (!a || !b) return !a && b;  // null sorts first
    return *a < *b;
}

// Cuts a citation timeline to its newest kCiteTCap entries, rebuilt in time order; entries of
// the same time keep their order, and those without a time count as the oldest. The entries are
// ordered through small records of their times, not moved about with their texts.
void CapTimeline(DocMap<std::optional<StrList>>& timeline) {
    struct Ref {
        bool timed;
        uint64_t head[2];  // the time's first 16 bytes, big-endian, zero-padded
        std::string_view time;
        size_t index;
    };
    auto& entries = timeline.values_container();
    std::vector<Ref> refs(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& value = entries[i].second;
        Ref& r = refs[i];
        r.index = i;
        r.timed = value && !value->empty() && (*value)[0];
        r.head[0] = r.head[1] = 0;
        if (!r.timed) continue;
        r.time = *(*value)[0];
        unsigned char bytes[16] = {};
        std::memcpy(bytes, r.time.data(), std::min<size_t>(16, r.time.size()));
        for (int w = 0; w < 2; ++w)
            for (int k = 0; k < 8; ++k) r.head[w] = r.head[w] << 8 | bytes[w * 8 + k];
    }
    std::sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) {
        if (a.timed != b.timed) return b.timed;
        if (a.timed) {
            if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
            if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
            if (const int c = a.time.compare(b.time)) return c < 0;
        }
        return a.index < b.index;
    });
    DocMap<std::optional<StrList>> kept;
    kept.reserve(kCiteTCap);
    for (size_t i = refs.size() - kCiteTCap; i < refs.size(); ++i) {
        auto& entry = entries[refs[i].index];
        kept.insert_or_assign(std::move(entry.first), std::move(entry.second));
    }
    timeline = std::move(kept);
}

}  // namespace

MergeResult Merge(TarrowDoc& doc, const ScanResult& scan) {
    MergeResult res;
    std::optional<StrList>* const lists[] = {&doc.SeenC, &doc.SeenR, &doc.SeenA, &doc.SeenF,
                                             &doc.SeenI, &doc.SeenE, &doc.SeenS};
    std::vector<SeenSet> sets = SeenSets(lists);
    SeenSet &seenC = sets[0], &seenR = sets[1], &seenA = sets[2], &seenF = sets[3], &seenI = sets[4],
            &seenE = sets[5], &seenS = sets[6];
    std::set<std::string, std::less<>> touched;
    auto touch = [&](const Str& host) {
        if (touched.empty() || !touched.contains(host.View())) touched.insert(host.String());
    };
    std::string host, path;  // reused buffers for the map keys

    // Citations: the timeline for every citation, the count for new ones.
    for (const CiteEvent& e : scan.Cites) {
        host.assign(e.Host.View());
        SiteDoc& site = Site(doc, host);
        if (e.Time) {
            const std::string t = e.Time.String();
            Need(site.CiteT, "the citation timeline", host)
                .insert_or_assign(e.Key.String(), StrList{t, e.Engine.Opt(), e.Path.Opt()});
            Lower(site.FirstEvent, t);
            Raise(site.LastEvent, t);
            touch(e.Host);
        }
        if (seenC.Add(e.Key.View())) {
            ++res.NewC;
            path.assign(e.Path.View());
            Bump(Need(Page(site, path).Cites, "the citations", host + path), e.Engine.String());
            touch(e.Host);
        } else {
            ++res.DupC;
        }
    }

    // Rendered visits.
    for (const RenderEvent& e : scan.Renders) {
        if (!seenR.Add(e.Key.View())) {
            ++res.DupR;
            continue;
        }
        ++res.NewR;
        host.assign(e.Host.View());
        path.assign(e.Path.View());
        PageDoc& page = Page(Site(doc, host), path);
        page.Visits = AddSat(page.Visits, 1);
        touch(e.Host);
    }

    // Forced citations: a second pass, with a set of their own.
    for (const CiteEvent& e : scan.Cites) {
        if (!e.Note || !seenF.Add(e.Key.View())) continue;
        host.assign(e.Host.View());
        path.assign(e.Path.View());
        PageDoc& page = Page(Site(doc, host), path);
        Bump(Need(page.Forced, "the forced citations", host + path), e.Engine.String());
        Bump(Need(page.ForcedWhy, "the forced reasons", host + path), e.Note.String());
        ++res.NewF;
    }

    // Arrivals sent by an engine.
    for (const ArrivalEvent& e : scan.Arrivals) {
        if (!seenA.Add(e.Key.View())) {
            ++res.DupA;
            continue;
        }
        ++res.NewA;
        host.assign(e.Host.View());
        path.assign(e.Path.View());
        PageDoc& page = Page(Site(doc, host), path);
        Bump(Need(page.Arr, "the arrivals", host + path), e.Engine.String());
        if (e.Time && !e.Time.empty()) {
            if (!page.ArrT) page.ArrT.emplace();
            page.ArrT->push_back(StrList{e.Time.String(), e.Engine.Opt()});
            if (page.ArrT->size() > kArrTCap)
                page.ArrT->erase(page.ArrT->begin(), page.ArrT->end() - kArrTCap);
        }
        touch(e.Host);
    }

    // Crawler fetches of pages.
    for (const IngestEvent& e : scan.Ingest) {
        host.assign(e.Host.View());
        path.assign(e.Path.View());
        SiteDoc& site = Site(doc, host);
        auto& ingest = Need(site.Ingest, "the crawler fetches", host);
        auto it = ingest.find(path);
        if (it == ingest.end()) it = ingest.emplace(path, IngestDoc()).first;
        if (!it->second) it.value().emplace();
        IngestDoc& entry = *it.value();
        if (e.Time) {
            Lower(entry.First, e.Time.View());
            Raise(entry.Last, e.Time.View());
        }
        if (seenI.Add(e.Key.View())) {
            ++res.NewI;
            if (!entry.Bots) entry.Bots.emplace();
            Bump(*entry.Bots, e.Bot.String());
            touch(e.Host);
        }
    }

    // Crawler errors.
    for (const ErrEvent& e : scan.Errors) {
        if (!seenE.Add(e.Key.View())) continue;
        ++res.NewE;
        host.assign(e.Host.View());
        Need(Site(doc, host).Errors, "the crawler errors", host)
            .push_back(ErrRow{e.Time.Opt(), e.Bot.Opt(), e.Path.Opt(), e.Status.Opt(), e.ServerError});
        touch(e.Host);
    }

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

    // Suspicious swarms.
    for (const ShadowHit& s : scan.Shadow) {
        if (!seenS.Add(s.Key.View())) continue;
        ++res.NewS;
        host.assign(s.Host.View());
        Need(Site(doc, host).Shadow, "the swarm rows", host)
            .push_back(ShadowRow{s.Bucket.Opt(), s.Path.Opt(), s.Ips, s.Hits, s.Nets, s.InRange});
        touch(s.Host);
    }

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
        PageDoc& page = Page(Site(doc, host), path);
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

    OnEach(std::size(lists), [&](size_t i) {
        if (*lists[i])
            sets[i].WriteBack(**lists[i]);
        else
            *lists[i] = sets[i].Tail();
    });

    // Caps over every property.
    if (doc.Sites) {
        for (auto it = doc.Sites->begin(); it != doc.Sites->end(); ++it) {
            if (!it->second) continue;
            SiteDoc& site = *it.value();
            if (site.CiteT && site.CiteT->size() > kCiteTCap) CapTimeline(*site.CiteT);
            if (site.Errors && site.Errors->size() > kErrorsCap)
                site.Errors->erase(site.Errors->begin(), site.Errors->end() - kErrorsCap);
            if (site.Shadow && site.Shadow->size() > kShadowCap) {
                auto& rows = *site.Shadow;
                std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
                    return OptLess(a ? a->Bucket : std::nullopt, b ? b->Bucket : std::nullopt);
                });
                rows.erase(rows.begin(), rows.end() - kShadowCap);
            }
        }
    }

    res.Hosts.assign(touched.begin(), touched.end());
    return res;
}

}  // namespace Tarrow::Core::Store
