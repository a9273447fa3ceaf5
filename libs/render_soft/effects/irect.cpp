/*
 * Rounds and merges pixel rectangles and sizes blur padding, with blur_pad narrowing the result of
 * blur_reach to an integer.
 */
#include "render_soft/effects/irect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render_soft/internal/bytes.h"

namespace pelm::soft {

raster::IntRect irect_hull(const raster::IntRect& a, const raster::IntRect& b) {
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

raster::IntRect irect_from_f64(double x0, double y0, double x1, double y1) {
  // Negated so that NaN, which fails both comparisons, also lands here; equal corners pass, so 0.2
  // to 0.2 still yields the pixel from 0 to 1.
  if (!(x1 >= x0 && y1 >= y0)) return {};
  using internal::clamp_to_i32;
  return {clamp_to_i32(std::floor(x0), IRECT_LIMIT), clamp_to_i32(std::floor(y0), IRECT_LIMIT),
          clamp_to_i32(std::ceil(x1), IRECT_LIMIT), clamp_to_i32(std::ceil(y1), IRECT_LIMIT)};
}

double blur_reach(double sigma) {
  if (std::isnan(sigma) || sigma <= 0.1) return 0.0;
  if (!std::isfinite(sigma)) return std::numeric_limits<double>::infinity();
  return std::ceil(3.0 * sigma) + 1.0;
}

int32_t blur_pad(double sigma) {
  const double reach = std::ceil(blur_reach(sigma));
  // The cap is tested before the cast, because converting infinity or an out-of-range double to
  // int32_t is undefined.
  return reach >= IRECT_LIMIT ? static_cast<int32_t>(IRECT_LIMIT) : static_cast<int32_t>(reach);
}

}  // namespace pelm::soft
