/*
 * Composes affine transforms and maps points, working the products and sums in double and
 * narrowing to float once for each stored component.
 */
#include "raster/transform.h"

#include <cmath>

namespace pelm::raster {

bool Transform::is_finite() const {
  return std::isfinite(sx) && std::isfinite(ky) && std::isfinite(kx) && std::isfinite(sy) &&
         std::isfinite(tx) && std::isfinite(ty);
}

Transform Transform::pre_concat(const Transform& o) const {
  // Products in double so that the composition rounds once.
  const double a = sx, b = ky, c = kx, d = sy, e = tx, f = ty;
  // The argument's translation passes through this linear part before e and f are added: a scale
  // by 2 applied after a shift of (3, 0) stores tx = 2·3 + 0·0 + 0 = 6.
  return {static_cast<float>(a * o.sx + c * o.ky),     static_cast<float>(b * o.sx + d * o.ky),
          static_cast<float>(a * o.kx + c * o.sy),     static_cast<float>(b * o.kx + d * o.sy),
          static_cast<float>(a * o.tx + c * o.ty + e), static_cast<float>(b * o.tx + d * o.ty + f)};
}

Transform Transform::post_translate(float dx, float dy) const {
  // A shift applied last only adds to tx and ty.
  return {sx, ky, kx, sy, static_cast<float>(double{tx} + dx), static_cast<float>(double{ty} + dy)};
}

Point Transform::map(Point p) const {
  return {static_cast<float>(double{sx} * p.x + double{kx} * p.y + tx),
          static_cast<float>(double{ky} * p.x + double{sy} * p.y + ty)};
}

}  // namespace pelm::raster
