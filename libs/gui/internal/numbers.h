// Guards for numbers that come from views and styles: every size, radius, blur and opacity passes
// through one of these before it is used, so NaN, infinities and negatives never reach a
// narrowing conversion or an allocation.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace pelm::gui::internal {

// Points beyond this are treated as this; far outside any window, small enough that sums of a
// few of them stay finite in 32-bit floats.
inline constexpr float MAX_COORD = 1.0e7f;

// A finite value clamped to [0, MAX_COORD]; NaN and negatives give 0, +inf gives MAX_COORD.
inline float nonneg(float v) {
  if (!(v > 0)) return 0;
  return v < MAX_COORD ? v : MAX_COORD;
}
inline float nonneg(double v) {
  return nonneg(static_cast<float>(std::fmin(v, 1e30)));
}

// A finite value clamped to [-MAX_COORD, MAX_COORD]; NaN gives `fallback`.
inline float finite(float v, float fallback = 0) {
  if (std::isnan(v)) return fallback;
  if (v > MAX_COORD) return MAX_COORD;
  if (v < -MAX_COORD) return -MAX_COORD;
  return v;
}
inline double finite(double v, double fallback = 0) {
  if (std::isnan(v)) return fallback;
  if (v > MAX_COORD) return MAX_COORD;
  if (v < -MAX_COORD) return -MAX_COORD;
  return v;
}

// Clamped to [0, 1]; NaN gives 0.
inline float unit(float v) {
  if (!(v > 0)) return 0;
  return v < 1 ? v : 1;
}

// A value rounded and clamped into int32 range (NaN gives 0).
inline int32_t to_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Floor and ceiling into int32, clamped.
inline int32_t floor_i32(double v) {
  return to_i32(std::floor(v));
}
inline int32_t ceil_i32(double v) {
  return to_i32(std::ceil(v));
}

// Rounds to the nearest integer, halves away from zero, clamped into int32 (NaN gives 0).
inline int32_t round_i32(double v) {
  return to_i32(std::round(v));
}

// A byte from a value in 0..1 (rounded; clamped).
inline uint8_t to_byte(float v) {
  float u = unit(v) * 255.0f + 0.5f;
  return static_cast<uint8_t>(u >= 255.0f ? 255 : u);
}

}  // namespace pelm::gui::internal
