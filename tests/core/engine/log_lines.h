/*
 * Supplies user agents and a line record whose defaults already form a browser's page fetch, so a
 * test sets just the fields it is about.
 */
#pragma once
// Builds combined-format log lines for the engine's tests.

#include <string>

namespace Tarrow::Test {

inline constexpr const char* kBrowser =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";
inline constexpr const char* kGptBot = "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2)";
inline constexpr const char* kChatGptUser = "Mozilla/5.0 (compatible; ChatGPT-User/1.0; +https://openai.com/bot)";

// Designated initialisers in the tests need this to stay an aggregate and must follow its field
// order.
struct LogLine {
    std::string ip = "203.0.113.7";
    std::string time = "01/May/2024:13:45:00 +0000";
    std::string method = "GET";
    std::string target = "/";
    std::string status = "200";
    std::string ref = "-";
    std::string agent = kBrowser;

    // Nothing is escaped: a quote in a field changes the line's shape.
    std::string Text() const {
        return ip + " - - [" + time + "] \"" + method + " " + target + " HTTP/1.1\" " + status + " 512 \"" + ref +
               "\" \"" + agent + "\"\n";
    }
};

}  // namespace Tarrow::Test
