/*
 * Covers reading a ZIP archive entry by entry: names and contents are fetched by index, and the
 * caller passes each read a ceiling for the unpacked size. That ceiling has to hold even when the
 * headers state a false size, which one test provokes by patching an archive's bytes. Files that
 * are missing or not archives already fail in the constructor.
 */
#include "core/base/zip_reader.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;
using Tarrow::Test::ReadFile;
using Tarrow::Test::TempDir;
using Tarrow::Test::WriteFile;
using Tarrow::Test::WriteZip;

namespace {

// Overwrites four bytes in place, lowest byte first, as ZIP headers store numbers: 10 becomes 0A
// 00 00 00. The string must already reach to at + 4.
void PutU32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

TEST(ZipReader, ListsAndReadsEntries) {
    TempDir dir;
    WriteZip(dir / "a.zip",
             {{"folder/One.csv", "first"}, {"two.txt", std::string(1000, 'x')}, {"empty", ""}});
    const ZipReader zip(dir / "a.zip");
    ASSERT_EQ(zip.Count(), 3u);
    EXPECT_EQ(zip.Name(0), "folder/One.csv");
    EXPECT_EQ(zip.Name(1), "two.txt");
    EXPECT_EQ(zip.Read(0, 5), "first");
    EXPECT_EQ(zip.Read(1, 1000), std::string(1000, 'x'));
    EXPECT_EQ(zip.Read(2, 0), "");
    // One byte below the entry's size: the read throws rather than returning a shortened text.
    EXPECT_THROW(zip.Read(0, 4), ZipError);
    EXPECT_THROW(zip.Read(1, 999), ZipError);
}

TEST(ZipReader, ReadingStopsAtTheLimitWhateverTheEntryDeclares) {
    TempDir dir;
    WriteZip(dir / "lie.zip", {{"big.csv", std::string(200000, 'y')}});
    std::string bytes = ReadFile(dir / "lie.zip");
    // Declare 10 bytes in the local and the central header.
    PutU32(bytes, 22, 10);
    // The uncompressed size sits 24 bytes into a central header but 22 into a local one, and the
    // first local header starts the file. Both are patched so that they agree.
    PutU32(bytes, bytes.find("PK\x01\x02") + 24, 10);
    WriteFile(dir / "lie.zip", bytes);
    const ZipReader zip(dir / "lie.zip");
    try {
        // The declared 10 bytes fit the limit of 1000, so only counting the real output, 200000
        // bytes, can stop this read.
        zip.Read(0, 1000);
        FAIL() << "read past the limit";
    } catch (const ZipError& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
}

TEST(ZipReader, DamagedArchivesThrow) {
    TempDir dir;
    WriteFile(dir / "text.zip", "no archive at all");
    EXPECT_THROW(ZipReader(dir / "text.zip"), ZipError);
    EXPECT_THROW(ZipReader(dir / "missing.zip"), ZipError);
}
