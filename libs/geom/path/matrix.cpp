/*
 * Composes and inverts six-number affine matrices as a 2×2 linear part plus a translation.
 */
#include "geom/path/matrix.h"

#include <cmath>

namespace pelm::geom {

Matrix mul(const Matrix& a, const Matrix& b) {
  return {a[0] * b[0] + a[2] * b[1],        a[1] * b[0] + a[3] * b[1],
          a[0] * b[2] + a[2] * b[3],        a[1] * b[2] + a[3] * b[3],
          a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]};
}

std::optional<Matrix> invert(const Matrix& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  // A NaN determinant would pass the magnitude test, since comparisons with NaN are false; the
  // finiteness check stops it.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  const double k = 1.0 / det;
  return Matrix{m[3] * k,
                -m[1] * k,
                -m[2] * k,
                m[0] * k,
                (m[2] * m[5] - m[3] * m[4]) * k,
                (m[1] * m[4] - m[0] * m[5]) * k};
}

}  // namespace pelm::geom
