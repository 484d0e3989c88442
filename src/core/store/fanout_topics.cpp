// Topics of pages, the answer clusters of the fan-outs and the passed-over pages per topic.

#include "core/base/culture.h"
#include "core/base/text.h"
#include "core/store/fanouts.h"
#include "core/store/methods.h"
#include "core/store/store.h"

#include <algorithm>
#include <unordered_map>

namespace Tarrow::Core::Store {

namespace {

// Exact, case-sensitive match; a null element of the list never matches.
bool Holds(const StrList& codes, std::string_view code) {
    return std::any_of(codes.begin(), codes.end(), [&](const OptString& c) { return c && *c == code; });
}

// The host's page map of the manifest, or null when the manifest has none.
const StrListMap* PagesOf(const Manifest& manifest, const std::string& host) {
    // The result points into `manifest`, so the caller must keep the manifest alive for as long as
    // it uses the page map. The host is matched exactly.
    const auto it = manifest.find(host);
    return it == manifest.end() || !it->second ? nullptr : &*it->second;
}

// Texts in the order in which they were first added, each once without regard to case.
class CiList {
public:
    bool Add(const std::string& text) {
        // The set alone decides what is new, so a later spelling that differs only in case is
        // dropped and the first one stays in the list.
        if (!seen_.insert(text).second) return false;
        items_.push_back(text);
        return true;
    }
    bool Contains(const std::string& text) const { return seen_.contains(text); }
    const std::vector<std::string>& Items() const { return items_; }

private:
    Text::CiSet seen_;
    std::vector<std::string> items_;
};

// The topic of a fan-out's largest group of pages; ties go to the topic first as text.
std::string ClusterTopic(const FanOut& f, const StrListMap* pages, const Culture& culture) {
    // Topics with their page counts, in order of first sight.
    std::vector<std::pair<std::string, int>> groups;
    for (const std::string& page : f.Pages) {
        std::string topic = TopicOf(pages, page);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == topic; });
        if (it == groups.end())
            groups.emplace_back(std::move(topic), 1);
        else
            ++it->second;
    }
    // The comparison puts the larger count first, so the minimum is the largest group: counts 1,
    // 3, 3 leave the two threes, and the culture's text order picks between them.
    const auto best = std::min_element(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return culture.Compare(a.first, b.first) < 0;
    });
    // Only a fan-out without pages gets here with no group.
    return best != groups.end() ? best->first : std::string("(untagged)");
}

}  // namespace

std::string TopicOf(const StrListMap* pages, std::string_view path) {
    if (pages) {
        const auto it = pages->find(path);
        if (it != pages->end() && it->second && !it->second->empty()) {
            const StrList& codes = *it->second;
            // The order of these tests is the precedence: a page tagged both "2" and "3" is
            // "evidentiary". A page whose codes include none of the three falls through to its
            // path, like an untagged one.
            if (Holds(codes, "3")) return "evidentiary";
            if (Holds(codes, "2")) return "structural";
            if (Holds(codes, "7")) return "control";
        }
    }
    std::string_view trimmed = path;
    while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    // "/blog/a.html" gives "/blog"; "/about.html" has no inner slash, so the whole name stays and
    // gives "/about.html"; "/" or "//" trims to nothing and gives "(root)".
    const std::string_view first = trimmed.substr(0, trimmed.find('/'));
    if (first.empty()) return "(root)";
    return "/" + std::string(first);
}

std::vector<AnswerCluster> AnswerClusters(const TarrowDoc& doc, const std::string& host, int32_t window) {
    const Manifest manifest = LoadManifest();
    const StrListMap* pages = PagesOf(manifest, host);
    const Culture& culture = Culture::Current();
    std::vector<AnswerCluster> out;
    for (FanOut& f : FanOuts(doc, host, window)) {
        AnswerCluster c;
        // Must come before the moves below, since it reads the fan-out's pages.
        c.Topic = ClusterTopic(f, pages, culture);
        c.Engine = std::move(f.Engine);
        c.Start = std::move(f.Start);
        c.Pages = std::move(f.Pages);
        c.Window = f.Window;
        out.push_back(std::move(c));
    }
    return out;
}

namespace {

// `fanouts()` gives the host's fan-outs; they are asked for only when some topic has a cited page.
template <class FanOutsOfHost>
std::vector<TopicGap> Gaps(const TarrowDoc& doc, const std::string& host, FanOutsOfHost&& fanouts) {
    const SiteDoc* site = Get(doc.Sites, host);
    if (!site) return {};
    const Manifest manifest = LoadManifest();
    const StrListMap* tags = PagesOf(manifest, host);

    // Pages known from citations and visits or from crawler fetches, merged without regard to
    // case. The page map goes in first, so its spelling wins over that of the ingest map.
    CiList all;
    Text::CiSet crawled;
    for (const auto& [path, page] : Or(site->Pages)) all.Add(path);
    for (const auto& [path, ingest] : Or(site->Ingest)) {
        all.Add(path);
        crawled.insert(path);
    }

    // Uses the same tags as the cited topics and the answer clusters below, since the three are
    // joined by the topic text.
    std::unordered_map<std::string, std::vector<std::string>> byTopic;
    for (const std::string& path : all.Items()) byTopic[TopicOf(tags, path)].push_back(path);

    // Cited pages per topic, topics in order of their first cited page.
    std::vector<std::pair<std::string, CiList>> cited;
    for (const auto& [path, page] : Or(site->Pages)) {
        if (!page) continue;
        const auto& cites = Or(page->Cites);
        // One positive count under a label that passes Counted is enough to make the page a pulled
        // one.
        if (!std::any_of(cites.begin(), cites.end(),
                         [](const auto& c) { return c.second > 0 && Counted(c.first); }))
            continue;
        const std::string topic = TopicOf(tags, path);
        // A linear search keeps the topics in order of first sight, which the final stable sort
        // falls back on for full ties.
        auto it = std::find_if(cited.begin(), cited.end(), [&](const auto& c) { return c.first == topic; });
        if (it == cited.end()) it = cited.insert(cited.end(), {topic, CiList{}});
        it->second.Add(path);
    }
    // Has to stay ahead of the call to `fanouts()`, which may compute the whole timeline.
    if (cited.empty()) return {};

    std::unordered_map<std::string, int32_t> answers;
    // Topics without a cited page are tallied too, but never looked up.
    for (const FanOut& f : fanouts()) ++answers[ClusterTopic(f, tags, Culture::Current())];

    const Culture& culture = Culture::Current();
    const auto sorted = [&](std::vector<std::string> list) {
        // The list is taken by value: the pulled pages are copied and stay intact for the lookups
        // below, while the two gap lists are moved in.
        std::stable_sort(list.begin(), list.end(),
                         [&](const std::string& a, const std::string& b) { return culture.Less(a, b); });
        return list;
    };
    std::vector<TopicGap> out;
    for (const auto& [topic, pulled] : cited) {
        TopicGap gap;
        gap.Topic = topic;
        gap.Pulled = sorted(pulled.Items());
        for (const std::string& path : byTopic[topic]) {
            // Each remaining page lands in exactly one gap list. With five pages, two pulled and
            // two of the others fetched by a crawler, the lists hold 2, 2 and 1, and Bench() is 5.
            if (pulled.Contains(path)) continue;
            (crawled.contains(path) ? gap.SelectionGap : gap.IndexingGap).push_back(path);
        }
        gap.SelectionGap = sorted(std::move(gap.SelectionGap));
        gap.IndexingGap = sorted(std::move(gap.IndexingGap));
        const auto n = answers.find(topic);
        gap.Answers = n == answers.end() ? 0 : n->second;
        out.push_back(std::move(gap));
    }
    // With equal benches of 5, a topic with three pulled pages precedes one with two.
    std::stable_sort(out.begin(), out.end(), [](const TopicGap& a, const TopicGap& b) {
        if (a.Bench() != b.Bench()) return a.Bench() > b.Bench();
        return a.Pulled.size() > b.Pulled.size();
    });
    return out;
}

}  // namespace

std::vector<TopicGap> PassedOver(const TarrowDoc& doc, const std::string& host, int32_t window) {
    // The captures are references, which is enough because Gaps calls the lambda before it
    // returns.
    return Gaps(doc, host, [&] { return FanOuts(doc, host, window); });
}

std::vector<TopicGap> PassedOver(const TarrowDoc& doc, const std::string& host,
                                 const std::vector<FanOut>& fanouts) {
    // The explicit return type matters: without it the lambda would return a copy of the whole
    // vector. The list is taken as given, with no check that it belongs to `host`.
    return Gaps(doc, host, [&]() -> const std::vector<FanOut>& { return fanouts; });
}

}  // namespace Tarrow::Core::Store
