#pragma once
// Knowing a log again. The store remembers of every log it merged how many bytes of text it
// took and their digest; a log that begins with such a prefix (the same file, the file with lines
// appended, a renamed, rotated or compressed copy) is read from the end of that prefix, and what
// the scan remembers of it afterwards goes on from there.

#include "core/base/line_reader.h"
#include "core/base/sha256.h"
#include "core/engine/engine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tarrow::Core::Engine {

// Digest digits kept of the whole prefix and of its first kHeadBytes.
inline constexpr size_t kFedDigits = 32;

// The remembered logs of one scan, arranged for the look-up at the start of each log. Entries
// without both digests or without bytes are left out.
class KnownLogs {
public:
    explicit KnownLogs(const std::vector<FedLog>& logs);
    bool Empty() const { return shorts_.empty() && byHead_.empty(); }

private:
    friend class FedText;
    std::vector<const FedLog*> shorts_;                                   // Bytes below kHeadBytes, by Bytes
    std::unordered_map<std::string, std::vector<const FedLog*>> byHead_;  // the rest, by Bytes
};

// The digest of a text: the SHA-256 of the SHA-256 of each whole chunk of kDigestChunk bytes,
// in order, followed by the SHA-256 of what is left after the last whole chunk (empty or not).
// Chunks sit at fixed places in the text, so the digests of a block's whole chunks can be taken
// on any thread beforehand (ChunkDigests) and only the edges go through in order.
inline constexpr uint64_t kDigestChunk = 64 * 1024;

// The digests of the whole chunks of a piece of text, taken on any thread.
struct ChunkDigests {
    uint64_t at = 0, size = 0;  // the piece they were taken of: where it begins in the text, its bytes
    std::vector<Sha256::Digest> chunks;
    // `at` is where `data` begins in the text.
    void Take(const char* data, size_t size, uint64_t at);
};

// The digest of the text read so far.
struct TextDigest {
    Sha256 chunks;                    // of the digests of the whole chunks
    Sha256 rest;                      // of the bytes after the last whole chunk
    uint64_t at = 0;                  // bytes of text digested
    std::optional<std::string> head;  // once kHeadBytes are digested
    void Update(const char* data, size_t size);
    // The same, with the digests of the piece's whole chunks taken beforehand; digests taken
    // of another piece or place are not used.
    void Update(const char* data, size_t size, const ChunkDigests& ready);
    Sha256::Digest Peek() const;

private:
    void Crossed();
};

// Where a log's known part ends: the longest remembered log its text begins with. The caller
// reads the text from KnownBytes() on and hands every byte after it to Digest, in order, so
// that what is remembered of the log afterwards is the digest of its whole text.
class FedText {
public:
    // Throws OpenError when the file cannot be opened, and what reading throws.
    FedText(const std::string& path, const KnownLogs& known);
    // Lines of the line format in the known part, and where it ends in the text.
    int64_t KnownLines() const { return known_ ? known_->Lines : 0; }
    uint64_t KnownBytes() const { return knownBytes_; }
    void Digest(const char* data, size_t size, const ChunkDigests& ready) { digest_.Update(data, size, ready); }
    // The text is now shorter than its known part was: it is read whole instead.
    void ReadWhole();
    // What to remember once the text is read to its end: `lines` of the line format were
    // read after the known part, for `host`.
    FedRead Finish(int64_t lines, const std::string& host) const;

private:
    const FedLog* known_ = nullptr;
    uint64_t knownBytes_ = 0;
    TextDigest digest_;  // of the text up to the end of the known part, then of what follows
};

}  // namespace Tarrow::Core::Engine
