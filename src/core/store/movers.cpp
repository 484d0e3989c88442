// Pages that engines newly started or stopped citing, read from the citation timelines, and the
// verdict on a swarm of addresses from how they spread over networks.

#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/time.h"
#include "core/store/intel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace Tarrow::Core::Store {

namespace {

// The first and last citation of one page, in the order pages were first met.
struct Span {
    // These views point into the loaded document, so gathering copies no text. A span must not
    // outlive the document; the rows returned to the caller hold their own strings.
    std::string_view Host;
    std::string_view Path;
    std::string_view First;
    std::string_view Last;
};

// A path can stand in the timeline without an entry in Pages; its row is kept with a count of 0.
int32_t PageCitations(const SiteDoc& site, std::string_view path) {
    const PageDoc* page = Get(site.Pages, path);
    return page ? Sum(page->Cites) : 0;
}

// Cuts the fraction toward zero, so 2.9 gives 2. NaN is caught and the range clamped before the
// cast, since casting a double that int32_t cannot hold is undefined.
int32_t WholeDays(double days) {
    if (std::isnan(days)) return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::trunc(days), lo, hi));
}

// A time text that does not parse gives 0, so its page stays in the quiet list but sorts as if it
// had just been cited.
int32_t DaysSince(Time::Instant now, std::string_view last) {
    const auto t = Format::ParseDate(last, Culture::Invariant());
    if (!t) return 0;
    return WholeDays(std::chrono::duration<double>(now - *t).count() / 86400.0);
}

std::string Whole(int32_t n) {
    return Format::Number(n, "", Culture::Current());
}

}  // namespace

MoverLists Movers(const TarrowDoc& doc, const HostFilter& hosts, int32_t newDays, int32_t quietDays) {
    // Read once, so that both cut-offs and every count of quiet days are measured from the same
    // moment.
    const Time::Instant now = Clock::UtcNow();
    auto cut = [&](int32_t days) {
        // Widened before multiplying: 30000 days is 2,592,000,000 seconds, more than int32_t
        // holds.
        return Time::FormatIso(now - std::chrono::seconds(int64_t{days} * 86400));
    };
    // The cut-offs are compared with timeline times as text. That matches the order in time only
    // while both are written in the same layout.
    const std::string newCut = cut(newDays);
    const std::string quietCut = cut(quietDays);

    MoverLists out;
    ForEachSite(doc, hosts, [&](const std::string& host, const SiteDoc& site) {
        // Gathered afresh for each property, so the same path on two hosts gives two separate
        // spans.
        std::vector<Span> spans;
        DocMap<size_t> index;  // path -> place in spans
        for (const auto& [key, entry] : Or(site.CiteT)) {
            if (!entry || entry->size() < 3) continue;
            // A null time or path names no page and no moment: such an entry is passed over.
            const std::string* time = At(entry, 0);
            const std::string* path = At(entry, 2);
            if (!time || !path) continue;
            // The size before the push is the place the new span will take. For a path already
            // met, the index stays as it is and leads to the existing span.
            const auto [it, added] = index.try_emplace(*path, spans.size());
            if (added) {
                spans.push_back(Span{host, *path, *time, *time});
                continue;
            }
            Span& span = spans[it->second];
            // Entries need not come in time order, so each one may move either end of the span.
            if (std::string_view(*time) < span.First) span.First = *time;
            if (std::string_view(*time) > span.Last) span.Last = *time;
        }
        for (const Span& span : spans) {
            // A first citation exactly at the cut-off is new, and new wins over quiet: with 30 and
            // 7 days, a page cited once 20 days ago is listed only as new. Pages that meet neither
            // test are left out.
            if (span.First >= newCut) {
                out.Newly.push_back(MoverRow{std::string(span.Host), std::string(span.Path),
                                             std::string(span.First), std::string(span.Last),
                                             PageCitations(site, span.Path), 0});
            } else if (span.Last < quietCut) {
                out.Quiet.push_back(MoverRow{std::string(span.Host), std::string(span.Path), std::nullopt,
                                             std::string(span.Last), PageCitations(site, span.Path),
                                             DaysSince(now, span.Last)});
            }
        }
    });
    // First is set in every row of this list, so it can be read unchecked. Ties keep the order of
    // gathering.
    std::stable_sort(out.Newly.begin(), out.Newly.end(),
                     [](const MoverRow& a, const MoverRow& b) { return *a.First > *b.First; });
    std::stable_sort(out.Quiet.begin(), out.Quiet.end(),
                     [](const MoverRow& a, const MoverRow& b) { return a.DaysQuiet > b.DaysQuiet; });
    return out;
}

// The order of the tests matters: no addresses leaves nothing to judge and would divide by zero,
// and a single address in a published range outweighs any spread.
SwarmVerdict ShadowVerdict(int32_t ips, int32_t nets, int32_t inRange) {
    if (ips <= 0) return {"UNKNOWN", "no IPs recorded"};
    if (inRange > 0)
        return {
            "ENGINE RANGE",
            Whole(inRange) + " of " + Whole(ips) +
                " IPs fall inside a range a real answer engine publishes. That is the strongest signal this "
                "panel can produce. It is STILL NOT COUNTED as a citation \u2014 a fan-out is not a "
                "fetch-to-answer, and proving that would take evidence this log does not carry."};
    if (nets <= 0)
        return {"UNKNOWN", "scanned before networks were counted. Re-scan the log and this classifies."};

    // Networks per address: 5 networks for 10 addresses give 0.5, rented proxies; 3 for 20 give
    // 0.15, one estate; 3 for 10 give 0.3, mixed.
    const double x = static_cast<double>(nets) / ips;
    // Rounded for the text only; the tests use the exact ratio. So 99 networks for 250 addresses
    // read as 40 percent but, at 0.396, are still mixed.
    const std::string spread = Format::Number(x, "P0", Culture::Current());
    if (x >= 0.4)
        return {
            "RENTED PROXIES",
            Whole(ips) + " IPs scattered across " + Whole(nets) + " unrelated networks (" + spread +
                " dispersion), and NOT ONE of them is in a published engine range. That scatter is the "
                "product "
                "a proxy reseller sells. No answer engine rents residential proxies to read your site \u2014 "
                "they "
                "serve from their own cloud and they tell you where. This is a scraper wearing a browser."};
    if (x <= 0.25)
        return {"ONE ESTATE",
                Whole(ips) + " IPs out of only " + Whole(nets) + " network" + (nets == 1 ? "" : "s") + " (" +
                    spread +
                    " dispersion). One operator, one infrastructure \u2014 but no IP in any published engine "
                    "range. "
                    "Consistent with an engine fanning out from a block nobody has documented, and equally "
                    "consistent with one cloud-hosted scraper. UNPROVEN. Not counted."};
    return {"MIXED",
            Whole(ips) + " IPs across " + Whole(nets) + " networks (" + spread +
                " dispersion), none in a published engine range. Neither one estate nor a full proxy pool. "
                "Unclassified \u2014 and it says so rather than picking one to look decisive."};
}

}  // namespace Tarrow::Core::Store
