// A site backup archive from anywhere: unpacking stays inside a fresh folder, within the
// limits, and the folder walk that follows never crashes.

#include "core/base/zip_extract.h"
#include "core/store/methods.h"
#include "fuzz_support.h"

#include <cstdlib>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarrow::Core;
    const std::string archive = Tarrow::Fuzz::Scratch(data, size, ".zip");
    const std::filesystem::path base = std::filesystem::path(archive).parent_path();
    const std::filesystem::path folder = base / "unpacked" / "site";
    std::filesystem::remove_all(base / "unpacked");
    std::filesystem::create_directories(folder);
    try {
        Zip::ExtractAll(archive, folder.string(), Zip::Limits{1000, uint64_t{64} << 20});
        (void)Store::FindDocRoot(folder.string());
        (void)Store::GuessHosts(folder.string(), "backup.zip");
    } catch (const std::exception&) {
    }
    // Nothing was written beside the folder it was given.
    for (const auto& entry : std::filesystem::directory_iterator(base / "unpacked"))
        if (entry.path() != folder) std::abort();
    std::filesystem::remove_all(base / "unpacked");
    return 0;
}
