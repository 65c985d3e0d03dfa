#pragma once
// Sorting of floating-point values in IEEE total order: a NaN never breaks the sort, and the
// result is the same on every platform.

#include <algorithm>
#include <compare>
#include <span>

namespace pelmora {

inline void sort_total(std::span<double> values) {
  std::sort(values.begin(), values.end(),
            [](double a, double b) { return std::strong_order(a, b) < 0; });
}

}  // namespace pelmora
