// Small geometry helpers shared by strokes, effects and mask groups.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "raster/geometry.h"
#include "render_soft/surface/affine.h"

namespace pelm::soft::internal {

inline constexpr int64_t RECT_LIMIT = int64_t{1} << 28;

// √|det| of the linear part: how much the transform scales areas, as a length factor.
inline double det_scale(const Affine& m) {
  return std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
}

// `r` grown by `by` on every side, each corner clamped to ±2^28; an empty `r` stays as it is.
inline raster::IntRect grow_rect(const raster::IntRect& r, int64_t by) {
  if (r.is_empty()) return r;
  auto add = [](int32_t v, int64_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, -RECT_LIMIT, RECT_LIMIT));
  };
  return {add(r.x0, -by), add(r.y0, -by), add(r.x1, by), add(r.y1, by)};
}

}  // namespace pelm::soft::internal
