// Reading a sitemap's text into page paths and modification stamps.

#include "core/base/text.h"
#include "core/store/sitemap_internal.h"
#include "core/store/sitemaps.h"

#include <curl/curl.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace Tarrow::Core::Store {

namespace {

// The text between the first `open` tag at or after `from` and the first `close` tag after it,
// which is what the lazy pattern "<open>(.*?)</close>" (with "." matching line breaks) takes.
// `next` is set past the closing tag.
std::optional<std::string_view> Between(std::string_view text, std::string_view open, std::string_view close,
                                        size_t from = 0, size_t* next = nullptr) {
    const size_t start = text.find(open, from);
    if (start == std::string_view::npos) return std::nullopt;
    const size_t inner = start + open.size();
    const size_t end = text.find(close, inner);
    if (end == std::string_view::npos) return std::nullopt;
    if (next) *next = end + close.size();
    return text.substr(inner, end - inner);
}

// The pattern "<tag>\s*(.*?)\s*</tag>": the element's text without the white space around it.
std::optional<std::string_view> Trimmed(std::string_view block, std::string_view open,
                                        std::string_view close) {
    const auto inner = Between(block, open, close);
    if (!inner) return std::nullopt;
    return Text::Trim(*inner);
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The path in its escaped form: every byte that may not stand in a path as it is (blanks, controls,
// non-ASCII, the unsafe characters and a '%' that starts no escape) becomes %XX.
std::string EscapePath(std::string_view path) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const auto b = static_cast<unsigned char>(path[i]);
        bool escape = b <= 0x20 || b >= 0x7F;
        switch (b) {
            case '"':
            case '<':
            case '>':
            case '\\':
            case '^':
            case '`':
            case '{':
            case '|':
            case '}':
                escape = true;
                break;
            case '%':
                escape = !(i + 2 < path.size() && IsHex(path[i + 1]) && IsHex(path[i + 2]));
                break;
            default:
                break;
        }
        if (escape) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

// The text of one character reference "&name;" (without '&' and ';'): the five entities XML
// predefines and code points in decimal or hexadecimal. Nothing for any other name, declared
// entities included, or for a code point XML does not allow.
std::optional<std::string> Referenced(std::string_view name) {
    static constexpr std::pair<std::string_view, char> kPredefined[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, c] : kPredefined)
        if (name == entity) return std::string(1, c);
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    uint32_t cp = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    if (!allowed) return std::nullopt;
    std::string out;
    Text::AppendUtf8(out, cp);
    return out;
}

// A location as its writer meant it: "/a&amp;b" is the page "/a&b". A reference that names
// nothing known stays as written.
std::string DecodeReferences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t amp = text.find('&', i);
        out.append(text.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
        if (amp == std::string_view::npos) break;
        const size_t semi = text.find(';', amp + 1);
        const auto decoded =
            semi == std::string_view::npos ? std::nullopt : Referenced(text.substr(amp + 1, semi - amp - 1));
        if (decoded) {
            out += *decoded;
            i = semi + 1;
        } else {
            out += '&';
            i = amp + 1;
        }
    }
    return out;
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlText {
    char* p = nullptr;
    ~CurlText() { curl_free(p); }
};

struct Location {
    std::string Host;
    std::string Path;
};

// The host (lower case) and absolute path of an absolute URL; nothing for a relative or malformed
// one. Dot segments are resolved; query and fragment are left out.
std::optional<Location> ParseAbsolute(const std::string& url) {
    if (url.find('\0') != std::string::npos) return std::nullopt;
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) !=
        CURLUE_OK)
        return std::nullopt;
    Location loc;
    {
        CurlText host;
        const CURLUcode rc = curl_url_get(u.get(), CURLUPART_HOST, &host.p, 0);
        if (rc == CURLUE_OK && host.p)
            loc.Host = Text::ToLowerAscii(host.p);
        else if (rc != CURLUE_NO_HOST)
            return std::nullopt;
    }
    CurlText path;
    if (curl_url_get(u.get(), CURLUPART_PATH, &path.p, 0) != CURLUE_OK || !path.p) return std::nullopt;
    loc.Path = EscapePath(path.p);
    if (loc.Path.empty() || loc.Path[0] != '/') loc.Path.insert(0, 1, '/');
    return loc;
}

}  // namespace

namespace SitemapScan {

std::vector<Entry> Entries(std::string_view text) {
    std::vector<Entry> entries;
    for (size_t pos = 0; const auto block = Between(text, "<url>", "</url>", pos, &pos);)
        entries.push_back({Trimmed(*block, "<loc>", "</loc>"), Trimmed(*block, "<lastmod>", "</lastmod>")});
    return entries;
}

}  // namespace SitemapScan

ParsedSitemap ParseSitemap(std::string_view text) {
    ParsedSitemap out;
    if (text.empty()) return out;
    // Invalid bytes become U+FFFD, as in any text decoded from a file.
    std::string repaired;
    if (!Text::IsValidUtf8(text)) {
        repaired = Text::RepairUtf8(text);
        text = repaired;
    }
    for (const SitemapScan::Entry& entry : SitemapScan::Entries(text)) {
        if (!entry.Loc || entry.Loc->empty()) continue;
        const auto where = ParseAbsolute(DecodeReferences(*entry.Loc));
        if (!where) continue;
        if (out.Host.empty()) out.Host = where->Host;
        // A repeated path keeps its first place and takes the later stamp.
        out.Pages.insert_or_assign(where->Path, std::string(entry.Stamp.value_or("")));
    }
    return out;
}

}  // namespace Tarrow::Core::Store
