// Several processes on one data folder: the test program starts copies of itself, each running
// one helper below, and checks what the data folder holds afterwards.

#include "core/base/folder_lock.h"
#include "core/facade/api.h"
#include "core/store/store.h"
#include "engine/log_lines.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace Tarrow::Core;
using namespace Tarrow::Test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kHelperVar = "TARROW_CROSS_PROCESS_HELPER";
// The data folder's parent: the helper's own test environment points it elsewhere at start.
constexpr const char* kFolderVar = "TARROW_CROSS_PROCESS_XDG";
constexpr int kSaves = 60;

// Starts this test program again running only the helper, with the task in its environment.
pid_t StartHelper(const std::string& task) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kHelperVar) + "=" + task);
    env.push_back(std::string(kFolderVar) + "=" + std::getenv("XDG_DATA_HOME"));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=CrossProcessHelper.Run";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

// The helper's exit code; -1 when it did not end in time (it is killed then) or crashed.
int Finish(pid_t pid, std::chrono::seconds limit = 120s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 || std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Whether the helper has not ended yet; it is left to Finish to collect.
bool Running(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

std::string Log(const TempDir& dir, const std::string& name, const std::string& host, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += LogLine{.target = "/a" + std::to_string(i), .agent = kGptBot}.Text();
        text += LogLine{.target = "/x.css", .ref = "https://" + host + "/p" + std::to_string(i)}.Text();
    }
    WriteFile(dir / name, text);
    return dir / name;
}

// Read -> change -> write of the store: one more line counted for the saver's own property.
bool CountOne(const std::string& host) {
    Store::Lock lock;
    TarrowDoc doc = Store::Load();
    Store::Site(doc, host).Lines += 1;
    return Store::Save(doc);
}

}  // namespace

// Runs only when started by the tests below: "scan <file>" or "save <host>".
TEST(CrossProcessHelper, Run) {
    const char* task = std::getenv(kHelperVar);
    if (!task) return;
    const std::string t = task;
    ::setenv("XDG_DATA_HOME", std::getenv(kFolderVar), 1);
    // These helpers test lost and torn updates, not giving up: under a sanitizer on a loaded
    // machine one can wait behind the other's run of saves past a window's patience.
    Files::FolderLock::SetPatience(3000ms, 10min);
    int code = 0;
    if (t.rfind("scan ", 0) == 0) {
        const Api::ScanRes res = Api::Scan({t.substr(5)});
        code = res.Ok ? 0 : 1;
    } else if (t.rfind("save ", 0) == 0) {
        for (int i = 0; i < kSaves && code == 0; ++i)
            if (!CountOne(t.substr(5))) code = 1;
    } else {
        code = 2;
    }
    std::_Exit(code);
}

TEST(CrossProcess, TwoScansIntoOneDataFolderKeepBothResults) {
    for (int trial = 0; trial < 3; ++trial) {
        DataHome home;
        TempDir dir;
        const std::string a = Log(dir, "a.log", "alpha.example", 3000);
        const std::string b = Log(dir, "b.log", "beta.example", 3000);
        const pid_t first = StartHelper("scan " + a);
        const pid_t second = StartHelper("scan " + b);
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        EXPECT_EQ(Finish(first), 0) << "trial " << trial;
        EXPECT_EQ(Finish(second), 0) << "trial " << trial;
        const TarrowDoc doc = Store::Load();
        ASSERT_TRUE(doc.Sites) << "trial " << trial;
        EXPECT_TRUE(doc.Sites->contains("alpha.example")) << "trial " << trial;
        EXPECT_TRUE(doc.Sites->contains("beta.example")) << "trial " << trial;
    }
}

TEST(CrossProcess, TwoSaversLoseNoChangeAndAReaderNeverSeesATornStore) {
    DataHome home;
    const pid_t first = StartHelper("save one.example");
    const pid_t second = StartHelper("save two.example");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    int reads = 0, torn = 0;
    while (Running(first) || Running(second)) {
        (void)Store::Load();
        ++reads;
        if (Store::UnreadableNote()) ++torn;
    }
    EXPECT_EQ(Finish(first), 0);
    EXPECT_EQ(Finish(second), 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    const TarrowDoc doc = Store::Load();
    ASSERT_TRUE(doc.Sites);
    ASSERT_TRUE(doc.Sites->contains("one.example"));
    ASSERT_TRUE(doc.Sites->contains("two.example"));
    EXPECT_EQ(doc.Sites->at("one.example")->Lines, kSaves);
    EXPECT_EQ(doc.Sites->at("two.example")->Lines, kSaves);
}
