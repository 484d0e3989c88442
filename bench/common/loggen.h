#pragma once
// Synthetic access logs in the combined log format for benchmarks: a seeded mix of browsers
// (pages with their assets and the pixel, arriving from search, social and answer engines),
// search and training crawlers, answer-time agents in and outside their ranges, Google AI
// Overview fetches, swarms of unnamed fetchers, tooling, HEAD and POST lines and broken
// lines. The same options always give the same bytes.

#include <cstdint>
#include <memory>
#include <string>

namespace Tarrow::Bench {

// Relative weights of the kinds of visit; a visit writes one line or several.
struct Mix {
    double Browsers = 0;          // a page, its assets and the pixel, sometimes a second page
    double SearchCrawlers = 0;    // Googlebot, bingbot, Applebot, YandexBot, DuckDuckBot, PetalBot
    double TrainingCrawlers = 0;  // GPTBot, ClaudeBot, CCBot, Bytespider, Amazonbot, ...
    double AnswerAgents = 0;      // ChatGPT-User, Perplexity-User, Claude-User, DuckAssistBot
    double GoogleAio = 0;         // page fetches from Google's ranges with a google referrer
    double Swarms = 0;            // one page fetched by many addresses, no assets
    double Tooling = 0;           // curl, python-requests and other tools
    double OtherMethods = 0;      // HEAD, POST and OPTIONS lines, probes for admin pages
    double Malformed = 0;         // lines of another shape, unreadable times, broken UTF-8

    static Mix Realistic();
    static Mix BrowsersOnly();   // no crawler, agent or tooling traffic at all
    static Mix CitationsOnly();  // answer-time agents only: every line a citation
};

struct LogOptions {
    int64_t Lines = 100000;
    uint64_t Seed = 1;
    Mix Traffic = Mix::Realistic();
    std::string Host = "example.com";  // the property; its pages are linked as https://www.<host>/...
    int64_t Start = 1714521600;        // UTC time of the first line, seconds since 1970 (2024-05-01)
    int OffsetMinutes = -420;          // zone offset written in the lines: -0700; 0 writes +0000
    double LinesPerSecond = 12;        // mean rate at which the clock advances
    int Pages = 3000;                  // distinct pages of the site
};

// Makes the lines one at a time, so that logs of any size can be streamed.
class LogGenerator {
public:
    explicit LogGenerator(const LogOptions& options);
    ~LogGenerator();
    LogGenerator(const LogGenerator&) = delete;
    LogGenerator& operator=(const LogGenerator&) = delete;

    // Appends the next line and its '\n' to out; false once all lines have been made.
    bool Next(std::string& out);
    int64_t Made() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The whole log as one text (for small logs).
std::string MakeLog(const LogOptions& options);

// Writes the log to path, compressed as one gzip member (zlib level 6) when gzip is true.
// Returns the size of the uncompressed text. Throws std::runtime_error on failure.
uint64_t WriteLog(const std::string& path, const LogOptions& options, bool gzip);

}  // namespace Tarrow::Bench
