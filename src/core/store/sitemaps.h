#pragma once
// Sitemaps and the change log of a property's pages. A sitemap is read into page paths and their
// modification stamps, compared with the sitemap last committed for the property, and committed
// as dated change records; pages that left the sitemap are retired. These functions work on the
// document they are given and never load or save the store.

#include "core/store/doc.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Store {

// Page path -> modification stamp ("" when the entry has none), in order of first appearance.
using SitemapPages = DocMap<std::string>;

struct ParsedSitemap {
    SitemapPages Pages;
    std::string Host;  // lower case, of the first entry with a usable location; "" when none
};

// One difference between two sitemaps.
struct SiteChange {
    std::string Path;
    std::string Kind;  // "added", "changed" or "deleted"
    friend bool operator==(const SiteChange&, const SiteChange&) = default;
};

struct ChangeCounts {
    int32_t Added = 0;
    int32_t Changed = 0;
    int32_t Deleted = 0;
    friend bool operator==(const ChangeCounts&, const ChangeCounts&) = default;
};

// Reads the <url> entries of a sitemap's text. The text is matched, never parsed as XML, so no
// declared entity is expanded and nothing outside the text is read; a location's character
// references and predefined entities are decoded before its path is taken. Entries without a
// usable absolute location are left out; a sitemap index gives no pages. An absent text reads
// as empty.
ParsedSitemap ParseSitemap(std::string_view text);

// The additions and changes in sitemap order, then the deletions in the stored sitemap's order.
// Empty when the document lacks the property. Changes nothing.
std::vector<SiteChange> DiffSitemap(const TarrowDoc& doc, const std::string& host, const SitemapPages& pages);

// Appends one change record per change, dated today (UTC), retires the deleted pages and keeps
// `pages` as the property's last committed sitemap. Nothing happens when the document lacks the
// property.
ChangeCounts ApplyChanges(TarrowDoc& doc, const std::string& host, const SitemapPages& pages,
                          const std::vector<SiteChange>& changes,
                          const std::optional<std::vector<std::string>>& labels);

// The greatest date among the page's change records; "" when there is none.
std::string LastChange(const TarrowDoc& doc, const std::string& host, const std::string& path);

}  // namespace Tarrow::Core::Store
