/*
 * Opens zip archives through libzip and reads entry names and contents into memory. OpenZip yields
 * the raw handle; ZipReader takes one in its constructor, uses it for every call and discards it
 * in its destructor. Failures of opening, naming and reading surface as ZipError with libzip's own
 * text where there is one.
 */
#include "core/base/zip_reader.h"

#include "core/base/files.h"

#include <zip.h>
#include <unistd.h>

#include <memory>

namespace Tarrow::Core {

namespace {

std::string Message(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return text ? text : "unknown error";
}

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

zip* OpenZip(const std::string& path) {
    int fd = -1;
    try {
        fd = Files::OpenRegular(path);
    } catch (const std::system_error& e) {
        // Turns the system error into ZipError, so callers handle one type for a missing file and
        // a damaged archive.
        throw ZipError(e.what());
    }
    int code = 0;
    zip* archive = zip_fdopen(fd, ZIP_RDONLY, &code);  // owns fd from here when it succeeds
    // libzip takes the descriptor over only on success, so it is closed here.
    if (!archive) {
        ::close(fd);
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string text = Message(&error);
        zip_error_fini(&error);
        throw ZipError(path + ": " + text);
    }
    return archive;
}

ZipReader::ZipReader(const std::string& path) : archive_(OpenZip(path)), path_(path) {}

ZipReader::~ZipReader() {
    if (archive_) zip_discard(archive_);
}

size_t ZipReader::Count() const {
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

std::string ZipReader::Name(size_t index) const {
    const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
    if (!name) throw ZipError(path_ + ": " + Message(zip_get_error(archive_)));
    return name;
}

// Checks the limit twice: on the declared size, before anything is unpacked, and on the bytes as
// they arrive.
std::string ZipReader::Read(size_t index, size_t limit) const {
    const auto at = static_cast<zip_uint64_t>(index);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, at, 0, &st) != 0)
        throw ZipError(path_ + ": " + Message(zip_get_error(archive_)));
    if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) throw ZipError(path_ + ": entry too large");

    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_, at, 0));
    if (!file) throw ZipError(path_ + ": " + Message(zip_get_error(archive_)));
    std::string out;
    // The check above keeps this reservation within `limit`.
    if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<size_t>(st.size));
    char buf[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
        if (n < 0) throw ZipError(path_ + ": " + Message(zip_file_get_error(file.get())));
        if (n == 0) break;
        // Tested before appending, so `out` never grows past `limit`; an entry of exactly `limit`
        // bytes passes.
        if (out.size() + static_cast<size_t>(n) > limit) throw ZipError(path_ + ": entry too large");
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace Tarrow::Core
