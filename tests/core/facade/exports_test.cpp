/*
 * Runs the façade's file exports against a small store saved on disk and compares what lands in
 * the file with literal lines or with the renderer called directly. The fixture pins the culture
 * and also the clock, whose time goes into the CSV stamp, and records the raw bytes of the store
 * file once it is saved. TearDown compares those bytes again, so a test that saves the store
 * itself has to refresh the record first.
 */
#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/text.h"
#include "core/base/time.h"
#include "core/facade/api.h"
#include "core/facade/manual.h"
#include "core/facade/report.h"
#include "core/facade/sheets.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

// A data folder with two properties, the invariant culture and a fixed clock.
class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Culture::Current();
        Culture::SetCurrent(Culture::Invariant());
        Clock::SetFixed(*Time::ParseIso("2024-05-01T12:00:00"));
        TarrowDoc doc = Store::Blank();
        for (const auto& [host, path, n] : {std::tuple{"a.com", "/p", 3}, std::tuple{"b.com", "/q", 1}}) {
            SiteDoc& site = Store::Site(doc, host);
            // A load drops a property that has no lines, so without this neither host would reach
            // the exports.
            site.Lines = 1;
            Store::Page(site, path).Cites->insert_or_assign("ChatGPT", n);
        }
        ASSERT_TRUE(Store::Save(doc));
        // Taken after the save, as raw bytes: even a save of an equal document would show, since
        // its seal gets a new nonce.
        storeBytes_ = ReadFile(Store::FilePath());
    }
    void TearDown() override {
        // No export touches the data folder.
        EXPECT_EQ(ReadFile(Store::FilePath()), storeBytes_);
        // Clock and culture outlast the test object, so they are put back for the tests that
        // follow. The framework calls TearDown even after a failed ASSERT, so this is not skipped.
        Clock::Reset();
        Culture::SetCurrent(saved_);
    }
    // Splits at LF and keeps empty pieces, so a file of two lines that both end in LF gives three
    // entries, the last one empty. The pieces are copied because the views point into a local
    // string.
    static std::vector<std::string> LinesOf(const std::string& path) {
        const std::string text = ReadFile(path);
        std::vector<std::string> lines;
        for (std::string_view l : Text::Split(text, '\n')) lines.emplace_back(l);
        return lines;
    }

    DataHome home_;
    TempDir out_;
    std::string storeBytes_;
    Culture saved_;
};

const std::string kPagesHeader =
    "page,property,citations,engines,rendered visits,gsc clicks,gsc impressions,gsc position";

TEST_F(ExportsTest, CsvWritesStampHeaderAndTheRowsOfTheFilter) {
    struct Case {
        std::optional<std::string> filter;
        std::vector<std::string> rows;
    };
    // Only a known host narrows the table. A host that is no property selects all of them, as an
    // absent filter does, so nobody.com gives two rows and not none.
    const std::vector<Case> cases = {
        {"a.com", {"/p,a.com,3,ChatGPT=3,0,0,0,"}},
        {"nobody.com", {"/p,a.com,3,ChatGPT=3,0,0,0,", "/q,b.com,1,ChatGPT=1,0,0,0,"}},
        {"All properties", {"/p,a.com,3,ChatGPT=3,0,0,0,", "/q,b.com,1,ChatGPT=1,0,0,0,"}},
        {std::nullopt, {"/p,a.com,3,ChatGPT=3,0,0,0,", "/q,b.com,1,ChatGPT=1,0,0,0,"}},
    };
    for (const Case& c : cases) {
        const std::string path = out_ / "new/folder/pages.csv";
        const Api::ExportRes res = Api::ExportCsv("pages", c.filter, path);
        ASSERT_TRUE(res.Ok) << res.Message;
        EXPECT_EQ(res.Path, path);
        EXPECT_EQ(res.Rows, static_cast<int32_t>(c.rows.size()));
        std::vector<std::string> want = {"Orvane Desk \u2014 pages \u2014 exported 2024-05-01 12:00", "",
                                         kPagesHeader};
        want.insert(want.end(), c.rows.begin(), c.rows.end());
        want.push_back("");  // every line ends with LF
        EXPECT_EQ(LinesOf(path), want) << c.filter.value_or("<none>");
    }
}

TEST_F(ExportsTest, CsvOfNoRowsAndOfAnUnknownKind) {
    const std::string path = out_ / "t.csv";
    Api::ExportRes res = Api::ExportCsv("fanout", "a.com", path);
    ASSERT_TRUE(res.Ok) << res.Message;
    EXPECT_EQ(res.Rows, 0);
    EXPECT_EQ(LinesOf(path).size(), 4u);  // stamp, empty line, header, end
    // An unknown kind is no error either: the export succeeds, and the text in the header's place
    // is what tells the reader.
    res = Api::ExportCsv("no such table", std::nullopt, path);
    ASSERT_TRUE(res.Ok) << res.Message;
    EXPECT_EQ(res.Rows, 0);
    EXPECT_EQ(LinesOf(path)[2], "(unknown table)");
}

TEST_F(ExportsTest, HtmlExportsWriteTheirPagesWhole) {
    const std::string report = out_ / "r/report.html";
    Api::ExportRes res = Api::ExportReport("a.com", report);
    ASSERT_TRUE(res.Ok) << res.Message;
    EXPECT_EQ(res.Path, report);
    // The expected page comes from the renderer itself, fed by a fresh load, so this checks the
    // host and display name that the façade passes on and that the bytes arrive unchanged, not the
    // wording of the report.
    EXPECT_EQ(ReadFile(report), Report::Render(Store::Load(), "a.com", Api::DisplayName("a.com")));

    // A host that is no property still gets its short page.
    res = Api::ExportReport("nobody.com", report);
    ASSERT_TRUE(res.Ok) << res.Message;
    EXPECT_EQ(ReadFile(report), Report::Render(Store::Load(), "nobody.com", Api::DisplayName("nobody.com")));

    // The burst is not in the saved store; the sheet is built from the argument. Offsets run
    // parallel to Pages: /p at 0, /q at 30.
    Store::FanOut burst;
    burst.Engine = "ChatGPT";
    burst.Start = "2024-05-01 10:00";
    burst.Host = "a.com";
    burst.Pages = {"/p", "/q"};
    burst.Offsets = {0, 30};
    burst.Window = 30;
    const std::string sheet = out_ / "s/sheet.html";
    res = Api::ExportEventSheet(burst, "/q", sheet);
    ASSERT_TRUE(res.Ok) << res.Message;
    // The version is a literal, so a new program version has to be entered here and for the manual
    // below.
    EXPECT_EQ(ReadFile(sheet), Sheets::EventSheet(burst, "/q", "1.21.0"));

    const std::string manual = out_ / "m/manual.html";
    res = Api::ExportManual(manual);
    ASSERT_TRUE(res.Ok) << res.Message;
    EXPECT_EQ(res.Path, manual);
    EXPECT_EQ(ReadFile(manual), Manual::Html("1.21.0"));
}

TEST_F(ExportsTest, AnUnwritablePlaceFailsWithTheMessage) {
    // A folder that is a file cannot hold the export.
    WriteFile(out_ / "file", "x");
    const std::string path = out_ / "file/sub/out.csv";
    for (const Api::ExportRes& res : {Api::ExportCsv("pages", std::nullopt, path),
                                      Api::ExportReport("a.com", path), Api::ExportManual(path)}) {
        EXPECT_FALSE(res.Ok);
        EXPECT_FALSE(res.Message.empty());
        EXPECT_EQ(res.Path, "");
        EXPECT_EQ(res.Rows, 0);
    }
}

// Every export replaces its file through a temporary file of its own: a link at the name is
// replaced and the file it points at stays as it was; a write that fails (a full disk) keeps
// the previous export whole, leaves no temporary file and says why.
TEST_F(ExportsTest, EveryExportReplacesItsFileWhole) {
    Store::FanOut burst;
    burst.Engine = "ChatGPT";
    burst.Host = "a.com";
    burst.Pages = {"/p"};
    const struct Case {
        const char* name;
        std::function<Api::ExportRes(const std::string&)> run;
    } cases[] = {
        {"t.csv", [](const std::string& path) { return Api::ExportCsv("pages", std::nullopt, path); }},
        {"r.html", [](const std::string& path) { return Api::ExportReport("a.com", path); }},
        {"s.html", [&](const std::string& path) { return Api::ExportEventSheet(burst, "/p", path); }},
        {"m.html", [](const std::string& path) { return Api::ExportManual(path); }},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        const std::string victim = dir / "victim.txt";
        WriteFile(victim, "keep");
        const std::string path = dir / c.name;
        // Writing in place would follow this link and overwrite the victim's "keep". Renaming a
        // finished file onto the name replaces the link itself, which the next checks tell apart.
        std::filesystem::create_symlink(victim, path);
        Api::ExportRes res = c.run(path);
        ASSERT_TRUE(res.Ok) << c.name << ": " << res.Message;
        EXPECT_FALSE(std::filesystem::is_symlink(path)) << c.name;
        EXPECT_EQ(ReadFile(victim), "keep") << c.name;
        const std::string written = ReadFile(path);
        // The failing run below depends on this: a file of 64 bytes or less would fit under the
        // limit and be written.
        ASSERT_GT(written.size(), 64u) << c.name;

        WriteFile(path, "old");
        {
            // The inner block ends the limit right after the run; otherwise the last export of
            // this case would fail as well.
            const FileSizeLimit full(64);
            res = c.run(path);
        }
        EXPECT_FALSE(res.Ok) << c.name;
        EXPECT_NE(res.Message.find(path), std::string::npos) << c.name << ": " << res.Message;
        EXPECT_EQ(res.Path, "") << c.name;
        EXPECT_EQ(ReadFile(path), "old") << c.name;
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{c.name, "victim.txt"})) << c.name;

        // With the limit gone the same export works again, and the fixed clock keeps the stamp
        // equal, so the bytes match the first run.
        ASSERT_TRUE(c.run(path).Ok) << c.name;
        EXPECT_EQ(ReadFile(path), written) << c.name;
    }
}

// Hosts and request targets come from whoever sends requests to the site: a cell that a
// spreadsheet would run is exported behind an apostrophe, numbers as they are.
TEST_F(ExportsTest, CsvCellsThatLookLikeFormulasAreNeutralised) {
    TarrowDoc doc = Store::Load();
    SiteDoc& site = Store::Site(doc, "a.com");
    // This cell gets both treatments: the apostrophe goes in front of the equals sign, then the
    // quotes inside are doubled and the whole is quoted. The engine name has no quote or comma, so
    // it gets the apostrophe alone. The page "-2" starts with a sign but is a number and stays
    // bare.
    Store::Page(site, "=HYPERLINK(\"http://x\")").Cites->insert_or_assign("@ChatGPT", 2);
    Store::Page(site, "-2").Cites->insert_or_assign("ChatGPT", 1);
    ASSERT_TRUE(Store::Save(doc));
    // This test changes the store on purpose, so TearDown has to compare with the new bytes.
    storeBytes_ = ReadFile(Store::FilePath());
    const std::string path = out_ / "pages.csv";
    ASSERT_TRUE(Api::ExportCsv("pages", "a.com", path).Ok);
    const std::vector<std::string> lines = LinesOf(path);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "\"'=HYPERLINK(\"\"http://x\"\")\",a.com,2,'@ChatGPT=2,0,0,0,"),
        lines.end())
        << ReadFile(path);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "-2,a.com,1,ChatGPT=1,0,0,0,"), lines.end())
        << ReadFile(path);
}

}  // namespace
