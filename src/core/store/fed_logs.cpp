// The logs the store remembers as merged: handed to the engine before a scan, and brought up to
// date by the merge after it.

#include "core/store/store.h"

#include <string>
#include <unordered_map>

namespace Tarrow::Core::Store {

namespace {

bool IsProperty(const TarrowDoc& doc, const std::optional<std::string>& host) {
    if (!host || !doc.Sites) return false;
    const auto it = doc.Sites->find(*host);
    return it != doc.Sites->end() && it->second;
}

}  // namespace

std::vector<FedLog> KnownLogs(const TarrowDoc& doc) {
    std::vector<FedLog> known;
    if (!doc.FedLogs) return known;
    for (const auto& log : *doc.FedLogs)
        if (log && IsProperty(doc, log->Host)) known.push_back(*log);
    return known;
}

void RememberLogs(TarrowDoc& doc, const ScanResult& scan) {
    if (scan.Fed.empty()) return;
    std::vector<std::optional<FedLog>> logs;  // oldest first; a replaced one is emptied
    if (doc.FedLogs)
        for (auto& log : *doc.FedLogs)
            if (log && log->Hash) logs.push_back(std::move(log));
    std::unordered_multimap<std::string, size_t> byHash;
    for (size_t i = 0; i < logs.size(); ++i) byHash.emplace(*logs[i]->Hash, i);
    for (const FedRead& read : scan.Fed) {
        const FedLog& now = read.Log;
        if (now.Bytes <= 0 || !now.Hash) continue;
        // It replaces the log it went on from, and the same text remembered before.
        auto forget = [&](const std::string& hash, bool anySize) {
            const auto [from, to] = byHash.equal_range(hash);
            for (auto it = from; it != to; ++it)
                if (auto& old = logs[it->second]; old && (anySize || old->Bytes == now.Bytes)) old.reset();
        };
        if (read.Continues) forget(*read.Continues, true);
        forget(*now.Hash, false);
        logs.push_back(now);
        byHash.emplace(*logs.back()->Hash, logs.size() - 1);
    }
    // A removed property's logs go with it: fed again, they count in full.
    std::vector<std::optional<FedLog>> kept;
    for (auto& log : logs)
        if (log && IsProperty(doc, log->Host)) kept.push_back(std::move(log));
    const size_t drop = kept.size() > kFedLogsCap ? kept.size() - kFedLogsCap : 0;
    kept.erase(kept.begin(), kept.begin() + static_cast<ptrdiff_t>(drop));
    doc.FedLogs = std::move(kept);
}

}  // namespace Tarrow::Core::Store
