// Feeding a log again through the façade's whole scan: the first scan of a generated log into an
// empty store, the same log again, the log with lines appended, and that log rotated and
// compressed; against `cat` of the log and the first scan, measured in the same run.
//
//   rescan [--lines N] [--more M]

#include "common/loggen.h"
#include "common/private_home.h"
#include "common/timing.h"
#include "core/base/sha256.h"
#include "core/engine/engine.h"
#include "core/facade/api.h"
#include "core/store/store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Tarrow::Core;
using Tarrow::Bench::Timed;

// Runs four scans in a row through Api::Scan in one private home directory, so that each meets the
// store as the scans before it left it. Run times one scan and prints its ratios beside the counts
// of the merge and the visits that HomeVisits reads back from the store, 0 if the site or page is
// absent. The order of calls matters: the scan of the empty store comes first, because its time is
// the divisor of the later rows. The timings of `cat`, of the digest and of the engine alone serve
// as yardsticks for the whole.
int32_t HomeVisits() {
    const TarrowDoc doc = Store::Load();
    if (!doc.Sites || !doc.Sites->contains("example.com")) return 0;
    const auto& site = doc.Sites->at("example.com");
    if (!site || !site->Pages || !site->Pages->contains("/")) return 0;
    const auto& page = site->Pages->at("/");
    return page ? page->Visits : 0;
}

// One whole scan through the façade; returns its time.
double Run(const char* what, const std::string& path, double cat, double first) {
    // Declared outside the timed lambda so that the result outlives the measurement and can be
    // printed.
    Api::ScanRes res;
    const double s = Timed([&] { res = Api::Scan({path}); });
    if (!res.Ok) std::fprintf(stderr, "scan failed: %s\n", res.Message.c_str());
    // HomeVisits loads the store again, but only here, after the clock has stopped. A `first` of 0
    // marks the first scan itself, whose ratio is printed as 1.00.
    std::printf(
        "%-34s %8.3f s  %6.2fx cat  %5.2fx first  lines %9lld  known %9lld  +%d visits  +%d citations  "
        "\"/\" %d visits\n",
        what, s, s / cat, first > 0 ? s / first : 1.0, static_cast<long long>(res.Lines),
        static_cast<long long>(res.Known), res.Merge.NewR, res.Merge.NewC, HomeVisits());
    return s;
}

// Reading the log and digesting its text: what knowing it again costs a scan at least.
double DigestTime(const std::string& path) {
    return Timed([&] {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return;
        std::vector<char> buf(1 << 20);
        Sha256 d;
        for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) d.Update(buf.data(), n);
        std::fclose(f);
        (void)d.Peek();
    });
}

}  // namespace

int main(int argc, char** argv) {
    int64_t lines = 2000000, more = 200000;
    // Options come in pairs of name and value; the bound i + 1 < argc keeps the value in range,
    // and a lone last argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--lines")) lines = std::atoll(argv[i + 1]);
        if (!std::strcmp(argv[i], "--more")) more = std::atoll(argv[i + 1]);
    }
    const fs::path dir = Tarrow::Bench::PrivateHome("rescan");

    Tarrow::Bench::LogOptions options;
    options.Lines = lines;
    const std::string log = (dir / "example.com-access.log").string();
    const uint64_t bytes = Tarrow::Bench::WriteLog(log, options, false);
    Tarrow::Bench::LogOptions later = options;
    later.Lines = more;
    later.Seed = 2;
    // The appended lines begin one minute after the first log ends. At 100 lines per second,
    // 2,000,000 lines would span 20,000 s, so the start would move by 20,060 s.
    later.Start =
        options.Start + static_cast<int64_t>(static_cast<double>(lines) / options.LinesPerSecond) + 60;
    const std::string extra = (dir / "extra.log").string();
    Tarrow::Bench::WriteLog(extra, later, false);
    const std::string grown = (dir / "example.com-access.log.grown").string();
    const std::string rotated = (dir / "example.com-access.log.1.gz").string();
    const std::string q = "'" + dir.string() + "'";
    // The grown log opens with the exact bytes of the first one, and the compressed file holds the
    // same text as the grown log, so the later scans meet text already fed.
    if (std::system(("cat " + q + "/example.com-access.log " + q + "/extra.log > '" + grown +
                     "' && gzip -1 -c '" + grown + "' > '" + rotated + "'")
                        .c_str()) != 0)
        std::fprintf(stderr, "could not prepare the grown log\n");

    (void)std::system(("cat " + q + "/*.* > /dev/null").c_str());  // everything into the page cache
    const double cat = Timed([&] { (void)std::system(("cat '" + log + "' > /dev/null").c_str()); });
    std::printf("a log of %lld lines, %.1f MB; %lld lines appended later\n", static_cast<long long>(lines),
                static_cast<double>(bytes) / 1e6, static_cast<long long>(more));
    std::printf("%-34s %8.3f s  (reference)\n", "cat of the log", cat);
    std::printf("%-34s %8.3f s  %6.2fx cat\n", "SHA-256 of the log's text", DigestTime(log),
                DigestTime(log) / cat);
    // The engine's result is dropped here rather than merged, so the next run can still be the
    // first scan of an empty store.
    const double engineFirst = Timed([&] { (void)Engine::Scan({log}); });
    std::printf("%-34s %8.3f s  %6.2fx cat\n", "first scan, the engine alone", engineFirst,
                engineFirst / cat);
    const double first = Run("first scan, empty store", log, cat, 0);
    Run("the same log again", log, cat, first);
    {
        // Loading the store and listing its known logs stay outside the timer, so that the row
        // shows the engine's share only.
        const std::vector<FedLog> known = Store::KnownLogs(Store::Load());
        const double e = Timed([&] { (void)Engine::Scan({log}, known); });
        std::printf("%-34s %8.3f s  %6.2fx cat  %5.2fx first\n", "  of which the engine alone", e, e / cat,
                    e / first);
    }
    Run("the log with lines appended", grown, cat, first);
    Run("that log rotated and compressed", rotated, cat, first);
    fs::remove_all(dir);
    return 0;
}
