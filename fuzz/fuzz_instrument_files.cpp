// The instruments' files as a text editor or a damaged disk might leave them.

#include "core/instruments/fx.h"
#include "core/instruments/lab.h"
#include "core/instruments/trials.h"
#include "core/instruments/watch.h"
#include "core/store/paths.h"
#include "fuzz_support.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarrow::Core;
    // Must come before EnsureData, so that HOME and XDG_DATA_HOME already point at the private
    // folder when the data folder is looked up.
    Tarrow::Fuzz::Setup();
    const std::string folder = Paths::EnsureData();
    for (const char* name : {"lab.json", "forecast.json", "watch.json", "trials.json"}) {
        // Truncating removes what the previous input left. The stream closes at the end of each
        // pass, so all four files are complete before the first reader runs.
        std::ofstream out(Paths::Join(folder, name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)Lab::All();
    (void)Lab::Results();
    (void)Lab::Series();
    (void)Fx::All();
    (void)Watch::All();
    (void)Trials::All();
    return 0;
}
