// The figures of THE TARROW page: property rows and cards, citation events, engine totals, the
// page funnel and the daily trend.

#include "core/base/text.h"
#include "core/store/access.h"
#include "core/store/fill.h"
#include "core/store/store.h"
#include "core/store/text_order.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace Tarrow::Core::Store {

namespace {

// One entry of a citation timeline: [time, engine label, path].
struct Citation {
    // These are views into the document's own texts, so a Citation is good only while the document
    // lives and its timelines stay unchanged.
    std::string_view Time;
    std::string_view Label;
    std::string_view Path;  // empty when the entry has none
};

// An entry without a time or a label names no citation: it is passed over rather than failing
// the whole page on one damaged entry.
std::optional<Citation> CitationOf(const std::optional<StrList>& entry) {
    const std::string* time = At(entry, 0);
    const std::string* label = At(entry, 1);
    if (!time || !label) return std::nullopt;
    const std::string* path = At(entry, 2);
    return Citation{*time, *label, path ? std::string_view(*path) : std::string_view()};
}

// The first ten characters of a time text: its day.
std::string_view DayOf(std::string_view time) {
    // For plain ASCII, ten bytes are ten characters, so "2024-05-01T10:00" gives "2024-05-01" by a
    // plain cut. A byte of 0x80 or above among those ten belongs to a longer character, and
    // cutting by bytes could split it, so that case goes by code points.
    const size_t n = std::min<size_t>(time.size(), 10);
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(time[i]) >= 0x80) return Text::FirstCodePoints(time, 10);
    return time.substr(0, n);
}

// The cut is a text, and callers compare it with stored times as text, so both must be written in
// the same form. The product is taken in 64 bits, which holds any 32-bit number of days.
std::string Cut(int64_t days) {
    return UtcCut(std::chrono::seconds(days * 86400));
}

bool Verified(const std::string& label) {
    return Counted(label);
}

}  // namespace

// Passing no host filter takes in all the properties that ForEachSite visits. Sums run in 64 bits
// and are narrowed once per row, so a property with many pages can't overflow on the way.
std::vector<SiteRow> SiteList(const TarrowDoc& doc) {
    std::vector<SiteRow> rows;
    ForEachSite(doc, std::nullopt, [&](const std::string& host, const SiteDoc& site) {
        SiteRow& row = rows.emplace_back();
        row.Host = host;
        row.LastScan = site.LastScan;
        row.FirstEvent = site.FirstEvent;
        row.LastEvent = site.LastEvent;
        row.Lines = site.Lines;
        int64_t cites = 0, visits = 0;
        for (const auto& [path, page] : Or(site.Pages)) {
            cites += Sum(Or(page).Cites);
            visits += Or(page).Visits;
        }
        row.Citations = Sat32(cites);
        row.Visits = Sat32(visits);
        row.Pages = Sat32(static_cast<int64_t>(Or(site.Pages).size()));
    });
    // Most cited first. Hosts are map keys and so differ, which makes the name a full tie-break:
    // two properties with 5 citations come out in name order.
    std::stable_sort(rows.begin(), rows.end(), [](const SiteRow& a, const SiteRow& b) {
        if (a.Citations != b.Citations) return a.Citations > b.Citations;
        return a.Host < b.Host;
    });
    return rows;
}

// Works in two passes: one thread collects pointers to the pages, then the rows are filled from
// them on several threads. The rows keep the order in which the pages were collected, whichever
// thread ends first.
std::vector<PageRow> Rows(const TarrowDoc& doc, const HostFilter& hosts) {
    struct Ref {
        const std::string* Host;
        const std::string* Path;
        const PageDoc* Page;
    };
    // The addresses point into the document, or to what Or returns for a page slot without a
    // value, so the document must not change until the rows are filled.
    std::vector<Ref> refs;
    ForEachSite(doc, hosts, [&](const std::string& host, const SiteDoc& site) {
        for (const auto& [path, slot] : Or(site.Pages)) refs.push_back(Ref{&host, &path, &Or(slot)});
    });
    // The list gets its full size before any thread starts. Each index is then written by one
    // thread and nothing is reallocated, so no lock is needed. With 10,000 pages there are 10000 /
    // 4096 = 2 parts: 0 to 4999 and 5000 to 9999.
    std::vector<PageRow> rows(refs.size());
    FillInParts(refs.size(), [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const PageDoc& page = *refs[i].Page;
            PageRow& row = rows[i];
            row.Host = *refs[i].Host;
            row.Path = *refs[i].Path;
            row.Cites = Or(page.Cites);
            row.Total = Sum(page.Cites);
            row.Visits = page.Visits;
            row.Clicks = page.Clicks;
            row.Impr = page.Impr;
            row.Pos = page.Pos;
        }
    });
    return rows;
}

// Throws for a host the store doesn't have, so a caller with unchecked names must test them first,
// as Engines does.
Card CardData(const TarrowDoc& doc, const std::string& host) {
    const auto& sites = Or(doc.Sites);
    const auto it = sites.find(host);
    if (it == sites.end()) throw std::invalid_argument("There is no property \"" + host + "\" in the store.");
    const SiteDoc& site = Or(it->second);
    const std::string week = Cut(7);
    const std::string day = UtcCut(std::chrono::hours(24));

    Card card;
    card.Host = host;
    card.LastScan = site.LastScan;
    // The all-time counts come from the page records, while the week and day counts below come
    // from the timeline. They are separate sources, so one can't be worked out from the other.
    int64_t visits = 0, arrivals = 0, cited = 0;
    for (const auto& [path, slot] : Or(site.Pages)) {
        const PageDoc& page = Or(slot);
        for (const auto& [label, n] : Or(page.Cites)) AddTo(card.AllTime, label, n);
        // A citation under any label makes the page cited, but arrivals count only under labels
        // that pass Verified.
        if (Sum(page.Cites) > 0) ++cited;
        visits += page.Visits;
        arrivals += SumIf(page.Arr, Verified);
    }
    for (const auto& [key, entry] : Or(site.CiteT)) {
        const auto c = CitationOf(entry);
        if (!c) continue;
        // The two tests are independent: a citation that passes the day cut normally passes the
        // week cut too and is counted in both. A time equal to the cut is inside.
        if (c->Time >= week) AddTo(card.Week, c->Label, 1);
        if (c->Time >= day) AddTo(card.Day, c->Label, 1);
    }
    card.ExtRefs = Or(site.ExtRefs);
    card.Lines = site.Lines;
    // These read the maps filled by the two loops above, so they must come after them.
    card.Verified = SumIf(card.AllTime, Verified);
    card.VerifiedWeek = SumIf(card.Week, Verified);
    card.CitedPages = Sat32(cited);
    card.Visits = Sat32(visits);
    card.Files = Sat32(static_cast<int64_t>(Or(site.Files).size()));
    card.Arrivals = Sat32(arrivals);
    return card;
}

// Returns the newest citations first, at most `cap` of them; a cap of zero or less gives an empty
// list.
std::vector<EventRow> Events(const TarrowDoc& doc, const HostFilter& hosts, int32_t cap) {
    // The timelines hold up to 60,000 citations per property and only `cap` rows are returned:
    // the citations are picked and ordered through small keys of their times, and only the kept
    // ones are made into rows.
    std::vector<std::pair<const std::string*, const DocMap<std::optional<StrList>>*>> timelines;
    // An upper bound for the reserve below, since damaged entries are counted here but make no
    // slot.
    size_t count = 0;
    ForEachSite(doc, hosts, [&](const std::string& host, const SiteDoc& site) {
        timelines.emplace_back(&host, &Or(site.CiteT));
        count += timelines.back().second->size();
    });
    struct Slot {
        TextKey Key;
        const std::optional<StrList>* Entry;
        uint32_t Host;  // place in timelines
        uint32_t At;    // place in document order, which breaks ties of time as a stable sort would
        // Reads the time without a check. That holds because a slot is made only for an entry
        // CitationOf accepted, which has a time.
        std::string_view Time() const { return *(**Entry)[0]; }
    };
    std::vector<Slot> slots;
    slots.reserve(count);
    for (uint32_t h = 0; h < timelines.size(); ++h)
        for (const auto& [key, entry] : *timelines[h].second)
            if (const auto c = CitationOf(entry))
                slots.push_back(Slot{KeyOf(c->Time), &entry, h, static_cast<uint32_t>(slots.size())});
    // At differs for every slot, so no two slots compare equal. That lets the unstable nth_element
    // and sort below give one fixed result: of two citations with the same time, the one met first
    // in the document comes first.
    const auto later = [](const Slot& a, const Slot& b) {
        const auto order = CompareKeyed(a.Key, a.Time(), b.Key, b.Time());
        return order != 0 ? order > 0 : a.At < b.At;
    };
    // A negative cap is raised to 0 before the conversion; as a size_t it would turn into a huge
    // number and return everything.
    const size_t n = std::min(slots.size(), static_cast<size_t>(std::max(cap, 0)));
    // Moves the n latest slots to the front in no set order, so that the full sort after the
    // resize handles n slots and not the whole timeline. When all are kept there is nothing to
    // pick.
    if (n < slots.size())
        std::nth_element(slots.begin(), slots.begin() + static_cast<ptrdiff_t>(n), slots.end(), later);
    slots.resize(n);
    std::sort(slots.begin(), slots.end(), later);
    std::vector<EventRow> rows;
    rows.reserve(n);
    for (const Slot& slot : slots) {
        const Citation c = *CitationOf(*slot.Entry);
        rows.push_back(EventRow{std::string(c.Time), *timelines[slot.Host].first, std::string(c.Label),
                                std::string(c.Path), Counted(c.Label)});
    }
    return rows;
}

// Builds a card per property and adds them up. A filtered host missing from the store is skipped,
// because CardData would throw on it.
EngineTotals Engines(const TarrowDoc& doc, const HostFilter& hosts) {
    std::vector<Card> cards;
    auto add = [&](const std::string& host) {
        if (Or(doc.Sites).contains(host)) cards.push_back(CardData(doc, host));
    };
    if (hosts) {
        for (const std::string& host : *hosts) add(host);
    } else {
        for (const auto& [host, site] : Or(doc.Sites)) add(host);
    }
    return SumCards(cards);
}

// Labels are merged by name: 3 under a label in one card and 2 under it in another give 5. An
// empty list gives empty totals.
EngineTotals SumCards(const std::vector<Card>& cards) {
    EngineTotals totals;
    for (const Card& card : cards) {
        for (const auto& [label, n] : card.AllTime) AddTo(totals.AllTime, label, n);
        for (const auto& [label, n] : card.Week) AddTo(totals.Week, label, n);
        for (const auto& [label, n] : card.Day) AddTo(totals.Day, label, n);
    }
    return totals;
}

// Known pages are the union of page records and fetched paths: 10 records and 4 fetched paths, one
// of them without a record, give 11 known and 4 crawled. Visited is counted among cited pages, so
// it can't exceed cited; cited pages need not have been crawled.
Funnel GetFunnel(const TarrowDoc& doc, const HostFilter& hosts) {
    int64_t known = 0, crawled = 0, cited = 0, visited = 0;
    ForEachSite(doc, hosts, [&](const std::string&, const SiteDoc& site) {
        const auto& pages = Or(site.Pages);
        const auto& ingest = Or(site.Ingest);
        known += static_cast<int64_t>(pages.size());
        for (const auto& [path, fetches] : ingest)
            if (!pages.contains(path)) ++known;
        crawled += static_cast<int64_t>(ingest.size());
        for (const auto& [path, slot] : pages) {
            const PageDoc& page = Or(slot);
            if (Sum(page.Cites) < 1) continue;
            ++cited;
            if (page.Visits > 0) ++visited;
        }
    });
    return Funnel{Sat32(known), Sat32(crawled), Sat32(cited), Sat32(visited)};
}

// Gives one row per day that has a citation, earliest day text first because the map is ordered. A
// day without citations gets no row, so a chart must fill the gaps itself.
std::vector<TrendRow> Trend(const TarrowDoc& doc, const HostFilter& hosts, int32_t days) {
    const std::string cut = Cut(days);
    // The transparent comparison lets find take a string_view, so a string is made only for a new
    // day.
    std::map<std::string, Counts, std::less<>> byDay;
    // Timelines run mostly in time order, so a citation's day is most often the one before it.
    std::string_view lastDay;
    // Inserting into a std::map moves no existing element, so this pointer and the view of the key
    // stay valid as days are added, also from one property to the next. Three citations on the
    // 1st, 1st and 2nd cost two lookups.
    Counts* last = nullptr;
    ForEachSite(doc, hosts, [&](const std::string&, const SiteDoc& site) {
        for (const auto& [key, entry] : Or(site.CiteT)) {
            const auto c = CitationOf(entry);
            if (!c || c->Time < cut) continue;
            const std::string_view day = DayOf(c->Time);
            if (!last || day != lastDay) {
                auto it = byDay.find(day);
                if (it == byDay.end()) it = byDay.emplace(std::string(day), Counts()).first;
                lastDay = it->first;
                last = &it->second;
            }
            AddTo(*last, c->Label, 1);
        }
    });
    std::vector<TrendRow> rows;
    rows.reserve(byDay.size());
    for (auto& [day, counts] : byDay) {
        TrendRow& row = rows.emplace_back();
        row.Day = day;
        // The total must be taken before the counts are moved out on the next line.
        row.Total = Sum(counts);
        row.ByEngine = std::move(counts);
    }
    return rows;
}

}  // namespace Tarrow::Core::Store
