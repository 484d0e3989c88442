#pragma once
// The user's home folder and the data folder that holds every file the program keeps.
// Both are worked out anew at every call; reading them creates nothing.

#include <functional>
#include <optional>
#include <string>

namespace Tarrow::Core::Paths {

// Where the folders are found: the running system by default, a table in tests.
struct System {
    // The value of an environment variable; none when it is not set.
    std::function<std::optional<std::string>(const char* name)> Env;
    // The home folder that the account database names for the current user; none when none.
    std::function<std::optional<std::string>()> AccountHome;
};
const System& Running();

// The user-profile folder, else the variable HOME (even when empty), else ".".
std::string Home(const System& system = Running());
// The local application-data folder, else .local/share under Home, plus "Quenmark".
std::string Data(const System& system = Running());

// Creates the data folder when it is missing (mode 0700) and returns its path. An existing
// folder of the user's with a looser mode is set to 0700; a link in its place, or a folder of
// another user, is refused: throws std::runtime_error with a message naming it.
std::string EnsureData();

// Joins two parts with the path separator; an empty first part leaves the second alone.
std::string Join(const std::string& a, const std::string& b);

}  // namespace Tarrow::Core::Paths
