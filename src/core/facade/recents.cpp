#include "core/facade/recents.h"

#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/files.h"
#include "core/base/folder_lock.h"
#include "core/base/format.h"
#include "core/base/json_write.h"
#include "core/base/text.h"
#include "core/instruments/instrument_file.h"
#include "core/store/paths.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

namespace Tarrow::Core::Recents {

namespace {

namespace fs = std::filesystem;
using Json = InstrumentFile::Json;

// Extensions that are never logs: programs, archives, documents, images and videos.
constexpr std::array<std::string_view, 13> kSkipped = {".exe",  ".msi",  ".zip", ".pdf",  ".png",
                                                       ".jpg",  ".jpeg", ".mp4", ".docx", ".xlsx",
                                                       ".pptx", ".dll",  ".iso"};

struct WrongKind {};

bool IsFile(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

int64_t LengthOf(const std::string& path) {
    std::error_code ec;
    const uintmax_t n = fs::file_size(path, ec);
    if (ec || n > static_cast<uintmax_t>(std::numeric_limits<int64_t>::max())) return 0;
    return static_cast<int64_t>(n);
}

// A member that is absent or null reads as nothing; one of another kind spoils the list.
const Json* Member(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// An entry with the offset from UTC of its time, which the file writes beside it.
struct Noted {
    Entry Item;
    std::chrono::seconds Offset{0};
};

Noted NotedNow(const std::string& path) {
    const Time::Instant utc = Clock::UtcNow();
    const Time::Instant local = Clock::LocalAt(utc);
    return {Entry{path, local, LengthOf(path)}, local - utc};
}

// The local time of a noted entry and its offset; a time written with its offset is moved to
// this machine's local time of that instant.
void ReadTime(const std::string& text, Noted& noted) {
    const auto parsed = Format::ParseDateZoned(text, Culture::Current());
    if (!parsed) {
        noted.Item.Used = Entry{}.Used;
    } else if (!parsed->OffsetMinutes) {
        noted.Item.Used = parsed->Clock;
    } else {
        const Time::Instant utc = parsed->Clock - std::chrono::minutes(*parsed->OffsetMinutes);
        noted.Item.Used = Clock::LocalAt(utc);
        noted.Offset = noted.Item.Used - utc;
        return;
    }
    noted.Offset = Clock::OffsetAtLocal(noted.Item.Used);
}

// The round-trip form of a local time: seven fraction digits and the offset from UTC.
std::string RoundTrip(const Noted& noted) {
    const auto offset = std::chrono::round<std::chrono::minutes>(noted.Offset).count();
    const int64_t minutes = offset < 0 ? -offset : offset;
    auto two = [](int64_t v) {
        return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
    };
    return Time::FormatIso7(noted.Item.Used) + (offset < 0 ? "-" : "+") + two(minutes / 60) + ":" +
           two(minutes % 60);
}

std::vector<Noted> ReadList() {
    const InstrumentFile::Contents contents = InstrumentFile::Read(kFile);
    if (!contents.Root || !contents.Root->is_object()) return {};
    const Json* files = Member(*contents.Root, "files");
    if (!files || !files->is_array()) return {};
    std::vector<Noted> out;
    for (const Json& e : *files) {
        if (!e.is_object()) throw WrongKind{};
        const Json* p = Member(e, "p");
        if (p && !p->is_string()) throw WrongKind{};
        if (!p || p->get_ref<const std::string&>().empty()) continue;
        Noted noted;
        Entry& entry = noted.Item;
        entry.Path = p->get<std::string>();
        if (!IsFile(entry.Path)) continue;
        if (const Json* t = Member(e, "t")) {
            if (!t->is_string()) throw WrongKind{};
            ReadTime(t->get<std::string>(), noted);
        } else {
            noted.Offset = Clock::OffsetAtLocal(entry.Used);
        }
        if (const Json* s = Member(e, "s")) {
            if (s->is_number_integer() && !s->is_number_unsigned())
                entry.Size = s->get<int64_t>();
            else if (s->is_number_unsigned() &&
                     s->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                entry.Size = static_cast<int64_t>(s->get<uint64_t>());
            else
                throw WrongKind{};
        }
        out.push_back(std::move(noted));
    }
    return out;
}

// The list as read; empty when the file is missing or damaged.
std::vector<Noted> ReadNoted() {
    try {
        return ReadList();
    } catch (const WrongKind&) {
    } catch (const std::exception&) {
    }
    return {};
}

}  // namespace

std::string ToString(const Entry& e) {
    const Culture& c = Culture::Current();
    return "Entry { Path = " + e.Path + ", Used = " + Format::Date(e.Used, "G", c) +
           ", Size = " + Format::Number(e.Size, "", c) + " }";
}

std::vector<Entry> Files() {
    std::vector<Entry> out;
    for (Noted& n : ReadNoted()) out.push_back(std::move(n.Item));
    return out;
}

std::vector<std::string> Folders() {
    std::vector<std::string> out;
    for (const Entry& e : Files()) {
        const std::string folder = fs::path(e.Path).parent_path().string();
        if (folder.empty() || !IsFolder(folder)) continue;
        if (std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(folder);
    }
    return out;
}

void Note(const std::vector<std::string>& paths) {
    // Read -> change -> write under the data folder's lock, so that a file another window noted
    // meanwhile is kept. It is noted from the window as files are added, so it does not wait
    // out another window's save (or this one's scan): the list is a convenience.
    std::optional<Core::Files::FolderLock> lock;
    try {
        lock.emplace(Paths::EnsureData(), kNotePatience);
    } catch (const std::exception&) {
        return;  // no data folder of ours, or the folder is busy: nothing is noted
    }
    std::vector<Noted> list = ReadNoted();
    for (const std::string& path : paths) {
        std::erase_if(list, [&path](const Noted& n) { return Text::EqualsIgnoreCase(n.Item.Path, path); });
        list.insert(list.begin(), NotedNow(path));
    }
    if (list.size() > kMax) list.resize(kMax);
    try {
        Json files = Json::array();
        for (const Noted& n : list)
            files.push_back(Json{{"p", n.Item.Path}, {"t", RoundTrip(n)}, {"s", n.Item.Size}});
        const Json root{{"files", std::move(files)}};
        // Replaced whole, so a write cut short keeps the old list.
        Core::Files::ReplaceWhole(Paths::Join(Paths::Data(), std::string(kFile)),
                                  WriteJson(root, JsonLayout::Indented));
    } catch (const std::exception&) {
        // The list is a convenience; a failed write is not worth a message.
    }
}

std::vector<Entry> NewestIn(const std::string& folder, int n) {
    struct Found {
        fs::path Path;
        fs::file_time_type Written;
    };
    try {
        std::vector<Found> found;
        for (const fs::directory_entry& d : fs::directory_iterator(folder)) {
            std::error_code ec;
            if (!d.is_regular_file(ec)) continue;
            const std::string name = d.path().filename().string();
            if (name.starts_with('.')) continue;  // hidden
            const size_t dot = name.rfind('.');
            const std::string ext = dot == std::string::npos ? "" : Text::ToLowerAscii(name.substr(dot));
            if (std::find(kSkipped.begin(), kSkipped.end(), ext) != kSkipped.end()) continue;
            const fs::file_time_type written = d.last_write_time(ec);
            if (ec) continue;  // gone since it was listed
            found.push_back({d.path(), written});
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const Found& a, const Found& b) { return a.Written > b.Written; });
        std::vector<Entry> out;
        for (const Found& f : found) {
            if (static_cast<int64_t>(out.size()) >= n) break;
            const auto utc =
                std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::to_sys(f.Written));
            out.push_back({f.Path.string(), Clock::LocalAt(utc), LengthOf(f.Path.string())});
        }
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

std::string Downloads() {
    const std::string home = Paths::Home();
    const std::string downloads = Paths::Join(home, "Downloads");
    return IsFolder(downloads) ? downloads : home;
}

}  // namespace Tarrow::Core::Recents
