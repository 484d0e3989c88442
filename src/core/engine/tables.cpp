// The fixed classification tables of the engine and the six classifiers over them.
// Tables are ordered: where a function walks one, the first matching row wins.

#include "core/engine/tables.h"

#include "core/base/settings.h"
#include "core/base/text.h"
#include "core/engine/engine.h"

#include <algorithm>
#include <cstring>

namespace Tarrow::Core::Engine {

namespace Tables {

// ClassifyBot tries these rows before the other two tables. AgentTraitsOf tests the same four
// texts again in its own chain to set the AnswerAgent value, so a row added here also needs a
// branch there, an enum value and a case in CitationLabel.
const std::vector<Token>& AnswerAgents() {
    static const std::vector<Token> t = {
        {"ChatGPT-User", "ChatGPT-User"},
        {"Perplexity-User", "Perplexity-User"},
        {"Claude-User", "Claude-User"},
        {"DuckAssistBot", "DuckAssistBot"},
    };
    return t;
}

// Matching is case-sensitive, which is why one crawler has two spellings that lead to one name.
// Each row also sets CrawlerToken, so an agent holding one of these texts gets no citation label.
const std::vector<Token>& IngestBots() {
    static const std::vector<Token> t = {
        {"GPTBot", "GPTBot"},
        {"OAI-SearchBot", "OAI-SearchBot"},
        {"ClaudeBot", "ClaudeBot"},
        {"Claude-SearchBot", "Claude-SearchBot"},
        {"anthropic-ai", "anthropic-ai"},
        {"PerplexityBot", "PerplexityBot"},
        {"Google-Extended", "Google-Extended"},
        {"Applebot-Extended", "Applebot-Extended"},
        {"Bytespider", "Bytespider"},
        {"CCBot", "CCBot"},
        {"meta-externalagent", "Meta-ExternalAgent"},
        {"Meta-ExternalAgent", "Meta-ExternalAgent"},
        {"Amazonbot", "Amazonbot"},
        {"cohere-ai", "cohere-ai"},
        {"Diffbot", "Diffbot"},
        {"Timpibot", "Timpibot"},
        {"omgili", "omgilibot"},
        {"ImagesiftBot", "ImagesiftBot"},
        {"YouBot", "YouBot"},
        {"Ai2Bot", "Ai2Bot"},
        {"Kangaroo Bot", "Kangaroo Bot"},
        {"SemrushBot-OCOB", "SemrushBot-OCOB"},
    };
    return t;
}

// Asked after the ingest table: an agent with "Applebot-Extended" also contains "Applebot", and
// only that order makes it "ingest" instead of "search".
const std::vector<Token>& SearchBots() {
    static const std::vector<Token> t = {
        {"Googlebot", "Googlebot"},     {"bingbot", "Bingbot"},     {"Applebot", "Applebot"},
        {"DuckDuckBot", "DuckDuckBot"}, {"YandexBot", "YandexBot"}, {"PetalBot", "PetalBot"},
        {"Bytespider", "Bytespider"},
    };
    return t;
}

// Broader than the token tables and without names: a hit only sets the BotWord flag. Case counts,
// hence both "bot" and "Bot".
const std::vector<std::string_view>& BotWords() {
    static const std::vector<std::string_view> t = {"bot",
                                                    "Bot",
                                                    "crawl",
                                                    "spider",
                                                    "Spider",
                                                    "GPT",
                                                    "Claude",
                                                    "Perplexity",
                                                    "DuckAssist",
                                                    "Applebot",
                                                    "facebookexternalhit"};
    return t;
}

// The first token found is the one named in the exclusion reason. A slash belongs to the match, so
// "curl/8.0" hits while a bare "curl" does not.
const std::vector<std::string_view>& ToolingAgents() {
    static const std::vector<std::string_view> t = {"python-requests",   "curl/",     "Python-urllib",
                                                    "Orv-CLAUDE-WALKER", "KV-Verify", "compatible; test",
                                                    "Go-http-client",    "axios/",    "Dart/"};
    return t;
}

// RefEngine lowers only the referrer, so a fragment with a capital would never match.
// "bing.com/chat" carries its path to keep ordinary Bing search results from counting as Copilot.
const std::vector<ChatReferrer>& ChatReferrers() {
    static const std::vector<ChatReferrer> t = {
        {"chatgpt.com", "ChatGPT"},
        {"chat.openai.com", "ChatGPT"},
        {"openai.com", "ChatGPT"},
        {"perplexity.ai", "Perplexity"},
        {"claude.ai", "Claude"},
        {"claude.com", "Claude"},
        {"copilot.microsoft.com", "Copilot"},
        {"m365.cloud.microsoft", "Copilot"},
        {"bing.com/chat", "Copilot"},
        {"gemini.google.com", "Gemini"},
        {"you.com", "You.com"},
        {"kagi.com", "Kagi"},
        {"chat.deepseek.com", "DeepSeek"},
        {"grok.com", "Grok"},
        {"x.ai", "Grok"},
        {"mistral.ai", "Mistral"},
    };
    return t;
}

// These are pieces of a query, not whole parameter names: "utm_" covers utm_source, utm_medium and
// the rest. Capitals are fine here, since HasHandParams lowers each token before searching.
const std::vector<std::string_view>& TrackingParams() {
    static const std::vector<std::string_view> t = {"utm_",    "fbclid", "gclid",  "gbraid",       "wbraid",
                                                    "msclkid", "mc_cid", "igshid", "si=",          "ref_src",
                                                    "s=",      "__hs",   "_hsenc", "hsCtaTracking"};
    return t;
}

// Whole paths from the root, compared without regard to case: "/Feed.xml" matches,
// "/blog/feed.xml" does not.
const std::vector<std::string_view>& NotPages() {
    static const std::vector<std::string_view> t = {
        "/robots.txt",        "/sitemap.xml",   "/sitemap_index.xml", "/ads.txt",        "/app-ads.txt",
        "/security.txt",      "/humans.txt",    "/llms.txt",          "/llms-full.txt",  "/favicon.ico",
        "/browserconfig.xml", "/manifest.json", "/site.webmanifest",  "/sw.js",          "/rss.xml",
        "/feed.xml",          "/atom.xml",      "/opensearch.xml",    "/crossdomain.xml"};
    return t;
}

}  // namespace Tables

const std::vector<Range>& GoogleAioNets() {
    static const std::vector<Range> r = SortNets(Nets({"162.120.184.0/21", "72.14.192.0/18"}));
    return r;
}

const std::vector<Range>& PerplexityNets() {
    static const std::vector<Range> r = SortNets(
        Nets({"18.97.43.80/29", "18.97.9.96/29", "18.97.1.228/30", "107.20.236.150/32", "3.224.62.45/32",
              "18.210.92.235/32", "3.222.232.239/32", "3.211.124.183/32", "3.231.139.107/32"}));
    return r;
}

namespace {
// Case-sensitive. An empty needle is found in every text, so an empty token in a table would match
// every agent.
bool Has(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}
}  // namespace

// The tables are walked in the order answer, ingest, search, and the first hit decides both name
// and kind. An agent that matches no row gets an empty BotClass.
BotClass ClassifyBot(std::string_view agent) {
    for (const auto& row : Tables::AnswerAgents())
        if (Has(agent, row.Text)) return {row.Name, "answer"};
    for (const auto& row : Tables::IngestBots())
        if (Has(agent, row.Text)) return {row.Name, "ingest"};
    for (const auto& row : Tables::SearchBots())
        if (Has(agent, row.Text)) return {row.Name, "search"};
    return {};
}

AgentTraits AgentTraitsOf(std::string_view agent) {
    AgentTraits a;
    a.Bot = ClassifyBot(agent);
    // Asked apart from a.Bot, which stops at its first hit: an agent naming both "ChatGPT-User"
    // and "GPTBot" is classed "answer" yet still carries CrawlerToken.
    for (const auto& row : Tables::SearchBots())
        if (Has(agent, row.Text)) a.CrawlerToken = true;
    for (const auto& row : Tables::IngestBots())
        if (Has(agent, row.Text)) a.CrawlerToken = true;
    // Same order as the AnswerAgents rows, so that Answer and the name in Bot agree when an agent
    // holds several of these texts.
    if (Has(agent, "ChatGPT-User"))
        a.Answer = AnswerAgent::ChatGpt;
    else if (Has(agent, "Perplexity-User"))
        a.Answer = AnswerAgent::Perplexity;
    else if (Has(agent, "Claude-User"))
        a.Answer = AnswerAgent::Claude;
    else if (Has(agent, "DuckAssistBot"))
        a.Answer = AnswerAgent::DuckAssist;
    for (std::string_view token : Tables::ToolingAgents()) {
        if (Has(agent, token)) {
            // Slashes serve the match only and are trimmed for display: "curl/" gives "non-browser
            // agent (curl)".
            std::string_view bare = token;
            while (!bare.empty() && bare.front() == '/') bare.remove_prefix(1);
            while (!bare.empty() && bare.back() == '/') bare.remove_suffix(1);
            a.ToolingReason = "non-browser agent (" + std::string(bare) + ")";
            break;
        }
    }
    // substr shortens itself to what is there, so an agent of fewer than seven characters simply
    // compares unequal.
    a.Mozilla = agent.substr(0, 7) == "Mozilla";
    for (std::string_view w : Tables::BotWords())
        if (Has(agent, w)) a.BotWord = true;
    return a;
}

std::optional<std::string> CitationLabel(const AgentTraits& a, std::string_view ip, std::string_view referrer,
                                         const std::vector<Range>& answerRanges) {
    // Comes before every other test, so a crawler token rules out a citation even from an address
    // inside the Google or answer ranges.
    if (a.CrawlerToken) return std::nullopt;
    // Decided by address and referrer together, whatever the agent says, and therefore ahead of
    // the switch on the agent.
    if (InNets(ip, GoogleAioNets()) && Text::ContainsLowerNeedle(referrer, "google"))
        return std::string(Labels::GoogleAio);
    switch (a.Answer) {
        case AnswerAgent::ChatGpt:
            // OpenAiNets yields an empty list when neither download nor cache can be read; ChatGPT
            // visits are then still reported, but as unverified.
            return std::string(!answerRanges.empty() && InNets(ip, answerRanges) ? Labels::ChatGpt
                                                                                 : Labels::ChatGptUnverified);
        case AnswerAgent::Perplexity:
            return std::string(InNets(ip, PerplexityNets()) ? Labels::Perplexity : Labels::PerplexitySpoof);
        case AnswerAgent::Claude:
            return std::string(Labels::ClaudeUnverifiable);
        case AnswerAgent::DuckAssist:
            return std::string(Labels::DuckAssist);
        case AnswerAgent::None:
            break;
    }
    return std::nullopt;
}

// Works out the agent's traits anew on each call; a loop over many lines should keep the
// AgentTraits and call CitationLabel.
std::optional<std::string> ClassifyCitation(std::string_view ip, std::string_view agent,
                                            std::string_view referrer,
                                            const std::vector<Range>& answerRanges) {
    return CitationLabel(AgentTraitsOf(agent), ip, referrer, answerRanges);
}

// Addresses are compared as text, so they must be written exactly as in the settings. The first
// matching list gives the reason, with the operator's own addresses ahead of the others.
std::optional<std::string> AddressExclusion(std::string_view ip, const Settings& s) {
    for (const auto& a : s.OperatorIps)
        if (ip == a) return std::string("operator (you)");
    for (const auto& a : s.ToolingIps)
        if (ip == a) return std::string("tooling egress");
    for (const auto& p : s.ScannerPrefixes)
        if (ip.substr(0, p.size()) == p) return std::string("known walker/scanner");
    return std::nullopt;
}

// The address is judged first, so its reason wins over the agent's when both apply.
std::optional<std::string> IsContaminated(std::string_view ip, std::string_view agent) {
    if (auto r = AddressExclusion(ip, *Settings::Current())) return r;
    AgentTraits a = AgentTraitsOf(agent);
    if (a.ToolingReason) return a.ToolingReason;
    return std::nullopt;
}

std::optional<std::string> RefEngine(std::string_view referrer) {
    if (referrer.empty()) return std::nullopt;
    // Lower-cased once, then searched for each fragment (all lower case already).
    thread_local std::string lower;
    // The buffer keeps its capacity between calls, and being per thread it needs no lock.
    lower.assign(referrer);
    for (char& c : lower) c = Text::AsciiLower(c);
    for (const auto& row : Tables::ChatReferrers())
        if (lower.find(row.Fragment) != std::string::npos) return std::string(row.Engine);
    return std::nullopt;
}

bool NotAPage(std::string_view path) {
    if (path.empty()) return true;
    // Without a '?' find returns npos and the whole path stays; "/robots.txt?x=1" becomes
    // "/robots.txt".
    path = path.substr(0, path.find('?'));
    // A path longer than every listed one can still be a well-known file or a sitemap.
    static const size_t longest = [] {
        size_t n = 0;
        for (std::string_view p : Tables::NotPages()) n = std::max(n, p.size());
        return n;
    }();
    // Most long paths skip the table walk here; the longest entries have 18 characters.
    if (path.size() <= longest)
        for (std::string_view p : Tables::NotPages())
            if (p.size() == path.size() && Text::EqualsIgnoreCase(path, p)) return true;
    if (Text::StartsWithIgnoreCase(path, "/.well-known/")) return true;
    // Catches numbered or named sitemaps that the table can't list, such as
    // "/sitemap-posts-2.xml".
    return Text::StartsWithIgnoreCase(path, "/sitemap") && Text::EndsWithIgnoreCase(path, ".xml");
}

// Looks only behind the first '?', so a token in the path itself does not count. "/a?UTM_Source=x"
// is true, "/utm_a" is false.
bool HasHandParams(std::string_view target) {
    const size_t q = target.find('?');
    if (q == std::string_view::npos) return false;
    const std::string query = Text::ToLowerAscii(target.substr(q + 1));
    for (std::string_view token : Tables::TrackingParams())
        if (Text::ContainsLowerNeedle(query, Text::ToLowerAscii(token))) return true;
    return false;
}

}  // namespace Tarrow::Core::Engine
