// The trend report's movements: pages rising and fading, first-ever citations, pages that
// fan-outs fetch together, and the subjects behind the fan-outs.

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"
#include "core/store/trends_internal.h"

#include <tsl/ordered_map.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace Tarrow::Core::Store::TrendParts {

namespace {

using std::chrono::days;

constexpr size_t kMovesCap = 6;
constexpr size_t kFirstPagesCap = 8;
constexpr size_t kPairsCap = 8;
constexpr size_t kSubjectsCap = 8;

std::optional<Time::Instant> ReadDate(std::string_view text) {
    return Format::ParseDate(text, Culture::Invariant());
}

// Two page numbers in one key; the table's buckets take the hash's low bits, so both halves
// are mixed into them.
struct PairHash {
    size_t operator()(uint64_t key) const noexcept {
        const unsigned __int128 r = static_cast<unsigned __int128>(key) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64));
    }
};

// Keeps the first `cap` of the indices, by count descending, equal counts in index order (the
// order first seen); sorts only what it keeps.
template <class Count>
void KeepTop(std::vector<size_t>& kept, size_t cap, Count count) {
    const size_t n = std::min(kept.size(), cap);
    std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n), kept.end(),
                      [&](size_t a, size_t b) { return count(a) != count(b) ? count(a) > count(b) : a < b; });
    kept.resize(n);
}

template <class T>
void Cap(std::vector<T>& list, size_t cap) {
    if (list.size() > cap) list.resize(cap);
}

}  // namespace

void PageMoves(const std::vector<CiteRow>& rows, TrendReport& report) {
    const auto first = ReadDate(report.FirstDay);
    const auto last = ReadDate(report.LastDay);
    if (!first || !last || *last - *first < days(45)) return;
    DocMap<int32_t> recent, prior;  // page -> citations, in order of the page's first such row
    for (const CiteRow& row : rows) {
        const auto age = *last - row.Time;  // rows of the last day itself are slightly negative
        if (age <= days(30))
            AddTo(recent, row.Path, 1);
        else if (age <= days(60))
            AddTo(prior, row.Path, 1);
    }
    std::vector<PageMove> pages;
    for (const auto& [path, n] : recent) pages.push_back({path, n, 0});
    for (const auto& [path, n] : prior)
        if (!recent.contains(path)) pages.push_back({path, 0, 0});
    for (PageMove& page : pages)
        if (const auto it = prior.find(page.Path); it != prior.end()) page.Prior = it->second;

    auto change = [](const PageMove& p) { return int64_t(p.Recent) - p.Prior; };
    for (const PageMove& page : pages) {
        if (change(page) > 0) report.Rising.push_back(page);
        if (change(page) < 0) report.Fading.push_back(page);
    }
    std::stable_sort(report.Rising.begin(), report.Rising.end(),
                     [&](const PageMove& a, const PageMove& b) { return change(a) > change(b); });
    std::stable_sort(report.Fading.begin(), report.Fading.end(),
                     [&](const PageMove& a, const PageMove& b) { return change(a) < change(b); });
    Cap(report.Rising, kMovesCap);
    Cap(report.Fading, kMovesCap);
}

void FirstEver(const std::vector<CiteRow>& rows, TrendReport& report) {
    const auto last = ReadDate(report.LastDay);
    if (!last) return;
    const Time::Instant cut = *last - days(14);

    // Walking the rows by day keeps, for each family and page, its least day, and meets them in
    // the order of that day and then of the first row on it. One pass finds the same: the least
    // day and its first row.
    struct First {
        std::string_view Day;
        size_t Row = 0;
    };
    using Firsts = tsl::ordered_map<std::string_view, First, DocKeyHash>;
    Firsts familyFirst, pageFirst;
    const auto keep = [](Firsts& firsts, std::string_view key, std::string_view day, size_t row) {
        auto [slot, added] = firsts.try_emplace(key, First{day, row});
        if (!added && day < slot->second.Day) slot.value() = First{day, row};
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        keep(familyFirst, rows[i].Family, rows[i].Day, i);
        keep(pageFirst, rows[i].Path, rows[i].Day, i);
    }
    std::unordered_map<std::string_view, bool> recentDay;  // many pages share a first day
    auto recent = [&](std::string_view day) {
        const auto [slot, added] = recentDay.emplace(day, false);
        if (added) {
            const auto at = ReadDate(day);
            slot->second = at && *at >= cut;
        }
        return slot->second;
    };
    // The recent ones, in the order the walk by day meets them.
    const auto met = [&](const Firsts& firsts) {
        std::vector<std::pair<std::string_view, First>> kept;
        for (const auto& [key, first] : firsts)
            if (recent(first.Day)) kept.emplace_back(key, first);
        std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
            return a.second.Day != b.second.Day ? a.second.Day < b.second.Day : a.second.Row < b.second.Row;
        });
        return kept;
    };
    const Culture& culture = Culture::Current();

    std::vector<FirstCitation> engines, pages;
    for (const auto& [family, first] : met(familyFirst))
        engines.push_back(
            {"engine: " + std::string(family) + " \u2014 first citation", std::string(first.Day)});
    for (const auto& [path, first] : met(pageFirst))
        pages.push_back({"page: " + std::string(path), std::string(first.Day)});
    std::stable_sort(engines.begin(), engines.end(), [&](const FirstCitation& a, const FirstCitation& b) {
        return culture.Less(a.Day, b.Day);
    });
    std::stable_sort(pages.begin(), pages.end(), [&](const FirstCitation& a, const FirstCitation& b) {
        return culture.Less(b.Day, a.Day);
    });
    Cap(pages, kFirstPagesCap);
    report.FirstEver = std::move(engines);
    std::move(pages.begin(), pages.end(), std::back_inserter(report.FirstEver));
}

void Pairs(const FanOutRefs& fanouts, TrendReport& report) {
    // Pages by number, numbered once in ordinal order, so that a pair is two numbers and each
    // fan-out's pages are numbers in the pair order.
    tsl::ordered_map<std::string_view, uint32_t, DocKeyHash> number;
    for (const FanOut* fanout : fanouts)
        for (const std::string& page : fanout->Pages)
            if (page != "/") number.emplace(page, 0);
    std::vector<std::string_view> byRank;
    byRank.reserve(number.size());
    for (const auto& entry : number) byRank.push_back(entry.first);
    std::sort(byRank.begin(), byRank.end());
    for (uint32_t rank = 0; rank < byRank.size(); ++rank) number.find(byRank[rank]).value() = rank;

    std::vector<std::vector<uint32_t>> sets;  // per fan-out, its distinct page numbers ascending
    sets.reserve(fanouts.size());
    std::vector<int32_t> fetched(byRank.size(), 0);  // per page, the fan-outs that took it
    for (const FanOut* each : fanouts) {
        const FanOut& fanout = *each;
        std::vector<uint32_t>& pages = sets.emplace_back();
        for (const std::string& page : fanout.Pages)
            if (page != "/") pages.push_back(number.find(page)->second);
        std::sort(pages.begin(), pages.end());
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
        for (uint32_t page : pages) ++fetched[page];
    }

    // The pairs of the pages that `keep` admits: (first << 32 | second) -> fan-outs, in the order
    // each pair was first counted; then the kept ones, most fan-outs first.
    using Counts = tsl::ordered_map<uint64_t, int32_t, PairHash>;
    const auto count = [&](const std::vector<char>& keep) {
        Counts counts;
        std::vector<uint32_t> pages;
        for (const std::vector<uint32_t>& set : sets) {
            pages.clear();
            for (uint32_t page : set)
                if (keep[page]) pages.push_back(page);
            for (size_t i = 0; i < pages.size(); ++i)
                for (size_t j = i + 1; j < pages.size(); ++j) {
                    int32_t& n = counts[uint64_t(pages[i]) << 32 | pages[j]];
                    n = Sat32(int64_t(n) + 1);
                }
        }
        return counts;
    };
    const auto ranked = [](const Counts& counts) {
        const auto& values = counts.values_container();
        std::vector<size_t> kept;
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i].second >= 2) kept.push_back(i);
        KeepTop(kept, kPairsCap, [&](size_t i) { return values[i].second; });
        return kept;
    };

    // A pair is in no more fan-outs than either of its pages. The pairs of the most fetched pages
    // give a count that the kept pairs reach; only pages fetched at least that often can be in
    // them. Leaving the other pages out keeps the order in which the rest were first counted, and
    // spares counting the pairs of long bursts one by one.
    constexpr size_t kProbe = 64;
    std::vector<uint32_t> often(byRank.size());
    for (uint32_t page = 0; page < often.size(); ++page) often[page] = page;
    const size_t probe = std::min(often.size(), kProbe);
    std::partial_sort(often.begin(), often.begin() + static_cast<std::ptrdiff_t>(probe), often.end(),
                      [&](uint32_t a, uint32_t b) { return fetched[a] > fetched[b]; });
    std::vector<char> keep(byRank.size(), 0);
    for (size_t k = 0; k < probe; ++k) keep[often[k]] = 1;
    int32_t least = 2;
    {
        const Counts counts = count(keep);
        const std::vector<size_t> top = ranked(counts);
        if (top.size() == kPairsCap) least = counts.values_container()[top.back()].second;
    }
    for (uint32_t page = 0; page < keep.size(); ++page) keep[page] = fetched[page] >= least;

    const Counts counts = count(keep);
    for (size_t i : ranked(counts)) {
        const auto& [key, n] = counts.values_container()[i];
        report.Pairs.push_back({std::string(byRank[key >> 32]), std::string(byRank[key & 0xFFFFFFFFu]), n});
    }
}

void Subjects(const FanOutRefs& fanouts, TrendReport& report) {
    constexpr std::string_view kUnresolved = "(unresolved)";
    struct Tally {
        std::string_view Subject;
        int64_t FanOuts = 0;
        std::vector<uint32_t> Families;  // distinct family numbers
    };
    std::vector<Tally> tallies;
    tsl::ordered_map<std::string_view, size_t, DocKeyHash> index;  // subject -> tally
    // Families by engine label and instants by start text: many fan-outs share both.
    std::deque<std::string> families;  // never moves its texts, which the views below name
    tsl::ordered_map<std::string_view, uint32_t, DocKeyHash> familyOf;
    tsl::ordered_map<std::string_view, uint32_t, DocKeyHash> familyNumber;
    tsl::ordered_map<std::string_view, std::optional<Time::Instant>, DocKeyHash> startOf;
    std::vector<std::pair<size_t, std::optional<Time::Instant>>> starts;  // per fan-out: tally, start
    starts.reserve(fanouts.size());
    std::optional<Time::Instant> earliest, latest;
    for (const FanOut* each : fanouts) {
        const FanOut& fanout = *each;
        const std::string_view subject = Text::Trim(fanout.Subject).empty() ? kUnresolved : fanout.Subject;
        const auto [slot, added] = index.emplace(subject, tallies.size());
        if (added) tallies.push_back({subject, 0, {}});
        Tally& tally = tallies[slot->second];
        ++tally.FanOuts;

        auto label = familyOf.find(fanout.Engine);
        if (label == familyOf.end()) {
            std::string family = EngineFamily(fanout.Engine);
            auto known = familyNumber.find(family);
            if (known == familyNumber.end()) {
                families.push_back(std::move(family));
                known =
                    familyNumber.emplace(families.back(), static_cast<uint32_t>(families.size() - 1)).first;
            }
            label = familyOf.emplace(fanout.Engine, known->second).first;
        }
        if (std::find(tally.Families.begin(), tally.Families.end(), label->second) == tally.Families.end())
            tally.Families.push_back(label->second);

        auto at = startOf.find(fanout.Start);
        if (at == startOf.end()) {
            // Starts are written in the user's culture, whose time separator need not be ":"; read
            // them in it when the invariant reading fails. A start that reads in neither is dated
            // nowhere.
            auto start = ReadDate(fanout.Start);
            if (!start) start = Format::ParseDate(fanout.Start, Culture::Current());
            at = startOf.emplace(fanout.Start, start).first;
        }
        const std::optional<Time::Instant>& start = at->second;
        starts.emplace_back(slot->second, start);
        if (start) {
            if (!earliest || *start < *earliest) earliest = start;
            if (!latest || *start > *latest) latest = start;
        }
    }
    const bool dated = latest && *latest - *earliest >= days(45);
    const Culture& culture = Culture::Current();

    // The kept subjects: most fan-outs first, ties in the order first seen.
    std::vector<size_t> kept;
    for (size_t i = 0; i < tallies.size(); ++i)
        if (tallies[i].Subject != kUnresolved) kept.push_back(i);
    KeepTop(kept, kSubjectsCap, [&](size_t i) { return tallies[i].FanOuts; });
    const size_t n = kept.size();
    std::vector<size_t> rowOf(tallies.size(), SIZE_MAX);
    for (size_t k = 0; k < n; ++k) {
        const Tally& tally = tallies[kept[k]];
        rowOf[kept[k]] = k;
        SubjectRow row;
        row.Subject = std::string(tally.Subject);
        std::vector<const std::string*> names;
        for (uint32_t f : tally.Families) names.push_back(&families[f]);
        std::stable_sort(names.begin(), names.end(),
                         [&](const std::string* a, const std::string* b) { return culture.Less(*a, *b); });
        for (const std::string* family : names) row.Families += (row.Families.empty() ? "" : "/") + *family;
        row.FanOuts = Sat32(tally.FanOuts);
        report.Subjects.push_back(std::move(row));
    }
    if (!dated) return;
    for (const auto& [tally, start] : starts) {
        if (rowOf[tally] == SIZE_MAX || !start) continue;
        SubjectRow& row = report.Subjects[rowOf[tally]];
        const auto age = *latest - *start;
        if (age <= days(30))
            ++row.Recent;
        else if (age <= days(60))
            ++row.Prior;
    }
}

FanOutRefs Refs(const std::vector<FanOut>& fanouts) {
    FanOutRefs refs;
    refs.reserve(fanouts.size());
    for (const FanOut& f : fanouts) refs.push_back(&f);
    return refs;
}

void Pairs(const std::vector<FanOut>& fanouts, TrendReport& report) {
    Pairs(Refs(fanouts), report);
}

void Subjects(const std::vector<FanOut>& fanouts, TrendReport& report) {
    Subjects(Refs(fanouts), report);
}

}  // namespace Tarrow::Core::Store::TrendParts
