// Host detection from content and from file names.

#include "core/engine/engine.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarrow::Core;
    // SniffHost takes a path, so the bytes go through the scratch file; the two calls below take
    // the same bytes directly from memory.
    const std::string path = Tarrow::Fuzz::Scratch(data, size, ".log");
    (void)Engine::SniffHost(path, 30000);
    const std::string_view text = Tarrow::Fuzz::View(data, size);
    (void)Engine::HostFromFilename(text);
    (void)Engine::RenderSite(text, "example.com");
    return 0;
}
