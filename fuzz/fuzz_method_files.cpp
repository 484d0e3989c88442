// The two shapes of the method files, compact and indented.

#include "core/store/json.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarrow::Core;
    const std::string_view text = Tarrow::Fuzz::View(data, size);
    try {
        // Whatever reads is also written, in the other shape; the text itself is not compared.
        if (auto key = Ctx::Read<MethodKey>(text)) (void)CtxIndent::Write(*key);
    } catch (const std::exception&) {
    }
    // A separate try block, so a failure in the compact read does not skip the indented one.
    try {
        if (auto manifest = CtxIndent::Read<Manifest>(text)) (void)CtxIndent::Write(*manifest);
    } catch (const std::exception&) {
    }
    return 0;
}
