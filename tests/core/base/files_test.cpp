/*
 * These tests check the file helpers on a real folder: the modes they give, what they replace and
 * what they leave behind after success or failure. The fixture gives each test its own temporary
 * folder and a umask of 0, so the modes seen come from the helpers themselves. ModeOf reads
 * permissions and NamesIn lists the folder, which also exposes forgotten temporary files.
 * WriteWhole and ReplaceWhole produce private files, while WriteExport creates missing folders and
 * respects the mode of a file that is already there.
 */
#include "core/base/files.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <system_error>
#include <vector>

namespace Files = Tarrow::Core::Files;
using Tarrow::Test::TempDir;

namespace {

// A failed stat gives a value outside the 07777 mask, so a missing file cannot match an expected
// mode by accident.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0xFFFFFFFFu;
    return st.st_mode & 07777;
}

// Directory iteration has no fixed order, so the names are sorted before they are compared. Hidden
// files are listed as well.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs with a permissive umask, so that a mode of 0700 or 0600 cannot come from the umask.
class PrivateFiles : public ::testing::Test {
  protected:
    // The umask belongs to the whole process; the old one is kept so that TearDown can restore it
    // for other tests.
    void SetUp() override { old_ = umask(0); }
    void TearDown() override { umask(old_); }
    TempDir dir_;
    mode_t old_ = 0;
};

}  // namespace

TEST_F(PrivateFiles, CreatePrivateFolderMakesEveryMissingLevel0700) {
    // 0755 differs from the 0700 given to new folders, so a change to the existing folder would
    // show.
    chmod(dir_.Path().c_str(), 0755);
    const std::string deep = dir_ / "a/b/c";
    Files::CreatePrivateFolder(deep);
    EXPECT_EQ(ModeOf(dir_ / "a"), 0700u);
    EXPECT_EQ(ModeOf(dir_ / "a/b"), 0700u);
    EXPECT_EQ(ModeOf(deep), 0700u);
    EXPECT_EQ(ModeOf(dir_.Path()), 0755u) << "an existing folder keeps its mode";
    // The folder exists by now and the path ends in a slash; both must be accepted without an
    // error.
    Files::CreatePrivateFolder(deep + "/");

    Tarrow::Test::WriteFile(dir_ / "file", "x");
    // A plain file in the way is an error, both as the last part of the path and as a parent.
    EXPECT_THROW(Files::CreatePrivateFolder(dir_ / "file"), std::system_error);
    EXPECT_THROW(Files::CreatePrivateFolder(dir_ / "file/sub"), std::system_error);
}

TEST_F(PrivateFiles, WriteWholeWrites0600AndReplacesTheContent) {
    const std::string path = dir_ / "f.json";
    // The first text is longer than the second, so a write that did not cut the file would leave a
    // visible tail.
    Files::WriteWhole(path, "a longer first content");
    EXPECT_EQ(ModeOf(path), 0600u);
    chmod(path.c_str(), 0644);
    Files::WriteWhole(path, "short");
    EXPECT_EQ(Files::ReadAll(path), "short");
    EXPECT_EQ(ModeOf(path), 0600u) << "an existing file is made private too";
    // WriteWhole does not create missing folders, unlike WriteExport.
    EXPECT_THROW(Files::WriteWhole(dir_ / "missing/f", "x"), std::system_error);
}

TEST_F(PrivateFiles, ReplaceWholeGoesThroughATemporaryFile) {
    const std::string path = dir_ / "tarrow.json";
    Files::ReplaceWhole(path, std::string(100000, 'a'));
    Files::ReplaceWhole(path, "new");
    EXPECT_EQ(Files::ReadAll(path), "new");
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(NamesIn(dir_.Path()), std::vector<std::string>{"tarrow.json"});

    // A target that cannot be replaced keeps its content, and no temporary file is left.
    const std::string folder = dir_ / "taken";
    // A file cannot take the place of a folder, which makes the replacement fail at the target.
    Files::CreatePrivateFolder(folder + "/inside");
    EXPECT_THROW(Files::ReplaceWhole(folder, "x"), std::system_error);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
    EXPECT_EQ(NamesIn(dir_.Path()), (std::vector<std::string>{"taken", "tarrow.json"}));
}

// Links planted where a temporary file or the target used to be are never written through:
// the file they point at keeps its content.
TEST_F(PrivateFiles, PlantedLinksAreNotWrittenThrough) {
    const std::string victim = dir_ / "victim";
    Tarrow::Test::WriteFile(victim, "keep");
    const std::string store = dir_ / "tarrow.json";
    // The link sits at the target name plus ".tmp", and a write that followed it would overwrite
    // the victim.
    std::filesystem::create_symlink(victim, store + ".tmp");
    Files::ReplaceWhole(store, "store");
    // Had the planted link itself been moved onto the store's name, this second write would reach
    // the victim through it.
    Files::WriteWhole(store, "store again");
    EXPECT_EQ(Files::ReadAll(store), "store again");

    const std::string report = dir_ / "report.html";
    std::filesystem::create_symlink(victim, report);
    Files::WriteExport(report, "<html>");
    EXPECT_FALSE(std::filesystem::is_symlink(report)) << "the link itself is replaced";
    EXPECT_EQ(Files::ReadAll(report), "<html>");
    EXPECT_EQ(Files::ReadAll(victim), "keep");
}

TEST_F(PrivateFiles, ANameNearTheLimitIsWrittenToo) {
    // The name has 254 bytes, and common file systems allow 255. Adding ".tmp" would make 258, so
    // a temporary name cannot simply be the full name with a suffix.
    const std::string path = dir_ / (std::string(250, 'n') + ".csv");
    Files::WriteExport(path, "x");
    Files::ReplaceWhole(path, "y");
    EXPECT_EQ(Files::ReadAll(path), "y");
    EXPECT_EQ(NamesIn(dir_.Path()).size(), 1u) << "no temporary file is left";
}

TEST_F(PrivateFiles, WriteExportKeepsTheModeAndTheOldFileOnFailure) {
    const std::string path = dir_ / "out/sub/pages.csv";
    Files::WriteExport(path, "a,b\n");
    EXPECT_EQ(ModeOf(path), 0666u) << "a new export gets 0666 less the umask, here 0";
    chmod(path.c_str(), 0640);
    Files::WriteExport(path, "c,d\n");
    EXPECT_EQ(ModeOf(path), 0640u) << "a replaced export keeps the mode the user gave it";
    EXPECT_EQ(NamesIn(dir_ / "out/sub"), std::vector<std::string>{"pages.csv"});

    // A folder that takes no new file: the write fails and the old export stays whole.
    if (geteuid() != 0) {
        // Mode 0500 forbids new names, yet the existing file could still be opened for writing.
        // The expected failure therefore shows that an export is not written in place.
        chmod((dir_ / "out/sub").c_str(), 0500);
        EXPECT_THROW(Files::WriteExport(path, "lost"), std::system_error);
        // Write permission comes back so that the folder can be emptied afterwards.
        chmod((dir_ / "out/sub").c_str(), 0700);
        EXPECT_EQ(Files::ReadAll(path), "c,d\n");
    }
}

TEST_F(PrivateFiles, ReadAllFailsForWhatIsNoReadableFile) {
    Files::WriteWhole(dir_ / "empty", "");
    EXPECT_EQ(Files::ReadAll(dir_ / "empty"), "");
    // The exception is caught by hand because its code and text matter: the message must contain
    // the path.
    try {
        Files::ReadAll(dir_ / "missing");
        FAIL() << "a missing file must fail";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
    }
    // On Linux a folder can be opened for reading and fails only when it is read, so that later
    // error has to be reported too.
    EXPECT_THROW(Files::ReadAll(dir_.Path()), std::system_error);
}
