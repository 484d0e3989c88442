// The published ranges of ChatGPT's answer-time agent, cached in the data folder for a day.

#include "core/base/clock.h"
#include "core/base/files.h"
#include "core/base/folder_lock.h"
#include "core/base/http.h"
#include "core/base/settings.h"
#include "core/base/text.h"
#include "core/engine/engine.h"
#include "core/store/paths.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <mutex>
#include <stdexcept>

namespace Tarrow::Core::Engine {

namespace {

constexpr std::chrono::seconds kFresh{86400};
// The cache is held to the download's own cap: a larger file is no list this program wrote.
const size_t kCacheCap = Http::Options{}.MaxBody;

std::mutex gFetchMutex;
RangeFetch gFetch;

Http::Reply HttpsGet(const std::string& url, std::chrono::milliseconds timeout) {
    Http::Options options;
    options.Timeout = timeout;
    return Http::Get(url, options);
}

RangeFetch CurrentFetch() {
    std::lock_guard lock(gFetchMutex);
    return gFetch ? gFetch : RangeFetch(HttpsGet);
}

// Bytes read as UTF-8 text: without a leading byte-order mark, invalid sequences as U+FFFD.
std::string AsText(std::string bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    if (Text::IsValidUtf8(bytes)) return bytes;
    return Text::RepairUtf8(bytes);
}

// A file there, as opposed to nothing or a folder.
bool IsFile(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Whether the file was last written less than a day ago (a time in the future counts as fresh)
// and is within the cap.
bool IsFresh(const std::string& path) {
    struct stat st {};
    if (!IsFile(path, st) || static_cast<uint64_t>(st.st_size) > kCacheCap) return false;
    const auto written = std::chrono::sys_seconds(std::chrono::seconds(st.st_mtim.tv_sec)) +
                         std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return Clock::UtcNow() - written < kFresh;
}

std::optional<nlohmann::ordered_json> Prefixes(std::string_view text) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto it = doc.find("prefixes");
    if (it == doc.end() || !it->is_array()) return std::nullopt;
    return std::move(*it);
}

// The "ipv4Prefix" texts in order; an element of the wrong shape ends the list.
std::vector<std::string> Collect(std::string_view text) {
    std::vector<std::string> out;
    const auto prefixes = Prefixes(text);
    if (!prefixes) return out;
    for (const auto& element : *prefixes) {
        if (!element.is_object()) break;
        const auto it = element.find("ipv4Prefix");
        if (it == element.end()) continue;
        if (!it->is_string()) break;
        const auto& prefix = it->get_ref<const std::string&>();
        if (!prefix.empty()) out.push_back(prefix);
    }
    return out;
}

std::string Fetch(std::chrono::milliseconds timeout) {
    const std::string host = Settings::Current()->RangeListHost;
    if (!Http::IsPlainHost(host)) throw std::runtime_error("the range list host is no plain host");
    const Http::Reply reply = CurrentFetch()("https://" + host + "/chatgpt-user.json", timeout);
    if (reply.Status < 200 || reply.Status > 299) throw std::runtime_error("the range list was not served");
    std::string text = AsText(reply.Body);
    // A page that is no range list (a captive portal's, say) must not replace a good cache.
    if (!Prefixes(text)) throw std::runtime_error("the range list is no range list");
    return text;
}

}  // namespace

RangeFetch SetRangeFetch(RangeFetch fetch) {
    std::lock_guard lock(gFetchMutex);
    std::swap(gFetch, fetch);
    return fetch;
}

std::vector<Range> OpenAiNets(std::chrono::milliseconds timeout) {
    const std::string cache = Paths::Join(Paths::Data(), "oai_cache.json");
    std::optional<std::string> text;
    try {
        const std::string folder = Paths::EnsureData();
        if (IsFresh(cache)) {
            text = AsText(Files::ReadAll(cache, kCacheCap));
        } else {
            text = Fetch(timeout);
            // Replaced whole: a write cut short must not leave a partial list that looks fresh.
            const Files::FolderLock lock(folder);
            Files::ReplaceWhole(cache, *text);
        }
    } catch (const std::exception&) {
        // The cache keeps its last-write time, so the fetch is tried again at the next scan.
        if (struct stat st{}; IsFile(cache, st)) {
            try {
                text = AsText(Files::ReadAll(cache, kCacheCap));
            } catch (const std::exception&) {
                text.reset();
            }
        }
    }
    if (!text) return {};
    return Nets(Collect(*text));
}

}  // namespace Tarrow::Core::Engine
