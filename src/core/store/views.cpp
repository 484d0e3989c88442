/*
 * Keeps the chosen view as text in one file and turns it into the report tabs to show. SaveView
 * stores the text unchecked and LoadView only cleans it; ActiveTabs alone interprets it, as a
 * custom list, a preset name or, failing both, "All". The preset table is the one thing held in
 * memory, so each ActiveTabs call reads the file again.
 */
#include "core/store/views.h"

#include "core/base/files.h"
#include "core/base/folder_lock.h"
#include "core/base/text.h"
#include "core/store/paths.h"

#include <system_error>

namespace Tarrow::Core::Store {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The tab names, each spelt once; the presets take them by index.
constexpr std::string_view kEvents = "events \xC2\xB7 the ballots";
constexpr std::string_view kPages = "pages";
constexpr std::string_view kHealth = "health \xC2\xB7 red ball";
constexpr std::string_view kIntersect = "intersect";
constexpr std::string_view kEngines = "engines";
constexpr std::string_view kFanOut = "fan-out";
constexpr std::string_view kTrends = "trends";
constexpr std::string_view kCoverage = "coverage";
constexpr std::string_view kMethods = "methods";
constexpr std::string_view kVisits = "visits";
constexpr std::string_view kQueries = "queries";

std::string ViewPath() {
    return Paths::Join(Paths::Data(), std::string(kViewFile));
}

DocMap<std::vector<std::string>> MakePresets() {
    auto tabs = [](std::initializer_list<std::string_view> names) {
        return std::vector<std::string>(names.begin(), names.end());
    };
    DocMap<std::vector<std::string>> p;
    // ActiveTabs falls back to this entry, so its key must stay whatever happens to the other
    // presets.
    p.emplace(std::string(kAllView), tabs({kEvents, kPages, kHealth, kIntersect, kEngines, kFanOut, kTrends,
                                           kCoverage, kMethods, kVisits, kQueries}));
    p.emplace("GEO Audit", tabs({kHealth, kMethods, kIntersect, kPages}));
    p.emplace("Forensics", tabs({kEvents, kEngines, kFanOut, kTrends, kVisits}));
    p.emplace("Freshness", tabs({kHealth, kIntersect, kPages}));
    p.emplace("Experiment", tabs({kMethods, kCoverage, kIntersect, kHealth}));
    return p;
}

}  // namespace

const DocMap<std::vector<std::string>>& ViewPresets() {
    // Built on the first call, once even when threads race for it; the reference stays good until
    // the program exits.
    static const DocMap<std::vector<std::string>> presets = MakePresets();
    return presets;
}

std::string LoadView() {
    std::string text;
    try {
        text = Files::ReadAll(ViewPath());
    } catch (const std::system_error&) {
        return std::string(kAllView);
    }
    std::string_view view = text;
    // Dropped before any comparison: with the mark in front, "custom:" would not stand at the
    // start of the text.
    if (view.starts_with(kBom)) view.remove_prefix(kBom.size());
    return std::string(Text::Trim(Text::RepairUtf8(view)));
}

void SaveView(std::string_view view) {
    try {
        const Files::FolderLock lock(Paths::EnsureData());
        // Replaced whole, so a write cut short keeps the previous view.
        Files::ReplaceWhole(ViewPath(), view);
    } catch (const std::exception&) {
        // The view is a convenience: losing a change of it is not worth a message.
    }
}

std::vector<std::string> ActiveTabs() {
    const std::string view = LoadView();
    const auto& presets = ViewPresets();
    if (std::string_view(view).starts_with(kCustomView)) {
        std::vector<std::string> out;
        // "custom:pages||visits" gives pages and visits. The names are not checked against the
        // known tabs.
        for (std::string_view piece : Text::Split(std::string_view(view).substr(kCustomView.size()), '|'))
            if (!piece.empty()) out.emplace_back(piece);
        // "custom:" or "custom:||" leaves the list empty and goes on to the fallback below, so the
        // result has at least one tab.
        if (!out.empty()) return out;
    } else if (auto it = presets.find(view); it != presets.end()) {
        return it->second;
    }
    return presets.at(std::string(kAllView));
}

}  // namespace Tarrow::Core::Store
