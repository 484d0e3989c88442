#include "core/base/line_reader.h"

#include "core/base/files.h"
#include "core/base/text.h"

#include <zlib.h>
#if defined(TARROW_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tarrow::Core {

namespace {

// Text::IsAscii, 64 bytes a step: every line read goes through it.
bool AllAscii(std::string_view s) {
    const char* p = s.data();
    size_t n = s.size();
#if defined(__SSE2__)
    auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    for (; n >= 64; p += 64, n -= 64) {
        const __m128i any =
            _mm_or_si128(_mm_or_si128(load(p), load(p + 16)), _mm_or_si128(load(p + 32), load(p + 48)));
        if (_mm_movemask_epi8(any)) return false;
    }
    for (; n >= 16; p += 16, n -= 16)
        if (_mm_movemask_epi8(load(p))) return false;
    // The rest as the last 16 bytes of the text, some of them seen already.
    if (n > 0 && s.size() >= 16) return _mm_movemask_epi8(load(s.data() + s.size() - 16)) == 0;
#endif
    return Text::IsAscii(std::string_view(p, n));
}

class FileSource final : public ByteSource {
public:
    FileSource(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~FileSource() override { ::close(fd_); }
    size_t Read(char* buf, size_t cap) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buf, cap);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno == EINTR) continue;
            throw std::runtime_error("Could not read " + path_ + ": " + std::strerror(errno));
        }
    }
    uint64_t Skip(uint64_t n) override {
        // A file that cannot seek (a pipe) is read past instead.
        struct stat st {};
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return ByteSource::Skip(n);
        const uint64_t left = st.st_size > at ? static_cast<uint64_t>(st.st_size - at) : 0;
        const uint64_t step = std::min(n, left);
        if (::lseek(fd_, static_cast<off_t>(step), SEEK_CUR) < 0)
            throw std::runtime_error("Could not read " + path_ + ": " + std::strerror(errno));
        return step;
    }

private:
    int fd_;
    std::string path_;
};

// The compressed input of a gzip reader: a buffer refilled from the inner source, and the
// message of damage naming the file. `next` and `avail` are the inflater's own input fields.
class GzipInput : public ByteSource {
protected:
    GzipInput(std::unique_ptr<ByteSource> inner, std::string name)
        : inner_(std::move(inner)), name_(std::move(name)) {
        in_.resize(256 * 1024);
    }
    template <typename Ptr, typename Count>
    void Refill(Ptr& next, Count& avail) {
        const size_t n = inner_->Read(reinterpret_cast<char*>(in_.data()), in_.size());
        if (n == 0) inEof_ = true;
        if (n > 0) sawInput_ = true;
        next = in_.data();
        avail = static_cast<Count>(n);
    }
    // Keeps the unread bytes and appends more behind them.
    template <typename Ptr, typename Count>
    void MoreInput(Ptr& next, Count& avail) {
        const size_t keep = avail;
        std::memmove(in_.data(), next, keep);
        const size_t n = inner_->Read(reinterpret_cast<char*>(in_.data()) + keep, in_.size() - keep);
        if (n == 0) inEof_ = true;
        next = in_.data();
        avail = static_cast<Count>(keep + n);
    }
    [[noreturn]] void Broken(const std::string& what) {
        throw std::runtime_error("The compressed data of " + name_ + " " + what + ".");
    }
    // Between members: another gzip header starts a new member; anything else is trailing
    // padding and ends the data, as gzip itself treats it. kMore: more input was read, ask again.
    enum class Next { kMore, kEnd, kMember };
    template <typename Ptr, typename Count>
    Next AfterMember(Ptr& next, Count& avail) {
        if (avail < 2 && !inEof_) {
            MoreInput(next, avail);
            return Next::kMore;
        }
        if (avail < 2 || next[0] != 0x1f || next[1] != 0x8b) return Next::kEnd;
        return Next::kMember;
    }

    std::unique_ptr<ByteSource> inner_;
    std::string name_;
    std::vector<uint8_t> in_;
    bool inEof_ = false, sawInput_ = false;
};

class Gzip final : public GzipInput {
public:
    Gzip(std::unique_ptr<ByteSource> inner, std::string name) : GzipInput(std::move(inner), std::move(name)) {
        std::memset(&z_, 0, sizeof z_);
        if (inflateInit2(&z_, 15 + 16) != Z_OK)
            throw std::runtime_error("Could not start decompressing " + name_);
    }
    ~Gzip() override { inflateEnd(&z_); }

    size_t Read(char* buf, size_t cap) override {
        if (done_ || cap == 0) return 0;
        z_.next_out = reinterpret_cast<Bytef*>(buf);
        z_.avail_out = static_cast<uInt>(std::min<size_t>(cap, 1u << 30));
        while (z_.avail_out > 0) {
            if (z_.avail_in == 0 && !inEof_) Refill(z_.next_in, z_.avail_in);
            if (z_.avail_in == 0 && inEof_) {
                if (inMember_ && sawInput_) Broken("breaks off before its end");
                done_ = true;
                break;
            }
            if (!inMember_) {
                const Next step = AfterMember(z_.next_in, z_.avail_in);
                if (step == Next::kMore) continue;
                if (step == Next::kEnd) {
                    done_ = true;
                    break;
                }
                inflateReset(&z_);
                inMember_ = true;
            }
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                inMember_ = false;
                continue;
            }
            if (rc == Z_BUF_ERROR) {
                if (z_.avail_in == 0) continue;  // needs more input
                break;                           // output full
            }
            if (rc != Z_OK) Broken(std::string("is damaged (") + (z_.msg ? z_.msg : "invalid data") + ")");
        }
        return cap - z_.avail_out;
    }

private:
    z_stream z_;
    bool done_ = false, inMember_ = true;
};

#if defined(TARROW_HAVE_ISAL)
// The same reading with ISA-L's inflate: members one after another, trailing bytes that start
// no member ignored, damage and a break-off reported with the file's name.
class IsalGzip final : public GzipInput {
public:
    IsalGzip(std::unique_ptr<ByteSource> inner, std::string name)
        : GzipInput(std::move(inner), std::move(name)) {
        isal_inflate_init(&st_);
        st_.crc_flag = ISAL_GZIP;
    }

    size_t Read(char* buf, size_t cap) override {
        if (done_ || cap == 0) return 0;
        st_.next_out = reinterpret_cast<uint8_t*>(buf);
        st_.avail_out = static_cast<uint32_t>(std::min<size_t>(cap, 1u << 30));
        while (st_.avail_out > 0) {
            if (st_.avail_in == 0 && !inEof_) Refill(st_.next_in, st_.avail_in);
            if (!inMember_) {
                const Next step = AfterMember(st_.next_in, st_.avail_in);
                if (step == Next::kMore) continue;
                if (step == Next::kEnd) {
                    done_ = true;
                    break;
                }
                // A reset forgets the buffers, so they are set again after it.
                uint8_t* const in = st_.next_in;
                const uint32_t avail = st_.avail_in;
                uint8_t* const out = st_.next_out;
                const uint32_t room = st_.avail_out;
                isal_inflate_reset(&st_);
                st_.crc_flag = ISAL_GZIP;
                st_.next_in = in;
                st_.avail_in = avail;
                st_.next_out = out;
                st_.avail_out = room;
                inMember_ = true;
            }
            if (st_.avail_in == 0 && inEof_) {
                if (sawInput_) Broken("breaks off before its end");
                done_ = true;
                break;
            }
            const uint32_t inBefore = st_.avail_in, outBefore = st_.avail_out;
            const int rc = isal_inflate(&st_);
            if (rc < 0) Broken("is damaged (" + std::string(IsalError(rc)) + ")");
            if (st_.block_state == ISAL_BLOCK_FINISH) {
                inMember_ = false;
                continue;
            }
            // Neither input taken nor output made: the data cannot go on.
            if (st_.avail_in == inBefore && st_.avail_out == outBefore && st_.avail_in > 0)
                Broken("is damaged (no progress)");
        }
        return cap - st_.avail_out;
    }

private:
    static const char* IsalError(int rc) {
        switch (rc) {
            case ISAL_INVALID_BLOCK:
                return "invalid block";
            case ISAL_INVALID_SYMBOL:
                return "invalid symbol";
            case ISAL_INVALID_LOOKBACK:
                return "invalid distance";
            case ISAL_INVALID_WRAPPER:
                return "invalid gzip header";
            case ISAL_UNSUPPORTED_METHOD:
                return "unsupported method";
            case ISAL_INCORRECT_CHECKSUM:
                return "incorrect data check";
            default:
                return "invalid data";
        }
    }
    inflate_state st_;
    bool done_ = false, inMember_ = true;
};
#endif

class PrefetchSource final : public ByteSource {
public:
    explicit PrefetchSource(std::unique_ptr<ByteSource> inner) : inner_(std::move(inner)) {
        worker_ = std::thread([this] { Run(); });
    }
    ~PrefetchSource() override {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        worker_.join();
    }

    size_t Read(char* buf, size_t cap) override {
        size_t total = 0;
        while (total < cap) {
            if (cur_.size() == curPos_) {
                if (total > 0) break;
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return !full_.empty() || finished_; });
                if (full_.empty()) {
                    if (error_) std::rethrow_exception(error_);
                    return 0;
                }
                spare_.push_back(std::move(cur_));
                cur_ = std::move(full_.front());
                full_.pop_front();
                curPos_ = 0;
                lock.unlock();
                cv_.notify_all();
            }
            const size_t n = std::min(cap - total, cur_.size() - curPos_);
            std::memcpy(buf + total, cur_.data() + curPos_, n);
            curPos_ += n;
            total += n;
        }
        return total;
    }

private:
    static constexpr size_t kBlock = 1 << 20;
    static constexpr size_t kAhead = 3;

    void Run() {
        RunAhead(m_, cv_, finished_, error_, [this] {
            for (;;) {
                std::vector<char> block;
                {
                    std::unique_lock lock(m_);
                    cv_.wait(lock, [&] { return stop_ || full_.size() < kAhead; });
                    if (stop_) break;
                    if (!spare_.empty()) {
                        block = std::move(spare_.back());
                        spare_.pop_back();
                    }
                }
                block.resize(kBlock);
                size_t got = 0;
                while (got < kBlock) {
                    const size_t n = inner_->Read(block.data() + got, kBlock - got);
                    if (n == 0) break;
                    got += n;
                }
                block.resize(got);
                std::lock_guard lock(m_);
                if (got == 0) break;
                full_.push_back(std::move(block));
                cv_.notify_all();
            }
        });
    }

    std::unique_ptr<ByteSource> inner_;
    std::thread worker_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::vector<char>> full_;
    std::vector<std::vector<char>> spare_;
    std::vector<char> cur_;
    size_t curPos_ = 0;
    bool stop_ = false, finished_ = false;
    std::exception_ptr error_;
};

}  // namespace

uint64_t ByteSource::Skip(uint64_t n) {
    std::vector<char> scratch(static_cast<size_t>(std::min<uint64_t>(n, 1 << 20)));
    uint64_t done = 0;
    while (done < n) {
        const size_t got =
            Read(scratch.data(), static_cast<size_t>(std::min<uint64_t>(n - done, scratch.size())));
        if (got == 0) break;
        done += got;
    }
    return done;
}

int OpenFileForReading(const std::string& path) {
    try {
        // A pipe, device or socket is refused unread rather than waited on or read without end.
        return Files::OpenRegular(path);
    } catch (const std::system_error& e) {
        throw OpenError("Could not open " + path + ": " + e.code().message());
    }
}

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path) {
    return std::make_unique<FileSource>(OpenFileForReading(path), path);
}

std::unique_ptr<ByteSource> ZlibGzipSource(std::unique_ptr<ByteSource> inner, std::string name) {
    return std::make_unique<Gzip>(std::move(inner), std::move(name));
}

std::unique_ptr<ByteSource> GzipSource(std::unique_ptr<ByteSource> inner, std::string name) {
#if defined(TARROW_HAVE_ISAL)
    return std::make_unique<IsalGzip>(std::move(inner), std::move(name));
#else
    return std::make_unique<Gzip>(std::move(inner), std::move(name));
#endif
}

std::unique_ptr<ByteSource> Prefetch(std::unique_ptr<ByteSource> inner) {
    return std::make_unique<PrefetchSource>(std::move(inner));
}

namespace {
class BytesSource final : public ByteSource {
public:
    explicit BytesSource(std::string_view bytes) : rest_(bytes) {}
    size_t Read(char* buf, size_t cap) override {
        const size_t n = std::min(cap, rest_.size());
        if (n) std::memcpy(buf, rest_.data(), n);
        rest_.remove_prefix(n);
        return n;
    }

private:
    std::string_view rest_;
};
}  // namespace

std::unique_ptr<ByteSource> MemorySource(std::string_view bytes) {
    return std::make_unique<BytesSource>(bytes);
}

namespace {
constexpr size_t kFirstBuffer = 64 * 1024;
constexpr size_t kLargestBuffer = LineReader::kMaxLine + kFirstBuffer;
}  // namespace

// The buffer starts small (most logs are many short lines, and a scan may open many small
// files) and grows only while a single line needs more room.
LineReader::LineReader(std::unique_ptr<ByteSource> source, bool atStart)
    : source_(std::move(source)), started_(!atStart) {
    buf_.resize(kFirstBuffer);
}

bool LineReader::Fill() {
    if (eof_) return false;
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    crValid_ = false;
    if (buf_.size() - end_ < kFirstBuffer / 4 && buf_.size() < kLargestBuffer)
        buf_.resize(std::min(buf_.size() * 2, kLargestBuffer));
    const size_t n = source_->Read(buf_.data() + end_, buf_.size() - end_);
    if (n == 0) {
        eof_ = true;
        return false;
    }
    end_ += n;
    return true;
}

size_t LineReader::FindTerminator() {
    const char* base = buf_.data();
    const size_t n = end_ - pos_;
    const void* lf = std::memchr(base + pos_, '\n', n);
    const size_t lfAt = lf ? static_cast<size_t>(static_cast<const char*>(lf) - base) : end_;
    if (!crValid_ || crAt_ < pos_) {
        const void* cr = std::memchr(base + pos_, '\r', n);
        crAt_ = cr ? static_cast<size_t>(static_cast<const char*>(cr) - base) : end_;
        crValid_ = true;
    }
    return std::min(lfAt, crAt_);
}

bool LineReader::Next(std::string_view& line) {
    if (!started_) {
        started_ = true;
        while (end_ - pos_ < 3 && Fill()) {
        }
        if (end_ - pos_ >= 3 && std::memcmp(buf_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
    }
    if (skipLf_) {
        if (pos_ == end_) Fill();
        if (pos_ < end_ && buf_[pos_] == '\n') ++pos_;
        skipLf_ = false;
    }
    bool discarding = false;
    for (;;) {
        const size_t t = FindTerminator();
        if (t < end_) {
            const bool overlong = discarding || t - pos_ > kMaxLine;
            line = overlong ? std::string_view() : std::string_view(buf_.data() + pos_, t - pos_);
            if (buf_[t] == '\r') {
                if (t + 1 < end_) {
                    pos_ = t + (buf_[t + 1] == '\n' ? 2 : 1);
                } else {
                    pos_ = t + 1;
                    skipLf_ = true;
                }
            } else {
                pos_ = t + 1;
            }
            break;
        }
        if (end_ - pos_ > kMaxLine) {
            // Overlong: drop what we have and keep reading until the line ends.
            discarding = true;
            pos_ = end_;
        }
        if (!Fill()) {
            if (pos_ == end_ && !discarding) return false;
            const bool overlong = discarding || end_ - pos_ > kMaxLine;
            line = overlong ? std::string_view() : std::string_view(buf_.data() + pos_, end_ - pos_);
            pos_ = end_;
            break;
        }
    }
    if (!AllAscii(line) && !Text::IsValidUtf8(line)) {
        repaired_ = Text::RepairUtf8(line);
        line = repaired_;
    }
    return true;
}

}  // namespace Tarrow::Core
