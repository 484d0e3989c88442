#pragma once
// The small JSON files of the instruments in the data folder. Each is read whole through the
// document model and written whole, indented, UTF-8 without byte-order mark. A file that is
// present but cannot be read reads as an empty list; the first write that would replace it
// moves it aside first, so that the owner's earlier registrations are never lost. Each file
// has one process-wide lock held over every read -> change -> write of it, so that a
// registration made while a scan grades is not overwritten by the scan's copy.

#include "core/base/folder_lock.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarrow::Core::InstrumentFile {

using Json = nlohmann::ordered_json;

// A member, the root or an element that has the wrong kind: the whole file is unreadable.
class BadShape : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's path inside the data folder.
std::string PathOf(std::string_view name);

// What reading a file found.
struct Contents {
    bool Present = false;      // the file exists
    std::optional<Json> Root;  // none when it could not be read or its text is no JSON
};
// Reads and parses the file; a leading byte-order mark is skipped and invalid UTF-8 becomes
// U+FFFD. Never writes and never fails.
Contents Read(std::string_view name);
// Parses a text as the files are parsed (a leading byte-order mark skipped, depth 64 at most).
std::optional<Json> Parse(std::string_view text);

// Renames a present file to "<name>.unreadable-<UTC yyyyMMddHHmmss>" (with "-2", "-3", ...
// added when that name is taken) and returns the new path; none when there is no such file.
// Throws std::system_error when the rename fails.
std::optional<std::string> SetAside(std::string_view name);

// Creates the data folder when missing and writes the root whole, indented. With
// `setAside` (the present file is unreadable) it first moves that file aside and returns
// where to. Throws when the file cannot be written; what was moved aside stays there.
std::optional<std::string> Write(std::string_view name, const Json& root, bool setAside);

// Holds the lock of one file for its lifetime: the data folder's lock (against other
// processes), then the file's own. Both are recursive, so an operation that holds it may call
// another that takes it again. Throws Files::LockBusy.
class Guard {
public:
    explicit Guard(std::string_view name);

private:
    Files::FolderLock folder_;
    std::unique_lock<std::recursive_mutex> lock_;
};

// One kind of instrument file: its name and how its list is read from and written to JSON.
template <typename List>
struct Codec {
    std::string_view Name;
    // Throws BadShape when the root or a member has the wrong kind.
    List (*Decode)(const Json& root);
    Json (*Encode)(const List& items);
};

template <typename List>
struct Loaded {
    List Items{};
    bool Unreadable = false;  // the file is present and reads as empty
};

// Reads the list; a caller that writes it back holds the guard.
template <typename List>
Loaded<List> ReadLocked(const Codec<List>& codec) {
    Contents contents = Read(codec.Name);
    if (!contents.Present) return {};
    if (contents.Root) {
        try {
            return {codec.Decode(*contents.Root), false};
        } catch (const BadShape&) {
        } catch (const Json::exception&) {
        }
    }
    return {List{}, true};
}

// The list, empty when the file is missing or unreadable. Takes no lock: every write replaces
// the file whole, so a read sees the old list or the new, and never waits for another window.
template <typename List>
List Load(const Codec<List>& codec) {
    return std::move(ReadLocked(codec).Items);
}

// Writes the list whole, moving an unreadable file aside first.
template <typename List>
std::optional<std::string> Save(const Codec<List>& codec, const List& items) {
    Guard guard(codec.Name);
    const bool unreadable = ReadLocked(codec).Unreadable;
    return Write(codec.Name, codec.Encode(items), unreadable);
}

// Read -> change -> write under the file's lock. `change(list)` returns true when the list
// must be written; otherwise the file stays untouched.
template <typename List, typename Change>
void Update(const Codec<List>& codec, Change&& change) {
    Guard guard(codec.Name);
    Loaded<List> loaded = ReadLocked(codec);
    if (change(loaded.Items)) Write(codec.Name, codec.Encode(loaded.Items), loaded.Unreadable);
}

// ---- member readers. A missing member or a JSON null leaves `out` as it is (the default);
// a value of another kind throws BadShape.
const Json* Member(const Json& object, std::string_view name);
void Get(const Json& object, std::string_view name, std::optional<std::string>& out);
void Get(const Json& object, std::string_view name, std::string& out);
void Get(const Json& object, std::string_view name, bool& out);
void Get(const Json& object, std::string_view name, std::optional<bool>& out);
void Get(const Json& object, std::string_view name, int32_t& out);  // an integer in range
void Get(const Json& object, std::string_view name, double& out);   // any number
// A list of texts, read only when the member is an array; a null element stays absent.
void Get(const Json& object, std::string_view name, std::vector<std::optional<std::string>>& out);

// A text that may be null, as a JSON string or null.
Json Opt(const std::optional<std::string>& s);
Json Opt(const std::optional<bool>& b);

}  // namespace Tarrow::Core::InstrumentFile
