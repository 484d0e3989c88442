#pragma once
// The lock that keeps several processes (two windows) from changing the files of one data
// folder at once: an advisory lock (flock) on the folder itself, held over every
// read -> change -> write of a file there, beside the in-process locks. Locking the folder
// rather than a file in it leaves nothing behind and needs nothing created.
//
// Re-entrant within a process: a process-wide gate (a recursive mutex) comes first, so other
// threads wait for the holder in-process, and a nested holder on the same thread shares the file
// lock the outermost one took. Take it before any
// in-process lock of a file (the store's, an instrument file's), never while holding one, so
// that the two kinds are always taken in one order.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Tarrow::Core::Files {

inline constexpr std::string_view kLockWaitNote = "Another window is saving the store…";
inline constexpr std::string_view kLockGaveUp =
    "Another window is still saving the store; nothing was changed here. Try again when it has finished.";

// Another process held the lock for longer than the patience allows.
class LockBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FolderLock {
public:
    // Waits for the lock of `folder`. Throws LockBusy with kLockGaveUp when another process
    // keeps it past the patience. A folder that is missing, is a link or cannot be opened is not
    // locked: the write that follows fails there anyway, with its own message.
    explicit FolderLock(const std::string& folder);
    // The same, for a convenience the window can skip: waits at most `patience`, for this
    // process's other holders as for another process, and then throws LockBusy, unnoted.
    FolderLock(const std::string& folder, std::chrono::milliseconds patience);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // kLockWaitNote while some thread of this process has waited for another process's lock for
    // longer than the notice time, else none.
    static std::optional<std::string> Waiting();

    // How long a wait goes before it is noted and before it gives up (tests shorten both).
    static void SetPatience(std::chrono::milliseconds notice, std::chrono::milliseconds giveUp);
};

}  // namespace Tarrow::Core::Files
