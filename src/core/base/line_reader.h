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
// Inflates gzip data, continuing across concatenated members; `name` goes into messages.
// Uses Intel's ISA-L inflate where it is built in, else zlib's.
std::unique_ptr<ByteSource> GzipSource(std::unique_ptr<ByteSource> inner, std::string name);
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
