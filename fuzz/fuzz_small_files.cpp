// The small files of the data folder (the recent files, the demo flag, the saved view) as a
// text editor or a damaged disk might leave them: reading any of them never crashes.

#include "core/facade/demo.h"
#include "core/facade/recents.h"
#include "core/store/paths.h"
#include "core/store/views.h"
#include "fuzz_support.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarrow::Core;
    Tarrow::Fuzz::Setup();
    const std::string folder = Paths::EnsureData();
    for (std::string_view name : {Recents::kFile, Demo::kFile, Store::kViewFile}) {
        std::ofstream out(Paths::Join(folder, std::string(name)), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)Recents::Files();
    (void)Recents::Folders();
    Demo::Load();
    (void)Demo::On();
    (void)Store::LoadView();
    (void)Store::ActiveTabs();
    return 0;
}
