// Host detection: which property a log belongs to, from its referrers or its file name,
// remembered per file path for the life of the process.

#include "core/base/text.h"
#include "core/engine/engine.h"

#include <re2/re2.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Tarrow::Core::Engine {

namespace {

// Names a log's host by trying sources in turn until one answers. DetectHost looks in a shared map
// under a mutex, then has SniffHost count the hosts in the log's own referrers, then takes a
// domain from the file name, and last makes up an "unknown:" label. Hosts are compared only after
// StripWww, so counting, exclusion and RenderSite see one lower-case spelling.
struct Fragment {
    std::string_view Text;
    bool Whole;  // the host itself or a subdomain of it, never a mere substring
};

// Hosts that are never the site itself: search engines, social sites, answer engines.
const std::vector<Fragment>& ExternalReferrers() {
    static const std::vector<Fragment> t = {
        {"google.", false},     {"bing.", false},         {"duckduckgo.", false},
        {"yahoo.", false},      {"yandex.", false},       {"baidu.", false},
        {"facebook.", false},   {"instagram.", false},    {"linkedin.", false},
        {"reddit.", false},     {"pinterest.", false},    {"t.co", true},
        {"x.com", true},        {"twitter.", false},      {"chatgpt.com", true},
        {"openai.com", true},   {"perplexity.ai", true},  {"claude.ai", true},
        {"ecosia.", false},     {"brave.com", true},      {"l.facebook", false},
        {"l.instagram", false}, {"statics.teams", false}, {"search.marginalia", false},
    };
    return t;
}

std::string_view FileName(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Guards HostCache, whose returned reference carries no lock: hold this for as long as the map or
// an iterator into it is used.
std::mutex gCacheMutex;
std::unordered_map<std::string, std::string>& HostCache() {
    static std::unordered_map<std::string, std::string> cache;
    return cache;
}

}  // namespace

// Expects a host already lower-cased, since the comparison is exact. A whole entry needs a dot
// before it: "m.x.com" matches "x.com", but "netflix.com", which also ends in those letters, does
// not because an 'i' precedes them.
bool IsExternalReferrerHost(std::string_view h) {
    for (const Fragment& f : ExternalReferrers()) {
        if (!f.Whole) {
            if (h.find(f.Text) != std::string_view::npos) return true;
        } else if (h == f.Text || (h.size() > f.Text.size() && h.substr(h.size() - f.Text.size()) == f.Text &&
                                   h[h.size() - f.Text.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

std::string StripWww(std::string_view host) {
    std::string h = Text::ToLowerAscii(Text::Trim(host));
    if (h.rfind("www.", 0) == 0) h.erase(0, 4);
    return h;
}

namespace {

// The host part of a URL as written, before it is lower-cased and stripped of "www.".
std::string_view RawUrlHost(std::string_view url) {
    url = Text::Trim(url);
    size_t start;
    if (url.substr(0, 7) == "http://")
        start = 7;
    else if (url.substr(0, 8) == "https://")
        start = 8;
    else
        return {};
    size_t end = start;
    while (end < url.size() && url[end] != '/' && url[end] != ':') ++end;
    return url.substr(start, end - start);
}

}  // namespace

std::string HostFromUrl(std::string_view url) {
    const std::string_view raw = RawUrlHost(url);
    return raw.empty() ? std::string() : StripWww(raw);
}

std::string SniffHost(const std::string& path, int limit) {
    try {
        // Hosts in order of first appearance, with their lines. A log's referrers name few
        // hosts as written, so each is read once and its lines go straight to its count.
        std::vector<std::pair<std::string, int64_t>> counts;
        std::unordered_map<std::string, size_t> byHost;
        constexpr size_t kSkip = SIZE_MAX;  // a host that counts for none
        std::unordered_map<std::string, size_t, StrHash, std::equal_to<>> byRaw;
        auto reader = OpenText(path);
        std::string_view line;
        // The limit counts lines read, including those without a usable referrer.
        for (int taken = 0; taken < limit && reader->Next(line); ++taken) {
            // The fourth piece of the line split at '"' is the referrer.
            size_t start = 0;
            int piece = 0;
            std::string_view referrer;
            bool enough = false;
            for (;;) {
                const size_t q = line.find('"', start);
                // Tested before the missing-quote exit, so a referrer with no closing quote still
                // counts and runs to the end of the line.
                if (piece == 3) {
                    referrer =
                        line.substr(start, q == std::string_view::npos ? std::string_view::npos : q - start);
                    enough = true;
                    break;
                }
                if (q == std::string_view::npos) break;
                ++piece;
                start = q + 1;
            }
            if (!enough) continue;
            const std::string_view raw = RawUrlHost(referrer);
            if (raw.empty()) continue;
            auto it = byRaw.find(raw);
            if (it == byRaw.end()) {
                size_t at = kSkip;
                std::string h = StripWww(raw);
                if (!h.empty() && !IsExternalReferrerHost(h)) {
                    // The index is taken before the append, so it is the place the new host is
                    // about to get. The map copies h, which leaves it free to be moved into
                    // counts.
                    auto [known, fresh] = byHost.try_emplace(h, counts.size());
                    if (fresh) counts.emplace_back(std::move(h), 0);
                    at = known->second;
                }
                // Excluded hosts are stored too, as kSkip, so the exclusion list is searched once
                // per spelling rather than once per line.
                it = byRaw.emplace(std::string(raw), at).first;
            }
            if (it->second != kSkip) ++counts[it->second].second;
        }
        std::string best;
        int64_t bestCount = 0;
        // The strict comparison gives a tie to the host seen first: with a at 5 and then b at 5, a
        // stays.
        for (const auto& [h, n] : counts)
            if (n > bestCount) {
                best = h;
                bestCount = n;
            }
        return best;
    } catch (const std::exception&) {
        // A failed read looks like a log without hosts, so DetectHost goes on to the file name.
        return {};
    }
}

std::string HostFromFilename(std::string_view path) {
    static const RE2 pattern(R"(\b([a-z0-9][a-z0-9-]*\.(?:com|net|org|io|co|app|us|dev|ai|info|biz|shop))\b)",
                             [] {
                                 RE2::Options o;
                                 o.set_case_sensitive(false);
                                 return o;
                             }());
    // Directories are left out of the search. One label before the ending is captured, so
    // "shop.example.com.log" gives "example.com".
    std::string_view name = FileName(path);
    std::string found;
    if (!RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), pattern, &found)) return {};
    return StripWww(found);
}

std::string DetectHost(const std::string& path) {
    {
        // Held for the lookup alone, as sniffing may read 30,000 lines. Two threads asking for the
        // same new path may both do the work, and the later result is stored.
        std::lock_guard lock(gCacheMutex);
        auto it = HostCache().find(path);
        if (it != HostCache().end()) return it->second;
    }
    std::string h = SniffHost(path, 30000);
    if (h.empty()) h = HostFromFilename(path);
    // Cutting by code points keeps a multi-byte character whole. The colon keeps the label apart
    // from sniffed hosts, which end before any ':'.
    if (h.empty()) h = "unknown:" + std::string(Text::FirstCodePoints(FileName(path), 20));
    std::lock_guard lock(gCacheMutex);
    HostCache()[path] = h;
    return h;
}

RenderSiteResult RenderSite(std::string_view referrer, std::string_view propertyHost) {
    if (referrer.empty() || referrer == "-") return {};
    std::string h = HostFromUrl(referrer);
    // A referrer without an http or https host, such as "/page", falls through and counts as the
    // property's own.
    if (!h.empty() && h != StripWww(propertyHost)) return {std::nullopt, std::move(h)};
    return {std::string(propertyHost), std::nullopt};
}

}  // namespace Tarrow::Core::Engine
