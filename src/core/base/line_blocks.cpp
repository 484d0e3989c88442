#include "core/base/line_blocks.h"

#include <algorithm>
#include <functional>

namespace Tarrow::Core {

namespace {

// The last place after `from` where a line starts: after an LF, or after a CR that no LF
// follows. 0 when there is none; a CR at the very end is undecided until more is read.
size_t LastLineStart(const TextBytes& text, size_t from) {
    for (size_t i = text.size(); i-- > from;) {
        const char c = text[i];
        // Seen from the end, an LF after this CR would already have been found.
        if (c == '\n' || (c == '\r' && i + 1 < text.size())) return i + 1;
    }
    return 0;
}

}  // namespace

LineBlocks::LineBlocks(std::unique_ptr<ByteSource> source, size_t blockBytes, uint64_t start)
    : source_(std::move(source)), block_(std::max<size_t>(1, blockBytes)), atStart_(start == 0), skip_(start) {}

void LineBlocks::Skip(uint64_t bytes) {
    std::vector<char> scratch(std::min<uint64_t>(bytes, 1 << 16));
    while (bytes > 0) {
        const size_t n = source_->Read(scratch.data(), static_cast<size_t>(std::min<uint64_t>(bytes, scratch.size())));
        if (n == 0) break;
        bytes -= n;
    }
}

// Appends up to one block of bytes; 0 at the end of the source.
size_t LineBlocks::ReadInto(TextBytes& out) {
    const size_t old = out.size();
    out.resize(old + block_);
    size_t got = 0;
    while (got < block_) {
        const size_t n = source_->Read(out.data() + old + got, block_ - got);
        if (n == 0) break;
        got += n;
    }
    out.resize(old + got);
    return got;
}

// Drops the bytes of a line too long to keep, from `from` up to and with its terminator.
// A reader makes such a line an empty one, and an empty line matches nothing, so leaving it
// out changes no result.
void LineBlocks::Discard(TextBytes& out, size_t from) {
    const auto end = std::find_if(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                                  [](char c) { return c == '\n' || c == '\r'; });
    if (end == out.end()) {
        out.resize(from);
        return;
    }
    // An LF after a CR terminator, left in place, is one more empty line.
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(from), end + 1);
    discarding_ = false;
}

// From the first byte left out of a block on, the block's bytes are also kept as read.
void LineBlocks::Record(const TextBytes& out) {
    if (recording_) return;
    whole_.assign(out.begin(), out.end());
    recording_ = true;
}

void LineBlocks::TakeWhole(TextBytes& into) {
    into.swap(whole_);
    whole_.clear();
}

bool LineBlocks::Next(TextBytes& out, bool& atStart) {
    out.clear();
    recording_ = false;
    whole_.clear();
    if (finished_) return false;
    if (skip_ > 0) {
        Skip(skip_);
        skip_ = 0;
    }
    // Into the caller's buffer, so that a buffer handed back keeps its memory.
    out.assign(carry_.begin(), carry_.end());
    carry_.clear();
    size_t from = 0;  // places below were looked at for a line start
    for (;;) {
        const size_t old = out.size();
        if (ReadInto(out) == 0) {
            finished_ = true;
            if (!out.empty() || recording_) break;  // the rest is the last line, without terminator
            atStart = atStart_;
            return false;
        }
        if (recording_)
            whole_.insert(whole_.end(), out.begin() + static_cast<std::ptrdiff_t>(old), out.end());
        if (discarding_) {
            Record(out);
            Discard(out, old);
            if (discarding_) continue;
        }
        if (const size_t cut = LastLineStart(out, from); cut > 0) {
            carry_.assign(out.begin() + static_cast<std::ptrdiff_t>(cut), out.end());
            out.resize(cut);
            break;
        }
        from = out.size() - 1;
        // One unfinished line longer than a reader keeps, even without a byte-order mark and
        // its terminator: it is left out from here to its end.
        if (out.size() > LineReader::kMaxLine + 4) {
            Record(out);
            const bool endsInCr = out.back() == '\r';
            out.clear();
            atStart_ = false;
            from = 0;
            if (endsInCr)
                out.push_back('\r');  // the line ended there: what follows starts a new one
            else
                discarding_ = true;
        }
    }
    // The carried bytes stand in the next block.
    if (recording_) whole_.resize(whole_.size() - carry_.size());
    atStart = atStart_;
    atStart_ = false;
    return true;
}

}  // namespace Tarrow::Core

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace Tarrow::Core {

struct FileRanges::File {
    int fd = -1;
    std::string path;
    ~File() {
        if (fd >= 0) ::close(fd);
    }
    // Up to `cap` bytes at `at`; fewer only at the end of the file.
    size_t ReadAt(char* buf, size_t cap, uint64_t at) const {
        size_t got = 0;
        while (got < cap) {
            const ssize_t n = ::pread(fd, buf + got, cap - got, static_cast<off_t>(at + got));
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                throw std::runtime_error("Could not read " + path + ": " + std::strerror(errno));
            }
            got += static_cast<size_t>(n);
        }
        return got;
    }
};

namespace {

class RangeSource final : public ByteSource {
public:
    RangeSource(std::shared_ptr<const void> keep, const std::function<size_t(char*, size_t, uint64_t)>& read,
                uint64_t begin, uint64_t end)
        : keep_(std::move(keep)), read_(read), at_(begin), end_(end) {}
    size_t Read(char* buf, size_t cap) override {
        if (at_ >= end_) return 0;
        const size_t n = read_(buf, static_cast<size_t>(std::min<uint64_t>(cap, end_ - at_)), at_);
        at_ += n;
        if (n == 0) at_ = end_;
        return n;
    }

private:
    std::shared_ptr<const void> keep_;
    std::function<size_t(char*, size_t, uint64_t)> read_;
    uint64_t at_, end_;
};

}  // namespace

FileRanges::FileRanges(const std::string& path, size_t blockBytes, uint64_t start)
    : file_(std::make_shared<File>()), block_(std::max<size_t>(1, blockBytes)), pos_(start) {
    file_->path = path;
    file_->fd = OpenFileForReading(path);
}

// The first line start at or after `at` (at > 0): after an LF, or after a CR that no LF
// follows; the end of the file when none is left.
uint64_t FileRanges::LineStartFrom(uint64_t at) const {
    constexpr size_t kWindow = 64 << 10;
    char buf[kWindow + 1];
    for (uint64_t from = at - 1;;) {
        const size_t n = file_->ReadAt(buf, kWindow + 1, from);
        if (n == 0) return kToEnd;
        // The last byte is only looked at as the one after a CR; the next window starts there.
        const size_t look = n == kWindow + 1 ? kWindow : n;
        for (size_t i = 0; i < look; ++i) {
            if (buf[i] == '\n') return from + i + 1;
            if (buf[i] == '\r' && (i + 1 == n || buf[i + 1] != '\n')) return i + 1 == n ? kToEnd : from + i + 1;
        }
        if (n < kWindow + 1) return kToEnd;
        from += kWindow;
    }
}

bool FileRanges::Next(uint64_t& begin, uint64_t& end) {
    if (finished_) return false;
    begin = pos_;
    end = LineStartFrom(pos_ + block_);
    finished_ = end == kToEnd;
    pos_ = end;
    return true;
}

uint64_t FileRanges::Size() const {
    struct stat st {};
    if (::fstat(file_->fd, &st) != 0)
        throw std::runtime_error("Could not read " + file_->path + ": " + std::strerror(errno));
    return static_cast<uint64_t>(st.st_size);
}

std::unique_ptr<ByteSource> FileRanges::Range(uint64_t begin, uint64_t end) const {
    const File* f = file_.get();
    return std::make_unique<RangeSource>(
        file_, [f](char* buf, size_t cap, uint64_t at) { return f->ReadAt(buf, cap, at); }, begin, end);
}

}  // namespace Tarrow::Core
