/*
 * Gives the fuzz targets a private temporary folder and fixed settings, and puts raw input into a
 * file there for readers that need a path. The folder name is shared state: while it is empty,
 * set-up has not run, and the scratch writer triggers set-up itself.
 */
#include "fuzz_support.h"

#include "core/base/settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace Tarrow::Fuzz {

namespace {
std::string gFolder;
}

void Setup() {
    if (!gFolder.empty()) return;
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarrow-fuzz-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl holds the real folder name afterwards.
    if (!mkdtemp(tmpl.data())) std::abort();
    gFolder = tmpl;
    setenv("HOME", gFolder.c_str(), 1);
    setenv("XDG_DATA_HOME", (gFolder + "/data").c_str(), 1);
    Core::Settings s;
    s.OperatorIps = {"198.51.100.1"};
    s.ToolingIps = {"198.51.100.2"};
    s.ScannerPrefixes = {"192.0.2."};
    s.RangeListHost = "";  // no fetch ever leaves the machine
    Core::Settings::Set(s);
}

std::string Scratch(const uint8_t* data, size_t size, std::string_view suffix) {
    Setup();
    const std::string path = gFolder + "/scratch" + std::string(suffix);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    // An empty input skips the write and leaves an empty file.
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

}  // namespace Tarrow::Fuzz
