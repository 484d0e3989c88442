// The merge's parts that run on the store's workers.

#include "core/store/merge_parts.h"

#include "core/store/json_codec.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_set>

namespace Tarrow::Core::Store::MergeParts {

namespace {

// Folds a scan's events into the loaded document in three steps, each split over workers by
// JsonCodec::ForEach. CheckKeys compares event keys with the seen lists and yields flags;
// FoldShares needs those flags while it writes events into each property's SiteDoc; CapSites trims
// the citation, error and swarm lists. One work item owns one seen list, one share or one site,
// which is why no lock is taken. A missing seen list stops CheckKeys before it changes anything,
// while an exception in a share ends that share's passes and is kept there.
template <class Events>
std::vector<char> Flags(SeenSet& set, const Events& events) {
    std::vector<char> fresh(events.size());
    set.Reserve(events.size());
    size_t i = 0;
    for (const auto& e : events) fresh[i++] = set.Add(e.Key.View());
    return fresh;
}

// A timeline entry: [time, engine label, path].
StrList TimelineRow(const CiteEvent& e) {
    StrList row;
    row.reserve(3);
    row.emplace_back(e.Time.View());
    // A null engine or path still takes a slot, as a null entry, so the row has three places and
    // CapTimeline finds the time at index 0.
    for (const Str* s : {&e.Engine, &e.Path}) {
        if (*s)
            row.emplace_back(s->View());
        else
            row.emplace_back();
    }
    return row;
}

// Only citations and crawler fetches are tested against fresh here. Each index in the other lists
// of share.events counts without a further check, so it must be listed only if it is to be added.
void FoldShare(Share& share, const ScanResult& scan, const Fresh& fresh) {
    SiteDoc& site = *share.site;
    const std::string& host = share.host;
    std::string path;  // reused for the map keys
    auto page = [&](const Str& p) -> PageDoc& {
        path.assign(p.View());
        Need(site.Pages, "the pages", host);
        return Page(site, path);
    };
    // Names the page in an error message. It reads the shared path buffer, so page() has to run
    // first for the same event.
    auto where = [&] { return host + path; };
    size_t at = 0;
    int pass = kCites;
    try {
        // Citations: the timeline for every citation, the count for new ones.
        for (const uint32_t i : share.events[kCites]) {
            at = i;
            const CiteEvent& e = scan.Cites[i];
            // A citation already seen still rewrites its timeline row, under the same key, but
            // leaves the page's count alone; one without a time can count but gets no row.
            if (e.Time) {
                Need(site.CiteT, "the citation timeline", host)
                    .insert_or_assign(e.Key.String(), TimelineRow(e));
                Lower(site.FirstEvent, e.Time.View());
                Raise(site.LastEvent, e.Time.View());
            }
            if (fresh.cites[i]) {
                PageDoc& p = page(e.Path);
                Bump(Need(p.Cites, "the citations", where()), e.Engine.View());
            }
        }

        // Rendered visits.
        pass = kRenders;
        for (const uint32_t i : share.events[kRenders]) {
            at = i;
            PageDoc& p = page(scan.Renders[i].Path);
            p.Visits = AddSat(p.Visits, 1);
        }

        // Forced citations: a pass of their own, with a set of their own.
        pass = kForced;
        for (const uint32_t i : share.events[kForced]) {
            at = i;
            const CiteEvent& e = scan.Cites[i];
            PageDoc& p = page(e.Path);
            Bump(Need(p.Forced, "the forced citations", where()), e.Engine.View());
            Bump(Need(p.ForcedWhy, "the forced reasons", where()), e.Note.View());
        }

        // Arrivals sent by an engine. A page's arrival times are cut to their cap once, after
        // the pass: the newest ones stay either way.
        pass = kArrivals;
        std::unordered_set<std::string_view> overCap;
        for (const uint32_t i : share.events[kArrivals]) {
            at = i;
            const ArrivalEvent& e = scan.Arrivals[i];
            PageDoc& p = page(e.Path);
            Bump(Need(p.Arr, "the arrivals", where()), e.Engine.View());
            if (e.Time && !e.Time.empty()) {
                if (!p.ArrT) p.ArrT.emplace();
                StrList row;
                row.reserve(2);
                row.emplace_back(e.Time.View());
                if (e.Engine)
                    row.emplace_back(e.Engine.View());
                else
                    row.emplace_back();
                p.ArrT->push_back(std::move(row));
                if (p.ArrT->size() > kArrTCap) {
                    // Cutting only at twice the cap saves work: with a cap of 100, say, the list
                    // is cut at 200 entries and then after each further 100, instead of being
                    // shifted on every arrival.
                    if (p.ArrT->size() >= 2 * kArrTCap)
                        p.ArrT->erase(p.ArrT->begin(), p.ArrT->end() - kArrTCap);
                    overCap.insert(e.Path.View());
                }
            }
        }
        for (const std::string_view p : overCap) {
            path.assign(p);
            auto& times = *Page(site, path).ArrT;
            if (times.size() > kArrTCap) times.erase(times.begin(), times.end() - kArrTCap);
        }

        // Crawler fetches of pages.
        pass = kIngest;
        for (const uint32_t i : share.events[kIngest]) {
            at = i;
            const IngestEvent& e = scan.Ingest[i];
            path.assign(e.Path.View());
            auto& ingest = Need(site.Ingest, "the crawler fetches", host);
            auto it = ingest.find(path);
            if (it == ingest.end()) it = ingest.emplace(path, IngestDoc()).first;
            // A fetch entry stored as null is filled in here, unlike a null Ingest map, which
            // fails as damage.
            if (!it->second) it.value().emplace();
            IngestDoc& entry = *it.value();
            if (e.Time) {
                Lower(entry.First, e.Time.View());
                Raise(entry.Last, e.Time.View());
            }
            if (fresh.ingest[i]) {
                if (!entry.Bots) entry.Bots.emplace();
                Bump(*entry.Bots, e.Bot.View());
            }
        }

        // Crawler errors.
        pass = kErrors;
        for (const uint32_t i : share.events[kErrors]) {
            at = i;
            const ErrEvent& e = scan.Errors[i];
            Need(site.Errors, "the crawler errors", host)
                .push_back(ErrRow{e.Time.Opt(), e.Bot.Opt(), e.Path.Opt(), e.Status.Opt(), e.ServerError});
        }

        // Suspicious swarms.
        pass = kShadow;
        for (const uint32_t i : share.events[kShadow]) {
            at = i;
            const ShadowHit& s = scan.Shadow[i];
            Need(site.Shadow, "the swarm rows", host)
                .push_back(ShadowRow{s.Bucket.Opt(), s.Path.Opt(), s.Ips, s.Hits, s.Nets, s.InRange});
        }
    } catch (...) {
        // The exception stays in the share instead of leaving the worker. Changes made by earlier
        // events remain in the site, so a share with a failure holds a partly merged property.
        share.failedPass = pass;
        share.failedAt = at;
        share.failure = std::current_exception();
    }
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
    // The map is replaced as a whole below, so its entries may be moved out of it.
    auto& entries =
        const_cast<std::vector<std::pair<std::string, std::optional<StrList>>>&>(timeline.values_container());
    std::vector<Ref> refs(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& value = entries[i].second;
        Ref& r = refs[i];
        r.index = i;
        r.timed = value && !value->empty() && (*value)[0];
        r.head[0] = r.head[1] = 0;
        if (!r.timed) continue;
        r.time = *(*value)[0];
        // Big-endian packing makes comparing the two numbers the same as comparing the bytes in
        // order. For "2024-05-01T10:00:30Z" they hold "2024-05-01T10:00"; times that differ only
        // in their seconds tie here and are settled by the full compare in the sort.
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
        // std::sort does not keep equal elements in order, so the original index decides between
        // equal times.
        return a.index < b.index;
    });
    DocMap<std::optional<StrList>> kept;
    kept.reserve(kCiteTCap);
    // Needs more entries than the cap, which CapSite checks; with fewer, the unsigned subtraction
    // would wrap. With 12 entries and a cap of 10, say, it starts at 2 and drops the two oldest.
    for (size_t i = refs.size() - kCiteTCap; i < refs.size(); ++i) {
        auto& entry = entries[refs[i].index];
        // The time views in refs point into these texts, so moving them has to wait until the sort
        // is done.
        kept.insert_or_assign(std::move(entry.first), std::move(entry.second));
    }
    timeline = std::move(kept);
}

void CapSite(SiteDoc& site) {
    if (site.CiteT && site.CiteT->size() > kCiteTCap) CapTimeline(*site.CiteT);
    if (site.Errors && site.Errors->size() > kErrorsCap)
        site.Errors->erase(site.Errors->begin(), site.Errors->end() - kErrorsCap);
    if (site.Shadow && site.Shadow->size() > kShadowCap) {
        auto& rows = *site.Shadow;
        // Rows that are null or have no bucket come first and are therefore cut first; rows of the
        // same bucket keep their order. A list within its cap is not sorted at all.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return OptLess(a ? a->Bucket : std::nullopt, b ? b->Bucket : std::nullopt);
        });
        rows.erase(rows.begin(), rows.end() - kShadowCap);
    }
}

}  // namespace

Fresh CheckKeys(TarrowDoc& doc, const ScanResult& scan) {
    // The position in this array selects the name in kNames and the case in the switch below, so
    // all three must keep the same order.
    std::optional<StrList>* const lists[] = {&doc.SeenC, &doc.SeenR, &doc.SeenA, &doc.SeenF,
                                             &doc.SeenI, &doc.SeenE, &doc.SeenS};
    // Read as empty, a null list would count every event of its kind again.
    static constexpr const char* kNames[] = {
        "the list of seen citations",       "the list of seen rendered visits",
        "the list of seen arrivals",        "the list of seen forced citations",
        "the list of seen crawler fetches", "the list of seen crawler errors",
        "the list of seen swarm rows"};
    // All lists are checked before any worker starts, so a null one throws while the document is
    // still unchanged.
    for (size_t k = 0; k < std::size(lists); ++k)
        if (!*lists[k]) Damaged(kNames[k]);
    Fresh fresh;
    JsonCodec::ForEach(std::size(lists), [&](size_t k) {
        std::optional<StrList>& list = *lists[k];
        SeenSet set(&*list);
        switch (k) {
            case 0:
                fresh.cites = Flags(set, scan.Cites);
                break;
            case 1:
                fresh.renders = Flags(set, scan.Renders);
                break;
            case 2:
                fresh.arrivals = Flags(set, scan.Arrivals);
                break;
            case 3: {
                fresh.forced.assign(scan.Cites.size(), 0);
                size_t i = 0;
                // A citation without a note skips set.Add, so its key is not entered in SeenF. If
                // the same key comes later with a note, it can still count as a new forced
                // citation.
                for (const CiteEvent& e : scan.Cites) fresh.forced[i++] = e.Note && set.Add(e.Key.View());
                break;
            }
            case 4:
                fresh.ingest = Flags(set, scan.Ingest);
                break;
            case 5:
                fresh.errors = Flags(set, scan.Errors);
                break;
            default:
                fresh.shadow = Flags(set, scan.Shadow);
                break;
        }
        set.WriteBack(*list);
    });
    return fresh;
}

// Each share must point to a different SiteDoc. FoldShare catches the exceptions of its passes, so
// one damaged property does not stop the others, and the caller has to look at each share's
// failure afterwards.
void FoldShares(std::vector<Share>& shares, const ScanResult& scan, const Fresh& fresh) {
    JsonCodec::ForEach(shares.size(), [&](size_t i) { FoldShare(shares[i], scan, fresh); });
}

void CapSites(TarrowDoc& doc) {
    if (!doc.Sites) return;
    JsonCodec::ForEach(doc.Sites->size(), [&](size_t i) {
        auto& site = doc.Sites->nth(i).value();
        if (site) CapSite(*site);
    });
}

}  // namespace Tarrow::Core::Store::MergeParts
