#pragma once
// The identity of this machine and user: the same on every run of the same user on the same
// machine, different for another user or machine. The sealing key is derived from it; it is
// never shown.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Tarrow::Core::Identity {

// The identity in force. Throws std::runtime_error when the machine names none.
std::string Machine();

// The first readable machine-id file of `files` that is not blank, trimmed, then ":" and the
// user id in decimal. Throws std::runtime_error when no file gives one.
std::string FromFiles(const std::vector<std::string>& files, uint32_t uid);

// Replaces where Machine comes from (tests seal under other identities); an empty function
// restores the machine's own. Returns the source that was in force.
std::function<std::string()> SetSource(std::function<std::string()> source);

}  // namespace Tarrow::Core::Identity
