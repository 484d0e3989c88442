#pragma once
// The installation's settings: "settings.json" in the data folder, read at first use and
// never written by the program. A missing or unreadable file means the defaults.

#include <tsl/ordered_map.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core {

struct Settings {
    std::vector<std::string> OperatorIps;      // the owner's own client addresses
    std::vector<std::string> ToolingIps;       // the owner's tooling egress addresses
    std::vector<std::string> ScannerPrefixes;  // address prefixes of known walkers and scanners
    std::string RangeListHost = "openai.com";  // serves the answer-time agent's range list
    tsl::ordered_map<std::string, std::string> DisplayNames;  // host to display name
    std::string ReleaseNotesUrl;

    // Reads the JSON text of a settings file; members that are missing or of another kind
    // keep their defaults.
    static Settings FromJson(std::string_view text);

    // The settings in force. Until Set or EnsureLoaded is called these are the defaults.
    static std::shared_ptr<const Settings> Current();
    // Replaces the settings in force (tests, and the application after reading them).
    static void Set(Settings s);
    // Reads folder/settings.json once, unless settings were already set or loaded.
    static void EnsureLoaded(const std::string& folder);
    // Back to the defaults, and the next EnsureLoaded reads the file again (tests).
    static void Reset();
    // When EnsureLoaded found a settings file that exists but does not read (no regular file,
    // unreadable, not a JSON object): a sentence naming it. None otherwise.
    static std::optional<std::string> UnreadableNote();
};

}  // namespace Tarrow::Core
