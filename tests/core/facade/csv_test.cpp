/*
 * Checks both directions of the CSV code: splitting text into records, and writing a stamp, a
 * header and rows to a file. Csv::Field quotes one value, while Csv::Write also puts an apostrophe
 * before cells that look like formulas. Written files are read back and compared byte for byte, or
 * split again and compared with the fields that went in.
 */
#include "core/facade/csv.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Tarrow::Core;
using Tarrow::Test::ReadFile;
using Tarrow::Test::TempDir;
using Tarrow::Test::WriteFile;
using Records = std::vector<Csv::Record>;

// The splitter never rejects its input. Odd quoting, uneven record lengths and a missing last line
// end all give some result.
TEST(CsvSplitRecords, Cases) {
    struct Case {
        const char* name;
        // A string_view rather than a char pointer, so that the "absent" case can pass a view with
        // no data behind it.
        std::string_view text;
        Records want;
    };
    // Outside quotes a CR is dropped wherever it stands, so "b\rc" becomes "bc"; inside quotes it
    // is kept. A record that is one empty field is dropped like an empty line, even if it was
    // written as two quotes, but ",,", with its three empty fields, is kept.
    const Case cases[] = {
        {"bom and crlf",
         "\xEF\xBB\xBF"
         "a,b\r\nc,d\r\n",
         {{"a", "b"}, {"c", "d"}}},
        {"quoted comma and lf", "\"x,y\nz\",w", {{"x,y\nz", "w"}}},
        {"cr kept inside quotes", "\"p\rq\",r\n", {{"p\rq", "r"}}},
        {"lone cr is no line end", "a,b\rc,d", {{"a", "bc", "d"}}},
        {"quote opens mid-field", "ab\"c,d\"e", {{"abc,de"}}},
        {"doubled quote", "\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
        {"only two quotes dropped", "\"\"\nz", {{"z"}}},
        {"bare commas", ",,\n", {{"", "", ""}}},
        {"empty lines dropped", "\n\na\n\r\n\nb", {{"a"}, {"b"}}},
        {"no final line end", "a,b", {{"a", "b"}}},
        {"blanks kept", " a , b \n", {{" a ", " b "}}},
        {"ragged records", "a,b,c\nd\n", {{"a", "b", "c"}, {"d"}}},
        {"unclosed quote runs to the end", "a,\"b\nc,d\n", {{"a", "b\nc,d\n"}}},
        {"mark after the start stays", "a\xEF\xBB\xBF", {{"a\xEF\xBB\xBF"}}},
        {"utf-8 passes", "\xCF\x80,\xE2\x82\xAC\n", {{"\xCF\x80", "\xE2\x82\xAC"}}},
        {"empty", "", {}},
        {"absent", std::string_view(), {}},
        {"only the mark", "\xEF\xBB\xBF", {}},
        {"only line ends", "\r\n\r\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Csv::SplitRecords(c.text), c.want) << c.name;
}

TEST(CsvField, Quoting) {
    // Only a comma, a quote, a CR or an LF brings quotes; blanks at either end do not. Each form
    // of null gives an empty field with no quotes, the same as an empty text. The smallest int64_t
    // is included because it has no positive counterpart, so it cannot be written by negating it
    // first.
    const std::pair<Csv::Value, std::string> cases[] = {
        {"plain", "plain"},
        {"a\"b", "\"a\"\"b\""},
        {" lead and trail ", " lead and trail "},
        {"a,b", "\"a,b\""},
        {"a\nb", "\"a\nb\""},
        {"a\rb", "\"a\rb\""},
        {"", ""},
        {nullptr, ""},
        {std::optional<std::string>(), ""},
        {Str(), ""},
        {int64_t{1234567}, "1234567"},
        {-42, "-42"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(Csv::Field(value), want) << want;
}

// Hosts, paths and subjects come from outside: a cell a spreadsheet would run as a formula is
// written behind an apostrophe; numbers and harmless texts stay as they are.
TEST(CsvWrite, FormulaCellsGetAnApostrophe) {
    // A leading =, +, -, @, tab or CR marks a formula, unless the whole text reads as a plain
    // signed number. So "-5" and "+3" stay, while "-5-1", "-1." and "-1e5" get the apostrophe.
    // "-0,5" is a number as well and is quoted only for its comma. The apostrophe lands inside the
    // quotes, where it is the first character of the cell.
    const std::pair<Csv::Value, std::string> cases[] = {
        {"=1+2", "'=1+2"},
        {"+cmd", "'+cmd"},
        {"-cmd", "'-cmd"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
        {"-", "'-"},
        {"+", "'+"},
        {"-5-1", "'-5-1"},
        {"-1.", "'-1."},
        {"-.5", "'-.5"},
        {"-1e5", "'-1e5"},
        {"-1.2.3", "'-1.2.3"},
        {"-5", "-5"},
        {"+3", "+3"},
        {"-0.5", "-0.5"},
        {"-0,5", "\"-0,5\""},
        {"12.3%", "12.3%"},
        {" =1", " =1"},
        {"a=1", "a=1"},
        {"/p=1", "/p=1"},
        {"\xE2\x80\x94", "\xE2\x80\x94"},
        {int64_t{-42}, "-42"},
        {nullptr, ""},
    };
    TempDir dir;
    const std::string path = dir / "out.csv";
    for (const auto& [value, want] : cases) {
        // Each pass writes to the same path, so the comparison also shows that a file already
        // there is replaced and not added to.
        Csv::Write(path, {"h"}, {{value}});
        EXPECT_EQ(ReadFile(path), "h\n" + want + "\n") << want;
    }
    // The same in the stamp and the header; reading a sheet takes every field as it stands.
    Csv::Write(path, {"=h", "n"}, {{"=evil()", -5}, {"-2", "@x"}}, std::vector<std::string>{"+stamp", ""});
    EXPECT_EQ(ReadFile(path), "'+stamp\n\n'=h,n\n'=evil(),-5\n-2,'@x\n");
    // The apostrophe belongs to Write alone: Field leaves the text as it is, and splitting does
    // not take anything off.
    EXPECT_EQ(Csv::Field("=1+2"), "=1+2");
    EXPECT_EQ(Csv::SplitRecords("=1,-x\n"), (Records{{"=1", "-x"}}));
}

TEST(CsvWrite, ExactBytesWithAndWithoutStamp) {
    TempDir dir;
    // Neither folder exists yet in the fresh temporary folder, so Write has to make both.
    const std::string path = dir / "new/folder/out.csv";
    // Each stamp entry becomes a line of its own, and the empty second one gives the blank line
    // before the header. The last count is typed as int64_t because a bare 0 is also a null
    // pointer constant.
    Csv::Write(
        path, {"Page", "Hits"}, {{"/a", 3}, {"/b,c", -1}, {nullptr, int64_t{0}}},
        std::vector<std::string>{"Orvane Desk \u2014 pages, all \u2014 exported 2024-05-01 10:00", ""});
    EXPECT_EQ(ReadFile(path),
              "\"Orvane Desk \u2014 pages, all \u2014 exported 2024-05-01 10:00\"\n"
              "\n"
              "Page,Hits\n"
              "/a,3\n"
              "\"/b,c\",-1\n"
              ",0\n");

    Csv::Write(path, {"h"}, {});
    EXPECT_EQ(ReadFile(path), "h\n");
}

TEST(CsvWrite, RoundTripOfAwkwardFields) {
    TempDir dir;
    const std::string path = dir / "round.csv";
    const std::vector<std::string> header = {"a,b", "say \"x\"", " blank "};
    // No text here starts like a formula, since an added apostrophe would come back as part of the
    // field and break the round trip.
    const std::vector<std::vector<std::string>> texts = {
        {"line\nbreak", "cr\rinside", "crlf\r\nboth"},
        {"\"", "\"\"", ",,"},
        {"\xCE\xB1\xCE\xB2", "", " "},
    };
    std::vector<std::vector<Csv::Value>> rows;
    for (const auto& row : texts) rows.push_back({row[0], row[1], row[2]});
    Csv::Write(path, header, rows, std::vector<std::string>{"stamp, with comma", ""});

    const std::string written = ReadFile(path);
    ASSERT_FALSE(written.empty());
    EXPECT_NE(written.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(written.back(), '\n');

    // The blank line after the stamp is missing here because SplitRecords drops empty lines.
    Records want = {{"stamp, with comma"}, header};
    for (const auto& row : texts) want.push_back(row);
    EXPECT_EQ(Csv::SplitRecords(written), want);
}

TEST(CsvWrite, FailuresReachTheCaller) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    // "file" is a regular file, so no folder can be made beneath it.
    EXPECT_ANY_THROW(Csv::Write(dir / "file/sub/out.csv", {"h"}, {}));
    EXPECT_ANY_THROW(Csv::Write(dir.Path(), {"h"}, {}));  // a folder is no file
}
