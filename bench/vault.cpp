// Sealing at rest: the key derivation alone, and a seal and an open of a 60 MB store text,
// beside a plain copy of the same text as the reference of this run.

#include "core/store/vault.h"
#include "core/base/identity.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

using namespace Tarrow::Core;

namespace {

// The text is cut or padded to exactly this length, so the copy and the seal process the same byte
// count and their rates compare directly.
constexpr size_t kTextSize = 60'000'000;

// A text shaped like a store document: many small keyed records.
const std::string& StoreText() {
    // Built on the first call and then shared. The benchmarks call this before their timed loops,
    // so the building cost stays out of the measurement.
    static const std::string text = [] {
        std::string t = "{\"version\":2,\"seen_c\":[";
        // The modulus keeps a key to 14 digits at most: i = 100000 gives 100000000700000, which
        // wraps to 700001. The last record may overshoot the target, so the resize below either
        // cuts or pads, leaving two bytes for the closing brackets.
        for (size_t i = 0; t.size() < kTextSize - 64; ++i)
            t += "{\"k\":\"" + std::to_string(1000000007ull * i % 99999999999999ull) +
                 "\",\"t\":\"2026-03-14T09:00:00\",\"e\":\"ChatGPT\",\"p\":\"/blog/post-" +
                 std::to_string(i % 977) + "\"},";
        t.resize(kTextSize - 2, ' ');
        t += "]}";
        return t;
    }();
    return text;
}

// Each vault benchmark calls this itself before touching the vault, because a filter may run any
// one of them alone.
void FixIdentity() {
    Identity::SetSource([] { return std::string("0123456789abcdef0123456789abcdef:1000"); });
}

void BM_CopyReference(benchmark::State& state) {
    const std::string& text = StoreText();
    std::string copy(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the copied bytes count as observed, so the compiler cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_KeyDerivation(benchmark::State& state) {
    FixIdentity();
    for (auto _ : state) {
        const Vault::SealKey key = Vault::Key();
        benchmark::DoNotOptimize(key.Value.data());
    }
}

void BM_Seal60MB(benchmark::State& state) {
    FixIdentity();
    const std::string& text = StoreText();
    for (auto _ : state) {
        // The result dies at the end of each pass, so its release is timed too.
        Vault::Bytes sealed = Vault::Seal(text);
        benchmark::DoNotOptimize(sealed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Open60MB(benchmark::State& state) {
    FixIdentity();
    // Sealed once outside the loop, so that only opening is timed.
    const Vault::Bytes sealed = Vault::Seal(StoreText());
    for (auto _ : state) {
        std::string text = Vault::Open(sealed);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (sealed.size() - Vault::kHeaderSize)));
}

}  // namespace

BENCHMARK(BM_CopyReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyDerivation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seal60MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open60MB)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
