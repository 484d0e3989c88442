#pragma once
// Fan-outs: bursts in which one answer engine fetched several pages of a property within a
// short time, having split one question into several retrievals. Each burst gets a likely
// subject from the words of its page paths, and a topic (its answer cluster); per topic the
// pages that engines took are set against the sibling pages they passed over. Also the click
// tier of a page: how surely its Search Console clicks came through a citation. Every caller
// uses a burst window of 120 seconds.

#include "core/store/access.h"
#include "core/store/doc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Store {

inline constexpr int32_t kBurstWindow = 120;

enum class ClickTier : int32_t { NoClick = 0, Ambiguous = 1, CiteLikely = 2, CiteCertain = 3 };

// One burst of fetches by one engine label on one property.
struct FanOut {
    std::string Engine;  // the engine label as stored, qualifier included
    std::string Start;   // first fetch, "yyyy-MM-dd HH:mm" in the user's culture
    std::string Host;
    std::vector<std::string> Pages;  // distinct pages in order of first fetch; at least two
    std::string Subject;             // likely subject, possibly empty
    DocMap<ClickTier> Tiers;         // page -> click tier
    std::vector<int32_t> Offsets;    // per page, whole seconds from the first fetch to its first fetch
    int32_t Window = 0;              // whole seconds from the first fetch to the last
};

struct AnswerCluster {
    std::string Engine;
    std::string Start;
    std::string Topic = "(untagged)";
    std::vector<std::string> Pages;
    int32_t Window = 0;
};

// The pages of one topic: taken by engines, crawled but passed over, never crawled.
struct TopicGap {
    std::string Topic;
    std::vector<std::string> Pulled;
    std::vector<std::string> SelectionGap;
    std::vector<std::string> IndexingGap;
    int32_t Answers = 0;  // answer clusters on the topic
    int32_t Bench() const {
        return static_cast<int32_t>(Pulled.size() + SelectionGap.size() + IndexingGap.size());
    }
};

// The fan-outs of one property, most pages first, then latest start; none for a host that is
// no property. `window` is the longest gap, in seconds, between two fetches of one burst.
std::vector<FanOut> FanOuts(const TarrowDoc& doc, const std::string& host, int32_t window);

std::string FanOutSubject(const std::vector<std::string>& pages);

// A method class when the manifest tags the page ("evidentiary", "structural", "control"),
// else "/" and its first path segment, "(root)" for the root. `pages` is the host's page map
// from the manifest, null when it has none.
std::string TopicOf(const StrListMap* pages, std::string_view path);

// One cluster per fan-out, in the order of FanOuts.
std::vector<AnswerCluster> AnswerClusters(const TarrowDoc& doc, const std::string& host, int32_t window);

// Per topic with a counted citation: largest bench first, then most pages pulled.
std::vector<TopicGap> PassedOver(const TarrowDoc& doc, const std::string& host, int32_t window);
// The same from the host's fan-outs as FanOuts gives them for the window, when the caller has them.
std::vector<TopicGap> PassedOver(const TarrowDoc& doc, const std::string& host,
                                 const std::vector<FanOut>& fanouts);

// Where a query that reads the fan-outs of several properties takes them from: the fan-outs of
// a host as FanOuts gives them with the burst window. A caller that shows them elsewhere too
// hands over the ones it already has.
using SharedFanOuts = std::shared_ptr<const std::vector<FanOut>>;
using FanOutSource = std::function<SharedFanOuts(const std::string& host)>;

// `site` may be null (no such property).
ClickTier PageClickTier(const SiteDoc* site, const std::string& path);

}  // namespace Tarrow::Core::Store
