/*
 * Gives tests temporary folders, redirected data folders, time zones and ready-made files, and
 * keeps every test program off the network and out of the user's data. The scoped classes save the
 * process's environment on construction and restore it on destruction, so they must end in reverse
 * order. Isolation holds one DataHome around the whole run, and a DataHome inside a test falls
 * back to that one when it ends.
 */
#include "support/test_support.h"

#include "core/base/http.h"
#include "core/engine/engine.h"

#include <gtest/gtest.h>

#include <zip.h>
#include <zlib.h>


#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace Tarrow::Test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarrow-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the template must be a writable string, which
    // then holds the real path.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which would end the program inside a
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

namespace {

std::optional<std::string> Get(const char* name) {
    const char* v = std::getenv(name);
    // Copies the value, since a later setenv may invalidate the pointer. An unset variable gives
    // nullopt, not "", so that Put can unset it again.
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void Put(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// Holds for every test program: no test reaches the network unless it installs a fetch of its
// own, and none writes into the user's real data folder even when it forgets to set one.
class Isolation : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<DataHome>();
        Core::Engine::SetRangeFetch(
            [](const std::string& url, std::chrono::milliseconds) -> Core::Http::Reply {
                throw Core::Http::HttpError("no network in tests: " + url);
            });
    }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<DataHome> home_;
};

// The variable exists for its initializer, which registers the environment before main runs the
// tests. GoogleTest takes ownership and deletes the object.
[[maybe_unused]] ::testing::Environment* const kIsolation =
    ::testing::AddGlobalTestEnvironment(new Isolation);

}  // namespace

// The old values are read here, before the body overwrites them. On destruction the variables are
// restored first, and only then does dir_ remove the folder.
DataHome::DataHome() : home_(Get("HOME")), xdg_(Get("XDG_DATA_HOME")) {
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
}

DataHome::~DataHome() {
    Put("HOME", home_);
    Put("XDG_DATA_HOME", xdg_);
}

void WriteFile(const std::string& path, std::string_view content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Gzip(std::string_view content) {
    z_stream z{};
    // The 15 is the largest window, and adding 16 asks zlib for a gzip wrapper instead of its own.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate");
    std::string out(deflateBound(&z, static_cast<uLong>(content.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // The buffer is sized from deflateBound, so a single call can finish the stream; any other
    // result is an error.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw std::runtime_error("cannot create " + path);
    for (const ZipEntry& e : entries) {
        // With the last argument 0, libzip neither copies nor frees the content, so the entries
        // must stay alive until zip_close, which does the writing.
        zip_source_t* source = zip_source_buffer(archive, e.Content.data(), e.Content.size(), 0);
        if (!source || zip_file_add(archive, e.Name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // The archive owns a source only once it was added, so after a failed add it has to be
            // freed here.
            if (source) zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + e.Name);
        }
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path);
    }
}

std::string Fixture(std::string_view name) {
    return std::string(TARROW_FIXTURES) + "/" + std::string(name);
}
std::string RealData(std::string_view name) {
    return std::string(TARROW_REAL_DATA) + "/" + std::string(name);
}
bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

bool HasTemporaryFile(const std::string& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().find(".tmp-") != std::string::npos) return true;
    return false;
}

LocalZone::LocalZone(const char* zone) : before_(Get("TZ")) {
    setenv("TZ", zone, 1);
    // Makes the C library take up the changed TZ at once; the destructor does the same after
    // restoring it.
    tzset();
}

LocalZone::~LocalZone() {
    Put("TZ", before_);
    tzset();
}

}  // namespace Tarrow::Test
