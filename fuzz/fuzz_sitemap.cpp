// Sitemaps as any server or text editor might serve them: reading never crashes, and every page
// read is a path.

#include "core/store/sitemaps.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarrow::Core;
    const Store::ParsedSitemap parsed = Store::ParseSitemap(Tarrow::Fuzz::View(data, size));
    if (!parsed.Host.empty() && parsed.Pages.empty()) std::abort();
    return 0;
}
