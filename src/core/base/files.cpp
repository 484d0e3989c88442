#include "core/base/files.h"

#include "core/base/clock.h"
#include "core/base/fd.h"
#include "core/base/time.h"
#include <cstdio>

#include <fcntl.h>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace Tarrow::Core::Files {

namespace {

[[noreturn]] void Fail(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

void WriteAllTo(int fd, std::string_view bytes, const std::string& path) {
    WriteAll(fd, bytes, "cannot write " + path);
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The process's umask, read without changing it (umask() itself sets it, which races with
// other threads creating files).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

void SyncFolder(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());
}

// Writes bytes to a temporary file of its own in the target's folder, created exclusively
// (so a planted link or leftover file under any name is never written through), flushes it,
// gives it `mode` and renames it over the target: a reader sees the old content or the new,
// never a part, and a failure leaves the old file as it was.
void Replace(const std::string& path, std::string_view bytes, mode_t mode) {
    const size_t slash = path.find_last_of('/');
    const size_t nameLength = path.size() - (slash == std::string::npos ? 0 : slash + 1);
    // A name near the folder's limit would be too long with the suffix; a short one stands in.
    std::string tmp = nameLength + 11 > NAME_MAX ? ParentOf(path) + "/.tmp-XXXXXX" : path + ".tmp-XXXXXX";
    Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (fd.Get() < 0) Fail(errno, "cannot write " + path);
    try {
        WriteAllTo(fd.Get(), bytes, path);
        if (::fchmod(fd.Get(), mode) != 0) Fail(errno, "cannot write " + path);
        if (::fsync(fd.Get()) != 0) Fail(errno, "cannot write " + path);
        if (fd.Close() != 0) Fail(errno, "cannot write " + path);
        if (::rename(tmp.c_str(), path.c_str()) != 0) Fail(errno, "cannot replace " + path);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    // Makes the rename itself durable; the new content is in place whether or not this succeeds.
    SyncFolder(ParentOf(path));
}

}  // namespace

int OpenRegular(const std::string& path) {
    // O_NONBLOCK: opening a named pipe with no writer would otherwise wait for ever.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.Get() < 0) Fail(errno, "cannot read " + path);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) Fail(errno, "cannot read " + path);
    if (!S_ISREG(st.st_mode)) Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path + " is not a regular file");
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) Fail(errno, "cannot read " + path);
    return fd.Release();
}

bool IsSpecial(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::string ReadAll(const std::string& path, size_t maxBytes) {
    Fd fd(OpenRegular(path));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) Fail(errno, "cannot read " + path);
    if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > maxBytes) Fail(EFBIG, "cannot read " + path);
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(errno, "cannot read " + path);
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the cap as well.
        if (out.size() + static_cast<size_t>(n) > maxBytes) Fail(EFBIG, "cannot read " + path);
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

void CreatePrivateFolder(const std::string& path) {
    if (path.empty()) return;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, pos);
        if (prefix.empty() || prefix.back() == '/') continue;
        if (::mkdir(prefix.c_str(), 0700) == 0) {
            // mkdir's mode passes through the umask; the folder must end up exactly 0700.
            if (::chmod(prefix.c_str(), 0700) != 0) Fail(errno, "cannot create folder " + prefix);
            continue;
        }
        if (errno != EEXIST) Fail(errno, "cannot create folder " + prefix);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) Fail(errno, "cannot create folder " + path);
    if (!S_ISDIR(st.st_mode)) Fail(ENOTDIR, "cannot create folder " + path);
}

void WriteWhole(const std::string& path, std::string_view bytes) { ReplaceWhole(path, bytes); }

void WriteExport(const std::string& path, std::string_view bytes) {
    const std::filesystem::path full = std::filesystem::absolute(path);
    if (full.has_parent_path()) std::filesystem::create_directories(full.parent_path());
    const std::string at = full.string();
    // An export the user replaces keeps the mode they gave it; a new one gets the usual mode.
    // A link at the name is replaced, not written through.
    struct stat st {};
    const mode_t mode = (::lstat(at.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                            ? (st.st_mode & 07777)
                            : (0666 & ~CurrentUmask());
    Replace(at, bytes, mode);
}

void ReplaceWhole(const std::string& path, std::string_view bytes) { Replace(path, bytes, 0600); }

std::string KeepAside(const std::string& path) {
    std::string stamp;
    for (char c : Time::FormatIso(Clock::UtcNow()))
        if (c >= '0' && c <= '9') stamp += c;
    const std::string base = path + ".unreadable-" + stamp;
    std::string target = base;
    struct stat st{};
    for (int n = 2; ::lstat(target.c_str(), &st) == 0; ++n) target = base + "-" + std::to_string(n);
    if (std::rename(path.c_str(), target.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot move aside " + path);
    return target;
}

}  // namespace Tarrow::Core::Files
