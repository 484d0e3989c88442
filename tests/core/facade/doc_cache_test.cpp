#include "core/facade/doc_cache.h"

#include "core/facade/api.h"
#include "core/store/json.h"
#include "engine/log_lines.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

TarrowDoc DocWith(std::initializer_list<const char*> hosts, int64_t lines = 1) {
    TarrowDoc doc = Store::Blank();
    for (const char* h : hosts) Store::Site(doc, h).Lines = lines;
    return doc;
}

// A save that does not go through the façade, as another part of the program may make one.
void SaveBehindTheCache(TarrowDoc doc) {
    Store::Lock lock;
    ASSERT_TRUE(Store::Save(doc));
}

std::vector<std::string> StatusHosts() {
    const Api::StatusRes s = Api::Status();
    EXPECT_TRUE(s.Ok) << s.Message;
    std::vector<std::string> hosts;
    for (const auto& row : s.Sites) hosts.push_back(row.Host);
    std::sort(hosts.begin(), hosts.end());
    return hosts;
}

std::string LogOf(const TempDir& dir, const std::string& name, const std::string& host) {
    std::string text;
    text += LogLine{.target = "/a", .agent = kGptBot}.Text();
    text += LogLine{.target = "/x.css", .ref = "https://" + host + "/"}.Text();
    text += LogLine{.target = "/p", .agent = kChatGptUser}.Text();
    WriteFile(dir / name, text);
    return dir / name;
}

// Makes every later save fail while the store file stays readable: the temporary file's name
// is taken by a folder that is not empty.

}  // namespace

TEST(ApiDocCache, AFileChangedBehindTheFacadeIsReadAgain) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"another property saved",
         [] {
             SaveBehindTheCache(DocWith({"a.com", "b.com"}));
         },
         {"a.com", "b.com"}},
        // The same size, saved at once: only the seal's nonce tells the two files apart.
        {"same size, new lines", [] { SaveBehindTheCache(DocWith({"a.com"}, 2)); }, {"a.com"}},
        {"deleted", [] { Store::Clear(); }, {}},
        {"a plain document",
         [] { WriteFile(Store::FilePath(), Json::Write(DocWith({"plain.com"}))); },
         {"plain.com"}},
        {"not a store",
         [] { WriteFile(Store::FilePath(), "QMV1 damaged beyond reading, thirty-two bytes"); },
         {}},
    };
    for (const Case& c : cases) {
        DataHome home;
        SaveBehindTheCache(DocWith({"a.com"}));
        ASSERT_EQ(StatusHosts(), std::vector<std::string>{"a.com"}) << c.name;
        const Api::DocCache::DocPtr before = Api::DocCache::Current();
        EXPECT_EQ(Api::DocCache::Current(), before) << c.name << ": an unchanged file is not read again";
        c.change();
        EXPECT_EQ(StatusHosts(), c.want) << c.name;
        if (std::string(c.name) == "same size, new lines") {
            const Api::TarrowRes t = Api::Tarrow(std::nullopt);
            ASSERT_EQ(t.Sites.size(), 1u);
            EXPECT_EQ(t.Sites[0].Lines, 2);
        }
    }
}

TEST(ApiDocCache, AFailedSaveLeavesNothingStaleBehind) {
    DataHome home;
    TempDir dir;
    SaveBehindTheCache(DocWith({"a.com", "b.com"}));
    ASSERT_EQ(StatusHosts(), (std::vector<std::string>{"a.com", "b.com"}));
    const std::string log = LogOf(dir, "c.log", "c.com");
    const FileSizeLimit full(64);  // every save fails, as on a full disk

    Api::RemoveProperty("a.com");  // its save fails, which is not reported
    EXPECT_EQ(StatusHosts(), (std::vector<std::string>{"a.com", "b.com"}));
    EXPECT_TRUE(Api::IgnoredHosts().empty());

    ASSERT_FALSE(Api::Scan({log}).Ok);
    EXPECT_EQ(StatusHosts(), (std::vector<std::string>{"a.com", "b.com"}));
    EXPECT_EQ(Api::Tarrow("c.com").Cards.size(), 2u);  // no such property: every card
}

TEST(ApiDocCache, EveryChangeOfTheFacadeIsSeenByTheNextRefresh) {
    DataHome home;
    TempDir dir;
    const std::string a = LogOf(dir, "a.log", "a.com"), b = LogOf(dir, "b.log", "b.com");
    ASSERT_TRUE(Api::Scan({a}).Ok);
    EXPECT_EQ(StatusHosts(), std::vector<std::string>{"a.com"});
    ASSERT_TRUE(Api::Scan({a, b}).Ok);
    EXPECT_EQ(StatusHosts(), (std::vector<std::string>{"a.com", "b.com"}));
    EXPECT_EQ(Api::Tarrow(std::nullopt).Cards.size(), 2u);

    // A reader still holding the document of before a change keeps seeing it unchanged.
    const Api::DocCache::DocPtr held = Api::DocCache::Current();
    Api::RemoveProperty("a.com");
    EXPECT_TRUE(held->Sites->contains("a.com"));
    EXPECT_EQ(StatusHosts(), std::vector<std::string>{"b.com"});
    EXPECT_EQ(Api::Tarrow(std::nullopt).Cards.size(), 1u);
    EXPECT_EQ(Api::IgnoredHosts(), std::vector<std::string>{"a.com"});

    ASSERT_TRUE(Api::Scan({a, b}).Ok);  // a removed property's log is left out
    EXPECT_EQ(StatusHosts(), std::vector<std::string>{"b.com"});
    Api::RestoreProperty("A.COM");
    EXPECT_TRUE(Api::IgnoredHosts().empty());
    ASSERT_TRUE(Api::Scan({a}).Ok);
    EXPECT_EQ(StatusHosts(), (std::vector<std::string>{"a.com", "b.com"}));

    ASSERT_TRUE(Api::ClearTarrow().Ok);
    EXPECT_TRUE(StatusHosts().empty());
    EXPECT_TRUE(Api::Tarrow(std::nullopt).Cards.empty());
}

TEST(ApiDocCache, AdoptedDocumentIsTheOneALoadGives) {
    DataHome home;
    Store::Lock lock;
    // Pruned as a load prunes: a removed host in another spelling and a property without lines.
    TarrowDoc doc = DocWith({"a.com", "B.com"});
    Store::Site(doc, "empty.com");
    doc.Ignored->push_back(std::string("b.COM"));
    ASSERT_TRUE(Store::Save(doc));
    Api::DocCache::Adopt(TarrowDoc(doc));
    EXPECT_EQ(*Api::DocCache::Current(), Store::Load());

    // Text that is not UTF-8 is written as U+FFFD, so the document in memory is not kept.
    Store::Page(Store::Site(doc, "a.com"), "/caf\xE9");
    ASSERT_TRUE(Store::Save(doc));
    Api::DocCache::Adopt(TarrowDoc(doc));
    const Api::DocCache::DocPtr now = Api::DocCache::Current();
    EXPECT_TRUE(now->Sites->at("a.com")->Pages->contains("/caf\xEF\xBF\xBD"));
    EXPECT_EQ(*now, Store::Load());
}

TEST(ApiDocCache, ReadersAndWritersOnSeveralThreads) {
    DataHome home;
    SaveBehindTheCache(DocWith({"a.com", "b.com"}));
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!done) {
                const Api::StatusRes s = Api::Status();
                const Api::TarrowRes r = Api::Tarrow(std::nullopt);
                if (!s.Ok || !r.Ok || s.Sites.empty() || s.Sites.size() > 2 ||
                    r.Cards.size() != r.Sites.size())
                    ++bad;
            }
        });
    for (int i = 0; i < 5; ++i) {
        Api::RemoveProperty("a.com");
        Api::RestoreProperty("a.com");
        SaveBehindTheCache(DocWith({"a.com", "b.com"}));
    }
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(StatusHosts(), (std::vector<std::string>{"a.com", "b.com"}));
}
