// The scan driver, the file kinds and the event key.

#include "core/base/md5.h"
#include "core/base/settings.h"
#include "core/base/text.h"
#include "core/engine/engine.h"
#include "core/store/paths.h"

#include <sys/stat.h>

#include <charconv>
#include <optional>

namespace Tarrow::Core::Engine {

KeyPart::KeyPart(int64_t v) : null_(false), number_(true) {
    const auto res = std::to_chars(digits_, digits_ + sizeof digits_, v);
    digitCount_ = static_cast<size_t>(res.ptr - digits_);
}

std::string Key(std::initializer_list<KeyPart> parts) {
    thread_local std::string joined;
    joined.clear();
    bool first = true;
    for (const KeyPart& p : parts) {
        if (!first) joined += '|';
        first = false;
        joined += p.Text();
    }
    return Md5Hex(joined).substr(0, 14);
}

bool IsGsc(std::string_view path) {
    return Text::EndsWithIgnoreCase(path, ".csv") || Text::EndsWithIgnoreCase(path, ".zip");
}

bool IsLog(std::string_view path) {
    static constexpr std::string_view kNotLogs[] = {
        ".png", ".jpg", ".jpeg", ".gif",  ".webp", ".svg",  ".ico",  ".pdf", ".exe", ".dll",
        ".msi", ".mp4", ".mov",  ".mp3",  ".docx", ".xlsx", ".pptx", ".doc", ".xls", ".ppt",
        ".py",  ".bat", ".json", ".html", ".htm",  ".css",  ".js",   ".md"};
    if (IsGsc(path)) return false;
    for (std::string_view ext : kNotLogs)
        if (Text::EndsWithIgnoreCase(path, ext)) return false;
    return true;
}

namespace {

// A note for a path that names a pipe, device or socket (or a link to one): such a file is
// never opened to wait on or read without end, and the owner is told which one it was.
std::optional<std::string> SpecialNote(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return std::nullopt;
    const char* kind = S_ISFIFO(st.st_mode)                         ? "a named pipe"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                       : (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) ? "a device"
                                                                    : "no regular file";
    return "Left out " + path + ": it is " + kind + ", not a file.";
}

}  // namespace

ScanResult Scan(const std::vector<std::string>& paths, const std::vector<FedLog>& known) {
    // The installation's settings (own addresses, range list host) hold for every scan.
    Settings::EnsureLoaded(Paths::Data());
    std::vector<std::string> logs, exports, notes;
    for (const std::string& p : paths) {
        if (auto note = SpecialNote(p)) notes.push_back(std::move(*note));
        if (IsLog(p))
            logs.push_back(p);
        else if (IsGsc(p))
            exports.push_back(p);
    }
    // Sorted once, so that each line's lookup halves the list instead of walking it.
    const std::vector<Range> answerRanges = SortNets(OpenAiNets());
    ScanResult result = ParseLogs(logs, answerRanges, known);
    ParseGscFiles(exports, result);
    PairAio(result);
    MarkForced(result);
    result.LogFiles = static_cast<int32_t>(logs.size());
    result.GscFiles = static_cast<int32_t>(exports.size());
    result.Notes.insert(result.Notes.begin(), notes.begin(), notes.end());
    return result;
}

}  // namespace Tarrow::Core::Engine
