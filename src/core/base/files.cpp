#include "core/base/files.h"

#include "core/base/clock.h"
#include "core/base/fd.h"
#include "core/base/time.h"
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace Tarrow::Core::Files {

namespace {

[[noreturn]] void Fail(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

void WriteAllTo(int fd, std::string_view bytes, const std::string& path) {
    WriteAll(fd, bytes, "cannot write " + path);
}

// Opens for writing from the start, creating the file with mode 0600.
Fd OpenForWrite(const std::string& path) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.Get() < 0) Fail(errno, "cannot write " + path);
    // An existing file keeps its old mode through open; a file of the data folder is the user's alone.
    if (::fchmod(fd.Get(), 0600) != 0) Fail(errno, "cannot write " + path);
    return fd;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string ReadAll(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) Fail(errno, "cannot read " + path);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) Fail(errno, "cannot read " + path);
    if (S_ISDIR(st.st_mode)) Fail(EISDIR, "cannot read " + path);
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

void WriteWhole(const std::string& path, std::string_view bytes) {
    Fd fd = OpenForWrite(path);
    WriteAllTo(fd.Get(), bytes, path);
    if (fd.Close() != 0) Fail(errno, "cannot write " + path);
}

void WriteExport(const std::string& path, std::string_view bytes) {
    const std::filesystem::path full = std::filesystem::absolute(path);
    if (full.has_parent_path()) std::filesystem::create_directories(full.parent_path());
    const std::string at = full.string();
    Fd fd(::open(at.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.Get() < 0) Fail(errno, "cannot write " + at);
    WriteAllTo(fd.Get(), bytes, at);
    if (fd.Close() != 0) Fail(errno, "cannot write " + at);
}

void ReplaceWhole(const std::string& path, std::string_view bytes) {
    const std::string tmp = path + ".tmp";
    try {
        Fd fd = OpenForWrite(tmp);
        WriteAllTo(fd.Get(), bytes, tmp);
        if (::fsync(fd.Get()) != 0) Fail(errno, "cannot write " + tmp);
        if (fd.Close() != 0) Fail(errno, "cannot write " + tmp);
        if (::rename(tmp.c_str(), path.c_str()) != 0) Fail(errno, "cannot replace " + path);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    // Makes the rename itself durable; the new content is in place whether or not this succeeds.
    const std::string parent = ParentOf(path);
    Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());
}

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
