// settings.json as the owner might edit it: any bytes read as settings, never a crash.

#include "core/base/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarrow::Core;
    const Settings s = Settings::FromJson(Tarrow::Fuzz::View(data, size));
    for (const auto& [host, name] : s.DisplayNames) (void)host.size(), (void)name.size();
    return 0;
}
