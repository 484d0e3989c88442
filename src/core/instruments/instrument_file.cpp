/*
 * Reads and replaces the JSON files of the data folder and pulls typed members out of parsed
 * objects. A read goes from path to text to repaired UTF-8 to a document, and a failed read or
 * parse ends as an absent root instead of an exception. A write builds its text, renames the
 * present file away when asked, then replaces it whole. Read and Write take no file lock
 * themselves, so a caller that changes a file holds a Guard across both.
 */
#include "core/instruments/instrument_file.h"

#include "core/base/clock.h"
#include "core/base/files.h"
#include "core/base/json_write.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/store/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <system_error>

namespace Tarrow::Core::InstrumentFile {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr int kMaxDepth = 64;

// lstat does not follow links, so a dangling link still counts as present. A failure of lstat for
// another reason than a missing file also reads as absent.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

[[noreturn]] void WrongKind(std::string_view name) {
    throw BadShape("member \"" + std::string(name) + "\" has the wrong kind");
}

}  // namespace

std::string PathOf(std::string_view name) {
    return Paths::Join(Paths::Data(), std::string(name));
}

std::optional<Json> Parse(std::string_view text) {
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    const std::string repaired = Text::RepairUtf8(text);
    // The parser reports depth 0 for the outermost container, so 64 nested levels pass and the
    // 65th sets the flag.
    bool tooDeep = false;
    const Json::parser_callback_t depthCheck = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxDepth)
            tooDeep = true;
        // Returning false would only drop the nested value and keep the rest as a valid document;
        // the flag refuses the whole text instead.
        return true;
    };
    Json root = Json::parse(repaired, depthCheck, /*allow_exceptions=*/false);
    if (root.is_discarded() || tooDeep) return std::nullopt;
    return root;
}

Contents Read(std::string_view name) {
    const std::string path = PathOf(name);
    Contents out;
    // Stays true when reading or parsing fails below, which is how ReadLocked tells an unreadable
    // file from a missing one.
    out.Present = Exists(path);
    if (!out.Present) return out;
    try {
        out.Root = Parse(Files::ReadAll(path));
    } catch (const std::system_error&) {
        // Present but unreadable: it reads as empty and is kept by the next write.
    }
    return out;
}

std::optional<std::string> SetAside(std::string_view name) {
    const std::string path = PathOf(name);
    if (!Exists(path)) return std::nullopt;
    return Files::KeepAside(path);
}

std::optional<std::string> Write(std::string_view name, const Json& root, bool setAside) {
    Paths::EnsureData();
    // Built before anything on disk is touched, so a failure here leaves the present file under
    // its name.
    const std::string text = WriteJson(root, JsonLayout::Indented);
    std::optional<std::string> aside;
    if (setAside) aside = SetAside(name);
    // Replaced whole, never truncated in place: a write cut short keeps every earlier entry.
    Files::ReplaceWhole(PathOf(name), text);
    return aside;
}

// The folder lock is taken in the initialiser, before the file's own lock, and released after it,
// because members are destroyed in reverse order. Keeping one order for all guards prevents two of
// them from waiting on each other.
Guard::Guard(std::string_view name) : folder_(Paths::Data()) {
    static std::mutex tableMutex;
    static std::map<std::string, std::recursive_mutex, std::less<>> locks;  // never shrinks
    std::recursive_mutex* lock;
    {
        // Covers only the lookup. Held while waiting for a file's lock, it would block guards of
        // unrelated files too.
        std::lock_guard table(tableMutex);
        auto it = locks.find(name);
        if (it == locks.end()) it = locks.try_emplace(std::string(name)).first;
        // Map nodes do not move on later insertions, so the pointer outlives the table lock.
        lock = &it->second;
    }
    lock_ = std::unique_lock(*lock);
}

const Json* Member(const Json& object, std::string_view name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

void Get(const Json& object, std::string_view name, std::optional<std::string>& out) {
    const Json* v = Member(object, name);
    if (!v) return;
    if (!v->is_string()) WrongKind(name);
    out = v->get<std::string>();
}

void Get(const Json& object, std::string_view name, std::string& out) {
    std::optional<std::string> s;
    Get(object, name, s);
    if (s) out = std::move(*s);
}

void Get(const Json& object, std::string_view name, bool& out) {
    const Json* v = Member(object, name);
    if (!v) return;
    if (!v->is_boolean()) WrongKind(name);
    out = v->get<bool>();
}

void Get(const Json& object, std::string_view name, std::optional<bool>& out) {
    bool b = false;
    // Checked first because the plain overload leaves b untouched for a missing member, and an
    // absent value would then turn into false.
    if (!Member(object, name)) return;
    Get(object, name, b);
    out = b;
}

void Get(const Json& object, std::string_view name, int32_t& out) {
    const Json* v = Member(object, name);
    if (!v) return;
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // Large unsigned values are checked before any signed conversion: 18446744073709551615 read as
    // int64_t would become -1 and pass the range check.
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        if (u > static_cast<uint64_t>(hi)) WrongKind(name);
        out = static_cast<int32_t>(u);
        return;
    }
    // A number written with a fraction, such as 20.0, is a float to the parser and is refused
    // here.
    if (!v->is_number_integer()) WrongKind(name);
    const int64_t i = v->get<int64_t>();
    if (i < lo || i > hi) WrongKind(name);
    out = static_cast<int32_t>(i);
}

void Get(const Json& object, std::string_view name, double& out) {
    const Json* v = Member(object, name);
    if (!v) return;
    if (!v->is_number()) WrongKind(name);
    out = v->get<double>();
}

void Get(const Json& object, std::string_view name, std::vector<std::optional<std::string>>& out) {
    const Json* v = Member(object, name);
    if (!v || !v->is_array()) return;
    out.clear();
    for (const Json& e : *v) {
        if (e.is_null())
            out.emplace_back();
        else if (e.is_string())
            out.emplace_back(e.get<std::string>());
        else
            throw BadShape("member \"" + std::string(name) + "\" holds a value that is no text");
    }
}

Json Opt(const std::optional<std::string>& s) {
    return s ? Json(*s) : Json(nullptr);
}
Json Opt(const std::optional<bool>& b) {
    return b ? Json(*b) : Json(nullptr);
}

}  // namespace Tarrow::Core::InstrumentFile
