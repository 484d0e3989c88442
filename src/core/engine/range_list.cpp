// The published ranges of ChatGPT's answer-time agent.

#include "core/engine/engine.h"

namespace Tarrow::Core::Engine {

std::vector<Range> OpenAiNets() {
    // Until the range list can be fetched and cached, every ChatGPT-User fetch is unverified.
    return {};
}

}  // namespace Tarrow::Core::Engine
