/*
 * Fixes how requests are sorted by agent, address, referrer and target: crawler or not, citation
 * by an answer engine, traffic to exclude, visit from a chat site, and targets that are no page or
 * carry hand-added parameters. Most tests walk a table and print the failing input, and "-" stands
 * for "no match" throughout. The classifiers are static functions; the exclusion rules also read
 * the shared Settings, so the test that changes those has to put them back.
 */
#include "core/base/settings.h"
#include "core/engine/engine.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;

namespace {
// Joins name and kind as "GPTBot/ingest" so that one string checks both. A null Name means no
// crawler matched, and it has to be tested before a std::string is built from it.
std::string Name(std::string_view agent) {
    const BotClass c = Engine::ClassifyBot(agent);
    return c.Name ? std::string(c.Name) + "/" + c.Kind : "-";
}
// Without ranges the engine gets an empty list, which is how a missing list of published addresses
// looks to it.
std::string Cite(std::string_view ip, std::string_view agent, std::string_view ref = "",
                 const std::vector<Range>& ranges = {}) {
    return Engine::ClassifyCitation(ip, agent, ref, ranges).value_or("-");
}
// An ordinary browser agent, for cases where the address or the referrer alone should decide.
constexpr const char* kChrome = "Mozilla/5.0 (Windows NT 10.0) Chrome/120.0 Safari/537.36";
}  // namespace

// Case counts, so "gptbot" is no match, while meta-externalagent is known in both spellings and
// reported under one name. "Applebot-Extended" contains "Applebot", so the longer token has to win
// or an ingest crawler would be reported as a search one.
TEST(Classify, CrawlersByFirstMatchingTokenWithCase) {
    struct Case {
        const char* agent;
        const char* want;
    } cases[] = {
        {"Mozilla/5.0 (compatible; GPTBot/1.2; +https://openai.com/gptbot)", "GPTBot/ingest"},
        {"mozilla gptbot/1.2", "-"},
        {"Mozilla/5.0 (compatible; Bytespider; spider-feedback@bytedance.com)", "Bytespider/ingest"},
        {"Mozilla/5.0 (Macintosh) Applebot/0.1", "Applebot/search"},
        {"Mozilla/5.0 Applebot-Extended/0.1", "Applebot-Extended/ingest"},
        {"meta-externalagent/1.1", "Meta-ExternalAgent/ingest"},
        {"Meta-ExternalAgent/1.1", "Meta-ExternalAgent/ingest"},
        {"omgilibot/0.4", "omgilibot/ingest"},
        {"Mozilla/5.0 (compatible; bingbot/2.0)", "Bingbot/search"},
        {"Mozilla/5.0 (compatible; ChatGPT-User/1.0; +https://openai.com/bot)", "ChatGPT-User/answer"},
        {"ChatGPT-User Googlebot", "ChatGPT-User/answer"},  // answer agents are tested first
        {"Mozilla/5.0 Kangaroo Bot", "Kangaroo Bot/ingest"},
        {kChrome, "-"},
        {"", "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(Name(c.agent), c.want) << c.agent;
}

// An answer agent is only as good as its address: outside the known ranges the label gets a suffix
// instead of being dropped. A crawler token in the same agent cancels the citation, although
// ClassifyBot still reports "ChatGPT-User Googlebot" as an answer agent. A Google address together
// with a Google referrer outranks even ChatGPT-User; either one alone gives no citation.
TEST(Classify, CitationLabelsFollowAgentAndAddress) {
    const std::vector<Range> openai = Engine::Nets({"23.98.142.176/28"});
    struct Case {
        const char* ip;
        const char* agent;
        const char* ref;
        const std::vector<Range>* ranges;
        const char* want;
    } cases[] = {
        {"23.98.142.180", "ChatGPT-User/1.0", "", &openai, "ChatGPT"},
        {"1.2.3.4", "ChatGPT-User/1.0", "", &openai, "ChatGPT (unverified)"},
        {"23.98.142.180", "ChatGPT-User/1.0", "", nullptr, "ChatGPT (unverified)"},  // no list at all
        {"18.97.43.81", "Perplexity-User/1.0", "", nullptr, "Perplexity"},
        {"107.20.236.150", "Perplexity-User/1.0", "", nullptr, "Perplexity"},
        {"107.20.236.151", "Perplexity-User/1.0", "", nullptr, "Perplexity (spoof)"},
        {"9.9.9.9", "Claude-User/1.0", "", nullptr, "Claude (unverifiable)"},
        {"9.9.9.9", "DuckAssistBot/1.1", "", nullptr, "DuckAssist"},
        {"9.9.9.9", "ChatGPT-User Googlebot/2.1", "", &openai, "-"},
        {"9.9.9.9", "ChatGPT-User GPTBot", "", &openai, "-"},
        {"72.14.200.10", kChrome, "https://www.GOOGLE.com/search?q=x", nullptr, "Google AIO"},
        {"72.14.200.10", "ChatGPT-User/1.0", "https://www.google.com/", nullptr, "Google AIO"},
        {"72.14.200.10", kChrome, "", nullptr, "-"},
        {"72.14.200.10", "Googlebot/2.1", "https://www.google.com/", nullptr, "-"},
        {"162.120.191.255", kChrome, "https://google.de/", nullptr, "Google AIO"},
        {"162.120.192.0", kChrome, "https://google.de/", nullptr, "-"},
        {"9.9.9.9", kChrome, "https://chatgpt.com/", nullptr, "-"},
    };
    for (const auto& c : cases) {
        // Stands in for a null ranges pointer, so that both branches of the conditional name an
        // existing vector and nothing null is dereferenced.
        static const std::vector<Range> none;
        EXPECT_EQ(Cite(c.ip, c.agent, c.ref, c.ranges ? *c.ranges : none), c.want) << c.ip << " " << c.agent;
    }
}

TEST(Classify, ExclusionsByAddressSettingThenToolingAgent) {
    EXPECT_EQ(Engine::IsContaminated("1.2.3.4", "curl/8.1"), "non-browser agent (curl)");
    EXPECT_EQ(Engine::IsContaminated("1.2.3.4", "Go-http-client/1.1"), "non-browser agent (Go-http-client)");
    EXPECT_EQ(Engine::IsContaminated("1.2.3.4", "Mozilla/5.0 (compatible; test)"),
              "non-browser agent (compatible; test)");
    EXPECT_EQ(Engine::IsContaminated("1.2.3.4", "Dart/3.1 (dart:io)"), "non-browser agent (Dart)");
    EXPECT_FALSE(Engine::IsContaminated("1.2.3.4", kChrome));  // empty settings exclude nothing else

    // The settings are shared state that IsContaminated reads by itself, so the checks above rely
    // on running before Set.
    Settings s;
    s.OperatorIps = {"10.0.0.1"};
    s.ToolingIps = {"10.0.0.2"};
    s.ScannerPrefixes = {"192.168."};
    Settings::Set(s);
    // The address is tested before the agent: curl from the operator's address is reported as the
    // operator, not as a tool.
    EXPECT_EQ(Engine::IsContaminated("10.0.0.1", "curl/8"), "operator (you)");
    EXPECT_EQ(Engine::IsContaminated("10.0.0.2", kChrome), "tooling egress");
    EXPECT_EQ(Engine::IsContaminated("192.168.4.4", kChrome), "known walker/scanner");
    EXPECT_FALSE(Engine::IsContaminated("10.0.0.10", kChrome));
    // Without this, later tests in the same process would still see these addresses. The checks
    // above are EXPECT, not ASSERT, so a failed one does not skip it.
    Settings::Reset();
}

// The whole referrer is searched, not just its host, so "chatgpt.com" in a query string counts as
// well. For Bing the path decides: /chat is Copilot, while /search is ordinary search.
TEST(Classify, ChatReferrersMatchAnywhereInTheLowerCasedReferrer) {
    struct Case {
        const char* ref;
        const char* want;
    } cases[] = {
        {"https://chatgpt.com/", "ChatGPT"},
        {"https://CHAT.OPENAI.COM/c/1", "ChatGPT"},
        {"https://www.perplexity.ai/search?q=x", "Perplexity"},
        {"https://claude.ai/chat/1", "Claude"},
        {"https://copilot.microsoft.com/", "Copilot"},
        {"https://www.bing.com/chat?q=1", "Copilot"},
        {"https://www.bing.com/search?q=1", "-"},
        {"https://gemini.google.com/app", "Gemini"},
        {"https://you.com/search?q=x", "You.com"},
        {"https://kagi.com/assistant", "Kagi"},
        {"https://chat.deepseek.com/", "DeepSeek"},
        {"https://grok.com/", "Grok"},
        {"https://chat.mistral.ai/chat", "Mistral"},
        {"https://example.com/?from=chatgpt.com", "ChatGPT"},
        {"https://www.google.com/", "-"},
        {"-", "-"},
        {"", "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(Engine::RefEngine(c.ref).value_or("-"), c.want) << c.ref;
}

TEST(Classify, PagesAndHandParams) {
    // Case and query are ignored, so "/ROBOTS.TXT?x=1" is still robots.txt, and an empty target is
    // no page either.
    for (const char* p : {"/ROBOTS.TXT?x=1", "/.well-known/security.txt", "/.Well-Known/x", "/sitemap-posts.xml",
                          "/SITEMAP.XML", "", "/favicon.ico", "/llms-full.txt"})
        EXPECT_TRUE(Engine::NotAPage(p)) << p;
    // Near misses that remain pages: a sitemap needs its .xml ending and has to sit at the root,
    // and "/robots.txt.html" is a different name.
    for (const char* p : {"/sitemap", "/blog/sitemap.xml", "/", "/robots.txt.html", "/pricing"})
        EXPECT_FALSE(Engine::NotAPage(p)) << p;

    // The parameter may stand anywhere in the query, and its case does not matter: "SI" is found
    // after "x=y".
    for (const char* t : {"/p?UTM_source=x", "/p?hsCtaTracking=1", "/p?ids=3", "/p?a=1&fbclid=z", "/p?x=y&SI=abc"})
        EXPECT_TRUE(Engine::HasHandParams(t)) << t;
    // Only the query is searched, so "utm_" in the path does not count, and a bare "?" holds no
    // parameter.
    for (const char* t : {"/utm_/page", "/p", "/p?", "/p?page=2", ""}) EXPECT_FALSE(Engine::HasHandParams(t)) << t;
}
