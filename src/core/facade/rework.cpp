// Rework flags: the owner marks pages as changed today, with labels of their choice, and the day
// gets one line in the rework log. Also the lists the flag's dialog offers: the labels in use and
// the first-level folders of a property.

#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/facade/api.h"
#include "core/facade/page_ops_internal.h"
#include "core/store/access.h"

#include <algorithm>

namespace Tarrow::Core::Api {

namespace {

// Puts the separator before each label but the first, so an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& labels) {
    std::string text;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i) text += ", ";
        text += labels[i];
    }
    return text;
}

}  // namespace

// Drops repeats without regard to case, and the first spelling met is the one kept: "Title",
// "title" leaves "Title". The order then follows the user's current culture, and the stable sort
// leaves texts which that culture ranks equal in the order they came in.
std::vector<std::string> PageOps::DistinctByCulture(const std::vector<std::string>& texts) {
    Text::CiSet seen;
    std::vector<std::string> kept;
    for (const std::string& t : texts)
        if (seen.insert(t).second) kept.push_back(t);
    const Culture& culture = Culture::Current();
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const std::string& a, const std::string& b) { return culture.Less(a, b); });
    return kept;
}

// Gathers labels from the change records of all sites, not of one host. `doc` refers into what
// `kept` points to, so `kept` must stay in scope for the whole walk.
std::vector<std::string> KnownLabels() {
    const DocCache::DocPtr kept = PageOps::Read();
    const TarrowDoc& doc = *kept;
    std::vector<std::string> labels;
    for (const auto& [host, site] : Store::Or(doc.Sites))
        for (const auto& [path, records] : Store::Or(Store::Or(site).Changes))
            for (const auto& record : Store::Or(records))
                for (const OptString& label : Store::Or(Store::Or(record).Labels))
                    if (label) labels.push_back(*label);
    return PageOps::DistinctByCulture(labels);
}

// Returns the number of pages flagged, which is 0 for an unknown host; in that case the callback
// returns false before it has altered the document.
int32_t FlagRework(const std::string& host, const std::optional<std::string>& prefix,
                   const std::optional<std::vector<std::string>>& labels) {
    int32_t flagged = 0;
    PageOps::Change([&](TarrowDoc& doc) {
        SiteDoc* site = PageOps::Find(doc, host);
        if (!site) return false;
        const std::string day = Time::FormatDay(Clock::UtcNow());
        // A missing prefix and one of blanks alone both mean the whole site.
        const bool everyPage = !prefix || Text::Trim(*prefix).empty();
        StrList given;
        if (labels) given.assign(labels->begin(), labels->end());
        for (const auto& [path, page] : Store::Or(site->Pages)) {
            // A plain text comparison without regard to case, not one by folder: "/blog" also
            // takes in "/blogger", while "/blog/" does not.
            if (!everyPage && !Text::StartsWithIgnoreCase(path, *prefix)) continue;
            // The containers are created at the first matching page, so a prefix that matches
            // nothing leaves no empty ones behind. Records are appended, so a second flag on the
            // same day adds a second record to the page.
            if (!site->Changes) site->Changes.emplace();
            auto& records = (*site->Changes)[path];
            if (!records) records.emplace();
            ChangeRec rec;
            rec.Date = day;
            rec.Kind = std::string("changed");
            rec.Labels = given;
            records->push_back(std::move(rec));
            ++flagged;
        }
        // The day is the key, so a later flag on the same day replaces the line. Labels come first
        // ("title, intro"), then the host ("example.com rework"), then the prefix ("/blog/
        // rework").
        if (!doc.Reworks) doc.Reworks.emplace();
        (*doc.Reworks)[day] = labels && !labels->empty() ? Joined(*labels)
                              : everyPage                ? host + " rework"
                                                         : *prefix + " rework";
        return true;
    });
    return flagged;
}

std::vector<std::string> PathPrefixes(const std::string& host) {
    const DocCache::DocPtr kept = PageOps::Read();
    const TarrowDoc& doc = *kept;
    const SiteDoc* site = PageOps::Find(doc, host);
    if (!site) return {};
    std::vector<std::string> prefixes;
    for (const auto& [path, page] : Store::Or(site->Pages)) {
        // The search starts at 1 to pass over the leading slash: "/blog/post" has its next slash
        // at 5 and gives "/blog/". A page straight under the root, such as "/about", gives
        // nothing.
        const size_t slash = path.find('/', 1);
        if (slash != std::string::npos) prefixes.push_back(path.substr(0, slash + 1));
    }
    return PageOps::DistinctByCulture(prefixes);
}

}  // namespace Tarrow::Core::Api
