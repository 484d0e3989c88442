// TEMPORARY stand-in until the JSON writer lands; replaced by the real writer on merge.
#include "core/base/json_write.h"

namespace Tarrow::Core {

std::string WriteJson(const nlohmann::ordered_json& value, JsonLayout layout) {
    return value.dump(layout == JsonLayout::Indented ? 2 : -1, ' ', true);
}

}  // namespace Tarrow::Core
