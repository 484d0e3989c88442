#pragma once

#include <string>
#include <string_view>

namespace Tarrow::Core {

// MD5 digest of the bytes, as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view data);

}  // namespace Tarrow::Core
