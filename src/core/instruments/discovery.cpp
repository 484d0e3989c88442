// The rules of the discovery verdict.

#include "core/instruments/discovery.h"

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"
#include "core/instruments/people_text.h"
#include "core/instruments/utc_text.h"

#include <algorithm>
#include <limits>

namespace Tarrow::Core::Discovery {

namespace {

// Turns one scan's trail into a verdict per crawler on how it came to a page. For groups the
// fetches by crawler, finds the first fetch of the page, looks at what that crawler requested
// strictly earlier, picks a Via from it and has Narrative word the reason. Order then sorts the
// finished rows. Nothing is kept between calls, and the groups only point into the caller's trail,
// so it must stay unchanged while For runs. Name and FromName turn the verdict into its stored
// text and back.
constexpr std::string_view kCrawler = "crawler";
constexpr std::string_view kRetrievalAgent = "retrieval agent";

// Entries holds pointers into the trail given to GroupByBot, first in trail order and then in time
// order once For has sorted them.
struct Group {
    std::string Name;  // the spelling first met
    std::vector<const Fetch*> Entries;
};

// The trail grouped by crawler name ignoring case, in order of first appearance.
std::vector<Group> GroupByBot(const std::vector<Fetch>& trail) {
    std::vector<Group> groups;
    for (const Fetch& f : trail) {
        // A fetch without a crawler name belongs to no group and so can never yield a row.
        if (f.Bot.empty()) continue;
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group& g) { return Text::EqualsIgnoreCase(g.Name, f.Bot.View()); });
        if (it == groups.end()) it = groups.insert(groups.end(), Group{f.Bot.String(), {}});
        it->Entries.push_back(&f);
    }
    return groups;
}

// The pointers are read without a check: sitemap must be set for Via::Sitemap and lastOther for
// Via::Link. For ensures this by choosing the kind from the same values.
std::string Narrative(Via kind, bool retrieval, const Fetch* sitemap, double sitemapHours, size_t others,
                      const Fetch* lastOther) {
    switch (kind) {
        case Via::Sitemap: {
            std::string text = "fetched " + sitemap->Target.String() + " " +
                               PeopleText::Number(sitemapHours, "F1") + "h before arriving";
            if (others == 0) text += ", and crawled no other page at all";
            return text;
        }
        case Via::Link:
            return "crawled " + PeopleText::Count(static_cast<int64_t>(others)) +
                   " other page(s) first, no sitemap fetch (last: " + lastOther->Target.String() + ")";
        case Via::Direct:
            return retrieval
                       ? "arrived cold \u2014 no crawl, no sitemap. A question was asked and this page was "
                         "the answer. Retrieval agents do not need discovering."
                       : "arrived cold \u2014 no sitemap fetch and no prior page crawl, across a log that "
                         "covers the whole window. It already knew the URL.";
        case Via::Unknown:
        default:
            return "nothing seen before it arrived, but the log starts after the page was published \u2014 "
                   "the "
                   "discovery window is not fully in the record";
    }
}

}  // namespace

std::string Name(Via kind) {
    switch (kind) {
        case Via::Unknown:
            return "Unknown";
        case Via::Sitemap:
            return "Sitemap";
        case Via::Link:
            return "Link";
        case Via::Direct:
            return "Direct";
    }
    // Reached by values such as 7, which FromName can produce from a stored number; writing the
    // number back keeps it through a round trip.
    return Format::Number(static_cast<int32_t>(kind), "", Culture::Invariant());
}

Via FromName(const std::optional<std::string>& name) {
    if (!name) return Via::Unknown;
    // Comparing against Name keeps the stored spellings in one place, but a new Via value must be
    // added to this list as well as to Name.
    for (Via v : {Via::Unknown, Via::Sitemap, Via::Link, Via::Direct})
        if (*name == Name(v)) return v;
    const auto n = Text::ParseInt(*name);
    // The range is checked before narrowing, so a number too large for the enum's 32 bits becomes
    // Unknown instead of wrapping to some other value. "2" gives Via::Link.
    if (n && *n >= std::numeric_limits<int32_t>::min() && *n <= std::numeric_limits<int32_t>::max())
        return static_cast<Via>(static_cast<int32_t>(*n));
    return Via::Unknown;
}

bool IsRetrievalAgent(std::string_view bot) {
    return Text::ContainsLowerNeedle(bot, "-user") || Text::ContainsLowerNeedle(bot, "duckassist");
}

bool IsSitemap(std::string_view target) {
    // The word may stand anywhere in the target, so "/sitemaps/a.xml" counts too, while the suffix
    // must end it.
    return Text::ContainsLowerNeedle(target, "sitemap") &&
           (Text::EndsWithIgnoreCase(target, ".xml") || Text::EndsWithIgnoreCase(target, ".xml.gz"));
}

std::optional<Time::Instant> P(const std::optional<std::string>& text) {
    return UtcText::Parse(text);
}

void Order(std::vector<DiscoveryRow>& rows) {
    const auto rank = [](const DiscoveryRow& r) { return r.Role == kCrawler ? 0 : 1; };
    std::stable_sort(rows.begin(), rows.end(), [&](const DiscoveryRow& a, const DiscoveryRow& b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        if (a.FirstFetch && b.FirstFetch) return *a.FirstFetch < *b.FirstFetch;
        // With at most one time present, the row that has it goes first; two rows without a time
        // compare equal and keep their order.
        return a.FirstFetch.has_value() && !b.FirstFetch.has_value();
    });
}

std::vector<DiscoveryRow> For(std::string_view /*host*/, const std::optional<std::string>& page,
                              const std::optional<std::string>& publication, const std::vector<Fetch>& trail,
                              Time::Instant logStart) {
    // With no readable publication time the log counts as covering the window. For a publication
    // at 00:00:00, a log starting at 00:00:45 covers it and one starting at 00:02:00 does not.
    const std::optional<Time::Instant> pub = P(publication);
    // The log covers the window when it starts no later than a minute after the publication.
    const bool covered = !pub || logStart <= *pub + std::chrono::minutes(1);
    std::vector<DiscoveryRow> rows;
    if (!page) return rows;
    for (Group& group : GroupByBot(trail)) {
        // Sorting by time makes the first match below the earliest fetch of the page, and lets the
        // later loop stop at the first entry that is not earlier.
        std::stable_sort(group.Entries.begin(), group.Entries.end(),
                         [](const Fetch* a, const Fetch* b) { return a->Time < b->Time; });
        // The whole target is compared, query included, so "/a?x=1" is not a fetch of "/a".
        const auto first = std::find_if(group.Entries.begin(), group.Entries.end(), [&](const Fetch* f) {
            return Text::EqualsIgnoreCase(f->Target.View(), *page);
        });
        if (first == group.Entries.end()) continue;
        const Time::Instant firstFetch = (*first)->Time;

        DiscoveryRow row;
        row.Bot = group.Name;
        const bool retrieval = IsRetrievalAgent(group.Name);
        row.Role = std::string(retrieval ? kRetrievalAgent : kCrawler);
        row.FirstFetch = firstFetch;
        // Hours stays empty when the fetch is not later than the publication, so it is never zero
        // or negative through a fetch that came first.
        if (pub && *pub < firstFetch) row.Hours = UtcText::Hours(*pub, firstFetch);

        // What the crawler fetched strictly before it first fetched the page.
        const Fetch* sitemap = nullptr;
        const Fetch* lastOther = nullptr;
        size_t others = 0;
        for (const Fetch* f : group.Entries) {
            // Fetches in the same second as the arrival are left out too. Since firstFetch is the
            // page's earliest, the page itself can't be counted among the others.
            if (f->Time >= firstFetch) break;
            if (IsSitemap(f->Target.View())) {
                // Later sitemap fetches replace earlier ones: with sitemaps at 01:00 and 05:00 and
                // the page at 08:00, the narrative speaks of 3 hours.
                sitemap = f;
            } else if (!Text::EndsWithIgnoreCase(f->Target.View(), "robots.txt")) {
                ++others;
                lastOther = f;
            }
        }

        // A sitemap fetch outranks other pages, even ones crawled after it. Log coverage matters
        // only when nothing relevant came first, because only then does the verdict rest on
        // absence.
        if (sitemap)
            row.Kind = Via::Sitemap;
        else if (others > 0)
            row.Kind = Via::Link;
        else if (covered)
            row.Kind = Via::Direct;
        else
            row.Kind = Via::Unknown;
        const double sitemapHours = sitemap ? UtcText::Hours(sitemap->Time, firstFetch) : 0;
        row.Narrative = Narrative(row.Kind, retrieval, sitemap, sitemapHours, others, lastOther);
        rows.push_back(std::move(row));
    }
    Order(rows);
    return rows;
}

}  // namespace Tarrow::Core::Discovery
