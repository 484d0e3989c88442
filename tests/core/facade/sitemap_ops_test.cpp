/*
 * These tests cover the way of a sitemap from a file on disk to change records in the store.
 * Api::IsSitemapFile picks files by name, Api::ReadSitemapText turns bytes into UTF-8 text,
 * Api::PreviewSitemap counts the differences without saving, and Api::CommitSitemap records them.
 * Unreadable or oversized input becomes an empty text, which then gives no preview and a commit
 * that does nothing. A readable sitemap whose property would not survive the next load is refused
 * with an exception instead. Tests that touch the store open a DataHome first and compare the
 * file's bytes where nothing may change.
 */
#include "core/base/clock.h"
#include "core/base/time.h"
#include "core/facade/api.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

std::string Urlset(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text =
        "<?xml version=\"1.0\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const auto& [loc, mod] : entries)
        text += "<url><loc>https://www.example.com" + loc + "</loc><lastmod>" + mod + "</lastmod></url>\n";
    return text + "</urlset>\n";
}

void StoreWith(const std::string& host) {
    TarrowDoc doc = Store::Blank();
    // Without a log line the property would count as having no scan data and commits for it would
    // be refused.
    Store::Site(doc, host).Lines = 1;
    ASSERT_TRUE(Store::Save(doc));
}

// Counts records, not paths: a page that was added and later modified counts twice. The lists must
// not be null.
size_t ChangeRecords(const TarrowDoc& doc, const std::string& host) {
    size_t n = 0;
    for (const auto& [path, list] : *doc.Sites->at(host)->Changes) n += list->size();
    return n;
}

struct FixedDay {
    FixedDay() { Clock::SetFixed(*Time::ParseIso("2024-05-01T12:00:00")); }
    ~FixedDay() { Clock::Reset(); }
};

}  // namespace

TEST(ApiSitemaps, RecognisesSitemapFileNames) {
    // The word "sitemap" has to be in the file name itself, so "/sitemaps/pages.xml" fails
    // although its folder has it. The ending is .xml or .xml.gz; letter case does not matter, and
    // an absent path is simply no sitemap.
    struct Case {
        std::optional<std::string> path;
        bool want;
    } cases[] = {
        {"/in/SITEMAP.XML", true},    {"/in/post-sitemap.xml", true}, {"/in/sitemap-pages.xml.gz", true},
        {"/in/Sitemap.Xml.GZ", true}, {"/in/sitemap.xml.zip", false}, {"/in/site-map.xml", false},
        {"/in/sitemap.txt", false},   {"/sitemaps/pages.xml", false}, {"", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Api::IsSitemapFile(c.path), c.want) << c.path.value_or("(absent)");
}

TEST(ApiSitemaps, ReadsPlainCompressedAndMarkedText) {
    TempDir dir;
    const std::string text = Urlset({{"/", "2024-04-02"}});
    // The byte order mark is removed and UTF-16 becomes UTF-8. Gzip files may consist of several
    // members, whose texts are joined. A .gz name over plain text reads as empty and is not taken
    // as it stands.
    struct Case {
        const char* name;
        std::string bytes;
        std::string want;
    } cases[] = {
        {"sitemap.xml", text, text},
        {"bom-sitemap.xml", "\xEF\xBB\xBF" + text, text},
        // UTF-16 little-endian with its mark: "<a\u00e9>"
        {"utf16-sitemap.xml", std::string("\xFF\xFE<\0a\0\xE9\0>\0", 10), "<a\xC3\xA9>"},
        {"sitemap.xml.GZ", Gzip(text), text},
        {"two-sitemap.xml.gz", Gzip("<urlset>") + Gzip("</urlset>"), "<urlset></urlset>"},
        {"fake-sitemap.xml.gz", text, ""},  // not gzip data
    };
    for (const auto& c : cases) {
        WriteFile(dir / c.name, c.bytes);
        EXPECT_EQ(Api::ReadSitemapText(dir / c.name), c.want) << c.name;
    }
    EXPECT_EQ(Api::ReadSitemapText(dir / "missing-sitemap.xml"), "");
    EXPECT_EQ(Api::ReadSitemapText(dir.Path()), "");  // a folder
}

TEST(ApiSitemaps, CompressedSitemapInflatingPastTheCapReadsAsEmpty) {
    DataHome home;
    TempDir dir;
    // Concatenated members of a megabyte of spaces each: a small file that inflates past the cap.
    const std::string member = Gzip(std::string(size_t(1) << 20, ' '));
    // The first member is a valid sitemap, so a reader that stopped at the cap and kept what it
    // had would still produce a preview. The expected result is nothing at all.
    std::string bomb = Gzip(Urlset({{"/a", "2024-04-02"}}));
    // The "<=" adds one megabyte more than the cap holds: a cap of 4 MB would get 5 members.
    for (size_t i = 0; i <= Api::kMaxSitemapBytes >> 20; ++i) bomb += member;
    // Keeps the packed file far below the cap, so that only the inflated size can cause the
    // refusal.
    ASSERT_LT(bomb.size(), Api::kMaxSitemapBytes / 64);
    WriteFile(dir / "sitemap.xml.gz", bomb);
    EXPECT_EQ(Api::ReadSitemapText(dir / "sitemap.xml.gz"), "");
    EXPECT_EQ(Api::PreviewSitemap(dir / "sitemap.xml.gz"), std::nullopt);
}

TEST(ApiSitemaps, PlainSitemapPastTheCapReadsAsEmpty) {
    DataHome home;
    TempDir dir;
    const std::string text = Urlset({{"/a", "2024-04-02"}});
    struct Case {
        const char* name;
        size_t size;
        bool read;
    } cases[] = {
        {"at the cap", Api::kMaxSitemapBytes, true},
        {"one byte past it", Api::kMaxSitemapBytes + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sitemap, then zero bytes up to the size; sparse, so the disk holds only the text.
        const std::string path = dir / "sitemap.xml";
        WriteFile(path, text);
        std::filesystem::resize_file(path, c.size);
        const std::string read = Api::ReadSitemapText(path);
        EXPECT_EQ(read.size(), c.read ? c.size : 0u);
        EXPECT_EQ(Api::PreviewSitemap(path).has_value(), c.read);
    }
}

TEST(ApiSitemaps, NoUsableSitemapGivesNoPreviewAndCommitsNothing) {
    DataHome home;
    TempDir dir;
    StoreWith("example.com");
    WriteFile(dir / "fake-sitemap.xml.gz", Urlset({{"/", "2024-04-02"}}));
    WriteFile(dir / "index-sitemap.xml", ReadFile(Fixture("sitemaps/index.xml")));
    // None of the three yields page entries: plain text under a .gz name, a sitemap index and a
    // file that does not exist. The commit has to return quietly for them, since an exception
    // would fail the test.
    for (const char* name : {"fake-sitemap.xml.gz", "index-sitemap.xml", "missing-sitemap.xml"}) {
        EXPECT_EQ(Api::PreviewSitemap(dir / name), std::nullopt) << name;
        const std::string before = ReadFile(Store::FilePath());
        Api::CommitSitemap(dir / name, std::nullopt);
        EXPECT_EQ(ReadFile(Store::FilePath()), before) << name;
    }
}

TEST(ApiSitemaps, PreviewCountsAndCommitRecordsChanges) {
    DataHome home;
    TempDir dir;
    FixedDay day;
    StoreWith("example.com");
    const std::string first = dir / "sitemap.xml";
    const std::string second = dir / "sitemap-2.xml";
    WriteFile(first, Urlset({{"/", "2024-04-02"}, {"/a", "2024-04-02"}, {"/b", "2024-04-02"}}));
    WriteFile(second, Urlset({{"/", "2024-04-02"}, {"/a", "2024-04-20"}, {"/c", "2024-04-20"}}));

    // Nothing stored for the property yet: every entry is new, and previewing saves nothing.
    EXPECT_EQ(Api::PreviewSitemap(first), (Api::SitemapPreview{"example.com", 3, 0, 0, ""}));
    EXPECT_EQ(ChangeRecords(Store::Load(), "example.com"), 0u);

    Api::CommitSitemap(first, std::vector<std::string>{"launch"});
    TarrowDoc doc = Store::Load();
    EXPECT_EQ(ChangeRecords(doc, "example.com"), 3u);
    // The inner dereference opens the optional list of the page, the outer one the optional record
    // in it.
    const ChangeRec& rec = *(*doc.Sites->at("example.com")->Changes->at("/a"))[0];
    EXPECT_EQ(rec.Date, "2024-05-01");
    EXPECT_EQ(rec.Kind, "added");
    EXPECT_EQ(rec.Labels, (StrList{"launch"}));

    // The same sitemap again changes nothing.
    EXPECT_EQ(Api::PreviewSitemap(first), (Api::SitemapPreview{"example.com", 0, 0, 0, ""}));
    Api::CommitSitemap(first, std::nullopt);
    EXPECT_EQ(ChangeRecords(Store::Load(), "example.com"), 3u);

    // Against the first sitemap, /c is new, /a has a later day and /b is gone, while "/" is
    // unchanged. The commit writes one record for each of the three differences, so the total goes
    // from 3 to 6.
    EXPECT_EQ(Api::PreviewSitemap(second), (Api::SitemapPreview{"example.com", 1, 1, 1, ""}));
    Api::CommitSitemap(second, std::nullopt);
    EXPECT_EQ(ChangeRecords(Store::Load(), "example.com"), 6u);
}

TEST(ApiSitemaps, ASitemapLandsOnThePropertyOfItsHostWithoutWww) {
    const char* const spellings[] = {"https://www.example.com", "https://WWW.Example.COM",
                                     "https://example.com"};
    for (const char* origin : spellings) {
        SCOPED_TRACE(origin);
        DataHome home;
        TempDir dir;
        StoreWith("example.com");
        const std::string map = dir / "sitemap.xml";
        WriteFile(map, "<urlset><url><loc>" + std::string(origin) + "/a</loc></url><url><loc>" + origin +
                           "/b</loc></url></urlset>");
        EXPECT_EQ(Api::PreviewSitemap(map), (Api::SitemapPreview{"example.com", 2, 0, 0, ""}));
        Api::CommitSitemap(map, std::nullopt);
        // The next load keeps the commit: the same sitemap no longer differs.
        const TarrowDoc doc = Store::Load();
        EXPECT_EQ(std::vector<std::string>({"example.com"}), [&] {
            std::vector<std::string> hosts;
            for (const auto& [host, site] : *doc.Sites) hosts.push_back(host);
            return hosts;
        }());
        EXPECT_EQ(ChangeRecords(doc, "example.com"), 2u);
        EXPECT_EQ(Api::PreviewSitemap(map), (Api::SitemapPreview{"example.com", 0, 0, 0, ""}));
    }
}

TEST(ApiSitemaps, ACommitThatTheNextLoadWouldDropIsRefused) {
    const std::string refused =
        "The tarrow holds no log lines or Search Console queries of example.com yet, so this sitemap would "
        "not be kept. Scan the site's logs first, then add the sitemap again.";
    struct Case {
        const char* name;
        // Fills the blank document before it is saved; the cases differ only in what the store
        // knows about the property.
        std::function<void(TarrowDoc&)> store;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"no such property", [](TarrowDoc& d) { Store::Site(d, "WWW.example.com").Lines = 1; }, false},
        {"a property without scan data", [](TarrowDoc& d) { Store::Site(d, "example.com"); }, false},
        {"log lines", [](TarrowDoc& d) { Store::Site(d, "example.com").Lines = 1; }, true},
        {"Search Console queries",
         [](TarrowDoc& d) {
             Store::Site(d, "example.com").Queries->emplace_back(QueryRow{"q", 1, 2, 3});
         },
         true},
        {"a Search Console date",
         [](TarrowDoc& d) { Store::Site(d, "example.com").GscAsOf = "2024-05-01T00:00:00"; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataHome home;
        TempDir dir;
        TarrowDoc stored = Store::Blank();
        c.store(stored);
        ASSERT_TRUE(Store::Save(stored));
        WriteFile(dir / "sitemap.xml", ReadFile(Fixture("sitemaps/pages.xml")));
        // Four usable entries: "/", "/guides/Setup", "/pricing" and the other host's "/guides/setup".
        const auto preview = Api::PreviewSitemap(dir / "sitemap.xml");
        ASSERT_TRUE(preview);
        // A refused sitemap still has its entries counted; the preview carries the same text the
        // commit will throw, so the user can be told beforehand.
        EXPECT_EQ(*preview, (Api::SitemapPreview{"example.com", 4, 0, 0, c.kept ? "" : refused}));

        const std::string before = ReadFile(Store::FilePath());
        if (c.kept) {
            Api::CommitSitemap(dir / "sitemap.xml", std::nullopt);
            EXPECT_EQ(ChangeRecords(Store::Load(), "example.com"), 4u);
            continue;
        }
        // Caught by hand because the message is compared as well; ADD_FAILURE is reached only when
        // nothing was thrown.
        try {
            Api::CommitSitemap(dir / "sitemap.xml", std::nullopt);
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), refused);
        }
        EXPECT_EQ(ReadFile(Store::FilePath()), before);
    }
}

TEST(ApiSitemaps, AFailedSaveOfACommitIsRaised) {
    DataHome home;
    TempDir dir;
    FixedDay day;
    StoreWith("example.com");
    const std::string map = dir / "sitemap.xml";
    WriteFile(map, Urlset({{"/", "2024-04-02"}, {"/a", "2024-04-02"}}));
    const std::string before = ReadFile(Store::FilePath());
    {
        // The limit ends with the block, before the file is read and previewed again.
        FileSizeLimit full(64);
        EXPECT_THROW(Api::CommitSitemap(map, std::vector<std::string>{"launch"}), std::runtime_error);
    }
    EXPECT_EQ(ReadFile(Store::FilePath()), before);
    // The same sitemap still previews as new: nothing of the failed commit was kept.
    const auto preview = Api::PreviewSitemap(map);
    ASSERT_TRUE(preview);
    // Both entries count as added once more. A commit that had changed the store before failing
    // would give 0 here.
    EXPECT_EQ(preview->Added, 2);
}
