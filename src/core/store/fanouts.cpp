// Finding the bursts of one engine label in a property's citation timeline, their likely
// subjects and the click tier of a page.

#include "core/store/fanouts.h"
#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace Tarrow::Core::Store {

namespace {

struct Fetch {
    std::string_view Label;
    std::string_view Path;
    Time::Instant At;
};

constexpr std::array<std::string_view, 28> kStopWords = {
    "html", "php",  "the",  "and",  "for",  "are",  "you",     "your", "www", "com",
    "how",  "what", "why",  "when", "with", "from", "between", "vs",   "not", "this",
    "that", "who",  "does", "can",  "will", "get",  "has",     "have"};
constexpr std::array<std::string_view, 14> kHubWords = {
    "articles", "methodology", "comparisons", "comparison", "glossary", "guides", "case",
    "studies",  "verticals",   "research",    "blog",       "gallery",  "about",  "index"};

template <size_t N>
bool InSet(const std::array<std::string_view, N>& set, std::string_view word) {
    return std::any_of(set.begin(), set.end(),
                       [&](std::string_view w) { return Text::EqualsIgnoreCase(w, word); });
}

std::string_view TrimSlashes(std::string_view s) {
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

int32_t WholeSeconds(Time::Instant from, Time::Instant to) {
    return Sat32((to - from).count());
}

ClickTier TierOf(const SiteDoc* site, std::string_view path) {
    if (!site) return ClickTier::NoClick;
    const PageDoc* page = Get(site->Pages, path);
    if (!page) return ClickTier::NoClick;
    const auto& hist = Or(page->ClickHist);
    const bool clicked = page->Clicks > 0 || std::any_of(hist.begin(), hist.end(),
                                                         [](const auto& day) { return day.second > 0; });
    if (!clicked) return ClickTier::NoClick;
    if (page->Pos > 20) return ClickTier::CiteCertain;
    if (page->Pos > 10) return ClickTier::CiteLikely;
    return ClickTier::Ambiguous;
}

// The click tier of each page met, looked up once per call: bursts keep coming back to the
// same pages.
class Tiers {
public:
    explicit Tiers(const SiteDoc& site) : site_(site) {}
    // `page` names a text of the document.
    ClickTier Of(std::string_view page) {
        const auto [slot, added] = known_.try_emplace(page, ClickTier::NoClick);
        if (added) slot->second = TierOf(&site_, page);
        return slot->second;
    }

private:
    const SiteDoc& site_;
    std::unordered_map<std::string_view, ClickTier, DocKeyHash, std::equal_to<>> known_;
};

// Turns one burst into a fan-out; fewer than two distinct pages make none.
void Close(std::vector<const Fetch*>& burst, const std::string& host, Tiers& tiers,
           std::vector<FanOut>& out) {
    if (burst.size() < 2) {  // one fetch takes one page
        burst.clear();
        return;
    }
    FanOut f;
    const Time::Instant first = burst.front()->At;
    // A chain of fetches may take thousands of pages: past a few, look the pages up, not along
    // the list.
    constexpr size_t kShort = 16;
    std::unordered_set<std::string_view> seen;
    std::vector<std::string_view> pages;
    for (const Fetch* fetch : burst) {
        if (burst.size() <= kShort) {
            if (std::find(pages.begin(), pages.end(), fetch->Path) != pages.end()) continue;
        } else if (!seen.insert(fetch->Path).second) {
            continue;
        }
        pages.push_back(fetch->Path);
        f.Pages.emplace_back(fetch->Path);
        f.Offsets.push_back(WholeSeconds(first, fetch->At));
    }
    if (f.Pages.size() >= 2) {
        f.Engine = std::string(burst.front()->Label);
        f.Start = Format::Date(first, "yyyy-MM-dd HH:mm", Culture::Current());
        f.Host = host;
        f.Window = WholeSeconds(first, burst.back()->At);
        f.Subject = FanOutSubject(f.Pages);
        f.Tiers.reserve(f.Pages.size());
        for (std::string_view page : pages) f.Tiers.insert_or_assign(std::string(page), tiers.Of(page));
        out.push_back(std::move(f));
    }
    burst.clear();
}

}  // namespace

std::vector<FanOut> FanOuts(const TarrowDoc& doc, const std::string& host, int32_t window) {
    const SiteDoc* site = Get(doc.Sites, host);
    if (!site) return {};
    const Culture& culture = Culture::Current();

    // Fetches grouped by engine label, groups in order of their first fetch.
    std::vector<std::vector<Fetch>> groups;
    std::unordered_map<std::string_view, size_t> groupOf;
    for (const auto& [key, entry] : Or(site->CiteT)) {
        if (!entry || entry->size() < 3) continue;
        const std::string* time = At(entry, 0);
        const std::string* label = At(entry, 1);
        const std::string* path = At(entry, 2);
        if (!time || !label || !path) continue;  // an entry without a label or page names no fetch
        const auto at = Format::ParseDate(*time, culture);
        if (!at) continue;
        const auto [slot, added] = groupOf.emplace(*label, groups.size());
        if (added) groups.emplace_back();
        groups[slot->second].push_back({*label, *path, *at});
    }

    std::vector<FanOut> found;
    std::vector<const Fetch*> burst;
    Tiers tiers(*site);
    for (std::vector<Fetch>& group : groups) {
        // A timeline written by scans is mostly in time order already.
        const auto earlier = [](const Fetch& a, const Fetch& b) { return a.At < b.At; };
        if (!std::is_sorted(group.begin(), group.end(), earlier))
            std::stable_sort(group.begin(), group.end(), earlier);
        for (const Fetch& fetch : group) {
            // Whole-second instants, so a gap of exactly `window` seconds still joins.
            if (!burst.empty() && (fetch.At - burst.back()->At).count() > window)
                Close(burst, host, tiers, found);
            burst.push_back(&fetch);
        }
        Close(burst, host, tiers, found);
    }
    // Ordered by position, so that the fan-outs themselves are moved once.
    std::vector<size_t> order(found.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) {
        const FanOut& a = found[i];
        const FanOut& b = found[j];
        if (a.Pages.size() != b.Pages.size()) return a.Pages.size() > b.Pages.size();
        return culture.Compare(a.Start, b.Start) > 0;
    });
    std::vector<FanOut> out;
    out.reserve(found.size());
    for (size_t i : order) out.push_back(std::move(found[i]));
    return out;
}

std::string FanOutSubject(const std::vector<std::string>& pages) {
    struct Word {
        std::string_view Written;  // first written form
        int Count = 0;
        size_t Order = 0;
    };
    // A burst's pages give a few words: look them up along the list, and only past that many
    // in a table.
    constexpr size_t kFew = 32;
    std::vector<Word> words;
    std::unordered_map<std::string_view, size_t, Text::CiHash, Text::CiEqual> wordOf;  // past kFew
    const auto find = [&](std::string_view piece) -> size_t {
        if (words.size() <= kFew) {
            for (size_t i = 0; i < words.size(); ++i)
                if (Text::EqualsIgnoreCase(words[i].Written, piece)) return i;
            if (words.size() == kFew)
                for (size_t i = 0; i < words.size(); ++i) wordOf.emplace(words[i].Written, i);
            return SIZE_MAX;
        }
        const auto it = wordOf.find(piece);
        return it == wordOf.end() ? SIZE_MAX : it->second;
    };
    for (const std::string& page : pages) {
        std::string_view segment = TrimSlashes(page);
        if (const size_t slash = segment.rfind('/'); slash != std::string_view::npos)
            segment = segment.substr(slash + 1);
        if (const size_t dot = segment.find('.'); dot != std::string_view::npos && dot > 0)
            segment = segment.substr(0, dot);
        size_t at = 0;
        while (at <= segment.size()) {
            size_t end = segment.find_first_of("-_ ", at);
            if (end == std::string_view::npos) end = segment.size();
            const std::string_view piece = segment.substr(at, end - at);
            at = end + 1;
            if (Text::CodePoints(piece) < 3 || InSet(kStopWords, piece)) continue;
            size_t slot = find(piece);
            if (slot == SIZE_MAX) {
                slot = words.size();
                words.push_back({piece, 0, slot});
                if (words.size() > kFew) wordOf.emplace(piece, slot);
            }
            ++words[slot].Count;
        }
    }
    if (words.empty()) return {};

    std::vector<const Word*> candidates;
    for (const Word& w : words)
        if (!InSet(kHubWords, w.Written)) candidates.push_back(&w);
    if (candidates.empty())
        for (const Word& w : words) candidates.push_back(&w);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Word* a, const Word* b) { return a->Count > b->Count; });
    if (candidates.size() > 5) candidates.resize(5);
    std::sort(candidates.begin(), candidates.end(),
              [](const Word* a, const Word* b) { return a->Order < b->Order; });

    std::string subject;
    for (const Word* w : candidates) {
        if (!subject.empty()) subject += ' ';
        subject += w->Written;
    }
    return subject;
}

ClickTier PageClickTier(const SiteDoc* site, const std::string& path) {
    return TierOf(site, path);
}

}  // namespace Tarrow::Core::Store
