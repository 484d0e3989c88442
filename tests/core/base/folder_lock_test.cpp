/*
 * These tests check that a folder lock excludes other holders, can be nested within a thread,
 * reports a long wait and gives up after a limit. The other side is played by separate descriptors
 * with flock on the folder itself: OtherHolder keeps such a lock, and FreeForOthers probes for one
 * without waiting. Patience shortens the process-wide waiting times for one test. It has to be
 * created before the lock whose wait it should shorten.
 */
#include "core/base/folder_lock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <thread>

using namespace Tarrow::Core;
using namespace Tarrow::Test;
using namespace std::chrono_literals;

namespace {

// Holds the folder's lock through a descriptor of its own, as another process would: a lock
// taken through one open file is not shared with another open of the same file.
class OtherHolder {
public:
    explicit OtherHolder(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~OtherHolder() { Release(); }
    // Closing the sole descriptor drops the flock. Setting it to -1 lets the destructor call this
    // again without closing a number that may since belong to another file.
    void Release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// A folder that cannot be opened counts as free.
bool FreeForOthers(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    // LOCK_NB returns at once instead of waiting. The result is kept before the close, which gives
    // up a lock that the probe itself obtained.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

struct Patience {
    Patience(std::chrono::milliseconds notice, std::chrono::milliseconds giveUp) {
        Files::FolderLock::SetPatience(notice, giveUp);
    }
    // The destructor sets fixed values and does not restore earlier ones, so nested Patience
    // objects would not return to the outer setting.
    ~Patience() { Files::FolderLock::SetPatience(3000ms, 30000ms); }
};

}  // namespace

TEST(FolderLock, NestedHoldersShareOneLockReleasedByTheOutermost) {
    TempDir dir;
    {
        Files::FolderLock outer(dir.Path());
        EXPECT_FALSE(FreeForOthers(dir.Path()));
        {
            Files::FolderLock inner(dir.Path());  // the same thread: never waits on itself
            EXPECT_FALSE(FreeForOthers(dir.Path()));
        }
        // The end of the inner holder must not unlock the folder while the outer one still lives.
        EXPECT_FALSE(FreeForOthers(dir.Path()));
    }
    EXPECT_TRUE(FreeForOthers(dir.Path()));
}

TEST(FolderLock, OtherThreadsOfTheProcessWaitForTheHolder) {
    TempDir dir;
    std::atomic<bool> inside{false}, overlapped{false};
    auto work = [&] {
        for (int i = 0; i < 50; ++i) {
            Files::FolderLock lock(dir.Path());
            // The exchange returns the old value, so true means that the other thread is still
            // between its lock and its reset.
            if (inside.exchange(true)) overlapped = true;
            // Yielding while the lock is held gives the other thread a chance to break in.
            std::this_thread::yield();
            inside = false;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_FALSE(overlapped);
}

TEST(FolderLock, WaitsForAnotherHolderAndNotesALongWait) {
    TempDir dir;
    // The times must keep their order: the note is due after 50 ms, the release comes after 400 ms
    // and giving up after 10000 ms. The wait is then long enough to be noted but ends with the
    // lock.
    const Patience patience(50ms, 10000ms);
    OtherHolder other(dir.Path());
    std::atomic<bool> noted{false}, done{false};
    std::thread watcher([&] {
        while (!done) {
            if (Files::FolderLock::Waiting() == std::string(Files::kLockWaitNote)) noted = true;
            std::this_thread::sleep_for(5ms);
        }
    });
    std::thread releaser([&] {
        std::this_thread::sleep_for(400ms);
        other.Release();
    });
    {
        Files::FolderLock lock(dir.Path());
        EXPECT_FALSE(FreeForOthers(dir.Path()));
    }
    // The watcher loops until this is set, so it has to come before the join. Both threads use
    // locals by reference and must end before those go away.
    done = true;
    watcher.join();
    releaser.join();
    EXPECT_TRUE(noted);
    // The note has to disappear once the lock is taken.
    EXPECT_FALSE(Files::FolderLock::Waiting());
}

TEST(FolderLock, GivesUpWithAMessageInsteadOfHanging) {
    TempDir dir;
    const Patience patience(20ms, 200ms);
    OtherHolder other(dir.Path());
    try {
        Files::FolderLock lock(dir.Path());
        FAIL() << "the lock was taken while another holder kept it";
    } catch (const Files::LockBusy& e) {
        EXPECT_EQ(std::string(e.what()), Files::kLockGaveUp);
    }
    // Without this release the next lock would wait 200 ms and throw as well.
    other.Release();
    // Nothing of the failed attempt is left behind: the next holder takes it at once.
    Files::FolderLock lock(dir.Path());
    EXPECT_FALSE(FreeForOthers(dir.Path()));
}

TEST(FolderLock, LeavesNothingBehindAndCreatesNoFolder) {
    TempDir dir;
    { Files::FolderLock lock(dir.Path()); }
    // An empty folder shows that locking needs no helper file inside it.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    { Files::FolderLock lock(dir / "missing"); }  // nothing to lock: the write that follows fails
    EXPECT_FALSE(Exists(dir / "missing"));
}
