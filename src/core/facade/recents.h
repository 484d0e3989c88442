#pragma once
// The files the owner added for scanning, remembered in "recents.json" in the data folder
// (newest first, at most 12), and the newest files of a folder. Every call reads the file
// again; nothing fails to the caller: a damaged or missing list reads as empty and a failed
// write keeps the old file.

#include "core/base/time.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Recents {

inline constexpr std::string_view kFile = "recents.json";
inline constexpr size_t kMax = 12;
// How long noting waits for the data folder before it leaves the list as it is.
inline constexpr std::chrono::milliseconds kNotePatience{250};

struct Entry {
    std::string Path;
    // Local wall-clock time: when it was noted, or its last write in a folder listing. The
    // smallest time when the list holds none.
    Time::Instant Used = Time::ToInstant(Time::Civil{});
    int64_t Size = 0;  // bytes
    friend bool operator==(const Entry&, const Entry&) = default;
};

// "Entry { Path = ..., Used = ..., Size = ... }", the time in the current culture's general form.
std::string ToString(const Entry& e);

// The remembered files that still exist, newest first.
std::vector<Entry> Files();
// The folders of the remembered files that still exist, newest first, each once.
std::vector<std::string> Folders();
// Puts each path in turn at the front with the current time and its length, dropping its older
// entry (letter case ignored), and keeps the newest 12.
void Note(const std::vector<std::string>& paths);
// The n newest files directly inside the folder by last write time, leaving out hidden files
// and programs, archives, documents, images and videos.
std::vector<Entry> NewestIn(const std::string& folder, int n);
// "Downloads" in the home folder when it exists, else the home folder.
std::string Downloads();

}  // namespace Tarrow::Core::Recents
