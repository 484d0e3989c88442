// The trend report's movements: pages rising and fading, first-ever citations, pages that
// fan-outs fetch together, and the subjects behind the fan-outs.

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"
#include "core/store/trends_internal.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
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

    std::vector<const CiteRow*> byDay;
    for (const CiteRow& row : rows) byDay.push_back(&row);
    std::stable_sort(byDay.begin(), byDay.end(),
                     [](const CiteRow* a, const CiteRow* b) { return a->Day < b->Day; });
    DocMap<std::string> familyFirst, pageFirst;  // first day of each
    for (const CiteRow* row : byDay) {
        familyFirst.emplace(row->Family, row->Day);
        pageFirst.emplace(row->Path, row->Day);
    }
    auto recent = [&](const std::string& day) {
        const auto at = ReadDate(day);
        return at && *at >= cut;
    };
    const Culture& culture = Culture::Current();

    std::vector<FirstCitation> engines, pages;
    for (const auto& [family, day] : familyFirst)
        if (recent(day)) engines.push_back({"engine: " + family + " \u2014 first citation", day});
    for (const auto& [path, day] : pageFirst)
        if (recent(day)) pages.push_back({"page: " + path, day});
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

void Pairs(const std::vector<FanOut>& fanouts, TrendReport& report) {
    std::vector<PagePair> pairs;
    std::map<std::pair<std::string_view, std::string_view>, size_t> index;
    for (const FanOut& fanout : fanouts) {
        std::vector<std::string_view> pages;
        for (const std::string& page : fanout.Pages)
            if (page != "/") pages.push_back(page);
        std::sort(pages.begin(), pages.end());
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
        for (size_t i = 0; i < pages.size(); ++i)
            for (size_t j = i + 1; j < pages.size(); ++j) {
                const auto [slot, added] = index.emplace(std::pair(pages[i], pages[j]), pairs.size());
                if (added) pairs.push_back({std::string(pages[i]), std::string(pages[j]), 0});
                PagePair& pair = pairs[slot->second];
                pair.FanOuts = Sat32(int64_t(pair.FanOuts) + 1);
            }
    }
    for (PagePair& pair : pairs)
        if (pair.FanOuts >= 2) report.Pairs.push_back(std::move(pair));
    std::stable_sort(report.Pairs.begin(), report.Pairs.end(),
                     [](const PagePair& a, const PagePair& b) { return a.FanOuts > b.FanOuts; });
    Cap(report.Pairs, kPairsCap);
}

void Subjects(const std::vector<FanOut>& fanouts, TrendReport& report) {
    struct Tally {
        std::string Subject;
        std::vector<std::string> Families;  // distinct
        std::vector<std::optional<Time::Instant>> Starts;
    };
    std::vector<Tally> tallies;
    DocMap<size_t> index;  // subject -> tally
    std::optional<Time::Instant> earliest, latest;
    for (const FanOut& fanout : fanouts) {
        const std::string subject = Text::Trim(fanout.Subject).empty() ? "(unresolved)" : fanout.Subject;
        const auto [slot, added] = index.emplace(subject, tallies.size());
        if (added) tallies.push_back({subject, {}, {}});
        Tally& tally = tallies[slot->second];
        std::string family = EngineFamily(fanout.Engine);
        if (std::find(tally.Families.begin(), tally.Families.end(), family) == tally.Families.end())
            tally.Families.push_back(std::move(family));
        // Starts are written in the user's culture, whose time separator need not be ":"; read
        // them in it when the invariant reading fails. A start that reads in neither is dated nowhere.
        auto start = ReadDate(fanout.Start);
        if (!start) start = Format::ParseDate(fanout.Start, Culture::Current());
        tally.Starts.push_back(start);
        if (start) {
            if (!earliest || *start < *earliest) earliest = start;
            if (!latest || *start > *latest) latest = start;
        }
    }
    const bool dated = latest && *latest - *earliest >= days(45);
    const Culture& culture = Culture::Current();

    for (Tally& tally : tallies) {
        if (tally.Subject == "(unresolved)") continue;
        SubjectRow row;
        row.Subject = tally.Subject;
        std::sort(tally.Families.begin(), tally.Families.end(),
                  [&](const std::string& a, const std::string& b) { return culture.Less(a, b); });
        for (const std::string& family : tally.Families)
            row.Families += (row.Families.empty() ? "" : "/") + family;
        row.FanOuts = Sat32(static_cast<int64_t>(tally.Starts.size()));
        if (dated)
            for (const auto& start : tally.Starts) {
                if (!start) continue;
                const auto age = *latest - *start;
                if (age <= days(30))
                    ++row.Recent;
                else if (age <= days(60))
                    ++row.Prior;
            }
        report.Subjects.push_back(std::move(row));
    }
    std::stable_sort(report.Subjects.begin(), report.Subjects.end(),
                     [](const SubjectRow& a, const SubjectRow& b) { return a.FanOuts > b.FanOuts; });
    Cap(report.Subjects, kSubjectsCap);
}

}  // namespace Tarrow::Core::Store::TrendParts
