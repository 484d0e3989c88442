#pragma once
// The swarm inputs collected while reading, shared by the line loop and the swarm pass.

#include "core/engine/engine.h"

#include <unordered_map>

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

// (host, bucket, path) -> client address -> requests, in order of creation.
using SwarmGroups = tsl::ordered_map<SwarmKey, std::unordered_map<Str, int64_t>, SwarmKeyHash>;

// The swarm rows of a scan: groups of at least ten addresses that drew no asset.
std::vector<ShadowHit> SwarmRows(const SwarmGroups& groups,
                                 const std::unordered_map<HostKey, int64_t, HostKeyHash>& assets,
                                 const std::vector<Range>& answerRanges);

}  // namespace Tarrow::Core::Engine
