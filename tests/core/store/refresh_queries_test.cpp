// The queries of one refresh against plain implementations of what they compute (gather in
// document order, stable sort, cut), on generated documents full of ties: equal times, equal
// counts, equal paths on several properties, paths that share a long start, times that do not
// have the usual form, and counts beyond the 32-bit range in both directions.

#include "core/store/store.h"
#include "store/query_docs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

// The largest 32-bit count. The smallest is written as -kMax - 1 in Sat, because the 32-bit range
// reaches one further down than up.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
const char* const kLabels[] = {"ChatGPT", "Perplexity", "Perplexity (spoof)", "ChatGPT (unverified)",
                               "Google AIO"};
// The first text begins with "a human", which PlainForced turns into "confirmed"; the second gives
// "likely", so both outcomes occur.
const char* const kReasons[] = {"a human was on this page minutes before the fetch",
                                "url carried tracking parameters"};

// Builds three properties from one seed. The choices come from small sets, so equal times, counts
// and labels are common and the order among ties gets tested. With huge set, about a quarter of
// the counts are extreme, which drives sums out of the 32-bit range.
TarrowDoc Generated(unsigned seed, bool huge) {
    std::mt19937 rng(seed);
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // The negative extreme is -1073741823, so three of them fall below the 32-bit minimum, while
    // two of kMax already pass the maximum.
    auto count = [&] { return huge && below(4) == 0 ? (below(2) ? kMax : -kMax / 2) : below(4); };
    // Times are compared as text: the one ending in ":3" sorts just before ":30", the one with "Z"
    // just after it, and the empty one before all others. The first time is listed twice, so it is
    // drawn twice as often.
    const char* const times[] = {"2024-04-30T12:00:00",
                                 "2024-04-30T12:00:00",
                                 "2024-04-29T08:15:30",
                                 "2024-04-29T08:15:3",
                                 "2024-04-29T08:15:30Z",
                                 "2024-04-01T00:00:00",
                                 "",
                                 "2025-01-01T00:00:00.000000001"};
    TarrowDoc doc;
    // The properties are created in the order b, a, c, which is not alphabetical, so a query that
    // sorted by host would be noticed.
    for (const char* host : {"b.com", "a.com", "c.com"}) Store::Site(doc, host);
    for (const char* host : {"b.com", "a.com", "c.com"}) {
        SiteDoc& site = Store::Site(doc, host);
        // Forty draws from thirty numbers must repeat some, so a property has at most thirty
        // distinct paths.
        for (int p = 0; p < 40; ++p) {
            // Paths repeat across properties and share a start longer than a sort key.
            const std::string path =
                "/a/very/long/folder/name/that/every/page/shares/" + std::to_string(below(30));
            PageDoc& page = Store::Page(site, path);
            for (int k = below(3); k > 0; --k) page.Cites->insert_or_assign(kLabels[below(5)], count());
            for (int k = below(2); k > 0; --k) page.Forced->insert_or_assign(kLabels[below(5)], count());
            for (int k = below(3); k > 0; --k) page.ForcedWhy->insert_or_assign(kReasons[below(2)], count());
            page.Visits = below(3);
            page.Impr = below(3) == 0 ? 5 : 0;
            page.Clicks = below(5) == 0 ? 1 : 0;
            // An ingest entry keeps its path out of the "never crawled" rows of PlainForced.
            if (below(3) == 0) site.Ingest->insert_or_assign(path, IngestDoc());
        }
        for (int i = 0; i < 300; ++i) {
            StrList entry{std::string(times[below(8)]), std::string(kLabels[below(5)])};
            // About one entry in four stays at two elements, so the length must be checked before
            // a path is read.
            if (below(4)) entry.emplace_back("/p" + std::to_string(below(5)));
            if (below(50) == 0) entry[0].reset();  // names no citation
            site.CiteT->insert_or_assign("k" + std::to_string(i), std::move(entry));
        }
    }
    return doc;
}

// Makes one row for each entry that has both a time and a label, in document order, then sorts and
// cuts. The first two elements are read without a length check, so an entry needs at least two, as
// Generated makes them; a missing third gives an empty path.
std::vector<Store::EventRow> PlainEvents(const TarrowDoc& doc, const Store::HostFilter& hosts, int32_t cap) {
    std::vector<Store::EventRow> rows;
    for (const auto& [host, site] : *doc.Sites) {
        if (hosts && !hosts->contains(host)) continue;
        for (const auto& [key, e] : *site->CiteT) {
            if (!(*e)[0] || !(*e)[1]) continue;
            const std::string path = e->size() > 2 && (*e)[2] ? *(*e)[2] : std::string();
            rows.push_back({*(*e)[0], host, *(*e)[1], path, Store::Counted(*(*e)[1])});
        }
    }
    // Newest first. The sort must be stable: entries of equal time stay in document order, and
    // that decides which of them survive the cut.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.Time > b.Time; });
    // A negative cap counts as zero, and a cap above the number of rows keeps them all without
    // padding the list.
    rows.resize(std::min<size_t>(rows.size(), static_cast<size_t>(std::max(cap, 0))));
    return rows;
}

// Narrows a 64-bit sum to the nearest 32-bit value: kMax + kMax, 4294967294, becomes 2147483647.
int32_t Sat(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, -kMax - 1, kMax));
}

// Adds in 64 bits and saturates once at the end, so the order of the labels does not matter.
// Counts of kMax, kMax and -1073741823 add up to 3221225471 and give kMax; saturating at each step
// would give 1073741824.
int64_t SumOf(const DocMap<int32_t>& m, bool verifiedOnly) {
    int64_t sum = 0;
    for (const auto& [label, n] : m)
        if (!verifiedOnly || Store::Counted(label)) sum += n;
    return Sat(sum);
}

// Lists a row for each recorded reason and one for citations that no reason explains on pages
// search has not shown. Rows are added in document order, and the totals depend on that order
// because they saturate at each step.
Store::ForcedSummary PlainForced(const TarrowDoc& doc, const Store::HostFilter& hosts) {
    Store::ForcedSummary sum;
    auto add = [&](Store::ForcedRow row) {
        auto it = sum.ByReason.find(row.Reason);
        if (it == sum.ByReason.end())
            sum.ByReason.emplace(row.Reason, Sat(row.Count));
        else
            it.value() = Sat(static_cast<int64_t>(it->second) + row.Count);
        sum.Total = Sat(static_cast<int64_t>(sum.Total) + row.Count);
        // The row is moved only now, after its reason and count went into the totals.
        sum.Rows.push_back(std::move(row));
    };
    for (const auto& [host, site] : *doc.Sites) {
        if (hosts && !hosts->contains(host)) continue;
        // One page with impressions or clicks is enough to show that the property has search data.
        // Without any, a page with no impressions proves nothing, and the property gets no "never
        // surfaced" rows.
        bool search = false;
        for (const auto& [path, page] : *site->Pages) search |= page->Impr > 0 || page->Clicks > 0;
        for (const auto& [path, page] : *site->Pages) {
            // All reasons of a page are credited to the first label in Forced, or to "-" when
            // there is none.
            const std::string engine = page->Forced->empty() ? "-" : page->Forced->begin()->first;
            for (const auto& [reason, n] : *page->ForcedWhy)
                add({host, path, engine, reason, reason.rfind("a human", 0) == 0 ? "confirmed" : "likely",
                     n});
            // Both sums fit 32 bits, but their difference may not: kMax minus -1073741823 is
            // 3221225470, so it is kept in 64 bits until the row is made.
            const int64_t beyond = SumOf(*page->Cites, true) - SumOf(*page->Forced, false);
            if (!search || beyond <= 0 || page->Impr > 0 || site->Ingest->contains(path)) continue;
            // The "-" can remain: a page without counted citations still gets here when its forced
            // sum is negative.
            std::string first = "-";
            for (const auto& [label, n] : *page->Cites)
                if (Store::Counted(label)) {
                    first = label;
                    break;
                }
            add({host, path, first, "never crawled, never surfaced -- no way to find it", "likely",
                 Sat(beyond)});
        }
    }
    // Largest count first, then by path. Rows equal in both, such as one path on two properties,
    // keep document order.
    std::stable_sort(sum.Rows.begin(), sum.Rows.end(), [](const auto& a, const auto& b) {
        return a.Count != b.Count ? a.Count > b.Count : a.Path < b.Path;
    });
    return sum;
}

// Splits the rows of Store::Ratios into counted and unverified engines, then takes the forced
// citations out of the counted ones. The ratios come from the store itself, so the comparison
// covers only what Gap does with them.
Store::GapSummary PlainGap(const TarrowDoc& doc, const Store::HostFilter& hosts) {
    Store::GapSummary gap;
    const auto ratios = Store::Ratios(doc, hosts);
    int64_t verified = 0, arrivals = 0, all = 0;
    for (const auto& row : ratios) {
        all += row.Citations;
        if (Store::Counted(row.Engine)) {
            gap.Rows.push_back(row);
            verified += row.Citations;
            arrivals += row.Arrivals;
        } else if (row.Citations > 0) {
            // An unverified engine with no citations gets no row, though its count still went into
            // the overall sum.
            gap.Unverified.push_back(row);
        }
    }
    gap.Arrivals = Sat(arrivals);
    gap.All = Sat(all);
    const auto forced = PlainForced(doc, hosts);
    gap.Forced = forced.Total;
    // Subtracts row by row in 64 bits, unlike the saturating sums per engine below, so the two can
    // disagree at the limits.
    for (const auto& row : forced.Rows)
        if (Store::Counted(row.Engine)) verified -= row.Count;
    gap.Verified = verified < 1 ? 0 : Sat(verified);
    DocMap<int32_t> byEngine;  // summed row by row in the rows' order, saturating at each step
    for (const auto& row : forced.Rows) {
        auto it = byEngine.find(row.Engine);
        if (it == byEngine.end())
            byEngine.emplace(row.Engine, Sat(row.Count));
        else
            it.value() = Sat(static_cast<int64_t>(it->second) + row.Count);
    }
    // With 5 citations and 2 forced a row keeps 3; with 7 forced it keeps 0. Forced engines that
    // have no ratio row add none.
    for (auto& row : gap.Rows)
        if (auto it = byEngine.find(row.Engine); it != byEngine.end()) {
            row.Forced = it->second;
            row.Citations = std::max(0, Sat(static_cast<int64_t>(row.Citations) - it->second));
        }
    // This must follow the subtraction: a row left with no citations stays only if it has arrivals
    // or forced citations, and the sort below needs the reduced counts.
    std::erase_if(gap.Rows,
                  [](const auto& r) { return r.Citations <= 0 && r.Arrivals <= 0 && r.Forced <= 0; });
    std::stable_sort(gap.Rows.begin(), gap.Rows.end(),
                     [](const auto& a, const auto& b) { return a.Citations > b.Citations; });
    int64_t visits = 0;
    for (const auto& [host, site] : *doc.Sites)
        if (!hosts || hosts->contains(host))
            for (const auto& [path, page] : *site->Pages) visits += page->Visits;
    // Takes off the saturated arrivals, not the 64-bit sum; a negative rest is reported as zero.
    visits -= gap.Arrivals;
    gap.UntiedVisits = visits < 1 ? 0 : Sat(visits);
    return gap;
}

// Counts entries per day and label from the cut onwards. The map returns the days in ascending
// order, and a day without entries has no row.
std::vector<Store::TrendRow> PlainTrend(const TarrowDoc& doc, const Store::HostFilter& hosts, int32_t days) {
    // The days are widened to 64 bits before the multiplication, which would overflow 32 bits from
    // 24856 days on.
    const std::string cut = Store::UtcCut(std::chrono::seconds(int64_t{days} * 86400));
    std::map<std::string, Store::Counts> byDay;
    for (const auto& [host, site] : *doc.Sites) {
        if (hosts && !hosts->contains(host)) continue;
        for (const auto& [key, e] : *site->CiteT) {
            if (!(*e)[0] || !(*e)[1] || *(*e)[0] < cut) continue;
            // The first ten characters are the day; a shorter time would be used whole. The day is
            // created only after the checks above, so skipped entries leave no empty day.
            Store::Counts& counts = byDay[(*e)[0]->substr(0, 10)];
            auto it = counts.find(*(*e)[1]);
            if (it == counts.end())
                counts.emplace(*(*e)[1], 1);
            else
                ++it.value();
        }
    }
    std::vector<Store::TrendRow> rows;
    for (auto& [day, counts] : byDay) {
        int32_t total = 0;
        for (const auto& [label, n] : counts) total += n;
        rows.push_back({day, counts, total});
    }
    return rows;
}

}  // namespace

TEST(RefreshQueries, SameResultsAsThePlainAlgorithms) {
    QueryClock clock;
    // No filter, a single property, and two properties in an order unlike the document's, with a
    // host that does not exist.
    const Store::HostFilter filters[] = {std::nullopt, Hosts({"a.com"}), Hosts({"c.com", "b.com", "x.com"})};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        // Every third seed, 3, 6, 9 and 12, uses the extreme counts.
        const TarrowDoc doc = Generated(seed, seed % 3 == 0);
        for (const auto& filter : filters) {
            const std::string where = "seed " + std::to_string(seed) + ", filter of " +
                                      std::to_string(filter ? filter->size() : 0) + " hosts";
            // The caps run from nothing to more than the 900 entries a document holds.
            for (int32_t cap : {0, 1, 7, 100, 450, 5000})
                ASSERT_EQ(Store::Events(doc, filter, cap), PlainEvents(doc, filter, cap))
                    << where << ", cap " << cap;
            for (int32_t days : {1, 30, 400}) {
                const auto trend = Store::Trend(doc, filter, days), plain = PlainTrend(doc, filter, days);
                ASSERT_EQ(trend, plain) << where << ", " << days << " days";
                // The assertion above already proved equal lengths, so plain can be indexed
                // alongside.
                for (size_t i = 0; i < trend.size(); ++i)
                    ASSERT_EQ(Entries(trend[i].ByEngine), Entries(plain[i].ByEngine)) << where;
            }
            const Store::ForcedSummary forced = Store::Forced(doc, filter), plain = PlainForced(doc, filter);
            ASSERT_EQ(forced, plain) << where;
            ASSERT_EQ(Entries(forced.ByReason), Entries(plain.ByReason))
                << where;  // == ignores a map's order
            ASSERT_EQ(Store::Gap(doc, filter), PlainGap(doc, filter)) << where;

            Store::EngineTotals cards;  // every card of the filter's properties, in the filter's order
            std::vector<Store::Card> made;
            if (filter) {
                // The filter may name hosts the document lacks, such as x.com; they get no card.
                for (const std::string& h : *filter)
                    if (doc.Sites->contains(h)) made.push_back(Store::CardData(doc, h));
            } else {
                for (const auto& [h, s] : *doc.Sites) made.push_back(Store::CardData(doc, h));
            }
            // Adds up the three periods separately and saturates after each card, so the order of
            // the cards can change the result.
            for (const auto& card : made)
                for (auto [mine, total] :
                     {std::pair{&card.AllTime, &cards.AllTime}, std::pair{&card.Week, &cards.Week},
                      std::pair{&card.Day, &cards.Day}})
                    for (const auto& [label, n] : *mine) {
                        auto it = total->find(label);
                        if (it == total->end())
                            total->emplace(label, n);
                        else
                            it.value() = Sat(static_cast<int64_t>(it->second) + n);
                    }
            // The totals taken from the document and those added up from finished cards must both
            // match, down to the order of the labels.
            for (const Store::EngineTotals& got : {Store::Engines(doc, filter), Store::SumCards(made)}) {
                ASSERT_EQ(got, cards) << where;
                ASSERT_EQ(Entries(got.AllTime), Entries(cards.AllTime)) << where;
                ASSERT_EQ(Entries(got.Week), Entries(cards.Week)) << where;
                ASSERT_EQ(Entries(got.Day), Entries(cards.Day)) << where;
            }
        }
    }
}

// Two properties of 9000 pages each, compared as whole lists so that a row out of place is seen.
TEST(RefreshQueries, LongListsMadeInPartsKeepTheirOrder) {
    TarrowDoc doc;
    for (const char* host : {"b.com", "a.com"}) Store::Site(doc, host);
    int i = 0;
    for (const char* host : {"b.com", "a.com"}) {
        SiteDoc& site = Store::Site(doc, host);
        // The index i runs on into the second property. It starts there at 9000, a multiple of 2,
        // 3, 4 and 5, so each path gets the same values on both hosts and only document order
        // separates the tied rows.
        for (int p = 0; p < 9000; ++p, ++i) {
            // 7919 and 9000 share no factor, so the products visit all 9000 paths once, in a
            // scattered order that differs from the sorted one.
            PageDoc& page =
                CitedPage(site, "/p" + std::to_string((p * 7919) % 9000), {{kLabels[i % 5], i % 4}}, i % 3);
            page.ForcedWhy->insert_or_assign(kReasons[i % 2], i % 5);
        }
    }
    // The expected rows are not sorted: Rows has to return document order.
    std::vector<Store::PageRow> plain;
    for (const auto& [host, site] : *doc.Sites)
        for (const auto& [path, page] : *site->Pages)
            plain.push_back({host, path, *page->Cites, static_cast<int32_t>(SumOf(*page->Cites, false)),
                             page->Visits, page->Clicks, page->Impr, page->Pos});
    EXPECT_EQ(Store::Rows(doc, std::nullopt), plain);
    EXPECT_EQ(Store::Forced(doc, std::nullopt), PlainForced(doc, std::nullopt));
}
