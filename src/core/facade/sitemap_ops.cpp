// The sitemap flow of the façade: recognising a sitemap file, reading it (inflated when
// compressed), previewing its changes and committing them.

#include "core/base/files.h"
#include "core/base/line_reader.h"
#include "core/base/text.h"
#include "core/facade/api.h"
#include "core/facade/page_ops_internal.h"
#include "core/store/sitemaps.h"

#include <array>
#include <memory>

namespace Tarrow::Core::Api {

namespace {

std::string Inflated(const std::string& path) {
    const std::unique_ptr<ByteSource> source = GzipSource(OpenFileSource(path), path);
    std::string bytes;
    std::array<char, 4096> buf;
    while (const size_t n = source->Read(buf.data(), buf.size())) {
        if (bytes.size() + n > kMaxSitemapBytes) return std::string();
        bytes.append(buf.data(), n);
    }
    return bytes;
}

std::optional<Store::ParsedSitemap> Usable(const std::string& path) {
    Store::ParsedSitemap parsed = Store::ParseSitemap(ReadSitemapText(path));
    if (parsed.Host.empty() || parsed.Pages.empty()) return std::nullopt;
    return parsed;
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
        const std::string bytes =
            Text::EndsWithIgnoreCase(path, ".gz") ? Inflated(path) : Files::ReadAll(path);
        return Text::DecodeWithBom(bytes);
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
    PageOps::Change([&](TarrowDoc& doc) {
        Store::Site(doc, parsed->Host);
        const std::vector<Store::SiteChange> changes = Store::DiffSitemap(doc, parsed->Host, parsed->Pages);
        Store::ApplyChanges(doc, parsed->Host, parsed->Pages, changes, labels);
        return true;
    });
}

}  // namespace Tarrow::Core::Api
