/*
 * Checks how the home and data folders are chosen and how the data folder is made ready for use.
 * The choice is tested twice, against a made-up system passed in as two functions and against the
 * real environment. The remaining tests work on a real folder below a temporary home, because
 * mode, owner and links can only be seen on disk. Asking for the folder leaves the disk alone;
 * only the ensuring call creates, tightens or refuses it.
 */
#include "core/store/paths.h"
#include "core/store/store.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <map>

using namespace Tarrow::Core;

namespace {

// A system with the given environment variables and account home; none of them when absent.
Paths::System Fake(std::map<std::string, std::string> env, std::optional<std::string> account) {
    // Both lambdas hold copies, so the returned system stays usable after the arguments are gone.
    // A name that is missing gives no value, while one set to "" gives an empty text; the
    // fallbacks tell these apart.
    return {[env](const char* name) -> std::optional<std::string> {
                const auto it = env.find(name);
                if (it == env.end()) return std::nullopt;
                return it->second;
            },
            [account] { return account; }};
}

}  // namespace

// An empty HOME falls through to the account's home, as a missing one does. They differ when there
// is no account home either: an empty HOME yields "", and the data path is then relative without a
// leading slash, while a missing HOME yields ".". An empty app-data variable counts as missing. A
// trailing slash stays in the home but is not doubled in the data path.
TEST(Paths, FallbacksOfHomeAndData) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::optional<std::string> account;
        std::string home, data;
    };
    const Case cases[] = {
        {"all named", {{"HOME", "/h"}, {"XDG_DATA_HOME", "/x"}}, "/acct", "/h", "/x/Quenmark"},
        {"no app-data folder", {{"HOME", "/h"}}, "/acct", "/h", "/h/.local/share/Quenmark"},
        {"empty app-data folder",
         {{"HOME", "/h"}, {"XDG_DATA_HOME", ""}},
         "/acct",
         "/h",
         "/h/.local/share/Quenmark"},
        {"app-data folder with a slash", {{"HOME", "/h"}, {"XDG_DATA_HOME", "/x/"}}, {}, "/h", "/x/Quenmark"},
        {"home with a slash", {{"HOME", "/h/"}}, {}, "/h/", "/h/.local/share/Quenmark"},
        {"no HOME: the account's home", {}, "/acct", "/acct", "/acct/.local/share/Quenmark"},
        {"empty HOME: the account's home", {{"HOME", ""}}, "/acct", "/acct", "/acct/.local/share/Quenmark"},
        {"empty HOME, empty account home", {{"HOME", ""}}, "", "", ".local/share/Quenmark"},
        {"empty HOME, no account home", {{"HOME", ""}}, {}, "", ".local/share/Quenmark"},
        {"nothing at all", {}, {}, ".", "./.local/share/Quenmark"},
        {"nothing but the app-data folder", {{"XDG_DATA_HOME", "/x"}}, {}, ".", "/x/Quenmark"},
    };
    for (const Case& c : cases) {
        const Paths::System system = Fake(c.env, c.account);
        EXPECT_EQ(Paths::Home(system), c.home) << c.what;
        EXPECT_EQ(Paths::Data(system), c.data) << c.what;
    }
}

TEST(Paths, RunningSystemReadsTheEnvironment) {
    Tarrow::Test::DataHome home;
    EXPECT_EQ(Paths::Home(), home.Path() + "/home");
    EXPECT_EQ(Paths::Data(), home.Data());
    EXPECT_FALSE(Tarrow::Test::Exists(home.Data())) << "reading the folder creates nothing";

    // The answer must change within the same process, so a folder remembered from the calls above
    // would fail here.
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Paths::Data(), home.Path() + "/home/.local/share/Quenmark");
}

TEST(Paths, EnsureDataCreatesAPrivateFolder) {
    Tarrow::Test::DataHome home;
    // With no mask, the mode on disk is the one the code asked for. Under a mask of 077 even a
    // folder requested as 0777 would come out as 0700 and the check would prove nothing. The mask
    // belongs to the whole process, so it is put back right after the call.
    const mode_t old = umask(0);
    const std::string folder = Paths::EnsureData();
    umask(old);
    EXPECT_EQ(folder, home.Data());
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(Paths::EnsureData(), folder) << "an existing folder is fine";
}

// Three states of the same path are tried in turn, and each step clears away what the one before
// left there.
TEST(Paths, EnsureDataTightensALooseFolderOfOursAndRefusesALinkOrAnotherUsersFolder) {
    Tarrow::Test::DataHome home;
    const std::string data = home.Data();

    std::filesystem::create_directories(data);
    // The mode is set explicitly because the one from creation depends on the mask of whoever runs
    // the test.
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
    EXPECT_EQ(Paths::EnsureData(), data);
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A link planted in the folder's place: refused, and nothing lands where it leads.
    std::filesystem::remove_all(data);
    Tarrow::Test::TempDir elsewhere;
    ASSERT_EQ(::symlink(elsewhere.Path().c_str(), data.c_str()), 0);
    try {
        Paths::EnsureData();
        ADD_FAILURE() << "a linked data folder was used";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The data folder " + data + " is a link; it is not used, so that nothing is written where it leads.");
    }
    // Saving goes through the same check but reports it differently: it returns false and hands
    // the reason back as text instead of letting the exception out.
    TarrowDoc doc = Store::Blank();
    std::string why;
    EXPECT_FALSE(Store::Save(doc, &why));
    EXPECT_NE(why.find("is a link"), std::string::npos) << why;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));

    // Another user's folder: only root can make one here.
    ASSERT_EQ(::unlink(data.c_str()), 0);
    std::filesystem::create_directories(data);
    // The owner change is tried only as root. Otherwise the test is skipped from here on, after
    // the checks above have already run.
    if (::geteuid() != 0 || ::chown(data.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to chown";
    try {
        Paths::EnsureData();
        ADD_FAILURE() << "another user's data folder was used";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("The data folder " + data + " belongs to another user"),
                  std::string::npos);
    }
}
