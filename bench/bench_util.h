#pragma once
// Helpers shared by the benchmark programs.
#include <algorithm>
#include <vector>

// The middle value of a set of timings (the upper middle of an even count).
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
