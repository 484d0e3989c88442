/*
 * Checks how the text saved in view.txt becomes a list of tabs. LoadView gives that text with its
 * ends trimmed, or "All" when the file cannot be read. ActiveTabs gives a preset's tabs, the names
 * after "custom:", or the full list when neither yields any. Tests that touch the file hold a
 * DataHome, so no saved view carries over from one to the next.
 */
#include "core/store/views.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {
using Tabs = std::vector<std::string>;

const Tabs kAll{"events \u00B7 the ballots",
                "pages",
                "health \u00B7 red ball",
                "intersect",
                "engines",
                "fan-out",
                "trends",
                "coverage",
                "methods",
                "visits",
                "queries"};

void WriteView(const DataHome& home, std::string_view text) {
    std::filesystem::create_directories(home.Data());
    WriteFile(home.Data() + "/view.txt", text);
}
}  // namespace

TEST(Views, PresetTable) {
    const auto& p = Store::ViewPresets();
    // The names are compared in iteration order, which is not alphabetical, so the table must keep
    // the order its presets were listed in; a sorted map would put Experiment second.
    std::vector<std::string> names;
    for (const auto& [name, tabs] : p) names.push_back(name);
    EXPECT_EQ(names, (Tabs{"All", "GEO Audit", "Forensics", "Freshness", "Experiment"}));
    EXPECT_EQ(p.at("All"), kAll);
    EXPECT_EQ(p.at("GEO Audit"), (Tabs{"health \u00B7 red ball", "methods", "intersect", "pages"}));
    EXPECT_EQ(p.at("Forensics"),
              (Tabs{"events \u00B7 the ballots", "engines", "fan-out", "trends", "visits"}));
    EXPECT_EQ(p.at("Freshness"), (Tabs{"health \u00B7 red ball", "intersect", "pages"}));
    EXPECT_EQ(p.at("Experiment"), (Tabs{"methods", "coverage", "intersect", "health \u00B7 red ball"}));
}

TEST(Views, MissingOrUnreadableFileIsAll) {
    DataHome home;
    EXPECT_EQ(Store::LoadView(), "All");
    EXPECT_EQ(Store::ActiveTabs(), kAll);
    std::filesystem::create_directories(home.Data() + "/view.txt");  // a folder cannot be read
    EXPECT_EQ(Store::LoadView(), "All");
}

TEST(Views, ActiveTabsOfSavedTexts) {
    // A row holds the bytes on disk, the text LoadView gives and the tabs that follow. For
    // "custom:pages||trends|" the split gives pages, an empty name, trends and another empty name,
    // and the empty ones are dropped; "custom:|||" leaves none, so every tab shows. An empty file
    // loads as "", unlike a missing one, yet shows the same tabs.
    struct Case {
        const char* file;
        const char* loaded;
        Tabs tabs;
    } cases[] = {
        {"Forensics\n", "Forensics", {"events \u00B7 the ballots", "engines", "fan-out", "trends", "visits"}},
        {"  Freshness \r\n", "Freshness", {"health \u00B7 red ball", "intersect", "pages"}},
        {"\xEF\xBB\xBFGEO Audit", "GEO Audit", {"health \u00B7 red ball", "methods", "intersect", "pages"}},
        {"forensics", "forensics", kAll},  // presets match exactly
        {"", "", kAll},
        {"Nothing", "Nothing", kAll},
        {"custom:", "custom:", kAll},
        {"custom:|||", "custom:|||", kAll},
        {"custom:pages||trends|", "custom:pages||trends|", {"pages", "trends"}},
        {"custom: pages |nope", "custom: pages |nope", {" pages ", "nope"}},  // not trimmed, not checked
        {"Custom:pages", "Custom:pages", kAll},
    };
    DataHome home;
    for (const auto& c : cases) {
        WriteView(home, c.file);
        EXPECT_EQ(Store::LoadView(), c.loaded) << c.file;
        EXPECT_EQ(Store::ActiveTabs(), c.tabs) << c.file;
    }
}

TEST(Views, SaveWritesTheTextAsGiven) {
    DataHome home;
    Store::SaveView("custom:pages |health \u00B7 red ball \n");  // creates the data folder
    EXPECT_EQ(ReadFile(home.Data() + "/view.txt"), "custom:pages |health \u00B7 red ball \n");
    // Only the ends of the whole text are trimmed.
    EXPECT_EQ(Store::ActiveTabs(), (Tabs{"pages ", "health \u00B7 red ball"}));
    Store::SaveView("Freshness");
    EXPECT_EQ(ReadFile(home.Data() + "/view.txt"), "Freshness");
    {
        // The new text is 19 bytes, so it cannot fit in 4. The block ends before the check so that
        // the limit, which covers the whole process, is lifted by then.
        FileSizeLimit full(4);  // a write cut short keeps the previous view
        Store::SaveView("custom:pages|trends");
    }
    EXPECT_EQ(ReadFile(home.Data() + "/view.txt"), "Freshness");

    // A data folder that cannot be made: nothing is reported.
    std::filesystem::remove_all(home.Data());
    // A plain file now stands where the folder belongs, so neither the folder nor view.txt inside
    // it can be created.
    WriteFile(home.Data(), "not a folder");
    Store::SaveView("Forensics");
    EXPECT_EQ(Store::LoadView(), "All");
}
