#include "core/base/settings.h"
#include "core/engine/engine.h"
#include "engine/log_lines.h"
#include "support/scan_dump.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

ScanResult ScanText(const TempDir& dir, const std::string& text, const std::string& name = "example.com-access.log",
                    const std::vector<Range>& ranges = {}) {
    const std::string path = dir / name;
    WriteFile(path, text);
    return Engine::ParseLogs({path}, ranges);
}

std::string Lines(std::initializer_list<LogLine> lines) {
    std::string out;
    for (const auto& l : lines) out += l.Text();
    return out;
}

}  // namespace

TEST(ParseLogs, EachLineLeavesAtItsExitPoint) {
    TempDir dir;
    // Other shape: counted nowhere. Other method: counted in Lines only.
    {
        auto r = ScanText(dir, "not a log line\n" + Lines({{.method = "HEAD"}, {.method = "POST"}}));
        EXPECT_EQ(r.Lines, 2);
        EXPECT_EQ(r.Meta["example.com"].Lines, 2);
        EXPECT_TRUE(r.First.IsNull());
        EXPECT_TRUE(r.Crawlers.empty());
        EXPECT_TRUE(r.Trail.empty());
    }
    // Crawler 304: statistics and last status, no event.
    {
        auto r = ScanText(dir, Lines({{.target = "/page", .status = "304", .agent = kGptBot}}));
        ASSERT_EQ(r.Crawlers.size(), 1u);
        EXPECT_EQ(r.Crawlers[0].Bot, "GPTBot");
        EXPECT_EQ(r.Crawlers[0].Kind, "ingest");
        EXPECT_EQ(r.Crawlers[0].Hits, 1);
        EXPECT_EQ(r.Crawlers[0].First, "2024-05-01T13:45:00");
        EXPECT_EQ(r.LastStatus.at(HostKey{"example.com", "/page"}).Status, "304");
        EXPECT_TRUE(r.Ingest.empty());
        EXPECT_TRUE(r.Errors.empty());
    }
    // Crawler 404 on an asset: statistics only; on a page: an error and the last status.
    {
        auto r = ScanText(dir, Lines({{.target = "/style.css", .status = "404", .agent = kGptBot},
                                      {.target = "/gone?x=1", .status = "503", .agent = kGptBot}}));
        EXPECT_EQ(r.Crawlers[0].Hits, 2);
        ASSERT_EQ(r.Errors.size(), 1u);
        EXPECT_EQ(r.Errors[0].Path, "/gone");
        EXPECT_EQ(r.Errors[0].Status, "503");
        EXPECT_TRUE(r.Errors[0].ServerError);
        EXPECT_EQ(r.Errors[0].Key, Engine::Key("example.com", "203.0.113.7", "01/May/2024:13:45:00 +0000", "/gone", "err"));
        EXPECT_EQ(r.LastStatus.size(), 1u);
    }
    // Training crawler page fetch: an ingest event keyed by its crawler name.
    {
        auto r = ScanText(dir, Lines({{.target = "https://example.com/doc?a=1", .agent = kGptBot}}));
        ASSERT_EQ(r.Ingest.size(), 1u);
        EXPECT_EQ(r.Ingest[0].Path, "/doc");
        EXPECT_EQ(r.Ingest[0].Bot, "GPTBot");
        EXPECT_EQ(r.Ingest[0].Time, "2024-05-01T13:45:00");
        EXPECT_EQ(r.Ingest[0].Key, Engine::Key("example.com", "203.0.113.7", "01/May/2024:13:45:00 +0000", "/doc", "GPTBot"));
        EXPECT_EQ(r.Trail.begin()->second[0].Target, "https://example.com/doc?a=1");  // as written
    }
}

TEST(ParseLogs, BrowsersDrawPagesAndAnswerEnginesCiteAndRefer) {
    TempDir dir;
    const std::string raw = "01/May/2024:13:45:00 +0000";
    auto r = ScanText(dir, Lines({
                               {.target = "/app.js", .ref = "https://www.example.com/pricing?x=1"},
                               {.target = "/app.js", .ref = "https://other.org/page"},
                               {.target = "/px.php?id=1", .ref = "https://example.com/blog/"},
                               {.target = "/font.woff2", .ref = "https://example.com/", .agent = "curl-ish Bot"},
                               {.ip = "72.14.200.10", .target = "/a.css", .ref = "https://example.com/"},
                               {.target = "/page", .ref = "https://chatgpt.com/"},
                               {.target = "/page", .ref = "-"},
                               {.target = "/page?utm_source=chatgpt.com", .agent = kChatGptUser},
                               {.target = "/robots.txt", .agent = kChatGptUser},
                           }));
    ASSERT_EQ(r.Renders.size(), 2u);
    EXPECT_EQ(r.Renders[0].Path, "/pricing");
    EXPECT_EQ(r.Renders[0].Key, Engine::Key("example.com", "203.0.113.7", raw, "/app.js", "/pricing"));
    EXPECT_EQ(r.Renders[1].Path, "/blog/");
    EXPECT_EQ(r.Renders[1].Key, Engine::Key("example.com", "203.0.113.7", raw, "px", "/blog/"));
    EXPECT_EQ(r.Meta["example.com"].ExtRefs["other.org"], 1);

    ASSERT_EQ(r.Arrivals.size(), 1u);
    EXPECT_EQ(r.Arrivals[0].Engine, "ChatGPT");
    EXPECT_EQ(r.Arrivals[0].Key, Engine::Key("example.com", "203.0.113.7", raw, "/page", "ar:ChatGPT"));

    ASSERT_EQ(r.Cites.size(), 1u);
    EXPECT_EQ(r.Cites[0].Engine, "ChatGPT (unverified)");
    EXPECT_EQ(r.Cites[0].Note, "url carried tracking parameters");
    EXPECT_EQ(r.Cites[0].Key, Engine::Key("example.com", "203.0.113.7", raw, "/page", "ChatGPT (unverified)"));

    // The answer-time agent is a crawler of kind "answer": statistics, never a swarm or arrival.
    ASSERT_EQ(r.Crawlers.size(), 1u);
    EXPECT_EQ(r.Crawlers[0].Kind, "answer");
    EXPECT_EQ(r.Crawlers[0].Hits, 2);
}

TEST(ParseLogs, ExcludedLinesStillEnterTheTrail) {
    Settings s;
    s.OperatorIps = {"198.51.100.1"};
    Settings::Set(s);
    TempDir dir;
    auto r = ScanText(dir, Lines({{.ip = "198.51.100.1", .target = "/p", .agent = kGptBot},
                                  {.target = "/q", .agent = "curl/8.4.0"},
                                  {.target = "/r", .agent = "python-requests/2.31"}}));
    Settings::Reset();
    const SiteMeta& m = r.Meta["example.com"];
    EXPECT_EQ(m.Skipped, 3);
    EXPECT_EQ(m.Dropped.at("operator (you)"), 1);
    EXPECT_EQ(m.Dropped.at("non-browser agent (curl)"), 1);
    EXPECT_EQ(m.Dropped.at("non-browser agent (python-requests)"), 1);
    EXPECT_TRUE(r.Crawlers.empty());
    ASSERT_EQ(r.Trail.size(), 1u);
    EXPECT_EQ(r.Trail.begin()->second.size(), 1u);
    EXPECT_TRUE(r.First.IsNull());  // excluded lines do not move the scan's time window
}

TEST(ParseLogs, TrailStopsAt600PerCrawlerButStatisticsGoOn) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 650; ++i) text += LogLine{.target = "/p" + std::to_string(i), .agent = kGptBot}.Text();
    text += LogLine{.time = "not a time", .agent = "Googlebot/2.1"}.Text();
    auto r = ScanText(dir, text);
    EXPECT_EQ(r.Trail.at(HostKey{"example.com", "GPTBot"}).size(), 600u);
    EXPECT_TRUE(r.Trail.at(HostKey{"example.com", "Googlebot"}).empty());  // no readable time: no entry
    EXPECT_EQ(r.Crawlers[0].Hits, 650);
    EXPECT_EQ(r.Crawlers[1].Hits, 1);
    EXPECT_TRUE(r.Crawlers[1].First.IsNull());
}

TEST(ParseLogs, LastStatusKeepsTheLatestTimeAndTheEarlierOfTies) {
    TempDir dir;
    auto r = ScanText(dir, Lines({{.time = "01/May/2024:10:00:00 +0000", .target = "/p", .status = "200", .agent = kGptBot},
                                  {.time = "01/May/2024:09:00:00 +0000", .target = "/p", .status = "404", .agent = kGptBot},
                                  {.time = "01/May/2024:10:00:00 +0000", .target = "/p", .status = "500", .agent = kGptBot}}));
    const auto& st = r.LastStatus.at(HostKey{"example.com", "/p"});
    EXPECT_EQ(st.Status, "200");
    EXPECT_EQ(st.Time, "2024-05-01T10:00:00");
}

// Lines of one minute are converted from the minute's start; every time must come out as it
// does alone, across minute, offset and range edges and with seconds that are no seconds.
TEST(ParseLogs, TimesOfOneMinuteConvertAsEachDoesAlone) {
    const std::vector<std::string> times = {
        "01/May/2024:13:45:00 +0000",   "01/May/2024:13:45:59 +0000", "01/May/2024:13:45:07 -0700",
        "01/May/2024:13:45:08 -0700",   "01/May/2024:13:45:60 -0700", "01/May/2024:13:45:5x -0700",
        "01/May/2024:13:45:09 -0700",   "01/May/2024:13:46:09 -0700", "01/May/2024:13:46:10 +0530",
        "31/Dec/9999:23:59:58 +0000",   "31/Dec/9999:23:59:59 +0000", "31/Dec/9999:23:59:59 -0100",
        "01/Jan/0001:00:00:01 +0000",   "01/Jan/0001:00:00:02 +0100", "01/Jan/0001:00:00:03 +0000",
        "31/Dec/1969:23:59:59 +0000",   "31/Dec/1969:23:59:58 +0000", "01/May/2024:13:46:11 +0530 x",
        "01/May/2024:13:46:12 +0530 x", "29/Feb/2023:10:00:01 +0000", "01/May/2024:13:46:13 +05"};
    std::string text;
    for (size_t i = 0; i < times.size(); ++i)
        text +=
            LogLine{.time = times[i], .target = "/e" + std::to_string(i), .status = "404", .agent = kGptBot}
                .Text();
    TempDir dir;
    auto r = ScanText(dir, text);
    ASSERT_EQ(r.Errors.size(), times.size());
    size_t i = 0;
    for (const auto& e : r.Errors) {
        const auto want = Engine::ToUtcIso(times[i]);
        EXPECT_EQ(e.Time.Opt(), want) << times[i];
        ++i;
    }
}

// Six-hour swarm buckets, from instants before and after 1970.
TEST(ParseLogs, SwarmBucketsAreSixHourBlocksOnBothSidesOfTheEpoch) {
    std::string text;
    for (const char* time :
         {"31/Dec/1969:17:59:59 +0000", "31/Dec/1969:18:00:00 +0000", "01/Jan/1970:00:00:00 +0000"})
        for (int a = 0; a < 10; ++a)
            text += LogLine{.ip = "198.51.100." + std::to_string(a), .time = time, .target = "/s"}.Text();
    TempDir dir;
    auto r = ScanText(dir, text);
    std::vector<std::string> buckets;
    for (const auto& s : r.Shadow) buckets.push_back(s.Bucket.String());
    EXPECT_EQ(buckets, (std::vector<std::string>{"1970-01-01T00:00:00", "1969-12-31T18:00:00",
                                                 "1969-12-31T12:00:00"}));
}

// Enough addresses, short and long, for the address table to grow twice; those that drew an
// asset leave the swarm, the others are counted once each however often they came back.
TEST(ParseLogs, SwarmCountsEachAddressOnceAndDropsThoseThatDrewAssets) {
    std::string text;
    for (int round = 0; round < 2; ++round)
        for (int a = 0; a < 3000; ++a) {
            const std::string ip = a % 2 ? "2001:db8:0:0:0:0:" + std::to_string(a) + ":1"
                                         : "10.1." + std::to_string(a / 256) + "." + std::to_string(a % 256);
            text += LogLine{.ip = ip, .target = "/s"}.Text();
            if (round == 1 && a % 7 == 0) text += LogLine{.ip = ip, .target = "/site.css"}.Text();
        }
    TempDir dir;
    auto r = ScanText(dir, text);
    ASSERT_EQ(r.Shadow.size(), 1u);
    EXPECT_EQ(r.Shadow[0].Ips, 3000 - 429);  // 429 multiples of 7 below 3000
    EXPECT_EQ(r.Shadow[0].Hits, 2 * (3000 - 429));
}

TEST(ParseLogs, GzipCopyGivesTheSameResultAndDamageFailsTheScan) {
    TempDir dir;
    const std::string text = Lines({{.target = "/a", .agent = kGptBot},
                                    {.target = "/b.css", .ref = "https://example.com/b"},
                                    {.target = "/c", .ref = "https://perplexity.ai/x"}});
    WriteFile(dir / "example.com.log", text);
    WriteFile(dir / "example.com.log.gz", Gzip(text));
    WriteFile(dir / "two.example.com.log.gz", Gzip(text.substr(0, 40)) + Gzip(text.substr(40)));
    auto plain = Engine::ParseLogs({dir / "example.com.log"}, {});
    auto gz = Engine::ParseLogs({dir / "example.com.log.gz"}, {});
    auto two = Engine::ParseLogs({dir / "two.example.com.log.gz"}, {});
    auto name = [](std::string s, const std::string& from, const std::string& to) {
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
        return s;
    };
    EXPECT_EQ(name(Dump(gz), "example.com.log.gz", "example.com.log"), Dump(plain));
    EXPECT_EQ(name(Dump(two), "two.example.com.log.gz", "example.com.log"), Dump(plain));

    const std::string whole = Gzip(text + std::string(100000, '\n'));
    WriteFile(dir / "cut.log.gz", whole.substr(0, whole.size() - 10));
    try {
        Engine::ParseLogs({dir / "example.com.log", dir / "cut.log.gz"}, {});
        FAIL() << "a truncated archive must fail the scan";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("cut.log.gz"), std::string::npos) << e.what();
    }

    // A member whose sum is wrong fails the scan, in whichever block its end falls, on one
    // thread and on all: the sums are taken apart from the inflating. A later damaged file
    // does not take its place.
    std::string members;
    for (int m = 0; m < 6; ++m) members += Gzip(text + std::string(3000 * m, '\n'));
    std::string bad = members;
    const size_t third = Gzip(text).size() + Gzip(text + std::string(3000, '\n')).size() +
                         Gzip(text + std::string(6000, '\n')).size();
    bad[third - 8] = static_cast<char>(bad[third - 8] ^ 0x10);
    WriteFile(dir / "sum.log.gz", bad);
    WriteFile(dir / "good.log.gz", members);
    for (size_t threads : {size_t(1), size_t(0)})
        for (size_t block : {size_t(64), size_t(4096), size_t(0)}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, blocks of " << block);
            Engine::SetParallelism(threads);
            Engine::SetBlockBytes(block);
            EXPECT_EQ(Engine::ParseLogs({dir / "good.log.gz"}, {}).Lines, 18);
            try {
                Engine::ParseLogs({dir / "sum.log.gz", dir / "cut.log.gz"}, {});
                ADD_FAILURE() << "a member with a wrong sum must fail the scan";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "The compressed data of sum.log.gz is damaged (incorrect data check).");
            }
        }
    Engine::SetParallelism(0);
    Engine::SetBlockBytes(0);
}

TEST(ParseLogs, UnopenableFilesAreLeftOutButCountAsLogFiles) {
    TempDir dir;
    WriteFile(dir / "example.com.log", Lines({{.target = "/a"}}));
    auto r = Engine::Scan({dir / "missing.log", dir / "example.com.log", dir.Path()});
    EXPECT_EQ(r.LogFiles, 3);
    EXPECT_EQ(r.Lines, 1);
    ASSERT_EQ(r.Meta.size(), 1u);
    EXPECT_EQ(r.Meta.begin()->second.Files, std::vector<std::string>{"example.com.log"});
}

TEST(ParseLogs, ParallelScanEqualsOneThreadScan) {
    TempDir dir;
    std::vector<std::string> paths;
    const char* agents[] = {kBrowser, kGptBot, kChatGptUser, "Googlebot/2.1", "ClaudeBot/1.0", "curl/8"};
    for (int f = 0; f < 9; ++f) {
        std::string text;
        for (int i = 0; i < 400; ++i) {
            LogLine l;
            l.ip = "10." + std::to_string(f % 3) + "." + std::to_string(i % 17) + "." + std::to_string(i % 29);
            l.time = "0" + std::to_string(1 + (i * 7 + f) % 9) + "/May/2024:1" + std::to_string(i % 10) + ":0" +
                     std::to_string(i % 10) + ":00 +0200";
            l.agent = agents[(i + f) % 6];
            l.target = (i % 5 == 0) ? "/s" + std::to_string(i % 4) + ".css" : "/p" + std::to_string(i % 13);
            l.status = (i % 11 == 0) ? "404" : "200";
            l.ref = (i % 3 == 0) ? "https://site" + std::to_string(f % 2) + ".com/p" + std::to_string(i % 13)
                                 : "https://chatgpt.com/";
            text += l.Text();
        }
        // Two files for the same property, one gzip.
        const std::string name = "f" + std::to_string(f) + (f % 2 ? ".log.gz" : ".log");
        WriteFile(dir / name, f % 2 ? Gzip(text) : text);
        paths.push_back(dir / name);
    }
    paths.push_back(paths[0]);  // a path given twice is read twice
    Engine::SetParallelism(1);
    const std::string one = Dump(Engine::ParseLogs(paths, {}));
    Engine::SetParallelism(0);
    const std::string many = Dump(Engine::ParseLogs(paths, {}));
    Engine::SetParallelism(4);
    const std::string four = Dump(Engine::ParseLogs(paths, {}));
    Engine::SetParallelism(0);
    EXPECT_EQ(many, one);
    EXPECT_EQ(four, one);
    EXPECT_GT(one.size(), 10000u);
}

// One thread reads both files, one block after the other: what it learned of a referrer in the
// first file's blocks is read again for the second file's host.
TEST(ParseLogs, AReferrerIsReadForTheHostOfItsOwnFile) {
    TempDir dir;
    auto lines = [](const char* own, const char* other) {
        std::string text;
        for (int i = 0; i < 3; ++i) text += LogLine{.target = "/s.css", .ref = own}.Text();
        return text + LogLine{.target = "/s.css", .ref = other}.Text();
    };
    WriteFile(dir / "one.log", lines("https://a.com/p", "https://b.com/q"));
    WriteFile(dir / "two.log", lines("https://b.com/q", "https://a.com/p"));
    Engine::SetParallelism(1);
    const ScanResult r = Engine::ParseLogs({dir / "one.log", dir / "two.log"}, {});
    Engine::SetParallelism(0);
    ASSERT_EQ(r.Meta.size(), 2u);
    EXPECT_EQ(r.Meta.at("a.com").ExtRefs.at("b.com"), 1);
    EXPECT_EQ(r.Meta.at("b.com").ExtRefs.at("a.com"), 1);
    ASSERT_EQ(r.Renders.size(), 6u);
    for (const RenderEvent& e : r.Renders) EXPECT_EQ(e.Path, e.Host == "a.com" ? "/p" : "/q") << e.Host.View();
}

// A swarm seen in three files of one property: each address once, the hits of all files. The
// other pages give enough groups for them to be merged on several threads.
TEST(ParseLogs, SwarmGroupsOfSeveralFilesAddUp) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int f = 0; f < 3; ++f) {
        std::string text;
        for (int a = 0; a < 10; ++a)
            text +=
                LogLine{.ip = "10.2." + std::to_string(f) + "." + std::to_string(a), .target = "/s"}.Text();
        for (int a = 0; a < 5; ++a)
            text += LogLine{.ip = "10.2.9." + std::to_string(a), .target = "/s"}.Text();
        for (int p = 0; p < 1500; ++p)
            text += LogLine{.ip = "10.3.0.1", .target = "/q" + std::to_string(p)}.Text();
        paths.push_back(dir / ("example.com-" + std::to_string(f) + ".log"));
        WriteFile(paths.back(), text);
    }
    for (size_t threads : {size_t(1), size_t(3)}) {
        Engine::SetParallelism(threads);
        const ScanResult r = Engine::ParseLogs(paths, {});
        ASSERT_EQ(r.Shadow.size(), 1u) << threads;
        EXPECT_EQ(r.Shadow[0].Path, "/s");
        EXPECT_EQ(r.Shadow[0].Ips, 35);
        EXPECT_EQ(r.Shadow[0].Hits, 45);
    }
    Engine::SetParallelism(0);
}

TEST(ParseLogs, RealApacheLogGivesIndependentlyCountedFigures) {
    const std::string path = RealData("apache-combined-10k.log");
    if (!Exists(path)) GTEST_SKIP() << "real data not present";
    // Counted outside the program: grep -cP with the line pattern gives 10000 lines; among the
    // GET lines without a tooling agent, grep -c gives 543 Googlebot, 58 bingbot, 64 YandexBot;
    // the tooling agents are Python-urllib 4, curl/ 1, python-requests 1. No answer engine appears.
    // The first and last times are the extremes of those lines' times converted to UTC by Python.
    auto r = Engine::Scan({path});
    EXPECT_EQ(r.Lines, 10000);
    EXPECT_EQ(r.LogFiles, 1);
    ASSERT_EQ(r.Meta.size(), 1u);
    EXPECT_EQ(r.Meta.begin().key(), "semicomplete.com");
    const SiteMeta& m = r.Meta.begin()->second;
    EXPECT_EQ(m.Lines, 10000);
    EXPECT_EQ(m.Skipped, 6);
    EXPECT_EQ(m.Dropped.at("non-browser agent (Python-urllib)"), 4);
    EXPECT_EQ(m.Dropped.at("non-browser agent (curl)"), 1);
    EXPECT_EQ(m.Dropped.at("non-browser agent (python-requests)"), 1);
    std::map<std::string, int64_t> hits;
    for (const auto& c : r.Crawlers) hits[c.Bot.String()] = c.Hits;
    EXPECT_EQ(hits, (std::map<std::string, int64_t>{{"Bingbot", 58}, {"Googlebot", 543}, {"YandexBot", 64}}));
    EXPECT_TRUE(r.Cites.empty());
    EXPECT_EQ(r.First, "2015-05-17T10:05:00");
    EXPECT_EQ(r.Last, "2015-05-20T21:05:59");
}

namespace {

// Scans one file with the given threads and block size, and dumps the whole result; the
// file's name is written as `as`, so that a gzip copy compares with its plain text.
std::string DumpScan(const std::string& path, size_t threads, size_t block, const std::string& as) {
    Engine::SetParallelism(threads);
    Engine::SetBlockBytes(block);
    std::string dump;
    try {
        dump = Dump(Engine::ParseLogs({path}, {}));
    } catch (...) {
        Engine::SetParallelism(0);
        Engine::SetBlockBytes(0);
        throw;
    }
    Engine::SetParallelism(0);
    Engine::SetBlockBytes(0);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    for (size_t at; (at = dump.find(name)) != std::string::npos;) dump.replace(at, name.size(), as);
    return dump;
}

// A small log touching every order-dependent step: first appearances, ties of LastStatus,
// first and last times, a swarm and the assets that take addresses out of it.
std::string MixedLines() {
    const char* agents[] = {kBrowser, kGptBot, kChatGptUser, "Googlebot/2.1", "curl/8"};
    std::string text;
    for (int i = 0; i < 24; ++i) {
        LogLine l;
        l.ip = "10.0." + std::to_string(i % 3) + "." + std::to_string(i % 11);
        l.time = "01/May/2024:1" + std::to_string(i % 4) + ":00:0" + std::to_string(i % 2) + " +0200";
        l.agent = agents[i % 5];
        l.target = i % 6 == 0 ? "/s.css" : "/p" + std::to_string(i % 4);
        l.status = i % 7 == 0 ? "404" : (i % 5 == 1 ? std::to_string(200 + i % 3 * 100) : "200");
        l.ref = i % 3 == 0 ? "https://example.com/p1" : "https://chatgpt.com/";
        text += l.Text();
    }
    return text;
}

}  // namespace

// A block edge at every byte of a small file: plain with a byte-order mark, CR, CR LF and a
// last line without an end, and the same text as two gzip members. Every cut gives the
// result of one thread reading the file whole.
TEST(ParseLogs, BlockEdgesAtEveryByteGiveTheOneThreadResult) {
    TempDir dir;
    std::string text = "\xEF\xBB\xBF" + MixedLines();
    // Lines ended by CR LF and by CR alone, and a last line without a terminator.
    for (size_t at = 0, n = 0; (at = text.find('\n', at)) != std::string::npos; ++at, ++n) {
        if (n % 3 == 1) text.replace(at, 1, "\r\n");
        if (n % 3 == 2) text[at] = '\r';
    }
    text.pop_back();
    const std::string plain = dir / "example.com.log";
    const std::string gz = dir / "example.com.log.gz";
    WriteFile(plain, text);
    const size_t half = text.size() / 2;
    WriteFile(gz, Gzip(text.substr(0, half)) + Gzip(text.substr(half)));
    const std::string one = DumpScan(plain, 1, 0, "f.log");
    ASSERT_NE(one.find("GPTBot"), std::string::npos);
    for (size_t block = 1; block <= text.size() + 1; ++block) {
        SCOPED_TRACE(testing::Message() << "block of " << block << " bytes");
        ASSERT_EQ(DumpScan(plain, 2, block, "f.log"), one);
        ASSERT_EQ(DumpScan(gz, 2, block, "f.log"), one);
    }
}

// Blocks of one line and up, on one thread and on all: the trail cap of 600 and the ties of
// LastStatus fall across block edges, and the first failure in order is the one raised.
TEST(ParseLogs, BlocksOfAnySizeKeepTrailCapAndLastStatusTies) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 700; ++i) {
        // One crawler, two pages, every status of a page at one of two times: the first of
        // each tie must stay.
        LogLine l{.target = "/p" + std::to_string(i % 2), .agent = kGptBot};
        l.time = i < 350 ? "01/May/2024:13:45:00 +0000" : "01/May/2024:13:46:00 +0000";
        l.status = std::to_string(200 + i % 5);
        text += l.Text();
        if (i % 50 == 0) text += MixedLines();
        // A line of the format too long to keep is ignored, wherever the blocks fall.
        if (i == 400) text += LogLine{.target = "/long", .agent = std::string(1 << 20, 'a')}.Text();
    }
    const std::string plain = dir / "example.com.log";
    WriteFile(plain, text);
    WriteFile(dir / "example.com.log.gz", Gzip(text));
    const std::string one = DumpScan(plain, 1, 0, "f.log");
    const size_t line = LogLine{.agent = kGptBot}.Text().size();
    for (size_t block : {line, line + 1, 7 * line, 600 * line, text.size() / 3}) {
        SCOPED_TRACE(testing::Message() << "block of " << block << " bytes");
        EXPECT_EQ(DumpScan(plain, 1, block, "f.log"), one);
        EXPECT_EQ(DumpScan(plain, 0, block, "f.log"), one);
        EXPECT_EQ(DumpScan(dir / "example.com.log.gz", 0, block, "f.log"), one);
    }
    const ScanResult r = Engine::ParseLogs({plain}, {});
    EXPECT_EQ(r.Lines, 700 + 14 * 24);  // the overlong line counts nowhere
    size_t longest = 0;
    for (const auto& [k, list] : r.Trail) longest = std::max(longest, list.size());
    EXPECT_EQ(longest, 600u);

    // A damaged gzip file after a large plain one, read in small blocks: its failure is raised.
    const std::string whole = Gzip(text);
    WriteFile(dir / "cut.log.gz", whole.substr(0, whole.size() / 2));
    Engine::SetBlockBytes(4096);
    EXPECT_THROW(Engine::ParseLogs({plain, dir / "cut.log.gz", plain}, {}), std::runtime_error);
    // A later file that fails at once, while the earlier one fails only near its end: the
    // earlier failure in order is raised, whichever is met first.
    WriteFile(dir / "early.log.gz", whole.substr(0, 30));
    for (size_t threads : {size_t(1), size_t(0)}) {
        Engine::SetParallelism(threads);
        try {
            Engine::ParseLogs({plain, dir / "cut.log.gz", dir / "early.log.gz"}, {});
            ADD_FAILURE() << "damaged archives must fail the scan";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("cut.log.gz"), std::string::npos) << e.what();
        }
    }
    Engine::SetParallelism(0);
    Engine::SetBlockBytes(0);
}
