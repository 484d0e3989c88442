#include "core/base/line_reader.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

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

TEST(LineReader, ReadsGzipMembersOneAfterAnother) {
    const std::string gz = Tarrow::Test::Gzip("one\ntwo") + Tarrow::Test::Gzip("\nthree\n");
    auto src = GzipSource(std::make_unique<Chunked>(gz, 7), "x.gz");
    EXPECT_EQ(Lines(Prefetch(std::move(src))), (std::vector<std::string>{"one", "two", "three"}));
}

TEST(LineReader, DamagedOrTruncatedGzipFailsNamingTheFile) {
    const std::string gz = Tarrow::Test::Gzip(std::string(200000, 'a') + "\nend\n");
    for (const std::string& bad : {gz.substr(0, gz.size() / 2), gz.substr(0, 5)}) {
        auto src = Prefetch(GzipSource(std::make_unique<Chunked>(bad, 4096), "access.log.gz"));
        try {
            Lines(std::move(src));
            FAIL() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("access.log.gz"), std::string::npos) << e.what();
        }
    }
    std::string corrupt = gz;
    corrupt[12] = static_cast<char>(corrupt[12] ^ 0x55);
    corrupt[13] = static_cast<char>(corrupt[13] ^ 0x55);
    EXPECT_THROW(Lines(GzipSource(std::make_unique<Chunked>(corrupt, 4096), "c.gz")), std::runtime_error);
    EXPECT_EQ(Lines(GzipSource(std::make_unique<Chunked>("", 1), "empty.gz")), std::vector<std::string>{});
}

TEST(LineReader, OpeningAMissingFileOrAFolderIsAnOpenError) {
    TempDir dir;
    EXPECT_THROW(OpenFileSource(dir / "missing.log"), OpenError);
    EXPECT_THROW(OpenFileSource(dir.Path()), OpenError);
    WriteFile(dir / "a.log", "x\ny");
    EXPECT_EQ(Lines(OpenFileSource(dir / "a.log")), (std::vector<std::string>{"x", "y"}));
}
