#include "core/store/methods.h"

#include "core/base/files.h"
#include "core/base/folder_lock.h"
#include "core/base/zip_reader.h"
#include "core/store/json.h"
#include "core/store/paths.h"
#include "core/store/store.h"
#include "core/store/vault.h"
#include "store/query_docs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace Tarrow::Core;
using Tarrow::Test::DataHome;
using Tarrow::Test::Exists;
using Tarrow::Test::ReadFile;
using Tarrow::Test::TempDir;
using Tarrow::Test::WriteFile;
using Tarrow::Test::WriteZip;
using Codes = std::vector<std::string>;

namespace {

std::string Repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// The data folder and the system's temporary folder, both fresh for one test.
class MethodsTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldTmp_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        setenv("TMPDIR", tmp_.Path().c_str(), 1);
    }
    void TearDown() override {
        if (oldTmp_)
            setenv("TMPDIR", oldTmp_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    void MakeData() { Paths::EnsureData(); }
    std::string DataFile(std::string_view name) const { return Paths::Join(home_.Data(), std::string(name)); }
    // What the temporary folder holds, by name.
    std::vector<std::string> TempEntries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(tmp_.Path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    DataHome home_;
    TempDir tmp_;
    TempDir work_;
    std::optional<std::string> oldTmp_;
};

StrListMap PagesOf(const Manifest& m, const std::string& host) {
    const auto it = m.find(host);
    return it == m.end() || !it->second ? StrListMap{} : *it->second;
}

std::vector<std::pair<std::string, Codes>> Entries(const StrListMap& pages) {
    std::vector<std::pair<std::string, Codes>> out;
    for (const auto& [path, codes] : pages) {
        Codes c;
        for (const auto& code : Store::Or(codes)) c.push_back(code.value_or("<null>"));
        out.emplace_back(path, c);
    }
    return out;
}

}  // namespace

TEST(DetectMethods, RulesAndOrder) {
    const std::string titled = R"(<title>T</title><meta name="description" content="d">)";
    const struct {
        const char* what;
        std::string html;
        Codes codes;
    } cases[] = {
        {"empty text", "", {"7"}},
        {"plain text", "<p>hello</p>", {"7"}},
        {"title and description", titled, {"1", "7"}},
        {"title alone", "<title>T</title>", {"7"}},
        {"JSON-LD only", R"(<script type="application/ld+json">{}</script>)", {"4"}},
        {"one percentage", "<p>grew 12% last year</p>", {"7"}},
        {"two percentages", "<p>grew 12% then 3.5%</p>", {"3"}},
        {"two multipliers", "<p>10x faster, 3x cheaper</p>", {"3"}},
        {"figures inside words", "<p>a12% b13% 4xl</p>", {"7"}},
        {"blockquote", "<blockquote>said</blockquote>", {"3"}},
        {"curly quote entity", "&ldquo;said&rdquo;", {"3"}},
        {"cite element", "<cite>Source</cite>", {"3"}},
        {"two outbound links", Repeat(R"(<a href="https://x.org/">x</a>)", 2), {"7"}},
        {"three outbound links", Repeat(R"(<a href="http://x.org/">x</a>)", 3), {"3"}},
        {"FAQ schema word", "FAQPage", {"2"}},
        {"FAQ word in other case", "faqpage", {"7"}},
        {"question heading", R"(<h2 class="q">Why now?</h2>)", {"2"}},
        {"question heading h3", "<h3>What\nis it?</h3>", {"2"}},
        {"question behind markup", "<h2>Why <em>now</em>?</h2>", {"7"}},
        {"question in h4", "<h4>Why?</h4>", {"7"}},
        {"lede class", R"(<p class="lede">x</p>)", {"2"}},
        {"definition class", R"(<dl class="definitions">)", {"2"}},
        {"modified date", "dateModified", {"5"}},
        {"freshness in any case", "LAST UPDATED: today", {"5"}},
        {"quoted day", R"({"d": "2024-05-01"})", {"5"}},
        {"unquoted day", "2024-05-01", {"7"}},
        {"nine internal pages", Repeat(R"(<a href="/p.html">)", 9), {"7"}},
        {"ten internal pages", Repeat(R"(<a href="/p.html">)", 10), {"6", "7"}},
        {"everything",
         titled + R"(application/ld+json <blockquote> FAQPage datePublished )" +
             Repeat(R"(href="/a/b.html")", 10),
         {"4", "3", "2", "5", "6", "1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Store::DetectMethods(c.html), c.codes) << c.what;
}

TEST_F(MethodsTest, MethodFilesAreSealedAndReadBack) {
    MakeData();
    MethodKey key;
    key.emplace("1", "Meta basics");
    key.emplace("3", std::nullopt);
    Manifest manifest;
    manifest.emplace("b.example", StrListMap{{"/", StrList{"4", "1"}}, {"/a/", StrList{}}});
    manifest.emplace("a.example", std::nullopt);
    Store::SaveMethodKey(key);
    Store::SaveManifest(manifest);

    for (const auto name : {Store::kMethodKeyFile, Store::kManifestFile}) {
        const std::string raw = ReadFile(DataFile(name));
        EXPECT_TRUE(Vault::IsSealed(std::span(reinterpret_cast<const uint8_t*>(raw.data()), raw.size())))
            << name;
    }
    EXPECT_EQ(Vault::ReadMaybeSealed(DataFile(Store::kMethodKeyFile)),
              "{\r\n  \"1\": \"Meta basics\",\r\n  \"3\": null\r\n}");
    EXPECT_EQ(Vault::ReadMaybeSealed(DataFile(Store::kManifestFile)), CtxIndent::Write(manifest));

    const MethodKey keyBack = Store::LoadMethodKey();
    EXPECT_EQ(keyBack, key);
    const Manifest back = Store::LoadManifest();
    EXPECT_EQ(back, manifest);
    EXPECT_EQ(back.begin()->first, "b.example");  // file order kept
}

TEST_F(MethodsTest, UnreadableMethodFilesLoadEmpty) {
    EXPECT_TRUE(Store::LoadManifest().empty());  // no data folder at all
    MakeData();
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"JSON null", "null"},
        {"not JSON", "{\"h\": "},
        {"another shape", R"({"h": ["/a"]})"},
        {"sealed under another identity, or damaged", "QMV1" + std::string(40, 'x')},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        WriteFile(DataFile(Store::kManifestFile), c.content);
        WriteFile(DataFile(Store::kMethodKeyFile), c.content);
        EXPECT_TRUE(Store::LoadManifest().empty()) << c.what;
        EXPECT_TRUE(Store::LoadMethodKey().empty()) << c.what;
    }
    // A plain file that the owner wrote is accepted as it stands.
    WriteFile(DataFile(Store::kMethodKeyFile), R"({"2": "Question headings"})");
    EXPECT_EQ(Store::LoadMethodKey(), (MethodKey{{"2", "Question headings"}}));
}

TEST_F(MethodsTest, SavingNeedsTheDataFolder) {
    EXPECT_THROW(Store::SaveManifest(Manifest{}), std::system_error);
    EXPECT_THROW(Store::SaveMethodKey(MethodKey{}), std::system_error);
    EXPECT_FALSE(Exists(home_.Data()));
}

TEST_F(MethodsTest, PlainCopiesAreSealedBack) {
    MakeData();
    const std::string keyCopy = work_ / "method-key.json";
    WriteFile(keyCopy, "\xEF\xBB\xBF{\"1\": \"Titles \xE2\x80\x94 and descriptions\"}");
    Store::SaveMethodKeyFromPlain(keyCopy);
    EXPECT_EQ(Store::LoadMethodKey(), (MethodKey{{"1", "Titles \xE2\x80\x94 and descriptions"}}));

    WriteFile(keyCopy, "null");
    Store::SaveMethodKeyFromPlain(keyCopy);
    EXPECT_TRUE(Store::LoadMethodKey().empty());
    EXPECT_EQ(Vault::ReadMaybeSealed(DataFile(Store::kMethodKeyFile)), "{}");

    const std::string manifestCopy = work_ / "page-methods.json";
    WriteFile(manifestCopy, R"({"h": {"/": ["7", "3", "7"]}})");
    EXPECT_EQ(Entries(PagesOf(Store::LoadManifestFromPlain(manifestCopy), "h")),
              (std::vector<std::pair<std::string, Codes>>{{"/", {"7", "3", "7"}}}));
    WriteFile(manifestCopy, "null");
    EXPECT_TRUE(Store::LoadManifestFromPlain(manifestCopy).empty());

    // Failures reach the caller, and the sealed file stays as it was.
    WriteFile(keyCopy, R"({"1": 5})");
    EXPECT_THROW(Store::SaveMethodKeyFromPlain(keyCopy), JsonReadError);
    EXPECT_THROW(Store::LoadManifestFromPlain(work_ / "missing.json"), std::system_error);
    EXPECT_EQ(Vault::ReadMaybeSealed(DataFile(Store::kMethodKeyFile)), "{}");
}

TEST_F(MethodsTest, SeedingCopiesStarterFilesSealedAndUnchanged) {
    // The executable's folder is work/x/a/b/c, so four levels above it is work itself.
    const std::string exe = work_ / "x/a/b/c";
    const std::string beside = exe + "/starter-manifest";
    const std::string above = work_ / "starter-manifest";
    std::filesystem::create_directories(beside);
    // Beside the executable only a key; the manifest comes from four levels up, whose key is
    // not taken any more. The text is sealed as it stands, even when it is no JSON.
    WriteFile(beside + "/method-key.json", "key beside");
    WriteFile(above + "/method-key.json", "key above");
    WriteFile(above + "/page-methods.json", "\xEF\xBB\xBF{\"h\": {}} not parsed");
    Store::SeedManifestIfEmpty(exe);

    EXPECT_EQ(Vault::ReadMaybeSealed(DataFile(Store::kMethodKeyFile)), "key beside");
    EXPECT_EQ(Vault::ReadMaybeSealed(DataFile(Store::kManifestFile)), "{\"h\": {}} not parsed");
    EXPECT_EQ(ReadFile(DataFile(Store::kManifestFile)).substr(0, 4), "QMV1");

    // Files already in the data folder are kept.
    WriteFile(beside + "/page-methods.json", "{}");
    Store::SeedManifestIfEmpty(exe);
    EXPECT_EQ(Vault::ReadMaybeSealed(DataFile(Store::kManifestFile)), "{\"h\": {}} not parsed");

    // Once seeded, a window starting while another holds the data folder does not wait for it.
    const int other = ::open(home_.Data().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    Files::FolderLock::SetPatience(std::chrono::milliseconds(10), std::chrono::milliseconds(20000));
    const auto start = std::chrono::steady_clock::now();
    Store::SeedManifestIfEmpty(exe);
    const auto waited = std::chrono::steady_clock::now() - start;
    Files::FolderLock::SetPatience(std::chrono::milliseconds(3000), std::chrono::milliseconds(30000));
    ::close(other);
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST_F(MethodsTest, SeedingWithoutStarterFilesOnlyMakesTheFolder) {
    Store::SeedManifestIfEmpty(work_ / "nowhere");
    EXPECT_TRUE(std::filesystem::is_directory(home_.Data()));
    EXPECT_FALSE(Exists(DataFile(Store::kManifestFile)));
    EXPECT_FALSE(Exists(DataFile(Store::kMethodKeyFile)));
    Store::SeedManifestIfEmpty();  // beside the test program: nothing there, and no failure
}

namespace {

const std::string kTitled = R"(<title>T</title><meta name="description" content="d">)";
const std::string kSchema = R"(<script type="application/ld+json">{}</script>)";

using PageList = std::vector<std::pair<std::string, Codes>>;

// A zip archive whose entries may carry a Unix mode (a link: S_IFLNK).
struct RawEntry {
    std::string Name, Content;
    unsigned Mode = 0;
};
void WriteRawZip(const std::string& path, const std::vector<RawEntry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const RawEntry& e : entries) {
        zip_source_t* source = zip_source_buffer(archive, e.Content.data(), e.Content.size(), 0);
        const zip_int64_t at = zip_file_add(archive, e.Name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(at, 0) << e.Name;
        if (e.Mode) {
            ASSERT_EQ(
                zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(at), 0, ZIP_OPSYS_UNIX,
                                                 static_cast<zip_uint32_t>(e.Mode) << 16),
                0);
        }
    }
    ASSERT_EQ(zip_close(archive), 0);
}

}  // namespace

TEST_F(MethodsTest, AutoTagSiteTagsEveryHtmlFileUnderItsPagePath) {
    MakeData();
    Manifest before;
    before.emplace("example.com", StrListMap{{"/gone.html", StrList{"2"}}, {"/", StrList{"5"}}});
    before.emplace("other.org", StrListMap{{"/x", StrList{"3"}}});
    Store::SaveManifest(before);

    const std::string site = work_ / "site";
    WriteFile(site + "/index.html", kTitled);
    WriteFile(site + "/about/index.html", kSchema);
    WriteFile(site + "/blog/post.html", "<blockquote>q</blockquote>");
    WriteFile(site + "/blog/old.htm", kSchema);
    WriteFile(site + "/blog/notes.txt", kSchema);
    WriteFile(site + "/deep/er/x.html", "");

    const Store::TagScan scan = Store::AutoTagSite("example.com", site);
    EXPECT_EQ(scan.Scanned, 4);
    EXPECT_EQ(scan.Tagged, 4);
    EXPECT_EQ(scan.Messages,
              (std::vector<std::string>{"example.com: tagged 4 of 4 pages from real content"}));

    const Manifest after = Store::LoadManifest();
    // Pages not found again keep their codes; a page found again takes its new codes in place.
    EXPECT_EQ(Entries(PagesOf(after, "example.com")), (PageList{
                                                          {"/gone.html", {"2"}},
                                                          {"/", {"1", "7"}},
                                                          {"/about/", {"4"}},
                                                          {"/blog/post.html", {"3"}},
                                                          {"/deep/er/x.html", {"7"}},
                                                      }));
    EXPECT_EQ(Entries(PagesOf(after, "other.org")), (PageList{{"/x", {"3"}}}));

    // A folder path given with its trailing slash names the same pages.
    const Store::TagScan again = Store::AutoTagSite("slash.net", site + "/");
    EXPECT_EQ(Entries(PagesOf(Store::LoadManifest(), "slash.net")).front().first, "/");
    EXPECT_EQ(again.Tagged, 4);
}

TEST_F(MethodsTest, AutoTagSiteEdgeCases) {
    MakeData();
    // A host written as null in a hand-edited file is taken as one without pages.
    WriteFile(DataFile(Store::kManifestFile), R"({"nul.example": null, "keep.example": {"/": ["1"]}})");
    const std::string empty = work_ / "empty";
    std::filesystem::create_directories(empty);
    const Store::TagScan none = Store::AutoTagSite("nul.example", empty);
    EXPECT_EQ(none.Scanned, 0);
    EXPECT_EQ(none.Tagged, 0);
    EXPECT_EQ(none.Messages.front(), "nul.example: tagged 0 of 0 pages from real content");
    const Manifest after = Store::LoadManifest();
    ASSERT_EQ(after.size(), 2u);
    ASSERT_TRUE(after.at("nul.example").has_value());
    EXPECT_TRUE(after.at("nul.example")->empty());
    EXPECT_EQ(Entries(PagesOf(after, "keep.example")), (PageList{{"/", {"1"}}}));

    // A folder that is not there fails, and the manifest stays.
    EXPECT_THROW(Store::AutoTagSite("nul.example", work_ / "missing"), std::system_error);
    EXPECT_EQ(Store::LoadManifest(), after);
}

TEST_F(MethodsTest, FindDocRootScoresFolders) {
    const struct {
        const char* what;
        std::vector<std::string> files;
        std::string root;  // relative to the backup folder; "" for the folder itself
    } cases[] = {
        {"usual web-root name beats more pages",
         {"public_html/a.html", "other/a.html", "other/b.html", "other/c.html", "other/d.html"},
         "/public_html"},
        {"an index page is worth a thousand pages", {"x/a.html", "x/b.html", "y/index.html"}, "/y"},
        {"index.php counts as an index page", {"a/x.html", "a/y.html", "b/index.php", "b/z.html"}, "/b"},
        {"a domain-named folder", {"Example.COM/a.html", "site/index.html", "site/b.html"}, "/Example.COM"},
        {"a tie keeps the first", {"only/a.html"}, ""},
        {"no HTML at all", {"a/readme.txt"}, ""},
        {"the deepest usual name wins over its parent", {"home/www/index.html"}, "/home/www"},
    };
    for (const auto& c : cases) {
        TempDir backup;
        for (const std::string& f : c.files) WriteFile(backup / f, "<p>x</p>");
        EXPECT_EQ(Store::FindDocRoot(backup.Path()), backup.Path() + c.root) << c.what;
    }
}

TEST_F(MethodsTest, GuessHostsFromFoldersIndexPageAndArchiveName) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string archive;
        std::vector<std::string> hosts;
    } cases[] = {
        // The pattern takes one label before the ending: "shop.example.io" gives "example.io".
        {"folder names, lower-cased and once each",
         {{"Shop.Example.IO/a.html", ""},
          {"b/blog.example.dev/x.html", ""},
          {"c/shop.example.io/y.html", ""}},
         "other.com.zip",
         {"example.io", "example.dev"}},
        {"a domain inside a longer folder name", {{"backup of news.org 2024/a.html", ""}}, "", {"news.org"}},
        {"the index page's first absolute link",
         {{"site/index.html", R"(<a href="https://WWW.Example.com/x">, https://second.net)"}},
         "other.com.zip",
         {"www.example.com"}},
        {"the archive name",
         {{"site/index.html", "<p>no links</p>"}},
         "example.org-2024-05-01.zip",
         {"example.org"}},
        {"nothing to go on", {{"site/index.html", ""}}, "backup.zip", {}},
    };
    for (const auto& c : cases) {
        TempDir backup;
        for (const auto& [name, content] : c.files) WriteFile(backup / name, content);
        EXPECT_EQ(Store::GuessHosts(backup.Path(), c.archive), c.hosts) << c.what;
    }
}

TEST_F(MethodsTest, BackupNamedByItsFileIsTaggedAtOnce) {
    MakeData();
    const std::string zip = work_ / "example.com-2024-05-01.zip";
    WriteZip(zip,
             {{"site/index.html", kTitled}, {"site/guides/index.html", kSchema}, {"site/x.htm", kSchema}});
    const Store::BackupResult r = Store::TagFromBackup(zip, std::nullopt);
    EXPECT_EQ(r.Candidates, (std::vector<std::string>{"example.com"}));
    EXPECT_EQ(r.Host, "example.com");
    EXPECT_FALSE(r.NeedsHost);
    EXPECT_TRUE(r.Extracted);
    EXPECT_EQ(std::filesystem::path(r.Folder).parent_path(), std::filesystem::path(tmp_.Path()));
    EXPECT_EQ(r.Root, Paths::Join(r.Folder, "site"));
    ASSERT_TRUE(r.Scan.has_value());
    EXPECT_EQ(r.Scan->Tagged, 2);
    EXPECT_EQ(Entries(PagesOf(Store::LoadManifest(), "example.com")),
              (PageList{{"/", {"1", "7"}}, {"/guides/", {"4"}}}));
    EXPECT_TRUE(TempEntries().empty());  // the unpacked copy is gone
}

TEST_F(MethodsTest, BackupWithTwoDomainsWaitsForTheOwner) {
    MakeData();
    const std::string zip = work_ / "backup.ZIP";
    WriteZip(zip,
             {{"home/alpha.com/public_html/index.html", kTitled}, {"home/beta.net/index.html", kSchema}});
    const Store::BackupResult r = Store::TagFromBackup(zip, std::nullopt);
    EXPECT_EQ(r.Candidates, (std::vector<std::string>{"alpha.com", "beta.net"}));
    EXPECT_EQ(r.Host, "alpha.com");
    EXPECT_TRUE(r.NeedsHost);
    EXPECT_TRUE(r.Extracted);
    EXPECT_FALSE(r.Scan.has_value());
    EXPECT_TRUE(Store::LoadManifest().empty());
    ASSERT_EQ(TempEntries().size(), 1u);
    EXPECT_TRUE(TempEntries().front().starts_with("qm_backup_"));
    EXPECT_EQ(TempEntries().front().size(), 18u);
    // beta.net and alpha.com/public_html both score 3001 (a page, an index, a name); the first wins.
    EXPECT_EQ(r.Root, Paths::Join(r.Folder, "home/beta.net"));

    const Store::TagScan scan = Store::ConfirmBackup(r, "beta.net");
    EXPECT_EQ(scan.Messages.front(), "beta.net: tagged 1 of 1 pages from real content");
    EXPECT_EQ(Entries(PagesOf(Store::LoadManifest(), "beta.net")), (PageList{{"/", {"4"}}}));
    EXPECT_TRUE(TempEntries().empty());
}

TEST_F(MethodsTest, BackupHostGivenOrLeftEmpty) {
    MakeData();
    const std::string zip = work_ / "backup.zip";
    WriteZip(zip, {{"alpha.com/index.html", ""}, {"beta.net/index.html", ""}});
    // A given host settles it, whatever the candidates.
    const Store::BackupResult given = Store::TagFromBackup(zip, std::string("mine.org"));
    EXPECT_EQ(given.Host, "mine.org");
    EXPECT_FALSE(given.NeedsHost);
    ASSERT_TRUE(given.Scan.has_value());
    EXPECT_TRUE(TempEntries().empty());

    // An empty host asks the owner.
    const Store::BackupResult blank = Store::TagFromBackup(zip, std::string());
    EXPECT_EQ(blank.Host, "");
    EXPECT_TRUE(blank.NeedsHost);
    EXPECT_FALSE(blank.Scan.has_value());
    Store::ConfirmBackup(blank, "alpha.com");
    EXPECT_TRUE(TempEntries().empty());
}

TEST_F(MethodsTest, SiteFolderBackupIsTaggedInPlaceAndKept) {
    MakeData();
    const std::string site = work_ / "example.io";
    WriteFile(site + "/index.html", kSchema);
    const Store::BackupResult r = Store::TagFromBackup(site, std::nullopt);
    EXPECT_FALSE(r.Extracted);
    EXPECT_EQ(r.Folder, site);
    EXPECT_EQ(r.Candidates, (std::vector<std::string>{"example.io"}));  // from the folder's own name
    ASSERT_TRUE(r.Scan.has_value());
    EXPECT_TRUE(Exists(site + "/index.html"));

    // A folder of that kind is never deleted, whatever the record says.
    Store::BackupResult forged = r;
    forged.Extracted = true;
    Store::ConfirmBackup(forged, "example.io");
    EXPECT_TRUE(Exists(site + "/index.html"));
}

TEST_F(MethodsTest, HostileBackupEntriesNeverLeaveTheirFolder) {
    MakeData();
    const struct {
        const char* what;
        std::vector<RawEntry> entries;
    } cases[] = {
        {"parent step", {{"site/index.html", "x"}, {"../escaped.html", "evil"}}},
        {"parent step inside", {{"site/../../escaped.html", "evil"}}},
        {"back-slashed parent step", {{"..\\escaped.html", "evil"}}},
        {"absolute name", {{std::string(tmp_.Path()) + "/escaped.html", "evil"}}},
        {"drive letter", {{"C:/escaped.html", "evil"}}},
        {"link to outside, then a file through it",
         {{"site/out", tmp_.Path(), S_IFLNK | 0777}, {"site/out/escaped.html", "evil"}}},
    };
    for (const auto& c : cases) {
        const std::string zip = work_ / "hostile.zip";
        WriteRawZip(zip, c.entries);
        try {
            Store::TagFromBackup(zip, std::string("example.com"));
            ADD_FAILURE() << c.what << ": unpacked";
        } catch (const ZipError& e) {
            EXPECT_NE(std::string_view(e.what()).find("refused"), std::string_view::npos) << c.what;
        }
        EXPECT_TRUE(TempEntries().empty()) << c.what;  // nothing escaped, no unpacked copy left
        EXPECT_FALSE(Exists(work_ / "escaped.html")) << c.what;
        EXPECT_TRUE(Store::LoadManifest().empty()) << c.what;
    }
    EXPECT_THROW(Store::TagFromBackup(work_ / "missing.zip", std::nullopt), ZipError);
    EXPECT_TRUE(TempEntries().empty());
}

TEST_F(MethodsTest, CitationsByMethod) {
    MakeData();
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "example.com");
    PageDoc& a = Tarrow::Test::CitedPage(site, "/a", {{"ChatGPT", 3}, {"Perplexity (spoof)", 5}});
    Tarrow::Test::SetCounts(a.Forced, {{"ChatGPT", 1}});
    Tarrow::Test::CitedPage(site, "/b", {{"Claude (unverifiable)", 4}});
    PageDoc& c = Tarrow::Test::CitedPage(site, "/c", {{"ChatGPT", 1}});
    Tarrow::Test::SetCounts(c.Forced, {{"Perplexity", 3}});
    Tarrow::Test::CitedPage(site, "/d", {{"Perplexity", 6}});
    Store::Site(doc, "Other.com");

    Store::SaveMethodKey(MethodKey{{"3", "Evidence"}, {"1", std::nullopt}, {"9", "Never used"}});
    Manifest manifest;
    manifest.emplace("example.com", StrListMap{
                                        {"/a", StrList{"3", "1"}},
                                        {"/b", StrList{"3", "5", std::nullopt}},
                                        {"/c", StrList{"7"}},
                                        {"/missing", StrList{"3", "3"}},
                                        {"/d", StrList{"2"}},
                                        {"/untagged", std::nullopt},
                                    });
    manifest.emplace("other.com", StrListMap{{"/", StrList{"4"}}});  // no such property (letter case)
    Store::SaveManifest(manifest);

    // /a: 3 - 1 forced = 2 counted; /b: none counted; /c: 1 - 3 is below zero, so 0; /d: 6.
    const auto rows = Store::CitationsByMethod(doc, std::nullopt);
    using Tarrow::Test::Column;
    EXPECT_EQ(Column(rows, &Store::MethodStat::Code), (std::vector<std::string>{"2", "1", "3", "5", "7"}));
    EXPECT_EQ(Column(rows, &Store::MethodStat::Label),
              (std::vector<std::string>{"2", "1", "Evidence", "5", "7"}));
    EXPECT_EQ(Column(rows, &Store::MethodStat::Pages), (std::vector<int32_t>{1, 1, 4, 1, 1}));
    EXPECT_EQ(Column(rows, &Store::MethodStat::CitedPages), (std::vector<int32_t>{1, 1, 1, 0, 0}));
    EXPECT_EQ(Column(rows, &Store::MethodStat::Citations), (std::vector<int32_t>{6, 2, 2, 0, 0}));
    EXPECT_DOUBLE_EQ(rows[2].CiteRate(), 0.25);
    EXPECT_DOUBLE_EQ(Store::MethodStat{}.CiteRate(), 0.0);

    EXPECT_EQ(Store::CitationsByMethod(doc, Tarrow::Test::Hosts({"example.com"})).size(), 5u);
    EXPECT_TRUE(Store::CitationsByMethod(doc, Tarrow::Test::Hosts({"other.com", "Other.com"})).empty());
    EXPECT_TRUE(Store::CitationsByMethod(TarrowDoc{}, std::nullopt).empty());
}

TEST_F(MethodsTest, ForcedCitationsOfUnverifiedEnginesTakeNothingOffAMethod) {
    MakeData();
    TarrowDoc doc;
    SiteDoc& site = Store::Site(doc, "example.com");
    PageDoc& a = Tarrow::Test::CitedPage(site, "/a", {{"ChatGPT", 2}, {"Perplexity (spoof)", 4}});
    Tarrow::Test::SetCounts(a.Forced, {{"Perplexity (spoof)", 4}, {"ChatGPT", 1}});
    Store::SaveManifest(Manifest{{"example.com", StrListMap{{"/a", StrList{"3"}}}}});
    const auto rows = Store::CitationsByMethod(doc, std::nullopt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Citations, 1);  // 2 verified, 1 of them forced
    EXPECT_EQ(rows[0].CitedPages, 1);
}
