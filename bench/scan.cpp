// Throughput and peak memory of reading access logs (Engine::ParseLogs), against `cat`,
// `zcat` and `igzip -dc` of the same files and a one-thread scan, measured in the same run.
//
//   scan [--lines N] [--reps R] [--keep]
//   scan --write FILE [--lines N] [--seed S] [--start T] [--browsers]
//                                           writes one log and stops (for profiling)
//
// Generates into a fresh temporary folder: eight logs of N lines each (default 2,000,000),
// plain and gzip, one log of N lines with browser traffic only and one of 1.5 N citation
// lines (answer-time agents only). Every scan runs in a
// fresh child process, so that each one starts with an empty host cache and its peak memory
// is its own; the time is taken inside the child around ParseLogs alone.

#include "common/loggen.h"
#include "core/engine/engine.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Measures log scanning by starting this same program again for every scan. main either becomes
// the child, which scans and prints one line of numbers, or calls Run, which generates the logs,
// times the reference commands and collects the scans. SpawnScan hands the files over as arguments
// and reads the child's line through a pipe; BestScan repeats that and keeps the fastest. Run then
// sets the figures against each other and prints a table with the targets met or missed. Errors in
// the parent travel as exceptions up to main, which turns them into exit code 1.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using Tarrow::Bench::LogOptions;
using Tarrow::Bench::Mix;

// Number of plain logs and also of their gzip copies; the row titles and the closing note speak of
// 8 files in fixed text, so they have to change along with it.
constexpr int kFiles = 8;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The high-water mark of this process's resident memory in kB. Read here rather than from the
// parent's rusage: across exec the kernel keeps the larger mark of the image that spawned it.
long PeakKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    // Only the VmHWM line matches the format and yields 1. If it never turns up, kb stays -1,
    // which SpawnScan rejects as no result.
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// Child mode: scan the files on the given number of threads (0: all) and print
// "<lines> <seconds> <peak kB> <events>".
int ChildScan(int argc, char** argv) {
    // The layout is fixed by SpawnScan: argv[1] is the mode, argv[2] the thread count, and the
    // files start at argv[3].
    if (argc < 3) return 2;
    // Must come before ParseLogs, so that the scan runs with the thread count asked for.
    Tarrow::Core::Engine::SetParallelism(static_cast<size_t>(std::atoi(argv[2])));
    std::vector<std::string> files(argv + 3, argv + argc);
    try {
        const auto t0 = Clock::now();
        auto* result = new Tarrow::Core::ScanResult(Tarrow::Core::Engine::ParseLogs(files, {}));
        const auto t1 = Clock::now();
        // The total over the five event lists; the parent divides memory by it to get bytes per
        // event.
        const size_t events = result->Cites.size() + result->Renders.size() + result->Arrivals.size() +
                              result->Ingest.size() + result->Errors.size();
        // The order and types of these four numbers must match the sscanf in SpawnScan.
        std::printf("%lld %.9f %ld %zu\n", static_cast<long long>(result->Lines), Seconds(t0, t1), PeakKb(),
                    events);
        // _exit does not flush stdio, and output to a pipe is buffered, so without this the parent
        // would read nothing.
        std::fflush(stdout);
        _exit(0);  // the result is left to the operating system: freeing it is not what is measured
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scan failed: %s\n", e.what());
        return 1;
    }
}

// What one child reports, with the peak already converted to decimal megabytes.
struct ScanRun {
    long long lines = 0;
    double seconds = 0;
    double peakMb = 0;
    long long events = 0;
};

// Runs one scan in a child and blocks until it has ended. Throws if the child cannot be started,
// ends abnormally or with a nonzero code, or prints anything but the expected line.
ScanRun SpawnScan(const std::vector<std::string>& files, int threads) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order they were added: the pipe's write end first
    // becomes its stdout, and only then are the two original descriptors closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> args = {"scan", "--child-scan", std::to_string(threads)};
    args.insert(args.end(), files.begin(), files.end());
    // The pointers lead into the strings of args, so args must neither change nor go away before
    // the spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // /proc/self/exe names the running binary whatever the working directory or the value of
    // argv[0]. The call returns its error number directly instead of setting errno, hence
    // strerror(rc) below.
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own write end before reading; as long as it stays open, read
    // would never report the end of the stream.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error(std::string("could not start the scan: ") + std::strerror(rc));
    }
    std::string out;
    char buf[256];
    // Reading to the end comes before waitpid, so a child can't get stuck on a full pipe while the
    // parent waits for it.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Death by a signal counts as failure just like a nonzero exit code.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the scan child failed");
    ScanRun run;
    long peakKb = 0;
    if (std::sscanf(out.c_str(), "%lld %lf %ld %lld", &run.lines, &run.seconds, &peakKb, &run.events) != 4 ||
        peakKb < 0)
        throw std::runtime_error("the scan child printed no result");
    // The kernel's kB are 1024 bytes while the table uses MB of 1,000,000 bytes: 150,000 kB become
    // 153.6 MB.
    run.peakMb = static_cast<double>(peakKb) * 1024.0 / 1e6;
    return run;
}

// The fastest of `reps` scans; `threads` 0 is one per core.
ScanRun BestScan(const std::vector<std::string>& files, int reps, int threads = 0) {
    ScanRun best;
    for (int i = 0; i < reps; ++i) {
        ScanRun r = SpawnScan(files, threads);
        // The first run is taken unconditionally, since best.seconds starts at 0 and no time could
        // be below it. The whole record is copied, so the peak and the event count belong to the
        // fastest run and are no minima of their own.
        if (i == 0 || r.seconds < best.seconds) best = r;
    }
    return best;
}

// The fastest of `reps` runs of a shell command. The time includes starting the shell, and a
// nonzero status ends the benchmark with an exception.
double BestCommand(const std::string& command, int reps) {
    double best = 0;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = Clock::now();
        if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
        const double s = Seconds(t0, Clock::now());
        if (i == 0 || s < best) best = s;
    }
    return best;
}

void Gzip(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    gzFile out = gzopen(to.c_str(), "wb6");
    if (!in || !out) throw std::runtime_error("could not compress " + from);
    // zlib accepts a new buffer size only before the first write to the stream.
    gzbuffer(out, 1 << 20);
    std::vector<char> buf(1 << 20);
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), in)) > 0;)
        if (gzwrite(out, buf.data(), static_cast<unsigned>(n)) == 0)
            throw std::runtime_error("could not compress");
    std::fclose(in);
    // Closing writes out the data still buffered and the gzip trailer, so the file is complete
    // only once this has succeeded.
    if (gzclose(out) != Z_OK) throw std::runtime_error("could not compress " + from);
}

// Keeps the shell from splitting or expanding the path, which must itself hold no single quote. A
// wildcard has to be added outside the quotes, as the warm-up `cat` does.
std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

// Formats with a fixed number of decimals: 0.5 with 3 digits gives "0.500".
std::string Fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// One line of the table; rows without a target to judge leave the verdict empty.
struct Row {
    std::string figure, measured, target, verdict;
};

void PrintTable(const std::vector<Row>& rows) {
    // The starting widths are the lengths of the headings "figure", "measured" and "target", so
    // that a column never gets narrower than its title. The last column needs no width because
    // nothing follows it.
    size_t w[3] = {6, 8, 6};
    for (const Row& r : rows) {
        w[0] = std::max(w[0], r.figure.size());
        w[1] = std::max(w[1], r.measured.size());
        w[2] = std::max(w[2], r.target.size());
    }
    auto line = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
        std::printf("%-*s  %-*s  %-*s  %s\n", static_cast<int>(w[0]), a.c_str(), static_cast<int>(w[1]),
                    b.c_str(), static_cast<int>(w[2]), c.c_str(), d.c_str());
    };
    line("figure", "measured", "target", "result");
    line(std::string(w[0], '-'), std::string(w[1], '-'), std::string(w[2], '-'), "------");
    for (const Row& r : rows) line(r.figure, r.measured, r.target, r.verdict);
}

// Reads the options, then either writes a single log and returns, or runs the whole benchmark.
// Returns 2 for bad usage and 0 otherwise, even when a target is missed.
int Run(int argc, char** argv) {
    int64_t lines = 2'000'000;
    int reps = 3;
    bool keep = false, browsersOnly = false;
    uint64_t seed = 1;
    int64_t start = LogOptions().Start;
    std::string writeOnly;
    // An option with a value consumes it through ++i. If the value is missing, the test i + 1 <
    // argc fails and the argument falls through to the usage message.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--lines" && i + 1 < argc)
            lines = std::atoll(argv[++i]);
        else if (a == "--reps" && i + 1 < argc)
            reps = std::max(1, std::atoi(argv[++i]));
        else if (a == "--keep")
            keep = true;
        else if (a == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--start" && i + 1 < argc)
            start = std::atoll(argv[++i]);
        else if (a == "--browsers")
            browsersOnly = true;
        else if (a == "--write" && i + 1 < argc)
            writeOnly = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: scan [--lines N] [--reps R] [--keep] | --write FILE [--lines N] [--seed S] "
                         "[--start T] [--browsers]\n");
            return 2;
        }
    }
    // Returns before the temporary folder is created, so this mode leaves nothing behind but the
    // log asked for.
    if (!writeOnly.empty()) {
        LogOptions o;
        o.Lines = lines;
        o.Seed = seed;
        o.Start = start;
        if (browsersOnly) o.Traffic = Mix::BrowsersOnly();
        // The name decides the format: "a.log.gz" is written compressed, "a.log" plain.
        const bool gzip = writeOnly.size() > 3 && writeOnly.compare(writeOnly.size() - 3, 3, ".gz") == 0;
        Tarrow::Bench::WriteLog(writeOnly, o, gzip);
        return 0;
    }

    std::string tmpl = (fs::temp_directory_path() / "tarrow-scan-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer; the
    // folder's real name is in tmpl only afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("could not create a temporary folder");
    const std::string dir = tmpl;
    // Removes the folder, or names it with --keep, on a normal return and equally when an
    // exception unwinds Run.
    struct Cleanup {
        std::string dir;
        bool keep;
        ~Cleanup() {
            if (keep)
                std::printf("files kept in %s\n", dir.c_str());
            else
                fs::remove_all(dir);
        }
    } cleanup{dir, keep};

    // Eight consecutive stretches of one site's log, each as plain text and gzip.
    std::vector<std::string> plain, gz;
    // All paths are in place before the threads start, since those read both vectors without a
    // lock.
    for (int k = 0; k < kFiles; ++k) {
        plain.push_back(dir + "/access-" + std::to_string(k + 1) + ".log");
        gz.push_back(plain.back() + ".gz");
    }
    const std::string browsers = dir + "/browsers.log";
    const std::string citations = dir + "/citations.log";
    // One slot for each generating thread, which writes only its own; the sizes are read after the
    // threads have been joined.
    std::vector<uint64_t> bytes(kFiles);
    std::printf("generating %d logs of %lld lines in %s ...\n", kFiles, static_cast<long long>(lines),
                dir.c_str());
    std::fflush(stdout);
    const auto g0 = Clock::now();
    {
        // The jthreads join when this vector goes out of scope, so the end of the block is the
        // point where all files are finished and the generation time can be taken.
        std::vector<std::jthread> gen;
        for (int k = 0; k < kFiles; ++k) {
            // k is captured by value because the loop moves on while the thread runs; the other
            // variables are shared by reference and outlive the threads.
            gen.emplace_back([&, k] {
                LogOptions o;
                o.Lines = lines;
                o.Seed = 1000 + static_cast<uint64_t>(k);
                // Each log starts where the one before it ends. At 100 lines per second, 2,000,000
                // lines would last 20,000 s, so the third log (k = 2) would start 40,000 s after
                // the first.
                o.Start =
                    1714521600 + static_cast<int64_t>(k) * static_cast<int64_t>(lines / o.LinesPerSecond);
                bytes[k] = Tarrow::Bench::WriteLog(plain[k], o, false);
                // Compresses the finished plain file, so both forms hold the same text and their
                // scans can be compared.
                Gzip(plain[k], gz[k]);
            });
        }
        gen.emplace_back([&] {
            LogOptions o;
            o.Lines = lines;
            o.Seed = 77;
            o.Traffic = Mix::BrowsersOnly();
            o.OffsetMinutes = 0;
            Tarrow::Bench::WriteLog(browsers, o, false);
        });
        gen.emplace_back([&] {
            LogOptions o;
            // Half as many lines again, in whole numbers: 2,000,000 become 3,000,000.
            o.Lines = lines + lines / 2;
            o.Seed = 78;
            o.Traffic = Mix::CitationsOnly();
            Tarrow::Bench::WriteLog(citations, o, false);
        });
    }
    const double genSeconds = Seconds(g0, Clock::now());
    uint64_t allBytes = 0;
    for (uint64_t b : bytes) allBytes += b;
    // The sizes in MB are those of the plain text. The rates of the .gz rows use them too, so they
    // count text produced, not compressed bytes read.
    const double mb1 = static_cast<double>(bytes[0]) / 1e6;
    const double mbAll = static_cast<double>(allBytes) / 1e6;
    const double gzMb = static_cast<double>(fs::file_size(gz[0])) / 1e6;
    const unsigned cores = std::thread::hardware_concurrency();

    std::printf("generated in %.1f s: one log is %.1f MB plain, %.1f MB gzip\n", genSeconds, mb1, gzMb);
    std::printf("cores (nproc): %u; 8-file layout: %d files of %lld lines each (%lld lines, %.1f MB)\n",
                cores, kFiles, static_cast<long long>(lines), static_cast<long long>(lines) * kFiles, mbAll);
    std::printf(
        "each figure is the best of %d runs; scans run in fresh processes with no address settings and "
        "no answer-agent ranges\n\n",
        reps);
    std::fflush(stdout);

    // Runs before any timing, so that the figures reflect processing rather than the disk. Once is
    // enough, as its own time is not used.
    BestCommand("cat " + Quote(dir) + "/* > /dev/null", 1);  // everything into the page cache
    const double catS = BestCommand("cat " + Quote(plain[0]) + " > /dev/null", reps);
    const double zcatS = BestCommand("zcat " + Quote(gz[0]) + " > /dev/null", reps);
    const double igzipS = BestCommand("igzip -dc " + Quote(gz[0]) + " > /dev/null", reps);
    // The one-thread runs are the base for the speedup and for the 8-file rates.
    const ScanRun p1one = BestScan({plain[0]}, reps, 1);
    const ScanRun g1one = BestScan({gz[0]}, reps, 1);
    const ScanRun p1 = BestScan({plain[0]}, reps);
    const ScanRun g1 = BestScan({gz[0]}, reps);
    const ScanRun p8 = BestScan(plain, reps);
    const ScanRun g8 = BestScan(gz, reps);
    // From here on single runs do, because these scans are used for their memory and event counts,
    // not for their times.
    const ScanRun mem = BestScan({browsers}, 1);
    const ScanRun cites = BestScan({citations}, 1);
    const std::string empty = dir + "/empty.log";
    // An empty log shows what a scan process occupies without any events; that share is subtracted
    // below.
    std::fclose(std::fopen(empty.c_str(), "wb"));
    const ScanRun base = BestScan({empty}, 1);

    auto rate = [](const ScanRun& r) { return static_cast<double>(r.lines) / r.seconds; };
    auto pass = [](bool ok) { return std::string(ok ? "PASS" : "MISS"); };
    const double r1 = rate(p1), rg1 = rate(g1), r8 = rate(p8), rg8 = rate(g8);
    const double r1one = rate(p1one), rg1one = rate(g1one);
    // Both runs read the same file, so the ratio of the times is also the ratio of the rates: 1.2
    // s on one thread against 0.2 s on all gives 6.00, which just meets the target.
    const double speedup = p1one.seconds / p1.seconds;
    const double vsIgzip = g1.seconds / igzipS;
    // Memory above the empty scan, spread over the events: 400 MB against 10 MB with 2,000,000
    // events makes 195 bytes each. Without events the figure is 0, which avoids a division by
    // zero.
    const double perEvent =
        cites.events > 0 ? (cites.peakMb - base.peakMb) * 1e6 / static_cast<double>(cites.events) : 0;
    std::vector<Row> rows;
    rows.push_back(
        {"cat, one plain file", Fixed(catS, 3) + " s (" + Fixed(mb1 / catS, 0) + " MB/s)", "reference", ""});
    rows.push_back(
        {"zcat, one .gz file", Fixed(zcatS, 3) + " s (" + Fixed(mb1 / zcatS, 0) + " MB/s)", "reference", ""});
    rows.push_back({"igzip -dc, one .gz file", Fixed(igzipS, 3) + " s (" + Fixed(mb1 / igzipS, 0) + " MB/s)",
                    "reference", ""});
    rows.push_back({"scan, one plain file, one thread", Fixed(r1one / 1e6, 2) + " M lines/s (" +
                                                            Fixed(p1one.seconds, 3) + " s)",
                    ">= 2.00 M lines/s", pass(r1one >= 2e6)});
    rows.push_back({"scan, one .gz file, one thread", Fixed(rg1one / 1e6, 2) + " M lines/s (" +
                                                          Fixed(g1one.seconds, 3) + " s)",
                    "reference", ""});
    rows.push_back({"scan, one plain file, all threads", Fixed(r1 / 1e6, 2) + " M lines/s = " +
                                                             Fixed(speedup, 2) + " x one thread",
                    ">= 6.00 x one thread", pass(speedup >= 6)});
    rows.push_back({"scan, one plain file, MB/s",
                    Fixed(mb1 / p1.seconds, 0) + " MB/s (" + Fixed(p1.seconds, 3) + " s)", "", ""});
    // The scan uses all threads here, and the limit moves with the machine: if zcat takes 5 s, the
    // scan may take 3 s.
    rows.push_back({"scan, one .gz file, time",
                    Fixed(g1.seconds, 3) + " s = " + Fixed(g1.seconds / zcatS, 2) + " x zcat",
                    "<= 0.60 x zcat", pass(g1.seconds <= 0.6 * zcatS)});
    rows.push_back({"scan, one .gz file, against igzip -dc", Fixed(vsIgzip, 2) + " x igzip -dc",
                    "<= 1.50 x igzip -dc", pass(vsIgzip <= 1.5)});
    rows.push_back({"scan, one .gz file, rate",
                    Fixed(rg1 / 1e6, 2) + " M lines/s, " + Fixed(mb1 / g1.seconds, 0) + " MB/s of text", "",
                    ""});
    // Measured against one file on one thread, not against one file on all threads, so it shows
    // the gain from files and threads together.
    rows.push_back({"scan, 8 plain files, rate",
                    Fixed(r8 / 1e6, 2) + " M lines/s = " + Fixed(r8 / r1one, 2) + " x one file on one thread",
                    ">= 6.00 x", pass(r8 >= 6 * r1one)});
    rows.push_back({"scan, 8 plain files, MB/s",
                    Fixed(mbAll / p8.seconds, 0) + " MB/s (" + Fixed(p8.seconds, 3) + " s)", "", ""});
    rows.push_back({"scan, 8 .gz files, rate",
                    Fixed(rg8 / 1e6, 2) + " M lines/s = " + Fixed(rg8 / rg1one, 2) +
                        " x one .gz file on one thread",
                    ">= 6.00 x", pass(rg8 >= 6 * rg1one)});
    rows.push_back({"peak memory, scan of " + std::to_string(mem.lines) + " browser lines",
                    Fixed(mem.peakMb, 1) + " MB", "< 150 MB", pass(mem.peakMb < 150)});
    rows.push_back({"peak memory, scan of " + std::to_string(cites.lines) + " citation lines",
                    Fixed(cites.peakMb, 1) + " MB for " + std::to_string(cites.events) + " events = " +
                        Fixed(perEvent, 0) + " B/event above an empty scan",
                    "<= 250 B/event", pass(perEvent <= 250)});
    rows.push_back({"peak memory, scan of an empty log", Fixed(base.peakMb, 1) + " MB", "reference", ""});
    PrintTable(rows);
    std::printf("\nplain1_speedup=%.2f\ngz1_vs_igzip=%.2f\nbytes_per_event=%.0f\n", speedup, vsIgzip, perEvent);
    // hardware_concurrency may return 0 when the count can't be determined; the note appears then
    // as well.
    if (cores < kFiles) std::printf("\nnote: fewer cores than files; the 8-file target assumes 8 cores\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before Run sees the arguments, because Run's option loop would answer --child-scan
    // with the usage message.
    if (argc >= 2 && std::strcmp(argv[1], "--child-scan") == 0) return ChildScan(argc, argv);
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scan benchmark failed: %s\n", e.what());
        return 1;
    }
}
