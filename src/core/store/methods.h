#pragma once
// Page methods: which on-page techniques each page of a property carries, and which of them
// earn citations. The method key (code -> the owner's label) and the manifest (host -> page
// path -> codes) live sealed in the data folder; pages are tagged by reading their HTML from a
// local site folder or a zipped site backup. Nothing is ever written to a live site.

#include "core/store/access.h"
#include "core/store/doc.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Store {

inline constexpr std::string_view kMethodKeyFile = "method-key.json";
inline constexpr std::string_view kManifestFile = "page-methods.json";
inline constexpr std::string_view kStarterFolder = "starter-manifest";
inline constexpr std::string_view kBackupPrefix = "qm_backup_";

// What one automatic tagging did.
struct TagScan {
    std::vector<std::string> Messages;  // the lines to show
    int32_t Scanned = 0;                // HTML files found
    int32_t Tagged = 0;                 // files read and tagged
};

// A prepared site backup.
struct BackupResult {
    std::string Host;                     // the property the pages are tagged under
    std::string Root;                     // the document root inside the backup
    std::optional<TagScan> Scan;          // absent until tagging ran
    std::vector<std::string> Candidates;  // hosts guessed from the backup
    std::string Folder;                   // the folder searched (the extraction folder for an archive)
    bool NeedsHost = false;               // the owner must name the property before tagging
    bool Extracted = false;               // Folder is a temporary extraction folder, deleted after tagging
};

// One row of the citations-by-method report.
struct MethodStat {
    std::string Code;
    std::string Label;
    int32_t Pages = 0;       // tagged pages carrying the code
    int32_t CitedPages = 0;  // of those, pages with a counted citation
    int32_t Citations = 0;   // counted citations of those pages
    double CiteRate() const { return Pages > 0 ? static_cast<double>(CitedPages) / Pages : 0.0; }
};

// The two method files, sealed or plain; empty when missing, unreadable or not of their shape.
MethodKey LoadMethodKey();
Manifest LoadManifest();

// Write the file whole, indented and sealed. The data folder must exist; every failure throws.
void SaveMethodKey(const MethodKey& key);
void SaveManifest(const Manifest& manifest);

// The hand-editing flow: read a plain JSON copy back (null gives an empty map). The first seals
// it as the method key; the second returns the manifest for SaveManifest. Read and JSON
// failures throw.
void SaveMethodKeyFromPlain(const std::string& path);
Manifest LoadManifestFromPlain(const std::string& path);

// Seals the starter files into the data folder when it has none: from "starter-manifest"
// beside the executable, else four folders above it. Never fails. The second form looks
// beside `baseFolder` instead of the executable's folder.
void SeedManifestIfEmpty();
void SeedManifestIfEmpty(const std::string& baseFolder);

// The method codes of one page's HTML, in the order "4", "3", "2", "5", "6", "1", "7".
std::vector<std::string> DetectMethods(std::string_view html);

// Tags every "*.html" file under `folder` as a page of `host`, saves the manifest and says so.
TagScan AutoTagSite(const std::string& host, const std::string& folder);

// The likeliest document root of a backup folder, and the hosts that its folder names, its
// index page or the archive's file name suggest.
std::string FindDocRoot(const std::string& folder);
std::vector<std::string> GuessHosts(const std::string& folder, const std::string& archiveName);

// Prepares a ".zip" backup (unpacked into a fresh temporary folder) or a site folder, and tags
// it at once when the property is known. Otherwise the caller asks the owner and calls
// ConfirmBackup, which tags under the chosen host and removes the temporary folder. An archive
// that does not unpack (ZipError: damaged, an entry that would leave the folder, a link entry,
// too large) and every file failure reach the caller; no unpacked copy is left behind then.
BackupResult TagFromBackup(const std::string& path, const std::optional<std::string>& host);
TagScan ConfirmBackup(const BackupResult& backup, const std::string& host);

// Counted citations of the tagged pages, grouped by method code: highest cite rate first, then
// most citations.
std::vector<MethodStat> CitationsByMethod(const TarrowDoc& doc, const HostFilter& hosts);

}  // namespace Tarrow::Core::Store
