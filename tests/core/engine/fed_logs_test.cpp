#include "core/base/line_reader.h"
#include "core/base/sha256.h"
#include "core/engine/engine.h"
#include "core/engine/fed_logs.h"
#include "engine/log_lines.h"
#include "support/scan_dump.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace Tarrow::Core;
using namespace Tarrow::Test;

namespace {

// Lines [from, from + count) of one site's traffic, one second apart: rendered visits,
// crawlers (some answered 404), citations, arrivals and lines of other methods and shapes.
std::string Traffic(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) {
        const int day = 1 + i / 86400, h = i / 3600 % 24, m = i / 60 % 60, s = i % 60;
        char time[40];
        std::snprintf(time, sizeof time, "%02d/May/2024:%02d:%02d:%02d +0000", day, h, m, s);
        LogLine l;
        l.time = time;
        l.ip = "10.0." + std::to_string(i % 7) + "." + std::to_string(i % 200);
        switch (i % 6) {
            case 0:
                l.target = "/app.js";
                l.ref = "https://example.com/p" + std::to_string(i % 40);
                break;
            case 1:
                l.agent = kGptBot;
                l.target = "/p" + std::to_string(i % 40);
                l.status = i % 5 == 0 ? "404" : "200";
                break;
            case 2:
                l.agent = kChatGptUser;
                l.target = "/p" + std::to_string(i % 40);
                break;
            case 3:
                l.target = "/p" + std::to_string(i % 40);
                l.ref = "https://chatgpt.com/";
                break;
            case 4:
                l.method = i % 4 == 0 ? "POST" : "GET";
                l.target = "/px.php";
                l.ref = "https://example.com/p" + std::to_string(i % 9);
                break;
            default:
                text += "a line of another shape " + std::to_string(i) + "\n";
                continue;
        }
        text += l.Text();
    }
    return text;
}

ScanResult ScanOne(const std::string& path, const std::vector<FedLog>& known = {}) {
    return Engine::Scan({path}, known);
}

// What a scan of the log remembers of it.
FedLog Remembered(const std::string& path) {
    const ScanResult r = ScanOne(path);
    EXPECT_EQ(r.Fed.size(), 1u);
    return r.Fed.empty() ? FedLog() : r.Fed[0].Log;
}

constexpr size_t kChunk = 64 * 1024;

std::string RawSha256(std::string_view text) {
    Sha256 sha;
    sha.Update(text.data(), text.size());
    const Sha256::Digest d = sha.Peek();
    return std::string(d.begin(), d.end());
}

// The digest of a text as remembered, straight from its definition: the SHA-256 of the digests
// of its whole 64 KiB chunks and of what follows the last of them.
std::string ChunkedDigest(std::string_view text) {
    const size_t whole = text.size() / kChunk;
    std::string digests;
    for (size_t i = 0; i < whole; ++i) digests += RawSha256(text.substr(i * kChunk, kChunk));
    digests += RawSha256(text.substr(whole * kChunk));
    return Sha256Hex(digests).substr(0, 32);
}

}  // namespace

// The digest fed in one piece, in small pieces, or in blocks whose whole chunks were digested
// beforehand is the digest of its definition, at the end and after every block; the head is the
// digest of the first 64 KiB.
TEST(FedLogs, TheChunkedDigestIsItsDefinitionInAnySplit) {
    std::mt19937_64 random(7);
    std::string bytes(5 * kChunk + 999, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const auto hex = [](const Engine::TextDigest& d) { return HexOf(d.Peek(), 32); };
    for (size_t size : {size_t(0), size_t(1), size_t(7), kChunk - 1, kChunk, kChunk + 1, 2 * kChunk - 1, 2 * kChunk,
                        2 * kChunk + 1, 3 * kChunk + 12345, size_t(200001), bytes.size()}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        const std::string_view text(bytes.data(), size);
        const std::string want = ChunkedDigest(text);
        const std::optional<std::string> head =
            size >= kChunk ? std::optional(ChunkedDigest(text.substr(0, kChunk))) : std::nullopt;

        Engine::TextDigest one;
        one.Update(text.data(), text.size());
        EXPECT_EQ(hex(one), want);
        EXPECT_EQ(one.head, head);
        EXPECT_EQ(one.at, size);

        for (size_t most : {size_t(1000), 3 * kChunk}) {
            SCOPED_TRACE(testing::Message() << "blocks up to " << most);
            Engine::TextDigest pieces, blocks, misplaced;
            for (size_t at = 0; at < size;) {
                const size_t n = std::min<size_t>(size - at, 1 + random() % most);
                pieces.Update(text.data() + at, n);
                Engine::ChunkDigests ready, elsewhere;
                ready.Take(text.data() + at, n, at);
                elsewhere.Take(text.data() + at, n, at + 1);
                blocks.Update(text.data() + at, n, ready);
                misplaced.Update(text.data() + at, n, elsewhere);
                at += n;
                ASSERT_EQ(hex(blocks), ChunkedDigest(text.substr(0, at))) << "after " << at;
            }
            EXPECT_EQ(hex(pieces), want);
            EXPECT_EQ(pieces.head, head);
            EXPECT_EQ(hex(blocks), want);
            EXPECT_EQ(blocks.head, head);
            EXPECT_EQ(hex(misplaced), want);
        }
    }
}

// A log fed again is read only past what the remembered one covers: the scan is then the scan
// of the new lines alone, and what it remembers goes on from the remembered log.
TEST(FedLogs, AKnownLogIsReadOnlyPastItsKnownPart) {
    const std::string big = Traffic(0, 800);  // some 150 KB: past the head
    const std::string small = Traffic(0, 40);
    const std::string more = Traffic(800, 90);
    std::string edited = big;
    edited[edited.size() / 2] = edited[edited.size() / 2] == '1' ? '2' : '1';
    std::string headEdited = big;
    headEdited[30] = headEdited[30] == '1' ? '2' : '1';
    struct Case {
        const char* name;
        std::string fed;      // the log as merged before
        std::string name2;    // the file fed now
        std::string content;  // its text (gzip when the name ends .gz)
        std::string fresh;    // the lines that are new to the store
    };
    const Case cases[] = {
        {"the same log", big, "example.com.log", big, ""},
        {"lines appended", big, "example.com.log", big + more, more},
        {"renamed", big, "example.com-old.log", big, ""},
        {"rotated and compressed", big, "example.com.log.1.gz", big + more, more},
        {"a short log that grew", small, "example.com.log", small + big, big},
        {"a short log compressed", small, "example.com.log.gz", small, ""},
        {"edited inside its known part", big, "example.com.log", edited, edited},
        {"edited in its head", big, "example.com.log", headEdited, headEdited},
        {"cut short", big, "example.com.log", big.substr(0, big.size() / 2), big.substr(0, big.size() / 2)},
        {"another log", big, "example.com.log", more, more},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir before, now, alone;
        WriteFile(before / "example.com.log", c.fed);
        const FedLog known = Remembered(before / "example.com.log");
        const bool gz = c.name2.ends_with(".gz");
        WriteFile(now / c.name2, gz ? Gzip(c.content) : c.content);
        WriteFile(alone / c.name2, gz ? Gzip(c.fresh) : c.fresh);

        const ScanResult r = ScanOne(now / c.name2, {known});
        const ScanResult expected = ScanOne(alone / c.name2);
        EXPECT_EQ(Dump(r), Dump(expected));
        const bool continues = c.fresh.size() < c.content.size();
        EXPECT_EQ(r.Known, continues ? known.Lines : 0);
        ASSERT_EQ(r.Fed.size(), 1u);
        const FedRead& fed = r.Fed[0];
        EXPECT_EQ(fed.Continues, continues ? known.Hash : std::nullopt);
        // What is remembered is what a first scan of the whole text would remember.
        WriteFile(alone / "whole.log", c.content);
        FedLog whole = Remembered(alone / "whole.log");
        whole.Host = fed.Log.Host;
        EXPECT_EQ(fed.Log, whole);
        EXPECT_EQ(fed.Log.Lines, r.Known + r.Lines);
    }
}

// Of several remembered logs the text begins with, the longest counts; one that the text leaves
// behind after reading past the others is read again up to there.
TEST(FedLogs, TheLongestRememberedPrefixCounts) {
    const std::string tiny = Traffic(0, 30), start = Traffic(0, 600), on = Traffic(600, 300);
    const std::string elsewhere = Traffic(5000, 200);
    struct Case {
        const char* name;
        std::vector<std::string> fed;
        std::string content;
        size_t matched;  // which of the fed logs it continues
        std::string fresh;
    };
    const Case cases[] = {
        {"the longer matches", {start, start + on}, start + on + elsewhere, 1, elsewhere},
        {"the longer goes another way", {start, start + on}, start + elsewhere, 0, elsewhere},
        {"only a short one holds",
         {tiny, start + on},
         start + elsewhere,
         0,
         start.substr(tiny.size()) + elsewhere},
    };
    for (const Case& c : cases) {
        for (const char* name : {"example.com.log", "example.com.log.gz"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            TempDir before, now, alone;
            std::vector<FedLog> known;
            for (size_t i = 0; i < c.fed.size(); ++i) {
                const std::string path = before / ("example.com-" + std::to_string(i) + ".log");
                WriteFile(path, c.fed[i]);
                known.push_back(Remembered(path));
            }
            const bool gz = std::string(name).ends_with(".gz");
            WriteFile(now / name, gz ? Gzip(c.content) : c.content);
            WriteFile(alone / name, gz ? Gzip(c.fresh) : c.fresh);
            const ScanResult r = ScanOne(now / name, known);
            EXPECT_EQ(Dump(r), Dump(ScanOne(alone / name)));
            EXPECT_EQ(r.Known, known[c.matched].Lines);
            ASSERT_EQ(r.Fed.size(), 1u);
            EXPECT_EQ(r.Fed[0].Continues, known[c.matched].Hash);
            EXPECT_EQ(r.Fed[0].Log.Bytes, static_cast<int64_t>(c.content.size()));
            EXPECT_EQ(r.Fed[0].Log.Lines, r.Known + r.Lines);
        }
    }
}

TEST(FedLogs, UnusableRememberedLogsAreIgnored) {
    TempDir dir;
    const std::string text = Traffic(0, 500);
    WriteFile(dir / "example.com.log", text);
    const FedLog good = Remembered(dir / "example.com.log");
    FedLog noHash = good, shortHash = good, noBytes = good, noHead = good;
    noHash.Hash.reset();
    shortHash.Hash = good.Hash->substr(0, 8);
    noBytes.Bytes = 0;
    noHead.Head.reset();
    const ScanResult r = ScanOne(dir / "example.com.log", {noHash, shortHash, noBytes, noHead});
    EXPECT_EQ(r.Known, 0);
    EXPECT_EQ(Dump(r), Dump(ScanOne(dir / "example.com.log")));
}

TEST(FedLogs, EachOpenedLogIsRememberedInPathOrder) {
    TempDir dir;
    WriteFile(dir / "a.example.com.log", Traffic(0, 10));
    WriteFile(dir / "b.example.com.log", "\xEF\xBB\xBF" + Traffic(10, 10));
    WriteFile(dir / "empty.log", "");
    Engine::SetParallelism(3);
    const ScanResult r =
        Engine::Scan({dir / "b.example.com.log", dir / "missing.log", dir / "a.example.com.log",
                      dir / "empty.log", dir / "b.example.com.log"});
    Engine::SetParallelism(0);
    ASSERT_EQ(r.Fed.size(), 4u);
    EXPECT_EQ(r.Fed[0].Log, r.Fed[3].Log);  // a path given twice is read twice
    EXPECT_EQ(r.Fed[0].Log.Bytes, static_cast<int64_t>(3 + Traffic(10, 10).size()));
    EXPECT_EQ(r.Fed[1].Log.Hash, Remembered(dir / "a.example.com.log").Hash);
    EXPECT_EQ(r.Fed[1].Log.Host, "example.com");
    EXPECT_EQ(r.Fed[2].Log.Bytes, 0);
    EXPECT_EQ(r.Fed[0].Log.Lines + r.Fed[1].Log.Lines + r.Fed[3].Log.Lines, r.Lines);
    EXPECT_EQ(r.Fed[0].Log.Head->size(), 32u);
    EXPECT_EQ(r.Fed[0].Log.Head, r.Fed[0].Log.Hash);  // a text shorter than a head is its own head
}

// Cut into blocks of any size, a known log is still read only past its known part, and what a
// scan remembers of a log is the same whatever the blocks.
TEST(FedLogs, BlocksOfAnySizeSkipTheKnownPartAndRememberTheSame) {
    const std::string big = Traffic(0, 800), more = Traffic(800, 90);
    TempDir before, alone;
    WriteFile(before / "example.com.log", big);
    const FedLog known = Remembered(before / "example.com.log");
    WriteFile(alone / "whole.log", big + more);
    FedLog whole = Remembered(alone / "whole.log");
    struct Reset {
        ~Reset() {
            Engine::SetBlockBytes(0);
            Engine::SetParallelism(0);
        }
    } reset;
    Engine::SetParallelism(4);
    for (size_t block : {size_t(257), size_t(4096), size_t(64 << 10) + 3}) {
        Engine::SetBlockBytes(block);
        EXPECT_EQ(Remembered(alone / "whole.log").Hash, whole.Hash) << "block " << block;
        for (const char* name : {"example.com.log", "example.com.log.gz"}) {
            SCOPED_TRACE(testing::Message() << name << ", block " << block);
            TempDir now;
            const bool gz = std::string(name).ends_with(".gz");
            WriteFile(now / name, gz ? Gzip(big + more) : big + more);
            WriteFile(alone / name, gz ? Gzip(more) : more);
            const ScanResult r = ScanOne(now / name, {known});
            EXPECT_EQ(Dump(r), Dump(ScanOne(alone / name)));
            EXPECT_EQ(r.Known, known.Lines);
            ASSERT_EQ(r.Fed.size(), 1u);
            EXPECT_EQ(r.Fed[0].Continues, known.Hash);
            whole.Host = r.Fed[0].Log.Host;
            EXPECT_EQ(r.Fed[0].Log, whole);
        }
    }
}

// What a scan remembers of a log is the digest of its whole text, also of the lines too long
// to keep that blocks leave out: in the middle, at a block's end and as the last line.
TEST(FedLogs, TheDigestCoversLinesTheBlocksLeaveOut) {
    const std::string huge(LineReader::kMaxLine + 100, 'x');
    const std::string text =
        Traffic(0, 40) + huge + "\n" + Traffic(40, 40) + huge + "\r" + Traffic(80, 5) + huge;
    TempDir dir;
    WriteFile(dir / "example.com.log", text);
    WriteFile(dir / "example.com.log.gz", Gzip(text));
    const std::string want = ChunkedDigest(text);
    const std::string head = ChunkedDigest(std::string_view(text).substr(0, kChunk));
    struct Reset {
        ~Reset() {
            Engine::SetBlockBytes(0);
            Engine::SetParallelism(0);
        }
    } reset;
    for (size_t threads : {1, 4})
        for (size_t block : {size_t(0), size_t(3000), kChunk, kChunk + 4001, size_t(1) << 20}) {
            Engine::SetParallelism(threads);
            Engine::SetBlockBytes(block);
            for (const char* name : {"example.com.log", "example.com.log.gz"}) {
                SCOPED_TRACE(testing::Message() << name << ", " << threads << " threads, block " << block);
                const FedLog log = Remembered(dir / name);
                EXPECT_EQ(log.Hash, want);
                EXPECT_EQ(log.Head, head);
                EXPECT_EQ(log.Bytes, static_cast<int64_t>(text.size()));
            }
        }
}
