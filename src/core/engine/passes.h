#pragma once
// The swarm inputs collected while reading, shared by the line loop and the swarm pass.

#include "core/engine/engine.h"

#include <unordered_map>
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

// HostKeyHash without noexcept, so that the standard library keeps each node's hash and a
// lookup in a large map compares stored hashes instead of hashing the keys it passes.
struct StoredHostKeyHash {
    size_t operator()(const HostKey& k) const { return HostKeyHash{}(k); }
};
// (host, client address) -> asset requests answered 200.
using AssetCounts = std::unordered_map<HostKey, int64_t, StoredHostKeyHash>;

// The swarm rows of a scan: groups of at least ten addresses that drew no asset.
std::vector<ShadowHit> SwarmRows(const SwarmGroups& groups, const AssetCounts& assets,
                                 const std::vector<Range>& answerRanges);

}  // namespace Tarrow::Core::Engine
