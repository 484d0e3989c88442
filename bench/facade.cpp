// The façade's whole scan (engine, merge, grading, discovery, save) against the engine alone
// on the same file, measured in the same run; then the window's refresh calls on a store at
// its caps.
//
//   facade [--lines N] [--reps R]

#include "common/capped_doc.h"
#include "common/loggen.h"
#include "common/private_home.h"
#include "common/timing.h"
#include "core/engine/engine.h"
#include "core/facade/api.h"
#include "core/store/store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Tarrow::Core;
using Tarrow::Bench::Median;
using Tarrow::Bench::MedianOf;
using Tarrow::Bench::Timed;

}  // namespace

int main(int argc, char** argv) {
    int64_t lines = 2000000;
    int reps = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--lines")) lines = std::atoll(argv[i + 1]);
        if (!std::strcmp(argv[i], "--reps")) reps = std::atoi(argv[i + 1]);
    }
    const fs::path dir = Tarrow::Bench::PrivateHome("facade");

    Tarrow::Bench::LogOptions options;
    options.Lines = lines;
    const std::string log = (dir / "example.com-access.log").string();
    Tarrow::Bench::WriteLog(log, options, false);

    std::vector<double> engine, whole;
    for (int r = 0; r < reps; ++r) {
        engine.push_back(Timed([&] { (void)Engine::Scan({log}); }));
        Store::Clear();
        whole.push_back(Timed([&] {
            const Api::ScanRes res = Api::Scan({log});
            if (!res.Ok) std::fprintf(stderr, "scan failed: %s\n", res.Message.c_str());
        }));
    }
    const double e = Median(engine), w = Median(whole);
    std::printf("%-44s %10.3f s\n", "Engine::Scan alone (median)", e);
    std::printf("%-44s %10.3f s  %.2fx the engine  target <= 1.30x  %s\n", "Api::Scan into an empty store", w,
                w / e, w / e <= 1.30 ? "PASS" : "MISS");

    // The window's refresh calls, on a store at its caps. Cold: the first refresh after the
    // process starts, or after the file changed behind the façade (here: saved anew), so one load
    // and the queries. After a change: the first refresh after a save through the façade (here a
    // restore that restores nothing), on the saved document it kept. Warm: the refreshes after
    // those, on the document the façade kept.
    TarrowDoc capped = Tarrow::Bench::CappedDoc();
    struct Round {
        std::vector<double> status, tarrow, gap, forced, total;
        void Run() {
            const double s = Timed([] { (void)Api::Status(); });
            const double t = Timed([] { (void)Api::Tarrow(std::nullopt); });
            const double g = Timed([] { (void)Api::Gap(std::nullopt); });
            const double f = Timed([] { (void)Api::Forced(std::nullopt); });
            status.push_back(s);
            tarrow.push_back(t);
            gap.push_back(g);
            forced.push_back(f);
            total.push_back(s + t + g + f);
        }
    } cold, changed, warm;
    for (int r = 0; r < reps; ++r) {
        if (!Store::Save(capped)) std::fprintf(stderr, "could not save the capped store\n");
        cold.Run();
        warm.Run();
        Api::RestoreProperty("nothing-to-restore.example");
        changed.Run();
        warm.Run();
    }
    const double load = MedianOf(reps, [] { (void)Store::Load(); });
    std::printf("%-44s %10.3f s\n", "Store::Load of the capped store", load);
    std::printf("%-44s %10s   %10s   %10s\n", "refresh calls on the capped store (median)", "cold", "changed",
                "warm");
    auto line = [](const char* name, const std::vector<double>& c, const std::vector<double>& ch,
                   const std::vector<double>& w) {
        std::printf("%-44s %10.3f s %10.3f s %10.3f s\n", name, Median(c), Median(ch), Median(w));
    };
    line("Api::Status", cold.status, changed.status, warm.status);
    line("Api::Tarrow (all properties)", cold.tarrow, changed.tarrow, warm.tarrow);
    line("Api::Gap", cold.gap, changed.gap, warm.gap);
    line("Api::Forced", cold.forced, changed.forced, warm.forced);
    const double sum = Median(warm.total);
    std::printf("%-44s %10.3f s %10.3f s %10.3f s  warm target <= 0.50 s  %s\n",
                "the four refresh calls together", Median(cold.total), Median(changed.total), sum,
                sum <= 0.5 ? "PASS" : "MISS");
    fs::remove_all(dir);
    return 0;
}
