// The engine's small text functions over arbitrary text: times, paths, hosts, addresses.

#include "core/base/text.h"
#include "core/engine/engine.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarrow::Core;
    Tarrow::Fuzz::Setup();
    // Every call below gets the repaired text, not the raw bytes.
    const std::string text = Text::RepairUtf8(Tarrow::Fuzz::View(data, size));
    (void)Engine::ToUtcIso(text);
    (void)Engine::NormPath(text);
    (void)Engine::HostFromUrl(text);
    (void)Engine::StripWww(text);
    (void)Engine::TryV4(text);
    (void)Engine::Net16(text);
    (void)Engine::Bucket6(text);
    (void)Engine::RefEngine(text);
    (void)Engine::NotAPage(text);
    (void)Engine::HasHandParams(text);
    (void)Engine::IsContaminated(text, text);
    (void)Engine::ClassifyCitation(text, text, text, {});
    Engine::LineFields f;
    (void)Engine::MatchLine(text, f);
    std::vector<std::string> cidrs;
    for (auto piece : Text::Split(text, '\n')) cidrs.emplace_back(piece);
    (void)Engine::InNets(text, Engine::Nets(cidrs));
    return 0;
}
