/*
 * Checks what the engine derives from parsed log lines: six-hour buckets, swarms of unidentified
 * fetchers, Google AIO fetches paired with visits, and citations that a human visit may explain.
 * Apart from the bucket test, the tests compose log text and hand it to Scan, which parses it and
 * runs PairAio and then MarkForced on the same ScanResult. They then read the Shadow, Arrivals or
 * Cites rows. Many cases sit on the two sides of a limit, so that a shift of one second or one
 * address shows.
 */
#include "core/engine/engine.h"
#include "engine/log_lines.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

// Puts a time on one fixed UTC day, which is why the expected buckets and keys carry 2024-05-01.
std::string At(const std::string& hms) { return "01/May/2024:" + hms + " +0000"; }

// Each call replaces the log, so one folder serves several scans without lines of an earlier one
// adding to the counts. The expected keys carry the example.com of the log's name.
ScanResult Scan(const TempDir& dir, const std::string& text) {
    WriteFile(dir / "example.com.log", text);
    ScanResult r = Engine::ParseLogs({dir / "example.com.log"}, {});
    Engine::PairAio(r);
    Engine::MarkForced(r);
    return r;
}

// Unidentified fetchers of one page: count addresses from 10.0.n.1.
std::string Swarm(int addresses, const std::string& hms = "10:00:00", const std::string& target = "/hot",
                  const std::string& prefix = "10.0.") {
    std::string out;
    for (int i = 0; i < addresses; ++i)
        out += LogLine{.ip = prefix + std::to_string(i) + ".1", .time = At(hms), .target = target,
                       .agent = "Mozilla/5.0 (X11; Linux x86_64)"}
                   .Text();
    return out;
}

}  // namespace

TEST(Passes, BucketsAreSixHourBlocks) {
    struct Case {
        const char* t;
        const char* want;
    } cases[] = {
        {"2024-05-01T05:59:59", "2024-05-01T00:00:00"}, {"2024-05-01T00:00:00", "2024-05-01T00:00:00"},
        {"2024-05-01T06:00:00", "2024-05-01T06:00:00"}, {"2024-05-01T23:59:59", "2024-05-01T18:00:00"},
        {"garbage", "-"},                              {"", "-"},
    };
    // A time that cannot be read gives no bucket, shown here as "-". Hours round down to a
    // multiple of six: 23 gives 18.
    for (const auto& c : cases) EXPECT_EQ(Engine::Bucket6(c.t).value_or("-"), c.want) << c.t;
}

TEST(Passes, SwarmsNeedTenAddressesThatDrewNoAsset) {
    TempDir dir;
    EXPECT_TRUE(Scan(dir, Swarm(9)).Shadow.empty());

    auto r = Scan(dir, Swarm(10) + Swarm(1));  // 10.0.0.1 fetches twice
    ASSERT_EQ(r.Shadow.size(), 1u);
    const ShadowHit& s = r.Shadow[0];
    EXPECT_EQ(s.Ips, 10);
    EXPECT_EQ(s.Hits, 11);
    EXPECT_EQ(s.Nets, 1);  // all in 10.0.0.0/16
    EXPECT_EQ(s.InRange, 0);
    EXPECT_EQ(s.Bucket, "2024-05-01T06:00:00");
    EXPECT_EQ(s.Key, Engine::Key("example.com", "2024-05-01T06:00:00", "/hot", "shadow"));

    // An address that also loaded a style sheet (anywhere, any time) is a browser.
    const std::string sheet = LogLine{.ip = "10.0.3.1", .time = At("23:00:00"), .target = "/x.css",
                                      .ref = "https://example.com/"}
                                  .Text();
    EXPECT_TRUE(Scan(dir, Swarm(10) + sheet).Shadow.empty());

    // Addresses in published ranges are counted; /16 networks are counted apart.
    std::string mixed = Swarm(8);
    // These three bring the total to eleven. Without the two in published ranges there would be
    // nine, so addresses in range count towards the ten.
    for (const char* ip : {"72.14.200.1", "18.97.43.81", "72.14.0.1"})
        mixed += LogLine{.ip = ip, .time = At("10:00:00"), .target = "/hot", .agent = "Mozilla/5.0 (X11)"}.Text();
    auto ranged = Scan(dir, mixed);
    ASSERT_EQ(ranged.Shadow.size(), 1u);
    EXPECT_EQ(ranged.Shadow[0].InRange, 2);  // 72.14.0.1 lies outside the AIO /18
    EXPECT_EQ(ranged.Shadow[0].Nets, 3);
}

TEST(Passes, SwarmRowsSortByBucketDescendingThenAddressesAscending) {
    TempDir dir;
    // The text lists the paths in the reverse of the expected order. /b and /c share the 12:00
    // bucket, where ten addresses come before eleven; /a has the most addresses but the earliest
    // bucket, so it comes last.
    auto r = Scan(dir, Swarm(12, "01:00:00", "/a") + Swarm(11, "13:00:00", "/b") + Swarm(10, "13:00:00", "/c"));
    ASSERT_EQ(r.Shadow.size(), 3u);
    EXPECT_EQ(r.Shadow[0].Path, "/c");
    EXPECT_EQ(r.Shadow[1].Path, "/b");
    EXPECT_EQ(r.Shadow[2].Path, "/a");
}

TEST(Passes, GoogleAioFetchesPairWithVisitsWithinFifteenMinutes) {
    TempDir dir;
    auto aio = [](const std::string& hms) {
        return LogLine{.ip = "72.14.200.10", .time = At(hms), .target = "/page", .ref = "https://www.google.com/"}.Text();
    };
    // A visit is an asset request, and the page it belongs to is taken from the referrer, not from
    // the target.
    auto visit = [](const std::string& hms, const std::string& ip = "198.51.100.9") {
        return LogLine{.ip = ip, .time = At(hms), .target = "/app.js", .ref = "https://example.com/page"}.Text();
    };
    struct Case {
        std::string text;
        size_t arrivals;
    } cases[] = {
        {aio("10:00:00") + visit("10:15:00"), 1},
        {aio("10:00:00") + visit("10:15:01"), 0},
        {visit("09:59:59") + aio("10:00:00"), 0},
        {aio("10:00:00") + visit("10:05:00") + visit("10:06:00"), 1},  // one address, one fetch: one arrival
        {aio("10:00:00") + visit("10:05:00") + visit("10:06:00", "198.51.100.10"), 2},
        {visit("10:05:00"), 0},
    };
    // The window is inclusive: 900 seconds after the fetch pairs, 901 does not, and a visit one
    // second before the fetch does not either.
    for (const auto& c : cases) {
        auto r = Scan(dir, c.text);
        size_t aioArrivals = 0;
        for (const auto& a : r.Arrivals) aioArrivals += a.Engine == "Google AIO";
        EXPECT_EQ(aioArrivals, c.arrivals) << c.text;
    }
    // Two fetches and a visit that could pair with both: the earlier fetch gives the key.
    auto r = Scan(dir, aio("10:00:00") + aio("10:10:00") + visit("10:12:00"));
    ASSERT_EQ(r.Arrivals.size(), 1u);
    // The key holds the time of the fetch, with seven decimals, while the row's Time is that of
    // the visit, without decimals.
    EXPECT_EQ(r.Arrivals[0].Key, Engine::Key("example.com", "198.51.100.9", "2024-05-01T10:00:00.0000000", "/page", "aio"));
    EXPECT_EQ(r.Arrivals[0].Time, "2024-05-01T10:12:00");
    EXPECT_EQ(r.Arrivals[0].Path, "/page");
}

TEST(Passes, CitationsAfterAHumanVisitAreForced) {
    TempDir dir;
    auto visit = [](const std::string& hms) {
        return LogLine{.time = At(hms), .target = "/app.js", .ref = "https://example.com/page"}.Text();
    };
    auto cite = [](const std::string& hms, const char* agent = kChatGptUser, const std::string& target = "/page") {
        return LogLine{.ip = "9.9.9.9", .time = At(hms), .target = target, .agent = agent}.Text();
    };
    const std::string human = "a human was on this page minutes before the fetch";
    struct Case {
        std::string text;
        std::string note;
    } cases[] = {
        {visit("10:00:00") + cite("10:30:00"), human},
        {visit("10:00:00") + cite("10:31:00"), "-"},
        {visit("10:00:00") + cite("10:00:00"), human},
        {cite("10:00:00") + visit("10:00:01"), "-"},
        {visit("10:00:00") + cite("10:10:00", "Perplexity-User/1.0"), human},
        {visit("10:00:00") + cite("10:10:00", kChatGptUser, "/page?utm_medium=x"), "url carried tracking parameters"},
    };
    // Thirty minutes still count and so does the same second, but a visit after the fetch does
    // not. In the last case both reasons apply, and the tracking parameters win over the human
    // visit.
    for (const auto& c : cases) {
        auto r = Scan(dir, c.text);
        ASSERT_EQ(r.Cites.size(), 1u) << c.text;
        EXPECT_EQ(r.Cites[0].Note.IsNull() ? "-" : r.Cites[0].Note.String(), c.note) << c.text;
    }
    // A Google AIO citation is never forced.
    auto r = Scan(dir, visit("10:00:00") +
                           LogLine{.ip = "72.14.200.10", .time = At("10:05:00"), .target = "/page",
                                   .ref = "https://www.google.com/"}
                               .Text());
    ASSERT_EQ(r.Cites.size(), 1u);
    EXPECT_TRUE(r.Cites[0].Note.IsNull());
}
