// The two method files: loading (never failing), sealed saving, the plain copies of the
// hand-editing flow and the seeding from the starter folder.

#include "core/base/files.h"
#include "core/base/folder_lock.h"
#include "core/base/text.h"
#include "core/store/json.h"
#include "core/store/methods.h"
#include "core/store/methods_internal.h"
#include "core/store/paths.h"
#include "core/store/vault.h"

#include <filesystem>
#include <system_error>

namespace Tarrow::Core::Store {

namespace MethodsDetail {

std::string ReadUtf8Text(const std::string& path) {
    std::string raw = Files::ReadAll(path);
    std::string_view text = raw;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (Text::IsValidUtf8(text)) return std::string(text);
    return Text::RepairUtf8(text);
}

std::string DataFile(std::string_view name) {
    return Paths::Join(Paths::Data(), std::string(name));
}

}  // namespace MethodsDetail

namespace {

using MethodsDetail::DataFile;
using MethodsDetail::ReadUtf8Text;

template <class T>
T LoadSealed(std::string_view name) {
    try {
        auto value = Ctx::Read<T>(Vault::ReadMaybeSealed(DataFile(name)));
        return value ? std::move(*value) : T{};
    } catch (...) {
        return T{};
    }
}

// Through a temporary file and a rename: a write cut short (a full disk) keeps the previous
// file, and with it the owner's tags.
template <class T>
void SaveSealed(std::string_view name, const T& value) {
    const Vault::Bytes sealed = Vault::Seal(CtxIndent::Write(value));
    const Files::FolderLock lock(Paths::Data());
    Files::ReplaceWhole(DataFile(name), sealed);
}

template <class T>
T ReadPlain(const std::string& path) {
    auto value = Ctx::Read<T>(ReadUtf8Text(path));
    return value ? std::move(*value) : T{};
}

bool IsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::string ExecutableFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

}  // namespace

MethodKey LoadMethodKey() {
    return LoadSealed<MethodKey>(kMethodKeyFile);
}

Manifest LoadManifest() {
    return LoadSealed<Manifest>(kManifestFile);
}

void SaveMethodKey(const MethodKey& key) {
    SaveSealed(kMethodKeyFile, key);
}

void SaveManifest(const Manifest& manifest) {
    SaveSealed(kManifestFile, manifest);
}

void SaveMethodKeyFromPlain(const std::string& path) {
    SaveMethodKey(ReadPlain<MethodKey>(path));
}

Manifest LoadManifestFromPlain(const std::string& path) {
    return ReadPlain<Manifest>(path);
}

void SeedManifestIfEmpty() {
    try {
        SeedManifestIfEmpty(ExecutableFolder());
    } catch (...) {
        // No executable folder to be found: nothing to seed from.
    }
}

void SeedManifestIfEmpty(const std::string& baseFolder) {
    try {
        const std::string data = Paths::EnsureData();
        // Seeded before: nothing to write, so the window does not wait for another one's save.
        if (IsFile(Paths::Join(data, std::string(kManifestFile))) &&
            IsFile(Paths::Join(data, std::string(kMethodKeyFile))))
            return;
        // Another window seeding at the same time finds the files this one wrote.
        const Files::FolderLock lock(data);
        const std::string starter(kStarterFolder);
        const std::string candidates[] = {
            Paths::Join(baseFolder, starter),
            Paths::Join(
                Paths::Join(Paths::Join(Paths::Join(Paths::Join(baseFolder, ".."), ".."), ".."), ".."),
                starter),
        };
        for (const std::string& folder : candidates) {
            for (const std::string_view name : {kManifestFile, kMethodKeyFile}) {
                const std::string target = Paths::Join(data, std::string(name));
                const std::string source = Paths::Join(folder, std::string(name));
                // The text is sealed as it stands; it is read as JSON only when loaded.
                if (!IsFile(target) && IsFile(source))
                    Files::WriteWhole(target, Vault::Seal(ReadUtf8Text(source)));
            }
            if (IsFile(Paths::Join(data, std::string(kManifestFile)))) return;
        }
    } catch (...) {
        // Seeding is a convenience at start-up: whatever was written stays, the rest is skipped.
    }
}

}  // namespace Tarrow::Core::Store
