// A file that is sealed, plain or neither: reading it never crashes.

#include "core/store/vault.h"
#include "fuzz_support.h"

#include <system_error>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarrow::Core;
    const std::string path = Tarrow::Fuzz::Scratch(data, size, ".sealed");
    try {
        (void)Vault::ReadMaybeSealed(path);
    } catch (const std::system_error&) {
    }
    return 0;
}
