#pragma once
// The swarm inputs collected while reading, shared by the line loop and the swarm pass.

#include "core/engine/engine.h"

#include <functional>
#include <utility>
#include <vector>

namespace Tarrow::Core::Engine {

struct SwarmKey {
    Str Host, Bucket, Path;
    friend bool operator==(const SwarmKey&, const SwarmKey&) = default;
};
struct SwarmKeyHash {
    size_t operator()(const SwarmKey& k) const noexcept {
        const std::hash<std::string_view> h;
        return (h(k.Host.View()) * 31 + h(k.Bucket.View())) * 31 + h(k.Path.View());
    }
};

// (host, bucket, path) -> the client addresses with their requests, each address once;
// groups in order of creation.
using SwarmGroups = tsl::ordered_map<SwarmKey, std::vector<std::pair<Str, int64_t>>, SwarmKeyHash>;

// Whether a client address fetched an asset of a host (answered 200) in any file of the scan.
using DrewAssets = std::function<bool(const Str& host, const Str& address)>;

// The swarm rows of a scan: groups of at least ten addresses that drew no asset, newest
// bucket first and, within one, fewest addresses first.
std::vector<ShadowHit> SwarmRows(const SwarmGroups& groups, const DrewAssets& drewAssets,
                                 const std::vector<Range>& answerRanges);
// The row of one group into `row`, false when it makes none; `nets` is room reused from group
// to group. Rows of groups in their order, sorted by SortSwarmRows, are those of SwarmRows.
bool SwarmRow(const SwarmKey& key, const std::vector<std::pair<Str, int64_t>>& addresses,
              const DrewAssets& drewAssets, const std::vector<Range>& answerRanges, std::vector<int64_t>& nets,
              ShadowHit& row);
void SortSwarmRows(std::vector<ShadowHit>& rows);

}  // namespace Tarrow::Core::Engine
