/*
 * Unpacks an archive entry by entry beneath one folder that is held open as a descriptor. Each
 * name is first reduced to a relative path by SafeEntryPath, then its folders are walked one at a
 * time with OpenFolder, and the file is created relative to the last of them. Because each step is
 * relative to an open descriptor, swapping a folder for a link midway does not redirect the walk.
 * One running byte total spans all entries, and the first failure ends the whole run.
 */
#include "core/base/zip_extract.h"

#include "core/base/fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

namespace Tarrow::Core::Zip {

namespace {

using Files::Fd;

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

std::string Message(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return text ? text : "unknown error";
}

struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
// An entry handle belongs to its archive; in ExtractAll it is declared later and so is closed
// first.
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Unix archivers keep the file mode in the upper 16 bits: 0xA1FF0000 gives type 0xA000, a symbolic
// link. Entries from other systems, or with unreadable attributes, count as no link.
bool IsLink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Opens (creating when missing) the folder `part` inside `parent`; never through a link.
Fd OpenFolder(int parent, const std::string& part, const std::string& shown) {
    // An existing name is accepted here whatever it is; the open below then fails if it is a link
    // or no folder.
    if (::mkdirat(parent, part.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno(shown);
    const int fd = ::openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) ThrowErrno(shown);
    return Fd(fd);
}

}  // namespace

// Rebuilds the name from its accepted parts, so "a\b//./c.html" becomes "a/b/c.html". Back-slashes
// are turned first, so that "..\x" is caught as well.
std::string SafeEntryPath(const std::string& name) {
    std::string normal = name;
    for (char& c : normal)
        if (c == '\\') c = '/';
    if (normal.starts_with('/')) throw ZipError("entry with an absolute name refused: " + name);
    std::string out;
    size_t at = 0;
    while (at <= normal.size()) {
        size_t end = normal.find('/', at);
        if (end == std::string::npos) end = normal.size();
        const std::string part = normal.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") throw ZipError("entry leading outside the folder refused: " + name);
        if (part.find(':') != std::string::npos)
            throw ZipError("entry with a drive or stream name refused: " + name);
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

void ExtractAll(const std::string& archivePath, const std::string& folder, const Limits& limits) {
    std::unique_ptr<zip_t, ArchiveCloser> archive(OpenZip(archivePath));
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) throw ZipError(archivePath + ": " + Message(zip_get_error(archive.get())));
    if (static_cast<uint64_t>(count) > limits.MaxEntries) throw ZipError(archivePath + ": too many entries");

    const int rootFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) ThrowErrno(folder);
    const Fd root(rootFd);

    uint64_t total = 0;
    std::vector<char> buf(64 * 1024);
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* raw = zip_get_name(archive.get(), i, ZIP_FL_ENC_GUESS);
        if (!raw) throw ZipError(archivePath + ": " + Message(zip_get_error(archive.get())));
        const std::string name = raw;
        const std::string rel = SafeEntryPath(name);
        if (IsLink(archive.get(), i)) throw ZipError("link entry refused: " + name);
        if (rel.empty()) continue;
        // Asks the raw name, as `rel` has lost its trailing separator. The name cannot be empty
        // here, since an empty one gives an empty `rel`.
        const bool isFolder = name.back() == '/' || name.back() == '\\';

        // Walk down the folders of the name, each opened without following a link.
        std::vector<std::string> parts;
        for (size_t at = 0;;) {
            const size_t end = rel.find('/', at);
            parts.push_back(rel.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        const size_t folders = isFolder ? parts.size() : parts.size() - 1;
        // Starts from a duplicate, so that `here` can move down while `root` stays open for the
        // next entry.
        Fd here(::dup(root.Get()));
        if (here.Get() < 0) ThrowErrno(folder);
        for (size_t k = 0; k < folders; ++k) here = OpenFolder(here.Get(), parts[k], folder + "/" + rel);
        if (isFolder) continue;

        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), i, 0, &st) != 0)
            throw ZipError(archivePath + ": " + Message(zip_get_error(archive.get())));
        // Refuses by the declared size before a file is created. `total` never exceeds MaxBytes,
        // so the subtraction cannot wrap.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > limits.MaxBytes - total)
            throw ZipError(archivePath + ": the unpacked archive would be too large");
        std::unique_ptr<zip_file_t, FileCloser> in(zip_fopen_index(archive.get(), i, 0));
        if (!in) throw ZipError(archivePath + ": " + name + ": " + Message(zip_get_error(archive.get())));

        const std::string shown = folder + "/" + rel;
        // O_EXCL makes an existing file an error that ends the unpacking, also when two entries
        // lead to the same path.
        const int outFd = ::openat(here.Get(), parts.back().c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (outFd < 0) ThrowErrno(shown);
        Fd out(outFd);
        for (;;) {
            const zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
            if (n < 0)
                throw ZipError(archivePath + ": " + name + ": " + Message(zip_file_get_error(in.get())));
            if (n == 0) break;
            // The declared size may be absent or wrong, so the bytes really unpacked are counted
            // too, before they are written.
            if (static_cast<uint64_t>(n) > limits.MaxBytes - total)
                throw ZipError(archivePath + ": the unpacked archive would be too large");
            total += static_cast<uint64_t>(n);
            Files::WriteAll(out.Get(), std::string_view(buf.data(), static_cast<size_t>(n)), shown);
        }
        // Some file systems report a failed write only on closing, so the result is checked.
        if (out.Close() != 0) ThrowErrno(shown);
    }
}

}  // namespace Tarrow::Core::Zip
