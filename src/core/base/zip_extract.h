#pragma once
// Unpacking a whole zip archive into a folder. Every entry stays inside that folder: a name
// that is absolute, carries a drive letter or climbs with "..", and an entry that is a link,
// are refused and fail the unpacking. Sizes and counts are capped against archives that
// would fill the disk.

#include "core/base/zip_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tarrow::Core::Zip {

struct Limits {
    size_t MaxEntries = 250000;
    uint64_t MaxBytes = uint64_t{4} << 30;  // every entry's unpacked bytes together
};

// The folder path inside `folder` that an entry name leads to, "/"-joined and relative
// ("a/b.html"; empty for a name that names the folder itself). Back-slashes count as
// separators, empty and "." parts are dropped. Throws ZipError for an absolute name, a drive
// letter or a ".." part.
std::string SafeEntryPath(const std::string& name);

// Unpacks every entry of `archive` into the existing folder `folder`, creating the subfolders
// the names need (mode 0700; files 0600). A file that already exists is not replaced. Throws
// ZipError (a refused entry, a damaged archive, a limit passed) or std::system_error (a write
// failed); what was unpacked before the failure stays.
void ExtractAll(const std::string& archive, const std::string& folder, const Limits& limits = {});

}  // namespace Tarrow::Core::Zip
