// The published range list as the fetch would hand it over: any body gives some list of
// ranges (possibly empty) and never a failure.

#include "core/base/settings.h"
#include "core/engine/engine.h"
#include "core/store/paths.h"
#include "fuzz_support.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarrow::Core;
    Tarrow::Fuzz::Setup();
    static const bool configured = [] {
        Settings s = *Settings::Current();
        s.RangeListHost = "openai.com";  // only ever handed to the fake fetch below
        Settings::Set(s);
        return true;
    }();
    (void)configured;
    const std::string body(Tarrow::Fuzz::View(data, size));
    Engine::SetRangeFetch([&](const std::string&, std::chrono::milliseconds) {
        Http::Reply reply;
        reply.Status = 200;
        reply.Body = body;
        return reply;
    });
    std::error_code ec;
    std::filesystem::remove(Paths::Join(Paths::Data(), "oai_cache.json"), ec);
    (void)Engine::OpenAiNets(std::chrono::milliseconds(10));
    return 0;
}
