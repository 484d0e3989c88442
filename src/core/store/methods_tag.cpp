// Tagging pages from their HTML: a site folder, or a zipped site backup unpacked into a fresh
// temporary folder. Folders are walked breadth first, each folder's entries in name order, so
// that "the first" of anything is the same on every run; links to folders are not followed.

#include "core/base/culture.h"
#include "core/base/format.h"
#include "core/base/folder_lock.h"
#include "core/base/text.h"
#include "core/base/zip_extract.h"
#include "core/store/methods.h"
#include "core/store/methods_internal.h"
#include "core/store/paths.h"

#include <openssl/rand.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

namespace Tarrow::Core::Store {

namespace {

namespace fs = std::filesystem;

struct Folder {
    std::string Path;
    std::string Name;
    size_t Parent = 0;
    std::vector<std::string> Files;  // names, in name order
    bool Unlisted = false;           // its entries could not be read
};

// Every folder under `root`, the root first, breadth first. With `strict` a folder that cannot
// be listed throws; otherwise it is marked and its content left out. The root must list.
std::vector<Folder> Walk(const std::string& root, bool strict) {
    std::string rootName = root;
    while (rootName.size() > 1 && rootName.back() == '/') rootName.pop_back();
    std::vector<Folder> all{{root, fs::path(rootName).filename().string(), 0, {}, false}};
    for (size_t i = 0; i < all.size(); ++i) {
        std::error_code ec;
        fs::directory_iterator it(all[i].Path, ec);
        std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::directory_entry& e = *it;
            std::error_code kind;
            const bool link = e.is_symlink(kind);
            if (!link && e.is_directory(kind))
                entries.emplace_back(e.path().filename().string(), true);
            else if (e.is_regular_file(kind))
                entries.emplace_back(e.path().filename().string(), false);
        }
        if (ec) {
            if (strict || i == 0) throw std::system_error(ec, all[i].Path);
            all[i].Unlisted = true;
            continue;
        }
        std::sort(entries.begin(), entries.end());
        for (const auto& [name, isFolder] : entries) {
            if (isFolder)
                all.push_back({Paths::Join(all[i].Path, name), name, i, {}, false});
            else
                all[i].Files.push_back(name);
        }
    }
    return all;
}

bool IsHtml(const std::string& name) {
    return name.ends_with(".html");
}

RE2::Options NoCase() {
    RE2::Options o;
    o.set_case_sensitive(false);
    o.set_log_errors(false);
    return o;
}

const RE2& DomainName() {
    static const RE2 re(R"(^[a-z0-9-]+\.(com|net|org|io|co|app|dev)$)", NoCase());
    return re;
}
const RE2& DomainInName() {
    static const RE2 re(R"(\b([a-z0-9-]+\.(com|net|org|io|co|app|dev))\b)", NoCase());
    return re;
}
const RE2& DomainInLink() {
    static const RE2 re(R"(https?://([a-z0-9.-]+\.(?:com|net|org|io|co|app|dev)))", NoCase());
    return re;
}

// The first match of `re` in `text` (group `group`, 0 for the whole match), lower-cased.
std::optional<std::string> FirstMatch(const RE2& re, std::string_view text, int group) {
    re2::StringPiece found[2];
    if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, found,
                  group + 1))
        return std::nullopt;
    return Text::ToLowerAscii(std::string_view(found[group].data(), found[group].size()));
}

void AddOnce(std::vector<std::string>& list, std::string value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

std::string Hex8() {
    unsigned char bytes[4];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::random_device device;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// A new, empty folder "qm_backup_<8 hex digits>" in the system's temporary folder, private to
// the user.
std::string NewBackupFolder() {
    const std::string temp = fs::temp_directory_path().string();
    for (int attempt = 0;; ++attempt) {
        const std::string path = Paths::Join(temp, std::string(kBackupPrefix) + Hex8());
        if (::mkdir(path.c_str(), 0700) == 0) return path;
        if (errno != EEXIST || attempt >= 16) throw std::system_error(errno, std::generic_category(), path);
    }
}

// Deletes an extraction folder with everything in it; only a folder of that name, so that a
// record pointing elsewhere never takes the owner's files with it. A failure is ignored.
void RemoveExtracted(const std::string& folder) {
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (!fs::path(name).filename().string().starts_with(kBackupPrefix)) return;
    std::error_code ec;
    fs::remove_all(name, ec);
}

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TagScan AutoTagSite(const std::string& host, const std::string& folder) {
    // The site is read first, outside the data folder's lock; only the manifest's
    // load -> change -> save holds it.
    std::vector<std::pair<std::string, StrList>> tagged;
    TagScan scan;
    for (const Folder& f : Walk(folder, true)) {
        for (const std::string& name : f.Files) {
            if (!IsHtml(name)) continue;
            ++scan.Scanned;
            const std::string file = Paths::Join(f.Path, name);
            std::string page = file.substr(std::min(folder.size(), file.size()));
            std::replace(page.begin(), page.end(), '\\', '/');
            if (!page.starts_with('/')) page.insert(0, "/");
            if (page.ends_with("/index.html")) page.resize(page.size() - 10);
            page = Text::RepairUtf8(page);
            std::string html;
            try {
                html = MethodsDetail::ReadUtf8Text(file);
            } catch (const std::exception&) {
                continue;
            }
            StrList codes;
            for (std::string& code : DetectMethods(html)) codes.emplace_back(std::move(code));
            tagged.emplace_back(std::move(page), std::move(codes));
            ++scan.Tagged;
        }
    }
    {
        const Files::FolderLock lock(Paths::Data());
        Manifest manifest = LoadManifest();
        auto slot = manifest.find(host);
        if (slot == manifest.end())
            slot = manifest.emplace(host, StrListMap{}).first;
        else if (!slot->second)
            slot.value() = StrListMap{};  // a host written as null holds no pages
        StrListMap& pages = *slot.value();
        for (auto& [page, codes] : tagged) pages[page] = std::move(codes);
        SaveManifest(manifest);
    }
    const Culture& inv = Culture::Invariant();
    scan.Messages.push_back(host + ": tagged " + Format::Number(scan.Tagged, "", inv) + " of " +
                            Format::Number(scan.Scanned, "", inv) + " pages from real content");
    return scan;
}

std::string FindDocRoot(const std::string& folder) {
    std::vector<Folder> all = Walk(folder, false);
    // Each folder's HTML files with those of every folder below it; -1 when one of them could
    // not be listed. Children come after their parents in the walk.
    std::vector<int64_t> count(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        count[i] = all[i].Unlisted ? -1 : std::count_if(all[i].Files.begin(), all[i].Files.end(), IsHtml);
    for (size_t i = all.size(); i-- > 1;) {
        int64_t& up = count[all[i].Parent];
        up = (count[i] < 0 || up < 0) ? -1 : up + count[i];
    }
    std::string best = folder;
    int64_t bestScore = -1;
    for (size_t i = 0; i < all.size(); ++i) {
        if (count[i] <= 0) continue;
        const auto& files = all[i].Files;
        int64_t score = count[i];
        if (std::find(files.begin(), files.end(), "index.html") != files.end() ||
            std::find(files.begin(), files.end(), "index.php") != files.end())
            score += 1000;
        const std::string lower = Text::ToLowerAscii(all[i].Name);
        for (const char* usual : {"public_html", "httpdocs", "www", "wwwroot", "htdocs"})
            if (lower == usual) score += 2000;
        if (RE2::FullMatch(all[i].Name, DomainName())) score += 2000;
        if (score > bestScore) {
            bestScore = score;
            best = all[i].Path;
        }
    }
    return best;
}

std::vector<std::string> GuessHosts(const std::string& folder, const std::string& archiveName) {
    const std::vector<Folder> all = Walk(folder, false);
    std::vector<std::string> hosts;
    for (size_t i = 1; i < all.size(); ++i)
        if (auto host = FirstMatch(DomainInName(), all[i].Name, 0)) AddOnce(hosts, std::move(*host));
    if (hosts.empty()) {
        for (const Folder& f : all) {
            if (std::find(f.Files.begin(), f.Files.end(), "index.html") == f.Files.end()) continue;
            try {
                const std::string html = MethodsDetail::ReadUtf8Text(Paths::Join(f.Path, "index.html"));
                if (auto host = FirstMatch(DomainInLink(), html, 1)) hosts.push_back(std::move(*host));
            } catch (const std::exception&) {
                // An unreadable index page suggests nothing.
            }
            break;
        }
    }
    if (hosts.empty() && !archiveName.empty())
        if (auto host = FirstMatch(DomainInName(), archiveName, 0)) hosts.push_back(std::move(*host));
    return hosts;
}

BackupResult TagFromBackup(const std::string& path, const std::optional<std::string>& host) {
    const bool archive = path.size() >= 4 && Text::EndsWithIgnoreCase(path, ".zip");
    std::string folder = path;
    if (archive) folder = NewBackupFolder();
    try {
        if (archive) Zip::ExtractAll(path, folder);
        BackupResult r;
        r.Root = FindDocRoot(folder);
        r.Candidates = GuessHosts(folder, FileName(path));
        r.Host = host ? *host : (r.Candidates.empty() ? std::string() : r.Candidates.front());
        r.NeedsHost = (!host || host->empty()) && r.Candidates.size() != 1;
        r.Folder = folder;
        r.Extracted = archive;
        if (!r.Host.empty() && !r.NeedsHost) {
            r.Scan = AutoTagSite(r.Host, r.Root);
            if (archive) RemoveExtracted(folder);
        }
        return r;
    } catch (...) {
        // A failed preparation leaves no unpacked copy of the owner's site behind.
        if (archive) RemoveExtracted(folder);
        throw;
    }
}

TagScan ConfirmBackup(const BackupResult& backup, const std::string& host) {
    try {
        TagScan scan = AutoTagSite(host, backup.Root);
        if (backup.Extracted) RemoveExtracted(backup.Folder);
        return scan;
    } catch (...) {
        if (backup.Extracted) RemoveExtracted(backup.Folder);
        throw;
    }
}

}  // namespace Tarrow::Core::Store
