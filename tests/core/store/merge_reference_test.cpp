// The merge against a plain reference of it, on a generated document at its caps: seen lists
// with and without repeats, a citation timeline with tied and absent times, full error, swarm
// and arrival lists. The saved texts must be the same byte for byte.

#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/store/json.h"
#include "core/store/store.h"

#include <tsl/ordered_set.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace Tarrow::Core;

namespace {

// A linear congruential generator whose state wraps modulo 2^64, so a fixed seed gives the same
// document and scan on every run.
struct Rng {
    uint64_t s;
    uint64_t Next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat with short periods, so the top 31 are handed
        // out.
        return s >> 33;
    }
    // `n` must not be zero, since it is the divisor.
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
};

// A 32-hex key like the engine's, or a short one now and then.
std::string Key(uint64_t i) {
    // 0, 97 and 194 give "k0", "k97" and "k194". The others print 32 digits plus the terminator,
    // which fit the buffer. The multiplier is odd, so different numbers give different keys.
    if (i % 97 == 0) return "k" + std::to_string(i);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx%016llx",
                  static_cast<unsigned long long>(i * 0x9E3779B97F4A7C15ull),
                  static_cast<unsigned long long>(i ^ 0x5bd1e995ull));
    return buf;
}

// Few distinct times, so that many entries tie.
std::string TimeOf(Rng& rng) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2024-0%zu-1%zuT10:00:00", 1 + rng.Below(9), rng.Below(10));
    return buf;
}

const char* kHosts[] = {"a.com", "b.org", "c.net"};

std::string PathOf(Rng& rng) {
    return "/p" + std::to_string(rng.Below(300));
}

// The stored keys: `size` keys numbered from `from`, with repeats and nulls when `messy`.
StrList Stored(uint64_t from, size_t size, bool messy) {
    // Room for the null and the repeat that `messy` adds, neither of which raises the number of
    // distinct keys.
    StrList list;
    list.reserve(size + 2);
    for (uint64_t i = 0; i < size; ++i) list.emplace_back(Key(from + i));
    if (messy) {
        // Needs at least ten keys in the list. The repeat appended next equals the fourth key from
        // the front, so a reader that keeps the first occurrence leaves it among the oldest.
        list.insert(list.begin() + 10, std::nullopt);
        list.push_back(Key(from + 3));
    }
    return list;
}

// Fills the lists to just under or exactly at their caps, so that the events of `Scan` push them
// over and the trimming has work to do. SeenS is left as `Blank` made it.
TarrowDoc Generated() {
    Rng rng{7};
    TarrowDoc doc = Store::Blank();
    *doc.SeenC = Stored(0, Store::kSeenCap - 500, true);
    *doc.SeenR = Stored(1000000, 5000, false);
    *doc.SeenA = Stored(2000000, 3000, true);
    doc.SeenF->clear();  // an empty list
    *doc.SeenI = Stored(4000000, 2000, false);
    *doc.SeenE = Stored(5000000, Store::kSeenCap, false);
    for (const char* host : kHosts) {
        SiteDoc& site = Store::Site(doc, host);
        site.Lines = 1;
        for (size_t i = 0; i < Store::kCiteTCap - 700; ++i) {
            // Of every 50 entries one is an empty list, one has a null time and one is null
            // altogether. All three count as having no time when the timeline is sorted.
            std::optional<StrList> v;
            if (i % 50 == 1)
                v = StrList{};
            else if (i % 50 == 2)
                v = StrList{std::nullopt, "ChatGPT", "/"};
            else if (i % 50 != 3)
                v = StrList{TimeOf(rng), "ChatGPT", PathOf(rng)};
            site.CiteT->insert_or_assign(Key(6000000 + i), std::move(v));
        }
        for (size_t i = 0; i < Store::kErrorsCap - 5; ++i)
            site.Errors->push_back(ErrRow{TimeOf(rng), "GPTBot", PathOf(rng), "404", false});
        for (size_t i = 0; i < Store::kShadowCap - 3; ++i)
            site.Shadow->push_back(
                ShadowRow{"2024-05-0" + std::to_string(rng.Below(9)), PathOf(rng), 10, 12, 3, 1});
        for (int p = 0; p < 20; ++p) {
            PageDoc& page = Store::Page(site, "/p" + std::to_string(p));
            // Page 0 starts at the cap and page 19 starts 19 below it, so pages go over after
            // different numbers of arrivals.
            for (size_t i = 0; i < Store::kArrTCap - static_cast<size_t>(p); ++i)
                page.ArrT->push_back(StrList{TimeOf(rng), "Perplexity"});
        }
    }
    return doc;
}

// Events of every keyed kind: new keys, keys stored long ago or lately, repeats within the scan.
ScanResult Scan() {
    Rng rng{11};
    ScanResult r;
    // `stored` is the first key number of the kind's stored list. Half of the draws, cases 3 to 5,
    // fall to the default and are meant as new keys.
    auto key = [&](uint64_t stored) {
        switch (rng.Below(6)) {
            case 0:
                return Key(stored + rng.Below(600));  // among the oldest stored
            case 1:
                return Key(stored + 1500 + rng.Below(50));  // stored, not the oldest
            case 2:
                return Key(9000000 + rng.Below(400));  // repeated within the scan
            default:
                return Key(10000000 + rng.Next());
        }
    };
    for (int i = 0; i < 6000; ++i) {
        const char* host = kHosts[rng.Below(3)];
        const std::string path = PathOf(rng);
        const std::string t = TimeOf(rng);
        const bool noTime = rng.Below(20) == 0;
        const char* note = rng.Below(4) == 0 ? "url carried tracking parameters" : nullptr;
        // One in ten takes a number from the timeline's range. Those below the cap less 700
        // replace an entry that is already there, the rest add one.
        std::string k = rng.Below(10) == 0 ? Key(6000000 + rng.Below(Store::kCiteTCap)) : key(0);
        r.Cites.push_back({k, host, path, "ChatGPT", "1.2.3.4", noTime ? Str() : Str(t), note});
        // Now and then a property the document does not hold yet, first reached in a later pass.
        auto other = [&](const char* late) { return rng.Below(40) == 0 ? late : host; };
        r.Renders.push_back({key(1000000), other("late-r.io"), path, "5.6.7.8", t});
        r.Arrivals.push_back({key(2000000), other("late-a.io"), "/p" + std::to_string(rng.Below(20)),
                              "Perplexity", rng.Below(10) ? Str(t) : Str()});
        r.Ingest.push_back({key(4000000), other("late-i.io"), path, "GPTBot", noTime ? Str() : Str(t)});
        r.Errors.push_back({key(5000000), other("late-e.io"), path, "GPTBot", "404", t, false});
        if (i % 10 == 0)
            r.Shadow.push_back({key(3000000), other("late-s.io"), "2024-05-0" + std::to_string(rng.Below(9)),
                                path, 1, 2, 3, 4});
    }
    return r;
}

// The merge of the keyed kinds written as plainly as it can be.
struct RefSeen {
    // Insertion order is age order here. Inserting a key again leaves it where it first stood, so
    // a repeat does not make it any younger.
    tsl::ordered_set<std::string> keys;
    explicit RefSeen(const std::optional<StrList>& stored) {
        if (stored)
            for (const auto& k : *stored)
                if (k) keys.insert(*k);
    }
    // True when the key was not there yet. Nothing is dropped while events come in, so a stored
    // key about to fall off the end still counts as a repeat for the whole scan.
    bool Add(std::string_view k) { return keys.insert(std::string(k)).second; }
    StrList Tail() const {
        StrList out;
        // With three keys over the cap, `skip` is 3 and the three oldest are left out.
        const size_t skip = keys.size() > Store::kSeenCap ? keys.size() - Store::kSeenCap : 0;
        for (size_t i = skip; i < keys.size(); ++i) out.emplace_back(keys.nth(i)[0]);
        return out;
    }
};

void Bump(std::optional<DocMap<int32_t>>& map, const std::string& key) {
    ++(*map)[key];
}

bool TimeLess(const std::optional<StrList>& a, const std::optional<StrList>& b) {
    const OptString ta = a && !a->empty() ? (*a)[0] : std::nullopt;
    const OptString tb = b && !b->empty() ? (*b)[0] : std::nullopt;
    // An absent time sorts before a present one, and two absent times tie. Returning true for both
    // orders of a pair would break the strict ordering that the sort needs.
    if (!ta || !tb) return !ta && tb;
    return *ta < *tb;
}

// Works in one pass per kind, then trims. The order of passes matters: sites and pages are made on
// first use, so moving a pass can change the order in which they enter the document.
MergeResult Reference(TarrowDoc& doc, const ScanResult& scan) {
    MergeResult res;
    RefSeen c(doc.SeenC), rr(doc.SeenR), a(doc.SeenA), f(doc.SeenF), in(doc.SeenI), e(doc.SeenE),
        s(doc.SeenS);
    std::set<std::string> touched;
    for (const CiteEvent& ev : scan.Cites) {
        SiteDoc& site = Store::Site(doc, ev.Host.String());
        // The timeline and the first and last times are updated before the key is checked, so a
        // repeated citation still refreshes them and still marks its host as touched.
        if (ev.Time) {
            const std::string t = ev.Time.String();
            site.CiteT->insert_or_assign(ev.Key.String(), StrList{t, ev.Engine.Opt(), ev.Path.Opt()});
            // The times share one fixed-width layout, so comparing the text compares the moments.
            if (!site.FirstEvent || *site.FirstEvent > t) site.FirstEvent = t;
            if (!site.LastEvent || *site.LastEvent < t) site.LastEvent = t;
            touched.insert(ev.Host.String());
        }
        if (c.Add(ev.Key.View())) {
            ++res.NewC;
            Bump(Store::Page(site, ev.Path.String()).Cites, ev.Engine.String());
            touched.insert(ev.Host.String());
        } else {
            ++res.DupC;
        }
    }
    for (const RenderEvent& ev : scan.Renders) {
        // The key is checked before the site is looked up, so a repeated render creates neither a
        // site nor a page.
        if (!rr.Add(ev.Key.View())) {
            ++res.DupR;
            continue;
        }
        ++res.NewR;
        ++Store::Page(Store::Site(doc, ev.Host.String()), ev.Path.String()).Visits;
        touched.insert(ev.Host.String());
    }
    for (const CiteEvent& ev : scan.Cites) {
        // The note is tested first, so a citation without one does not use up its key and a later
        // one with the same key and a note still counts. This pass leaves `touched` alone.
        if (!ev.Note || !f.Add(ev.Key.View())) continue;
        PageDoc& page = Store::Page(Store::Site(doc, ev.Host.String()), ev.Path.String());
        Bump(page.Forced, ev.Engine.String());
        Bump(page.ForcedWhy, ev.Note.String());
        ++res.NewF;
    }
    for (const ArrivalEvent& ev : scan.Arrivals) {
        if (!a.Add(ev.Key.View())) {
            ++res.DupA;
            continue;
        }
        ++res.NewA;
        PageDoc& page = Store::Page(Store::Site(doc, ev.Host.String()), ev.Path.String());
        Bump(page.Arr, ev.Engine.String());
        // An arrival without a time is still counted, but gets no row in the list.
        if (ev.Time && !ev.Time.empty()) page.ArrT->push_back(StrList{ev.Time.String(), ev.Engine.Opt()});
        touched.insert(ev.Host.String());
    }
    for (const IngestEvent& ev : scan.Ingest) {
        // Unlike renders, the site, the entry and its time span are made or widened even for a
        // repeated key. The bot count and `touched` change for new keys alone.
        SiteDoc& site = Store::Site(doc, ev.Host.String());
        auto& entry = (*site.Ingest)[ev.Path.String()];
        if (!entry) entry.emplace();
        if (ev.Time) {
            const std::string t = ev.Time.String();
            if (!entry->First || *entry->First > t) entry->First = t;
            if (!entry->Last || *entry->Last < t) entry->Last = t;
        }
        if (in.Add(ev.Key.View())) {
            ++res.NewI;
            Bump(entry->Bots, ev.Bot.String());
            touched.insert(ev.Host.String());
        }
    }
    for (const ErrEvent& ev : scan.Errors) {
        if (!e.Add(ev.Key.View())) continue;
        ++res.NewE;
        Store::Site(doc, ev.Host.String())
            .Errors->push_back(
                ErrRow{ev.Time.Opt(), ev.Bot.Opt(), ev.Path.Opt(), ev.Status.Opt(), ev.ServerError});
        touched.insert(ev.Host.String());
    }
    for (const ShadowHit& ev : scan.Shadow) {
        if (!s.Add(ev.Key.View())) continue;
        ++res.NewS;
        Store::Site(doc, ev.Host.String())
            .Shadow->push_back(
                ShadowRow{ev.Bucket.Opt(), ev.Path.Opt(), ev.Ips, ev.Hits, ev.Nets, ev.InRange});
        touched.insert(ev.Host.String());
    }
    // Capped here, once all passes are done, because `Add` has to see the full sets until then.
    doc.SeenC = c.Tail(), doc.SeenR = rr.Tail(), doc.SeenA = a.Tail(), doc.SeenF = f.Tail();
    doc.SeenI = in.Tail(), doc.SeenE = e.Tail(), doc.SeenS = s.Tail();

    for (auto it = doc.Sites->begin(); it != doc.Sites->end(); ++it) {
        SiteDoc& site = *it.value();
        // A timeline within its cap keeps its order; one that is over ends up sorted by time.
        if (site.CiteT->size() > Store::kCiteTCap) {
            std::vector<std::pair<std::string, std::optional<StrList>>> all(site.CiteT->begin(),
                                                                            site.CiteT->end());
            // Entries without a time come first and are dropped first. The sort must be stable:
            // among equal times the earlier inserted go first, and the many ties would otherwise
            // make the survivors arbitrary.
            std::stable_sort(all.begin(), all.end(),
                             [](const auto& x, const auto& y) { return TimeLess(x.second, y.second); });
            site.CiteT->clear();
            for (size_t i = all.size() - Store::kCiteTCap; i < all.size(); ++i) site.CiteT->insert(all[i]);
        }
        // Cut from the front in order of appending, without regard to the times in the rows.
        if (site.Errors->size() > Store::kErrorsCap)
            site.Errors->erase(site.Errors->begin(), site.Errors->end() - Store::kErrorsCap);
        // Sorted by bucket before the cut, so the rows lost are those of the earliest buckets, and
        // within one bucket those appended first.
        if (site.Shadow->size() > Store::kShadowCap) {
            std::vector<ShadowRow> rows;
            for (const auto& row : *site.Shadow) rows.push_back(*row);
            std::stable_sort(rows.begin(), rows.end(),
                             [](const ShadowRow& x, const ShadowRow& y) { return x.Bucket < y.Bucket; });
            site.Shadow->assign(rows.end() - Store::kShadowCap, rows.end());
        }
        for (auto pt = site.Pages->begin(); pt != site.Pages->end(); ++pt) {
            auto& arrT = *pt.value()->ArrT;
            if (arrT.size() > Store::kArrTCap) arrT.erase(arrT.begin(), arrT.end() - Store::kArrTCap);
        }
    }
    // The set yields each host once and in sorted order, which the comparison of `Hosts` relies
    // on.
    res.Hosts.assign(touched.begin(), touched.end());
    return res;
}

}  // namespace

TEST(MergeReference, GeneratedDocumentAtItsCapsSavesTheSameText) {
    Clock::SetFixed(*Time::ParseIso("2024-05-01T12:00:00"), std::chrono::hours(2));
    TarrowDoc doc = Generated();
    // Copied before the merge, so both sides start from the same document.
    TarrowDoc ref = doc;
    const ScanResult scan = Scan();
    const MergeResult got = Store::Merge(doc, scan);
    const MergeResult want = Reference(ref, scan);
    // Reset ahead of the checks, since a failing ASSERT returns from the test at once.
    Clock::Reset();

    EXPECT_EQ(got.Hosts, want.Hosts);
    EXPECT_EQ(std::tie(got.NewC, got.DupC, got.NewR, got.DupR, got.NewA, got.DupA, got.NewF, got.NewI,
                       got.NewE, got.NewS),
              std::tie(want.NewC, want.DupC, want.NewR, want.DupR, want.NewA, want.DupA, want.NewF, want.NewI,
                       want.NewE, want.NewS));
    // The case reaches every cap it is meant to.
    EXPECT_EQ(ref.SeenC->size(), Store::kSeenCap);
    EXPECT_EQ(ref.SeenE->size(), Store::kSeenCap);
    EXPECT_EQ(ref.Sites->at("a.com")->CiteT->size(), Store::kCiteTCap);
    EXPECT_EQ(ref.Sites->at("b.org")->Errors->size(), Store::kErrorsCap);
    EXPECT_EQ(ref.Sites->at("c.net")->Shadow->size(), Store::kShadowCap);
    // The three generated hosts plus the five "late-" ones, one for each kind of event other than
    // citations.
    EXPECT_EQ(ref.Sites->size(), 8u);
    EXPECT_GT(want.DupC, 0);
    EXPECT_GT(want.NewF, 0);

    const std::string a = Json::Write(doc), b = Json::Write(ref);
    // Must stop the test on a difference: `mismatch` below walks `b` for the length of `a`.
    ASSERT_EQ(a.size(), b.size());
    // Compared as a bool so that a failure prints an offset and not two whole documents.
    EXPECT_TRUE(a == b) << "the texts first differ at byte "
                        << std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
}
