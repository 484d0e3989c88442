// The sitemap flow of the façade: recognising a sitemap file, reading it (inflated when
// compressed), previewing its changes and committing them.

#include "core/base/line_reader.h"
#include "core/base/text.h"
#include "core/engine/engine.h"
#include "core/facade/api.h"
#include "core/facade/page_ops_internal.h"
#include "core/store/sitemaps.h"
#include "core/store/store.h"

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace Tarrow::Core::Api {

namespace {

// The file's bytes, inflated when compressed; nothing once they pass the cap, read no further.
std::string CappedBytes(const std::string& path) {
    std::unique_ptr<ByteSource> source = OpenFileSource(path);
    if (Text::EndsWithIgnoreCase(path, ".gz")) source = GzipSource(std::move(source), path);
    std::string bytes;
    std::array<char, 4096> buf;
    while (const size_t n = source->Read(buf.data(), buf.size())) {
        if (bytes.size() + n > kMaxSitemapBytes) return std::string();
        bytes.append(buf.data(), n);
    }
    return bytes;
}

// The sitemap with the host of its property: the host its entries give, lower case and
// without "www.", as every property's host is.
std::optional<Store::ParsedSitemap> Usable(const std::string& path) {
    Store::ParsedSitemap parsed = Store::ParseSitemap(ReadSitemapText(path));
    if (parsed.Host.empty() || parsed.Pages.empty()) return std::nullopt;
    parsed.Host = Engine::StripWww(parsed.Host);
    if (parsed.Host.empty()) return std::nullopt;
    return parsed;
}

// Why a commit for the host would not last, or nothing when it would: the next load drops a
// property without log lines or Search Console queries, change records and all. The document
// is a pruned one, so it holds no property of a removed host.
std::optional<std::string> Refusal(const TarrowDoc& doc, const std::string& host) {
    const SiteDoc* site = PageOps::Find(doc, host);
    if (site && Store::HoldsScanData(*site)) return std::nullopt;
    return "The tarrow holds no log lines or Search Console queries of " + host +
           " yet, so this sitemap would not be kept. Scan the site's logs first, then add the sitemap "
           "again.";
}

}  // namespace

bool IsSitemapFile(const std::optional<std::string>& path) {
    if (!path || path->empty()) return false;
    const size_t slash = path->find_last_of('/');
    const std::string name = Text::ToLowerAscii(slash == std::string::npos ? *path : path->substr(slash + 1));
    return name.find("sitemap") != std::string::npos && (name.ends_with(".xml") || name.ends_with(".xml.gz"));
}

std::string ReadSitemapText(const std::string& path) {
    try {
        return Text::DecodeWithBom(CappedBytes(path));
    } catch (const std::exception&) {
        return std::string();
    }
}

std::optional<SitemapPreview> PreviewSitemap(const std::string& path) {
    const std::optional<Store::ParsedSitemap> parsed = Usable(path);
    if (!parsed) return std::nullopt;
    const DocCache::DocPtr kept = PageOps::Read();
    const TarrowDoc& doc = *kept;
    SitemapPreview preview;
    preview.Host = parsed->Host;
    preview.Refused = Refusal(doc, parsed->Host).value_or("");
    if (!PageOps::Find(doc, parsed->Host)) {
        preview.Added = static_cast<int32_t>(parsed->Pages.size());
        return preview;
    }
    for (const Store::SiteChange& change : Store::DiffSitemap(doc, parsed->Host, parsed->Pages)) {
        if (change.Kind == "added")
            ++preview.Added;
        else if (change.Kind == "changed")
            ++preview.Changed;
        else if (change.Kind == "deleted")
            ++preview.Deleted;
    }
    return preview;
}

void CommitSitemap(const std::string& path, const std::optional<std::vector<std::string>>& labels) {
    const std::optional<Store::ParsedSitemap> parsed = Usable(path);
    if (!parsed) return;
    std::optional<std::string> refused;
    PageOps::Change([&](TarrowDoc& doc) {
        refused = Refusal(doc, parsed->Host);
        if (refused) return false;
        const std::vector<Store::SiteChange> changes = Store::DiffSitemap(doc, parsed->Host, parsed->Pages);
        Store::ApplyChanges(doc, parsed->Host, parsed->Pages, changes, labels);
        return true;
    });
    if (refused) throw std::runtime_error(*refused);
}

}  // namespace Tarrow::Core::Api
