/*
 * Works out the home and data folders from two lookups, the environment and the account database,
 * which a System carries so that callers can replace them. Home and Data only build path text,
 * while EnsureData takes the running system's data path, creates the folder and then checks it
 * through an open descriptor. Code about to write there needs EnsureData first, since a path from
 * Data alone may name nothing yet.
 */
#include "core/store/paths.h"

#include "core/base/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace Tarrow::Core::Paths {

namespace {

// A variable set to nothing comes back as an empty string, not as none; Home relies on that
// difference.
std::optional<std::string> RealEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> RealAccountHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may give -1 when it knows no limit, hence the fallback size.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    for (;;) {
        passwd pw{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
        // ERANGE means the entry did not fit: the buffer doubles and the lookup runs again, until
        // a buffer of 1 MiB or more also fails and the answer is none.
        if (rc == ERANGE && buf.size() < (size_t(1) << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || !found || !found->pw_dir) return std::nullopt;
        // pw_dir points into buf, so the text is copied before the buffer goes.
        return std::string(found->pw_dir);
    }
}

std::optional<std::string> NonEmpty(std::optional<std::string> v) {
    if (v && v->empty()) return std::nullopt;
    return v;
}

// The folder the system names as the user's profile: HOME when it is set and not empty, else
// the account's home.
std::optional<std::string> UserProfile(const System& system) {
    if (auto home = NonEmpty(system.Env ? system.Env("HOME") : std::nullopt)) return home;
    return NonEmpty(system.AccountHome ? system.AccountHome() : std::nullopt);
}

std::optional<std::string> LocalAppData(const System& system) {
    return NonEmpty(system.Env ? system.Env("XDG_DATA_HOME") : std::nullopt);
}

}  // namespace

const System& Running() {
    static const System system{RealEnv, RealAccountHome};
    return system;
}

std::string Join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (a.back() == '/') return a + b;
    return a + "/" + b;
}

std::string Home(const System& system) {
    if (auto profile = UserProfile(system)) return *profile;
    // Reached with HOME set only when it is empty, so this returns an empty string and Data
    // becomes the relative .local/share/Quenmark.
    if (auto home = system.Env ? system.Env("HOME") : std::nullopt) return *home;
    return ".";
}

std::string Data(const System& system) {
    auto base = LocalAppData(system);
    if (!base) base = Join(Join(Home(system), ".local"), "share");
    return Join(*base, "Quenmark");
}

std::string EnsureData() {
    std::string folder = Data();
    Files::CreatePrivateFolder(folder);
    // Checked on the folder itself, not its name: O_NOFOLLOW refuses a link in its place.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Only picks the message, as both ways throw; lstat looks at the link itself rather than
        // its target.
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            throw std::runtime_error("The data folder " + folder +
                                     " is a link; it is not used, so that nothing is written where it leads.");
        throw std::system_error(errno, std::generic_category(), "cannot open the data folder " + folder);
    }
    struct stat st {};
    const int statRc = ::fstat(fd, &st);
    // Kept now, because fchmod and close may overwrite errno.
    const int statErr = errno;
    // Done through the descriptor, so it changes the folder that was checked even if the name now
    // leads elsewhere. Mode 0755 has bits under 077 and becomes 0700.
    if (statRc == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::fchmod(fd, 0700);
    ::close(fd);
    // Thrown only after the close, so no descriptor leaks, and before the owner test, which needs
    // a filled st.
    if (statRc != 0) throw std::system_error(statErr, std::generic_category(), "cannot open the data folder " + folder);
    if (st.st_uid != ::geteuid())
        throw std::runtime_error("The data folder " + folder +
                                 " belongs to another user; it is not used, so that no one else can read or "
                                 "change what is kept there.");
    return folder;
}

}  // namespace Tarrow::Core::Paths
