#pragma once
// The client report: one self-contained HTML page (inline style sheet, no scripts, images or
// links) that the owner hands to a client, built from the store's query results for one
// property. Writes no file. Its figures are never passed through the demo pseudonyms; every
// text from outside (hosts, display names, paths, engine labels) is escaped.

#include "core/store/doc.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tarrow::Core::Report {

// The whole page; only "<h1>No data for that property.</h1>" when the document holds no
// property with exactly this host. A failing store query is passed on to the caller.
std::string Render(const TarrowDoc& doc, const std::string& host, std::string_view displayName);

// Escaped for HTML text: & < > " ' as entities, U+00A0..U+00FF and code points beyond U+FFFF
// as decimal character references. Bytes that are not UTF-8 become U+FFFD.
std::string E(std::string_view value);
std::string E(const std::optional<std::string>& value);  // absent: the empty text
inline std::string E(const std::string& value) {
    return E(std::string_view(value));
}
inline std::string E(const char* value) {
    return value ? E(std::string_view(value)) : std::string();
}
// Digits grouped in threes by commas (invariant culture).
std::string N(int64_t count);
// An engine label for people: "Google AIO" spelled out, everything from the first " (" cut off.
std::string Pretty(std::string_view label);
// The CSS class of a margin kind (0 verified, 1 settling, 2 estimate).
std::string_view BandCls(int32_t kind);

}  // namespace Tarrow::Core::Report
