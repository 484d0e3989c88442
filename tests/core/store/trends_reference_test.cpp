// The fan-outs, the pages pulled together and the subjects of the trend report against a plain
// reading of their steps, on generated timelines and fan-outs full of ties.

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/store/fanouts.h"
#include "core/store/store.h"
#include "core/store/trends_internal.h"
#include "store/query_docs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace Tarrow::Core;
using std::chrono::days;
using Store::FanOut;

namespace {

// The steps of Store.FanOuts one by one: fetches, groups by label, bursts, fan-outs, order.
std::vector<FanOut> ReferenceFanOuts(const TarrowDoc& doc, const std::string& host, int32_t window) {
    // A host the document doesn't hold gives an empty list, so the pages of a fan-out always
    // belong to a known site.
    const SiteDoc* site = Store::Get(doc.Sites, host);
    if (!site) return {};
    const Culture& culture = Culture::Current();
    struct Fetch {
        std::string Label, Path;
        Time::Instant At;
    };
    // The labels and their groups are parallel, in the order the timeline first names each label.
    // That order decides between fan-outs the final sort finds equal, so a sorted map here would
    // change the result.
    std::vector<std::string> labels;
    std::vector<std::vector<Fetch>> groups;
    for (const auto& [key, entry] : Store::Or(site->CiteT)) {
        // An entry is a fetch only with a time, a label and a path, in that order. A short entry,
        // one with an unset field or one whose time can't be read is passed over and doesn't split
        // a burst.
        if (!entry || entry->size() < 3) continue;
        const StrList& e = *entry;
        if (!e[0] || !e[1] || !e[2]) continue;
        const auto at = Format::ParseDate(*e[0], culture);
        if (!at) continue;
        auto it = std::find(labels.begin(), labels.end(), *e[1]);
        if (it == labels.end()) {
            labels.push_back(*e[1]);
            groups.emplace_back();
            it = labels.end() - 1;
        }
        groups[static_cast<size_t>(it - labels.begin())].push_back({*e[1], *e[2], *at});
    }
    std::vector<FanOut> out;
    // Turns one run of fetches into at most one fan-out and empties it. Each page is kept where it
    // first appears, and its offset is the distance of that first fetch from the start of the
    // burst. Fetches of /a at 0, /b at 40 and /a at 70 give the pages /a, /b and the offsets 0,
    // 40.
    auto close = [&](std::vector<Fetch>& burst) {
        std::vector<std::string> pages;
        std::vector<int32_t> offsets;
        for (const Fetch& f : burst)
            if (std::find(pages.begin(), pages.end(), f.Path) == pages.end()) {
                pages.push_back(f.Path);
                offsets.push_back(static_cast<int32_t>((f.At - burst.front().At).count()));
            }
        // A burst that keeps to one page is no fan-out, however many fetches it has. The check
        // also covers an empty burst, for which front() must not be called.
        if (pages.size() >= 2) {
            FanOut f;
            f.Engine = burst.front().Label;
            f.Start = Format::Date(burst.front().At, "yyyy-MM-dd HH:mm", culture);
            f.Host = host;
            f.Pages = pages;
            f.Subject = Store::FanOutSubject(pages);
            for (const std::string& p : pages) f.Tiers.insert_or_assign(p, Store::PageClickTier(site, p));
            f.Offsets = offsets;
            // The window reaches to the last fetch, even one that repeats a page, so it can be
            // larger than the last offset: 70 against 40 for fetches of /a at 0, /b at 40 and /a
            // at 70.
            f.Window = static_cast<int32_t>((burst.back().At - burst.front().At).count());
            out.push_back(std::move(f));
        }
        // The burst is emptied whether or not it gave a fan-out, since the caller goes on filling
        // the same vector with the next run.
        burst.clear();
    };
    for (std::vector<Fetch>& group : groups) {
        // Fetches of the same time stay in timeline order. This fixes the order of the pages
        // inside a fan-out, which the comparison looks at.
        std::stable_sort(group.begin(), group.end(),
                         [](const Fetch& a, const Fetch& b) { return a.At < b.At; });
        std::vector<Fetch> burst;
        for (const Fetch& f : group) {
            // The gap is taken from the previous fetch, not from the first, so a burst can last
            // longer than the window. With a window of 60, fetches at 0, 50 and 100 are one burst,
            // one at 160 would still join, and one at 161 opens the next.
            if (!burst.empty() && (f.At - burst.back().At).count() > window) close(burst);
            burst.push_back(f);
        }
        // The loop closes a burst only when a later fetch arrives, so the last one of each label
        // is closed here.
        close(burst);
    }
    // Most pages first, then the latest start. The starts are compared as text, which follows time
    // because year, month, day, hour and minute come in that order. Two starts in the same minute
    // are equal and stay in the order they were made.
    std::stable_sort(out.begin(), out.end(), [&](const FanOut& a, const FanOut& b) {
        if (a.Pages.size() != b.Pages.size()) return a.Pages.size() > b.Pages.size();
        return culture.Compare(a.Start, b.Start) > 0;
    });
    return out;
}

// Pages pulled together: every pair of every fan-out's pages, counted, then ranked.
std::vector<Store::PagePair> ReferencePairs(const std::vector<FanOut>& fanouts) {
    std::vector<Store::PagePair> pairs;
    // Maps a pair to its index in the list, so that the list itself stays in the order pairs are
    // first met. Counting in the map alone would lose that order, which settles ties later.
    std::map<std::pair<std::string, std::string>, size_t> at;
    for (const FanOut& f : fanouts) {
        std::vector<std::string> pages;
        // The root and repeats within one fan-out are left out, so a fan-out adds at most one to
        // any pair.
        for (const std::string& p : f.Pages)
            if (p != "/" && std::find(pages.begin(), pages.end(), p) == pages.end()) pages.push_back(p);
        // Sorting gives each pair a single spelling: /y before /x in one fan-out and /x before /y
        // in another both count for (/x, /y). The order is by bytes, so /B comes before /a.
        std::sort(pages.begin(), pages.end());
        for (size_t i = 0; i < pages.size(); ++i)
            for (size_t j = i + 1; j < pages.size(); ++j) {
                // The emplace changes nothing when the pair is known, and the slot then holds its
                // old index. A new pair takes the current size as its index, which is right only
                // because it is appended before anything else is.
                const auto [slot, added] = at.emplace(std::pair(pages[i], pages[j]), pairs.size());
                if (added) pairs.push_back({pages[i], pages[j], 0});
                ++pairs[slot->second].FanOuts;
            }
    }
    // A pair seen in a single fan-out is dropped before the ranking, so fewer than eight rows, or
    // none, may be left.
    std::erase_if(pairs, [](const Store::PagePair& p) { return p.FanOuts < 2; });
    // The sort has to be stable: with many equal counts, the order of first meeting decides which
    // pairs survive the cut to eight.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Store::PagePair& a, const Store::PagePair& b) {
        return a.FanOuts > b.FanOuts;
    });
    if (pairs.size() > 8) pairs.resize(8);
    return pairs;
}

// Subjects: per subject its fan-outs, families and dated counts, then ranked.
std::vector<Store::SubjectRow> ReferenceSubjects(const std::vector<FanOut>& fanouts) {
    // Starts are written in the current culture, whose separators may differ from the invariant
    // ones, so a text the invariant culture can't read gets a second try. Unreadable in both, it
    // gives no time.
    auto read = [](const std::string& s) {
        auto at = Format::ParseDate(s, Culture::Invariant());
        return at ? at : Format::ParseDate(s, Culture::Current());
    };
    std::optional<Time::Instant> earliest, latest;
    for (const FanOut& f : fanouts)
        if (const auto at = read(f.Start)) {
            if (!earliest || *at < *earliest) earliest = at;
            if (!latest || *at > *latest) latest = at;
        }
    // Recent and prior counts are kept only when the readable starts span at least 45 days;
    // otherwise both stay zero. With no readable start, latest is unset and the subtraction isn't
    // reached; once it is set, earliest is set too.
    const bool dated = latest && *latest - *earliest >= days(45);
    std::vector<Store::SubjectRow> rows;
    std::vector<std::vector<std::string>> families;
    for (const FanOut& f : fanouts) {
        // Blank subjects share one placeholder row, which is removed before the ranking. Other
        // subjects keep their text as it is, without trimming, so two that differ in outer spaces
        // would be two rows.
        const std::string subject = Text::Trim(f.Subject).empty() ? std::string("(unresolved)") : f.Subject;
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.Subject == subject; });
        if (it == rows.end()) {
            // The insertion may move the rows, so the iterator is taken anew from its result. The
            // list of families grows in the same step, because the two are matched by index.
            it = rows.insert(rows.end(), Store::SubjectRow{subject, "", 0, 0, 0});
            families.emplace_back();
        }
        auto& fam = families[static_cast<size_t>(it - rows.begin())];
        const std::string family = Store::EngineFamily(f.Engine);
        if (std::find(fam.begin(), fam.end(), family) == fam.end()) fam.push_back(family);
        // Every fan-out counts here, also one whose start can't be read; only the two counts below
        // need a date.
        ++it->FanOuts;
        const auto at = read(f.Start);
        if (dated && at) {
            // Ages run back from the latest start. Up to and including 30 days is recent, above 30
            // up to and including 60 is prior, and anything older is in neither, so the two
            // needn't add up to the number of fan-outs.
            if (*latest - *at <= days(30))
                ++it->Recent;
            else if (*latest - *at <= days(60))
                ++it->Prior;
        }
    }
    // Each row's families are sorted by the current culture and joined with a slash, as in
    // Claude/OpenAI. This must come before any row is erased or moved, since afterwards the
    // indexes of the two lists no longer match.
    for (size_t i = 0; i < rows.size(); ++i) {
        std::stable_sort(
            families[i].begin(), families[i].end(),
            [](const std::string& a, const std::string& b) { return Culture::Current().Less(a, b); });
        for (const std::string& f : families[i])
            rows[i].Families += (rows[i].Families.empty() ? "" : "/") + f;
    }
    // The placeholder goes before the ranking and the cut; left in, it could take one of the eight
    // places.
    std::erase_if(rows, [](const Store::SubjectRow& r) { return r.Subject == "(unresolved)"; });
    std::stable_sort(rows.begin(), rows.end(), [](const Store::SubjectRow& a, const Store::SubjectRow& b) {
        return a.FanOuts > b.FanOuts;
    });
    if (rows.size() > 8) rows.resize(8);
    return rows;
}

// Fan-outs drawn from small pools, so that counts tie everywhere: repeated and root pages,
// blank and shared subjects, labels of one family, starts over 90 days and unreadable ones.
// With `pool` above zero the pages are drawn from that many more, some far more often than the
// rest, into fan-outs of up to `longest` pages: long bursts over many pages.
std::vector<FanOut> MadeFanOuts(uint32_t seed, size_t n, size_t pool = 0, size_t longest = 6) {
    // The numbers follow from the seed alone, so a seed named in a failure message brings back the
    // same generator sequence. Taking the remainder avoids the standard distributions, whose
    // results differ between libraries.
    std::mt19937 rng(seed);
    auto pick = [&](size_t k) { return static_cast<size_t>(rng() % k); };
    // Several paths differ only in letter case, a trailing slash or a character outside ASCII.
    // They are different pages, so folding or trimming them would merge pairs and show up as a
    // wrong count.
    std::vector<std::string> pages = {"/", "/a", "/b", "/c", "/d", "/e", "/B", "/a/", "/\xC3\xA9", "/f"};
    for (size_t i = 0; i < pool; ++i) pages.push_back("/p" + std::to_string(i));
    const std::vector<std::string> subjects = {"",     "  ",  "alpha", "beta", "gamma", "delta", "alpha beta",
                                               "zeta", "eta", "theta", "iota", "kappa", "lambda"};
    const std::vector<std::string> engines = {
        "ChatGPT", "ChatGPT (unverified)", "Claude", "Perplexity", "Other (x)", "Other"};
    std::vector<FanOut> out;
    for (size_t i = 0; i < n; ++i) {
        FanOut f;
        f.Engine = engines[pick(engines.size())];
        f.Subject = subjects[pick(subjects.size())];
        // Two pages at least and `longest` at most: the default of 6 gives 2 + 0 to 2 + 4.
        // `longest` must be 2 or more, since pick divides by longest - 1.
        const size_t k = 2 + pick(longest - 1);
        // The smaller of two draws leans towards the front of the list. With ten pages the root
        // comes up in about 19 of 100 draws and the last page in 1, so a few pairs become frequent
        // while others stay rare.
        for (size_t j = 0; j < k; ++j)
            f.Pages.push_back(pages[std::min(pick(pages.size()), pick(pages.size()))]);
        const auto start = *Time::ParseIso("2024-03-01T08:00:00") + days(static_cast<int>(pick(90)));
        f.Start =
            pick(20) == 0 ? "not a date" : Format::Date(start, "yyyy-MM-dd HH:mm", Culture::Invariant());
        out.push_back(std::move(f));
    }
    return out;
}

// A property whose timeline a few labels fetch from a small set of pages in runs of close
// fetches, with equal times, repeated pages and entries that name no fetch.
TarrowDoc MadeTimeline(uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t k) { return static_cast<size_t>(rng() % k); };
    TarrowDoc doc = Store::Blank();
    SiteDoc& site = Store::Site(doc, "example.com");
    const char* labels[] = {"ChatGPT", "Claude", "Perplexity (unverified)"};
    const char* pages[] = {"/", "/a", "/b", "/c", "/guide-to-search", "/faq.html"};
    Time::Instant at = *Time::ParseIso("2024-05-01T12:00:00");
    for (int i = 0; i < 600; ++i) {
        // A quarter of the steps are 150 to 249 seconds, longer than the largest window the tests
        // use, and so end the bursts of every label at once. The others are 0 to 39 seconds, with
        // an extra chance of 0 for equal times. Time never runs backwards.
        at += std::chrono::seconds(pick(4) == 0 ? 150 + pick(100) : pick(8) == 0 ? 0 : pick(40));
        const std::string key = "k" + std::to_string(i);
        // The clock has already moved on when the garbled entry is written, so the unreadable time
        // leaves a gap but doesn't disturb the entries after it.
        if (pick(40) == 0) {
            Tarrow::Test::Timeline(site, key, "garbled", labels[pick(3)], pages[pick(6)]);
            continue;
        }
        Tarrow::Test::Timeline(site, key, Time::FormatIso(at), labels[pick(3)],
                               pick(30) == 0 ? nullptr : pages[pick(6)]);
    }
    // Only /a and /b get figures, and different ones, so the tiers are worked out for pages with
    // and without them.
    Store::Page(site, "/a").Clicks = 3;
    Store::Page(site, "/b").Clicks = 2;
    Store::Page(site, "/b").Pos = 14;
    return doc;
}

// A fan-out copied into plain fields with memberwise equality, so that one EXPECT_EQ compares
// whole lists. A field added to FanOut is compared only after it is added here and in Shapes.
struct Shape {
    std::string engine, start, host, subject;
    std::vector<std::string> pages;
    std::vector<std::pair<std::string, Store::ClickTier>> tiers;
    std::vector<int32_t> offsets;
    int32_t window;
    friend bool operator==(const Shape&, const Shape&) = default;
};

// The values must follow the order of the members in Shape: several are strings, and two of them
// swapped would still compile. The tiers are copied as a sequence, so their order is compared as
// well as their content.
std::vector<Shape> Shapes(const std::vector<FanOut>& fanouts) {
    std::vector<Shape> out;
    for (const FanOut& f : fanouts)
        out.push_back({f.Engine,
                       f.Start,
                       f.Host,
                       f.Subject,
                       f.Pages,
                       {f.Tiers.begin(), f.Tiers.end()},
                       f.Offsets,
                       f.Window});
    return out;
}

}  // namespace

namespace Tarrow::Core::Store {
// GoogleTest finds PrintTo through the namespace of its argument, so it has to stand in that of
// the type and not in the unnamed one. It makes a failed comparison show readable rows instead of
// raw bytes.
void PrintTo(const PagePair& p, std::ostream* os) {
    *os << p.First << " + " << p.Second << " " << p.FanOuts;
}
// The three numbers are the fan-outs in all, the recent ones and the prior ones.
void PrintTo(const SubjectRow& r, std::ostream* os) {
    *os << r.Subject << " [" << r.Families << "] " << r.FanOuts << " " << r.Recent << " " << r.Prior;
}
}  // namespace Tarrow::Core::Store

TEST(TrendsReference, FanOutsFollowTheirSteps) {
    Tarrow::Test::WithCulture culture(Culture::Invariant());
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const TarrowDoc doc = MadeTimeline(seed);
        // At a window of 0 only fetches of exactly the same time form a burst, which tests the
        // strict comparison of the gap.
        for (int32_t window : {0, 60, 120}) {
            const auto got = Shapes(Store::FanOuts(doc, "example.com", window));
            // Two empty lists would be equal and prove nothing, so the wider windows must find
            // something. At 0 a timeline may have no fan-out, and none is demanded.
            if (window > 0) {
                EXPECT_FALSE(got.empty());
            }
            EXPECT_EQ(got, Shapes(ReferenceFanOuts(doc, "example.com", window)))
                << "seed " << seed << " window " << window;
        }
    }
}

TEST(TrendsReference, PairsAndSubjectsFollowTheirSteps) {
    Tarrow::Test::WithCulture culture(Culture::Invariant());
    for (uint32_t seed = 1; seed <= 40; ++seed)
        for (size_t n : {0, 1, 3, 30, 400}) {
            const std::vector<FanOut> fanouts = MadeFanOuts(seed, n);
            Store::TrendReport report;
            Store::TrendParts::Pairs(fanouts, report);
            Store::TrendParts::Subjects(fanouts, report);
            EXPECT_EQ(report.Pairs, ReferencePairs(fanouts)) << "seed " << seed << " n " << n;
            EXPECT_EQ(report.Subjects, ReferenceSubjects(fanouts)) << "seed " << seed << " n " << n;
        }
    for (uint32_t seed = 1; seed <= 10; ++seed)
        for (size_t pool : {70, 300}) {
            // Fan-outs of up to 120 draws over 80 or 310 paths. With 80 paths, 79 of them not the
            // root, there can be 79 * 78 / 2 = 3081 different pairs, far more than the short
            // fan-outs above give.
            const std::vector<FanOut> fanouts = MadeFanOuts(seed, 300, pool, 120);
            Store::TrendReport report;
            Store::TrendParts::Pairs(fanouts, report);
            // A full list shows that the cut took place, so the comparison below also covers which
            // of the tied pairs remain.
            EXPECT_EQ(report.Pairs.size(), 8u);
            EXPECT_EQ(report.Pairs, ReferencePairs(fanouts)) << "seed " << seed << " pool " << pool;
        }
}

TEST(TrendsReference, FanOutsOfGeneratedTimelinesGiveTheReferencePairsAndSubjects) {
    Tarrow::Test::WithCulture culture(Culture::Invariant());
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        // Here the lists come from Store::FanOuts itself, with the subjects it works out. A
        // timeline of 600 steps of at most 249 seconds lasts 149,400 seconds, under two days, so
        // the recent and prior counts stay zero in this test.
        const std::vector<FanOut> fanouts = Store::FanOuts(MadeTimeline(seed), "example.com", 120);
        Store::TrendReport report;
        Store::TrendParts::Pairs(fanouts, report);
        Store::TrendParts::Subjects(fanouts, report);
        EXPECT_FALSE(report.Pairs.empty());
        EXPECT_EQ(report.Pairs, ReferencePairs(fanouts)) << "seed " << seed;
        EXPECT_EQ(report.Subjects, ReferenceSubjects(fanouts)) << "seed " << seed;
    }
}

namespace {

// The likely subject by its steps: words of the last segments, counted without regard to case.
std::string ReferenceSubject(const std::vector<std::string>& pages) {
    // Stop words are dropped outright, while the hub words below are only held back and return
    // when nothing else is left. Both lists must be in lower case, as words are lowered before the
    // lookup.
    const std::vector<std::string> stop = {"html", "php",  "the",     "and",  "for",  "are",  "you",
                                           "your", "www",  "com",     "how",  "what", "why",  "when",
                                           "with", "from", "between", "vs",   "not",  "this", "that",
                                           "who",  "does", "can",     "will", "get",  "has",  "have"};
    const std::vector<std::string> hubs = {"articles", "methodology", "comparisons", "comparison", "glossary",
                                           "guides",   "case",        "studies",     "verticals",  "research",
                                           "blog",     "gallery",     "about",       "index"};
    auto in = [](const std::vector<std::string>& set, const std::string& w) {
        return std::find(set.begin(), set.end(), Text::ToLowerAscii(w)) != set.end();
    };
    // Three parallel lists: the spelling first met, its lower-case form for lookups, and the
    // count. Search, then SEARCH, gives one word written Search with a count of 2.
    std::vector<std::string> written, folded;
    std::vector<int> counts;
    for (const std::string& page : pages) {
        std::string s = page;
        while (!s.empty() && s.front() == '/') s.erase(0, 1);
        while (!s.empty() && s.back() == '/') s.pop_back();
        // With the outer slashes gone, what follows the last inner one is the page's own name:
        // /guides/solar-costs/ becomes solar-costs. The root becomes empty and adds no word.
        if (const size_t slash = s.rfind('/'); slash != std::string::npos) s = s.substr(slash + 1);
        // The name ends at its first dot, so faq.html gives faq. A dot in front cuts nothing, even
        // when another follows, since the search stops at the first.
        if (const size_t dot = s.find('.'); dot != std::string::npos && dot > 0) s = s.substr(0, dot);
        std::string piece;
        // The loop goes one step past the end, where the missing character acts as a separator and
        // brings in the last piece. The bound is tested before s[i] is read.
        for (size_t i = 0; i <= s.size(); ++i) {
            if (i < s.size() && s[i] != '-' && s[i] != '_' && s[i] != ' ') {
                piece += s[i];
                continue;
            }
            // Length is counted in characters, not bytes: a word of three letters, two of them
            // accented, takes five bytes and passes, while ai is too short.
            if (Text::CodePoints(piece) >= 3 && !in(stop, piece)) {
                const auto it = std::find(folded.begin(), folded.end(), Text::ToLowerAscii(piece));
                if (it == folded.end()) {
                    written.push_back(piece);
                    folded.push_back(Text::ToLowerAscii(piece));
                    counts.push_back(1);
                } else {
                    // Each occurrence counts, so a word that stands twice in one name adds two.
                    ++counts[static_cast<size_t>(it - folded.begin())];
                }
            }
            piece.clear();
        }
    }
    std::vector<size_t> candidates;
    for (size_t i = 0; i < written.size(); ++i)
        if (!in(hubs, written[i])) candidates.push_back(i);
    // When every word is a hub word, all of them become candidates: /guides and /blog give "guides
    // blog". With no words at all the subject stays empty.
    if (candidates.empty())
        for (size_t i = 0; i < written.size(); ++i) candidates.push_back(i);
    // Ranking picks the five most frequent words, the earlier met winning a tie, and the second
    // sort puts them back in reading order. /big-wind and /wind-farm count wind twice, yet the
    // subject is "big wind farm".
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](size_t a, size_t b) { return counts[a] > counts[b]; });
    if (candidates.size() > 5) candidates.resize(5);
    std::sort(candidates.begin(), candidates.end());
    std::string subject;
    for (size_t i : candidates) subject += (subject.empty() ? "" : " ") + written[i];
    return subject;
}

// First-ever citations by their steps: the rows walked by day, the first day of each family
// and page kept, the recent ones listed.
std::vector<Store::FirstCitation> ReferenceFirstEver(const std::vector<Store::TrendParts::CiteRow>& rows,
                                                     const std::string& lastDay) {
    std::vector<const Store::TrendParts::CiteRow*> byDay;
    for (const auto& row : rows) byDay.push_back(&row);
    // Days are written year first, so comparing text compares dates. Rows of one day keep their
    // order, which decides the order of families and pages that share a first day.
    std::stable_sort(byDay.begin(), byDay.end(),
                     [](const auto* a, const auto* b) { return a->Day < b->Day; });
    std::vector<std::pair<std::string, std::string>> families, pages;
    // Keeps the day of the first call for a key and ignores later ones. That is the earliest day
    // only because the rows are walked in order of day.
    auto keep = [](std::vector<std::pair<std::string, std::string>>& firsts, std::string_view key,
                   std::string_view day) {
        for (const auto& f : firsts)
            if (f.first == key) return;
        firsts.emplace_back(std::string(key), std::string(day));
    };
    for (const auto* row : byDay) {
        keep(families, row->Family, row->Day);
        keep(pages, row->Path, row->Day);
    }
    // The cut itself still counts as recent: for a last day of 2024-07-10 it is 2024-06-26. The
    // last day must be a readable date, as the result is used unchecked.
    const auto cut = *Format::ParseDate(lastDay, Culture::Invariant()) - days(14);
    auto recent = [&](const std::string& day) {
        const auto at = Format::ParseDate(day, Culture::Invariant());
        return at && *at >= cut;
    };
    std::vector<Store::FirstCitation> engines, named;
    for (const auto& [family, day] : families)
        if (recent(day)) engines.push_back({"engine: " + family + " \u2014 first citation", day});
    for (const auto& [path, day] : pages)
        if (recent(day)) named.push_back({"page: " + path, day});
    // Engines go from the oldest first day to the newest, pages the other way round, by the
    // swapped arguments. Only the pages are cut to eight; all recent engines stay and come first.
    std::stable_sort(engines.begin(), engines.end(),
                     [](const auto& a, const auto& b) { return Culture::Current().Less(a.Day, b.Day); });
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return Culture::Current().Less(b.Day, a.Day); });
    if (named.size() > 8) named.resize(8);
    engines.insert(engines.end(), named.begin(), named.end());
    return engines;
}

}  // namespace

namespace Tarrow::Core::Store {
void PrintTo(const FirstCitation& c, std::ostream* os) {
    *os << c.Label << " " << c.Day;
}
}  // namespace Tarrow::Core::Store

TEST(TrendsReference, SubjectsFollowTheirSteps) {
    std::mt19937 rng(7);
    auto pick = [&](size_t k) { return static_cast<size_t>(rng() % k); };
    // Few words in many letter cases, stop and hub words, short pieces and dots; with `pool`
    // words more, bursts over dozens of distinct words.
    const std::vector<std::string> base = {"Search", "search", "SEARCH", "guide", "faq",  "ai",
                                           "the",    "index",  "Blog",   "case",  "with", "\xC3\xA9t\xC3\xA9",
                                           "ab"};
    for (size_t pool : {0, 20, 80}) {
        std::vector<std::string> words = base;
        // Every third added word ends in a capital X, so the written spelling and the lowered one
        // differ there. The shortest have three characters, just enough to count.
        for (size_t i = 0; i < pool; ++i) words.push_back("w" + std::to_string(i) + (i % 3 ? "x" : "X"));
        for (int n = 0; n < 300; ++n) {
            std::vector<std::string> pages;
            const size_t k = 1 + pick(pool ? 40 : 5);
            for (size_t p = 0; p < k; ++p) {
                std::string path = pick(4) == 0 ? "/" : "/dir/";
                // No words at all is possible too. The path /dir/ then has dir as its last
                // segment, which is itself a word.
                const size_t parts = pick(5);
                for (size_t j = 0; j < parts; ++j)
                    path += (j ? std::string(1, "-_ "[pick(3)]) : "") + words[pick(words.size())];
                if (pick(3) == 0) path += pick(2) ? ".html" : "/";
                // For a path directly under the root this puts the dot at the front of the last
                // segment, the case in which no ending is cut. Under /dir/ the dot lands in the
                // directory and changes nothing.
                if (pick(9) == 0) path = "/." + path.substr(1);
                pages.push_back(path);
            }
            EXPECT_EQ(Store::FanOutSubject(pages), ReferenceSubject(pages)) << "pool " << pool << " n " << n;
        }
    }
}

TEST(TrendsReference, FirstEverFollowsItsSteps) {
    Tarrow::Test::WithCulture culture(Culture::Invariant());
    const std::vector<std::string> familyNames = {"OpenAI", "Claude", "Perplexity", "Google", "x"};
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](size_t k) { return static_cast<size_t>(rng() % k); };
        // Days drawn from a few weeks, so that families and pages share first days everywhere.
        std::vector<std::string> dayTexts, paths;
        for (int d = 0; d < 40; ++d)
            dayTexts.push_back(Time::FormatDay(*Time::ParseIso("2024-06-01T00:00:00") + days(d)));
        for (int p = 0; p < 30; ++p) paths.push_back("/p" + std::to_string(p));
        std::vector<Store::TrendParts::CiteRow> rows;
        // At least one row, because the last day is read from the largest element, which an empty
        // list doesn't have.
        const size_t n = 1 + pick(400);
        for (size_t i = 0; i < n; ++i) {
            Store::TrendParts::CiteRow row;
            // The larger of two draws leans towards the later days, so that some first days fall
            // within the last fourteen and others before them.
            row.Day = dayTexts[std::max(pick(dayTexts.size()), pick(dayTexts.size()))];
            row.Month = row.Day.substr(0, 7);
            row.Family = familyNames[pick(familyNames.size())];
            row.Path = paths[pick(paths.size())];
            rows.push_back(row);
        }
        Store::TrendReport report;
        // The last day has to be set before FirstEver runs, since the recent span is counted back
        // from it.
        report.LastDay =
            std::string(std::max_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
                            return a.Day < b.Day;
                        })->Day);
        Store::TrendParts::FirstEver(rows, report);
        EXPECT_EQ(report.FirstEver, ReferenceFirstEver(rows, report.LastDay)) << "seed " << seed;
    }
}

TEST(TrendsReference, FanOutsHandedOverGiveTheSameReports) {
    Tarrow::Test::WithCulture culture(Culture::Invariant());
    using Gap = std::tuple<std::string, std::vector<std::string>, std::vector<std::string>,
                           std::vector<std::string>, int32_t>;
    // Copies each gap into a tuple, which brings equality with it, so that two lists can be
    // compared in one step.
    auto gaps = [](const std::vector<Store::TopicGap>& list) {
        std::vector<Gap> out;
        for (const auto& g : list)
            out.emplace_back(g.Topic, g.Pulled, g.SelectionGap, g.IndexingGap, g.Answers);
        return out;
    };
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        TarrowDoc doc = MadeTimeline(seed);
        SiteDoc& site = Store::Site(doc, "example.com");
        (*Store::Page(site, "/a").Cites)["ChatGPT"] = 2;
        (*Store::Page(site, "/guide-to-search").Cites)["Claude"] = 1;
        (*site.Ingest)["/c"].emplace();
        const std::vector<FanOut> fanouts = Store::FanOuts(doc, "example.com", Store::kBurstWindow);
        // Both lists must hold something before they are compared, or two empty results would pass
        // for agreement.
        ASSERT_FALSE(fanouts.empty());
        ASSERT_FALSE(Store::PassedOver(doc, "example.com", fanouts).empty());
        EXPECT_EQ(gaps(Store::PassedOver(doc, "example.com", fanouts)),
                  gaps(Store::PassedOver(doc, "example.com", Store::kBurstWindow)))
            << "seed " << seed;
        // Counts how often the report asks for fan-outs. The document has one site, so one request
        // is expected: none would mean the list wasn't used, two that it was fetched again.
        int asked = 0;
        const Store::TrendReport handed = Store::Trends(doc, std::nullopt, [&](const std::string& host) {
            ++asked;
            return std::make_shared<const std::vector<FanOut>>(
                Store::FanOuts(doc, host, Store::kBurstWindow));
        });
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(handed, Store::Trends(doc, std::nullopt)) << "seed " << seed;
    }
}

TEST(TrendsReference, VolumeMixAndCrawlsFollowTheirSteps) {
    Tarrow::Test::WithCulture culture(Culture::Invariant());
    // Labels of shared families, uncounted ones and an absent one; months over a year and a
    // time text that is not a date, so that counts and first rows tie.
    const std::vector<const char*> labels = {"ChatGPT",   "GPTBot", "Claude",        "ChatGPT (unverified)",
                                             "Other (x)", "Other",  "oai-searchbot", nullptr};
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](size_t k) { return static_cast<size_t>(rng() % k); };
        TarrowDoc doc = Store::Blank();
        for (const char* host : {"a.example", "b.example"}) {
            SiteDoc& site = Store::Site(doc, host);
            const size_t n = pick(200);
            for (size_t i = 0; i < n; ++i) {
                // The months are 00 to 02 and 10 to 12. Month 00 is no real date and "garbled" is
                // no date at all, but both still count below, because a month is just the first
                // seven characters of the text.
                std::string time = pick(30) == 0 ? "garbled"
                                                 : "2024-" + std::string(pick(2) ? "0" : "1") +
                                                       std::to_string(pick(3)) + "-0" +
                                                       std::to_string(1 + pick(9)) + "T10:00:00";
                const char* label = labels[pick(labels.size())];
                StrList entry{time, label ? OptString(label) : std::nullopt,
                              std::string("/p") + std::to_string(pick(5))};
                (*site.CiteT)[host + std::to_string(i)] = entry;
            }
            (*(*site.Ingest)["/p1"].emplace().Bots)[pick(2) ? "GPTBot" : "ClaudeBot"] = int32_t(pick(4));
        }
        const Store::TrendReport r = Store::Trends(doc, std::nullopt);

        // The plain reading: one row per counted entry, counted per month and family in order.
        std::vector<std::pair<std::string, std::string>> rows;  // month, family
        for (const auto& [host, site] : *doc.Sites)
            for (const auto& [key, entry] : *site->CiteT) {
                // An absent label is read as an empty one, and Store::Counted decides on it as on
                // any other. The other fields are read unchecked because every entry made above
                // sets its time.
                const std::string label = (*entry)[1] ? *(*entry)[1] : std::string();
                if (!Store::Counted(label)) continue;
                rows.emplace_back(std::string(Text::FirstCodePoints(*(*entry)[0], 7)),
                                  Store::EngineFamily(label));
            }
        std::map<std::string, DocMap<int32_t>> mix;
        DocMap<int32_t> all;
        for (const auto& [month, family] : rows) {
            ++mix[month][family];
            ++all[family];
        }
        // This has to stop the test on a mismatch, because the loop below indexes the report's
        // months by position.
        ASSERT_EQ(r.Mix.size(), mix.size()) << "seed " << seed;
        size_t m = 0;
        // The map walks its months in text order, and the report is expected to list its mix and
        // its volume in that same order, one row for each.
        for (const auto& [month, families] : mix) {
            EXPECT_EQ(r.Mix[m].Month, month);
            EXPECT_EQ(r.Mix[m].Families, families) << "seed " << seed << " month " << month;
            int32_t total = 0;
            for (const auto& [f, k] : families) total += k;
            EXPECT_EQ(r.Volume[m].Count, total);
            ++m;
        }
        // With no counted row there is no first family to start from. Otherwise only a strictly
        // larger count replaces the best, so a tie stays with the family met first.
        if (!rows.empty()) {
            auto best = all.begin();  // the first of the most
            for (auto it = all.begin(); it != all.end(); ++it)
                if (it->second > best->second) best = it;
            // Only the leading family is compared, not the share after it. The space is included
            // so that a longer name with the same beginning doesn't match.
            EXPECT_EQ(r.Overall.substr(0, best->first.size() + 1), best->first + " ") << "seed " << seed;
        }
        for (const Store::CrawlCiteRow& c : r.CrawlCite) {
            // A family that was crawled but has no counted citation isn't in the totals, and its
            // row must then show zero.
            const auto it = all.find(c.Family);
            EXPECT_EQ(c.Citations, it == all.end() ? 0 : it->second) << "seed " << seed << " " << c.Family;
        }
    }
}
