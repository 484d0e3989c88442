/*
 * Checks the list of recently used files kept in recents.json, the listing of a folder's newest
 * files and the choice of the downloads folder. Recents::Note writes the list, Recents::Files
 * reads it back without the files that are gone, and Recents::Folders gives the folders of those
 * left. The fixture fixes clock, offset and culture, because stored times carry an offset while
 * the times handed out are plain local ones. Tests either go through Note or plant raw JSON with
 * WriteList. The last one holds the data folder's lock to see that Note gives up instead of
 * waiting.
 */
#include "core/facade/recents.h"
#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/folder_lock.h"
#include "core/base/time.h"
#include "core/store/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace Tarrow::Core;
using namespace Tarrow::Test;
namespace fs = std::filesystem;

namespace {

// Serves both for UTC instants, as given to the clock, and for local wall times, as held in
// Entry::Used; the text itself does not say which. It must parse, since the result is dereferenced
// directly.
Time::Instant At(const char* iso) {
    return *Time::ParseIso(iso);
}

// A data folder, a folder of files, the invariant culture and a clock at 2025-03-01T08:15:02 UTC,
// 09:15:02 local (one hour ahead).
class RecentsTest : public ::testing::Test {
protected:
    // Culture and clock are shared by the process, so the old culture is kept first and TearDown
    // undoes both changes.
    void SetUp() override {
        saved_ = Culture::Current();
        Culture::SetCurrent(Culture::Invariant());
        Clock::SetFixed(At("2025-03-01T08:15:02"), std::chrono::hours(1));
    }
    void TearDown() override {
        Clock::Reset();
        Culture::SetCurrent(saved_);
    }
    // The name may contain folders, which are made first. The default content is five bytes long,
    // which is where the size 5 in the expected entries comes from.
    std::string File(const std::string& name, std::string_view content = "12345") {
        const std::string path = files_ / name;
        fs::create_directories(fs::path(path).parent_path());
        WriteFile(path, content);
        return path;
    }
    std::vector<std::string> Paths() {
        std::vector<std::string> out;
        for (const auto& e : Recents::Files()) out.push_back(e.Path);
        return out;
    }
    // Plants the list as raw text, past Recents::Note, so that a test can offer forms Note would
    // not write. The data folder may not exist yet, hence its creation here.
    void WriteList(std::string_view json) {
        fs::create_directories(home_.Data());
        WriteFile(home_.Data() + "/recents.json", json);
    }
    std::string List() { return ReadFile(home_.Data() + "/recents.json"); }

    DataHome home_;
    TempDir files_;
    Culture saved_;
};

}  // namespace

TEST_F(RecentsTest, NoteWritesTheListNewestFirst) {
    const std::string a = File("a.log"), b = File("logs/b.log", "1234567");
    // Both files get the same time, so their order comes from the call alone: the last one given
    // is listed first.
    Recents::Note({a, b});
    EXPECT_EQ(
        List(),
        "{\n  \"files\": [\n    {\n      \"p\": \"" + b +
            "\",\n      \"t\": \"2025-03-01T09:15:02.0000000\\u002B01:00\",\n      \"s\": 7\n    },\n"
            "    {\n      \"p\": \"" +
            a +
            "\",\n      \"t\": \"2025-03-01T09:15:02.0000000\\u002B01:00\",\n      \"s\": 5\n    }\n  ]\n}");
    const auto files = Recents::Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], (Recents::Entry{b, At("2025-03-01T09:15:02"), 7}));
    EXPECT_EQ(files[1], (Recents::Entry{a, At("2025-03-01T09:15:02"), 5}));
    // Folders come in the order of their files, the newest first.
    EXPECT_EQ(Recents::Folders(), (std::vector<std::string>{files_ / "logs", files_.Path()}));
    EXPECT_EQ(Recents::ToString(files[1]),
              "Entry { Path = " + a + ", Used = 03/01/2025 09:15:02, Size = 5 }");
}

TEST_F(RecentsTest, NotingAgainMovesToTheFrontWithTheNewTime) {
    // "a.log" and "A.log" are both created because Files lists only files that exist; on a file
    // system that tells letter case apart they are two files.
    const std::string a = File("a.log"), b = File("b.log"), upper = File("A.log");
    Recents::Note({a, b});
    // The offset changes as well as the time: 10:00 UTC at five hours behind is 05:00 local, which
    // is what the new entry must show.
    Clock::SetFixed(At("2025-03-02T10:00:00"), std::chrono::hours(-5));
    Recents::Note({a});
    auto files = Recents::Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], (Recents::Entry{a, At("2025-03-02T05:00:00"), 5}));
    // A minus sign is stored as it is, unlike the plus sign.
    EXPECT_NE(List().find("2025-03-02T05:00:00.0000000-05:00"), std::string::npos);
    // Written one hour ahead of UTC, read back five hours behind it.
    EXPECT_EQ(files[1].Used, At("2025-03-01T03:15:02"));
    Recents::Note({upper});  // the same path in other letters replaces it
    EXPECT_EQ(Paths(), (std::vector<std::string>{upper, b}));
}

TEST_F(RecentsTest, KeepsTheLastTwelveNoted) {
    std::vector<std::string> paths;
    for (int i = 0; i < 15; ++i) paths.push_back(File("f" + std::to_string(i) + ".log"));
    Recents::Note(paths);
    // Of f0 to f14 the last twelve stay, newest first: f14 down to f3. The three noted first, f0
    // to f2, fall out.
    const std::vector<std::string> want(paths.rbegin(), paths.rbegin() + 12);
    EXPECT_EQ(Paths(), want);
}

TEST_F(RecentsTest, DeletedFilesDropOut) {
    const std::string a = File("one/a.log"), b = File("two/b.log"), c = File("three/c.log");
    Recents::Note({a, b, c});
    fs::remove(b);
    fs::remove_all(files_ / "three");
    EXPECT_EQ(Paths(), std::vector<std::string>{a});
    EXPECT_EQ(Recents::Folders(), std::vector<std::string>{files_ / "one"});
    // Noting nothing still goes through the list, and afterwards the stored text itself no longer
    // names the deleted file.
    Recents::Note({});
    EXPECT_EQ(List().find("b.log"), std::string::npos);
    EXPECT_NE(List().find("a.log"), std::string::npos);
}

TEST_F(RecentsTest, MissingFileAndUnreadableLengthReadAsNothing) {
    EXPECT_TRUE(Recents::Files().empty());
    EXPECT_TRUE(Recents::Folders().empty());
    Recents::Note({files_ / "gone.log"});  // no length to read: 0; gone, so not listed
    // Note stores a file it cannot measure; it is the reading that leaves it out.
    EXPECT_NE(List().find("\"s\": 0"), std::string::npos);
    EXPECT_TRUE(Recents::Files().empty());
}

TEST_F(RecentsTest, ReadingElements) {
    const std::string a = File("a.log");
    const std::string p = "\"p\": \"" + a + "\"";
    // Times with an offset are turned into local time (10:00+03:00 is 07:00 UTC, so 08:00 here),
    // and times without one are taken as local. A missing or unreadable time gives the default
    // one, a missing or null size gives 0. An entry with no usable path, or whose file does not
    // exist, is dropped alone, and a wrong kind in its other fields does no harm. The same wrong
    // kind beside an existing path empties the whole list.
    struct Case {
        std::string json;
        std::vector<Recents::Entry> want;
    } cases[] = {
        {"{\"files\": [{" + p + ", \"t\": \"2025-03-01T10:00:00+03:00\", \"s\": 9}]}",
         {{a, At("2025-03-01T08:00:00"), 9}}},  // 07:00 UTC
        {"{\"files\": [{" + p + ", \"t\": \"2025-03-01T10:00:00\"}]}", {{a, At("2025-03-01T10:00:00"), 0}}},
        {"{\"files\": [{" + p + ", \"t\": \"03/01/2025 10:00:00\", \"s\": null}]}",
         {{a, At("2025-03-01T10:00:00"), 0}}},
        {"{\"files\": [{" + p + ", \"t\": \"soon\"}]}", {{a, Recents::Entry{}.Used, 0}}},
        {"{\"files\": [{" + p +
             "}, {\"p\": \"\"}, {\"p\": null, \"s\": \"x\"}, {\"t\": 1}, {\"p\": \"/no/such\", \"s\": []}]}",
         {{a, Recents::Entry{}.Used, 0}}},
        // Anything of the wrong kind spoils the whole list.
        {"{\"files\": [{" + p + "}, {" + p + ", \"s\": \"5\"}]}", {}},
        {"{\"files\": [{" + p + ", \"s\": 1.5}]}", {}},
        {"{\"files\": [{" + p + ", \"t\": 5}]}", {}},
        {"{\"files\": [{\"p\": 5}]}", {}},
        {"{\"files\": [{" + p + "}, 3]}", {}},
        {"{\"files\": {}}", {}},
        {"[{" + p + "}]", {}},
        {"{\"files\": [", {}},
    };
    for (const auto& c : cases) {
        WriteList(c.json);
        EXPECT_EQ(Recents::Files(), c.want) << c.json;
    }
    // A damaged list is replaced by the newly noted files.
    WriteList("{\"files\": [{" + p + ", \"s\": \"5\"}]}");
    const std::string b = File("b.log");
    // The damaged list counts as empty, so nothing of it is carried over, not even the entry for
    // a.log, which still exists.
    Recents::Note({b});
    EXPECT_EQ(Paths(), std::vector<std::string>{b});
}

TEST_F(RecentsTest, FailedWriteKeepsTheOldList) {
    const std::string a = File("a.log"), b = File("b.log");
    Recents::Note({a});
    const std::string before = List();
    {
        // The list is longer than 16 bytes, so it cannot be written whole under this limit. The
        // old text survives only if it is not overwritten in place. The inner scope lifts the
        // limit before the comparison.
        FileSizeLimit full(16);
        Recents::Note({b});
    }
    EXPECT_EQ(List(), before);
}

TEST_F(RecentsTest, NewestFilesOfAFolder) {
    const std::string dir = files_ / "in";
    // The time is set after the content, because writing the file would move it again. Every file
    // gets a second of its own, so the expected order never hangs on a tie.
    const auto at = [&](const std::string& name, const char* utc, std::string_view content = "x") {
        const std::string path = File("in/" + name, content);
        fs::last_write_time(path, fs::file_time_type::clock::from_sys(At(utc)));
        return path;
    };
    // These four are newer than the three files expected, so any of them would come out on top if
    // its ending or leading dot were not filtered. Endings are compared without regard to letter
    // case.
    at("report.PDF", "2025-02-01T00:00:05");
    at("setup.exe", "2025-02-01T00:00:06");
    at(".hidden.log", "2025-02-01T00:00:07");
    at("photo.JPeG", "2025-02-01T00:00:08");
    const std::string access = at("access.log", "2025-02-01T00:00:02", "abc");
    const std::string gz = at("access.log.1.gz", "2025-02-01T00:00:04");
    const std::string csv = at("pages.csv", "2025-02-01T00:00:03");
    fs::create_directories(dir + "/sub");
    // The newest file of all lies one level down, which shows that subfolders are not searched.
    at("sub/deep.log", "2025-02-01T00:00:09");

    const auto all = Recents::NewestIn(dir, 10);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (Recents::Entry{gz, At("2025-02-01T01:00:04"), 1}));  // local time, an hour ahead
    EXPECT_EQ(all[1].Path, csv);
    EXPECT_EQ(all[2], (Recents::Entry{access, At("2025-02-01T01:00:02"), 3}));
    EXPECT_EQ(Recents::NewestIn(dir, 1).size(), 1u);
    // A count of zero or below gives an empty list, and so does a folder that does not exist.
    EXPECT_TRUE(Recents::NewestIn(dir, 0).empty());
    EXPECT_TRUE(Recents::NewestIn(dir, -1).empty());
    EXPECT_TRUE(Recents::NewestIn(files_ / "missing", 5).empty());
}

TEST_F(RecentsTest, DownloadsFolderOrHome) {
    const std::string home = home_.Path() + "/home";  // HOME of the test's data home
    EXPECT_EQ(Recents::Downloads(), home);
    WriteFile(home + "/Downloads", "a file, not a folder");
    EXPECT_EQ(Recents::Downloads(), home);
    // The plain file has to go first, as no folder can be created under a name that is taken.
    fs::remove(home + "/Downloads");
    fs::create_directories(home + "/Downloads");
    EXPECT_EQ(Recents::Downloads(), home + "/Downloads");
}

// In a zone with summer time, every remembered or listed time is read at the offset in force at
// its own instant, and an entry written back keeps the instant it stood for.
TEST_F(RecentsTest, TimesOfAnotherSeasonKeepTheirOwnOffset) {
    const LocalZone berlin("Europe/Berlin");
    // With no fixed offset the zone's own rules decide, so January is one hour ahead although the
    // clock stands in July.
    Clock::SetFixed(At("2025-07-01T10:00:00"), std::nullopt);  // summer: two hours ahead
    const std::string a = File("a.log");
    const std::string p = "\"p\": \"" + a + "\"";
    // t is planted in the list, local is what Files must return, and written is how Note must
    // store the entry again. 12:00+04:00 is 08:00 UTC, so 09:00 in a Berlin winter. In the last
    // row 02:30 occurs twice, as clocks go back that night; the offset +01:00 marks the second
    // one, 01:30 UTC.
    const struct Case {
        const char *t, *local, *written;
    } cases[] = {
        {"2025-01-10T09:00:00+01:00", "2025-01-10T09:00:00", "2025-01-10T09:00:00.0000000\\u002B01:00"},
        {"2025-01-10T08:00:00Z", "2025-01-10T09:00:00", "2025-01-10T09:00:00.0000000\\u002B01:00"},
        {"2025-01-10T12:00:00+04:00", "2025-01-10T09:00:00", "2025-01-10T09:00:00.0000000\\u002B01:00"},
        {"2025-01-10T09:00:00", "2025-01-10T09:00:00", "2025-01-10T09:00:00.0000000\\u002B01:00"},
        {"2025-06-10T09:00:00+02:00", "2025-06-10T09:00:00", "2025-06-10T09:00:00.0000000\\u002B02:00"},
        {"2025-10-26T02:30:00+01:00", "2025-10-26T02:30:00", "2025-10-26T02:30:00.0000000\\u002B01:00"},
    };
    const std::string b = File("b.log");
    for (const Case& c : cases) {
        WriteList("{\"files\": [{" + p + ", \"t\": \"" + c.t + "\", \"s\": 5}]}");
        const auto files = Recents::Files();
        ASSERT_EQ(files.size(), 1u) << c.t;
        EXPECT_EQ(files[0].Used, At(c.local)) << c.t;
        // Noting another file makes Note write the planted entry again beside the new one, which
        // is stamped 10:00 UTC, or 12:00 at +02:00.
        Recents::Note({b});
        EXPECT_NE(List().find(std::string("\"t\": \"") + c.written + "\""), std::string::npos) << c.t << "\n"
                                                                                               << List();
        EXPECT_NE(List().find("\"t\": \"2025-07-01T12:00:00.0000000\\u002B02:00\""), std::string::npos)
            << c.t;
    }

    const std::string winter = File("in/winter.log");
    fs::last_write_time(winter, fs::file_time_type::clock::from_sys(At("2025-01-10T08:00:00")));
    const auto listed = Recents::NewestIn(files_ / "in", 1);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Used, At("2025-01-10T09:00:00"));
}

// Noting is done from the window as files are added: a busy data folder leaves the list as it
// is rather than keeping the window waiting for another window's save or this one's scan.
TEST_F(RecentsTest, ABusyDataFolderIsNotWaitedFor) {
    const std::string a = File("a.log");
    Recents::Note({a});
    const std::string before = List();
    const std::string b = File("b.log");
    const std::string folder = Tarrow::Core::Paths::EnsureData();
    // The second patience, 20 seconds, is longer than the 10 seconds allowed below, so a Note that
    // sat it out would fail the checks.
    Files::FolderLock::SetPatience(std::chrono::milliseconds(10), std::chrono::milliseconds(20000));
    {
        // Another window, through a descriptor of its own.
        const int other = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        // A flock belongs to the open file description, so a lock taken through this separate open
        // shuts out the rest of the process just as another process would. Closing the descriptor
        // releases it.
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
        const auto start = std::chrono::steady_clock::now();
        Recents::Note({b});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_FALSE(Files::FolderLock::Waiting());
        ::close(other);
    }
    EXPECT_EQ(List(), before);
    {
        // A scan of this window holding the folder on its worker.
        std::atomic<bool> held{false}, done{false};
        // This time the holder is another thread using FolderLock itself. held is set only once
        // the lock is taken, and the test waits for it, so Note surely meets a folder in use.
        std::thread scan([&] {
            const Files::FolderLock lock(folder);
            held = true;
            // Let go after a while even if noting waits for it, so that a fault fails, not hangs.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            while (!done && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto start = std::chrono::steady_clock::now();
        Recents::Note({b});
        // An EXPECT, not an ASSERT: returning here would destroy a thread that is still joinable,
        // which ends the program.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        done = true;
        scan.join();
    }
    // The patience is static and outlives this test, so longer values are set again for what runs
    // after it.
    Files::FolderLock::SetPatience(std::chrono::milliseconds(3000), std::chrono::milliseconds(30000));
    EXPECT_EQ(List(), before);
    // Once free, it is noted as usual.
    Recents::Note({b});
    EXPECT_EQ(Paths(), (std::vector<std::string>{b, a}));
}
