// Building the INTELLIGENCE page offscreen, every tab and the Gap, Crawlers and Coverage panels,
// from (a) the store of one scan of a generated log and (b) the capped store, with the load of
// that store and the trend report measured in the same run, and the memory the build adds.
//
//   intel [--lines N] [--reps R] [--keep DIR]
//
// --keep keeps both stores in DIR, and takes them from there when they are already in it.

#include "app/intelligence/panels.h"
#include "app/shell/main_window.h"
#include "common/capped_doc.h"
#include "common/loggen.h"
#include "common/timing.h"
#include "core/base/culture.h"
#include "core/facade/api.h"
#include "core/store/store.h"
#include "core/store/trends.h"

#include <QApplication>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace Tarrow;
using Tarrow::Bench::MedianOf;
using Tarrow::Bench::Timed;

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double StatusMb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string want = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(want, 0) == 0) return std::atof(line.c_str() + want.size()) / 1024.0;
    return 0;
}

// Starts a new high-water mark of the resident set at the current size.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void UseData(const fs::path& dir) {
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
}

// Writes the log and scans it into an empty store in a child process, so that the scan's
// memory is not counted against the page.
bool ScanInto(const fs::path& data, const fs::path& log, int64_t lines) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        UseData(data);
        Bench::LogOptions o;
        o.Lines = lines;
        Bench::WriteLog(log.string(), o, false);
        const Core::Api::ScanRes res = Core::Api::Scan({log.string()});
        fs::remove(log);
        std::_Exit(res.Ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Figures {
    double Load = 0, Trends = 0, Build = 0, Added = 0, StoreMb = 0;
};

// One page build: the refresh that builds the page with its selected tab, every other tab shown
// once, and the three panels.
double BuildPage(App::MainWindow& w) {
    return Timed([&] {
        w.SelectedPanel = "Funnel";
        w.Refresh();
        if (auto* tabs = w.PageHost->findChild<QTabWidget*>("reportTabs")) {
            for (int i = 1; i < tabs->count(); ++i) tabs->setCurrentIndex(i);
            tabs->setCurrentIndex(0);
        }
        // Tabs whose data are worked out on a worker count until they are shown.
        while (w.PageHost->findChild<QWidget*>("tabPreparing"))
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        for (const char* name : {"The Gap", "Crawlers", "Coverage"}) {
            w.SelectedPanel = name;
            w.Repaint();
        }
        QApplication::processEvents();
    });
}

Figures Measure(const fs::path& data, int reps) {
    UseData(data);
    Figures f;
    f.StoreMb = static_cast<double>(fs::file_size(Core::Store::FilePath())) / 1e6;
    f.Load = MedianOf(reps, [] { (void)Core::Store::Load(); });
    {
        const Core::TarrowDoc doc = Core::Store::Load();
        f.Trends = MedianOf(reps, [&] { (void)Core::Store::Trends(doc, std::nullopt); });
    }
    App::MainWindow w;
    w.CurrentPage = App::MainWindow::Page::Intel;
    (void)BuildPage(w);  // the façade's kept document and the first-use caches
    QApplication::processEvents();
    const double before = StatusMb("VmRSS");
    ResetPeak();
    std::vector<double> builds;
    for (int r = 0; r < reps; ++r) builds.push_back(BuildPage(w));
    f.Build = Bench::Median(builds);
    f.Added = StatusMb("VmHWM") - before;
    return f;
}

void Print(const char* name, const Figures& f) {
    std::printf("%s  store file %.1f MB\n", name, f.StoreMb);
    std::printf("  %-44s %8.3f s\n", "Store.Load", f.Load);
    std::printf("  %-44s %8.3f s\n", "Store.Trends", f.Trends);
    std::printf("  %-44s %8.3f s  %.2fx Load\n", "page build (every tab, 3 panels)", f.Build,
                f.Build / f.Load);
    std::printf("  %-44s %8.0f MB\n", "memory added by a build (peak)", f.Added);
}

}  // namespace

int main(int argc, char** argv) {
    int64_t lines = 2000000;
    int reps = 3;
    std::string keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--lines")) lines = std::atoll(argv[i + 1]);
        if (!std::strcmp(argv[i], "--reps")) reps = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--keep")) keep = argv[i + 1];
    }
    std::string tmpl = (fs::temp_directory_path() / "tarrow-bench-intel-XXXXXX").string();
    if (keep.empty() && !::mkdtemp(tmpl.data())) return 1;
    const fs::path dir = keep.empty() ? fs::path(tmpl) : fs::path(keep);
    const bool made = !keep.empty() && fs::exists(dir / "a") && fs::exists(dir / "b");
    fs::create_directories(dir);
    const auto cleanup = [&] {
        if (keep.empty()) fs::remove_all(dir);
    };
    setenv("HOME", dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QM_NO_SPLASH", "1", 1);
    const fs::path a = dir / "a", b = dir / "b";

    if (!made) {
        if (!ScanInto(a, dir / "access.log", lines)) {
            std::fprintf(stderr, "the scan failed\n");
            cleanup();
            return 1;
        }
        UseData(b);
        Core::TarrowDoc capped = Bench::CappedDoc();
        if (!Core::Store::Save(capped)) {
            std::fprintf(stderr, "could not save the capped store\n");
            cleanup();
            return 1;
        }
    }

    QApplication app(argc, argv);
    Core::Culture::SetCurrent(Core::Culture::Invariant());
    const Figures fa = Measure(a, reps);
    const Figures fb = Measure(b, reps);
    Print("(a) one scan of a generated log", fa);
    Print("(b) the capped store", fb);
    const double mem = std::max(fa.Added, fb.Added);
    std::printf(
        "targets: build (a) <= 0.5 s %s, build (b) <= 1.5 s %s, Store.Trends (a) <= 0.1 s %s, "
        "memory <= 300 MB %s\n",
        fa.Build <= 0.5 ? "PASS" : "MISS", fb.Build <= 1.5 ? "PASS" : "MISS",
        fa.Trends <= 0.1 ? "PASS" : "MISS", mem <= 300 ? "PASS" : "MISS");
    std::printf("intel_build_a=%.3f\nintel_build_b=%.3f\ntrends_a=%.3f\nintel_mem_mb=%.0f\n", fa.Build,
                fb.Build, fa.Trends, mem);
    cleanup();
    return 0;
}
