#include "core/base/line_blocks.h"

#include <algorithm>

namespace Tarrow::Core {

namespace {

// The last place after `from` where a line starts: after an LF, or after a CR that no LF
// follows. 0 when there is none; a CR at the very end is undecided until more is read.
size_t LastLineStart(const std::vector<char>& text, size_t from) {
    for (size_t i = text.size(); i-- > from;) {
        const char c = text[i];
        // Seen from the end, an LF after this CR would already have been found.
        if (c == '\n' || (c == '\r' && i + 1 < text.size())) return i + 1;
    }
    return 0;
}

}  // namespace

LineBlocks::LineBlocks(std::unique_ptr<ByteSource> source, size_t blockBytes)
    : source_(std::move(source)), block_(std::max<size_t>(1, blockBytes)) {}

// Appends up to one block of bytes; 0 at the end of the source.
size_t LineBlocks::ReadInto(std::vector<char>& out) {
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
void LineBlocks::Discard(std::vector<char>& out, size_t from) {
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

bool LineBlocks::Next(std::vector<char>& out, bool& atStart) {
    out.clear();
    if (finished_) return false;
    out.swap(carry_);
    size_t from = 0;  // places below were looked at for a line start
    for (;;) {
        const size_t old = out.size();
        if (ReadInto(out) == 0) {
            finished_ = true;
            break;  // the rest is the last line, without terminator
        }
        if (discarding_) {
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
    atStart = atStart_;
    atStart_ = false;
    if (!out.empty()) return true;
    return Next(out, atStart);
}

}  // namespace Tarrow::Core
