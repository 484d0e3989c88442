#include "core/base/line_reader.h"

#include "core/base/line_blocks.h"

#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace Tarrow::Core;
using Tarrow::Test::TempDir;
using Tarrow::Test::WriteFile;

namespace {

// A source that hands out its bytes in pieces of a fixed size, so that line ends fall on
// every possible block boundary.
class Chunked : public ByteSource {
public:
    Chunked(std::string data, size_t piece) : data_(std::move(data)), piece_(piece) {}
    size_t Read(char* buf, size_t cap) override {
        const size_t n = std::min({cap, piece_, data_.size() - at_});
        std::copy_n(data_.data() + at_, n, buf);
        at_ += n;
        return n;
    }

private:
    std::string data_;
    size_t piece_, at_ = 0;
};

std::vector<std::string> Lines(std::unique_ptr<ByteSource> src) {
    LineReader reader(std::move(src));
    std::vector<std::string> out;
    std::string_view line;
    while (reader.Next(line)) out.emplace_back(line);
    return out;
}

std::vector<std::string> LinesOf(const std::string& data, size_t piece = 1 << 20) {
    return Lines(std::make_unique<Chunked>(data, piece));
}

// The lines of a text cut into blocks, each block read by a reader of its own. The bytes the
// blocks stand for, one after the other, must be the text.
std::vector<std::string> BlockLines(const std::string& data, size_t block, size_t piece, size_t* blocks = nullptr) {
    LineBlocks cut(std::make_unique<Chunked>(data, piece), block);
    std::vector<std::string> out;
    TextBytes text, whole;
    std::string read;
    bool atStart = false;
    size_t n = 0;
    for (bool first = true; cut.Next(text, atStart); first = false, ++n) {
        if (atStart) {
            EXPECT_TRUE(first);
        }
        if (cut.Whole()) {
            EXPECT_FALSE(text.empty());
            read.append(text.data(), text.size());
        } else {
            cut.TakeWhole(whole);
            EXPECT_GT(whole.size(), text.size());
            read.append(whole.data(), whole.size());
        }
        LineReader reader(MemorySource(std::string_view(text.data(), text.size())), atStart);
        for (std::string_view line; reader.Next(line);) out.emplace_back(line);
    }
    if (blocks) *blocks = n;
    EXPECT_EQ(read.size(), data.size());
    EXPECT_TRUE(read == data);
    return out;
}

// The same with a file cut into ranges, each range read by a reader of its own.
std::vector<std::string> RangeLines(const std::string& path, size_t block) {
    FileRanges cut(path, block);
    std::vector<std::string> out;
    uint64_t begin = 0, end = 0, last = 0;
    while (cut.Next(begin, end)) {
        EXPECT_EQ(begin, last);
        EXPECT_GT(end, begin);
        last = end;
        LineReader reader(cut.Range(begin, end), begin == 0);
        for (std::string_view line; reader.Next(line);) out.emplace_back(line);
    }
    EXPECT_EQ(last, FileRanges::kToEnd);
    return out;
}

std::vector<std::string> NonEmpty(std::vector<std::string> lines) {
    std::erase(lines, std::string());
    return lines;
}

}  // namespace

TEST(LineReader, EndsLinesAtLfCrLfAndCrAcrossEveryBoundary) {
    const std::string data = "\xEF\xBB\xBF" "a\nb\r\nc\rd\r\n\r\ne";
    const std::vector<std::string> want = {"a", "b", "c", "d", "", "e"};
    for (size_t piece : {1, 2, 3, 5, 7, 64}) EXPECT_EQ(LinesOf(data, piece), want) << piece;
    EXPECT_EQ(LinesOf("x\n"), std::vector<std::string>{"x"});
    EXPECT_EQ(LinesOf(""), std::vector<std::string>{});
    EXPECT_EQ(LinesOf("\n"), std::vector<std::string>{""});
    EXPECT_EQ(LinesOf("x\r"), std::vector<std::string>{"x"});
    // A byte-order mark only counts at the very start.
    EXPECT_EQ(LinesOf("a\n\xEF\xBB\xBF" "b"), (std::vector<std::string>{"a", "\xEF\xBB\xBF" "b"}));
}

TEST(LineReader, RepairsInvalidUtf8AndBlanksOverlongLines) {
    EXPECT_EQ(LinesOf("ok\xFF\n"), std::vector<std::string>{"ok\xEF\xBF\xBD"});
    const std::string huge(LineReader::kMaxLine + 10, 'x');
    const std::string longest(LineReader::kMaxLine, 'y');
    auto sizes = [](const std::vector<std::string>& lines) {
        std::vector<size_t> out;
        for (const auto& l : lines) out.push_back(l.size());
        return out;
    };
    for (size_t piece : {size_t(4096), size_t(100000), size_t(1) << 21}) {
        EXPECT_EQ(sizes(LinesOf("first\n" + huge + "\nlast", piece)), (std::vector<size_t>{5, 0, 4})) << piece;
        EXPECT_EQ(sizes(LinesOf(huge, piece)), std::vector<size_t>{0}) << piece;
        EXPECT_EQ(sizes(LinesOf(longest + "\r\nz", piece)), (std::vector<size_t>{longest.size(), 1})) << piece;
    }
}

// The text of an inflater whose checks are left to GzipChecks, handed to them as it is read
// from `from` on; at its end the checks are finished.
class Checked final : public ByteSource {
public:
    Checked(std::unique_ptr<ByteSource> raw, std::string name, uint64_t from = 0)
        : checks_(std::make_shared<GzipChecks>(name, from)),
          inner_(GzipSource(std::move(raw), std::move(name), checks_)),
          skip_(from) {}
    size_t Read(char* buf, size_t cap) override {
        const size_t n = inner_->Read(buf, cap);
        const size_t skipped = static_cast<size_t>(std::min<uint64_t>(skip_, n));
        skip_ -= skipped;
        checks_->Update(buf + skipped, n - skipped);
        if (n == 0) checks_->Finish();
        return n;
    }

private:
    std::shared_ptr<GzipChecks> checks_;
    std::unique_ptr<ByteSource> inner_;
    uint64_t skip_;
};

// The reader of the build (ISA-L's where it is built in), the same leaving its checks to be
// done by the reader of its text, and zlib's: all must agree.
using GzipMaker = std::unique_ptr<ByteSource> (*)(std::unique_ptr<ByteSource>, std::string);
const std::vector<std::pair<const char*, GzipMaker>> kGzipReaders = {
    {"built in", [](std::unique_ptr<ByteSource> raw, std::string name) { return GzipSource(std::move(raw), name); }},
    {"checks left",
     [](std::unique_ptr<ByteSource> raw, std::string name) -> std::unique_ptr<ByteSource> {
         return std::make_unique<Checked>(std::move(raw), std::move(name));
     }},
    {"zlib", &ZlibGzipSource}};

TEST(LineReader, ReadsGzipMembersOneAfterAnother) {
    const std::string gz = Tarrow::Test::Gzip("one\ntwo") + Tarrow::Test::Gzip("\nthree\n");
    for (const auto& [name, make] : kGzipReaders) {
        for (size_t piece : {size_t(1), size_t(7), size_t(1) << 20}) {
            auto src = make(std::make_unique<Chunked>(gz, piece), "x.gz");
            EXPECT_EQ(Lines(Prefetch(std::move(src))), (std::vector<std::string>{"one", "two", "three"}))
                << name << " " << piece;
        }
        // Bytes after the last member that start no other member end the data, as gzip does.
        auto padded = make(std::make_unique<Chunked>(gz + std::string(10, '\0'), 3), "x.gz");
        EXPECT_EQ(Lines(std::move(padded)), (std::vector<std::string>{"one", "two", "three"})) << name;
        // A large member across many input blocks.
        std::string big;
        for (int i = 0; i < 200000; ++i) big += "line " + std::to_string(i) + "\n";
        auto large = make(std::make_unique<Chunked>(Tarrow::Test::Gzip(big), 100000), "big.gz");
        const auto lines = Lines(std::move(large));
        ASSERT_EQ(lines.size(), 200000u) << name;
        EXPECT_EQ(lines.back(), "line 199999") << name;
    }
}

TEST(LineReader, DamagedOrTruncatedGzipFailsNamingTheFile) {
    const std::string gz = Tarrow::Test::Gzip(std::string(200000, 'a') + "\nend\n");
    std::string corrupt = gz;
    corrupt[12] = static_cast<char>(corrupt[12] ^ 0x55);
    corrupt[13] = static_cast<char>(corrupt[13] ^ 0x55);
    std::string badCheck = gz;
    badCheck[gz.size() - 6] = static_cast<char>(badCheck[gz.size() - 6] ^ 0x01);  // in the CRC
    for (const auto& [name, make] : kGzipReaders) {
        for (const std::string& bad : {gz.substr(0, gz.size() / 2), gz.substr(0, 5), corrupt, badCheck}) {
            auto src = Prefetch(make(std::make_unique<Chunked>(bad, 4096), "access.log.gz"));
            try {
                Lines(std::move(src));
                ADD_FAILURE() << name << ": no failure for " << bad.size() << " bytes";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("access.log.gz"), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(Lines(make(std::make_unique<Chunked>("", 1), "empty.gz")), std::vector<std::string>{}) << name;
    }
}

// Checks left to the reader of the text: members of every size, the checks' start anywhere,
// the input in pieces of any size, and a damaged sum found on whichever side of the start.
TEST(LineReader, GzipChecksLeftToTheReaderFindEveryDamagedMember) {
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";
    const std::vector<std::string> members = {"one\n", "", big, "two\nthree\n"};
    std::string gz, text;
    std::vector<size_t> ends;  // where each member ends in the text, and its trailer in gz
    std::vector<size_t> trailers;
    for (const std::string& m : members) {
        gz += Tarrow::Test::Gzip(m);
        text += m;
        ends.push_back(text.size());
        trailers.push_back(gz.size() - 8);
    }
    auto read = [](const std::string& data, size_t piece, uint64_t from) {
        Checked src(std::make_unique<Chunked>(data, piece), "x.gz", from);
        std::string out;
        char buf[4096];
        for (size_t n; (n = src.Read(buf, sizeof buf)) > 0;) out.append(buf, n);
        return out;
    };
    for (size_t piece : {size_t(1), size_t(9), size_t(1) << 20})
        for (uint64_t from : {uint64_t(0), uint64_t(2), uint64_t(ends[1]), uint64_t(ends[2] - 5), uint64_t(text.size())}) {
            SCOPED_TRACE(testing::Message() << "pieces of " << piece << ", checks from " << from);
            EXPECT_EQ(read(gz, piece, from), text);
            for (size_t m = 0; m < members.size(); ++m) {
                std::string bad = gz;
                bad[trailers[m]] = static_cast<char>(bad[trailers[m]] ^ 0x01);
                try {
                    read(bad, piece, from);
                    ADD_FAILURE() << "member " << m << " passed";
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "The compressed data of x.gz is damaged (incorrect data check).");
                }
            }
        }
    // A header with a name, a comment and its own check, read a byte at a time.
    std::string named = Tarrow::Test::Gzip("named\n");
    const std::string extra = std::string("log.txt") + '\0' + "a comment" + '\0';
    named[3] = 8 | 16 | 2;
    named.insert(10, extra);
    std::string head = named.substr(0, 10 + extra.size());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(head.data()), head.size()));
    named.insert(10 + extra.size(), std::string{static_cast<char>(crc & 0xff), static_cast<char>(crc >> 8 & 0xff)});
    for (const auto& [name, make] : kGzipReaders) {
        try {
            EXPECT_EQ(Lines(make(std::make_unique<Chunked>(named, 1 << 20), "n.gz")), std::vector<std::string>{"named"})
                << name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
    }
}

TEST(LineReader, OpeningAMissingFileOrAFolderIsAnOpenError) {
    TempDir dir;
    EXPECT_THROW(OpenFileSource(dir / "missing.log"), OpenError);
    EXPECT_THROW(OpenFileSource(dir.Path()), OpenError);
    WriteFile(dir / "a.log", "x\ny");
    EXPECT_EQ(Lines(OpenFileSource(dir / "a.log")), (std::vector<std::string>{"x", "y"}));
}

// Skipping goes past bytes without handing them out: by seeking in a file, by reading past them
// in any other source; a reader that starts inside a text keeps a byte-order mark it meets.
TEST(LineReader, SkippingAndStartingInsideAText) {
    TempDir dir;
    const std::string text = "first\nsecond\n\xEF\xBB\xBFthird\n";
    WriteFile(dir / "a.log", text);
    for (bool file : {true, false}) {
        SCOPED_TRACE(file ? "file" : "other source");
        std::unique_ptr<ByteSource> src =
            file ? OpenFileSource(dir / "a.log") : std::make_unique<Chunked>(text, 3);
        EXPECT_EQ(src->Skip(13), 13u);
        LineReader inside(std::move(src), false);
        std::string_view line;
        ASSERT_TRUE(inside.Next(line));
        EXPECT_EQ(line, "\xEF\xBB\xBFthird");
        EXPECT_FALSE(inside.Next(line));
        std::unique_ptr<ByteSource> past =
            file ? OpenFileSource(dir / "a.log") : std::make_unique<Chunked>(text, 3);
        EXPECT_EQ(past->Skip(1000), text.size());
    }
    EXPECT_EQ(Lines(std::make_unique<Chunked>("\xEF\xBB\xBFx\n", 2)), std::vector<std::string>{"x"});
}

// Blocks end at line ends only: whatever the block size and however the source hands out its
// bytes, the blocks' lines are the lines of the whole text, a byte-order mark skipped once.
TEST(LineBlocks, BlockLinesAreTheLinesOfTheWholeText) {
    const std::string texts[] = {
        "\xEF\xBB\xBF" "first\r\nsecond\rthird\n\r\n\nlast without end",
        "a\r\r\n\r\nb\n\xEF\xBB\xBF" "bom inside\r",
        "\n\n\r\r",
        "one line",
        "\xEF\xBB\xBF",
        "x\xC3(broken utf-8\ny\n",
    };
    TempDir dir;
    const std::string path = dir / "text.log";
    for (const std::string& text : texts) {
        WriteFile(path, text);
        for (size_t block = 1; block <= text.size() + 1; ++block) {
            SCOPED_TRACE(testing::Message() << "block " << block << ": " << text);
            for (size_t piece : {size_t(1), size_t(3), size_t(1) << 20})
                EXPECT_EQ(BlockLines(text, block, piece), LinesOf(text)) << "piece " << piece;
            EXPECT_EQ(RangeLines(path, block), LinesOf(text));
        }
    }
    size_t blocks = 0;
    EXPECT_TRUE(BlockLines("", 4, 4, &blocks).empty());
    EXPECT_EQ(blocks, 0u);
    // Reading from a line start inside the text gives the lines from there on, and skips no
    // byte-order mark there.
    const std::string later = "a\r\n\xEF\xBB\xBF" "b\rc";
    WriteFile(path, later);
    const std::vector<std::string> fromThird = {"\xEF\xBB\xBF" "b", "c"};
    for (size_t block = 1; block <= later.size(); ++block) {
        SCOPED_TRACE(testing::Message() << "block " << block);
        LineBlocks inflated(std::make_unique<Chunked>(later, 2), block, 3);
        FileRanges ranges(path, block, 3);
        std::vector<std::string> a, b;
        TextBytes text;
        bool atStart = true;
        while (inflated.Next(text, atStart)) {
            EXPECT_FALSE(atStart);
            LineReader reader(MemorySource(std::string_view(text.data(), text.size())), atStart);
            for (std::string_view line; reader.Next(line);) a.emplace_back(line);
        }
        for (uint64_t begin = 0, end = 0; ranges.Next(begin, end);) {
            LineReader reader(ranges.Range(begin, end), begin == 0);
            for (std::string_view line; reader.Next(line);) b.emplace_back(line);
        }
        EXPECT_EQ(a, fromThird);
        EXPECT_EQ(b, fromThird);
    }
    // A window of the edge search ends between a CR and its LF.
    const std::string wide = std::string((64 << 10) - 1, 'a') + "\r\nb\rc";
    WriteFile(path, wide);
    for (size_t block : {size_t(1), size_t(10), size_t(64) << 10})
        EXPECT_EQ(RangeLines(path, block), LinesOf(wide)) << "block " << block;
}

// A line longer than a reader keeps is left out of the blocks (a reader makes it an empty
// line), so that no block holds it whole; the lines around it are kept, also after a CR.
TEST(LineBlocks, OverlongLinesAreLeftOutWithoutHoldingThem) {
    const std::string huge(LineReader::kMaxLine + 10, 'x');
    const std::string atMost(LineReader::kMaxLine, 'y');
    const std::string texts[] = {
        "before\n" + huge + "\nafter\n",
        "\xEF\xBB\xBF" + huge + "\r\nafter",
        "before\r" + huge + "\r" + atMost + "\rafter",
        "\xEF\xBB\xBF" + atMost + "\n" + huge,
    };
    for (const std::string& text : texts)
        for (size_t block : {size_t(1000), size_t(64) << 10, size_t(1) << 22}) {
            SCOPED_TRACE(testing::Message() << "block " << block << ", text of " << text.size());
            EXPECT_EQ(NonEmpty(BlockLines(text, block, 1 << 16)), NonEmpty(LinesOf(text)));
        }
}
