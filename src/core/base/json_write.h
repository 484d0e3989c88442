#pragma once
// TEMPORARY stand-in until the JSON writer lands; replaced by the real header on merge.

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace Tarrow::Core {

enum class JsonLayout { Compact, Indented };

class JsonWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string WriteJson(const nlohmann::ordered_json& value, JsonLayout layout = JsonLayout::Compact);

}  // namespace Tarrow::Core
