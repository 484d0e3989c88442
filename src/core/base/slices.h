#pragma once
// Work on a run of independent items, cut into slices of consecutive items that threads take
// side by side.

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace Tarrow::Core {

// Calls `step(slice, from, to)` for each of `slices` slices of `count` items, each on a thread
// of its own (the first on the caller's), and returns once every slice is done.
template <typename Step>
void ForSlices(size_t count, size_t slices, const Step& step) {
    slices = std::max<size_t>(1, slices);
    const size_t size = (count + slices - 1) / slices;
    auto run = [&](size_t s) { step(s, std::min(count, s * size), std::min(count, (s + 1) * size)); };
    std::vector<std::jthread> pool;
    for (size_t s = 1; s < slices; ++s) pool.emplace_back(run, s);
    run(0);
}

}  // namespace Tarrow::Core
