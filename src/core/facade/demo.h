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

// Text -> pseudonym, keys compared without regard to case.
using Names = std::unordered_map<std::string, std::string, Text::CiHash, Text::CiEqual>;

// A host's pseudonym: one of six placeholder names, probed from the host's slot, then numbered
// fallbacks.
std::string HostName(std::string_view host, const Names& taken);
// A path's pseudonym: "/section-K/.../article-M" with each segment's extension kept. Different
// paths may share one.
std::string PageName(std::string_view path, const Names& taken);

// A table that gives each text the pseudonym made for it the first time it was asked for.
// Thread-safe: the lookup and the insert happen under one lock.
class Table {
public:
    using Make = std::string (*)(std::string_view text, const Names& taken);
    explicit Table(Make make) : make_(make) {}
    std::string Get(std::string_view text);
    size_t Size();

private:
    Make make_;
    std::mutex mutex_;
    Names names_;
};

// The two tables behind Host and Page.
Table& Hosts();
Table& Pages();

}  // namespace Detail

}  // namespace Tarrow::Core::Demo
