#pragma once
// Demo mode: while it is on, the window shows every host and page path under a stable
// pseudonym, for screenshots; every number stays real. The flag lives in "demo.json" in the
// data folder. Nothing in the core calls Host or Page: the store, the scans and every export
// carry the real names.

#include "core/base/text.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Tarrow::Core::Demo {

inline constexpr std::string_view kFile = "demo.json";

bool On();
// Stores the flag and writes "demo.json"; a failed write is ignored and the flag holds for
// this run.
void SetOn(bool on);
// Reads "demo.json" into the flag once at start: a missing file leaves it as it is, anything
// unreadable turns it off.
void Load();

// A bucket from 0 to n - 1 for the text (ASCII letters folded): the first two bytes of its
// SHA-256 digest, most significant first, modulo n. Throws std::invalid_argument when n < 1.
int Slot(std::string_view text, int n);

// The host or path to show: unchanged while demo mode is off or when empty, else its pseudonym,
// the same for the same text (in any letter case) for the life of the process.
std::string Host(std::string_view host);
std::string Page(std::string_view path);

namespace Detail {

// Host -> pseudonym: one of six placeholder names, probed from the host's slot, then numbered
// fallbacks. Thread-safe.
class HostTable {
public:
    std::string Get(std::string_view host);
    size_t Size();

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::string, Text::CiHash, Text::CiEqual> names_;
};

// Path -> pseudonym: "/section-K/.../article-M" with each segment's extension kept. Different
// paths may share one. Thread-safe.
class PageTable {
public:
    std::string Get(std::string_view path);
    size_t Size();

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::string, Text::CiHash, Text::CiEqual> names_;
};

// The two tables behind Host and Page.
HostTable& Hosts();
PageTable& Pages();

}  // namespace Detail

}  // namespace Tarrow::Core::Demo
