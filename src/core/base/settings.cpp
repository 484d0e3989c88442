/*
 * Holds one process-wide, immutable settings object behind a mutex and hands it out as a shared
 * pointer. EnsureLoaded fills it from the data folder's file through FromJson, while Set replaces
 * it directly; either one raises gLoaded, which makes later EnsureLoaded calls return at once
 * until Reset. A file that exists but fails to read leaves the defaults in force and is
 * remembered, so that UnreadableNote can name it.
 */
#include "core/base/settings.h"

#include "core/base/files.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <mutex>

namespace Tarrow::Core {

namespace {
// No settings file a person writes comes near this; a larger one is not read.
constexpr size_t kMaxBytes = size_t(4) << 20;

// Guards the three variables below; the functions here touch them only while holding it.
std::mutex gMutex;
std::shared_ptr<const Settings> gCurrent;
bool gLoaded = false;
std::optional<std::string> gUnreadable;  // the settings file EnsureLoaded could not read

// A missing member or one that is no array gives the fallback, but an array is taken even when
// empty. Elements that are not strings are dropped: ["a", 5] gives just "a".
std::vector<std::string> Strings(const nlohmann::json& j, const char* name, std::vector<std::string> fallback) {
    const auto it = j.find(name);
    if (it == j.end() || !it->is_array()) return fallback;
    std::vector<std::string> out;
    for (const auto& v : *it)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}
}  // namespace

Settings Settings::FromJson(std::string_view text) {
    Settings s;
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return s;
    s.OperatorIps = Strings(j, "operator_ips", {});
    s.ToolingIps = Strings(j, "tooling_ips", {});
    s.ScannerPrefixes = Strings(j, "scanner_prefixes", {});
    if (auto it = j.find("range_list_host"); it != j.end() && it->is_string()) s.RangeListHost = it->get<std::string>();
    if (auto it = j.find("release_notes_url"); it != j.end() && it->is_string())
        s.ReleaseNotesUrl = it->get<std::string>();
    if (auto it = j.find("display_names"); it != j.end() && it->is_object())
        for (const auto& [host, name] : it->items())
            if (name.is_string()) s.DisplayNames[host] = name.get<std::string>();
    return s;
}

// The caller gets a snapshot it shares ownership of, so a later Set or Reset neither changes nor
// frees what it is reading.
std::shared_ptr<const Settings> Settings::Current() {
    std::lock_guard lock(gMutex);
    if (!gCurrent) gCurrent = std::make_shared<const Settings>();
    return gCurrent;
}

void Settings::Set(Settings s) {
    std::lock_guard lock(gMutex);
    gCurrent = std::make_shared<const Settings>(std::move(s));
    gLoaded = true;
}

void Settings::EnsureLoaded(const std::string& folder) {
    {
        // The lock is let go before the file is read, so a slow disk does not hold up Current. The
        // flag is therefore checked again before publishing.
        std::lock_guard lock(gMutex);
        if (gLoaded) return;
    }
    Settings s;
    std::optional<std::string> unreadable;
    const std::string path = folder + "/settings.json";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        try {
            // Read as a regular file only: a pipe at the name is never waited on.
            std::string t = Files::ReadAll(path, kMaxBytes);
            if (t.rfind("\xEF\xBB\xBF", 0) == 0) t.erase(0, 3);
            const nlohmann::json j = nlohmann::json::parse(t, nullptr, false);
            if (j.is_discarded() || !j.is_object())
                unreadable = path;
            else
                s = FromJson(t);
        } catch (const std::exception&) {
            unreadable = path;
        }
    }
    std::lock_guard lock(gMutex);
    // Another thread may have called Set or finished loading during the read; its settings stand
    // and these are dropped.
    if (gLoaded) return;
    gCurrent = std::make_shared<const Settings>(std::move(s));
    gLoaded = true;
    gUnreadable = std::move(unreadable);
}

void Settings::Reset() {
    std::lock_guard lock(gMutex);
    gCurrent.reset();
    gLoaded = false;
    gUnreadable.reset();
}

std::optional<std::string> Settings::UnreadableNote() {
    std::lock_guard lock(gMutex);
    if (!gUnreadable) return std::nullopt;
    return "The settings file " + *gUnreadable +
           " could not be read; the default settings hold, so the owner's own addresses are not left out "
           "of the figures until it is mended.";
}

}  // namespace Tarrow::Core
