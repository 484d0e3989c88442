/*
 * Builds an identity text from a machine-id file and the user id, unless a replacement source is
 * set. gSource is the shared state, and both Machine and SetSource touch it under gMutex.
 */
#include "core/base/identity.h"

#include "core/base/files.h"
#include "core/base/text.h"

#include <unistd.h>

#include <charconv>
#include <mutex>
#include <stdexcept>

namespace Tarrow::Core::Identity {

namespace {

std::mutex gMutex;
std::function<std::string()> gSource;

std::string Own() {
    return FromFiles({"/etc/machine-id", "/var/lib/dbus/machine-id"}, static_cast<uint32_t>(::getuid()));
}

}  // namespace

std::string FromFiles(const std::vector<std::string>& files, uint32_t uid) {
    for (const std::string& file : files) {
        std::string content;
        try {
            content = Files::ReadAll(file);
        } catch (const std::exception&) {
            // A missing or unreadable file only moves the search on to the next.
            continue;
        }
        const std::string_view id = Text::Trim(content);
        if (id.empty()) continue;
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, uid).ptr;
        return std::string(id) + ":" + std::string(digits, end);
    }
    throw std::runtime_error("this machine has no machine identity");
}

std::string Machine() {
    std::function<std::string()> source;
    {
        std::lock_guard lock(gMutex);
        // Copied so that the call runs outside the lock; a source may then call SetSource without
        // deadlock.
        source = gSource;
    }
    return source ? source() : Own();
}

std::function<std::string()> SetSource(std::function<std::string()> source) {
    std::lock_guard lock(gMutex);
    // The parameter now holds the old source.
    std::swap(gSource, source);
    return source;
}

}  // namespace Tarrow::Core::Identity
