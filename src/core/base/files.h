#pragma once
// Whole-file reading and writing for the data folder: folders are private to the user (0700),
// files too (0600), and every file is written whole.

#include <cstdint>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace Tarrow::Core::Files {

// Reads all bytes of a regular file (or a link to one). Throws std::system_error when it is
// missing or cannot be read, when it is no regular file (a pipe, device or socket is never
// waited on: it is opened without blocking and refused) and when it holds more than maxBytes.
std::string ReadAll(const std::string& path, size_t maxBytes = SIZE_MAX);

// Opens a regular file (or a link to one) for reading and returns its descriptor (close-on-exec,
// blocking reads). The path is opened without waiting and checked on the open descriptor, so a
// named pipe, device, socket or folder is never waited on or read: it throws std::system_error
// with the message "<path> is not a regular file", as does a path that cannot be opened.
int OpenRegular(const std::string& path);

// Whether the path names something other than a regular file (following links): a pipe, a
// device, a socket, a folder. False when it is a regular file or names nothing.
bool IsSpecial(const std::string& path);

// Creates a folder and every missing parent, each new one with mode 0700; an existing folder
// is left as it is. Throws std::system_error.
void CreatePrivateFolder(const std::string& path);

// Writes a file whole with mode 0600, the same way as ReplaceWhole. Throws std::system_error.
void WriteWhole(const std::string& path, std::string_view bytes);
inline void WriteWhole(const std::string& path, std::span<const uint8_t> bytes) {
    WriteWhole(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Writes a file the user chose outside the data folder (an export): the path is made absolute,
// its folder is created with any missing parents, and the file is replaced through a temporary
// file of its own, as ReplaceWhole does: an existing file keeps its mode, a new one gets the usual
// mode (0666 less the umask), a link at the name is replaced rather than written through, and a
// failed write leaves the old file. Throws std::system_error or std::filesystem::filesystem_error.
void WriteExport(const std::string& path, std::string_view bytes);

// Writes a temporary file of its own in the same folder, created exclusively with mode 0600,
// flushes it to the disk and renames it over the file (then flushes the folder), so that a reader
// sees either the old or the new content, never a part. Throws std::system_error; the temporary
// file is removed on failure.
void ReplaceWhole(const std::string& path, std::string_view bytes);
inline void ReplaceWhole(const std::string& path, std::span<const uint8_t> bytes) {
    ReplaceWhole(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Renames a file that could not be read to "<path>.unreadable-<UTC yyyyMMddHHmmss>" (with "-2",
// "-3", ... when that name is taken) so that no later write replaces it, and returns the new
// path. Throws std::system_error when the rename fails.
std::string KeepAside(const std::string& path);

}  // namespace Tarrow::Core::Files
