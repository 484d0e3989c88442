/*
 * Checks how the Api calls name, remove, restore, clear and select the properties of a store. Most
 * tests open a DataHome and write a document with StoreWith. They then make the Api call and look
 * at the outcome through another Api call, SiteHosts or the files on disk. Settings are shared by
 * the whole process, so a test that changes them resets them before it ends.
 */
#include "core/base/settings.h"
#include "core/facade/api.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {
// Saves a new document over whatever was stored. The ASSERT needs a void function, and when it
// fails it ends only this helper, not the calling test.
void StoreWith(std::initializer_list<const char*> hosts, std::initializer_list<const char*> ignored = {}) {
    TarrowDoc doc = Store::Blank();
    for (const char* h : hosts) Store::Site(doc, h).Lines = 1;
    for (const char* h : ignored) doc.Ignored->push_back(std::string(h));
    ASSERT_TRUE(Store::Save(doc));
}
std::vector<std::string> SiteHosts() {
    std::vector<std::string> out;
    const TarrowDoc doc = Store::Load();
    for (const auto& [h, s] : *doc.Sites) out.push_back(h);
    return out;
}
}  // namespace

TEST(ApiProperties, DisplayNames) {
    DataHome home;  // no settings file: no override
    // One known ending is cut, hyphens become spaces and the first letter of each part is raised:
    // "garden-tools.example.com" loses ".com" and gives "Garden Tools.Example". The ending is
    // matched in small letters only, so "EXAMPLE.COM" stays whole, and ".com" stays because
    // nothing would be left of it.
    struct Case {
        const char* host;
        const char* want;
    } cases[] = {
        {"garden-tools.example.com", "Garden Tools.Example"},
        {"news.example.co", "News.Example"},
        {"shop.example.co.uk", "Shop.Example.Co.Uk"},
        {"unknown:access-2024.log", "Access 2024.Log"},
        {"EXAMPLE.COM", "EXAMPLE.COM"},
        {"NASA-gov.io", "NASA Gov"},
        {".com", ".com"},
        {"example.ai", "Example"},
        {"my.app.com", "My.App"},  // one suffix at most
        {"2fast.net", "2Fast"},
    };
    for (const auto& c : cases) EXPECT_EQ(Api::DisplayName(c.host), c.want) << c.host;
    Settings s;
    s.DisplayNames["example.com"] = "The Shop";
    Settings::Set(s);
    EXPECT_EQ(Api::DisplayName("example.com"), "The Shop");
    // The override is looked up by exact spelling, so this host falls back to the derived name.
    EXPECT_EQ(Api::DisplayName("Example.com"), "Example");
    Settings::Reset();
}

// A process that has not scanned has read no settings yet: every reader of a display name
// still takes the override.
TEST(ApiProperties, DisplayNamesOfTheSettingsFileHoldBeforeAnyScan) {
    DataHome home;
    // Reset on entry makes the next reader go to the settings file. Reset in the destructor also
    // runs when an ASSERT leaves the test early.
    struct Fresh {
        Fresh() { Settings::Reset(); }
        ~Fresh() { Settings::Reset(); }
    } fresh;
    StoreWith({"example.com"});
    WriteFile(home.Data() + "/settings.json", R"({"display_names": {"example.com": "The Shop"}})");

    EXPECT_EQ(Api::DisplayName("example.com"), "The Shop");
    const Api::StatusRes status = Api::Status();
    ASSERT_EQ(status.Sites.size(), 1u);
    EXPECT_EQ(status.Sites[0].DisplayName, "The Shop");
    const Api::TarrowRes tarrow = Api::Tarrow("example.com");
    ASSERT_EQ(tarrow.Cards.size(), 1u);
    EXPECT_EQ(tarrow.Cards[0].DisplayName, "The Shop");
    const std::string report = home.Path() + "/report.html";
    ASSERT_TRUE(Api::ExportReport("example.com", report).Ok);
    EXPECT_NE(ReadFile(report).find("<title>The Shop \u2014 AI Citation Report</title>"), std::string::npos);
}

TEST(ApiProperties, RemoveRestoreAndListIgnoredHosts) {
    DataHome home;
    StoreWith({"a.com", "B.com", "c.com"}, {"b.COM"});
    Api::RemoveProperty("B.com");  // already removed in another spelling: not listed twice
    EXPECT_EQ(Api::IgnoredHosts(), std::vector<std::string>{"b.COM"});
    EXPECT_EQ(SiteHosts(), (std::vector<std::string>{"a.com", "c.com"}));
    Api::RemoveProperty("c.com");
    // A blank or absent host changes nothing: the list checked next holds just the two real
    // removals.
    Api::RemoveProperty(std::string("  "));
    Api::RemoveProperty(std::nullopt);
    EXPECT_EQ(Api::IgnoredHosts(), (std::vector<std::string>{"b.COM", "c.com"}));
    // Restoring ignores letter case, as removing does: "B.COM" takes out the entry stored as
    // "b.COM".
    Api::RestoreProperty("B.COM");
    EXPECT_EQ(Api::IgnoredHosts(), std::vector<std::string>{"c.com"});
    EXPECT_EQ(SiteHosts(), std::vector<std::string>{"a.com"});  // restored properties return with a scan
}

TEST(ApiProperties, ClearKeepsEveryOtherFile) {
    DataHome home;
    StoreWith({"a.com"});
    WriteFile(home.Data() + "/lab.json", "{}");
    EXPECT_TRUE(Api::ClearTarrow().Ok);
    EXPECT_FALSE(std::filesystem::exists(Store::FilePath()));
    EXPECT_TRUE(std::filesystem::exists(home.Data() + "/lab.json"));
    EXPECT_TRUE(Api::ClearTarrow().Ok);  // nothing to clear is no failure

    // A store file that cannot be deleted is reported, not hidden.
    std::filesystem::create_directories(Store::FilePath() + "/x");
    // The store path is now a folder with a child, which a plain file removal cannot delete. This
    // setup works only after the clears above, since no folder can be made where a file stands.
    const Api::Res r = Api::ClearTarrow();
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Message.find("tarrow.json"), std::string::npos);
}

TEST(ApiProperties, HostFilterSelection) {
    DataHome home;
    StoreWith({"b.com", "a.com"});
    // Each of these filters selects everything. "A.com" is among them because a host is matched by
    // exact spelling here, unlike in the list of ignored hosts.
    for (const std::optional<std::string>& f :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("All properties"),
          std::optional<std::string>("nothere.com"), std::optional<std::string>("A.com")}) {
        const auto sel = Api::Hosts(f);
        EXPECT_EQ(sel.Selected, sel.All) << f.value_or("<absent>");
        EXPECT_EQ(sel.All.size(), 2u);
    }
    EXPECT_EQ(Api::Hosts("a.com").Selected, std::vector<std::string>{"a.com"});
}
