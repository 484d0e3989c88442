/*
 * Checks unpacking a ZIP archive into a folder: which entry names are accepted and what path they
 * become, what lands on disk with which modes, and when extraction gives up. Archives are built on
 * the spot in temporary folders, and each extraction with its own limits gets a fresh target, so
 * leftovers of one cannot affect the next. Refused names, exceeded limits and unreadable archives
 * surface as ZipError, whereas a clash with an existing file surfaces as std::system_error.
 */
#include "core/base/zip_extract.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

using namespace Tarrow::Core;
using Tarrow::Test::Exists;
using Tarrow::Test::ReadFile;
using Tarrow::Test::TempDir;
using Tarrow::Test::WriteZip;

// Backslashes count as separators, and empty and "." parts drop out, so "./site//./a.html" becomes
// "site/a.html". A ".." part is refused even where the result would stay inside, as in "site/..",
// but "...html" is an ordinary name.
TEST(ZipExtract, EntryPaths) {
    const struct {
        const char* name;
        const char* path;  // nullptr: refused
    } cases[] = {
        {"a.html", "a.html"},
        {"site/blog/post.html", "site/blog/post.html"},
        {"site\\blog\\post.html", "site/blog/post.html"},
        {"./site//./a.html", "site/a.html"},
        {"site/", "site"},
        {"./", ""},
        {"...html", "...html"},
        {"../a.html", nullptr},
        {"site/../../a.html", nullptr},
        {"site/..", nullptr},
        {"..\\a.html", nullptr},
        {"/etc/a.html", nullptr},
        {"\\a.html", nullptr},
        {"C:/a.html", nullptr},
        {"c:a.html", nullptr},
        {"site/a.html:stream", nullptr},
    };
    for (const auto& c : cases) {
        // An empty path is a valid result, as for "./", so refusal needs nullptr as a mark of its
        // own.
        if (c.path)
            EXPECT_EQ(Zip::SafeEntryPath(c.name), c.path) << c.name;
        else
            EXPECT_THROW(Zip::SafeEntryPath(c.name), ZipError) << c.name;
    }
}

TEST(ZipExtract, UnpacksFilesAndFoldersPrivately) {
    TempDir work, into;
    const std::string zip = work / "site.zip";
    // No entry stands for the folders site or site/blog, so extraction has to create them from the
    // file paths.
    WriteZip(
        zip,
        {{"empty/", ""}, {"site/index.html", "<p>home</p>"}, {"site\\blog\\a.html", "A"}, {"top.txt", ""}});
    Zip::ExtractAll(zip, into.Path());
    EXPECT_TRUE(std::filesystem::is_directory(into / "empty"));
    EXPECT_EQ(ReadFile(into / "site/index.html"), "<p>home</p>");
    EXPECT_EQ(ReadFile(into / "site/blog/a.html"), "A");
    EXPECT_EQ(ReadFile(into / "top.txt"), "");
    struct stat st {};
    ASSERT_EQ(::stat((into / "site/index.html").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((into / "site").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ZipExtract, LimitsAndConflicts) {
    TempDir work;
    const std::string zip = work / "site.zip";
    WriteZip(zip, {{"a.html", std::string(600, 'a')}, {"b.html", std::string(600, 'b')}});
    {
        TempDir into;
        // The archive has two entries. Not even the first file may appear, so the count has to be
        // checked before anything is written.
        EXPECT_THROW(Zip::ExtractAll(zip, into.Path(), {.MaxEntries = 1}), ZipError);
        EXPECT_FALSE(Exists(into / "a.html"));
    }
    {
        TempDir into;
        // The limit applies to the sum, 600 + 600 = 1200 bytes; neither file exceeds 1000 by
        // itself.
        EXPECT_THROW(Zip::ExtractAll(zip, into.Path(), {.MaxBytes = 1000}), ZipError);
        EXPECT_FALSE(Exists(into / "b.html"));
    }
    {
        TempDir into;
        // Exactly 1200 bytes still pass: the limit is inclusive.
        Zip::ExtractAll(zip, into.Path(), {.MaxBytes = 1200});
        EXPECT_EQ(ReadFile(into / "b.html"), std::string(600, 'b'));
    }
    {
        // A file already there is not replaced.
        TempDir into;
        Tarrow::Test::WriteFile(into / "a.html", "mine");
        EXPECT_THROW(Zip::ExtractAll(zip, into.Path()), std::system_error);
        EXPECT_EQ(ReadFile(into / "a.html"), "mine");
    }
    TempDir into;
    EXPECT_THROW(Zip::ExtractAll(work / "missing.zip", into.Path()), ZipError);
    Tarrow::Test::WriteFile(work / "bad.zip", "PK not really");
    EXPECT_THROW(Zip::ExtractAll(work / "bad.zip", into.Path()), ZipError);
}
