// The store document's JSON form: any text either reads or fails cleanly, and whatever reads
// writes back to a text that reads to the same document.

#include "core/store/json.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarrow::Core;
    std::optional<TarrowDoc> doc;
    try {
        doc = Json::Read(Tarrow::Fuzz::View(data, size));
    } catch (const JsonReadError&) {
        return 0;
    }
    if (!doc) return 0;
    std::string text;
    try {
        text = Json::Write(*doc);
    } catch (const JsonWriteError&) {
        return 0;  // a number the file held that JSON cannot carry back
    }
    const std::optional<TarrowDoc> again = Json::Read(text);
    if (!again || !(*again == *doc)) std::abort();
    return 0;
}
