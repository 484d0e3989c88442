/*
 * Drives the lab and forecast stores through their JSON files in the data folder and checks what
 * ends up on disk. Tests plant raw text with WriteFile, go through Lab or Fx, then compare bytes
 * or the folder listing. The fixture gives each test its own data folder and a clock fixed at
 * 2026-12-21T21:30:00, which makes the names of files set aside predictable. The later tests cover
 * failed and concurrent writes.
 */
#include "core/instruments/instrument_file.h"
#include "core/instruments/fx.h"
#include "core/instruments/lab.h"

#include "instruments/instruments_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace Tarrow::Core;
using Tarrow::Test::Exists;
using Tarrow::Test::ReadFile;
using Tarrow::Test::WriteFile;

namespace {

class InstrumentFileTest : public Tarrow::Test::InstrumentTest {
protected:
    // Sorted because directory iteration has no defined order. Opening a missing folder sets ec
    // and gives an empty list instead of throwing.
    std::vector<std::string> FilesInData() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(DataFolder()), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Holds what Fx::Register needs to accept a forecast. Only the page varies, so one test can
// register several distinct forecasts.
Forecast Valid(std::string page) {
    Forecast f;
    f.site = "a.com";
    f.page = std::move(page);
    f.why = "it links from the home page";
    f.falsifies = "no fetch in a day";
    return f;
}

TEST_F(InstrumentFileTest, ReadingNeverWritesNorCreatesTheDataFolder) {
    EXPECT_TRUE(Lab::All().empty());
    EXPECT_TRUE(Fx::All().empty());
    EXPECT_TRUE(Lab::Results().empty());
    Lab::Resolve(ScanResult{});
    Fx::Resolve(ScanResult{});
    EXPECT_FALSE(Exists(DataFolder()));

    // Damage alone must not trigger a move: reading and resolving leave the bytes as they are, and
    // a copy aside is made only when something is written.
    WriteFile(DataFile("lab.json"), "this is not JSON");
    EXPECT_TRUE(Lab::All().empty());
    Lab::Resolve(ScanResult{});
    EXPECT_EQ(FilesInData(), std::vector<std::string>{"lab.json"});
    EXPECT_EQ(ReadFile(DataFile("lab.json")), "this is not JSON");
}

TEST_F(InstrumentFileTest, ByteOrderMarkIsSkipped) {
    WriteFile(DataFile("lab.json"), "\xEF\xBB\xBF{\"x\":[{\"id\":\"a\",\"prompt\":\"caf\xC3\xA9\"}]}");
    const auto items = Lab::All();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].prompt, "caf\xC3\xA9");

    // The two stores differ in their root: forecast.json is a bare array, lab.json an object
    // holding the array "x".
    WriteFile(DataFile("forecast.json"), "\xEF\xBB\xBF[{\"id\":\"f\"}]");
    ASSERT_EQ(Fx::All().size(), 1u);
    EXPECT_EQ(Fx::All()[0].id, "f");
}

TEST_F(InstrumentFileTest, WritesIndentedUtf8WithoutByteOrderMark) {
    Lab::Start("ChatGPT", "caf\xC3\xA9 + more", "cold", "a.com", std::nullopt, 20, "");
    const std::string text = ReadFile(DataFile("lab.json"));
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
    EXPECT_TRUE(text.starts_with("{\n  \"x\": [\n    {\n      \"id\": ")) << text;
    EXPECT_NE(text.find("\"caf\\u00E9 \\u002B more\""), std::string::npos) << text;
    ASSERT_TRUE(InstrumentFile::Parse(text));
    EXPECT_EQ(Lab::All()[0].prompt, "caf\xC3\xA9 + more");
}

// A file that exists but reads as empty is kept beside the new one, never overwritten.
TEST_F(InstrumentFileTest, UnreadableFileIsMovedAsideBeforeTheFirstWrite) {
    struct Case {
        const char* what;
        std::string file, text;
    };
    // One member of the wrong kind, such as "win" as text or "n" as 1.5, makes the whole file
    // unreadable, not just its record. An empty file counts as damaged too.
    const Case cases[] = {
        {"lab: no JSON", "lab.json", "{\"x\":[{\"id\":\"a\","},
        {"lab: root of another shape", "lab.json", "[{\"id\":\"a\"}]"},
        {"lab: member of the wrong kind", "lab.json", "{\"x\":[{\"id\":\"a\",\"win\":\"20\"}]}"},
        {"lab: empty file", "lab.json", ""},
        {"forecast: root of another shape", "forecast.json", "{\"x\":[]}"},
        {"forecast: member of the wrong kind", "forecast.json", "[{\"id\":\"a\",\"n\":1.5}]"},
    };
    for (const Case& c : cases) {
        // Clears the copy left by the previous case, which would otherwise show in the listing and
        // force a numbered name.
        std::filesystem::remove_all(DataFolder());
        WriteFile(DataFile(c.file), c.text);
        if (c.file == "lab.json") {
            EXPECT_TRUE(Lab::All().empty()) << c.what;
            Lab::Start("ChatGPT", "q", "cold", "a.com", "", 20, "");
            EXPECT_EQ(Lab::All().size(), 1u) << c.what;
        } else {
            EXPECT_TRUE(Fx::All().empty()) << c.what;
            EXPECT_TRUE(Fx::Register(Valid("/p")).first) << c.what;
            EXPECT_EQ(Fx::All().size(), 1u) << c.what;
        }
        // The suffix is the fixed clock's time written without separators.
        const std::string aside = c.file + ".unreadable-20261221213000";
        EXPECT_EQ(FilesInData(), (std::vector<std::string>{c.file, aside})) << c.what;
        EXPECT_EQ(ReadFile(DataFile(aside)), c.text) << c.what;
    }
}

// The clock stands still, so all three copies want the same name. The first gets it and later ones
// take -2 and -3.
TEST_F(InstrumentFileTest, EarlierCopiesAsideAreKept) {
    WriteFile(DataFile("lab.json"), "first damage");
    Lab::Start("ChatGPT", "q1", "cold", "a.com", "", 20, "");
    WriteFile(DataFile("lab.json"), "second damage");
    Lab::Start("ChatGPT", "q2", "cold", "a.com", "", 20, "");
    WriteFile(DataFile("lab.json"), "third damage");
    // Saving an empty list must also move the damaged file aside first.
    Lab::Save({});
    EXPECT_EQ(ReadFile(DataFile("lab.json.unreadable-20261221213000")), "first damage");
    EXPECT_EQ(ReadFile(DataFile("lab.json.unreadable-20261221213000-2")), "second damage");
    EXPECT_EQ(ReadFile(DataFile("lab.json.unreadable-20261221213000-3")), "third damage");
    EXPECT_EQ(FilesInData().size(), 4u);
}

TEST_F(InstrumentFileTest, ReadableFileIsOverwrittenInPlace) {
    WriteFile(DataFile("lab.json"), "{\"x\":[]}");
    Lab::Start("ChatGPT", "q", "cold", "a.com", "", 20, "");
    WriteFile(DataFile("forecast.json"), "[]");
    Fx::Register(Valid("/p"));
    EXPECT_EQ(FilesInData(), (std::vector<std::string>{"forecast.json", "lab.json"}));
}

TEST_F(InstrumentFileTest, DepthBeyond64ReadsAsUnreadable) {
    // The root object, the array "x" and the record use three levels, so depth - 3 nested arrays
    // reach the wanted depth: 61 of them for 64.
    const auto withDepth = [](int depth) {
        return "{\"x\":[{\"id\":\"a\",\"deep\":" + std::string(depth - 3, '[') + std::string(depth - 3, ']') +
               "}]}";
    };
    WriteFile(DataFile("lab.json"), withDepth(64));
    EXPECT_EQ(Lab::All().size(), 1u);
    WriteFile(DataFile("lab.json"), withDepth(65));
    EXPECT_TRUE(Lab::All().empty());
}

TEST_F(InstrumentFileTest, FailedWriteReachesTheCaller) {
    WriteFile(DataFolder(), "a file where the data folder should be");
    EXPECT_ANY_THROW(Lab::Start("ChatGPT", "q", "cold", "a.com", "", 20, ""));
    EXPECT_ANY_THROW(Fx::Register(Valid("/p")));
}

TEST_F(InstrumentFileTest, WriteCutShortLeavesThePreviousFileWhole) {
    Lab::Start("ChatGPT", "first question", "cold", "a.com", "", 20, "");
    Fx::Register(Valid("/p"));
    const std::string lab = ReadFile(DataFile("lab.json")), fx = ReadFile(DataFile("forecast.json"));
    {
        // Each rewrite holds the old record plus a new one, so it is longer than the smaller of
        // the two current files and neither can be written in full.
        Tarrow::Test::FileSizeLimit full(std::min(lab.size(), fx.size()));  // the disk fills while writing
        EXPECT_ANY_THROW(Lab::Start("ChatGPT", "second question", "cold", "a.com", "", 20, ""));
        EXPECT_ANY_THROW(Fx::Register(Valid("/q")));
    }
    EXPECT_EQ(ReadFile(DataFile("lab.json")), lab);
    EXPECT_EQ(ReadFile(DataFile("forecast.json")), fx);
    // The listing also shows that no partial or temporary file stays behind.
    EXPECT_EQ(FilesInData(), (std::vector<std::string>{"forecast.json", "lab.json"}));
}

// Registrations while a scan grades and rewrites the same file are never lost.
TEST_F(InstrumentFileTest, ConcurrentWritersLoseNothing) {
    constexpr int kEach = 40;
    ScanResult scan;
    scan.Last = "2026-12-21T21:30:00";  // moves every open forecast's coverage: each grading writes
    std::thread labA([] {
        for (int i = 0; i < kEach; ++i)
            Lab::Start("ChatGPT", "a" + std::to_string(i), "cold", "a.com", "", 20, "");
    });
    std::thread labB([] {
        for (int i = 0; i < kEach; ++i)
            Lab::Start("Claude", "b" + std::to_string(i), "cold", "a.com", "", 20, "");
    });
    std::thread fxA([] {
        // A failed ASSERT here returns from this lambda only; the other threads keep running.
        for (int i = 0; i < kEach; ++i) ASSERT_TRUE(Fx::Register(Valid("/a" + std::to_string(i))).first);
    });
    std::thread grader([&scan] {
        for (int i = 0; i < kEach; ++i) {
            Fx::Resolve(scan);
            // The lab windows run to 21:50, beyond scan.Last, so none of these experiments is due
            // for grading.
            Lab::Resolve(scan);
        }
    });
    labA.join();
    labB.join();
    fxA.join();
    grader.join();
    // Two writers of 40 make 80 experiments. A write based on a stale read would drop some.
    EXPECT_EQ(Lab::All().size(), 2u * kEach);
    EXPECT_EQ(Fx::All().size(), size_t{kEach});
}

}  // namespace
