#pragma once
// Reading zip archives entry by entry into memory. Entry names are only looked at, never
// used as paths: nothing is extracted to disk here.

#include <cstddef>
#include <stdexcept>
#include <string>

struct zip;

namespace Tarrow::Core {

// The archive or one of its entries cannot be read (damaged, encrypted, too large).
class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens the archive read-only through a descriptor checked to be a regular file (libzip would
// open a named pipe and wait on it). Throws ZipError; the caller discards the archive.
zip* OpenZip(const std::string& path);

class ZipReader {
public:
    // Throws ZipError when the file is missing or is no readable archive.
    explicit ZipReader(const std::string& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    size_t Count() const;
    // The entry's full name as stored, folders included, in UTF-8.
    std::string Name(size_t index) const;
    // The entry's whole content. Throws ZipError when the entry is damaged or when it holds,
    // or declares, more than `limit` bytes; reading stops at the limit either way.
    std::string Read(size_t index, size_t limit) const;

private:
    zip* archive_ = nullptr;
    std::string path_;
};

}  // namespace Tarrow::Core
