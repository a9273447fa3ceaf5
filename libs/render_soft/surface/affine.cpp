/*
 * Composes and inverts the 2D affine transforms.
 */
#include "render_soft/surface/affine.h"

#include <cmath>

namespace pelm::soft {

Affine Affine::mul(const Affine& o) const {
  return {a * o.a + c * o.b, b * o.a + d * o.b,     a * o.c + c * o.d,
          b * o.c + d * o.d, e + a * o.e + c * o.f, f + b * o.e + d * o.f};
}

std::optional<Affine> Affine::invert() const {
  const double det = a * d - b * c;
  if (!std::isfinite(det) || det == 0.0) return std::nullopt;
  const Affine inv{
      d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
  // A finite, non-zero determinant can still overflow the quotients: a = d = 1e-100, b = c = 0 and
  // e = 1e250 would need an offset of -1e350.
  for (double v : {inv.a, inv.b, inv.c, inv.d, inv.e, inv.f}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return inv;
}

}  // namespace pelm::soft
