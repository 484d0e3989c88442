#pragma once
// Helpers shared by the method files, the tagging and the report; not part of the store's
// interface.

#include <string>
#include <string_view>

namespace Tarrow::Core::Store::MethodsDetail {

// A file's whole text as UTF-8: a byte-order mark dropped, invalid bytes as U+FFFD. Throws
// std::system_error when it cannot be read.
std::string ReadUtf8Text(const std::string& path);

// The path of a method file in the data folder.
std::string DataFile(std::string_view name);

}  // namespace Tarrow::Core::Store::MethodsDetail
