#include "core/base/settings.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <sstream>

namespace Tarrow::Core {

namespace {
std::mutex gMutex;
std::shared_ptr<const Settings> gCurrent;
bool gLoaded = false;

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
        std::lock_guard lock(gMutex);
        if (gLoaded) return;
    }
    Settings s;
    std::ifstream in(folder + "/settings.json", std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        std::string t = text.str();
        if (t.rfind("\xEF\xBB\xBF", 0) == 0) t.erase(0, 3);
        s = FromJson(t);
    }
    std::lock_guard lock(gMutex);
    if (gLoaded) return;
    gCurrent = std::make_shared<const Settings>(std::move(s));
    gLoaded = true;
}

void Settings::Reset() {
    std::lock_guard lock(gMutex);
    gCurrent.reset();
    gLoaded = false;
}

}  // namespace Tarrow::Core
