// The store document's JSON form at the caps of the merge: writing and reading it against
// simdjson's bare validating parse of the same text (its DOM parser, allocated once and reused:
// the reference), and the peak memory of a read in a process of its own. Also shown, to judge
// the machine: the same parse with a fresh parser, and the first touch of as much memory as the
// text, which on some virtual machines costs as much as the parse itself.
//
//   store_json            the table
//   store_json --peak F   (internal) reads file F once and prints the growth of the peak RSS

#include "common/capped_doc.h"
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
        const TarrowDoc doc = Tarrow::Bench::CappedDoc();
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
