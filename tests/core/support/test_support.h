#pragma once
// Helpers shared by the core's tests: temporary folders, files, gzip data and zip archives.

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

}  // namespace Tarrow::Test
