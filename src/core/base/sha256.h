#pragma once

#include <string>
#include <string_view>

namespace Tarrow::Core {

// SHA-256 digest of the bytes, as 64 lower-case hexadecimal digits. Throws std::runtime_error
// when the digest cannot be computed.
std::string Sha256Hex(std::string_view data);

}  // namespace Tarrow::Core
