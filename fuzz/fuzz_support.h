#pragma once
// Shared set-up of the fuzz targets: a private data folder, fixed settings, and a scratch
// file on which the file readers work.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Tarrow::Fuzz {

// Points HOME and XDG_DATA_HOME at a private folder and fixes the settings; once per process.
void Setup();
// Writes the bytes to this process's scratch file (name ending as given) and returns its path.
std::string Scratch(const uint8_t* data, size_t size, std::string_view suffix = ".log");
inline std::string_view View(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace Tarrow::Fuzz
