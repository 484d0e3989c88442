#pragma once
// Wall-clock timing shared by the benchmark programs.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace Tarrow::Bench {

inline double Timed(const std::function<void()>& body) {
    const auto a = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The median time of `reps` runs of the body.
inline double MedianOf(int reps, const std::function<void()>& body) {
    std::vector<double> v;
    for (int r = 0; r < reps; ++r) v.push_back(Timed(body));
    return Median(std::move(v));
}

}  // namespace Tarrow::Bench
