/*
 * These tests feed generated access logs to Api::Scan and check both the returned counts and the
 * store left behind. The central rule is that a line already fed is counted as known and does not
 * change the figures again, even when its log comes back renamed, compressed or longer. To prove
 * that, stores reached in different ways are compared as text through Figures, which leaves out
 * what may differ. The remaining tests cover removed properties, runs that fail and a removal made
 * while a scan waits for the store lock. A DataHome comes first in every test, because scanning
 * reads and writes the store there.
 */
#include "core/facade/api.h"
#include "core/store/json.h"
#include "engine/log_lines.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {
// Writes three lines: a crawler fetch, a style sheet request whose referrer names the site, and a
// fetch by an assistant's user agent. Only the referrer ties the log to a property, so the host of
// ref decides where the other two lines count.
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
    // Two logs of three lines; each log adds one to each of the three New counters.
    EXPECT_EQ(first.Lines, 6);
    EXPECT_EQ(first.LogFiles, 2);
    EXPECT_EQ(first.Merge.NewC, 2);
    EXPECT_EQ(first.Merge.NewR, 2);
    EXPECT_EQ(first.Merge.NewI, 2);

    // Fed again, the logs are known: none of their lines is read or counted again.
    Api::ScanRes second = Api::Scan({a, b});
    ASSERT_TRUE(second.Ok);
    // The hosts are still reported although no line was read, so callers can show which properties
    // the logs belong to.
    EXPECT_EQ(second.Hosts, first.Hosts);
    EXPECT_EQ(second.Lines, 0);
    EXPECT_EQ(second.Known, first.Lines);
    EXPECT_EQ(second.LogFiles, 2);
    EXPECT_EQ(second.Merge.NewC, 0);
    EXPECT_EQ(second.Merge.DupC, 0);
    EXPECT_EQ(second.Merge.DupR, 0);
    // Still the three lines of a.log, not six.
    EXPECT_EQ(Store::Load().Sites->at("alpha.com")->Lines, 3);

    // A copy of one under another name in the same scan is read: its keyed events are duplicates.
    WriteFile(dir / "c.log", ReadFile(a));
    // The copy is listed twice with three lines each, hence six known lines. Its name is new, so
    // the lines are recognised by their content.
    Api::ScanRes third = Api::Scan({dir / "c.log", dir / "c.log"});
    ASSERT_TRUE(third.Ok);
    EXPECT_EQ(third.Lines, 0);
    EXPECT_EQ(third.Known, 6);
}

namespace {

// Rendered visits of example.com, one per line, each a second after the one before from
// `from` seconds after 2024-05-01, a crawler fetch and a citation among every ten.
std::string Visits(int from, int count) {
    std::string text;
    text.reserve(static_cast<size_t>(count) * 120);
    for (int i = from; i < from + count; ++i) {
        // For i = 100000 this gives day 2, hour 27 % 24 = 3, minute 1666 % 60 = 46 and second 40,
        // so the stamp is 02/May/2024:03:46:40. The month is fixed, so i has to stay below 31 days
        // of seconds.
        const int day = 1 + i / 86400, h = i / 3600 % 24, m = i / 60 % 60, sec = i % 60;
        char line[200];
        // Remainder 3 is the crawler and 7 the citation; the other eight of ten are browser visits
        // to /px.php, whose referrer names the page seen.
        const char* agent = i % 10 == 3   ? kGptBot
                            : i % 10 == 7 ? kChatGptUser
                                          : "Mozilla/5.0 (X11) Firefox/120.0";
        const char* target = i % 10 == 3 || i % 10 == 7 ? "/guide" : "/px.php";
        // The size bounds the write: a line longer than the buffer would be cut and lose its
        // newline, joining it to the next one.
        std::snprintf(line, sizeof line,
                      "10.%d.%d.%d - - [%02d/May/2024:%02d:%02d:%02d +0000] \"GET %s HTTP/1.1\" 200 1 "
                      "\"https://example.com/p%d\" \"%s\"\n",
                      i % 5, i / 256 % 256, i % 256, day, h, m, sec, target, i % 50, agent);
        text += line;
    }
    return text;
}

// The figures of the stored properties, without the time of their last scan.
std::string Figures(const TarrowDoc& doc) {
    // Works on a copy, so the caller's document keeps its times.
    TarrowDoc d = doc;
    for (auto it = d.Sites->begin(); it != d.Sites->end(); ++it)
        if (it->second) it.value()->LastScan.reset();
    d.Created.reset();
    d.Updated.reset();
    // The list of fed logs depends on how the lines arrived, and the comparison is about the
    // figures alone.
    d.FedLogs.reset();
    return Json::Write(d);
}

}  // namespace

TEST(ApiScan, ALogWithMoreVisitsThanTheSeenKeysHoldCountsOnce) {
    DataHome home;
    TempDir dir;
    const int visits = static_cast<int>(Store::kSeenCap) + 500;
    // Eight of ten lines are visits, so the wanted number is scaled by 10/8, and ten more lines
    // make up for the integer division. For 8000 visits that is 10010 lines, which hold 8008
    // visits.
    WriteFile(dir / "example.com.log", Visits(0, visits * 10 / 8 + 10));
    const Api::ScanRes first = Api::Scan({dir / "example.com.log"});
    ASSERT_TRUE(first.Ok) << first.Message;
    // Guards the test itself: without more visits than the cap, the second scan would prove
    // nothing about keys that were pushed out.
    ASSERT_GT(first.Merge.NewR, static_cast<int32_t>(Store::kSeenCap));
    const std::string before = Figures(Store::Load());

    const Api::ScanRes again = Api::Scan({dir / "example.com.log"});
    ASSERT_TRUE(again.Ok) << again.Message;
    EXPECT_EQ(again.Merge.NewR, 0);
    EXPECT_EQ(again.Merge.NewC, 0);
    EXPECT_EQ(again.Merge.NewI, 0);
    EXPECT_EQ(again.Known, first.Lines);
    EXPECT_EQ(Figures(Store::Load()), before);
}

// A log fed again in another form counts only its lines that are new to the store: the store
// ends as if those lines alone had been fed.
TEST(ApiScan, ALogFedAgainCountsOnlyItsNewLines) {
    // Starting at 100000 leaves room for earlier lines: older covers seconds 0 to 499, while more
    // goes on exactly where log ends.
    const std::string log = Visits(100000, 3000);  // some 400 KB
    const std::string more = Visits(103000, 400);
    const std::string older = Visits(0, 500);
    std::string edited = log;
    // Changes the start of one client address past the middle of the log. The length stays the
    // same, so size alone cannot tell the edited log from the first.
    edited.replace(edited.find("10.", edited.size() / 2), 3, "11.");
    struct Case {
        const char* name;
        std::string file;     // the name fed now
        std::string content;  // its text (gzip when the name ends .gz)
        std::string fresh;    // its lines new to the store
        // True when the whole first log is recognised inside the new one; when false, no line at
        // all is expected to be known.
        bool known;
    };
    const Case cases[] = {
        {"lines appended", "example.com.log", log + more, more, true},
        {"renamed", "example.com-old.log", log, "", true},
        {"gzipped", "example.com.log.gz", log, "", true},
        {"rotated, with lines appended", "example.com.log.1.gz", log + more, more, true},
        {"another log with older times", "example.com-2023.log", older, older, false},
        {"edited", "example.com.log", edited, edited, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool gz = std::string(c.file).ends_with(".gz");
        // The expected figures come from a store of their own, where the first log is scanned and
        // only the fresh lines are merged after it. The block closes that DataHome before the one
        // under test is opened.
        std::string want;
        {
            DataHome home;
            TempDir dir, alone;
            WriteFile(dir / "example.com.log", log);
            ASSERT_TRUE(Api::Scan({dir / "example.com.log"}).Ok);
            WriteFile(alone / c.file, gz ? Gzip(c.fresh) : c.fresh);
            Store::Lock lock;
            TarrowDoc doc = Store::Load();
            // The new lines alone, as the engine reads them without knowing any log.
            Store::Merge(doc, Engine::Scan({alone / c.file}));
            want = Figures(doc);
        }
        DataHome home;
        // The second log gets its own folder, since some cases reuse the name example.com.log.
        TempDir dir, now;
        WriteFile(dir / "example.com.log", log);
        const Api::ScanRes first = Api::Scan({dir / "example.com.log"});
        ASSERT_TRUE(first.Ok);
        WriteFile(now / c.file, gz ? Gzip(c.content) : c.content);
        const Api::ScanRes r = Api::Scan({now / c.file});
        ASSERT_TRUE(r.Ok) << r.Message;
        EXPECT_EQ(r.Known, c.known ? first.Lines : 0);
        EXPECT_EQ(Figures(Store::Load()), want);
    }
}

TEST(ApiScan, ARemovedPropertysLogsAreReadInFullWhenFedAgain) {
    DataHome home;
    TempDir dir;
    WriteFile(dir / "example.com.log", Visits(0, 200));
    const Api::ScanRes first = Api::Scan({dir / "example.com.log"});
    ASSERT_TRUE(first.Ok);
    // Removing the property also has to forget its fed logs. Otherwise, after the restore, the
    // lines would pass as known and the property would stay empty.
    Api::RemoveProperty("example.com");
    Api::RestoreProperty("example.com");
    const Api::ScanRes again = Api::Scan({dir / "example.com.log"});
    ASSERT_TRUE(again.Ok);
    EXPECT_EQ(again.Known, 0);
    EXPECT_EQ(again.Lines, first.Lines);
    EXPECT_EQ(Store::Load().Sites->at("example.com")->Lines, first.Lines);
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
    // The log of the removed property is left out of the file count as well, not only out of the
    // hosts.
    EXPECT_EQ(r.LogFiles, 1);
    EXPECT_FALSE(Store::Load().Sites->contains("alpha.com"));
}

TEST(ApiScan, AFailedEngineRunLeavesTheStoreAsItWas) {
    DataHome home;
    TempDir dir;
    ASSERT_TRUE(Api::Scan({Log(dir, "a.log", "https://alpha.com/")}).Ok);
    const std::string before = ReadFile(Store::FilePath());
    const std::string gz = Gzip(std::string(300000, 'x'));
    // Half of a gzip stream ends before its data does, so reading it fails. The intact a.log is
    // listed first to show that one bad log fails the whole scan, and the message has to name it.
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
    // A regular file at this path keeps a folder from being created there, so the logs can be read
    // but the save fails.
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
    // Held in an optional so that reset() can release it in the middle of the test, before the
    // join; joining first would wait forever on a scan that needs the lock.
    std::optional<Store::Lock> lock(std::in_place);  // the scan reads its logs but cannot merge yet
    std::thread scan([&] { r = Api::Scan({a}); });
    // Gives the thread time to read its log and reach the lock. On a slow machine the checks below
    // still hold, but the overlap may not be exercised.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Has to finish while this thread holds the lock. The waiting scan must then merge into the
    // store as it is after the removal, not into a copy loaded earlier, which would bring beta.org
    // back.
    Api::RemoveProperty("beta.org");
    lock.reset();
    // r is written by the thread, so it may be read only after the join.
    scan.join();
    ASSERT_TRUE(r.Ok) << r.Message;
    const TarrowDoc doc = Store::Load();
    EXPECT_FALSE(doc.Sites->contains("beta.org"));
    EXPECT_TRUE(doc.Sites->contains("alpha.com"));
    EXPECT_EQ(doc.Ignored->size(), 1u);
}
