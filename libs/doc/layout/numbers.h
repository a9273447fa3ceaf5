// The layout's number rules: every number read from the document is clamped before use, so that
// layout never fails and never converts an out-of-range float.
#pragma once

#include <cmath>

namespace pelm::doc::layout {

inline constexpr double LIMIT = 1e9;

// Limited to -1e9..1e9; a value that is not finite becomes 0. For positions, rotations, gaps.
inline double value_clamp(double v) {
  if (!std::isfinite(v)) return 0;
  return v < -LIMIT ? -LIMIT : (v > LIMIT ? LIMIT : v);
}

// The value clamp, then at least 0. For sizes, paddings and remembered sizes.
inline double size_clamp(double v) {
  v = value_clamp(v);
  return v < 0 ? 0 : v;
}

// Minimum and maximum where a NaN operand is ignored.
inline double min_nan(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : (a < b ? a : b)); }
inline double max_nan(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : (a > b ? a : b)); }

}  // namespace pelm::doc::layout
