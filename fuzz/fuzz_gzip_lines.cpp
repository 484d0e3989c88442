// The gzip line reader: any bytes either read as lines or fail with an exception.

#include "core/base/line_reader.h"
#include "fuzz_support.h"

#include <cstring>
#include <stdexcept>

namespace {
// Hands the input out in pieces without copying it, so the bytes must outlive the reader; the
// reader below ends inside the try block.
class Memory : public Tarrow::Core::ByteSource {
public:
    Memory(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    size_t Read(char* buf, size_t cap) override {
        // With 10 bytes and a cap of 4 the reads return 4, 4, 2 and then 0, which marks the end.
        const size_t k = std::min(cap, n_ - at_);
        if (k) std::memcpy(buf, d_ + at_, k);
        at_ += k;
        return k;
    }

private:
    const uint8_t* d_;
    size_t n_, at_ = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarrow::Core;
    // Only runtime_error counts as a clean failure; any other exception escapes and stops the run.
    try {
        LineReader reader(Prefetch(GzipSource(std::make_unique<Memory>(data, size), "fuzz.gz")));
        std::string_view line;
        size_t total = 0;
        while (reader.Next(line)) total += line.size();
        (void)total;
    } catch (const std::runtime_error&) {
    }
    return 0;
}
