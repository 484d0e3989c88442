/*
 * Writes small CSV sheets and ZIP archives into a temporary directory, runs them through the
 * engine's Search Console import and compares the page and query maps that come out. Most tests go
 * through Import, which starts from an empty ScanResult, and read the result back with PageAt,
 * PagesOf and QueriesOf; others call ReadCsv, Num, Scan or Ingest directly. The order of the paths
 * is often the point of a test, because a later sheet can replace what an earlier one brought in.
 * The memory test at the end forks a child process with a limited address space and is left out
 * under AddressSanitizer.
 */
#include "core/engine/engine.h"
#include "core/facade/csv.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

using namespace Tarrow::Core;
using Tarrow::Test::ReadFile;
using Tarrow::Test::RealData;
using Tarrow::Test::TempDir;
using Tarrow::Test::WriteFile;
using Tarrow::Test::WriteZip;

namespace {

// Each call fills a fresh result, so two imports in one test cannot mix. The paths are handed on
// in the order given, which decides which sheet wins.
ScanResult Import(const std::vector<std::string>& paths) {
    ScanResult r;
    Engine::ParseGscFiles(paths, r);
    return r;
}

std::optional<PageStat> PageAt(const ScanResult& r, const char* host, const char* path) {
    const auto it = r.GscPages.find(HostKey{Str(host), Str(path)});
    if (it == r.GscPages.end()) return std::nullopt;
    return it->second;
}

// (query, impressions) of the queries filed under a host, in order.
std::vector<std::pair<std::string, double>> QueriesOf(const ScanResult& r, const std::string& host) {
    std::vector<std::pair<std::string, double>> out;
    // A host with no queries gives an empty list instead of a failure. Tests that must rule out
    // queries under some other host check the size of GscQueries as well.
    const auto it = r.GscQueries.find(host);
    if (it != r.GscQueries.end())
        for (const QueryRow& q : it->second) out.emplace_back(q.Query.value_or("<null>"), q.Impr);
    return out;
}

// Keeps the order of GscPages itself, and the expectations depend on it: SheetNamesInAnyCase wants
// "b.com/q" ahead of "a.com/p", so the order is that of the import and not alphabetical.
std::vector<std::string> PagesOf(const ScanResult& r) {
    std::vector<std::string> out;
    for (const auto& [key, stat] : r.GscPages) out.push_back(key.Host.String() + key.Name.String());
    return out;
}

std::string PagesSheet(const std::string& host, const std::vector<std::string>& paths, int clicks = 1) {
    std::string s = "Top pages,Clicks,Impressions,CTR,Position\n";
    for (const std::string& p : paths)
        s += "https://" + host + p + "," + std::to_string(clicks) + ",10,10%,2.5\n";
    return s;
}

// The rows stand in the opposite order to the expected result: beta has 9 impressions and alpha 5,
// so an import that failed to sort would be noticed.
constexpr const char* kQueriesAb =
    "Top queries,Clicks,Impressions,CTR,Position\nalpha,1,5,20%,3\nbeta,0,9,0%,7\n";

}  // namespace

TEST(GscImport, ZipWithFolderTakesOnlyPagesAndQueries) {
    TempDir dir;
    const std::string zip = dir / "export.zip";
    // Devices.csv and notes.txt carry headers that would pass for a queries or a pages sheet, so
    // they stay out only if the entry's name decides and not its content. The folder in front of
    // the names must not matter.
    WriteZip(zip, {
                      {"site-Performance/Chart.csv", "Date,Clicks\n2024-05-01,3\n"},
                      {"site-Performance/Pages.csv", PagesSheet("www.Example.com", {"/a", "/b/"})},
                      {"site-Performance/Devices.csv", "Top queries,Clicks\nnot a query,1\n"},
                      {"site-Performance/Queries.csv", kQueriesAb},
                      {"site-Performance/notes.txt", "Top pages\nhttps://other.com/x\n"},
                  });
    const ScanResult r = Import({zip});
    EXPECT_EQ(PagesOf(r), (std::vector<std::string>{"example.com/a", "example.com/b/"}));
    const auto a = PageAt(r, "example.com", "/a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Clicks, 1);
    EXPECT_EQ(a->Impr, 10);
    EXPECT_EQ(a->Pos, 2.5);
    // A queries sheet names no host of its own; these rows are filed under the host found in the
    // pages sheet of the same archive.
    EXPECT_EQ(QueriesOf(r, "example.com"),
              (std::vector<std::pair<std::string, double>>{{"beta", 9}, {"alpha", 5}}));
    // One host in all, so no copy of the queries was left under "unknown".
    EXPECT_EQ(r.GscQueries.size(), 1u);
}

TEST(GscImport, QueriesWithoutPagesGoToUnknown) {
    TempDir dir;
    WriteZip(dir / "q.zip", {{"Queries.csv", kQueriesAb}});
    // This header says "Query" where the other one says "Top queries"; both must be accepted as
    // the key column.
    WriteFile(dir / "loose/queries.csv", "Query,Clicks,Impressions,Position\ngamma,1,2,3\n");
    const ScanResult zipped = Import({dir / "q.zip"});
    EXPECT_TRUE(zipped.GscPages.empty());
    // Without a pages sheet there is no host to file the queries under, so they are kept under the
    // fixed name "unknown" instead of being dropped.
    EXPECT_EQ(QueriesOf(zipped, "unknown"),
              (std::vector<std::pair<std::string, double>>{{"beta", 9}, {"alpha", 5}}));
    EXPECT_EQ(QueriesOf(Import({dir / "loose/queries.csv"}), "unknown"),
              (std::vector<std::pair<std::string, double>>{{"gamma", 2}}));
}

TEST(GscImport, LooseSheetsOfTwoPropertiesFollowTheFirstValidPageRow) {
    TempDir dir;
    // The first page row names no host (no scheme), so the second row's property takes the queries.
    WriteFile(dir / "a/pages.csv",
              "Top pages,Clicks,Impressions,Position\nnot a url,1,1,1\nhttps://a.com/x,2,3,4\n");
    WriteFile(dir / "b/Queries.csv", kQueriesAb);
    // The queries come before the pages here and still end up under a.com, so the loose sheets
    // have to be gathered first and paired afterwards.
    const ScanResult r = Import({dir / "b/Queries.csv", dir / "a/pages.csv"});
    // The row without a scheme adds no page, and it does not stop the rows after it from being
    // read.
    EXPECT_EQ(PagesOf(r), (std::vector<std::string>{"a.com/x"}));
    EXPECT_EQ(QueriesOf(r, "a.com").size(), 2u);
    EXPECT_EQ(r.GscQueries.size(), 1u);

    // Of two loose sheets of one name only the last one counts.
    WriteFile(dir / "c/pages.csv", PagesSheet("c.com", {"/y"}));
    // The two pages sheets lie in different folders but share a name, so c/pages.csv takes the
    // place of a/pages.csv as a whole: a.com/x is gone, and the queries move to c.com although
    // they were listed before it.
    const ScanResult last = Import({dir / "a/pages.csv", dir / "b/Queries.csv", dir / "c/pages.csv"});
    EXPECT_EQ(PagesOf(last), (std::vector<std::string>{"c.com/y"}));
    EXPECT_EQ(QueriesOf(last, "c.com").size(), 2u);
    EXPECT_EQ(last.GscQueries.size(), 1u);
}

TEST(GscImport, SecondArchiveReplacesQueriesAndPagesOneByOne) {
    TempDir dir;
    // Clicks of 1 mark the pages of the first archive and clicks of 7 those of the second.
    WriteZip(dir / "first.zip",
             {{"Pages.csv", PagesSheet("a.com", {"/keep", "/both"}, 1)}, {"Queries.csv", kQueriesAb}});
    WriteZip(dir / "second.zip", {{"Pages.csv", PagesSheet("a.com", {"/both", "/new"}, 7)},
                                  {"Queries.csv", "Top queries,Impressions\ndelta,4\n"}});
    const ScanResult r = Import({dir / "first.zip", dir / "second.zip"});
    // Pages are merged one by one: "/keep" stays from the first archive, "/both" is overwritten
    // and "/new" is added, which makes three.
    EXPECT_EQ(PageAt(r, "a.com", "/keep")->Clicks, 1);
    EXPECT_EQ(PageAt(r, "a.com", "/both")->Clicks, 7);
    EXPECT_EQ(PageAt(r, "a.com", "/new")->Clicks, 7);
    EXPECT_EQ(r.GscPages.size(), 3u);
    // Queries are replaced as a whole list per host, so alpha and beta are gone although the
    // second archive does not mention them.
    EXPECT_EQ(QueriesOf(r, "a.com"), (std::vector<std::pair<std::string, double>>{{"delta", 4}}));
}

TEST(GscImport, LooseSheetsComeAfterEveryArchive) {
    TempDir dir;
    WriteFile(dir / "pages.csv", PagesSheet("a.com", {"/p"}, 2));
    WriteFile(dir / "queries.csv", "Top queries,Impressions\nloose,1\n");
    WriteZip(dir / "z.zip", {{"Pages.csv", PagesSheet("a.com", {"/p"}, 9)}, {"Queries.csv", kQueriesAb}});
    // The archive is last in the list, yet the loose sheets win with 2 clicks against 9: archives
    // are imported first wherever they stand among the paths.
    const ScanResult r = Import({dir / "pages.csv", dir / "queries.csv", dir / "z.zip"});
    EXPECT_EQ(PageAt(r, "a.com", "/p")->Clicks, 2);
    EXPECT_EQ(QueriesOf(r, "a.com"), (std::vector<std::pair<std::string, double>>{{"loose", 1}}));
}

TEST(GscImport, PageUrlsAndKeyColumns) {
    TempDir dir;
    // The name is printed when a case fails; the pages are what PagesOf must return, and an empty
    // list means that nothing was imported.
    struct Case {
        const char* name;
        std::string sheet;
        std::vector<std::string> pages;
    };
    const Case cases[] = {
        {"query strings fall on one path, the later row wins",
         "Top pages,Clicks\nhttps://a.com/p?x=1,1\nhttps://a.com/p?y=2#f,5\n",
         {"a.com/p"}},
        {"a capitalised scheme names no host",
         "Top pages,Clicks\nHTTPS://a.com/x,1\nhttps://b.com/y,1\n",
         {"b.com/y"}},
        {"Page when there is no Top pages", "Page,Clicks\nhttp://a.com,1\n", {"a.com/"}},
        {"an empty Top pages cell does not fall back to Page",
         "Top pages,Page,Clicks\n,https://a.com/x,1\n",
         {}},
        {"no key column", "Address,Clicks\nhttps://a.com/x,1\n", {}},
        {"a header alone", "Top pages,Clicks\n", {}},
    };
    for (const Case& c : cases) {
        // The same file is overwritten for each case, so an import has to read it from disk again
        // each time.
        WriteFile(dir / "pages.csv", c.sheet);
        EXPECT_EQ(PagesOf(Import({dir / "pages.csv"})), c.pages) << c.name;
    }
    // The loop has left the last case's sheet in the file, so the first one is written again. Its
    // page list cannot show which of the two rows won; the 5 clicks of the later row can.
    WriteFile(dir / "pages.csv", cases[0].sheet);
    EXPECT_EQ(PageAt(Import({dir / "pages.csv"}), "a.com", "/p")->Clicks, 5);
}

TEST(GscImport, SheetNamesInAnyCase) {
    TempDir dir;
    WriteFile(dir / "x/pages.CSV", PagesSheet("a.com", {"/p"}));
    WriteFile(dir / "x/QUERIES.Csv", kQueriesAb);
    WriteZip(dir / "y.ZIP", {{"Folder/PAGES.CSV", PagesSheet("b.com", {"/q"})}});
    const ScanResult r = Import({dir / "x/pages.CSV", dir / "x/QUERIES.Csv", dir / "y.ZIP"});
    // The archive's page comes first although its path was given last, and its extension ".ZIP" is
    // recognised in capitals.
    EXPECT_EQ(PagesOf(r), (std::vector<std::string>{"b.com/q", "a.com/p"}));
    // The loose queries belong to the loose pages sheet, so they go to a.com and not to the b.com
    // of the archive.
    EXPECT_EQ(QueriesOf(r, "a.com").size(), 2u);
}

// A loose file's name is what follows the last "/": a backslash is part of the name here, so
// "x\pages.csv" is no pages sheet. Archive entries written on Windows still separate with it.
TEST(GscImport, LooseNamesEndAtTheLastSlashOnly) {
    TempDir dir;
    // To a POSIX file system the backslash is an ordinary character, so this makes one file with a
    // long name in the directory itself and no folder "x".
    WriteFile(dir / "x\\pages.csv", PagesSheet("a.com", {"/backslash"}));
    WriteFile(dir / "y\\queries.csv", kQueriesAb);
    WriteFile(dir / "z/pages.csv", PagesSheet("b.com", {"/slash"}));
    WriteZip(dir / "w.zip", {{"Export\\pages.csv", PagesSheet("c.com", {"/zipped"})}});
    const ScanResult r = Import({dir / "x\\pages.csv", dir / "y\\queries.csv", dir / "w.zip"});
    // Only the archive's entry counts, since there the backslash does separate the folder from the
    // name.
    EXPECT_EQ(PagesOf(r), std::vector<std::string>{"c.com/zipped"});
    EXPECT_TRUE(r.GscQueries.empty());
    // The counterpart: the same kind of sheet behind a forward slash is read.
    EXPECT_EQ(PagesOf(Import({dir / "z/pages.csv"})), std::vector<std::string>{"b.com/slash"});
}

TEST(GscImport, QueryRowsSkipEmptyAndSortByImpressions) {
    TempDir dir;
    // The row with an empty "Top queries" cell has the second-highest impressions, 50, so it would
    // stand between high and mid if it were not skipped. The quotes keep "1,200" in one cell,
    // which then reads as 1200.
    WriteFile(dir / "queries.csv",
              "Top queries,Query,Clicks,Impressions,Position\n"
              "low,x,0,1,1\n,fallback not taken,5,50,1\nhigh,y,2,\"1,200\",4.25\nmid,z,1,30,2\n");
    const ScanResult r = Import({dir / "queries.csv"});
    EXPECT_EQ(QueriesOf(r, "unknown"),
              (std::vector<std::pair<std::string, double>>{{"high", 1200}, {"mid", 30}, {"low", 1}}));
    // Clicks and position are checked on the sorted list, to show that the whole row moved and not
    // just its text and impressions.
    const QueryRow& high = r.GscQueries.at("unknown").front();
    EXPECT_EQ(high.Clicks, 2);
    EXPECT_EQ(high.Pos, 4.25);
}

TEST(GscReadCsv, HeaderMapsFields) {
    // The first record has one cell more than the header and the second has two fewer; neither is
    // an error.
    const auto rows = Engine::ReadCsv("a,b,a\n1,2,3,4\n5\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Find("a"), "3");  // the later of two same-named columns
    EXPECT_EQ(rows[0].Find("b"), "2");
    // A column that is not in the header gives no value at all, while a cell missing from a short
    // record gives an empty string.
    EXPECT_FALSE(rows[0].Find("A"));   // header names are case-sensitive
    EXPECT_EQ(rows[1].Find("a"), "");  // a short record reads empty
    EXPECT_EQ(rows[1].Find("b"), "");
    // The header is not counted as a row, so a sheet with nothing below it is as empty as no text
    // at all.
    EXPECT_TRUE(Engine::ReadCsv("").empty());
    EXPECT_TRUE(Engine::ReadCsv("only,a,header\n").empty());
}

TEST(GscNum, InvariantNumbers) {
    // Text that is not a number reads 0 and raises no error. Commas are dropped wherever they
    // stand, so "3,5" is 35 and not 3.5. A percent sign is dropped without dividing, so "4.5%"
    // stays 4.5. A closing minus or a pair of brackets makes the value negative, but a sign inside
    // the brackets makes it invalid.
    const std::pair<const char*, double> cases[] = {
        {"1,234", 1234},
        {"3.5", 3.5},
        {"", 0},
        {"3,5", 35},
        {"4.5%", 4.5},
        {"6.38%", 6.38},
        {"100%", 100},
        {"  12 ", 12},
        {"\t-7\r\n", -7},
        {"+8", 8},
        {"9-", -9},
        {"(5)", -5},
        {"( 5 )", -5},
        {"(-5)", 0},
        {"(5", 0},
        {"5)", 0},
        {"\xC2\xA4"
         "12.5",
         12.5},
        {"-\xC2\xA4"
         "3",
         -3},
        {"3 \xC2\xA4", 3},
        {"$5", 0},
        {"\xE2\x82\xAC"
         "5",
         0},
        {".5", 0.5},
        {"5.", 5},
        {".", 0},
        {"1e3", 1000},
        {"2.5E-2", 0.025},
        {"1e+2", 100},
        {"5e", 0},
        {"1e-400", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"1 234", 0},
        {"0x1A", 0},
        {"1.2.3", 0},
        {"abc", 0},
        {"<10", 0},
        {"\xC2\xA0"
         "5",
         0},
        {"\xD9\xA3", 0},  // an Arabic-Indic digit
        {"00042", 42},
        {"0.1", 0.1},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        // Values that are not finite read 0, so that the store can always be written.
        {"NaN", 0},
        {"nan", 0},
        {"Infinity", 0},
        {"-Infinity", 0},
        {"inf", 0},
        {"\xE2\x88\x9E", 0},
        {"1e999", 0},
        {"-1e999", 0},
        {"1e99999999999999999999", 0},
        {"179769313486231570000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000",
         0},
    };
    for (const auto& [cell, want] : cases) {
        // Csv::Field quotes the cell where needed; without that "1,234" would split in two and
        // read as 1.
        const auto rows = Engine::ReadCsv("Clicks\n" + Csv::Field(cell) + "\n");
        // A blank line below the header yields no record to read from. In that case a line with a
        // single comma stands in, whose first cell is empty, so that the empty value can still be
        // tested.
        const double got = rows.empty() ? Engine::Num(Engine::ReadCsv("Clicks\n,\n").at(0), "Clicks")
                                        : Engine::Num(rows.at(0), "Clicks");
        EXPECT_TRUE(std::isfinite(got)) << cell;
        EXPECT_EQ(got, want) << cell;
    }
    const auto rows = Engine::ReadCsv("Clicks\n3\n");
    EXPECT_EQ(Engine::Num(rows.at(0), "Impressions"), 0);  // a missing column reads 0
}

TEST(GscImport, RealExportLooseAndZipped) {
    const std::string pages = RealData("gsc-pospal/Pages.csv");
    const std::string queries = RealData("gsc-pospal/Queries.csv");
    // The export need not be present everywhere, so without it the test is skipped and does not
    // fail.
    if (!Tarrow::Test::Exists(pages)) GTEST_SKIP() << "no real data";
    TempDir dir;
    WriteZip(dir / "pospal.gr-Performance-on-Search.zip",
             {{"pospal.gr-Performance-on-Search/Pages.csv", ReadFile(pages)},
              {"pospal.gr-Performance-on-Search/Queries.csv", ReadFile(queries)}});

    // One set of expectations serves both ways in, so loose and zipped sheets must give the same
    // result.
    for (const auto& paths : {std::vector<std::string>{pages, queries},
                              std::vector<std::string>{dir / "pospal.gr-Performance-on-Search.zip"}}) {
        const ScanResult r = Import(paths);
        ASSERT_EQ(r.GscPages.size(), 17u);
        // The sums would show a row that was lost, counted twice or read from the wrong column
        // even if the number of pages were right.
        double clicks = 0, pageImpressions = 0;
        for (const auto& [key, stat] : r.GscPages) {
            EXPECT_EQ(key.Host, "pospal.gr");
            clicks += stat.Clicks;
            pageImpressions += stat.Impr;
        }
        EXPECT_EQ(clicks, 15);
        EXPECT_EQ(pageImpressions, 194);
        const auto home = PageAt(r, "pospal.gr", "/");
        ASSERT_TRUE(home);
        EXPECT_EQ(home->Clicks, 3);
        EXPECT_EQ(home->Impr, 47);
        EXPECT_EQ(home->Pos, 3.15);
        const auto demo = PageAt(r, "pospal.gr", "/POSPal_Demo.html");
        ASSERT_TRUE(demo);
        EXPECT_EQ(demo->Pos, 5.6);

        ASSERT_EQ(r.GscQueries.size(), 1u);
        const std::vector<QueryRow>& q = r.GscQueries.at("pospal.gr");
        ASSERT_EQ(q.size(), 8u);
        EXPECT_EQ(q[0].Query, "pda πωσ λειτουργει");
        EXPECT_EQ(q[0].Impr, 15);
        EXPECT_EQ(q[0].Pos, 9.8);
        // Several queries tie at 4 and at 3 impressions, so the whole list is compared by number;
        // text is checked by place only at the two ends, where the values 15 and 1 occur once.
        std::vector<double> impressions;
        for (const QueryRow& x : q) impressions.push_back(x.Impr);
        EXPECT_EQ(impressions, (std::vector<double>{15, 6, 5, 4, 4, 3, 3, 1}));
        EXPECT_EQ(q.back().Query, "pda παραγγελιοληψια");
        // Found by its text, so the check does not hang on how ties are ordered.
        const auto own =
            std::find_if(q.begin(), q.end(), [](const QueryRow& x) { return x.Query == "pospal"; });
        ASSERT_NE(own, q.end());
        EXPECT_EQ(own->Clicks, 3);
        EXPECT_EQ(own->Pos, 1);
    }
}

namespace {

constexpr size_t kMiB = size_t(1) << 20;

// Flips bytes in the middle of the stored data of the entry whose local header starts at `at`.
void Damage(std::string& zip, size_t at) {
    // A failed assertion leaves only this function; the calling test would go on with the bytes
    // unchanged.
    ASSERT_EQ(zip.compare(at, 4, "PK\x03\x04"), 0);
    // ZIP stores its numbers with the low byte first. The casts through uint8_t keep a byte above
    // 127 from being read as negative.
    const auto u16 = [&](size_t o) { return size_t(uint8_t(zip[o])) | size_t(uint8_t(zip[o + 1])) << 8; };
    // A local header has 30 fixed bytes, followed by the name and an extra field whose lengths
    // stand at offsets 26 and 28. For the 11 letters of "Queries.csv" and no extra field, the data
    // begins 41 bytes after the header's start.
    const size_t data = at + 30 + u16(at + 26) + u16(at + 28);
    // XOR with a value other than zero changes each of the eight bytes. The headers stay intact,
    // so the archive still opens and the damage shows only when the entry is unpacked.
    for (size_t i = 0; i < 8; ++i) zip[data + 2 + i] = static_cast<char>(zip[data + 2 + i] ^ 0x5A);
}

}  // namespace

TEST(GscImport, DamagedArchivesAreLeftOutAndTheRestGoesOn) {
    TempDir dir;
    std::string pagesB;
    // Two hundred different rows give the entry enough data for the eight flipped bytes to fall
    // inside it.
    for (int i = 0; i < 200; ++i) pagesB += "https://b.com/page-" + std::to_string(i) + ",1,2,3\n";
    pagesB = "Top pages,Clicks,Impressions,Position\n" + pagesB;

    // The second entry's data is damaged: the intact first entry is not imported either.
    WriteZip(dir / "crc.zip", {{"Pages.csv", pagesB}, {"Queries.csv", pagesB}});
    std::string bytes = ReadFile(dir / "crc.zip");
    // The first local header is at offset 0, so searching from 4 finds that of the second entry.
    Damage(bytes, bytes.find("PK\x03\x04", 4));
    WriteFile(dir / "crc.zip", bytes);

    WriteZip(dir / "cut.zip", {{"Pages.csv", PagesSheet("c.com", {"/x"})}});
    const std::string whole = ReadFile(dir / "cut.zip");
    // A ZIP file keeps its directory of entries at the end, so half a file has lost it.
    WriteFile(dir / "cut.zip", whole.substr(0, whole.size() / 2));
    WriteFile(dir / "text.zip", "this is no archive");
    WriteFile(dir / "empty.zip", "");

    // An entry that would unpack past the size of any export, beside an intact pages sheet.
    WriteZip(dir / "bomb.zip",
             {{"Pages.csv", PagesSheet("d.com", {"/x"})}, {"Chart.csv", std::string(64 * kMiB + 1, ' ')}});

    WriteZip(dir / "good.zip", {{"Pages.csv", PagesSheet("a.com", {"/ok"})}});
    WriteFile(dir / "loose/pages.csv", PagesSheet("e.com", {"/loose"}));

    // The bad archives stand before the good one, so an import that gave up at the first failure
    // would lose a.com. The file missing.zip is never written and must be passed over in the same
    // way.
    const ScanResult r =
        Import({dir / "crc.zip", dir / "cut.zip", dir / "text.zip", dir / "empty.zip", dir / "missing.zip",
                dir / "bomb.zip", dir / "good.zip", dir / "loose/pages.csv"});
    EXPECT_EQ(PagesOf(r), (std::vector<std::string>{"a.com/ok", "e.com/loose"}));
    EXPECT_TRUE(r.GscQueries.empty());
}

TEST(GscImport, EntryTextDecoding) {
    TempDir dir;
    const std::string pages = PagesSheet("a.com", {"/p"});
    // UTF-16 little-endian with its byte-order mark: "Query\nπ\n".
    const std::string utf16("\xFF\xFEQ\0u\0e\0r\0y\0\n\0\xC0\x03\n\0", 18);
    // The lengths are given because both texts hold zero bytes, at which a plain C string would
    // end. Here the mark takes 2 bytes, "Query" 10, the two line ends 4 and the surrogate pair 4,
    // which makes 20.
    const std::string utf16be("\xFE\xFF\0Q\0u\0e\0r\0y\0\n\xD8\x3D\xDE\x00\0\n", 20);  // "Query\n😀\n"
    const struct {
        const char* name;
        std::string queries;
        std::string want;
    } cases[] = {
        {"invalid UTF-8 becomes the replacement character", "Top queries\ncaf\xE9 au lait\n",
         "caf\xEF\xBF\xBD au lait"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFTop queries\nnaïve\n", "naïve"},
        {"UTF-16 little-endian", utf16, "π"},
        {"UTF-16 big-endian with a surrogate pair", utf16be, "😀"},
    };
    for (const auto& c : cases) {
        WriteZip(dir / "z.zip", {{"Pages.csv", pages}, {"Queries.csv", c.queries}});
        // These sheets have no column for impressions, so the expected value is 0.
        EXPECT_EQ(QueriesOf(Import({dir / "z.zip"}), "a.com"),
                  (std::vector<std::pair<std::string, double>>{{c.want, 0}}))
            << c.name;
    }
    // Loose sheets are read as UTF-8 and repaired the same way.
    WriteFile(dir / "queries.csv", "Top queries\n\xFFx\n");
    EXPECT_EQ(QueriesOf(Import({dir / "queries.csv"}), "unknown").at(0).first, "\xEF\xBF\xBDx");
}

TEST(GscImport, UnreadableAndOversizedLooseSheetsAreLeftOut) {
    TempDir dir;
    WriteFile(dir / "a/pages.csv", PagesSheet("a.com", {"/p"}));
    // A directory with the name of a sheet: the path exists, but it cannot be read as a file.
    std::filesystem::create_directories(dir / "b/pages.csv");
    // The padding alone is 64 MiB, so the header and the row push the file past that size. The row
    // itself is valid, so c.com would turn up if the sheet were read.
    WriteFile(dir / "c/pages.csv", "Top pages,Clicks\nhttps://c.com/x,1\n" + std::string(64 * kMiB, ' '));
    WriteFile(dir / "d/queries.csv", "Top queries\nkept\n");
    const ScanResult r = Import({dir / "a/pages.csv", dir / "b/pages.csv", dir / "c/pages.csv",
                                 dir / "gone/pages.csv", dir / "d/queries.csv"});
    // The three later pages sheets share the name of the first, yet a sheet that cannot be used
    // does not displace an earlier one that can.
    EXPECT_EQ(PagesOf(r), (std::vector<std::string>{"a.com/p"}));
    EXPECT_EQ(QueriesOf(r, "a.com"), (std::vector<std::pair<std::string, double>>{{"kept", 0}}));
}

TEST(GscScan, LogAndExportTogether) {
    TempDir dir;
    const std::string log = dir / "example.com-access.log";
    WriteFile(log,
              "1.2.3.4 - - [10/Oct/2023:13:55:36 +0000] \"GET /guide HTTP/1.1\" 200 512 \"-\" "
              "\"Mozilla/5.0 (compatible; GPTBot/1.2; +https://openai.com/gptbot)\"\n"
              "not a log line\n");
    WriteZip(dir / "example.com-Performance.zip",
             {{"example.com-Performance/Pages.csv", PagesSheet("example.com", {"/guide"}, 4)},
              {"example.com-Performance/Queries.csv", kQueriesAb}});
    // The log, the archive and a path of neither kind go in together; notes.md is never written
    // and adds to none of the counts.
    const ScanResult r = Engine::Scan({log, dir / "example.com-Performance.zip", dir / "notes.md"});
    // The line that is no log entry is left out of the count.
    EXPECT_EQ(r.Lines, 1);
    EXPECT_EQ(r.LogFiles, 1);
    EXPECT_EQ(r.GscFiles, 1);
    ASSERT_EQ(r.Ingest.size(), 1u);
    // The log line has "-" as its referrer, so the host cannot come from the content and is taken
    // from the file name.
    EXPECT_EQ(r.Ingest[0].Host, "example.com");
    EXPECT_EQ(r.Ingest[0].Path, "/guide");
    EXPECT_EQ(PageAt(r, "example.com", "/guide")->Clicks, 4);
    EXPECT_EQ(QueriesOf(r, "example.com").size(), 2u);
}

TEST(GscReadCsv, CellsPastTheCapLeaveTheSheetOutWithANote) {
    TempDir dir;
    std::string sheet = "Top pages,Clicks\nhttps://a.example/p,3\n";
    // The header and the first row hold four cells, and each ",\n" adds two more, so the loop
    // stops exactly at the cap. That makes kMaxCsvCells / 2 records, one of which is the header.
    for (size_t cells = 4; cells < kMaxCsvCells; cells += 2) sheet += ",\n";
    EXPECT_EQ(Engine::ReadCsv(sheet).size(), kMaxCsvCells / 2 - 1);  // exactly at the cap: read
    sheet += ",\n";
    EXPECT_THROW(Engine::ReadCsv(sheet), CsvTooLarge);

    WriteFile(dir / "Pages.csv", sheet);
    WriteZip(dir / "export.zip", {{"Pages.csv", sheet}, {"Queries.csv", "Top queries,Clicks\nq,1\n"}});
    ScanResult r;
    // Both ways in have to catch the exception: it must not reach the caller, but end up as a note
    // for each file.
    Engine::ParseGscFiles({dir / "export.zip", dir / "Pages.csv"}, r);
    EXPECT_TRUE(r.GscPages.empty());
    EXPECT_TRUE(r.GscQueries.empty()) << "the whole archive is left out";
    const std::string tail = ": it holds more than 4,000,000 cells, more than any Search Console export.";
    // The archive's note comes first, as archives are handled before loose sheets.
    EXPECT_EQ(r.Notes, (std::vector<std::string>{"Left out " + (dir / "export.zip") + tail,
                                                 "Left out " + (dir / "Pages.csv") + tail}));
}

#if !defined(__SANITIZE_ADDRESS__)
// Reading a sheet takes a small multiple of its size: in a child process whose address space
// may grow by no more than four times the sheet, the import ends normally.
TEST(GscReadCsv, MemoryStaysWithinFourTimesTheSheet) {
    struct Case {
        const char* what;
        std::string sheet;
    };
    // Rows of 38 bytes up to 24 MiB make about 662,000 records with some 2.6 million cells. That
    // is below the cap of 4,000,000, so this case is read to the end, while the other two exceed
    // it.
    std::string rows = "Top pages,Clicks,Impressions,Position\n";
    while (rows.size() < (size_t(24) << 20)) rows += "https://a.example/some/page,3,120,4.5\n";
    // In the first case the second comma becomes a line break, so a header of two empty names is
    // followed by one enormous record.
    const Case cases[] = {
        {"one record of 60 million empty fields", std::string(size_t(60) << 20, ',').replace(1, 1, "\n")},
        {"60 MB of \",\\n\"", [] {
             std::string s;
             // Reserving the full size keeps the string from growing by reallocation while it is
             // filled.
             s.reserve(size_t(60) << 20);
             while (s.size() < (size_t(60) << 20)) s += ",\n";
             return s;
         }()},
        {"24 MB of ordinary rows", rows},
    };
    for (const Case& c : cases) {
        // The sheet is stored before the fork, so it is already part of the child's size when the
        // limit is worked out and does not use up the allowance.
        SheetSet set;
        set.insert_or_assign("pages.csv", c.sheet);
        // The limit needs a process of its own: set in the test process, it would hold for the
        // tests that follow as well.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            long pages = 0;
            // The first number in statm is the size of the whole address space in pages.
            if (FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
                std::fclose(f);
            }
            const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
            // RLIMIT_AS bounds the total and not the growth, so the present size is added. A sheet
            // of 60 MiB may thus grow the process by 240 MiB.
            const rlimit limit{now + 4 * c.sheet.size(), now + 4 * c.sheet.size()};
            // Code 3 means that the limit could not be set up, as opposed to 1 for an import that
            // failed. _Exit ends the child without running the exit handlers it inherited from the
            // test program.
            if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
            try {
                ScanResult r;
                Engine::Ingest(set, r);
            } catch (const CsvTooLarge&) {
                std::_Exit(0);  // left out, as a damaged sheet is
            } catch (...) {
                std::_Exit(1);  // std::bad_alloc
            }
            std::_Exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal has not exited normally and fails here, where its exit code
        // would mean nothing.
        EXPECT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
    }
}
#endif
