#include "core/engine/fed_logs.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Tarrow::Core::Engine {

namespace {

constexpr uint64_t kHead = FedLog::kHeadBytes;
constexpr size_t kBlock = 256 * 1024;

bool Usable(const FedLog& log) {
    return log.Head && log.Hash && log.Head->size() == kFedDigits && log.Hash->size() == kFedDigits &&
           log.Bytes > 0 && log.Lines >= 0;
}

// Passes the text on, digesting it.
class DigestingSource final : public ByteSource {
public:
    DigestingSource(std::unique_ptr<ByteSource> inner, std::shared_ptr<TextDigest> digest)
        : inner_(std::move(inner)), digest_(std::move(digest)) {}
    size_t Read(char* buf, size_t cap) override {
        const size_t n = inner_->Read(buf, cap);
        digest_->Update(buf, n);
        return n;
    }

private:
    std::unique_ptr<ByteSource> inner_;
    std::shared_ptr<TextDigest> digest_;
};

// Hands out bytes read before, then those of the source.
class ReplaySource final : public ByteSource {
public:
    ReplaySource(std::vector<char> bytes, size_t from, std::unique_ptr<ByteSource> inner)
        : bytes_(std::move(bytes)), at_(from), inner_(std::move(inner)) {}
    size_t Read(char* buf, size_t cap) override {
        if (at_ >= bytes_.size()) return inner_->Read(buf, cap);
        const size_t n = std::min(cap, bytes_.size() - at_);
        std::memcpy(buf, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::vector<char> bytes_;
    size_t at_;
    std::unique_ptr<ByteSource> inner_;
};

std::string HexNow(const TextDigest& d) {
    return HexOf(d.sha.Peek(), kFedDigits);
}

}  // namespace

void TextDigest::Update(const char* data, size_t size) {
    if (!head && at < kHead && at + size >= kHead) {
        const size_t first = static_cast<size_t>(kHead - at);
        sha.Update(data, first);
        at += first;
        head = HexNow(*this);
        data += first;
        size -= first;
    }
    sha.Update(data, size);
    at += size;
}

KnownLogs::KnownLogs(const std::vector<FedLog>& logs) {
    for (const FedLog& log : logs) {
        if (!Usable(log)) continue;
        if (static_cast<uint64_t>(log.Bytes) < kHead)
            shorts_.push_back(&log);
        else
            byHead_[*log.Head].push_back(&log);
    }
    auto byBytes = [](const FedLog* a, const FedLog* b) { return a->Bytes < b->Bytes; };
    std::stable_sort(shorts_.begin(), shorts_.end(), byBytes);
    for (auto& [head, list] : byHead_) std::stable_sort(list.begin(), list.end(), byBytes);
}

// The text is digested on a thread of its own, a few blocks ahead of the reader: on the thread
// that parses, the digest would slow the scan of a large log by a quarter or more.
std::unique_ptr<ByteSource> FedText::Digested(std::unique_ptr<ByteSource> source) const {
    return Prefetch(std::make_unique<DigestingSource>(std::move(source), digest_));
}

FedText::FedText(const std::string& path, const KnownLogs& known) : digest_(std::make_shared<TextDigest>()) {
    std::unique_ptr<ByteSource> source = OpenTextSource(path, false);
    if (known.Empty()) {
        reader_ = std::make_unique<LineReader>(Digested(std::move(source)));
        return;
    }

    // The head, kept to be read again: most logs are known by it not to be known at all.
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
        if (hexAt != digest_->at) {
            hex = HexNow(*digest_);
            hexAt = digest_->at;
        }
        if (hex != *log->Hash) return;
        best = log;
        atBest = *digest_;
    };

    // Short remembered logs end inside the head.
    size_t fed = 0;
    for (const FedLog* log : known.shorts_) {
        const auto bytes = static_cast<size_t>(log->Bytes);
        if (bytes > got) break;
        digest_->Update(head.data() + fed, bytes - fed);
        fed = bytes;
        matches(log);
    }
    digest_->Update(head.data() + fed, got - fed);

    // Longer ones begin with a head of the same digest; the longest that matches wins.
    bool pastHead = false;
    if (digest_->head) {
        const auto it = known.byHead_.find(*digest_->head);
        if (it != known.byHead_.end()) {
            std::vector<char> block(kBlock);
            for (const FedLog* log : it->second) {
                const auto bytes = static_cast<uint64_t>(log->Bytes);
                while (digest_->at < bytes) {
                    const size_t n = source->Read(
                        block.data(), static_cast<size_t>(std::min<uint64_t>(kBlock, bytes - digest_->at)));
                    if (n == 0) break;
                    pastHead = true;
                    digest_->Update(block.data(), n);
                }
                if (digest_->at < bytes) break;  // the text ends before it does
                matches(log);
            }
        }
    }

    uint64_t from = best ? atBest->at : 0;
    if (best && from == digest_->at) {
        // Read up to the end of the known part: the rest follows from here.
        reader_ = std::make_unique<LineReader>(Digested(std::move(source)), false);
    } else if (!pastHead) {
        // All that was read is in the head: the lines start in it, and the digest has it all.
        reader_ = std::make_unique<LineReader>(
            std::make_unique<ReplaySource>(std::move(head), static_cast<size_t>(from),
                                           Digested(std::move(source))),
            from == 0);
    } else {
        // Read past the end of the best one, looking for a longer one: open the text again.
        source = OpenTextSource(path, false);
        if (best && source->Skip(from) != from) {
            // The text is shorter than a moment ago: read it whole.
            best = nullptr;
            from = 0;
            source = OpenTextSource(path, false);
        }
        *digest_ = best ? *atBest : TextDigest();
        reader_ = std::make_unique<LineReader>(Digested(std::move(source)), from == 0);
    }
    known_ = best;
    knownBytes_ = from;
}

FedRead FedText::Finish(int64_t lines, const std::string& host) const {
    FedRead read;
    read.Log.Hash = HexNow(*digest_);
    // A text shorter than a head is its own head.
    read.Log.Head = digest_->head ? *digest_->head : *read.Log.Hash;
    read.Log.Bytes =
        static_cast<int64_t>(std::min<uint64_t>(digest_->at, std::numeric_limits<int64_t>::max()));
    if (__builtin_add_overflow(KnownLines(), lines, &read.Log.Lines))
        read.Log.Lines = std::numeric_limits<int64_t>::max();
    read.Log.Host = host;
    if (known_) read.Continues = known_->Hash;
    return read;
}

}  // namespace Tarrow::Core::Engine
