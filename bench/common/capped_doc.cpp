/*
 * Builds one large in-memory document of made-up data from a small generator with a fixed seed.
 * CappedDoc fills the document-level lists first, then builds three sites in turn, moving each
 * finished page and site into its parent's map. The draws form one stream in program order, so
 * adding, removing or reordering a draw changes the data generated after it, while the loop counts
 * stay as they are.
 */
#include "common/capped_doc.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace Tarrow::Bench {

using namespace Tarrow::Core;

namespace {

// A splitmix64 generator: the state grows by a fixed odd step and a mixed copy of it is returned,
// so the stream depends on nothing but the starting value of s.
struct Rng {
    uint64_t s;
    uint64_t Next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n is the divisor, so it must be above zero; the result lies between 0 and n - 1.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    std::string Key() {  // an event key: 14 lower-case hex digits
        static const char* hex = "0123456789abcdef";
        uint64_t v = Next();
        std::string k(14, '0');
        // Digits come from the low end of the draw, four bits each, so 56 bits are used and the
        // top 8 are dropped.
        for (char& c : k) c = hex[v & 15], v >>= 4;
        return k;
    }
    std::string Time() {
        char buf[32];
        // Days stop at 28 so that the date exists in each month, February included.
        std::snprintf(buf, sizeof buf, "2024-%02d-%02dT%02d:%02d:%02d", 1 + Below(12), 1 + Below(28),
                      Below(24), Below(60), Below(60));
        return buf;
    }
    // Treats a month as 28 days and wraps after 336: i = 30 gives 2024-02-03, and i = 336 is back
    // at 2024-01-01.
    std::string Day(int i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "2024-%02d-%02d", 1 + (i / 28) % 12, 1 + i % 28);
        return buf;
    }
};

const char* kLabels[] = {"ChatGPT", "Perplexity", "Claude", "Gemini", "Copilot", "Google AIO"};
const char* kBots[] = {"GPTBot", "ClaudeBot", "PerplexityBot", "Googlebot", "Bingbot", "CCBot"};

std::string PagePath(int i) {
    return "/blog/articles/post-" + std::to_string(i) + "-notes";
}

}  // namespace

TarrowDoc CappedDoc() {
    Rng rng{42};
    TarrowDoc doc;
    doc.Created = "2024-01-02T03:04:05";
    doc.Updated = "2024-12-30T23:59:59";
    // The order of this list decides which keys a list receives, because the keys are drawn one
    // list after another.
    for (auto* list : {&doc.SeenC, &doc.SeenR, &doc.SeenA, &doc.SeenF, &doc.SeenI, &doc.SeenE, &doc.SeenS}) {
        (*list)->reserve(400000);
        for (int i = 0; i < 400000; ++i) (*list)->emplace_back(rng.Key());
    }
    doc.Ignored = StrList{"old.example.net", "staging.example.org"};
    for (int i = 0; i < 30; ++i) (*doc.Reworks)[rng.Day(i)] = "Rewrote the intro & summary";

    const int pagesPerSite[] = {6667, 6667, 6666};
    for (int s = 0; s < 3; ++s) {
        SiteDoc site;
        site.FirstEvent = rng.Time();
        site.LastEvent = rng.Time();
        site.LastScan = rng.Time();
        site.CovFirst = rng.Time();
        site.CovLast = rng.Time();
        site.Lines = 123456789;
        site.Skipped = 4567;
        for (int i = 0; i < 20; ++i) site.Files->emplace_back("access.log." + std::to_string(i) + ".gz");
        for (int p = 0; p < pagesPerSite[s]; ++p) {
            PageDoc page;
            // Three neighbouring labels, wrapping at six, so they differ within a page: p = 4
            // gives Copilot, Google AIO and ChatGPT.
            for (int k = 0; k < 3; ++k) (*page.Cites)[kLabels[(p + k) % 6]] = rng.Below(500);
            page.Visits = rng.Below(10000);
            (*page.Arr)["ChatGPT"] = rng.Below(50);
            (*page.Arr)["Perplexity"] = rng.Below(50);
            for (int k = 0; k < 10; ++k) page.ArrT->emplace_back(StrList{rng.Time(), kLabels[k % 6]});
            (*page.Forced)["ChatGPT"] = rng.Below(9);
            (*page.ForcedWhy)["utm"] = rng.Below(9);
            page.Clicks = rng.Below(1000) / 4.0;
            page.Impr = rng.Below(100000);
            page.Pos = 1 + rng.Below(10000) / 100.0;
            // Sixty different days, from 2024-01-01 to 2024-03-04, so no entry overwrites another.
            for (int d = 0; d < 60; ++d) (*page.PosHist)[rng.Day(d)] = 1 + rng.Below(10000) / 100.0;
            for (int d = 0; d < 30; ++d) (*page.ClickHist)[rng.Day(d)] = rng.Below(100);
            (*site.Pages)[PagePath(p)] = std::move(page);
        }
        for (int q = 0; q < 200; ++q)
            site.Queries->push_back(
                QueryRow{"how to write query " + std::to_string(q), 12.0 + q, 3400.0 + q, 4.25});
        site.GscAsOf = rng.Time();
        for (int i = 0; i < 50; ++i)
            (*site.ExtRefs)["mirror" + std::to_string(i) + ".example.com"] = rng.Below(99);
        // The page index is drawn below this site's page count, so an entry refers to a page
        // already put in site.Pages.
        for (int i = 0; i < 60000; ++i)
            (*site.CiteT)[rng.Key()] =
                StrList{rng.Time(), kLabels[i % 6], PagePath(rng.Below(pagesPerSite[s]))};
        for (int i = 0; i < 100; ++i)
            (*site.Disc)[PagePath(i) + "|GPTBot"] =
                StrList{rng.Time() + "Z", "Sitemap", "ingest", "Found through the sitemap"};
        for (int i = 0; i < 2000; ++i) {
            IngestDoc in;
            (*in.Bots)["GPTBot"] = rng.Below(99);
            (*in.Bots)["ClaudeBot"] = rng.Below(99);
            in.First = rng.Time();
            in.Last = rng.Time();
            (*site.Ingest)[PagePath(i)] = std::move(in);
        }
        for (int i = 0; i < 6; ++i)
            (*site.Crawlers)[kBots[i]] = CrawlerDoc{"ingest", 100000 + i, rng.Time(), rng.Time()};
        // Rows with i divisible by 3 get "503" and a true flag, the others "404" and false; that
        // makes 1,000 of the 3,000 rows "503".
        for (int i = 0; i < 3000; ++i)
            site.Errors->push_back(
                ErrRow{rng.Time(), kBots[i % 6], PagePath(i), i % 3 ? "404" : "503", i % 3 == 0});
        for (int i = 0; i < 800; ++i)
            site.Shadow->push_back(
                ShadowRow{"2024-05-01T06", PagePath(i), 40 + i % 20, 300 + i, 12 + i % 7, i % 5});
        (*site.Dropped)["operator"] = 1234;
        (*site.Dropped)["scanner"] = 77;
        // Indexes from 100000 up lie beyond the largest page count, 6667, so these paths match no
        // entry in site.Pages.
        for (int i = 0; i < 50; ++i) site.IgnoredPages->emplace_back(PagePath(100000 + i));
        for (int i = 0; i < 5000; ++i) (*site.SitemapSeen)[PagePath(i)] = rng.Day(i);
        for (int i = 0; i < 500; ++i) {
            std::vector<std::optional<ChangeRec>> recs;
            recs.push_back(ChangeRec{rng.Day(i), "added", StrList{}});
            recs.push_back(ChangeRec{rng.Day(i + 1), "changed", StrList{"schema", "faq"}});
            (*site.Changes)[PagePath(i)] = std::move(recs);
        }
        for (int i = 0; i < 5000; ++i) (*site.PageLastStatus)[PagePath(i)] = StrList{"200", rng.Time()};
        (*doc.Sites)["site" + std::to_string(s) + ".example.com"] = std::move(site);
    }
    return doc;
}

}  // namespace Tarrow::Bench
