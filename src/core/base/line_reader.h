#pragma once
// Streaming line reading of plain and gzip files. Files are never held whole: bytes come
// from a source in blocks, lines are handed out as views into the reader's buffer.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core {

// The file could not be opened at all (missing, no permission, a folder).
class OpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A sequential source of bytes. Read returns 0 at the end and throws on failure.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual size_t Read(char* buf, size_t cap) = 0;
    // Passes over the next `n` bytes; fewer when the source ends first. Returns how many.
    virtual uint64_t Skip(uint64_t n);
};

// Runs the loop of a thread that works ahead of a reader: a failure is kept for the reader to
// raise, and either way the reader is woken with `finished` set.
template <typename Body>
void RunAhead(std::mutex& m, std::condition_variable& cv, bool& finished, std::exception_ptr& error,
              Body body) {
    try {
        body();
    } catch (...) {
        std::lock_guard lock(m);
        error = std::current_exception();
    }
    std::lock_guard lock(m);
    finished = true;
    cv.notify_all();
}

// Opens a file for reading (others may read it at the same time). Throws OpenError.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path);
// The same as a descriptor the caller closes.
int OpenFileForReading(const std::string& path);
// The CRC-32 checks of a gzip text's members, left by its inflater to whoever reads the text
// in order, so that the one thread that inflates does not also sum every byte. The reader hands
// the text from `from` on to Update, in order; the inflater sums the bytes before `from` itself
// and names each member's end. A member whose sum differs from its trailer raises the
// inflater's own message of damage, once its last byte is given.
class GzipChecks {
public:
    GzipChecks(std::string name, uint64_t from) : name_(std::move(name)), from_(from), at_(from) {}
    void Update(const char* data, size_t size);
    // Once the whole text is given: the members not yet checked.
    void Finish();
    // Whether the inflater leaves its checks here (it does with ISA-L), or checks as it goes.
    bool Deferred() const { return deferred_; }

    // For the inflater: it leaves its checks here. Called before any text is read.
    void Defer() { deferred_ = true; }
    uint64_t From() const { return from_; }
    // For the inflater: a member ends at `end` of the text; `below` is the CRC-32 of its bytes
    // before `from`, `crc` the one its trailer holds.
    void MemberEnds(uint64_t end, uint32_t below, uint32_t crc);

private:
    struct Member {
        uint64_t end;
        uint32_t below, crc;
    };
    bool Front(Member& m);
    void Check(const Member& m);

    const std::string name_;
    const uint64_t from_;
    bool deferred_ = false;
    std::mutex m_;
    std::vector<Member> members_;  // named by the inflater, in order
    size_t next_ = 0;              // the first not yet checked
    uint64_t at_;                  // where the next byte given begins in the text
    uint32_t sum_ = 0;             // of the current member's bytes given so far
    uint64_t summed_ = 0;          // how many those are
};

// Inflates gzip data, continuing across concatenated members; `name` goes into messages.
// Uses Intel's ISA-L inflate where it is built in, else zlib's. With `later`, an ISA-L inflater
// leaves the members' checks to it (see GzipChecks); zlib's checks as it goes.
std::unique_ptr<ByteSource> GzipSource(std::unique_ptr<ByteSource> inner, std::string name,
                                       std::shared_ptr<GzipChecks> later = nullptr);
// The same with zlib alone, whatever is built in.
std::unique_ptr<ByteSource> ZlibGzipSource(std::unique_ptr<ByteSource> inner, std::string name);
// Runs the inner source on a thread of its own, a few blocks ahead of the reader, so that
// decompression and parsing overlap.
std::unique_ptr<ByteSource> Prefetch(std::unique_ptr<ByteSource> inner);
// The bytes of a text the caller keeps alive while the source is read.
std::unique_ptr<ByteSource> MemorySource(std::string_view bytes);

// Splits a source into lines: skips a UTF-8 byte-order mark, ends lines at LF, CR LF or CR,
// and repairs invalid UTF-8 to U+FFFD. A line longer than kMaxLine comes out empty, so that a
// binary file cannot make the reader hold unbounded memory. A source that continues a text
// from a line start inside it (`atStart` false) has no byte-order mark to skip.
class LineReader {
public:
    static constexpr size_t kMaxLine = size_t(1) << 20;

    explicit LineReader(std::unique_ptr<ByteSource> source, bool atStart = true);
    // The next line without its terminator, valid until the next call; false at the end.
    bool Next(std::string_view& line);

private:
    bool Fill();  // reads more after end_, false when the source is exhausted
    size_t FindTerminator();

    std::unique_ptr<ByteSource> source_;
    std::vector<char> buf_;
    size_t pos_ = 0, end_ = 0;
    size_t crAt_ = 0;  // next CR at or after crFrom_, or end_ when none
    bool crValid_ = false;
    bool eof_ = false, started_ = false, skipLf_ = false;
    std::string repaired_;
};

}  // namespace Tarrow::Core
