// Display names and the removal, restoring and clearing of properties.

#include "core/base/settings.h"
#include "core/base/text.h"
#include "core/facade/api.h"
#include "core/facade/doc_cache.h"
#include "core/store/paths.h"

#include <algorithm>
#include <filesystem>

namespace Tarrow::Core::Api {

namespace {

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Counting bytes from 0x80 up as word characters keeps a multi-byte UTF-8 letter inside its word
// instead of splitting the word there.
bool IsWordChar(char c) {
    // Letters and digits make words; bytes of non-ASCII characters count as letters.
    return IsLetter(c) || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80;
}

// Works run by run over word characters: the first letter is raised, and the later ones are
// lowered only when the run already holds a small letter. So "my shop" becomes "My Shop", "mY"
// becomes "My" and "ABC" stays "ABC".
std::string TitleCase(std::string s) {
    for (size_t i = 0; i < s.size();) {
        if (!IsWordChar(s[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        bool lower = false;
        while (end < s.size() && IsWordChar(s[end])) lower |= (s[end] >= 'a' && s[end] <= 'z'), ++end;
        bool first = true;
        for (size_t k = i; k < end; ++k) {
            if (!IsLetter(s[k])) {
                // A non-ASCII byte takes the place of the first letter, so the ASCII letters after
                // it are not raised. A digit does not: "3d" becomes "3D".
                if (static_cast<unsigned char>(s[k]) >= 0x80) first = false;
                continue;
            }
            if (first)
                s[k] = Text::AsciiUpper(s[k]);
            else if (lower)
                s[k] = Text::AsciiLower(s[k]);
            first = false;
        }
        i = end;
    }
    return s;
}

bool Blank(const std::optional<std::string>& host) {
    return !host || Text::Trim(*host).empty();
}

// Saves a changed document under the store lock; a failure is not reported, and leaves nothing
// kept that the file does not hold.
void SaveKept(TarrowDoc&& doc) {
    if (Store::Save(doc))
        DocCache::Adopt(std::move(doc));
    else
        DocCache::Drop();
}

}  // namespace

// An override from the settings wins. Otherwise the name is made from the part after the last
// colon, less one known suffix, with dashes as spaces: "x:my-shop.com" gives "My Shop".
std::string DisplayName(std::string_view host) {
    // The overrides hold from the first name shown, not only once a scan has read the settings.
    Settings::EnsureLoaded(Paths::Data());
    const auto settings = Settings::Current();
    if (auto it = settings->DisplayNames.find(std::string(host)); it != settings->DisplayNames.end())
        return it->second;
    std::string piece(
        host.substr(host.find_last_of(':') == std::string_view::npos ? 0 : host.find_last_of(':') + 1));
    for (std::string_view suffix : {".com", ".net", ".org", ".io", ".co", ".app", ".ai"}) {
        if (piece.size() >= suffix.size() &&
            piece.compare(piece.size() - suffix.size(), suffix.size(), suffix) == 0) {
            piece.resize(piece.size() - suffix.size());
            // One suffix at most is cut: "a.com.co" loses ".co" and keeps ".com".
            break;
        }
    }
    std::replace(piece.begin(), piece.end(), '-', ' ');
    // A host such as ".com", or one ending in a colon, leaves nothing to show, so the host itself
    // is the name.
    if (piece.empty()) return std::string(host);
    return TitleCase(piece);
}

std::vector<std::string> IgnoredHosts() {
    const DocCache::DocPtr doc = DocCache::Current();
    std::vector<std::string> hosts;
    if (doc->Ignored)
        for (const auto& h : *doc->Ignored)
            if (h) hosts.push_back(*h);
    // Compares byte by byte with ASCII case folded, a shorter host before a longer one it begins.
    // The unsigned casts put non-ASCII bytes after ASCII ones, and the stable sort keeps hosts
    // differing only in case in document order.
    std::stable_sort(hosts.begin(), hosts.end(), [](const std::string& a, const std::string& b) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const char x = Text::AsciiLower(a[i]), y = Text::AsciiLower(b[i]);
            if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
        return a.size() < b.size();
    });
    return hosts;
}

void RemoveProperty(const std::optional<std::string>& host) {
    if (Blank(host)) return;
    // Held until the save is done, so that reading, changing and writing the document are one
    // step.
    Store::Lock lock;
    TarrowDoc doc = DocCache::Take();
    if (!doc.Ignored) doc.Ignored.emplace();
    const bool listed = std::any_of(doc.Ignored->begin(), doc.Ignored->end(), [&](const OptString& h) {
        return h && Text::EqualsIgnoreCase(*h, *host);
    });
    if (!listed) doc.Ignored->push_back(*host);
    // The collected data of the property goes too; RestoreProperty only takes the host off the
    // ignored list and does not bring the data back.
    if (doc.Sites) doc.Sites->erase(*host);
    SaveKept(std::move(doc));
}

// Drops each ignored entry equal to the host regardless of case, and saves even when none matched.
void RestoreProperty(const std::optional<std::string>& host) {
    if (Blank(host)) return;
    Store::Lock lock;
    TarrowDoc doc = DocCache::Take();
    if (doc.Ignored)
        std::erase_if(*doc.Ignored,
                      [&](const OptString& h) { return h && Text::EqualsIgnoreCase(*h, *host); });
    SaveKept(std::move(doc));
}

Res ClearTarrow() {
    try {
        Store::Lock lock;
        // Dropped before the file is deleted, so that no kept document outlives the store, even if
        // the deletion throws.
        DocCache::Drop();
        Store::Clear();
        Res res;
        // Reporting success for a store that is still there would be a failure reported as success.
        if (std::filesystem::exists(Store::FilePath())) {
            res.Ok = false;
            res.Message = "The store file could not be deleted: " + Store::FilePath();
        }
        return res;
    } catch (const std::exception& e) {
        return Failed<Res>(e.what());
    }
}

}  // namespace Tarrow::Core::Api
