#pragma once
// Filling a long list of result rows on several threads. Making tens of thousands of rows is
// mostly copying texts out of the document, one allocation after another; the rows are
// independent, so contiguous ranges of them are made side by side.

#include <algorithm>
#include <cstddef>
#include <future>
#include <vector>

namespace Tarrow::Core::Store {

// Calls fill(from, to) for contiguous ranges that together cover [0, n): on this thread alone for
// a short list, else on up to four threads. A range that cannot get a thread is filled here.
template <class F>
void FillInParts(size_t n, F&& fill) {
    constexpr size_t kPerPart = 4096;
    const size_t parts = std::clamp<size_t>(n / kPerPart, 1, 4);
    std::vector<std::future<void>> others;
    for (size_t p = 1; p < parts; ++p)
        others.push_back(
            std::async(std::launch::async | std::launch::deferred,
                       [&fill, from = p * n / parts, to = (p + 1) * n / parts] { fill(from, to); }));
    fill(0, n / parts);
    for (auto& part : others) part.get();
}

}  // namespace Tarrow::Core::Store
