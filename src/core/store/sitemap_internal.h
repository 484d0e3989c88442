#pragma once
// The matching step of the sitemap reader, shared with its tests.

#include <optional>
#include <string_view>
#include <vector>

namespace Tarrow::Core::Store::SitemapScan {

// One block "<url>(.*?)</url>" of the text: the first location and stamp in it, each the text of
// "<tag>\s*(.*?)\s*</tag>" (white space in the Unicode sense), absent when the block has none.
struct Entry {
    std::optional<std::string_view> Loc;
    std::optional<std::string_view> Stamp;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Every block, in text order, as the lazy patterns above match them with "." taking line breaks.
// The views point into `text`.
std::vector<Entry> Entries(std::string_view text);

}  // namespace Tarrow::Core::Store::SitemapScan
