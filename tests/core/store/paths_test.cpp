#include "core/store/paths.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

using namespace Tarrow::Core;

namespace {

// A system with the given environment variables and account home; none of them when absent.
Paths::System Fake(std::map<std::string, std::string> env, std::optional<std::string> account) {
    return {[env](const char* name) -> std::optional<std::string> {
                const auto it = env.find(name);
                if (it == env.end()) return std::nullopt;
                return it->second;
            },
            [account] { return account; }};
}

}  // namespace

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

    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Paths::Data(), home.Path() + "/home/.local/share/Quenmark");
}

TEST(Paths, EnsureDataCreatesAPrivateFolder) {
    Tarrow::Test::DataHome home;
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
