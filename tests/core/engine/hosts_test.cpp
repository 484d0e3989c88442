/*
 * Checks how a log file is matched to the website it belongs to: by the most frequent referrer
 * that is not a known outside service, then by the file name, and last by an "unknown:" label. The
 * logs are built with RefLines and written to a temporary directory. DetectHost remembers its
 * answer for a path, so its cases use separate file names.
 */
#include "core/engine/engine.h"
#include "engine/log_lines.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {
// Makes one log line per referrer and leaves the other fields at the defaults of LogLine, so the
// referrers alone decide the result.
std::string RefLines(std::initializer_list<const char*> refs) {
    std::string out;
    for (const char* r : refs) out += LogLine{.ref = r}.Text();
    return out;
}
}  // namespace

TEST(Hosts, SniffedHostIsTheMostFrequentOwnReferrer) {
    TempDir dir;
    struct Case {
        const char* file;
        std::string content;
        const char* want;
    } cases[] = {
        {"a.log", RefLines({"https://www.example.com/a", "http://example.com:8080/b", "https://other.net/", "-"}),
         "example.com"},
        {"b.log", RefLines({"https://first.io/", "https://second.io/", "https://second.io/", "https://first.io/"}),
         "first.io"},
        {"c.log", RefLines({"https://www.google.com/", "https://chatgpt.com/", "https://t.co/x", "https://x.com/"}), ""},
        {"d.log", RefLines({"HTTPS://example.com/"}), ""},
        {"e.log", "no quotes here\n\"only\"three\"pieces\n", ""},
        // Whole-host fragments exclude only the host itself and its subdomains.
        {"f.log", RefLines({"https://test.com/", "https://netflix.com/", "https://m.x.com/"}), "test.com"},
        {"g.log", RefLines({"https://netflix.com/", "https://perplexity.ai.evil.org/", "https://perplexity.ai.evil.org/"}),
         "perplexity.ai.evil.org"},
        {"h.log", RefLines({"https://notgoogle.com/", "https://shop.ecosia.org/", "https://blog.example.org/"}),
         "blog.example.org"},
        // Spellings of one host count as one; a tie goes to the host seen first.
        {"i.log", RefLines({"https://b.io/", "https://WWW.A.io/x", "http://a.io:81/", "https://b.io/y", "https://www.b.io/",
                            "https://a.io/", "https://www./", "http:// /"}),
         "b.io"},
        {"j.log", RefLines({"https://A.io/", "https://b.io/", "https://www.a.io/", "https://b.io/"}), "a.io"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / c.file, c.content);
        EXPECT_EQ(Engine::SniffHost(dir / c.file, 30000), c.want) << c.file;
    }
    EXPECT_EQ(Engine::SniffHost(dir / "missing.log", 30000), "");
    // Only the first lines count.
    WriteFile(dir / "limit.log", RefLines({"https://early.com/", "https://late.com/", "https://late.com/"}));
    // With a limit of one line the two later mentions of late.com are not seen.
    EXPECT_EQ(Engine::SniffHost(dir / "limit.log", 1), "early.com");
}

TEST(Hosts, ExternalReferrerFragments) {
    for (const char* h : {"google.de", "news.google.com", "t.co", "x.com", "m.x.com", "chatgpt.com", "claude.ai",
                          "search.brave.com", "l.facebook.com", "statics.teams.cdn.office.net", "search.marginalia.nu"})
        EXPECT_TRUE(Engine::IsExternalReferrerHost(h)) << h;
    // These merely contain or end in a known name: "netflix.com" ends in "x.com", but no dot
    // stands before it, so it is not a subdomain.
    for (const char* h : {"test.com", "microsoft.com", "netflix.com", "fedex.com", "xbrave.com", "openai.com.example"})
        EXPECT_FALSE(Engine::IsExternalReferrerHost(h)) << h;
}

TEST(Hosts, FileNameFallbacks) {
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"/logs/example.com-access.log.gz", "example.com"},
        {"/logs/WWW.Example.COM_access.log", ""},  // the underscore is a word character
        {"/logs/www.example.com-access.log", "example.com"},
        {"/logs/my-site.com_2024.log", ""},
        {"/logs/shop.example.co.uk.log", "example.co"},
        {"/example.com/access.log", ""},  // folders do not count
        {"access.log", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Engine::HostFromFilename(c.path), c.want) << c.path;

    TempDir dir;
    WriteFile(dir / "example.com-access.log", RefLines({"https://www.google.com/"}));
    // The only referrer is a search engine, which is ruled out as the site's own host, so the file
    // name decides.
    EXPECT_EQ(Engine::DetectHost(dir / "example.com-access.log"), "example.com");
    WriteFile(dir / "access.log", "");
    EXPECT_EQ(Engine::DetectHost(dir / "access.log"), "unknown:access.log");
    WriteFile(dir / "abcdefghij\xC3\xA9klmnopqrstuvwxyz.log", "");
    // The label is cut to 20 characters, not bytes: ten letters, the two-byte "é" and nine more
    // letters. Cutting by bytes would drop the "s".
    EXPECT_EQ(Engine::DetectHost(dir / "abcdefghij\xC3\xA9klmnopqrstuvwxyz.log"), "unknown:abcdefghij\xC3\xA9klmnopqrs");
}

TEST(Hosts, DetectionIsRememberedPerPath) {
    TempDir dir;
    WriteFile(dir / "site.log", RefLines({"https://before.org/"}));
    EXPECT_EQ(Engine::DetectHost(dir / "site.log"), "before.org");
    WriteFile(dir / "site.log", RefLines({"https://after.org/"}));
    // The content has changed, but the first answer for this path still holds.
    EXPECT_EQ(Engine::DetectHost(dir / "site.log"), "before.org");
}

TEST(Hosts, UrlHostsAndRenderSite) {
    EXPECT_EQ(Engine::HostFromUrl("  https://WWW.Example.com:443/x "), "example.com");
    EXPECT_EQ(Engine::HostFromUrl("https://www.www.example.com/"), "www.example.com");
    EXPECT_EQ(Engine::HostFromUrl("ftp://example.com/"), "");
    EXPECT_EQ(Engine::HostFromUrl("https:///x"), "");
    EXPECT_EQ(Engine::StripWww(" WWW.A.b "), "a.b");

    // Turns the result into one text, so that a single comparison shows both which field is set
    // and its value.
    auto site = [](const char* ref, const char* host) {
        auto r = Engine::RenderSite(ref, host);
        return r.Own ? "own:" + *r.Own : r.Foreign ? "foreign:" + *r.Foreign : "none";
    };
    EXPECT_EQ(site("https://www.example.com/p", "example.com"), "own:example.com");
    EXPECT_EQ(site("https://example.org/p", "example.com"), "foreign:example.org");
    // A referrer that is no web address counts as the given site itself, while "-" and an empty
    // one count as none.
    EXPECT_EQ(site("android-app://com.x/", "example.com"), "own:example.com");
    EXPECT_EQ(site("-", "example.com"), "none");
    EXPECT_EQ(site("", "example.com"), "none");
}
