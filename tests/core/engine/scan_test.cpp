/*
 * Runs the scan engine over small logs written to a temporary folder and checks the counts, lists
 * and keys that come back. The path endings are tried first, because they decide whether a path is
 * taken as a log, as a GSC export or as neither. The later tests build their text line by line
 * with LogLine, so an expected count can be traced to the line that caused it.
 */
#include "core/engine/engine.h"
#include "engine/log_lines.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

TEST(Scan, FileKindsByEnding) {
    // Upper and lower case count the same, and a name with no ending at all is taken as a log.
    for (const char* p : {"Access.LOG.GZ", "x.txt", "noext", "sitemap.xml", "a.log"}) {
        EXPECT_TRUE(Engine::IsLog(p)) << p;
        EXPECT_FALSE(Engine::IsGsc(p)) << p;
    }
    for (const char* p : {"Pages.CSV", "export.ZIP"}) {
        EXPECT_TRUE(Engine::IsGsc(p)) << p;
        EXPECT_FALSE(Engine::IsLog(p)) << p;
    }
    for (const char* p : {"report.PDF", "notes.md", "a.json", "x.HTM", "setup.exe"}) {
        EXPECT_FALSE(Engine::IsLog(p)) << p;
        EXPECT_FALSE(Engine::IsGsc(p)) << p;
    }
}

TEST(Scan, EmptyListGivesAnEmptyResult) {
    auto r = Engine::Scan({});
    EXPECT_EQ(r.Lines, 0);
    EXPECT_TRUE(r.First.IsNull());
    EXPECT_TRUE(r.Last.IsNull());
    EXPECT_EQ(r.LogFiles, 0);
    EXPECT_EQ(r.GscFiles, 0);
    EXPECT_TRUE(r.Meta.empty());
}

// A path given twice is read twice: counts double, and Ingest holds two entries under one equal
// key. Arrivals are the exception and stay at one.
TEST(Scan, TheSameLogTwiceDoublesCountsWithTheSameKeys) {
    TempDir dir;
    const std::string text =
        LogLine{.target = "/a", .agent = kGptBot}.Text() +
        LogLine{.ip = "72.14.200.10", .target = "/p", .ref = "https://www.google.com/"}.Text() +
        LogLine{.time = "01/May/2024:13:50:00 +0000", .target = "/x.js", .ref = "https://example.com/p"}.Text();
    WriteFile(dir / "example.com.log", text);
    auto once = Engine::Scan({dir / "example.com.log"});
    auto twice = Engine::Scan({dir / "example.com.log", dir / "example.com.log"});
    EXPECT_EQ(twice.Lines, 2 * once.Lines);
    EXPECT_EQ(twice.LogFiles, 2);
    EXPECT_EQ(twice.Crawlers[0].Hits, 2 * once.Crawlers[0].Hits);
    ASSERT_EQ(twice.Ingest.size(), 2u);
    EXPECT_EQ(twice.Ingest[0].Key, twice.Ingest[1].Key);
    ASSERT_EQ(twice.Renders.size(), 2u);
    EXPECT_EQ(twice.Meta.begin()->second.Files.size(), 2u);
    // The Google AIO arrival is made once: the same key from the same fetch.
    ASSERT_EQ(once.Arrivals.size(), 1u);
    EXPECT_EQ(twice.Arrivals.size(), 1u);
}

// A line past 1 MiB (beyond what the fuzz targets feed) is passed over whole, and the lines
// around it count as usual, plain or compressed.
TEST(Scan, ALinePastOneMebibyteIsPassedOver) {
    DataHome home;
    TempDir dir;
    const std::string before = LogLine{.target = "/a", .agent = kGptBot}.Text();
    // The run of x alone is 1,048,576 + 64 bytes, so the line is past 1 MiB whatever LogLine puts
    // around it.
    const std::string huge = LogLine{.target = "/" + std::string((size_t(1) << 20) + 64, 'x'), .agent = kGptBot}.Text();
    const std::string after = LogLine{.target = "/b", .agent = kGptBot}.Text();
    WriteFile(dir / "plain.log", before + huge + after);
    WriteFile(dir / "packed.log.gz", Gzip(before + huge + after));
    for (const std::string name : {"plain.log", "packed.log.gz"}) {
        const ScanResult r = Engine::Scan({dir / name});
        // These are /a and /b. The huge line carries the same agent, so counting it too would give
        // 3.
        EXPECT_EQ(r.Ingest.size(), 2u) << name;
        EXPECT_EQ(r.Lines, 2) << name;  // the long line reads as empty
        EXPECT_TRUE(r.Notes.empty()) << name;
    }
}
