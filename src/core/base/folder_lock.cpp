#include "core/base/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <thread>

namespace Tarrow::Core::Files {

namespace {

// The process's one gate: whoever holds it holds (or shares) the file lock. The depth and the
// descriptor change only under it.
std::recursive_timed_mutex gGate;
int gDepth = 0;
int gFd = -1;

std::atomic<int64_t> gNoticeMs{3000};
std::atomic<int64_t> gGiveUpMs{30000};
std::atomic<int> gWaiting{0};  // threads past the notice time

int OpenFolder(const std::string& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Takes the file lock on fd, polling so that a long wait is noted and ends. A wait with its own
// patience is never noted: it gives up first.
void Acquire(int fd, std::optional<std::chrono::milliseconds> patience = std::nullopt) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const int64_t noticeMs = patience ? std::numeric_limits<int64_t>::max() : gNoticeMs.load();
    const int64_t giveUpMs = patience ? patience->count() : gGiveUpMs.load();
    bool noted = false;
    struct Unnote {
        bool& noted;
        ~Unnote() {
            if (noted) gWaiting.fetch_sub(1);
        }
    } unnote{noted};
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
        if (errno == EINTR) continue;
        // A file system without locks: go on unlocked rather than never write again.
        if (errno != EWOULDBLOCK) return;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (!noted && waited >= noticeMs) {
            noted = true;
            gWaiting.fetch_add(1);
        }
        if (waited >= giveUpMs) throw LockBusy(std::string(kLockGaveUp));
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

}  // namespace

namespace {

// With the gate held: the outermost holder opens the folder and takes its file lock.
void Enter(std::unique_lock<std::recursive_timed_mutex>& gate, const std::string& folder,
           std::optional<std::chrono::milliseconds> patience) {
    if (gDepth == 0) {
        const int fd = OpenFolder(folder);
        if (fd >= 0) {
            try {
                Acquire(fd, patience);
            } catch (...) {
                ::close(fd);
                throw;
            }
        }
        gFd = fd;
    }
    ++gDepth;
    gate.release();  // held until the destructor
}

}  // namespace

FolderLock::FolderLock(const std::string& folder) {
    std::unique_lock gate(gGate);
    Enter(gate, folder, std::nullopt);
}

FolderLock::FolderLock(const std::string& folder, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    std::unique_lock gate(gGate, until);
    if (!gate.owns_lock()) throw LockBusy(std::string(kLockGaveUp));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    Enter(gate, folder, std::max(left, std::chrono::milliseconds(0)));
}

FolderLock::~FolderLock() {
    if (--gDepth == 0 && gFd >= 0) {
        // Closing the only descriptor releases the lock; none is left for a forked child.
        ::close(gFd);
        gFd = -1;
    }
    gGate.unlock();
}

std::optional<std::string> FolderLock::Waiting() {
    if (gWaiting.load() > 0) return std::string(kLockWaitNote);
    return std::nullopt;
}

void FolderLock::SetPatience(std::chrono::milliseconds notice, std::chrono::milliseconds giveUp) {
    gNoticeMs = notice.count();
    gGiveUpMs = giveUp.count();
}

}  // namespace Tarrow::Core::Files
