#include "core/facade/api.h"
#include "engine/log_lines.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {
std::string Log(const TempDir& dir, const std::string& name, const std::string& ref) {
    std::string text;
    text += LogLine{.target = "/a", .agent = kGptBot}.Text();
    text += LogLine{.target = "/x.css", .ref = ref}.Text();
    text += LogLine{.target = "/p", .agent = kChatGptUser}.Text();
    WriteFile(dir / name, text);
    return dir / name;
}
}  // namespace

TEST(ApiScan, ScansMergesAndCountsRepeatsAsDuplicates) {
    DataHome home;
    TempDir dir;
    const std::string a = Log(dir, "a.log", "https://Alpha.com/page");
    const std::string b = Log(dir, "b.log", "https://beta.org/");
    Api::ScanRes first = Api::Scan({a, b});
    ASSERT_TRUE(first.Ok) << first.Message;
    EXPECT_EQ(first.Hosts, (std::vector<std::string>{"alpha.com", "beta.org"}));
    EXPECT_EQ(first.Lines, 6);
    EXPECT_EQ(first.LogFiles, 2);
    EXPECT_EQ(first.Merge.NewC, 2);
    EXPECT_EQ(first.Merge.NewR, 2);
    EXPECT_EQ(first.Merge.NewI, 2);

    Api::ScanRes second = Api::Scan({a, b});
    ASSERT_TRUE(second.Ok);
    EXPECT_EQ(second.Hosts, first.Hosts);
    EXPECT_EQ(second.Lines, first.Lines);
    EXPECT_EQ(second.Merge.NewC, 0);
    EXPECT_EQ(second.Merge.DupC, 2);
    EXPECT_EQ(second.Merge.DupR, 2);
    EXPECT_EQ(Store::Load().Sites->at("alpha.com")->Lines, 6);
}

TEST(ApiScan, RemovedPropertiesLogsAreDroppedIgnoringCase) {
    DataHome home;
    TempDir dir;
    const std::string a = Log(dir, "a.log", "https://alpha.com/");
    const std::string b = Log(dir, "b.log", "https://beta.org/");
    ASSERT_TRUE(Api::Scan({a, b}).Ok);
    Api::RemoveProperty("ALPHA.com");
    Api::ScanRes r = Api::Scan({a, b});
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Hosts, std::vector<std::string>{"beta.org"});
    EXPECT_EQ(r.LogFiles, 1);
    EXPECT_FALSE(Store::Load().Sites->contains("alpha.com"));
}

TEST(ApiScan, AFailedEngineRunLeavesTheStoreAsItWas) {
    DataHome home;
    TempDir dir;
    ASSERT_TRUE(Api::Scan({Log(dir, "a.log", "https://alpha.com/")}).Ok);
    const std::string before = ReadFile(Store::FilePath());
    const std::string gz = Gzip(std::string(300000, 'x'));
    WriteFile(dir / "cut.log.gz", gz.substr(0, gz.size() / 2));
    Api::ScanRes r = Api::Scan({dir / "a.log", dir / "cut.log.gz"});
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Message.find("cut.log.gz"), std::string::npos) << r.Message;
    EXPECT_TRUE(r.Hosts.empty());
    EXPECT_EQ(r.Merge.NewC, 0);
    EXPECT_EQ(ReadFile(Store::FilePath()), before);
}

TEST(ApiScan, AStoreThatCannotBeSavedFailsTheScan) {
    DataHome home;
    TempDir dir;
    const std::string a = Log(dir, "a.log", "https://alpha.com/");
    WriteFile(home.Path() + "/xdg", "a file where the data folder belongs");
    Api::ScanRes r = Api::Scan({a});
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Message.find("could not be stored"), std::string::npos) << r.Message;
}

TEST(ApiScan, APropertyRemovedWhileTheEngineRunsStaysRemoved) {
    DataHome home;
    TempDir dir;
    const std::string a = Log(dir, "a.log", "https://alpha.com/");
    const std::string b = Log(dir, "b.log", "https://beta.org/");
    ASSERT_TRUE(Api::Scan({a, b}).Ok);
    Api::ScanRes r;
    std::optional<Store::Lock> lock(std::in_place);  // the scan reads its logs but cannot merge yet
    std::thread scan([&] { r = Api::Scan({a}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Api::RemoveProperty("beta.org");
    lock.reset();
    scan.join();
    ASSERT_TRUE(r.Ok) << r.Message;
    const TarrowDoc doc = Store::Load();
    EXPECT_FALSE(doc.Sites->contains("beta.org"));
    EXPECT_TRUE(doc.Sites->contains("alpha.com"));
    EXPECT_EQ(doc.Ignored->size(), 1u);
}
