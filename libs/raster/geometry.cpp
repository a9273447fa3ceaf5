/*
 * Validates corners before making a float box from them.
 */
#include "raster/geometry.h"

#include <cmath>

namespace pelm::raster {

std::optional<Rect> Rect::from_ltrb(float left, float top, float right, float bottom) {
  // Equal edges pass, so a box may have zero width or height.
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
      !std::isfinite(bottom) || right < left || bottom < top) {
    return std::nullopt;
  }
  return Rect{left, top, right, bottom};
}

}  // namespace pelm::raster
