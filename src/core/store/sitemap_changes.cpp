// Comparing a sitemap with the property's last committed one, and committing it as change records.

#include "core/base/clock.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/store/access.h"
#include "core/store/sitemaps.h"
#include "core/store/store.h"

#include <algorithm>

namespace Tarrow::Core::Store {

// Compares a freshly read page map with the one stored in the property's SitemapSeen, and commits
// the result to the document. DiffSitemap only reads, and its list is meant for ApplyChanges,
// which logs each change and then overwrites SitemapSeen. The diff therefore has to be taken
// first, since afterwards the two maps agree. LastChange reads back the log that ApplyChanges
// builds.
std::vector<SiteChange> DiffSitemap(const TarrowDoc& doc, const std::string& host,
                                    const SitemapPages& pages) {
    std::vector<SiteChange> changes;
    if (!doc.Sites) return changes;
    const auto site = doc.Sites->find(host);
    if (site == doc.Sites->end()) return changes;
    const auto& stored = Or(Or(site->second).SitemapSeen);
    for (const auto& [path, stamp] : pages) {
        const auto old = stored.find(path);
        // A page that merely loses its stamp is not a change: stored "2024-05-01" against "" adds
        // nothing.
        if (old == stored.end())
            changes.push_back({path, "added"});
        else if (!stamp.empty() && stamp != TextOf(old->second))
            changes.push_back({path, "changed"});
    }
    for (const auto& [path, stamp] : stored)
        if (!pages.contains(path)) changes.push_back({path, "deleted"});
    return changes;
}

ChangeCounts ApplyChanges(TarrowDoc& doc, const std::string& host, const SitemapPages& pages,
                          const std::vector<SiteChange>& changes,
                          const std::optional<std::vector<std::string>>& labels) {
    ChangeCounts counts;
    // Site() below creates a missing property, so this check is what keeps an unknown host out of
    // the document.
    if (!doc.Sites || !doc.Sites->contains(host)) return counts;
    SiteDoc& site = Site(doc, host);
    const std::string today = Time::FormatDay(Clock::UtcNow());
    StrList labelList;
    if (labels) labelList.assign(labels->begin(), labels->end());

    for (const SiteChange& change : changes) {
        if (!site.Changes) site.Changes.emplace();
        auto& slot = (*site.Changes)[change.Path];
        if (!slot) slot.emplace();
        slot->push_back(ChangeRec{today, change.Kind, labelList});

        // The record is already logged by now, so a kind other than these three would be kept but
        // not counted.
        if (change.Kind == "added") {
            ++counts.Added;
        } else if (change.Kind == "changed") {
            ++counts.Changed;
        } else if (change.Kind == "deleted") {
            ++counts.Deleted;
            if (!site.IgnoredPages) site.IgnoredPages.emplace();
            // Null entries are skipped and case is ignored, so "/Old" is not added when "/old" is
            // listed.
            const bool listed =
                std::any_of(site.IgnoredPages->begin(), site.IgnoredPages->end(),
                            [&](const OptString& p) { return p && Text::EqualsIgnoreCase(*p, change.Path); });
            if (!listed) site.IgnoredPages->emplace_back(change.Path);
        }
    }

    // Starts from an empty map even if one was stored; otherwise departed pages would stay and be
    // reported as deleted again by the next diff.
    site.SitemapSeen.emplace();
    site.SitemapSeen->reserve(pages.size());
    for (const auto& [path, stamp] : pages) site.SitemapSeen->emplace(path, stamp);
    return counts;
}

std::string LastChange(const TarrowDoc& doc, const std::string& host, const std::string& path) {
    const SiteDoc* site = Get(doc.Sites, host);
    if (!site) return {};
    const auto* records = Get(site->Changes, path);
    if (!records) return {};
    // The greatest date, which is the last one after a stable ordinal sort.
    std::string_view latest;
    bool any = false;
    for (const auto& rec : *records) {
        if (!rec) continue;
        const std::string_view date = TextOf(rec->Date);
        // Dates compare as text, which follows the calendar only while they are written year first
        // with padded digits.
        if (!any || date >= latest) latest = date;
        any = true;
    }
    return std::string(latest);
}

}  // namespace Tarrow::Core::Store
