// Saturating conversions from f64: every narrowing of a parameter, a coordinate, a colour or an
// index goes through these, because an out-of-range conversion is undefined behaviour.
//
//   float f = to_f32(1e300);          // FLT_MAX
//   uint32_t n = to_u32(-3.5);        // 0
//   int64_t k = round_i64(2.5);       // 3 (halves away from zero)
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace pelm::engine::internal {

// NaN and infinities stay; finite values beyond the f32 range become ±FLT_MAX.
inline float to_f32(double v) {
  constexpr double MAX = std::numeric_limits<float>::max();
  if (v > MAX && v != std::numeric_limits<double>::infinity()) return std::numeric_limits<float>::max();
  if (v < -MAX && v != -std::numeric_limits<double>::infinity()) return -std::numeric_limits<float>::max();
  return static_cast<float>(v);
}

// Truncated toward zero and clamped to 0 … 2^32 − 1; NaN gives 0.
inline uint32_t to_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

// Truncated toward zero and clamped to the i64 range; NaN gives 0.
inline int64_t to_i64(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exact in a double; anything at or past it saturates.
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Rounded to nearest, halves away from zero, then saturated as `to_i64`.
inline int64_t round_i64(double v) {
  return to_i64(std::round(v));
}

}  // namespace pelm::engine::internal
