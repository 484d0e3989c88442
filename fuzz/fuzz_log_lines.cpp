// The whole line path of a scan: bytes as an access log, read, classified and paired.

#include "core/engine/engine.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarrow::Core;
    static const std::vector<Range> ranges = Engine::Nets({"23.98.142.176/28", "0.0.0.0/32"});
    // One input is one small file: on one thread it takes the same steps without starting a
    // pool of threads for every input.
    static const bool oneThread = (Engine::SetParallelism(1), true);
    (void)oneThread;
    const std::string path = Tarrow::Fuzz::Scratch(data, size, ".log");
    ScanResult r = Engine::ParseLogs({path}, ranges);
    Engine::PairAio(r);
    Engine::MarkForced(r);
    return 0;
}
