#pragma once
// Helpers shared by the core's tests: temporary folders, files, gzip data and zip archives.

#include "support/file_size_limit.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// Points HOME and XDG_DATA_HOME into a fresh temporary folder for its lifetime and restores
// them afterwards, so that the data folder is Data() and the user's own is never touched.
class DataHome {
public:
    DataHome();
    ~DataHome();
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;
    const std::string& Path() const { return dir_.Path(); }
    std::string Data() const { return dir_ / "xdg/Quenmark"; }

private:
    TempDir dir_;
    std::optional<std::string> home_, xdg_;
};

void WriteFile(const std::string& path, std::string_view content);
std::string ReadFile(const std::string& path);
// One gzip member holding `content`.
std::string Gzip(std::string_view content);

struct ZipEntry {
    std::string Name, Content;
};
// Writes a zip archive holding the entries in order, deflated.
void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries);

std::string Fixture(std::string_view name);   // tests/fixtures/<name>
std::string RealData(std::string_view name);  // the shared real public data
bool Exists(const std::string& path);
// Whether a write left a temporary file of its own ("<name>.tmp-XXXXXX") in the folder.
bool HasTemporaryFile(const std::string& folder);

// Sets the process's time zone (TZ, for example "Europe/Berlin") for its lifetime and restores
// the one before. The zone's rules come from the system's time-zone data.
class LocalZone {
public:
    explicit LocalZone(const char* zone);
    ~LocalZone();
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<std::string> before_;
};

}  // namespace Tarrow::Test
