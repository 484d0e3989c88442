#pragma once
// Cuts the text of a source into blocks that end at line ends, so that several threads can
// split them into lines at once: the lines of the blocks, one block after the other, are the
// lines a LineReader gives of the whole text.

#include "core/base/line_reader.h"

#include <memory>
#include <vector>

namespace Tarrow::Core {

class LineBlocks {
public:
    // Blocks of about `blockBytes` (at least one byte); a block grows while a line needs room.
    LineBlocks(std::unique_ptr<ByteSource> source, size_t blockBytes);

    // The next block into `out`, false after the last. `atStart` tells whether the block
    // begins the text (the only place a byte-order mark is skipped). The source's failure is
    // raised here.
    bool Next(std::vector<char>& out, bool& atStart);

private:
    size_t ReadInto(std::vector<char>& out);
    void Discard(std::vector<char>& out, size_t from);

    std::unique_ptr<ByteSource> source_;
    size_t block_;
    std::vector<char> carry_;  // the unfinished line after the last cut
    bool finished_ = false, atStart_ = true;
    bool discarding_ = false;  // inside a line too long to keep, until its end
};

}  // namespace Tarrow::Core
