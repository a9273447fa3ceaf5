// Number helpers shared by the editor's command areas (not part of the library's interface):
// rounding to 4 decimals as stored coordinates are rounded, and the range checks every command
// applies to numbers it takes from outside.
//
//   internal::round4(1.23456)   // 1.2346
//   internal::round4(-0.00001)  // +0
//   internal::within(2e9, 1e9)  // false; NaN is never within
#pragma once

#include <cmath>

namespace pelm::editor::internal {

// round(v × 10000) / 10000 with halves away from zero; a result that is not finite keeps v, and
// a zero result is +0.
inline double round4(double v) {
  const double r = std::round(v * 10000.0) / 10000.0;
  if (!std::isfinite(r)) return v;
  return r == 0 ? 0.0 : r;
}

// |v| ≤ limit; false for NaN.
inline bool within(double v, double limit) {
  return std::fabs(v) <= limit;
}

// 0 ≤ v ≤ limit; false for NaN.
inline bool size_within(double v, double limit) {
  return v >= 0 && v <= limit;
}

// v modulo 360 made non-negative, rounded to 4 decimals, 0 when the result reaches 360.
inline double normal_angle(double v) {
  double r = std::fmod(v, 360.0);
  if (r < 0) r += 360.0;
  r = round4(r);
  return r >= 360.0 ? 0.0 : r;
}

}  // namespace pelm::editor::internal
