#pragma once
// A data folder of the benchmark's own for the façade's scans, and no fetch of the range list.

#include "core/engine/engine.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace Tarrow::Bench {

// A fresh folder under the temporary folder, named after the benchmark and the process, with
// HOME and the data folder inside it. The caller removes it.
inline std::filesystem::path PrivateHome(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("tarrow-bench-" + name + "-" + std::to_string(::getpid()));
    fs::create_directories(dir / "home");
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "home" / "data").c_str(), 1);
    Core::Engine::SetRangeFetch(
        [](const std::string&, std::chrono::milliseconds) { return Core::Http::Reply{}; });
    return dir;
}

}  // namespace Tarrow::Bench
