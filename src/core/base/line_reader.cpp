/*
 * Turns plain files, gzip data and in-memory text into one interface of byte sources, and splits
 * any of them into lines. Sources wrap one another: a file source feeds an inflater, which a
 * prefetching source may run on its own thread, and the line reader pulls from whichever is
 * outermost. Each wrapper owns its inner source, a read of 0 bytes means the end, and failures
 * travel outwards as exceptions. When an inflater leaves its CRC-32 work to a `GzipChecks`, it
 * names the members' ends there, and the code that receives the text must pass those same bytes on
 * in order.
 */
#include "core/base/line_reader.h"

#include "core/base/files.h"
#include "core/base/text.h"

#include <zlib.h>
#if defined(TARROW_HAVE_ISAL)
#include <isa-l/crc.h>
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
        // A byte outside ASCII has its top bit set, and OR keeps that bit, so one mask test
        // answers for all 64 bytes.
        const __m128i any =
            _mm_or_si128(_mm_or_si128(load(p), load(p + 16)), _mm_or_si128(load(p + 32), load(p + 48)));
        if (_mm_movemask_epi8(any)) return false;
    }
    // With 100 bytes, the loop above takes 64 and this one 32, which leaves 4. The final load then
    // starts at byte 84 and sees 12 bytes a second time, which is harmless and avoids a byte loop.
    for (; n >= 16; p += 16, n -= 16)
        if (_mm_movemask_epi8(load(p))) return false;
    // The rest as the last 16 bytes of the text, some of them seen already.
    if (n > 0 && s.size() >= 16) return _mm_movemask_epi8(load(s.data() + s.size() - 16)) == 0;
#endif
    // With SSE2 this gets only texts shorter than 16 bytes, or nothing at all when the length was
    // a multiple of 16. Without it, the whole text is tested here.
    return Text::IsAscii(std::string_view(p, n));
}

// Owns the descriptor it is given and closes it when destroyed, so nothing else may close it. The
// path serves only for messages.
class FileSource final : public ByteSource {
public:
    FileSource(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~FileSource() override { ::close(fd_); }
    size_t Read(char* buf, size_t cap) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buf, cap);
            if (n >= 0) return static_cast<size_t>(n);
            // A signal that interrupts the call before any byte arrives is not a failure, so the
            // read is simply repeated.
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
        // Seeking past the end of a file succeeds, so the step is limited first; otherwise the
        // returned count would be too large. At position 90 of a 100-byte file, skipping 30 moves
        // 10 and returns 10.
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
        // The size stays fixed afterwards, which also makes it the limit for a member header that
        // `HeaderSize` has to see in one piece.
        in_.resize(256 * 1024);
    }
    // Overwrites the buffer from its start, so it may be called only once `avail` is 0.
    // `sawInput_` later tells an empty source, which gives an empty text, from one that breaks
    // off.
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
        // There must be room behind the kept bytes: with a full buffer the read would be asked for
        // 0 bytes, and its answer of 0 would pass for the end of the input.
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
        // The two magic bytes can be split between reads. If the buffer ends with the first of
        // them, it is moved to the front and the second is read in behind it. A single byte left
        // at the end of the input counts as padding.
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

// Inflates with zlib, which parses each member's header and verifies its trailer itself.
// `inMember_` starts out true so that the first bytes go straight to `inflate`: data that does not
// begin as gzip is then reported as damage, while the same bytes after a member would end the text
// quietly.
class Gzip final : public GzipInput {
public:
    Gzip(std::unique_ptr<ByteSource> inner, std::string name) : GzipInput(std::move(inner), std::move(name)) {
        std::memset(&z_, 0, sizeof z_);
        // 15 is the largest window, and adding 16 makes zlib expect a gzip wrapper and no other.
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
                // Input that ends inside a member is an error, except when there was no input at
                // all: an empty file reads as an empty text.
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
                // The reset leaves the input and output pointers as they are, so the new member
                // goes on from the same input and fills the rest of the caller's buffer.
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
    // A non-null `later` selects the second way of reading for the whole life of this object.
    // `Defer` is called here, before any byte is read, so that `Update` does not ignore the first
    // bytes.
    IsalGzip(std::unique_ptr<ByteSource> inner, std::string name, std::shared_ptr<GzipChecks> later)
        : GzipInput(std::move(inner), std::move(name)), later_(std::move(later)) {
        isal_inflate_init(&st_);
        st_.crc_flag = ISAL_GZIP;
        if (later_) later_->Defer();
    }

    size_t Read(char* buf, size_t cap) override {
        if (later_) return ReadLeavingChecks(buf, cap);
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
                Restart(ISAL_GZIP, 0);
                inMember_ = true;
            }
            // Only reached inside a member: between members with no input left, `AfterMember` has
            // already answered `kEnd`.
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
    // A new member, `skip` bytes of input on. A reset forgets the buffers, so they are set
    // again after it.
    void Restart(uint32_t crcFlag, size_t skip) {
        uint8_t* const in = st_.next_in + skip;
        const uint32_t avail = st_.avail_in - static_cast<uint32_t>(skip);
        uint8_t* const out = st_.next_out;
        const uint32_t room = st_.avail_out;
        isal_inflate_reset(&st_);
        // `ISAL_GZIP` lets the library handle the member's header and trailer. `ISAL_DEFLATE`
        // expects bare deflate data, so `skip` must then be the full size of the header.
        st_.crc_flag = crcFlag;
        st_.next_in = in;
        st_.avail_in = avail;
        st_.next_out = out;
        st_.avail_out = room;
    }

    // The same reading with the members' headers and trailers read here and the deflate data
    // inflated raw: the CRC-32 of the text from the checks' start on is left to them.
    size_t ReadLeavingChecks(char* buf, size_t cap) {
        if (done_ || cap == 0) return 0;
        st_.next_out = reinterpret_cast<uint8_t*>(buf);
        st_.avail_out = static_cast<uint32_t>(std::min<size_t>(cap, 1u << 30));
        // Each member passes through `kHeader`, `kBody`, `kTrailer` and `kBetween`, and `part_`
        // keeps the place across calls. When the caller's buffer is full just as the body ends,
        // the trailer is read only by the next call, so the reader may hold a member's last byte
        // before its end is named.
        while (st_.avail_out > 0) {
            if (st_.avail_in == 0 && !inEof_) Refill(st_.next_in, st_.avail_in);
            if (part_ == Part::kBetween) {
                const Next step = AfterMember(st_.next_in, st_.avail_in);
                if (step == Next::kMore) continue;
                if (step == Next::kEnd) {
                    done_ = true;
                    break;
                }
                part_ = Part::kHeader;
            }
            if (part_ == Part::kHeader) {
                const size_t size = HeaderSize(st_.next_in, st_.avail_in);
                if (size == 0) {
                    if (inEof_) {
                        if (sawInput_) Broken("breaks off before its end");
                        done_ = true;
                        break;
                    }
                    // A header that fills the whole buffer without ending is refused, since
                    // `MoreInput` would have no room to read into.
                    if (st_.avail_in >= in_.size()) Broken("is damaged (invalid gzip header)");
                    MoreInput(st_.next_in, st_.avail_in);
                    continue;
                }
                Restart(ISAL_DEFLATE, size);
                part_ = Part::kBody;
                // These two start anew with each member, while `textAt_` runs on over the whole
                // text.
                memberBytes_ = 0;
                below_ = 0;
                continue;
            }
            if (part_ == Part::kBody) {
                const uint32_t inBefore = st_.avail_in, outBefore = st_.avail_out;
                // The inflater advances `next_out`, so the start of the new bytes is kept for
                // `Made`. It must count them before the finish test below, or the last bytes of a
                // member would be missing from its size and sum.
                uint8_t* const outAt = st_.next_out;
                const int rc = isal_inflate(&st_);
                if (rc < 0) Broken("is damaged (" + std::string(IsalError(rc)) + ")");
                Made(outAt, outBefore - st_.avail_out);
                if (st_.block_state == ISAL_BLOCK_FINISH) {
                    // The bits read ahead past the data's last byte edge are the trailer's first bytes.
                    const int skip = st_.read_in_length % 8;
                    // With 19 bits left over, the lowest 3 are padding up to the byte edge and the
                    // other 16 are the first 2 trailer bytes; the remaining 6 come from `next_in`.
                    uint64_t bits = st_.read_in >> skip;
                    for (int i = 0; i < st_.read_in_length / 8 && trailerHave_ < 8; ++i, bits >>= 8)
                        trailer_[trailerHave_++] = static_cast<uint8_t>(bits);
                    st_.read_in = 0;
                    st_.read_in_length = 0;
                    part_ = Part::kTrailer;
                    continue;
                }
                if (st_.avail_in == inBefore && st_.avail_out == outBefore) {
                    if (st_.avail_in > 0) Broken("is damaged (no progress)");
                    if (inEof_) Broken("breaks off before its end");
                }
                continue;
            }
            // The trailer may be spread over several refills, so `trailerHave_` carries the count
            // through further turns of the loop and further calls.
            while (trailerHave_ < 8 && st_.avail_in > 0) {
                trailer_[trailerHave_++] = *st_.next_in++;
                --st_.avail_in;
            }
            if (trailerHave_ < 8) {
                if (inEof_) Broken("breaks off before its end");
                continue;
            }
            // This runs before a byte of the next member is inflated. `GzipChecks::Update` depends
            // on it: text from beyond a member's end cannot reach it while that end is still
            // unnamed.
            EndMember();
        }
        return cap - st_.avail_out;
    }

    // The size of the gzip member header at `p` (`n` bytes there), 0 while more bytes are needed.
    size_t HeaderSize(const uint8_t* p, size_t n) {
        // The first four bytes are judged as soon as each is there, so wrong data is reported as
        // damaged even when it is too short for a header. Past them, every step first makes sure
        // that its bytes have arrived. A real header has at least 10 bytes, so 0 is free to mean
        // "not yet".
        if (n >= 1 && p[0] != 0x1f) Broken("is damaged (invalid gzip header)");
        if (n >= 2 && p[1] != 0x8b) Broken("is damaged (invalid gzip header)");
        if (n >= 3 && p[2] != 8) Broken("is damaged (unsupported method)");
        if (n >= 4 && (p[3] & 0xe0) != 0) Broken("is damaged (invalid gzip header)");
        size_t at = 10;
        if (n < at) return 0;
        const uint8_t flags = p[3];
        if (flags & 4) {  // extra field
            if (n < at + 2) return 0;
            // The length is two bytes, low byte first. With 6 and 0 at offsets 10 and 11, the
            // header goes on at 10 + 2 + 6 = 18.
            at += 2 + (p[at] | size_t(p[at + 1]) << 8);
            if (n < at) return 0;
        }
        // Both texts end with a zero byte, and the name comes before the comment when both are
        // present.
        for (const uint8_t text : {uint8_t(8), uint8_t(16)}) {  // name, comment
            if (!(flags & text)) continue;
            const void* end = std::memchr(p + at, 0, n - at);
            if (!end) return 0;
            at = static_cast<size_t>(static_cast<const uint8_t*>(end) - p) + 1;
        }
        if (flags & 2) {  // the header's own check
            if (n < at + 2) return 0;
            // The stored check is the low 16 bits of the CRC-32 of all header bytes before it.
            const uint32_t crc = crc32_gzip_refl(0, p, at);
            if ((crc & 0xffff) != (p[at] | uint32_t(p[at + 1]) << 8)) Broken("is damaged (incorrect data check)");
            at += 2;
        }
        return at;
    }

    // Bytes made: those before the checks' start are summed here.
    void Made(const uint8_t* at, size_t n) {
        const uint64_t from = later_->From();
        // With the checks' start at 1000, `textAt_` at 900 and 300 new bytes, the first 100 are
        // summed here and the other 200 are left to the reader of the text.
        if (textAt_ < from)
            below_ = crc32_gzip_refl(below_, at, static_cast<uint64_t>(std::min<uint64_t>(n, from - textAt_)));
        textAt_ += n;
        memberBytes_ += n;
    }

    void EndMember() {
        auto le32 = [&](int i) {
            return uint32_t(trailer_[i]) | uint32_t(trailer_[i + 1]) << 8 | uint32_t(trailer_[i + 2]) << 16 |
                   uint32_t(trailer_[i + 3]) << 24;
        };
        const uint32_t crc = le32(0), size = le32(4);
        // The trailer holds the size modulo 2^32: a member of 5 GiB is recorded as 1 GiB, hence
        // the cast before comparing.
        if (size != static_cast<uint32_t>(memberBytes_)) Broken("is damaged (incorrect data check)");
        // A member that ends at or before the checks' start was summed here in full and is settled
        // at once. The others still lack the reader's part of the sum, so both values are handed
        // over.
        if (textAt_ <= later_->From()) {
            if (crc != below_) Broken("is damaged (incorrect data check)");
        } else {
            later_->MemberEnds(textAt_, below_, crc);
        }
        trailerHave_ = 0;
        part_ = Part::kBetween;
    }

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
    // Reading with the checks left to `later_`: the part of a member being read, where the
    // text is, the member's bytes so far and the CRC-32 of those before the checks' start.
    std::shared_ptr<GzipChecks> later_;
    enum class Part { kHeader, kBody, kTrailer, kBetween } part_ = Part::kHeader;
    uint64_t textAt_ = 0, memberBytes_ = 0;
    uint32_t below_ = 0;
    uint8_t trailer_[8] = {};
    int trailerHave_ = 0;
};
#endif

// Shares a queue between its worker, which fills blocks, and the reader, which copies out of
// `cur_`. The mutex guards `full_`, `spare_`, `stop_`, `finished_` and `error_`; after
// construction `inner_` is used by the worker alone, and `curPos_` by the reader alone. One
// condition variable serves both directions, so each side waits on a predicate of its own.
class PrefetchSource final : public ByteSource {
public:
    explicit PrefetchSource(std::unique_ptr<ByteSource> inner) : inner_(std::move(inner)) {
        // Started in the constructor's body, when every member the worker touches, including those
        // declared after `worker_`, has been initialised.
        worker_ = std::thread([this] { Run(); });
    }
    ~PrefetchSource() override {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        // The worker looks at `stop_` only between blocks, so this waits until the block in hand
        // is read. The join must come before the members it uses are destroyed.
        worker_.join();
    }

    size_t Read(char* buf, size_t cap) override {
        size_t total = 0;
        while (total < cap) {
            if (cur_.size() == curPos_) {
                // Once something has been copied, a short read is returned rather than waiting for
                // the next block.
                if (total > 0) break;
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return !full_.empty() || finished_; });
                // Queued blocks are handed out before a failure is raised, so the text read ahead
                // of it is not lost. `error_` stays set, and a further call raises it again.
                if (full_.empty()) {
                    if (error_) std::rethrow_exception(error_);
                    return 0;
                }
                // The used buffer goes back to the worker, which saves an allocation for each
                // block.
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
    // At most three blocks are queued or being filled at a time, besides the one being read.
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
                // An inner source may return less than asked for, so reads are joined until the
                // block is full or the source ends. This happens without the lock, so the reader
                // can go on meanwhile.
                while (got < kBlock) {
                    const size_t n = inner_->Read(block.data() + got, kBlock - got);
                    if (n == 0) break;
                    got += n;
                }
                block.resize(got);
                std::lock_guard lock(m_);
                // Leaving the scope releases the lock, which has to happen before `RunAhead` takes
                // the same mutex to set `finished_`.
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

// The fallback for sources that cannot seek: the bytes are read into a scratch buffer of at most 1
// MiB and dropped.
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
        // Callers can catch `OpenError` to tell a file that did not open from a failure while
        // reading it.
        throw OpenError("Could not open " + path + ": " + e.code().message());
    }
}

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path) {
    return std::make_unique<FileSource>(OpenFileForReading(path), path);
}

std::unique_ptr<ByteSource> ZlibGzipSource(std::unique_ptr<ByteSource> inner, std::string name) {
    return std::make_unique<Gzip>(std::move(inner), std::move(name));
}

std::unique_ptr<ByteSource> GzipSource(std::unique_ptr<ByteSource> inner, std::string name,
                                       std::shared_ptr<GzipChecks> later) {
#if defined(TARROW_HAVE_ISAL)
    return std::make_unique<IsalGzip>(std::move(inner), std::move(name), std::move(later));
#else
    // `later` goes unused here, so its `Deferred` stays false and its `Update` and `Finish` do
    // nothing; zlib verifies each member while inflating.
    return std::make_unique<Gzip>(std::move(inner), std::move(name));
#endif
}

void GzipChecks::MemberEnds(uint64_t end, uint32_t below, uint32_t crc) {
    // The inflater may be running on a prefetch thread while the reader of the text is inside
    // `Update`.
    std::lock_guard lock(m_);
    members_.push_back({end, below, crc});
}

bool GzipChecks::Front(Member& m) {
    std::lock_guard lock(m_);
    if (next_ == members_.size()) return false;
    // Copied rather than referenced, because the inflater may append at any moment and move the
    // vector's storage.
    m = members_[next_];
    return true;
}

void GzipChecks::Check(const Member& m) {
    const uint32_t whole =
        static_cast<uint32_t>(crc32_combine64(m.below, sum_, static_cast<z_off64_t>(summed_)));
    if (whole != m.crc) throw std::runtime_error("The compressed data of " + name_ + " is damaged (incorrect data check).");
    sum_ = 0;
    summed_ = 0;
    std::lock_guard lock(m_);
    ++next_;
}

void GzipChecks::Update(const char* data, size_t size) {
    if (!deferred_) return;
    Member m{};
    while (size > 0) {
        const bool known = Front(m);
        // The end can become known only after the member's last bytes were given, since the
        // trailer is read after them. It must be settled before new bytes enter the sum.
        if (known && m.end <= at_) {
            Check(m);  // it ended where the last bytes given did
            continue;
        }
        // With `at_` at 500, 300 bytes given and an end at 600, the first step takes 100 and
        // checks the member; the next 200 start a new sum. While no end is known, all the bytes
        // belong to the current member.
        const size_t step = known ? static_cast<size_t>(std::min<uint64_t>(size, m.end - at_)) : size;
#if defined(TARROW_HAVE_ISAL)
        sum_ = crc32_gzip_refl(sum_, reinterpret_cast<const uint8_t*>(data), step);
#else
        sum_ = static_cast<uint32_t>(crc32_z(sum_, reinterpret_cast<const Bytef*>(data), step));
#endif
        summed_ += step;
        at_ += step;
        data += step;
        size -= step;
        if (known && at_ == m.end) Check(m);
    }
}

// Call it after the source has returned 0, since the last trailer may be read only then. Members
// that end beyond the bytes given so far stay unchecked.
void GzipChecks::Finish() {
    Member m{};
    while (deferred_ && Front(m) && m.end <= at_) Check(m);
}

std::unique_ptr<ByteSource> Prefetch(std::unique_ptr<ByteSource> inner) {
    // The worker begins reading at once, before the first `Read`.
    return std::make_unique<PrefetchSource>(std::move(inner));
}

namespace {
class BytesSource final : public ByteSource {
public:
    explicit BytesSource(std::string_view bytes) : rest_(bytes) {}
    size_t Read(char* buf, size_t cap) override {
        const size_t n = std::min(cap, rest_.size());
        // An empty view may hold a null pointer, which `memcpy` must not be given even for 0
        // bytes.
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
// Larger than the longest line kept, so that an overlong line can be recognised while there is
// still room to read.
constexpr size_t kLargestBuffer = LineReader::kMaxLine + kFirstBuffer;
}  // namespace

// The buffer starts small (most logs are many short lines, and a scan may open many small
// files) and grows only while a single line needs more room.
LineReader::LineReader(std::unique_ptr<ByteSource> source, bool atStart)
    : source_(std::move(source)), started_(!atStart) {
    buf_.resize(kFirstBuffer);
}

// Moves the unread bytes to the front of the buffer and may reallocate it, so views and indexes
// taken before the call no longer hold.
bool LineReader::Fill() {
    if (eof_) return false;
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    // The remembered place is an index into the old layout, and "none found" says nothing about
    // the bytes about to arrive.
    crValid_ = false;
    // Grows once less than 16 KiB is free: 64 KiB doubles up to 1 MiB, then stops at 1 MiB + 64
    // KiB. `Next` keeps at most 1 MiB of an unfinished line, so the read below has at least 64 KiB
    // of room and its 0 really means the end.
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
    // The place of the next CR is kept between calls. Otherwise, in text that uses only LF, every
    // line would search the whole rest of the buffer for a CR that is not there.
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
        // A source may deliver the mark in pieces, so this reads until three bytes are there or
        // the text ends.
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
            // A line of exactly `kMaxLine` bytes is kept. `discarding` matters because the dropped
            // part no longer counts in `t - pos_`, so the tail alone could look like a short line.
            const bool overlong = discarding || t - pos_ > kMaxLine;
            line = overlong ? std::string_view() : std::string_view(buf_.data() + pos_, t - pos_);
            if (buf_[t] == '\r') {
                if (t + 1 < end_) {
                    pos_ = t + (buf_[t + 1] == '\n' ? 2 : 1);
                } else {
                    pos_ = t + 1;
                    // The CR is the last byte in the buffer, and an LF belonging to it may come
                    // with the next read. Reading now would move the bytes under the line being
                    // returned, so the test is left to the next call.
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
            // Text that ends with a terminator gives no extra empty line, while an unfinished last
            // line is still returned. An overlong last line counts as one empty line even when all
            // of it has been dropped.
            if (pos_ == end_ && !discarding) return false;
            const bool overlong = discarding || end_ - pos_ > kMaxLine;
            line = overlong ? std::string_view() : std::string_view(buf_.data() + pos_, end_ - pos_);
            pos_ = end_;
            break;
        }
    }
    // The quick ASCII test spares most plain lines the full validation. A repaired line lives in
    // `repaired_`, which the next repair overwrites.
    if (!AllAscii(line) && !Text::IsValidUtf8(line)) {
        repaired_ = Text::RepairUtf8(line);
        line = repaired_;
    }
    return true;
}

}  // namespace Tarrow::Core
