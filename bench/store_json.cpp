// The store document's JSON form at the caps of the merge: writing and reading it against
// simdjson's bare validating parse of the same text (its DOM parser, allocated once and reused:
// the reference), and the peak memory of a read in a process of its own. Also shown, to judge
// the machine: the same parse with a fresh parser, and the first touch of as much memory as the
// text, which on some virtual machines costs as much as the parse itself.
//
//   store_json            the table
//   store_json --peak F   (internal) reads file F once and prints the growth of the peak RSS

#include "core/store/json.h"

#include <simdjson.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Tarrow::Core;

namespace {

struct Rng {
    uint64_t s;
    uint64_t Next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    std::string Key() {  // an event key: 14 lower-case hex digits
        static const char* hex = "0123456789abcdef";
        uint64_t v = Next();
        std::string k(14, '0');
        for (char& c : k) c = hex[v & 15], v >>= 4;
        return k;
    }
    std::string Time() {
        char buf[32];
        std::snprintf(buf, sizeof buf, "2024-%02d-%02dT%02d:%02d:%02d", 1 + Below(12), 1 + Below(28),
                      Below(24), Below(60), Below(60));
        return buf;
    }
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

TarrowDoc MakeDoc() {
    Rng rng{42};
    TarrowDoc doc;
    doc.Created = "2024-01-02T03:04:05";
    doc.Updated = "2024-12-30T23:59:59";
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
        for (int i = 0; i < 3000; ++i)
            site.Errors->push_back(
                ErrRow{rng.Time(), kBots[i % 6], PagePath(i), i % 3 ? "404" : "503", i % 3 == 0});
        for (int i = 0; i < 800; ++i)
            site.Shadow->push_back(
                ShadowRow{"2024-05-01T06", PagePath(i), 40 + i % 20, 300 + i, 12 + i % 7, i % 5});
        (*site.Dropped)["operator"] = 1234;
        (*site.Dropped)["scanner"] = 77;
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

double Seconds(const std::function<void()>& body) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long MaxRssKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

std::string ReadWhole(const char* path, size_t spare) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(in.tellg());
    in.seekg(0);
    std::string text;
    text.reserve(size + spare);
    text.resize(size);
    in.read(text.data(), static_cast<std::streamsize>(size));
    return text;
}

// Child: the growth of the peak resident size over one Json::Read of the file.
int PeakChild(const char* path, bool inPlace) {
    const std::string text = ReadWhole(path, inPlace ? Json::kReadPadding : 0);
    const long before = MaxRssKb();
    double seconds = 0;
    {
        std::optional<TarrowDoc> doc;
        seconds = Seconds([&] { doc = inPlace ? Json::Read(text) : Json::Read(std::string_view(text)); });
        if (!doc) return 2;
    }
    std::printf("%ld %f\n", (MaxRssKb() - before) * 1024, seconds);
    return 0;
}

struct Peak {
    long bytes = -1;
    double seconds = 0;
};

Peak RunPeak(const std::string& self, const std::string& file, bool inPlace) {
    const std::string cmd = self + (inPlace ? " --peak " : " --peak-copy ") + file;
    Peak peak;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return peak;
    if (std::fscanf(p, "%ld %lf", &peak.bytes, &peak.seconds) != 2) peak.bytes = -1;
    pclose(p);
    return peak;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--peak") return PeakChild(argv[2], true);
    if (argc == 3 && std::string(argv[1]) == "--peak-copy") return PeakChild(argv[2], false);

    std::string text;
    {
        const TarrowDoc doc = MakeDoc();
        text = Json::Write(doc);
        std::string padded;
        padded.reserve(text.size() + Json::kReadPadding);
        padded = text;
        const simdjson::padded_string_view view(padded.data(), padded.size(), padded.capacity());
        simdjson::dom::parser warm;
        if (warm.allocate(text.size()) != simdjson::SUCCESS) return 1;

        // Rounds of reference, write and read side by side, so that a change in the machine's
        // load between them touches all three alike; the ratios are taken within each round.
        constexpr int kRounds = 9;
        std::vector<double> ref, cold, write, read, touch, wRatio, rRatio;
        std::optional<TarrowDoc> back;
        for (int i = 0; i < kRounds; ++i) {
            ref.push_back(Seconds([&] {
                simdjson::dom::element root;
                if (warm.parse(view).get(root) != simdjson::SUCCESS) std::abort();
            }));
            cold.push_back(Seconds([&] {
                simdjson::dom::parser fresh;
                simdjson::dom::element root;
                if (fresh.parse(view).get(root) != simdjson::SUCCESS) std::abort();
            }));
            std::string().swap(text);
            write.push_back(Seconds([&] { text = Json::Write(doc); }));
            back.reset();
            read.push_back(Seconds([&] { back = Json::Read(padded); }));
            touch.push_back(Seconds([&] {
                std::unique_ptr<char[]> buf(new char[text.size()]);
                std::memset(buf.get(), 1, text.size());
                asm volatile("" : : "r"(buf.get()) : "memory");
            }));
            wRatio.push_back(write.back() / ref.back());
            rRatio.push_back(read.back() / ref.back());
        }
        const bool same = back && *back == doc && Json::Write(*back) == text;

        const double mb = static_cast<double>(text.size()) / 1e6;
        auto row = [&](const char* what, const std::vector<double>& t) {
            std::printf("%-40s %9.1f ms best %9.1f ms median\n", what,
                        *std::min_element(t.begin(), t.end()) * 1e3, Median(t) * 1e3);
        };
        std::printf("%-40s %9.1f MB\n", "text size", mb);
        row("simdjson DOM parse, parser reused (ref)", ref);
        row("simdjson DOM parse, fresh parser", cold);
        row("first touch of text-size memory", touch);
        row("Json::Write", write);
        row("Json::Read", read);
        std::printf("%-40s %9.2fx median of rounds (target <= 3)\n", "Json::Write / ref", Median(wRatio));
        std::printf("%-40s %9.2fx median of rounds (target <= 5)\n", "Json::Read / ref", Median(rRatio));
        std::printf("%-40s %9.2fx / %.2fx\n", "Write, Read / fresh-parser parse",
                    Median(write) / Median(cold), Median(read) / Median(cold));
        std::printf("%-40s %9s\n", "read back equal, same text", same ? "yes" : "NO");
    }

    char tmpl[] = "/tmp/store_json_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return 1;
    {
        std::ofstream out(tmpl, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    close(fd);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    const double size = static_cast<double>(text.size());
    const Peak inPlace = RunPeak(self, tmpl, true);
    const Peak copied = RunPeak(self, tmpl, false);
    std::printf("%-40s %9.1f MB %6.2fx text (target <= 4), %.1f ms\n",
                "Json::Read peak RSS growth, new process", inPlace.bytes / 1e6, inPlace.bytes / size,
                inPlace.seconds * 1e3);
    std::printf("%-40s %9.1f MB %6.2fx text, %.1f ms\n", "  same, text without spare bytes",
                copied.bytes / 1e6, copied.bytes / size, copied.seconds * 1e3);
    unlink(tmpl);
    return 0;
}
