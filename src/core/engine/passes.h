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

// The swarm rows of a scan: groups of at least ten addresses that drew no asset, worked out on
// up to `threads` threads (`drewAssets` is then asked from several at once).
std::vector<ShadowHit> SwarmRows(const SwarmGroups& groups, const DrewAssets& drewAssets,
                                 const std::vector<Range>& answerRanges, size_t threads = 1);

}  // namespace Tarrow::Core::Engine
