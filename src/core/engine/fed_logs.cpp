/*
 * Recognises a log by the digest of its beginning, so that reading can go on after the part
 * already remembered. KnownLogs orders the remembered logs by length, and the FedText constructor
 * sends the start of the text through one running TextDigest, comparing it at the length of each
 * candidate. The state at the longest match is kept, the caller feeds in the bytes from there on,
 * and Finish turns the state into the next record. KnownLogs and FedText hold pointers into the
 * vector given to KnownLogs, so it must outlive both, unchanged.
 */
#include "core/engine/fed_logs.h"

#include <algorithm>
#include <limits>

namespace Tarrow::Core::Engine {

namespace {

constexpr uint64_t kHead = FedLog::kHeadBytes;
constexpr size_t kBlock = 256 * 1024;

// Later code dereferences Head and Hash unchecked and casts Bytes to unsigned, which relies on
// this filter.
bool Usable(const FedLog& log) {
    return log.Head && log.Hash && log.Head->size() == kFedDigits && log.Hash->size() == kFedDigits &&
           log.Bytes > 0 && log.Lines >= 0;
}

std::string HexNow(const TextDigest& d) {
    return HexOf(d.Peek(), kFedDigits);
}

// The head is one digest of the text's own, not a digest in between.
static_assert(kHead % kDigestChunk == 0);

// Bytes from `at` to the next chunk edge (a whole chunk at an edge).
uint64_t ToEdge(uint64_t at) {
    return kDigestChunk - at % kDigestChunk;
}

}  // namespace

void ChunkDigests::Take(const char* data, size_t bytes, uint64_t from) {
    at = from;
    size = bytes;
    chunks.clear();
    const uint64_t lead = from % kDigestChunk ? ToEdge(from) : 0;
    // Without this return, `bytes - i` would wrap below zero in the loop for a piece that ends
    // before its first chunk edge.
    if (lead >= bytes) return;
    Sha256 sha;
    for (uint64_t i = lead; bytes - i >= kDigestChunk; i += kDigestChunk) {
        sha.Update(data + i, kDigestChunk);
        chunks.push_back(sha.Take());
    }
}

void TextDigest::Update(const char* data, size_t size) {
    while (size > 0) {
        uint64_t step = std::min<uint64_t>(size, ToEdge(at));
        if (!head && at < kHead) step = std::min(step, kHead - at);
        rest.Update(data, step);
        at += step;
        data += step;
        size -= step;
        // The finished chunk is folded in before Crossed() runs, so the head digest covers it.
        // From at = 65,000, a piece of 1,000 bytes goes in as 536 bytes up to the edge at 65,536,
        // then 464.
        if (at % kDigestChunk == 0) {
            const Sha256::Digest whole = rest.Take();
            chunks.Update(whole.data(), whole.size());
        }
        Crossed();
    }
}

void TextDigest::Update(const char* data, size_t size, const ChunkDigests& ready) {
    if (ready.chunks.empty() || ready.at != at || ready.size != size) {
        Update(data, size);
        return;
    }
    // Must give the same lead as ChunkDigests::Take. For 200,000 bytes at 100,000 the lead is
    // 31,072, two ready chunks cover 131,072, and the last 37,856 bytes are hashed here.
    const auto lead = static_cast<size_t>(at % kDigestChunk ? ToEdge(at) : 0);
    Update(data, lead);
    for (const Sha256::Digest& whole : ready.chunks) {
        chunks.Update(whole.data(), whole.size());
        at += kDigestChunk;
        Crossed();
    }
    const size_t done = lead + ready.chunks.size() * kDigestChunk;
    Update(data + done, size - done);
}

// Works on a copy of `chunks` and only peeks at `rest`, so digesting can go on afterwards.
Sha256::Digest TextDigest::Peek() const {
    Sha256 all = chunks;
    const Sha256::Digest last = rest.Peek();
    all.Update(last.data(), last.size());
    return all.Take();
}

void TextDigest::Crossed() {
    if (!head && at == kHead) head = HexNow(*this);
}

KnownLogs::KnownLogs(const std::vector<FedLog>& logs) {
    for (const FedLog& log : logs) {
        if (!Usable(log)) continue;
        if (static_cast<uint64_t>(log.Bytes) < kHead)
            shorts_.push_back(&log);
        else
            byHead_[*log.Head].push_back(&log);
    }
    // Ascending length lets FedText test the candidates in one forward pass; the digest cannot go
    // back.
    auto byBytes = [](const FedLog* a, const FedLog* b) { return a->Bytes < b->Bytes; };
    std::stable_sort(shorts_.begin(), shorts_.end(), byBytes);
    for (auto& [head, list] : byHead_) std::stable_sort(list.begin(), list.end(), byBytes);
}

FedText::FedText(const std::string& path, const KnownLogs& known) {
    std::unique_ptr<ByteSource> source = OpenTextSource(path, false);
    if (known.Empty()) return;
    TextDigest digest;

    // The head first: most logs are known by it not to be known at all.
    std::vector<char> head(kHead);
    size_t got = 0;
    while (got < kHead) {
        const size_t n = source->Read(head.data() + got, kHead - got);
        if (n == 0) break;
        got += n;
    }
    head.resize(got);

    const FedLog* best = nullptr;
    std::optional<TextDigest> atBest;  // the digest where the best one ends
    std::string hex;
    uint64_t hexAt = std::numeric_limits<uint64_t>::max();
    auto matches = [&](const FedLog* log) {
        // Logs of equal length share one hex digest, computed once per position.
        if (hexAt != digest.at) {
            hex = HexNow(digest);
            hexAt = digest.at;
        }
        if (hex != *log->Hash) return;
        best = log;
        // A copy, because `digest` may run on past this point while longer candidates are tried.
        atBest = digest;
    };

    // Short remembered logs end inside the head.
    size_t fed = 0;
    for (const FedLog* log : known.shorts_) {
        const auto bytes = static_cast<size_t>(log->Bytes);
        // The list is sorted, so the logs after this one do not fit in the text read either.
        if (bytes > got) break;
        digest.Update(head.data() + fed, bytes - fed);
        fed = bytes;
        matches(log);
    }
    digest.Update(head.data() + fed, got - fed);

    // Longer ones begin with a head of the same digest; the longest that matches wins.
    if (digest.head) {
        const auto it = known.byHead_.find(*digest.head);
        if (it != known.byHead_.end()) {
            std::vector<char> block(kBlock);
            for (const FedLog* log : it->second) {
                const auto bytes = static_cast<uint64_t>(log->Bytes);
                while (digest.at < bytes) {
                    // Never reads past the candidate's end, since the digest must be compared at
                    // exactly that byte.
                    const size_t n = source->Read(
                        block.data(), static_cast<size_t>(std::min<uint64_t>(kBlock, bytes - digest.at)));
                    if (n == 0) break;
                    digest.Update(block.data(), n);
                }
                if (digest.at < bytes) break;  // the text ends before it does
                matches(log);
            }
        }
    }

    // The text is read again from the end of the known part, in blocks.
    if (best) digest_ = *atBest;
    known_ = best;
    knownBytes_ = best ? atBest->at : 0;
}

// Match, offset and digest are reset together; the caller must then feed the text from byte 0, and
// Finish names no log that it continues.
void FedText::ReadWhole() {
    known_ = nullptr;
    knownBytes_ = 0;
    digest_ = TextDigest();
}

FedRead FedText::Finish(int64_t lines, const std::string& host) const {
    FedRead read;
    read.Log.Hash = HexNow(digest_);
    // A text shorter than a head is its own head.
    read.Log.Head = digest_.head ? *digest_.head : *read.Log.Hash;
    read.Log.Bytes =
        static_cast<int64_t>(std::min<uint64_t>(digest_.at, std::numeric_limits<int64_t>::max()));
    // The known lines plus the new ones, 1,000 + 250 giving 1,250; a sum that overflows is held at
    // the maximum.
    if (__builtin_add_overflow(KnownLines(), lines, &read.Log.Lines))
        read.Log.Lines = std::numeric_limits<int64_t>::max();
    read.Log.Host = host;
    if (known_) read.Continues = known_->Hash;
    return read;
}

}  // namespace Tarrow::Core::Engine
