/*
 * Swaps real hosts and page paths for pseudonyms while a process-wide flag is on. Load sets that
 * flag from disk, and SetOn changes it and writes it back. Host and Page test the flag on each
 * call, then ask their own table, which makes a name on the first request and returns the same one
 * from then on. Both name makers draw on Slot, a hash bucket of the text.
 */
#include "core/facade/demo.h"

#include "core/base/culture.h"
#include "core/base/files.h"
#include "core/base/folder_lock.h"
#include "core/base/format.h"
#include "core/base/json_write.h"
#include "core/instruments/instrument_file.h"
#include "core/store/paths.h"

#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace Tarrow::Core::Demo {

namespace {

// Documentation names (RFC 2606), so a screenshot never shows a real site.
constexpr std::array<std::string_view, 6> kHostNames = {
    "site-one.example",  "site-two.example",  "site-three.example",
    "site-four.example", "site-five.example", "site-six.example",
};
constexpr std::string_view kFallbackStem = "site-";
constexpr std::string_view kFallbackTld = ".example";
constexpr int kPageSlots = 40;

// Read from the window's thread and written by its switch; atomic so that a read from a
// worker is no data race.
std::atomic<bool> gOn{false};

std::string FilePath() {
    return Paths::Join(Paths::Data(), std::string(kFile));
}

// A count in plain digits.
std::string Digits(int64_t n) {
    return Format::Number(n, "", Culture::Invariant());
}

}  // namespace

// Relaxed order is enough because the flag publishes no other data; a reader needs only its value.
bool On() {
    return gOn.load(std::memory_order_relaxed);
}

void SetOn(bool on) {
    gOn.store(on, std::memory_order_relaxed);
    try {
        // The flag is already set here, and the folder lock is held until the try block ends, so
        // it covers the whole replacement.
        const Files::FolderLock lock(Paths::EnsureData());
        Files::ReplaceWhole(FilePath(), WriteJson(InstrumentFile::Json{{"on", on}}, JsonLayout::Compact));
    } catch (const std::exception&) {
        // The flag still holds for this run.
    }
}

void Load() {
    const std::string path = FilePath();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    // A file that parses but has no boolean "on" also ends up as off.
    bool on = false;
    try {
        const auto root = InstrumentFile::Parse(Files::ReadAll(path));
        if (root && root->is_object()) {
            const auto it = root->find("on");
            if (it != root->end() && it->is_boolean()) on = it->get<bool>();
        }
    } catch (const std::exception&) {
        on = false;
    }
    gOn.store(on, std::memory_order_relaxed);
}

int Slot(std::string_view text, int n) {
    if (n < 1) throw std::invalid_argument("a slot needs at least one bucket");
    const std::string lower = Text::ToLowerAscii(text);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(lower.data(), lower.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size < 2)
        throw std::runtime_error("SHA-256 digest failed");
    // Digest bytes 1 and 2 give 258, so bucket 18 of 40 or bucket 0 of 6.
    return (digest[0] * 256 + digest[1]) % n;
}

std::string Host(std::string_view host) {
    if (!On() || host.empty()) return std::string(host);
    return Detail::Hosts().Get(host);
}

std::string Page(std::string_view path) {
    if (!On() || path.empty()) return std::string(path);
    return Detail::Pages().Get(path);
}

namespace Detail {

// The result depends on which hosts came first, since a name in use is passed over. The map is
// keyed by real host, so the check walks its values.
std::string HostName(std::string_view host, const Names& taken) {
    auto used = [&taken](std::string_view name) {
        for (const auto& [h, n] : taken)
            if (n == name) return true;
        return false;
    };
    const int start = Slot(host, static_cast<int>(kHostNames.size()));
    for (size_t i = 0; i < kHostNames.size(); ++i) {
        // The probe wraps round: from slot 4 it tries 4, 5, 0, 1, 2, 3.
        const std::string_view candidate = kHostNames[(start + i) % kHostNames.size()];
        if (!used(candidate)) return std::string(candidate);
    }
    // Reached once all six names are taken: the seventh host gets "site-13.example", and as the
    // table only grows, later numbers differ.
    return std::string(kFallbackStem) + Digits(static_cast<int64_t>(taken.size()) + 7) +
           std::string(kFallbackTld);
}

std::string PageName(std::string_view path, const Names&) {
    std::vector<std::string_view> segments;
    for (std::string_view s : Text::Split(path, '/'))
        if (!s.empty()) segments.push_back(s);
    if (segments.empty()) return "/";
    std::string name;
    for (size_t i = 0; i < segments.size(); ++i) {
        const std::string_view segment = segments[i];
        const size_t dot = segment.rfind('.');
        // A leading dot starts no extension: ".well-known" is hashed whole, while "a.tar.gz" keeps
        // ".gz".
        const bool hasExtension = dot != std::string_view::npos && dot > 0;
        name += i + 1 == segments.size() ? "/article-" : "/section-";
        name += Digits(Slot(hasExtension ? segment.substr(0, dot) : segment, kPageSlots) + 1);
        if (hasExtension) name += segment.substr(dot);
    }
    return name;
}

std::string Table::Get(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (auto it = names_.find(text); it != names_.end()) return it->second;
    // Runs under the lock, so two threads cannot both see one host name as free. The mutex is not
    // recursive, so a maker must not call back into its table.
    std::string name = make_(text, names_);
    names_.emplace(std::string(text), name);
    return name;
}

size_t Table::Size() {
    std::lock_guard lock(mutex_);
    return names_.size();
}

Table& Hosts() {
    static Table table(HostName);
    return table;
}

Table& Pages() {
    static Table table(PageName);
    return table;
}

}  // namespace Detail

}  // namespace Tarrow::Core::Demo
