/*
 * Checks how Engine::OpenAiNets chooses between its cache file and a download, and what it makes
 * of the list. The fixture fixes the clock, points the data folder to a temporary place and swaps
 * the transport for one that records each URL and answers from reply_. A test writes a cache of a
 * chosen age, sets reply_, calls the engine and then compares the ranges, the recorded URLs and
 * the cache file. The old and the new list have no range in common, so the result tells which one
 * was used.
 */
#include "core/base/clock.h"
#include "core/base/files.h"
#include "core/base/settings.h"
#include "core/engine/engine.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

using namespace Tarrow::Core;
using namespace std::chrono_literals;
using Tarrow::Test::DataHome;

namespace {

// 09:00 UTC on 14 March 2026; the ages of the caches are counted back from here.
const Clock::Instant kNow = Clock::Instant(std::chrono::sys_days(std::chrono::year(2026) / 3 / 14)) + 9h;

const std::string kOld = R"({"creationTime":"old","prefixes":[{"ipv4Prefix":"192.0.2.0/24"}]})";
const std::string kNew =
    R"({"prefixes":[{"ipv4Prefix":"198.51.100.0/25"},{"ipv6Prefix":"2001:db8::/32"},{"ipv4Prefix":"203.0.113.7/32"}]})";
const std::vector<Range> kOldRanges = {{0xC0000200u, 0xFFFFFF00u}};
const std::vector<Range> kNewRanges = {{0xC6336400u, 0xFFFFFF80u}, {0xCB007107u, 0xFFFFFFFFu}};

// An Instant counts whole seconds, so its count can serve as tv_sec. With zero nanoseconds, Mtime
// reads back exactly the value set here.
void SetMtime(const std::string& path, Clock::Instant when) {
    const timespec times[2] = {{when.time_since_epoch().count(), 0}, {when.time_since_epoch().count(), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

Clock::Instant Mtime(const std::string& path) {
    struct stat st {};
    // A file that is missing gives the epoch, which equals none of the times that the tests set.
    if (stat(path.c_str(), &st) != 0) return {};
    return Clock::Instant(std::chrono::seconds(st.st_mtim.tv_sec));
}

// A fixed clock, an empty data folder, the default settings and a transport that records
// what was asked and answers as told.
class RangeList : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::SetFixed(kNow);
        Settings::Set(Settings{});
        previous_ = Engine::SetRangeFetch([this](const std::string& url, std::chrono::milliseconds timeout) {
            // Recorded before the throw, so that attempts without an answer count as well.
            urls_.push_back(url);
            timeout_ = timeout;
            if (!reply_) throw Http::HttpError("unreachable");
            return *reply_;
        });
    }
    void TearDown() override {
        // The installed function refers to this fixture and must not outlive it.
        Engine::SetRangeFetch(previous_);
        Settings::Reset();
        Clock::Reset();
    }
    std::string Cache() const { return home_.Data() + "/oai_cache.json"; }
    void WriteCache(const std::string& text, Clock::Instant written) {
        // The folder must exist before the file, and the time is set last because writing the file
        // would renew it.
        Files::CreatePrivateFolder(home_.Data());
        Tarrow::Test::WriteFile(Cache(), text);
        SetMtime(Cache(), written);
    }

    DataHome home_;
    Engine::RangeFetch previous_;
    // Empty means that the transport throws, as if the host could not be reached.
    std::optional<Http::Reply> reply_;
    std::vector<std::string> urls_;
    std::chrono::milliseconds timeout_{0};
};

}  // namespace

TEST_F(RangeList, FetchesAndCachesWhenThereIsNoCache) {
    reply_ = Http::Reply{200, kNew};
    EXPECT_EQ(Engine::OpenAiNets(), kNewRanges);
    ASSERT_EQ(urls_, std::vector<std::string>{"https://openai.com/chatgpt-user.json"});
    // The limit used when the caller gives none.
    EXPECT_EQ(timeout_, 15s);
    EXPECT_EQ(Tarrow::Test::ReadFile(Cache()), kNew) << "stored as received";
    struct stat st {};
    ASSERT_EQ(stat(Cache().c_str(), &st), 0);
    // The mask drops the file-type bits. Cache and folder are open to their owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(home_.Data().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    Engine::OpenAiNets(1500ms);
    EXPECT_EQ(urls_.size(), 1u) << "the fresh cache serves the next scan";
}

TEST_F(RangeList, CacheAgeDecidesWhetherToFetch) {
    struct Case {
        const char* what;
        std::chrono::seconds age;
        bool fetches;
    };
    const Case cases[] = {
        {"written 23 hours ago", 23h, false},  {"one second short of a day", 86399s, false},
        {"written a day ago", 24h, true},      {"written a month ago", 24h * 30, true},
        {"written in the future", -5h, false}, {"written just now", 0s, false},
    };
    // A cache is stale from exactly 24 hours on: 86399 seconds still serve, 86400 fetch. A
    // negative age puts the time after kNow, and such a cache counts as fresh.
    for (const Case& c : cases) {
        urls_.clear();
        reply_ = Http::Reply{200, kNew};
        WriteCache(kOld, kNow - c.age);
        EXPECT_EQ(Engine::OpenAiNets(), c.fetches ? kNewRanges : kOldRanges) << c.what;
        EXPECT_EQ(urls_.size(), c.fetches ? 1u : 0u) << c.what;
        EXPECT_EQ(Tarrow::Test::ReadFile(Cache()), c.fetches ? kNew : kOld) << c.what;
    }
}

TEST_F(RangeList, FailedFetchFallsBackToTheStaleCache) {
    struct Case {
        const char* what;
        std::optional<Http::Reply> reply;
    };
    const Case cases[] = {
        {"no answer", std::nullopt},
        {"server error", Http::Reply{500, kNew}},
        {"not found", Http::Reply{404, kNew}},
        {"redirect", Http::Reply{302, ""}},
        {"captive portal page", Http::Reply{200, "<html><body>Sign in to the hotel Wi-Fi</body></html>"}},
        {"empty body", Http::Reply{200, ""}},
        {"a JSON array", Http::Reply{200, "[{\"ipv4Prefix\":\"10.0.0.0/8\"}]"}},
        {"prefixes no array", Http::Reply{200, "{\"prefixes\":{\"ipv4Prefix\":\"10.0.0.0/8\"}}"}},
        {"no prefixes", Http::Reply{200, "{\"syncToken\":\"1\"}"}},
        {"cut off", Http::Reply{200, kNew.substr(0, 40)}},
    };
    const Clock::Instant stale = kNow - 72h;
    for (const Case& c : cases) {
        reply_ = c.reply;
        WriteCache(kOld, stale);
        EXPECT_EQ(Engine::OpenAiNets(), kOldRanges) << c.what;
        EXPECT_EQ(Tarrow::Test::ReadFile(Cache()), kOld) << c.what;
        // A renewed time would make the old list look fresh and hold back the next attempt for a
        // day.
        EXPECT_EQ(Mtime(Cache()), stale) << c.what << ": the next scan tries again";

        // The same failure without a cache: nothing to fall back on, and the bad answer must not
        // be stored either.
        std::remove(Cache().c_str());
        EXPECT_TRUE(Engine::OpenAiNets().empty()) << c.what;
        EXPECT_FALSE(Tarrow::Test::Exists(Cache())) << c.what;
    }
}

TEST_F(RangeList, HostSettingCannotChangeWhatIsRequested) {
    reply_ = Http::Reply{200, kNew};
    // Most of these would change the URL's meaning if pasted in: a path with a query, a user name
    // before "@", a fragment, a space. Port 0 and a bracketed IPv6 address are refused as well.
    const char* bad[] = {"",          "evil.example/x?", "a@b.example", "openai.com:0",
                         "[::1]:443", "openai.com#",     "x y"};
    for (const char* host : bad) {
        Settings s;
        s.RangeListHost = host;
        Settings::Set(s);
        // The cache is stale, so a fetch is due. That none is recorded is then owed to the host,
        // and the stale list still serves.
        WriteCache(kOld, kNow - 48h);
        EXPECT_EQ(Engine::OpenAiNets(), kOldRanges) << host;
        EXPECT_TRUE(urls_.empty()) << host;
    }
    Settings s;
    s.RangeListHost = "ranges.example:8443";
    Settings::Set(s);
    // The last round left a stale cache behind, so this call fetches, now with a host and port
    // that are accepted.
    EXPECT_EQ(Engine::OpenAiNets(), kNewRanges);
    EXPECT_EQ(urls_, std::vector<std::string>{"https://ranges.example:8443/chatgpt-user.json"});
}

TEST_F(RangeList, CollectsIpv4PrefixesUntilAMalformedElement) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Range> ranges;
    };
    // Text that is no usable prefix, such as "bad", is skipped, while a member of another type or
    // an element that is no object stops the reading and keeps what came before. A syntax error
    // anywhere, like the trailing comma, yields nothing at all.
    const Case cases[] = {
        {"other members and elements without the member",
         R"({"syncToken":"x","prefixes":[{"ipv6Prefix":"2001:db8::/32"},{"ipv4Prefix":"10.0.0.0/8","service":"a"},{"ipv4Prefix":""},{"ipv4Prefix":"bad"},{"ipv4Prefix":"192.0.2.0/24"}]})",
         {{0x0A000000u, 0xFF000000u}, {0xC0000200u, 0xFFFFFF00u}}},
        {"a number ends the list",
         R"({"prefixes":[{"ipv4Prefix":"10.0.0.0/8"},{"ipv4Prefix":5},{"ipv4Prefix":"192.0.2.0/24"}]})",
         {{0x0A000000u, 0xFF000000u}}},
        {"null ends the list",
         R"({"prefixes":[{"ipv4Prefix":"10.0.0.0/8"},{"ipv4Prefix":null},{"ipv4Prefix":"192.0.2.0/24"}]})",
         {{0x0A000000u, 0xFF000000u}}},
        {"an element that is no object ends the list",
         R"({"prefixes":[{"ipv4Prefix":"10.0.0.0/8"},"192.0.2.0/24",{"ipv4Prefix":"192.0.2.0/24"}]})",
         {{0x0A000000u, 0xFF000000u}}},
        {"a byte-order mark",
         "\xEF\xBB\xBF{\"prefixes\":[{\"ipv4Prefix\":\"10.0.0.0/8\"}]}",
         {{0x0A000000u, 0xFF000000u}}},
        {"empty list", R"({"prefixes":[]})", {}},
        {"no JSON", "not json", {}},
        {"trailing comma", R"({"prefixes":[{"ipv4Prefix":"10.0.0.0/8"},]})", {}},
        {"a JSON array", "[]", {}},
        {"prefixes no array", R"({"prefixes":"10.0.0.0/8"})", {}},
    };
    for (const Case& c : cases) {
        WriteCache(c.text, kNow - 1h);
        EXPECT_EQ(Engine::OpenAiNets(), c.ranges) << c.what;
    }
    // Age alone decides: even a cache that is not JSON causes no fetch while it is fresh.
    EXPECT_TRUE(urls_.empty());
}

TEST_F(RangeList, FolderOrCacheThatCannotBeUsed) {
    // The cache's name is taken by a folder: the fetched list cannot be stored but is used.
    reply_ = Http::Reply{200, kNew};
    // A folder of that name can be neither read as a cache nor replaced by a file.
    Files::CreatePrivateFolder(Cache());
    EXPECT_EQ(Engine::OpenAiNets(), kNewRanges);
    EXPECT_EQ(urls_.size(), 1u);

    // The data folder cannot be created: no fetch, no ranges.
    urls_.clear();
    Tarrow::Test::WriteFile(home_.Path() + "/blocked", "");
    // No folder can be created below a regular file. reply_ is still set, so a fetch would have
    // been recorded.
    setenv("XDG_DATA_HOME", (home_.Path() + "/blocked").c_str(), 1);
    EXPECT_TRUE(Engine::OpenAiNets().empty());
    EXPECT_TRUE(urls_.empty());
}

TEST_F(RangeList, CacheWriteCutShortKeepsTheOldCache) {
    // The disk fills (here: a file-size limit) while the fresh list is being stored: the old
    // cache must stay whole with its old age, not be left cut off and looking fresh.
    reply_ = Http::Reply{200, kNew};
    const Clock::Instant stale = kNow - 72h;
    WriteCache(kOld, stale);
    std::vector<Range> got;
    {
        // The limit of 48 bytes is shorter than kNew, so storing it fails midway. The block ends
        // the limit before the checks.
        Tarrow::Test::FileSizeLimit full(48);
        got = Engine::OpenAiNets();
    }

    // The transport did deliver the new list, but with an old cache at hand a failed store falls
    // back to that. In the folder test above there is none, and the fetched list is used.
    EXPECT_EQ(got, kOldRanges);
    EXPECT_EQ(Tarrow::Test::ReadFile(Cache()), kOld);
    EXPECT_EQ(Mtime(Cache()), stale) << "the next scan tries again";
    EXPECT_FALSE(Tarrow::Test::HasTemporaryFile(std::filesystem::path(Cache()).parent_path()));
}

TEST_F(RangeList, ScanUsesTheInstallationsSettings) {
    // Drops the settings that SetUp put in place, so that those in the data folder apply. reply_
    // is empty here, so the fetch fails and the scan must still finish.
    Settings::Reset();
    Files::CreatePrivateFolder(home_.Data());
    Tarrow::Test::WriteFile(home_.Data() + "/settings.json", R"({"range_list_host":"127.0.0.1:9"})");
    Engine::Scan({});
    EXPECT_EQ(urls_, std::vector<std::string>{"https://127.0.0.1:9/chatgpt-user.json"})
        << "every scan obtains the list, with the host of settings.json";
}

TEST_F(RangeList, ACacheLargerThanTheDownloadCapCountsAsNoCache) {
    // A list padded past the 4 MiB a download may hold: no download wrote it.
    std::string big = kOld;
    // Inserted before the closing brace, so the text stays valid JSON and its size is the one
    // reason to refuse it.
    big.insert(big.size() - 1, ",\"pad\":\"" + std::string(size_t(4) << 20, 'x') + "\"");
    for (const Clock::Instant written : {kNow - 1h, kNow - 72h}) {
        WriteCache(big, written);
        // Without an answer, a cache that was accepted in spite of its size would show as the old
        // range.
        reply_.reset();
        EXPECT_TRUE(Engine::OpenAiNets().empty()) << "neither fresh nor a stale fallback";
        // The failed attempt left the oversized file in place; this call replaces it, and the next
        // round writes it again with the other age.
        reply_ = Http::Reply{200, kNew};
        EXPECT_EQ(Engine::OpenAiNets(), kNewRanges) << "fetched instead";
        EXPECT_EQ(Tarrow::Test::ReadFile(Cache()), kNew);
    }
}
