/*
 * Builds an element's affine matrix from its placed box, rotation and mirroring, and chains it
 * with a parent's matrix.
 */
#include "doc/delta/matrix.h"

#include <cmath>
#include <numbers>

namespace pelm::doc::delta {

Matrix local_matrix(double x, double y, double w, double h, double rotation, bool flip_x,
                    bool flip_y) {
  // fmod keeps the sign of its input, so -90 becomes 270 here and still meets the exact
  // quarter-turn cases.
  double t = std::fmod(rotation, 360.0);
  if (t < 0) t += 360.0;
  double sin, cos;
  if (t == 0) {
    sin = 0, cos = 1;
  } else if (t == 90) {
    sin = 1, cos = 0;
  } else if (t == 180) {
    sin = 0, cos = -1;
  } else if (t == 270) {
    sin = -1, cos = 0;
  } else {
    const double rad = rotation * std::numbers::pi / 180.0;
    sin = std::sin(rad);
    cos = std::cos(rad);
  }
  const double sx = flip_x ? -1.0 : 1.0;
  const double sy = flip_y ? -1.0 : 1.0;
  const double a = sx * cos, b = sx * sin, c = -sy * sin, d = sy * cos;
  // The translation keeps the box's centre in place. For a 100 by 50 box at the origin turned by
  // 90 degrees, e is 50 + 25 = 75 and f is 25 - 50 = -25, so the centre (50, 25) maps to itself.
  const double e = x + w / 2 - a * w / 2 - c * h / 2;
  const double f = y + h / 2 - b * w / 2 - d * h / 2;
  return {a, b, c, d, e, f};
}

Matrix element_local_matrix(const Element& el, const layout::Placement* placed) {
  const bool fx = el.flip && el.flip->first;
  const bool fy = el.flip && el.flip->second;
  if (placed) {
    const layout::Rect& r = placed->local;
    return local_matrix(r.x, r.y, r.w, r.h, placed->rotation, fx, fy);
  }
  return local_matrix(0, 0, 0, 0, el.rare->rotation.value_or(0.0), fx, fy);
}

Matrix multiply(const Matrix& p, const Matrix& l) {
  return {p[0] * l[0] + p[2] * l[1],        p[1] * l[0] + p[3] * l[1],
          p[0] * l[2] + p[2] * l[3],        p[1] * l[2] + p[3] * l[3],
          p[0] * l[4] + p[2] * l[5] + p[4], p[1] * l[4] + p[3] * l[5] + p[5]};
}

}  // namespace pelm::doc::delta
