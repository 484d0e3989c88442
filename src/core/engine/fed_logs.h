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

// The digest of the text read so far, fed by the reader's source on whichever thread reads it.
struct TextDigest {
    Sha256 sha;
    uint64_t at = 0;                  // bytes of text digested
    std::optional<std::string> head;  // once kHeadBytes are digested
    void Update(const char* data, size_t size);
};

// A log opened after the part of it that a remembered log covers (from its start when none
// does), digesting the text as it is read.
class FedText {
public:
    // Throws OpenError when the file cannot be opened, and what reading throws.
    FedText(const std::string& path, const KnownLogs& known);
    // The lines after the known part; taken once.
    std::unique_ptr<LineReader> TakeReader() { return std::move(reader_); }
    // Lines of the line format in the known part, and where it ends in the text.
    int64_t KnownLines() const { return known_ ? known_->Lines : 0; }
    uint64_t KnownBytes() const { return knownBytes_; }
    // What to remember once the reader is read to its end and gone: `lines` of the line format
    // were read after the known part, for `host`.
    FedRead Finish(int64_t lines, const std::string& host) const;

private:
    std::unique_ptr<ByteSource> Digested(std::unique_ptr<ByteSource> source) const;

    const FedLog* known_ = nullptr;
    uint64_t knownBytes_ = 0;
    std::shared_ptr<TextDigest> digest_;
    std::unique_ptr<LineReader> reader_;
};

}  // namespace Tarrow::Core::Engine
