/*
 * Inverts affine maps and bounds mapped boxes, reporting a singular matrix or an unbounded box as
 * none.
 */
#include "export/matrix/matrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelm::exporter::matrix {

std::optional<Affine> invert(const Affine& m) {
  const double d = det(m);
  if (!std::isfinite(d) || std::fabs(d) < 1e-12) return std::nullopt;
  const double a = m[3] / d, b = -m[1] / d, c = -m[2] / d, dd = m[0] / d;
  // The offset is the inverse linear part applied to (-e, -f): scale 2 with offset 10 inverts to
  // scale 0.5 with offset -5.
  return Affine{a, b, c, dd, -(a * m[4] + c * m[5]), -(b * m[4] + dd * m[5])};
}

std::optional<Box> map_bounds(const Affine& m, const Box& box) {
  const double inf = std::numeric_limits<double>::infinity();
  // Starts inverted, so the first usable corner sets both bounds; if none is usable, the
  // infinities remain and give none.
  Box r{inf, inf, -inf, -inf};
  const double xs[4] = {box[0], box[2], box[2], box[0]};
  const double ys[4] = {box[1], box[1], box[3], box[3]};
  for (int i = 0; i < 4; ++i) {
    const double x = m[0] * xs[i] + m[2] * ys[i] + m[4];
    const double y = m[1] * xs[i] + m[3] * ys[i] + m[5];
    if (!std::isnan(x)) r[0] = std::min(r[0], x), r[2] = std::max(r[2], x);
    if (!std::isnan(y)) r[1] = std::min(r[1], y), r[3] = std::max(r[3], y);
  }
  for (double v : r)
    if (!std::isfinite(v)) return std::nullopt;
  if (r[2] < r[0] || r[3] < r[1]) return std::nullopt;
  return r;
}

bool finite(const Affine& m) {
  return std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace pelm::exporter::matrix
