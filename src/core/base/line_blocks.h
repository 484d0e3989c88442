#pragma once
// Cuts the text of a source into blocks that end at line ends, so that several threads can
// split them into lines at once: the lines of the blocks, one block after the other, are the
// lines a LineReader gives of the whole text.

#include "core/base/line_reader.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Tarrow::Core {

// An allocator whose elements are left unset when a vector grows: a block's buffer is written
// by a read right after it grows, and zeroing it first would cost one more pass over memory.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... A>
    void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};

// The bytes of a block of text.
using TextBytes = std::vector<char, UnsetAllocator<char>>;

class LineBlocks {
public:
    // Blocks of about `blockBytes` (at least one byte); a block grows while a line needs room.
    // Reading starts at `start`, a line start of the text; the bytes before it are skipped.
    LineBlocks(std::unique_ptr<ByteSource> source, size_t blockBytes, uint64_t start = 0);

    // The next block into `out` (whose memory it reuses), false after the last. `atStart` tells whether the
    // block begins the text (the only place a byte-order mark is skipped). The source's failure is raised
    // here.
    bool Next(TextBytes& out, bool& atStart);
    // Whether the last block holds every byte of the text it stands for. A line too long to
    // keep is left out of a block (even a block left empty by it); the bytes the block stands
    // for are then taken with TakeWhole. One block after the other, those are the text.
    bool Whole() const { return !recording_; }
    void TakeWhole(TextBytes& into);

private:
    size_t ReadInto(TextBytes& out);
    void Skip(uint64_t bytes);
    void Discard(TextBytes& out, size_t from);
    void Record(const TextBytes& out);

    std::unique_ptr<ByteSource> source_;
    size_t block_;
    TextBytes carry_;  // the unfinished line after the last cut
    bool finished_ = false, atStart_ = true;
    uint64_t skip_ = 0;        // bytes still to be skipped before the first block
    bool discarding_ = false;  // inside a line too long to keep, until its end
    bool recording_ = false;   // bytes were left out of this block: whole_ keeps them all
    TextBytes whole_;
};

}  // namespace Tarrow::Core

namespace Tarrow::Core {

// A plain file cut into ranges that end at line ends, found by small reads near each edge;
// each range is read later, on any thread, through a source of its own. Reading starts at
// `start`, a line start of the file.
class FileRanges {
public:
    static constexpr uint64_t kToEnd = UINT64_MAX;  // a range that goes on to the end of the file

    FileRanges(const std::string& path, size_t blockBytes, uint64_t start = 0);  // throws OpenError
    // The next range; false after the last.
    bool Next(uint64_t& begin, uint64_t& end);
    // The size of the file now.
    uint64_t Size() const;
    // A source of the bytes of a range; it may outlive this object.
    std::unique_ptr<ByteSource> Range(uint64_t begin, uint64_t end) const;

private:
    struct File;
    uint64_t LineStartFrom(uint64_t at) const;

    std::shared_ptr<File> file_;
    size_t block_;
    uint64_t pos_;
    bool finished_ = false;
};

}  // namespace Tarrow::Core
