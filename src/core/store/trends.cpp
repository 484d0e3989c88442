// The trend report: gathering the counted citations, crawler fetches and fan-outs of the
// properties in scope, then volume and family mix by month and crawl against citation.

#include "core/store/trends.h"
#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"
#include "core/store/store.h"
#include "core/store/trends_internal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

namespace Tarrow::Core::Store {

using TrendParts::CiteRow;

namespace {

// Builds the trend report in two stages. Trends first walks the properties in scope and gathers
// citation rows, crawler fetches per family and pointers to fan-outs; it then fills the report
// section by section. The order of the sections matters: the month count must be known before the
// early mark is set, the citations per family before they are set against the crawls, and the
// first and last day before the page movements. Rows hold views into the document and the local
// family names, so both must stay unchanged until the report, which owns its texts, is done.
std::string Whole(int64_t n) {
    return Format::Number(n, "", Culture::Invariant());
}

// The family with the most citations; ties go to the family met first.
const std::pair<std::string, int32_t>* Dominant(const DocMap<int32_t>& counts) {
    // Stays null for an empty map, so callers make sure there is an entry before they use the
    // result. The pointer leads into `counts` and is valid only as long as that map.
    const std::pair<std::string, int32_t>* best = nullptr;
    for (const auto& entry : counts)
        if (!best || entry.second > best->second) best = &entry;
    return best;
}

// The division drops the fraction: 2 of 3 gives 200 / 3 = 66. Three equal shares thus show as 33
// each and add up to 99. A whole of zero gives 0 instead of dividing by it.
int32_t Percent(int64_t part, int64_t whole) {
    return whole > 0 ? Sat32(part * 100 / whole) : 0;
}

// Citations per family, families in order of their first row; a store holds few families.
class FamilyCounts {
public:
    void Add(uint32_t family) {
        for (auto& [f, n] : counts_)
            if (f == family) {
                ++n;
                return;
            }
        counts_.emplace_back(family, 1);
    }
    // The numbers index `names`, so this must be the same list the rows were numbered by. Counts
    // are kept in 64 bits and narrowed only here.
    DocMap<int32_t> Named(const std::deque<std::string>& names) const {
        DocMap<int32_t> out;
        for (const auto& [f, n] : counts_) out.emplace(names[f], Sat32(n));
        return out;
    }

private:
    std::vector<std::pair<uint32_t, int64_t>> counts_;
};

// Fills the volume, the mix and the dominant families; returns the citations per family.
DocMap<int32_t> VolumeAndMix(const std::vector<CiteRow>& rows, const std::deque<std::string>& names,
                             TrendReport& report) {
    std::map<std::string_view, size_t> monthIndex;  // ordinal order
    // Pointers to the slots are safe because a std::map never moves its entries when others are
    // inserted.
    std::vector<size_t*> monthOf;                   // per row, its slot in monthIndex
    monthOf.reserve(rows.size());
    for (const CiteRow& row : rows) monthOf.push_back(&monthIndex.emplace(row.Month, 0).first->second);
    report.Months = Sat32(static_cast<int64_t>(monthIndex.size()));
    // Only now are all months known, so each slot gets its final place and the pointers in monthOf
    // see it. If a March row came before a January row of the same year, January still gets 0 and
    // March 1.
    for (auto& [month, index] : monthIndex) {
        index = report.Mix.size();
        report.Mix.push_back({std::string(month), {}});
    }
    std::vector<FamilyCounts> perMonth(report.Mix.size());
    FamilyCounts all;
    for (size_t i = 0; i < rows.size(); ++i) {
        perMonth[*monthOf[i]].Add(rows[i].FamilyNo);
        all.Add(rows[i].FamilyNo);
    }
    for (size_t m = 0; m < report.Mix.size(); ++m) report.Mix[m].Families = perMonth[m].Named(names);
    DocMap<int32_t> overall = all.Named(names);
    for (const MonthMix& mix : report.Mix) report.Volume.push_back({mix.Month, Sum(mix.Families)});
    // Past this point there is at least one row, hence a dominant family and a last month; without
    // the return, Dominant's null would be dereferenced.
    if (rows.empty()) return overall;

    const auto* top = Dominant(overall);
    const int64_t n = static_cast<int64_t>(rows.size());
    report.Overall =
        top->first + " " + Whole(Percent(top->second, n)) + "% of " + Whole(n) + " citations over the window";
    // The mix is in ordinal order of the month texts, so the last entry is the latest month.
    const MonthMix& last = report.Mix.back();
    const int32_t total = Sum(last.Families);
    if (total > 0) {
        const auto* lead = Dominant(last.Families);
        report.Latest = last.Month + ": " + lead->first + " " + Whole(Percent(lead->second, total)) +
                        "% of " + Whole(total);
    }
    return overall;
}

// `cites`: the citations per family, in order of the family's first row.
void CrawlAgainstCitations(const DocMap<int32_t>& crawls, const DocMap<int32_t>& cites, TrendReport& report) {
    for (const auto& [family, n] : crawls) report.CrawlCite.push_back({family, "", n, 0});
    // Families that are cited but never crawled follow the crawled ones; their citations are
    // filled in by the loop below, like those of the others.
    for (const auto& [family, n] : cites)
        if (!crawls.contains(family)) report.CrawlCite.push_back({family, "", 0, 0});
    for (CrawlCiteRow& row : report.CrawlCite) {
        if (const auto it = cites.find(row.Family); it != cites.end()) row.Citations = it->second;
        // A citation decides the state even when no fetch was seen; "-" is left for a family with
        // neither.
        row.State = row.Citations > 0 ? "citing" : row.Fetches > 0 ? "crawling, not yet citing" : "-";
    }
    std::stable_sort(report.CrawlCite.begin(), report.CrawlCite.end(),
                     [](const CrawlCiteRow& a, const CrawlCiteRow& b) {
                         // The sum is taken in 64 bits because two large 32-bit counts could
                         // overflow. Equal sums keep crawled families ahead of those only cited.
                         return int64_t(a.Fetches) + a.Citations > int64_t(b.Fetches) + b.Citations;
                     });
}

}  // namespace

// "Engine (mode)" becomes "Engine". A label that begins with " (" is returned whole, since cutting
// there would leave nothing.
std::string EngineBase(std::string_view label) {
    const size_t cut = label.find(" (");
    return std::string(cut != std::string_view::npos && cut > 0 ? label.substr(0, cut) : label);
}

// The needles are tried from the top and the first one found wins, so a label containing both
// "claude" and "google" belongs to Claude. A label that matches none becomes a family of its own
// under its base name.
std::string EngineFamily(std::string_view label) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kFamilies = {{
        {"chatgpt", "OpenAI"},
        {"gptbot", "OpenAI"},
        {"oai", "OpenAI"},
        {"claude", "Claude"},
        {"perplexity", "Perplexity"},
        {"google", "Google"},
        {"aio", "Google"},
        {"bing", "Bing"},
        {"duck", "DuckAssist"},
        {"apple", "Apple"},
    }};
    for (const auto& [needle, family] : kFamilies)
        if (Text::ContainsLowerNeedle(label, needle)) return std::string(family);
    return EngineBase(label);
}

TrendReport Trends(const TarrowDoc& doc, const HostFilter& hosts) {
    return Trends(doc, hosts, [&](const std::string& host) {
        return std::make_shared<const std::vector<FanOut>>(FanOuts(doc, host, kBurstWindow));
    });
}

TrendReport Trends(const TarrowDoc& doc, const HostFilter& hosts, const FanOutSource& fanoutsOf) {
    // Stands in for a time text that can't be read. The row still counts in its month, but it is
    // far too old for the 30-day windows of the page movements.
    static const Time::Instant kEarliest = Time::ToInstant(Time::Civil{});
    std::vector<CiteRow> rows;
    DocMap<int32_t> crawls;           // family -> crawler fetches
    std::vector<SharedFanOuts> held;  // keeps alive what `fanouts` points into
    TrendParts::FanOutRefs fanouts;
    // A store holds a handful of labels over many citations: each label is judged and given its
    // family once. The deque never moves the names that the rows point into.
    std::deque<std::string> names;
    std::unordered_map<std::string_view, uint32_t> familyOf;  // label -> number in `names`, kNotCounted
    constexpr uint32_t kNotCounted = UINT32_MAX;
    std::unordered_map<std::string, uint32_t> numberOf;  // family -> number in `names`
    const auto family = [&](std::string_view label) {
        // The slot starts as kNotCounted and keeps that value when Counted rejects the label, so a
        // rejection is remembered as well and not judged again.
        const auto [slot, added] = familyOf.emplace(label, kNotCounted);
        if (added && Counted(label)) {
            std::string name = EngineFamily(label);
            // The number is taken before the name is appended, so it equals the name's index.
            // Labels that lead to the same family share one number.
            const auto [known, fresh] = numberOf.emplace(name, static_cast<uint32_t>(names.size()));
            if (fresh) names.push_back(std::move(name));
            slot->second = known->second;
        }
        return slot->second;
    };
    ForEachSite(doc, hosts, [&](const std::string& host, const SiteDoc& site) {
        rows.reserve(rows.size() + Or(site.CiteT).size());
        for (const auto& [key, entry] : Or(site.CiteT)) {
            // An entry needs places for time, label and path; a shorter one is not a citation row.
            if (!entry || entry->size() < 3) continue;
            const std::string* time = At(entry, 0);
            if (!time) continue;  // names no moment of a citation
            const std::string* label = At(entry, 1);
            const uint32_t number = family(label ? std::string_view(*label) : std::string_view());
            if (number == kNotCounted) continue;
            CiteRow row;
            // Both are views into the document's time text, not copies: its first ten characters
            // for the day, and the first seven of those for the month.
            row.Day = Text::FirstCodePoints(*time, 10);
            row.Month = Text::FirstCodePoints(row.Day, 7);
            row.Family = names[number];
            row.FamilyNo = number;
            if (const std::string* path = At(entry, 2)) row.Path = *path;
            row.Time = Format::ParseDate(*time, Culture::Invariant()).value_or(kEarliest);
            rows.push_back(row);
        }
        for (const auto& [path, ingest] : Or(site.Ingest)) {
            if (!ingest) continue;
            // Crawlers of one family are added together: 3 fetches by one OpenAI crawler and 2 by
            // another give 5. Unlike citation labels, crawler names don't pass through Counted.
            for (const auto& [bot, n] : Or(ingest->Bots)) AddTo(crawls, EngineFamily(bot), n);
        }
        if (SharedFanOuts own = fanoutsOf(host)) {
            // The pointers are taken before `own` is moved; moving the shared pointer leaves the
            // list it owns where it is.
            for (const FanOut& f : *own) fanouts.push_back(&f);
            held.push_back(std::move(own));
        }
    });

    TrendReport report;
    report.Citations = Sat32(static_cast<int64_t>(rows.size()));
    report.FanOutCount = Sat32(static_cast<int64_t>(fanouts.size()));
    // Without citations and fan-outs the report ends here, with no crawl rows even if crawlers
    // were seen.
    if (rows.empty() && fanouts.empty()) {
        report.Early = true;
        return report;
    }
    if (!rows.empty()) {
        // Days are compared as texts, which for year-first days is also their order in time.
        const auto [least, greatest] = std::minmax_element(
            rows.begin(), rows.end(), [](const CiteRow& a, const CiteRow& b) { return a.Day < b.Day; });
        report.FirstDay = std::string(least->Day);
        report.LastDay = std::string(greatest->Day);
    }
    const DocMap<int32_t> cites = VolumeAndMix(rows, names, report);
    // Either shortage is enough: 11 citations over three months are early, and so are 50 within
    // one month; 12 over two months are not.
    report.Early = rows.size() < 12 || report.Months < 2;
    CrawlAgainstCitations(crawls, cites, report);
    if (!rows.empty()) {
        TrendParts::PageMoves(rows, report);
        TrendParts::FirstEver(rows, report);
    }
    // These two need no citations, so they also run when `rows` is empty. They read through
    // pointers that `held` keeps valid.
    TrendParts::Pairs(fanouts, report);
    TrendParts::Subjects(fanouts, report);
    return report;
}

}  // namespace Tarrow::Core::Store
