// Loading, saving and merging the store at its caps, against the floor that loading cannot
// beat (one key derivation and decryption of the sealed bytes, and simdjson's bare parse of the
// text), all measured in the same run.
//
//   store [--reps R]

#include "common/capped_doc.h"
#include "common/timing.h"
#include "core/base/files.h"
#include "core/store/json.h"
#include "core/store/store.h"
#include "core/store/vault.h"

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace Tarrow::Core;
using Tarrow::Bench::Median;
using Tarrow::Bench::MedianOf;
using Tarrow::Bench::Timed;

// Times loading, saving and merging a capped document and judges each against a limit. main saves
// the document into a temporary home, reads the sealed file back, and times opening and parsing
// it; the sum is the floor for Load and Save, while Merge is compared with Load. Events supplies
// the merge with a fixed set whose keys come from Key, so every run merges the same input. The
// environment has to be redirected before the first call to Store.
std::string Key(uint64_t i) {
    static const char* hex = "0123456789abcdef";
    std::string k(14, '0');
    // Multiplying by an odd number maps different indices to different values even in the low 56
    // bits kept here, so no two events share a key. The lowest digit is written first: index 0
    // gives 7 and the key "70000000000000".
    uint64_t v = i * 0x9E3779B97F4A7C15ull + 7;
    for (char& c : k) c = hex[v & 15], v >>= 4;
    return k;
}

// 200,000 events over the capped document's properties and pages, all with new keys.
ScanResult Events() {
    ScanResult r;
    const char* hosts[] = {"site0.example.com", "site1.example.com", "site2.example.com"};
    // As 6000 is a multiple of 3, a post number always goes with the same host: post-4 only occurs
    // on the second one.
    auto page = [](uint64_t i) { return "/blog/articles/post-" + std::to_string(i % 6000) + "-notes"; };
    for (uint64_t i = 0; i < 200000; ++i) {
        const Str host = hosts[i % 3];
        // The day runs from 10 to 27, so it has two digits without padding.
        const std::string t = "2024-12-" + std::to_string(10 + i % 18) + "T10:00:00";
        // The last digit of i picks the kind: 40,000 citations, 20,000 each of ingests, arrivals
        // and errors, and 100,000 renders.
        switch (i % 10) {
            case 0:
            case 1: r.Cites.push_back({Key(i), host, page(i), "ChatGPT", "1.2.3.4", t, nullptr}); break;
            case 2: r.Ingest.push_back({Key(i), host, page(i), "GPTBot", t}); break;
            case 3: r.Arrivals.push_back({Key(i), host, page(i), "Perplexity", t}); break;
            case 4: r.Errors.push_back({Key(i), host, page(i), "GPTBot", "404", t, false}); break;
            default: r.Renders.push_back({Key(i), host, page(i), "5.6.7.8", t});
        }
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 5;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--reps")) reps = std::atoi(argv[i + 1]);
    const fs::path dir = fs::temp_directory_path() / ("tarrow-bench-store-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);

    TarrowDoc doc = Tarrow::Bench::CappedDoc();
    if (!Store::Save(doc)) {
        std::fprintf(stderr, "could not save\n");
        return 1;
    }
    const std::string sealed = Files::ReadAll(Store::FilePath());
    // A view into `sealed`, which must stay alive and unchanged while it is used.
    const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size());
    const std::string text = Vault::Open(bytes);

    const double open = MedianOf(reps, [&] { (void)Vault::Open(bytes); });
    simdjson::dom::parser parser;
    // simdjson reads a little past the end of its input; padded_string copies the text with the
    // spare bytes this needs, outside the timing.
    const simdjson::padded_string padded(text);
    const double parse = MedianOf(reps, [&] {
        auto result = parser.parse(padded);
        if (result.error()) std::abort();
    });
    const double floor = open + parse;
    const double load = MedianOf(reps, [] { (void)Store::Load(); });
    TarrowDoc loaded = Store::Load();
    const double save = MedianOf(reps, [&] { (void)Store::Save(loaded); });
    const ScanResult events = Events();
    std::vector<double> merges;
    for (int r = 0; r < reps; ++r) {
        // Merge works on the document it is given, so each round loads a new one outside the
        // timer; otherwise later rounds would meet events already merged.
        TarrowDoc fresh = Store::Load();
        merges.push_back(Timed([&] { (void)Store::Merge(fresh, events); }));
    }
    std::sort(merges.begin(), merges.end());
    // The middle of the sorted times, index 2 for the default 5 runs, so one slow round does not
    // shift the figure.
    const double merge = merges[merges.size() / 2];

    std::printf("%-52s %10.1f MB\n", "store file (sealed)", sealed.size() / 1e6);
    std::printf("%-52s %10.3f s\n", "floor: key + decryption (Vault::Open)", open);
    std::printf("%-52s %10.3f s\n", "floor: simdjson bare parse", parse);
    // With a floor of 0.4 s, a load of 0.9 s is 2.25x and passes.
    std::printf("%-52s %10.3f s  %.2fx floor  target <= 2.5x  %s\n", "Store::Load", load, load / floor,
                load / floor <= 2.5 ? "PASS" : "MISS");
    std::printf("%-52s %10.3f s  %.2fx floor  target <= 3x    %s\n", "Store::Save", save, save / floor,
                save / floor <= 3 ? "PASS" : "MISS");
    std::printf("%-52s %10.3f s  %.2fx Load   target < 1x    %s\n", "Store::Merge of 200,000 events", merge,
                merge / load, merge < load ? "PASS" : "MISS");
    fs::remove_all(dir);
    return 0;
}
