/*
 * Generates synthetic web server access logs, one line at a time, either into a string or into a
 * plain or gzip file. State holds the simulation: StartVisit picks a kind of visit by weight, the
 * visit methods build a Session with its list of requests, and Schedule puts it among the ready or
 * the waiting sessions. Next advances the clock, picks a ready session at random and has Write
 * append its next request, so lines of different visitors interleave as on a live server. Waiting
 * is measured in lines made, not in seconds, and the count in made drives both the delays and the
 * end of the log. Random choices come from one seeded generator or from hashes, so the order of
 * the draws is part of the output.
 */
#include "common/loggen.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace Tarrow::Bench {

// The weights are relative and need not add up to 100. They sum to 88.3 here, so browsers start
// about 34% of the visits. They count visits rather than lines: one swarm visit writes at least 8
// lines, one malformed visit a single line.
Mix Mix::Realistic() {
    Mix m;
    m.Browsers = 30;
    m.SearchCrawlers = 20;
    m.TrainingCrawlers = 18;
    m.AnswerAgents = 6;
    m.GoogleAio = 1.5;
    m.Swarms = 0.3;
    m.Tooling = 5;
    m.OtherMethods = 6;
    m.Malformed = 1.5;
    return m;
}

Mix Mix::BrowsersOnly() {
    Mix m;
    m.Browsers = 1;
    return m;
}

// The log still holds some browser lines, because AnswerVisit sometimes starts a browser visit to
// the same page first.
Mix Mix::CitationsOnly() {
    Mix m;
    m.AnswerAgents = 1;
    return m;
}

namespace {

// Draws made by hand from the engine's raw bits, so that the bytes do not depend on how a
// standard library implements its distributions.
class Rng {
public:
    explicit Rng(uint64_t seed) : g_(seed) {}
    uint64_t Bits() { return g_(); }
    // Takes the high half of a 128-bit product, which scales the draw into 0 to n - 1 without a
    // division: for n = 10 a draw of 2^63 gives 5. One draw is used whatever n is, and n = 0 gives
    // 0.
    uint64_t Below(uint64_t n) {
        return static_cast<uint64_t>((static_cast<unsigned __int128>(g_()) * n) >> 64);
    }
    // Both ends are included, so Between(2, 5) can return four values; hi must not be below lo.
    int Between(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<uint64_t>(hi - lo + 1))); }
    // Keeps the top 53 bits, as many as a double holds exactly, so the result can be 0 but stays
    // below 1. PickPage and the logarithm in Next both depend on that upper bound.
    double Unit() { return static_cast<double>(g_() >> 11) * 0x1.0p-53; }
    bool Chance(double p) { return Unit() < p; }
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(N)];
    }

private:
    std::mt19937_64 g_;
};

// A stateless hash: the same input gives the same output and no draw is taken from Rng. That is
// what lets page paths and visitor identities be rebuilt from an index instead of being stored.
uint64_t Mix64(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A value with its relative weight; the tables built from it need no fixed total.
template <typename T>
struct Weighted {
    T value;
    double weight;
};

// An item drawn with probability proportional to weight(item).
template <typename T, size_t N, typename W>
const T& PickBy(Rng& rng, const T (&items)[N], W weight) {
    double total = 0;
    for (const auto& i : items) total += weight(i);
    // Walks the items while taking their weights off x. With weights 3 and 1, a draw of 0.8 gives
    // x = 3.2; the first item leaves 0.2, which is below 1, so the second is returned. An item of
    // weight zero fails the comparison and is passed over.
    double x = rng.Unit() * total;
    for (const auto& i : items) {
        if (x < weight(i)) return i;
        x -= weight(i);
    }
    // Reached when rounding in the subtractions leaves x at or just above the last weight.
    return items[N - 1];
}

// Returns a reference into the array, so a caller with a local array has to copy the value before
// the array goes away, as PickVisit does by returning a Visit by value.
template <typename T, size_t N>
const T& PickWeighted(Rng& rng, const Weighted<T> (&items)[N]) {
    return PickBy(rng, items, [](const Weighted<T>& i) { return i.weight; }).value;
}

void AppendNum(std::string& out, int64_t v) {
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    out.append(buf, static_cast<size_t>(n));
}

void AppendIp(std::string& out, uint64_t h, const uint8_t* firstOctets, size_t count) {
    AppendNum(out, firstOctets[h % count]);
    out += '.';
    AppendNum(out, static_cast<int64_t>((h >> 8) & 255));
    out += '.';
    AppendNum(out, static_cast<int64_t>((h >> 16) & 255));
    out += '.';
    AppendNum(out, 1 + static_cast<int64_t>((h >> 24) % 254));
}

// Public-looking first octets that keep clear of the answer engines' and Google's ranges.
constexpr uint8_t kVisitorOctets[] = {23,  24,  31,  37,  45,  46,  50,  62,  67,  68,  73,  76,  77,
                                      78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,
                                      91,  92,  93,  94,  95,  98,  99,  109, 112, 115, 122, 151, 173,
                                      174, 176, 178, 185, 188, 190, 195, 197, 201, 203, 212, 213, 217};

std::string VisitorIp(uint64_t h) {
    std::string s;
    // One hash in ten becomes an IPv6 address. The test needs an even h, and SwarmVisit relies on
    // that: it sets the lowest bit to get IPv4 addresses.
    if (h % 10 == 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "2a02:%x:%x:%x::%x", static_cast<unsigned>((h >> 8) & 0xffff),
                      static_cast<unsigned>((h >> 24) & 0xffff), static_cast<unsigned>((h >> 40) & 0xffff),
                      static_cast<unsigned>((h >> 52) & 0xfff) + 1);
        return buf;
    }
    // The shift moves past the lowest bits, which have partly been used up by the test above.
    AppendIp(s, h >> 4, kVisitorOctets, std::size(kVisitorOctets));
    return s;
}

// An address inside a network given as its first three octets (a /24) or two (a /16).
std::string InNet(Rng& rng, const char* prefix, int octets) {
    std::string s = prefix;
    // With two octets given, the third is drawn as well: "114.119" becomes 114.119.x.y, while
    // "66.249.66" gets just its last octet. The octets argument must agree with the number of
    // octets in prefix, or the address comes out with the wrong length.
    if (octets == 2) {
        s += '.';
        AppendNum(s, static_cast<int64_t>(rng.Below(256)));
    }
    s += '.';
    AppendNum(s, 1 + static_cast<int64_t>(rng.Below(254)));
    return s;
}

// Repeated entries are deliberate weights, since VisitorAgent picks evenly by index. The order
// matters too: AioVisit, OtherVisit and MalformedVisit use fixed positions, for example 5 for
// Chrome on Android and 2 for Safari on a Mac.
constexpr const char* kTopAgents[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4.1 "
    "Safari/605.1.15",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.4.1 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.4.1 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Mobile "
    "Safari/537.36",
    "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Mobile "
    "Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:125.0) Gecko/20100101 Firefox/125.0",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/123.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
    "Safari/537.36 Edg/124.0.0.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (iPad; CPU OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "CriOS/124.0.6367.88 "
    "Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (Linux; Android 14; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/24.0 "
    "Chrome/117.0.0.0 Mobile Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:125.0) Gecko/20100101 Firefox/125.0",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/123.0.0.0 "
    "Safari/537.36 OPR/109.0.0.0",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 16_7_8 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/16.6 Mobile/15E148 Safari/604.1",
};

constexpr const char* kDevices[] = {"SM-G991B", "SM-A546B", "Pixel 7",   "Pixel 8 Pro", "M2101K6G",
                                    "CPH2451",  "moto g54", "22101316G", "SM-A145R",    "RMX3630",
                                    "V2207",    "SM-S911B", "Pixel 6a",  "2201117TY",   "SM-A536B"};

// The long tail: versioned agents seen once or a few times in a log.
std::string TailAgent(uint64_t h) {
    char buf[256];
    // Versions run from 100 to 125, builds from 4000 to 6499 and patches from 0 to 199. That gives
    // about 13 million combinations for the desktop form alone, so repeats are rare.
    const unsigned major = 100 + static_cast<unsigned>(h % 26);
    const unsigned build = 4000 + static_cast<unsigned>((h >> 8) % 2500);
    const unsigned patch = static_cast<unsigned>((h >> 20) % 200);
    switch ((h >> 32) % 3) {
        case 0:
            std::snprintf(buf, sizeof buf,
                          "Mozilla/5.0 (Linux; Android %u; %s) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/%u.0.%u.%u Mobile Safari/537.36",
                          9 + static_cast<unsigned>((h >> 40) % 6), kDevices[(h >> 44) % std::size(kDevices)],
                          major, build, patch);
            break;
        case 1:
            std::snprintf(buf, sizeof buf,
                          "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/%u.0.%u.%u Safari/537.36",
                          major, build, patch);
            break;
        // Covers the remainder 2: an in-app browser on an iPhone, whose app version is 400 above
        // the drawn major version, so 500 to 525.
        default:
            std::snprintf(
                buf, sizeof buf,
                "Mozilla/5.0 (iPhone; CPU iPhone OS %u_%u like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
                "like Gecko) Mobile/15E148 [FBAN/FBIOS;FBAV/%u.0.0.%u.%u]",
                15 + static_cast<unsigned>((h >> 40) % 3), static_cast<unsigned>((h >> 44) % 8), 400 + major,
                build % 100, patch);
            break;
    }
    return buf;
}

// About 8% of visitors get a rare agent and the others share the short list. The hash is mixed
// again for the rare ones because h has just been restricted by the test, and TailAgent should see
// bits that are not tied to it.
std::string VisitorAgent(uint64_t h) {
    if (h % 100 < 8) return TailAgent(Mix64(h));
    return kTopAgents[(h >> 8) % std::size(kTopAgents)];
}

constexpr const char* kWords[] = {
    "access",    "log",    "guide",    "how",       "to",      "build",   "fast",    "search",  "engine",
    "rank",      "pages",  "content",  "seo",       "ai",      "answers", "crawler", "traffic", "report",
    "tips",      "best",   "tools",    "review",    "pricing", "setup",   "nginx",   "apache",  "cache",
    "images",    "speed",  "core",     "vitals",    "sitemap", "robots",  "schema",  "markup",  "links",
    "backlinks", "audit",  "keyword",  "research",  "local",   "mobile",  "first",   "index",   "google",
    "update",    "march",  "2024",     "checklist", "why",     "your",    "site",    "is",      "slow",
    "fix",       "errors", "redirect", "canonical", "tags",    "meta",    "title",   "writing", "strategy",
    "case",      "study"};

// The repeated "/blog/" gives the blog three sevenths of the generated pages.
constexpr const char* kSections[] = {"/blog/",   "/blog/",     "/blog/",     "/docs/",
                                     "/guides/", "/products/", "/news/2024/"};

// Escapes a path for a query value, as the pixel's script sends it.
std::string QueryEscape(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a byte above 127 held in a signed char would give a negative
    // index into hex. A slash is escaped too, so "/docs/" becomes "%2Fdocs%2F".
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Tells Write how to spoil a line. BrokenUtf8 takes the ordinary path there, since its bad bytes
// sit in the session's agent, and MalformedVisit turns Quoted back into Normal before the request
// is stored.
enum class Shape : uint8_t {
    Normal,
    TlsJunk,
    NoRequest,
    Truncated,
    Garbage,
    Empty,
    BadTime,
    BrokenUtf8,
    Quoted
};

// One log line to be. The defaults describe a plain successful GET without a referrer, so the
// visit methods set just what differs. The method is a bare pointer and must refer to text that
// outlives the request, such as a literal.
struct Req {
    Shape shape = Shape::Normal;
    const char* method = "GET";
    std::string target;
    int status = 200;
    // For a Truncated request this is also the length in bytes at which Write cuts the line.
    int64_t size = 0;  // 0 is written "-"
    std::string referrer = "-";
    std::string ip;  // empty: the session's
};

// One client's run of requests, written strictly in order while other sessions' lines fall in
// between. A session in the ready list has next below reqs.size(), and it is removed as soon as
// its last request is written.
struct Session {
    std::string ip, agent;
    const char* proto = "HTTP/1.1";
    std::vector<Req> reqs;
    size_t next = 0;
    int64_t readyAt = 0;  // number of lines made before it may write
};

enum class Visit : uint8_t { Browser, Search, Training, Answer, Aio, Swarm, Tooling, Other, Malformed };

// A crawler and the network it comes from. The octets value says how many octets net holds and is
// passed to InNet with it; the weight is relative to the other rows of the same table.
struct Bot {
    const char* agent;
    const char* net;  // first octets of its addresses
    int octets;
    double weight;
};

// The first two rows carry 60 of the total weight of 98, so roughly 61% of search crawler visits
// use a Googlebot agent.
constexpr Bot kSearchBots[] = {
    {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", "66.249.66", 3, 30},
    {"Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/124.0.6367.201 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
     "+http://www.google.com/bot.html)",
     "66.249.68", 3, 30},
    {"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", "40.77.167", 3, 12},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; bingbot/2.0; "
     "+http://www.bing.com/bingbot.htm) "
     "Chrome/116.0.1938.76 Safari/537.36",
     "157.55.39", 3, 8},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_5) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/13.1.1 "
     "Safari/605.1.15 (Applebot/0.1; +http://www.apple.com/go/applebot)",
     "17.241.219", 3, 6},
    {"Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)", "5.255.231", 3, 5},
    {"DuckDuckBot/1.1; (+http://duckduckgo.com/duckduckbot.html)", "20.191.45", 3, 3},
    {"Mozilla/5.0 (compatible; PetalBot;+https://webmaster.petalsearch.com/site/petalbot)", "114.119", 2, 4},
};

constexpr Bot kTrainingBots[] = {
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; +https://openai.com/gptbot)",
     "20.171.207", 3, 25},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ClaudeBot/1.0; "
     "+claudebot@anthropic.com)",
     "216.73.216", 3, 20},
    {"CCBot/2.0 (https://commoncrawl.org/faq/)", "44.192", 2, 8},
    {"Mozilla/5.0 (Linux; Android 5.0) AppleWebKit/537.36 (KHTML, like Gecko) Mobile Safari/537.36 "
     "(compatible; "
     "Bytespider; spider-feedback@bytedance.com)",
     "47.128", 2, 12},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; Amazonbot/0.1; "
     "+https://developer.amazon.com/support/amazonbot) Chrome/119.0.6045.214 Safari/537.36",
     "52.70", 2, 10},
    {"meta-externalagent/1.1 (+https://developers.facebook.com/docs/sharing/webmasters/crawler)", "57.141.0",
     3, 10},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; PerplexityBot/1.0; "
     "+https://perplexity.ai/perplexitybot)",
     "54.90", 2, 5},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; OAI-SearchBot/1.0; "
     "+https://openai.com/searchbot",
     "20.42.10", 3, 5},
    {"Mozilla/5.0 (compatible; Diffbot/0.1; +http://www.diffbot.com)", "35.208", 2, 1},
    {"Mozilla/5.0 (compatible; ImagesiftBot; +imagesift.com)", "107.23", 2, 2},
    {"Mozilla/5.0 (compatible; Timpibot/0.8; +http://www.timpi.io)", "5.161", 2, 1},
};

constexpr const char* kChatGptUser =
    "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; ChatGPT-User/1.0; "
    "+https://openai.com/bot";
constexpr const char* kPerplexityUser =
    "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; Perplexity-User/1.0; "
    "+https://perplexity.ai/perplexity-user)";
constexpr const char* kClaudeUser =
    "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; Claude-User/1.0; "
    "+Claude-User@anthropic.com)";
constexpr const char* kDuckAssist = "DuckAssistBot/1.2; (+http://duckduckgo.com/duckassistbot.html)";

// A few of the published /28 networks of ChatGPT's answer-time agent.
constexpr const char* kChatGptNets[] = {"23.98.179",  "13.65.138", "40.84.181",
                                        "52.255.111", "20.97.189", "74.7.36"};
// Inside Perplexity's fixed answer-time ranges.
constexpr const char* kPerplexityIps[] = {"18.97.43.81",   "18.97.43.84",    "18.97.9.98",   "18.97.9.101",
                                          "18.97.1.229",   "107.20.236.150", "3.224.62.45",  "18.210.92.235",
                                          "3.222.232.239", "3.211.124.183",  "3.231.139.107"};

constexpr const char* kToolAgents[] = {"curl/8.5.0",         "curl/7.88.1",        "python-requests/2.31.0",
                                       "Python-urllib/3.11", "Go-http-client/1.1", "Go-http-client/2.0",
                                       "axios/1.6.7",        "Dart/3.3 (dart:io)", "Wget/1.21.3"};

}  // namespace

// Holds everything that changes between two calls of Next. The options are copied in, so the
// caller's object need not outlive the generator.
struct LogGenerator::State {
    LogOptions o;
    Rng rng;
    std::string siteUrl;  // https://www.<host>
    std::vector<std::string> pages;
    // One flag per possible visitor, set on the first visit. The index is the whole identity,
    // because NewBrowser derives address, agent and protocol from it.
    std::vector<uint8_t> seenVisitor;
    // Next keeps at least four sessions here while it picks, which is what makes the lines of
    // several visits mix.
    std::vector<Session> ready;
    // Sessions that may not write before made reaches their readyAt.
    std::vector<Session> waiting;
    int64_t made = 0;
    double clock = 0;  // seconds after Start
    // The second that timeText was formatted for; -1 means that nothing has been formatted yet.
    int64_t timeSecond = -1;
    std::string timeText;
    double mixTotal = 0;

    explicit State(const LogOptions& options) : o(options), rng(options.Seed) {
        siteUrl = "https://www." + o.Host;
        // At least eight pages, so that four or more generated articles follow the four fixed
        // ones.
        const int n = std::max(o.Pages, 8);
        pages = {"/", "/about/", "/pricing/", "/contact/"};
        for (int i = static_cast<int>(pages.size()); i < n; ++i) {
            // The path depends on i alone, not on the seed, so logs with different seeds share the
            // same site. The number appended at the end keeps paths unique even when two pages
            // draw the same section and words.
            const uint64_t h = Mix64(static_cast<uint64_t>(i) * 7919 + 13);
            std::string p = kSections[h % std::size(kSections)];
            // Two to five words, each taken from the hash at a shift six bits further on.
            const int words = 2 + static_cast<int>((h >> 8) % 4);
            for (int w = 0; w < words; ++w) {
                if (w) p += '-';
                p += kWords[(h >> (12 + 6 * w)) % std::size(kWords)];
            }
            p += '-';
            AppendNum(p, i);
            p += '/';
            pages.push_back(std::move(p));
        }
        // The visitor pool grows with the log so that repeat visits stay plausible: 1,200,000
        // lines give 100,000 visitors. The clamp keeps it between 2,000 and 400,000, so it is not
        // empty even for a log of zero lines.
        seenVisitor.assign(static_cast<size_t>(std::clamp<int64_t>(o.Lines / 12, 2000, 400000)), 0);
        const Mix& m = o.Traffic;
        mixTotal = m.Browsers + m.SearchCrawlers + m.TrainingCrawlers + m.AnswerAgents + m.GoogleAio +
                   m.Swarms + m.Tooling + m.OtherMethods + m.Malformed;
        // Written as a negated comparison so that a NaN total is refused along with zero and
        // negative ones. Without any weight there would be nothing for PickVisit to choose by.
        if (!(mixTotal > 0)) throw std::invalid_argument("the traffic mix has no weight");
    }

    size_t PickPage() {
        // A few pages take most of the traffic.
        const double u = rng.Unit();
        // Cubing u pushes the result towards low indexes: with 1,000 pages, u = 0.5 gives page
        // 125, and the first half of the pages gets about 79% of the picks. Since u is below 1,
        // the index stays inside the list.
        return static_cast<size_t>(static_cast<double>(pages.size()) * u * u * u);
    }
    std::string PageUrl(size_t page) const { return siteUrl + pages[page]; }

    // Turns a delay in seconds into a number of lines at the average rate, rounded down: 300
    // seconds at 10 lines per second are 3,000 lines. Schedule compares such counts with made.
    int64_t LinesIn(double seconds) const { return static_cast<int64_t>(seconds * o.LinesPerSecond); }

    int CrawlStatus() {
        // These weights add up to 100, so they read as percentages.
        static constexpr Weighted<int> s[] = {{200, 80}, {304, 8}, {404, 6}, {301, 4}, {500, 1}, {503, 1}};
        return PickWeighted(rng, s);
    }

    Visit PickVisit() {
        const Mix& m = o.Traffic;
        const Weighted<Visit> kinds[] = {{Visit::Browser, m.Browsers},
                                         {Visit::Search, m.SearchCrawlers},
                                         {Visit::Training, m.TrainingCrawlers},
                                         {Visit::Answer, m.AnswerAgents},
                                         {Visit::Aio, m.GoogleAio},
                                         {Visit::Swarm, m.Swarms},
                                         {Visit::Tooling, m.Tooling},
                                         {Visit::Other, m.OtherMethods},
                                         {Visit::Malformed, m.Malformed}};
        return PickWeighted(rng, kinds);
    }

    // Returns the referrer of a visit's first page. It also sets query for sources that tag their
    // links and leaves it alone otherwise, so the caller has to pass an empty string and can test
    // afterwards whether a tag was added.
    std::string EntryReferrer(std::string& query) {
        enum R {
            None,
            Google,
            GoogleDe,
            Bing,
            Ddg,
            Yahoo,
            Ecosia,
            Internal,
            TCo,
            Facebook,
            Reddit,
            LinkedIn,
            Hn,
            Blog,
            ChatGpt,
            Perplexity,
            PerplexitySearch,
            Claude,
            Copilot,
            Gemini,
            Kagi,
            DeepSeek,
            You,
            Grok,
            Mistral,
            AndroidApp
        };
        static constexpr Weighted<R> refs[] = {{None, 28},
                                               {Google, 22},
                                               {GoogleDe, 4},
                                               {Bing, 3},
                                               {Ddg, 2},
                                               {Yahoo, 0.5},
                                               {Ecosia, 0.5},
                                               {Internal, 10},
                                               {TCo, 1},
                                               {Facebook, 1.5},
                                               {Reddit, 1},
                                               {LinkedIn, 0.7},
                                               {Hn, 1},
                                               {Blog, 3},
                                               {ChatGpt, 5},
                                               {Perplexity, 1},
                                               {PerplexitySearch, 1.5},
                                               {Claude, 1},
                                               {Copilot, 0.7},
                                               {Gemini, 0.7},
                                               {Kagi, 0.3},
                                               {DeepSeek, 0.3},
                                               {You, 0.2},
                                               {Grok, 0.2},
                                               {Mistral, 0.1},
                                               {AndroidApp, 0.3}};
        // Joins two to five random words, with '+' for search queries and '-' for path names.
        auto words = [&](char sep) {
            std::string q;
            const int n = rng.Between(2, 5);
            for (int i = 0; i < n; ++i) {
                if (i) q += sep;
                q += rng.Pick(kWords);
            }
            return q;
        };
        switch (PickWeighted(rng, refs)) {
            case None:
                return "-";
            case Google:
                return "https://www.google.com/";
            case GoogleDe:
                return "https://www.google.de/";
            case Bing:
                return "https://www.bing.com/";
            case Ddg:
                return "https://duckduckgo.com/";
            case Yahoo:
                return "https://search.yahoo.com/";
            case Ecosia:
                return "https://www.ecosia.org/";
            case Internal:
                return PageUrl(PickPage());
            case TCo:
                return "https://t.co/" + std::to_string(rng.Bits() % 100000000);
            case Facebook:
                query = "?fbclid=IwAR" + std::to_string(rng.Bits() % 1000000000000ull);
                return rng.Chance(0.5) ? "https://l.facebook.com/" : "https://www.facebook.com/";
            case Reddit:
                return "https://www.reddit.com/r/" + std::string(rng.Pick(kWords)) + "/";
            case LinkedIn:
                return "https://www.linkedin.com/";
            case Hn:
                return "https://news.ycombinator.com/item?id=" +
                       std::to_string(38000000 + rng.Below(2000000));
            case Blog:
                return "https://" + std::string(rng.Pick(kWords)) + "-" + rng.Pick(kWords) + ".net/" +
                       words('-') + "/";
            case ChatGpt:
                // The other 40% carry no tag, so the referrer is then the sole sign of where the
                // visit came from.
                if (rng.Chance(0.6)) query = "?utm_source=chatgpt.com";
                return "https://chatgpt.com/";
            case Perplexity:
                return "https://www.perplexity.ai/";
            case PerplexitySearch:
                return "https://www.perplexity.ai/search?q=" + words('+');
            case Claude:
                return "https://claude.ai/";
            case Copilot:
                return "https://copilot.microsoft.com/";
            case Gemini:
                return "https://gemini.google.com/";
            case Kagi:
                return "https://kagi.com/search?q=" + words('+');
            case DeepSeek:
                return "https://chat.deepseek.com/";
            case You:
                return "https://you.com/";
            case Grok:
                return "https://grok.com/";
            case Mistral:
                return "https://chat.mistral.ai/";
            case AndroidApp:
                return "android-app://com.google.android.gm/";
        }
        return "-";
    }

    // One page view: the page, then what the browser loads for it.
    void AddPageView(Session& s, size_t page, std::string target, std::string referrer, bool returning,
                     bool first) {
        Req p;
        p.target = std::move(target);
        p.referrer = std::move(referrer);
        // A first-time visitor cannot get 304, having nothing cached. The && also skips the draw
        // for such a visitor, so the number of draws depends on returning.
        p.status = returning && rng.Chance(0.08) ? 304 : (rng.Chance(0.02) ? 404 : 200);
        p.size = p.status == 304 ? 0 : 8000 + static_cast<int64_t>(rng.Below(60000));
        // A missing page still loads the style sheet and main script below, as an error page
        // would, but no images, fonts or pixel.
        const bool missing = p.status == 404;
        s.reqs.push_back(std::move(p));

        const std::string url = PageUrl(page);
        // Adds one resource, or nothing when a page after the first in a returning visit finds it
        // cached, which happens 70% of the time. Of what a returning visitor does request, 60% is
        // answered 304 and logged without a size.
        auto asset = [&](std::string path, int64_t size) {
            if (returning && !first && rng.Chance(0.7)) return;  // still cached
            Req a;
            a.target = std::move(path);
            a.referrer = url;
            a.status = returning && rng.Chance(0.6) ? 304 : 200;
            a.size = a.status == 304 ? 0 : size;
            s.reqs.push_back(std::move(a));
        };
        asset("/assets/css/site.css?v=41", 48211);
        asset("/assets/js/site.js?v=41", 91544);
        if (missing) return;
        asset("/assets/js/vendor.js?v=41", 201233);
        asset("/assets/fonts/inter-var.woff2", 72012);
        asset("/assets/img/logo.svg", 3120);
        static constexpr const char* exts[] = {".webp", ".png", ".jpg"};
        static constexpr int kWidths[] = {1920, 1440, 390, 412};
        const std::string_view path = pages[page];
        // Finds the last path segment by searching backwards from just before the closing slash:
        // "/blog/seo-tips-12/" gives "seo-tips-12/", and the slash is then dropped. For "/" the
        // start position wraps to a huge value, which rfind treats as the end, and the empty
        // result becomes "home".
        std::string slug(path.substr(path.rfind('/', path.size() - 2) + 1));
        if (!slug.empty()) slug.pop_back();
        if (slug.empty()) slug = "home";
        // Extension and size follow from the page index, so an image keeps the same name and size
        // throughout the log. Page 0 yields /images/home.webp, the file that the copied page in
        // BrowserVisit asks for.
        asset("/images/" + slug + exts[page % 3], 40000 + static_cast<int64_t>(page % 90000));
        if (first) asset("/favicon.ico", 1150);
        if (!rng.Chance(0.2)) {  // no blocker: the pixel fires
            Req px;
            px.target = "/px.php?p=" + QueryEscape(path) + "&w=" + std::to_string(rng.Pick(kWidths));
            px.referrer = url;
            px.size = 43;
            s.reqs.push_back(std::move(px));
        }
    }

    // Rebuilds a visitor from the index without touching the random stream, so the same index has
    // the same address, agent and protocol whenever it returns. Mixing in the seed gives different
    // visitors to logs with different seeds. One third of them use HTTP/1.1.
    Session NewBrowser(size_t visitor) {
        const uint64_t h = Mix64(o.Seed * 0x100000001b3ull + visitor);
        Session s;
        s.ip = VisitorIp(h);
        s.agent = VisitorAgent(h >> 3);
        s.proto = h % 3 == 0 ? "HTTP/1.1" : "HTTP/2.0";
        return s;
    }

    // Plays one person's visit. A forced page and referrer let AnswerVisit and AioVisit tie a
    // person to a page that an engine fetches, and wait holds the session back by that many lines.
    // When they are empty, page and source are drawn here.
    void BrowserVisit(std::optional<size_t> forcedPage, std::optional<std::string> forcedRef, int64_t wait) {
        const size_t visitor = rng.Below(seenVisitor.size());
        // Read before the flag is set; in the other order each visitor would count as returning.
        const bool returning = seenVisitor[visitor] != 0;
        seenVisitor[visitor] = 1;
        Session s = NewBrowser(visitor);
        s.readyAt = made + wait;

        // The copy is served elsewhere, so the page itself leaves no line here: the log shows just
        // the image and the pixel, with the foreign address as referrer. A visit with a forced
        // page skips this, because its caller needs that page to be viewed.
        if (rng.Chance(0.01) && !forcedPage) {
            // Our page copied onto another site: its image and the pixel load from there.
            const size_t page = PickPage();
            const std::string foreign =
                "https://" + std::string(rng.Pick(kWords)) + "-mirror.net" + pages[page];
            Req img;
            img.target = "/images/home.webp";
            img.referrer = foreign;
            img.size = 40000;
            s.reqs.push_back(img);
            Req px;
            px.target = "/px.php?p=" + QueryEscape(pages[page]);
            px.referrer = foreign;
            px.size = 43;
            s.reqs.push_back(std::move(px));
            Schedule(std::move(s));
            return;
        }

        std::string query;
        std::string ref = forcedRef ? *forcedRef : EntryReferrer(query);
        size_t page = forcedPage ? *forcedPage : PickPage();
        // At most one query is attached: these two apply just when the referrer brought none and
        // no earlier one was added.
        if (query.empty() && rng.Chance(0.02))
            query = "?gclid=Cj0KCQjw" + std::to_string(rng.Bits() % 100000000);
        if (query.empty() && rng.Chance(0.01)) query = "?s=" + std::string(rng.Pick(kWords));
        AddPageView(s, page, pages[page] + query, ref, returning, true);
        // Each further page follows with a 35% chance. The limit of 60 requests is tested before a
        // view is added, so the last view may go past it.
        while (rng.Chance(0.35) && s.reqs.size() < 60) {
            const size_t nextPage = PickPage();
            // The previous page is the referrer, and page moves on only afterwards, so the views
            // form a chain of clicks. Passing returning as true and first as false makes the
            // shared resources count as mostly cached, even for a new visitor.
            AddPageView(s, nextPage, pages[nextPage], PageUrl(page), true, false);
            page = nextPage;
        }
        if (rng.Chance(0.02)) {
            Req post;
            post.method = "POST";
            post.target = "/api/subscribe";
            post.referrer = PageUrl(page);
            post.size = 17;
            s.reqs.push_back(std::move(post));
        }
        Schedule(std::move(s));
    }

    // Plays one crawler session from a single address, with robots as the chance that it starts
    // with robots.txt or the sitemap. The requests keep the default "-" referrer, and readyAt
    // stays 0, so the session may write at once.
    void BotVisit(const Bot& bot, int pagesMin, int pagesMax, double robots) {
        Session s;
        s.ip = InNet(rng, bot.net, bot.octets);
        s.agent = bot.agent;
        if (rng.Chance(robots)) {
            Req r;
            r.target = rng.Chance(0.7) ? "/robots.txt" : "/sitemap.xml";
            r.size = 412;
            s.reqs.push_back(std::move(r));
        }
        const int n = rng.Between(pagesMin, pagesMax);
        for (int i = 0; i < n; ++i) {
            Req r;
            // Nearly a third of the fetches are spread evenly over the site, so that crawlers also
            // reach pages that PickPage seldom returns.
            const size_t page = rng.Chance(0.3) ? rng.Below(pages.size()) : PickPage();
            // Rarely, the request line carries a full URL instead of a path, a form that HTTP
            // permits and a log parser has to cope with.
            r.target = rng.Chance(0.005) ? PageUrl(page) : pages[page];
            // Replaces the target picked above with one outside the page list.
            if (rng.Chance(0.03)) r.target = "/blog/old-post-" + std::to_string(rng.Below(500)) + "/";
            r.status = CrawlStatus();
            r.size = r.status == 200 ? 8000 + static_cast<int64_t>(rng.Below(60000)) : 0;
            s.reqs.push_back(std::move(r));
            if (rng.Chance(0.1)) {  // rendering: the crawler loads a style sheet or script too
                Req a;
                a.target = rng.Chance(0.5) ? "/assets/css/site.css?v=41" : "/assets/js/site.js?v=41";
                a.status = rng.Chance(0.05) ? 404 : 200;
                a.size = a.status == 200 ? 48211 : 0;
                s.reqs.push_back(std::move(a));
            }
        }
        Schedule(std::move(s));
    }

    // Plays an assistant fetching pages to answer a question. Of 20 equal draws, 10 go to the
    // first agent, 4 each to the next two and 2 to the last, so 50%, 20%, 20% and 10%. Pages are
    // fetched without their resources, and fanOut is how many are read for one answer.
    void AnswerVisit() {
        Session s;
        int fanOut = 1;
        switch (rng.Below(20)) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
            case 5:
            case 6:
            case 7:
            case 8:
            case 9:
                s.agent = kChatGptUser;
                // The remaining 15% use the agent's name from an ordinary visitor address, so name
                // and network do not agree in those lines.
                s.ip = rng.Chance(0.85) ? InNet(rng, rng.Pick(kChatGptNets), 3) : VisitorIp(rng.Bits());
                fanOut = rng.Between(1, 6);
                break;
            case 10:
            case 11:
            case 12:
            case 13:
                s.agent = kPerplexityUser;
                s.ip = rng.Chance(0.75) ? std::string(rng.Pick(kPerplexityIps)) : VisitorIp(rng.Bits());
                fanOut = rng.Between(1, 4);
                break;
            case 14:
            case 15:
            case 16:
            case 17:
                s.agent = kClaudeUser;
                s.ip = InNet(rng, "160.79.104", 3);
                fanOut = rng.Between(1, 3);
                break;
            default:
                s.agent = kDuckAssist;
                s.ip = InNet(rng, "20.43.172", 3);
                break;
        }
        int64_t wait = 0;
        size_t firstPage = PickPage();
        if (rng.Chance(0.15)) {
            // A person was on the page first and then handed it to the engine.
            BrowserVisit(firstPage, std::nullopt, 0);
            wait = LinesIn(60.0 * rng.Between(1, 25));
        }
        s.readyAt = made + wait;
        for (int i = 0; i < fanOut; ++i) {
            Req r;
            // The first fetch is the page that the person viewed, which is what links the two
            // sessions; further fetches are picked afresh.
            const size_t page = i == 0 ? firstPage : PickPage();
            r.target = pages[page];
            if (rng.Chance(0.2)) r.target += "?utm_source=chatgpt.com";
            r.status = rng.Chance(0.95) ? 200 : 404;
            r.size = r.status == 200 ? 8000 + static_cast<int64_t>(rng.Below(60000)) : 0;
            s.reqs.push_back(std::move(r));
        }
        Schedule(std::move(s));
    }

    // A fetch from a Google address that looks like a phone's browser: search referrer, the page
    // and at most a style sheet, with no script, image or pixel. In 60% of cases a person opens
    // the same page 20 to 900 seconds later from the same referrer.
    void AioVisit() {
        Session s;
        s.ip = "72.14." + std::to_string(192 + rng.Below(64)) + "." + std::to_string(1 + rng.Below(254));
        s.agent = kTopAgents[5];
        const size_t page = PickPage();
        Req r;
        r.target = pages[page];
        r.referrer = "https://www.google.com/";
        r.size = 8000 + static_cast<int64_t>(rng.Below(60000));
        s.reqs.push_back(r);
        if (rng.Chance(0.5)) {
            Req a;
            a.target = "/assets/css/site.css?v=41";
            a.referrer = PageUrl(page);
            a.size = 48211;
            s.reqs.push_back(std::move(a));
        }
        Schedule(std::move(s));
        if (rng.Chance(0.6))
            BrowserVisit(page, std::string("https://www.google.com/"), LinesIn(rng.Between(20, 900)));
    }

    // Many addresses with one shared agent request one page, without loading anything else. It is
    // kept as a single session of 8 to 80 requests, and each request carries its own address,
    // which Write prefers to the session's.
    void SwarmVisit() {
        Session s;
        s.agent = rng.Pick(kTopAgents);
        // Drawn evenly rather than through PickPage, so a little-read page is as likely as a
        // popular one.
        const size_t page = rng.Below(pages.size());
        const int ips = rng.Between(8, 40);
        for (int i = 0; i < ips; ++i) {
            const int hits = rng.Chance(0.2) ? 2 : 1;
            // Setting the lowest bit makes the hash odd, and VisitorIp returns IPv6 just for
            // multiples of 10, so these are IPv4 addresses.
            const std::string ip = VisitorIp(rng.Bits() | 1);
            for (int k = 0; k < hits; ++k) {
                Req r;
                r.target = pages[page];
                r.size = 8000 + static_cast<int64_t>(rng.Below(60000));
                r.ip = ip;
                s.reqs.push_back(std::move(r));
            }
        }
        s.ip = s.reqs.front().ip;
        Schedule(std::move(s));
    }

    void ToolingVisit() {
        Session s;
        s.agent = rng.Pick(kToolAgents);
        s.ip = VisitorIp(rng.Bits());
        const int n = rng.Between(1, 3);
        for (int i = 0; i < n; ++i) {
            Req r;
            r.method = rng.Chance(0.2) ? "HEAD" : "GET";
            r.target = rng.Chance(0.2) ? std::string("/feed.xml") : pages[PickPage()];
            r.size = 8000 + static_cast<int64_t>(rng.Below(60000));
            s.reqs.push_back(std::move(r));
        }
        Schedule(std::move(s));
    }

    // One request from one of five equally likely sources: an uptime check, a login attempt, a
    // probe for hidden files, a network scanner or an API preflight. Where no size is set, the
    // line shows "-".
    void OtherVisit() {
        Session s;
        Req r;
        switch (rng.Below(5)) {
            case 0:
                s.agent = "Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)";
                s.ip = InNet(rng, "69.162.124", 3);
                r.method = "HEAD";
                r.target = "/";
                break;
            case 1:
                s.agent = kTopAgents[0];
                s.ip = VisitorIp(rng.Bits());
                r.method = "POST";
                r.target = rng.Chance(0.5) ? "/wp-login.php" : "/xmlrpc.php";
                r.status = 404;
                break;
            case 2:
                s.agent = "Mozilla/5.0 zgrab/0.x";
                s.ip = VisitorIp(rng.Bits());
                r.target = rng.Chance(0.5) ? "/.env" : "/.git/config";
                r.status = 404;
                break;
            case 3:
                s.agent = "Mozilla/5.0 (compatible; CensysInspect/1.1; +https://about.censys.io/)";
                s.ip = InNet(rng, "167.94.138", 3);
                r.target = "/";
                r.size = 31042;
                break;
            default:
                s.agent = kTopAgents[2];
                s.ip = VisitorIp(rng.Bits());
                r.method = "OPTIONS";
                r.target = "/api/subscribe";
                r.status = 204;
                break;
        }
        s.reqs.push_back(std::move(r));
        Schedule(std::move(s));
    }

    // Adds a single line meant to test a parser. The two most frequent shapes weigh 3 of 12 each,
    // the other six 1 of 12.
    void MalformedVisit() {
        static constexpr Weighted<Shape> shapes[] = {
            {Shape::TlsJunk, 3}, {Shape::NoRequest, 3}, {Shape::Truncated, 1},  {Shape::Garbage, 1},
            {Shape::Empty, 1},   {Shape::BadTime, 1},   {Shape::BrokenUtf8, 1}, {Shape::Quoted, 1}};
        Session s;
        s.ip = VisitorIp(rng.Bits());
        s.agent = kTopAgents[1];
        Req r;
        r.shape = PickWeighted(rng, shapes);
        r.target = pages[PickPage()];
        if (r.shape == Shape::Truncated)
            r.size = 20 + static_cast<int64_t>(rng.Below(150));  // cut point
        else
            r.size = 12000;
        if (r.shape == Shape::BrokenUtf8) {
            // The agent mixes valid two-byte characters with a lead byte that lacks its second
            // half and with 0xff and 0xfe, which occur nowhere in UTF-8.
            s.agent =
                "Mozilla/5.0 (Linux; U; Android 4.4.2; \xd1\x80\xd1-\xd1\x83; \xff\xfe Build/KOT49H) "
                "AppleWebKit/534.30 (KHTML, like Gecko) Version/4.0 Mobile Safari/534.30";
        }
        if (r.shape == Shape::Quoted) {
            // A quote inside the target, escaped as Apache writes it.
            r.shape = Shape::Normal;
            r.target = "/search?q=\\\"ai+" + std::string(rng.Pick(kWords)) + "\\\"";
        }
        s.reqs.push_back(std::move(r));
        Schedule(std::move(s));
    }

    // Takes over the session and files it by readyAt. Empty sessions are dropped because Next
    // reads reqs[next] without a check.
    void Schedule(Session s) {
        if (s.reqs.empty()) return;
        if (s.readyAt > made)
            waiting.push_back(std::move(s));
        else
            ready.push_back(std::move(s));
    }

    // Whatever kind is picked, at least one session becomes ready: a delayed answer fetch comes
    // with a browser visit that can start at once, and the search fetch in AioVisit has no delay.
    // The filling loop in Next needs this to come to an end.
    void StartVisit() {
        switch (PickVisit()) {
            case Visit::Browser:
                BrowserVisit(std::nullopt, std::nullopt, 0);
                break;
            case Visit::Search:
                BotVisit(PickWeightedBot(kSearchBots), 1, 3, 0.05);
                break;
            case Visit::Training:
                BotVisit(PickWeightedBot(kTrainingBots), 1, 2, 0.1);
                break;
            case Visit::Answer:
                AnswerVisit();
                break;
            case Visit::Aio:
                AioVisit();
                break;
            case Visit::Swarm:
                SwarmVisit();
                break;
            case Visit::Tooling:
                ToolingVisit();
                break;
            case Visit::Other:
                OtherVisit();
                break;
            case Visit::Malformed:
                MalformedVisit();
                break;
        }
    }

    template <size_t N>
    const Bot& PickWeightedBot(const Bot (&bots)[N]) {
        return PickBy(rng, bots, [](const Bot& b) { return b.weight; });
    }

    // Formats the current time for the log and keeps the text until the second changes, since many
    // lines can share one. The reference points to that stored text, so a later call may change
    // what it shows.
    const std::string& TimeText() {
        const int64_t utc = o.Start + static_cast<int64_t>(clock);
        if (utc == timeSecond) return timeText;
        timeSecond = utc;
        const int64_t local = utc + int64_t{o.OffsetMinutes} * 60;
        // Rounds down for times before 1970 too, where plain division would round towards zero:
        // local = -1 gives day -1 and second 86399.
        int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
        const int64_t secs = local - days * 86400;
        // Civil date from days since 1970-01-01.
        days += 719468;
        const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
        const int64_t doe = days - era * 146097;
        const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        // Months count from March as 0. For 1970-01-01 the day of the year is 306, which gives mp
        // = 10, day 1 and month 1.
        const int64_t mp = (5 * doy + 2) / 153;
        const int64_t d = doy - (153 * mp + 2) / 5 + 1;
        const int64_t m = mp < 10 ? mp + 3 : mp - 9;
        // January and February belong to the counted year that began the March before, hence the
        // added 1.
        const int64_t y = yoe + era * 400 + (m <= 2);
        static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        // The sign is printed on its own, so both parts must be positive: -330 minutes becomes
        // -0530.
        const int off = std::abs(o.OffsetMinutes);
        char buf[48];
        std::snprintf(buf, sizeof buf, "%02d/%s/%04d:%02d:%02d:%02d %c%02d%02d", static_cast<int>(d),
                      months[m - 1], static_cast<int>(y), static_cast<int>(secs / 3600),
                      static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60),
                      o.OffsetMinutes < 0 ? '-' : '+', off / 60, off % 60);
        timeText = buf;
        return timeText;
    }

    // Appends one line to out and leaves what is already there. The first four shapes are written
    // whole and return early; the rest share the combined log format below, with small changes for
    // BadTime and Truncated.
    void Write(std::string& out, const Session& s, const Req& r) {
        const std::string& ip = r.ip.empty() ? s.ip : r.ip;
        const size_t begin = out.size();
        switch (r.shape) {
            case Shape::Empty:
                out += '\n';
                return;
            case Shape::Garbage:
                out += "PHP Warning:  Undefined array key \"page\" in /var/www/html/index.php on line 42\n";
                return;
            case Shape::TlsJunk:
                out += ip + " - - [" + TimeText() +
                       "] \"\\x16\\x03\\x01\\x00\\xc8\\x01\\x00\\x00\\xc4\\x03\\x03\" 400 226 \"-\" \"-\"\n";
                return;
            case Shape::NoRequest:
                out += ip + " - - [" + TimeText() + "] \"-\" 408 - \"-\" \"-\"\n";
                return;
            default:
                break;
        }
        out += ip;
        out += " - - [";
        // A date and time that cannot exist, in an otherwise correct line, so that a parser is
        // tested on the time field alone.
        out += r.shape == Shape::BadTime ? std::string("31/Feb/2024:25:61:00 -0700") : TimeText();
        out += "] \"";
        out += r.method;
        out += ' ';
        out += r.target;
        out += ' ';
        out += s.proto;
        out += "\" ";
        AppendNum(out, r.status);
        out += ' ';
        if (r.size > 0)
            AppendNum(out, r.size);
        else
            out += '-';
        out += " \"";
        out += r.referrer;
        out += "\" \"";
        out += s.agent;
        out += '"';
        // The cut is counted from begin, so earlier lines in out stay whole, and the minimum keeps
        // resize from lengthening a short line. The newline follows the cut and keeps the next
        // line apart.
        if (r.shape == Shape::Truncated)
            out.resize(std::min(out.size(), begin + static_cast<size_t>(r.size)));
        out += '\n';
    }

    // Appends exactly one line to out and returns true, or returns false and leaves out unchanged
    // once the requested count is reached. Sessions still unfinished at that point are dropped.
    bool Next(std::string& out) {
        if (made >= o.Lines) return false;
        // Adds an exponentially distributed gap with a mean of 1 / LinesPerSecond, so arrivals
        // come in bursts and pauses: at 10 lines per second a draw of 0.5 adds about 0.07 seconds.
        // Subtracting from 1 keeps zero out of the logarithm. LinesPerSecond must be above zero.
        clock += -std::log(1.0 - rng.Unit()) / o.LinesPerSecond;
        for (size_t i = 0; i < waiting.size();) {
            if (waiting[i].readyAt <= made) {
                ready.push_back(std::move(waiting[i]));
                // Fills the gap with the last element instead of shifting the rest. The index
                // stays put, because the element moved in has not been checked yet.
                waiting[i] = std::move(waiting.back());
                waiting.pop_back();
            } else {
                ++i;
            }
        }
        while (ready.size() < 4) StartVisit();
        const size_t pick = rng.Below(ready.size());
        // Taken after StartVisit has run, since adding sessions can move the vector's storage and
        // leave an earlier reference dangling.
        Session& s = ready[pick];
        Write(out, s, s.reqs[s.next]);
        // A finished session is replaced by the last one and the list shrinks by one. The order of
        // the list carries no meaning, because sessions are picked at random.
        if (++s.next == s.reqs.size()) {
            s = std::move(ready.back());
            ready.pop_back();
        }
        ++made;
        return true;
    }
};

// Options without a positive traffic weight make State throw, and the exception passes through to
// the caller.
LogGenerator::LogGenerator(const LogOptions& options) : s_(std::make_unique<State>(options)) {}
// Defined here because destroying State needs its complete type, which exists only from this point
// on.
LogGenerator::~LogGenerator() = default;
bool LogGenerator::Next(std::string& out) {
    return s_->Next(out);
}
// Counts blank and damaged lines too, as each call of Next that returns true adds one.
int64_t LogGenerator::Made() const {
    return s_->made;
}

// Holds the entire log in memory; WriteLog produces the same lines in pieces of about 1 MiB.
std::string MakeLog(const LogOptions& options) {
    LogGenerator gen(options);
    std::string out;
    while (gen.Next(out)) {
    }
    return out;
}

// Writes the log to path and returns its size in bytes before compression, even for a gzip file.
// Failures are thrown as runtime_error, and a partly written file is left on disk.
uint64_t WriteLog(const std::string& path, const LogOptions& options, bool gzip) {
    // Created before the file is opened, so options that State rejects leave an existing file
    // untouched.
    LogGenerator gen(options);
    std::string chunk;
    uint64_t total = 0;
    // Does not return, so the code after a failed check can count on an open file.
    auto fail = [&](const char* what) { throw std::runtime_error(std::string(what) + " " + path); };
    if (gzip) {
        gzFile f = gzopen(path.c_str(), "wb6");
        if (!f) fail("Could not create");
        // zlib accepts a new buffer size only before the first read or write on the file.
        gzbuffer(f, 1 << 20);
        bool more = true;
        while (more) {
            chunk.clear();
            // Collects whole lines until the chunk reaches 1 MiB, so it ends slightly above that.
            // If the size stops the loop, more stays true and the outer loop goes on; if the
            // generator is finished, more becomes false and this chunk is the last.
            while (chunk.size() < (1 << 20) && (more = gen.Next(chunk))) {
            }
            total += chunk.size();
            // gzwrite returns 0 on failure but also for zero bytes, so an empty last chunk has to
            // be skipped to avoid a false error.
            if (!chunk.empty() && gzwrite(f, chunk.data(), static_cast<unsigned>(chunk.size())) == 0) {
                gzclose(f);
                fail("Could not write");
            }
        }
        // Closing writes out what zlib still holds, so a full disk may show up here first.
        if (gzclose(f) != Z_OK) fail("Could not finish");
        return total;
    }
    // Binary mode keeps newlines as single bytes, so the returned total matches the size of the
    // file.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fail("Could not create");
    bool more = true;
    while (more) {
        chunk.clear();
        while (chunk.size() < (1 << 20) && (more = gen.Next(chunk))) {
        }
        total += chunk.size();
        if (!chunk.empty() && std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
            std::fclose(f);
            fail("Could not write");
        }
    }
    // Buffered data may be written only now, so the result is checked before success is reported.
    if (std::fclose(f) != 0) fail("Could not finish");
    return total;
}

}  // namespace Tarrow::Bench
