// Byte arithmetic shared by the compositing routines and the effects: rounded byte products,
// clamped conversions and the byte-to-unit table.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "raster/geometry.h"

namespace pelm::soft::internal {

// The nearest integer to p × q / 255 (never a tie, since 255 is odd).
inline uint8_t mul255(uint32_t p, uint32_t q) {
  const uint32_t x = p * q + 128;
  return static_cast<uint8_t>((x + (x >> 8)) >> 8);
}

// round(clamp(v, 0, 1) × 255) with halves away from zero; NaN counts as 0.
inline uint8_t unit_to_factor(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 1.0) return 255;
  return static_cast<uint8_t>(std::round(v * 255.0));
}

// byte / 255 in f32 (the correctly rounded quotient), for every byte.
inline const std::array<float, 256>& unit_table() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<float>(i) / 255.0f;
    return t;
  }();
  return table;
}

// floor(clamp(v, 0, 1) × 255 + 0.5) in f32; NaN stores 0.
inline uint8_t store_unit(float v) {
  v = v > 0.0f ? v : 0.0f;  // also catches NaN
  v = v < 1.0f ? v : 1.0f;
  // v × 255 + 0.5 lies in [0.5, 255.5], where truncation is the floor.
  return static_cast<uint8_t>(static_cast<int32_t>(v * 255.0f + 0.5f));
}

// Clamps to the i32 range before converting.
inline int32_t saturate_i32(int64_t v) {
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Clamps a double (NaN counting as 0) to ±limit and converts it.
inline int32_t clamp_to_i32(double v, double limit) {
  if (!(v == v)) return 0;
  if (v < -limit) v = -limit;
  if (v > limit) v = limit;
  return static_cast<int32_t>(v);
}

inline raster::IntRect intersect_all(raster::IntRect r, const raster::IntRect* other) {
  return other ? r.intersect(*other) : r;
}

}  // namespace pelm::soft::internal
