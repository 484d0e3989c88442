/*
 * Checks the demo mode, which shows hosts and pages under made-up names. A digest of the
 * lower-cased text picks a slot, and a table turns the slot into a name and remembers it, so one
 * text keeps one name. The flag that switches this on lives in memory and in demo.json in the data
 * folder; SetOn changes both and Load reads the file back. The naming rules are tested on tables
 * local to a test, the switch on the shared ones.
 */
#include "core/facade/demo.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {
// Switches demo mode for a test and back off afterwards.
struct DemoOn {
    // The destructor always switches to off, not back to an earlier state, so a test must not rely
    // on demo mode being on after the object is gone.
    explicit DemoOn(bool on = true) { Demo::SetOn(on); }
    ~DemoOn() { Demo::SetOn(false); }
};
}  // namespace

// The two bytes are read high byte first and reduced modulo n. For "example.com" 0xa379 is 41849,
// which leaves 5 for n = 6 and 9 for n = 40.
TEST(Demo, SlotIsTheDigestsFirstTwoBytes) {
    // Digest prefixes worked out with another SHA-256 tool over the lower-cased text.
    struct Case {
        const char* text;
        int n, want;
    } cases[] = {
        {"example.com", 6, 5},                                            // a379: 41849 % 6
        {"EXAMPLE.com", 6, 5}, {"example.com", 40, 9},       {"", 6, 4},  // e3b0: 58288 % 6
        {"blog", 40, 37},      {"shop.example.co.uk", 6, 1}, {"page", 1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Demo::Slot(c.text, c.n), c.want) << c.text << " " << c.n;
    // No slot exists among zero names, and a remainder by zero is undefined, so n = 0 is refused
    // with an exception.
    EXPECT_THROW(Demo::Slot("x", 0), std::invalid_argument);
}

TEST(Demo, OffLeavesEverythingAndFillsNoTable) {
    DataHome home;
    Demo::SetOn(false);
    // The tables are shared by the whole process and other tests may have filled them, so sizes
    // are compared before and after instead of with zero.
    const size_t hosts = Demo::Detail::Hosts().Size(), pages = Demo::Detail::Pages().Size();
    EXPECT_EQ(Demo::Host("shop.example.com"), "shop.example.com");
    EXPECT_EQ(Demo::Page("/blog/first-post.html"), "/blog/first-post.html");
    EXPECT_EQ(Demo::Host(""), "");
    EXPECT_EQ(Demo::Detail::Hosts().Size(), hosts);
    EXPECT_EQ(Demo::Detail::Pages().Size(), pages);
}

TEST(Demo, HostsProbeTheSixNamesThenNumberOn) {
    // Slots of a.com to h.com among six: 5 1 0 3 2 2 3 4.
    Demo::Detail::Table t(Demo::Detail::HostName);
    // f.com wants slot 2, finds 2 and 3 taken and gets 4, which is site-five. By g.com all six
    // names are gone, so numbered ones follow. The result depends on the order of the calls.
    const char* want[] = {"site-six.example",   "site-two.example",  "site-one.example", "site-four.example",
                          "site-three.example", "site-five.example", "site-13.example",  "site-14.example"};
    const char* hosts[] = {"a.com", "b.com", "c.com", "d.com", "e.com", "f.com", "g.com", "h.com"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t.Get(hosts[i]), want[i]) << hosts[i];
    EXPECT_EQ(t.Get("A.COM"), "site-six.example");  // case does not matter
    EXPECT_EQ(t.Get("g.com"), "site-13.example");
    // Asking again, in either case, found the old entries and added none.
    EXPECT_EQ(t.Size(), 8u);
}

// A name shows slot + 1. Folders become sections and the last part an article: blog, slot 37, is
// section-38 as a folder but article-38 when it stands last, with or without a closing slash.
TEST(Demo, PagePseudonyms) {
    // Slots among 40: blog 37, first-post 6, page 0, .well-known 26, security 13, archive.tar 11,
    // img 0, logo 0.
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"/blog/first-post.html", "/section-38/article-7.html"},
        {"/blog/", "/article-38"},
        {"/blog", "/article-38"},
        {"BLOG", "/article-38"},
        {"/", "/"},
        {"///", "/"},
        {"/.well-known/security.txt", "/section-27/article-14.txt"},
        {"/page.php?x=1", "/article-1.php?x=1"},
        {"/archive.tar.gz", "/article-12.gz"},
        {"//img//LOGO", "/section-1/article-1"},
    };
    // The ending starts at the last dot and is kept along with a query, so "archive.tar" is what
    // gets hashed in archive.tar.gz. The leading dot of .well-known starts no ending.
    Demo::Detail::Table t(Demo::Detail::PageName);
    for (const auto& c : cases) EXPECT_EQ(t.Get(c.path), c.want) << c.path;
    EXPECT_EQ(t.Get("/BLOG/First-Post.html"), "/section-38/article-7.html");
}

TEST(Demo, OnGivesOnePseudonymPerTextAcrossThreads) {
    DataHome home;
    DemoOn on;
    // Sized before the threads start, so each thread writes only its own element and the vector
    // itself needs no lock.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [&seen, i] { seen[i] = Demo::Host(i % 2 ? "Threads.example.org" : "threads.EXAMPLE.org"); });
    for (auto& th : threads) th.join();
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_NE(seen[0], "threads.example.org");
    EXPECT_EQ(Demo::Page("/blog"), "/article-38");
    Demo::SetOn(false);
    EXPECT_EQ(Demo::Host("threads.example.org"), "threads.example.org");
    Demo::SetOn(true);  // a pseudonym once given stays
    EXPECT_EQ(Demo::Host("threads.example.org"), seen[0]);
}

TEST(Demo, FlagFile) {
    DataHome home;
    const std::string file = home.Data() + "/demo.json";
    {
        // Leaving this block runs the destructor, which writes the false that is checked next.
        DemoOn on;
        EXPECT_TRUE(Demo::On());
        EXPECT_EQ(ReadFile(file), "{\"on\":true}");
    }
    EXPECT_EQ(ReadFile(file), "{\"on\":false}");

    struct Case {
        const char* text;
        bool want;
    } cases[] = {
        {"{\"on\":true}", true},
        {"\xEF\xBB\xBF{ \"on\" : true }\n", true},
        {"{\"on\":false}", false},
        {"{\"on\":\"yes\"}", false},
        {"{\"on\":1}", false},
        {"{}", false},
        {"[true]", false},
        {"{\"on\":true", false},
        {"", false},
    };
    // The flag first gets the opposite value, so a Load that did nothing would fail the check.
    // SetOn writes the file as well, so the case's text has to be written after it.
    for (const auto& c : cases) {
        Demo::SetOn(!c.want);
        WriteFile(file, c.text);
        Demo::Load();
        EXPECT_EQ(Demo::On(), c.want) << c.text;
    }
    Demo::SetOn(false);
}

// A missing file differs from an empty one: empty or broken text switches demo mode off, while no
// file keeps the flag as it is.
TEST(Demo, MissingFileLeavesTheFlag) {
    DataHome home;
    Demo::Load();
    EXPECT_FALSE(Demo::On());
    Demo::SetOn(false);
    std::filesystem::remove(home.Data() + "/demo.json");
    DemoOn on;  // the flag in memory, file written
    std::filesystem::remove(home.Data() + "/demo.json");
    Demo::Load();
    EXPECT_TRUE(Demo::On());
}

TEST(Demo, UnwritableDataFolderKeepsTheFlagForThisRun) {
    DataHome home;
    std::filesystem::create_directories(std::filesystem::path(home.Data()).parent_path());
    // A regular file stands where the folder should be, so demo.json can be neither written nor
    // read. SetOn must still change the flag in memory.
    WriteFile(home.Data(), "not a folder");
    DemoOn on;
    EXPECT_TRUE(Demo::On());
    Demo::Load();  // nothing to read: the flag stays
    EXPECT_TRUE(Demo::On());
}
