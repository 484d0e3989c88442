// The data folder shared with other windows and the files a scan is given that are no files.

#include "core/base/files.h"
#include "core/base/folder_lock.h"
#include "core/base/settings.h"
#include "core/facade/api.h"
#include "core/store/paths.h"
#include "core/store/store.h"
#include "engine/log_lines.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

using namespace Tarrow::Core;
using namespace Tarrow::Test;
using namespace std::chrono_literals;

namespace {

// Writes a log of two lines. The referrer of the second names alpha.example, the one host that a
// scan of this log reports.
std::string Log(const TempDir& dir, const std::string& name) {
    const std::string text = LogLine{.target = "/a", .agent = kGptBot}.Text() +
                             LogLine{.target = "/x.css", .ref = "https://alpha.example/"}.Text();
    WriteFile(dir / name, text);
    return dir / name;
}

}  // namespace

TEST(DataFolder, PipesDevicesAndSocketsAreLeftOutUnreadWithANote) {
    DataHome home;
    TempDir dir;
    const std::string log = Log(dir, "good.log");
    const std::string pipe = dir / "access.log";
    const std::string sheet = dir / "Pages.csv";
    const std::string archive = dir / "export.zip";
    // The names carry endings that a scan accepts, so the pipes are turned away for what they are
    // and not for how they are named.
    for (const std::string& p : {pipe, sheet, archive}) ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    const std::string zero = dir / "zero.log";
    // The link leads to a device that never reaches an end of file. The note must speak of a
    // device, so the check has to follow the link and judge its target.
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);

    // Nothing writes to the pipes: a reader that opened one blocking would wait for ever.
    const Api::ScanRes res = Api::Scan({pipe, zero, sheet, archive, log});
    // Paths left out do not fail the scan. The good log, given last, is still read, and the notes
    // keep the order in which the paths were passed.
    ASSERT_TRUE(res.Ok) << res.Message;
    EXPECT_EQ(res.Hosts, std::vector<std::string>{"alpha.example"});
    EXPECT_EQ(res.Notes, (std::vector<std::string>{
                             "Left out " + pipe + ": it is a named pipe, not a file.",
                             "Left out " + zero + ": it is a device, not a file.",
                             "Left out " + sheet + ": it is a named pipe, not a file.",
                             "Left out " + archive + ": it is a named pipe, not a file.",
                         }));

    const std::string sitemap = dir / "sitemap.xml";
    ASSERT_EQ(::mkfifo(sitemap.c_str(), 0600), 0);
    // The sitemap calls have no place for a note: one gives no preview and the other an empty
    // text.
    EXPECT_FALSE(Api::PreviewSitemap(sitemap));
    EXPECT_EQ(Api::ReadSitemapText(sitemap), "");
    for (const std::string& p : {pipe, zero}) {
        try {
            (void)Files::ReadAll(p);
            ADD_FAILURE() << p << " was read";
        } catch (const std::system_error& e) {
            // Only the start is compared, because system_error adds the system's own error text
            // after it.
            EXPECT_EQ(std::string(e.what()).rfind(p + " is not a regular file", 0), 0u) << e.what();
        }
    }
}

TEST(DataFolder, AnUnreadableStoreIsNamedInTheStatusUntilASaveKeepsItAside) {
    DataHome home;
    // The folder has to exist before the damaged store can be written into it.
    Paths::EnsureData();
    const std::string path = Store::FilePath();
    WriteFile(path, "QMV1 sealed elsewhere, or just damaged");
    Api::StatusRes status = Api::Status();
    ASSERT_TRUE(status.Ok) << status.Message;
    EXPECT_TRUE(status.Sites.empty());
    ASSERT_EQ(status.Notes.size(), 1u);
    // The note gives both the path of the store and the start of the name it will be kept under.
    EXPECT_NE(status.Notes[0].find("The store file " + path + " could not be read"), std::string::npos);
    EXPECT_NE(status.Notes[0].find(path + ".unreadable-"), std::string::npos);

    // The property was never stored, yet the call still saves. That save moves the damaged file
    // aside and puts a readable store in its place, so the next status has no note.
    Api::RemoveProperty("gone.example");  // a save
    EXPECT_TRUE(Api::Status().Notes.empty());
    // Only the start of the new name is known here, so the folder is searched for it.
    bool aside = false;
    for (const auto& e : std::filesystem::directory_iterator(home.Data()))
        aside |= e.path().filename().string().rfind("tarrow.json.unreadable-", 0) == 0;
    EXPECT_TRUE(aside);
}

TEST(DataFolder, UnreadableSettingsAreNamedInTheStatus) {
    DataHome home;
    Settings::Reset();
    const std::string path = Paths::Join(Paths::EnsureData(), "settings.json");
    // The comma after the only address makes this invalid JSON; the text written further down
    // differs in nothing else.
    WriteFile(path, "{\"operator_ips\": [\"198.51.100.1\",]}");
    const Api::StatusRes status = Api::Status();
    ASSERT_EQ(status.Notes.size(), 1u);
    EXPECT_EQ(status.Notes[0].rfind("The settings file " + path + " could not be read;", 0), 0u) << status.Notes[0];
    // Settings are dropped before the good text is written, so that the next status works from the
    // new file.
    Settings::Reset();
    WriteFile(path, "{\"operator_ips\": [\"198.51.100.1\"]}");
    EXPECT_TRUE(Api::Status().Notes.empty());
    Settings::Reset();
}

TEST(DataFolder, AScanThatCannotGetTheFolderFromAnotherWindowFailsWithAMessage) {
    DataHome home;
    TempDir dir;
    const std::string log = Log(dir, "good.log");
    // Another window holds the data folder's lock through a descriptor of its own.
    const int other = ::open(Paths::EnsureData().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    // The short limits make the scan give up after a fraction of a second. They are process-wide
    // and are put back before the first check.
    Files::FolderLock::SetPatience(20ms, 300ms);
    const Api::ScanRes res = Api::Scan({log});
    Files::FolderLock::SetPatience(3000ms, 30000ms);
    ::close(other);
    EXPECT_FALSE(res.Ok);
    EXPECT_EQ(res.Message, Files::kLockGaveUp);
    // The scan that gave up has written no store at all. Closing the descriptor above released the
    // lock, which is why the next scan succeeds.
    EXPECT_FALSE(Exists(Store::FilePath()));
    // Once the other window is done, the same scan goes through.
    EXPECT_TRUE(Api::Scan({log}).Ok);
    EXPECT_TRUE(Exists(Store::FilePath()));
}
