#pragma once
// Control-point indices from seconds. Every index is the seconds divided by the point spacing
// in 64-bit floating point and then floored or ceiled; a curve patched around a few notes
// must land on exactly the points a whole computation uses, so nobody rounds any other way.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "processing/tuning/settings.hpp"

namespace pelmora::tuning {

namespace detail {
// Far past any curve, and exactly representable both as a double and as a size_t (which is
// 32 bits wide in the WebAssembly build).
inline constexpr double INDEX_LIMIT = sizeof(std::size_t) >= 8 ? 4503599627370496.0 : 1073741824.0;

// Negative (and NaN) counts as 0; a value past any curve saturates instead of overflowing.
inline std::size_t to_index(double points) {
  if (!(points > 0.0)) return 0;
  if (points >= INDEX_LIMIT) return static_cast<std::size_t>(INDEX_LIMIT);
  return static_cast<std::size_t>(points);
}
}  // namespace detail

// A whole value as a 32-bit integer: NaN gives 0, values beyond the range saturate.
inline std::int32_t to_int32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(value);
}

inline std::size_t floor_index(double seconds) {
  return detail::to_index(std::floor(seconds / CONTROL_SECONDS));
}

inline std::size_t ceil_index(double seconds) {
  return detail::to_index(std::ceil(seconds / CONTROL_SECONDS));
}

inline double point_time(std::size_t index) { return static_cast<double>(index) * CONTROL_SECONDS; }

}  // namespace pelmora::tuning
