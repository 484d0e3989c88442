#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Tarrow::Core {

// MD5 digest of the bytes, as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view data);
// The same digits written to out[0..31], for callers that make millions of keys.
void Md5HexTo(std::string_view data, char* out);
// The digits of many texts at once (out[i] for texts[i]); short texts run side by side through
// the processor's vector unit. Callers that keep only a prefix may ask for fewer (even) digits;
// the rest of out[i] is then unspecified.
void Md5HexMany(const std::string_view* texts, size_t n, char (*out)[32], size_t digits = 32);

}  // namespace Tarrow::Core
