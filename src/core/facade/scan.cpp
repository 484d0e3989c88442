// The façade's scan: the files of removed properties dropped, the engine run, then, under the
// store lock, the merge, the grading of the instruments, the discovery verdicts and one save.

#include "core/facade/api.h"

#include "core/facade/doc_cache.h"

#include "core/instruments/fx.h"
#include "core/instruments/lab.h"

#include <set>

namespace Tarrow::Core::Api {

namespace {

// The removed hosts, compared without regard to case.
Text::CiSet IgnoredSet(const TarrowDoc& doc) {
    Text::CiSet set;
    if (doc.Ignored)
        for (const auto& h : *doc.Ignored)
            if (h) set.insert(*h);
    return set;
}

}  // namespace

PreflightRes Preflight(const std::vector<std::string>& files, const std::vector<FedLog>& known) {
    try {
        ScanResult scan = Engine::Scan(files, known);
        std::set<std::string> hosts;
        for (const auto& [host, meta] : scan.Meta) hosts.insert(host);
        for (const auto& [key, stat] : scan.GscPages) hosts.insert(key.Host.String());
        hosts.erase("");
        PreflightRes res;
        res.Hosts.assign(hosts.begin(), hosts.end());
        res.Lines = scan.Lines;
        res.LogFiles = scan.LogFiles;
        res.GscFiles = scan.GscFiles;
        res.Known = scan.Known;
        res.Notes = scan.Notes;
        res.Scan = std::move(scan);
        return res;
    } catch (const std::exception& e) {
        return Failed<PreflightRes>(e.what());
    }
}

ScanRes Scan(const std::vector<std::string>& files, const PreflightRes* given) {
    try {
        PreflightRes own;
        const PreflightRes* pre = given;
        if (!pre) {
            const DocCache::DocPtr stored = DocCache::Current();
            const Text::CiSet removed = IgnoredSet(*stored);
            std::vector<std::string> kept;
            if (removed.empty()) {
                kept = files;
            } else {
                for (const std::string& f : files)
                    if (!removed.contains(Engine::DetectHost(f))) kept.push_back(f);
            }
            // Logs merged before are read only past what was merged of them.
            own = Preflight(kept, Store::KnownLogs(*stored));
            pre = &own;
        }
        if (!pre->Ok || !pre->Scan) {
            return Failed<ScanRes>(pre->Ok ? "The scan gave no result." : pre->Message);
        }

        // The engine ran without the lock; from the load to the save nothing else may change
        // the store, so a removal or sitemap commit made meanwhile is part of what is merged.
        ScanRes res;
        {
            Store::Lock lock;
            TarrowDoc doc = DocCache::Take();
            res.Merge = Store::Merge(doc, *pre->Scan);
            Lab::Resolve(*pre->Scan);
            Fx::Resolve(*pre->Scan);
            RecordDiscovery(doc, *pre->Scan);
            std::string why;
            if (Store::Save(doc, &why)) {
                DocCache::Adopt(std::move(doc));
            } else {
                DocCache::Drop();
                return Failed<ScanRes>("The scan's results could not be stored: " + why);
            }
        }
        res.Hosts = pre->Hosts;
        res.Lines = pre->Lines;
        res.LogFiles = pre->LogFiles;
        res.GscFiles = pre->GscFiles;
        res.Known = pre->Known;
        res.Notes = pre->Notes;
        return res;
    } catch (const std::exception& e) {
        return Failed<ScanRes>(e.what());
    }
}

}  // namespace Tarrow::Core::Api
