/*
 * Arithmetic on affine transforms and the tight bounds of path data. The bounds walk the verbs
 * with a current point, raise quadratics to cubics, and grow one box by segment ends and by the
 * points where a curve turns in x or y. Inversion and curve extrema are computed in double and
 * narrowed to float at the end.
 */
#include "svg/tree/tree.h"

#include <algorithm>
#include <cmath>

namespace pelm::svg {

// The other offset passes through this matrix before e and f are added: a scale by 2 with a
// translation by 5 gives e = 10.
Transform Transform::pre_concat(const Transform& o) const {
  return {a * o.a + c * o.b, b * o.a + d * o.b,     a * o.c + c * o.d,
          b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
}

Point Transform::map(Point p) const {
  return {a * p.x + c * p.y + e, b * p.x + d * p.y + f};
}

bool Transform::is_finite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
         std::isfinite(e) && std::isfinite(f);
}

std::optional<Transform> Transform::invert() const {
  const double det = double(a) * d - double(b) * c;
  // Near-zero determinants count as singular too: a uniform scale of 1e-11 has 1e-22 and gives
  // none.
  if (!std::isfinite(det) || std::abs(det) < 1e-20) return std::nullopt;
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  const double ie = -(ia * e + ic * f), iff = -(ib * e + id * f);
  Transform t{float(ia), float(ib), float(ic), float(id), float(ie), float(iff)};
  // A value finite in double can still overflow when narrowed to float.
  if (!t.is_finite()) return std::nullopt;
  return t;
}

namespace {

struct Bounds {
  // Starts inside out, so the first point added sets all four sides.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  void add(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

// Adds the extrema of one coordinate of a cubic with points p0..p3 (solving B'(t) = 0).
void cubic_extrema(double p0, double p1, double p2, double p3, double* ts, int* n) {
  // Coefficients of B'(t) / 3 = a·t² + b·t + c. For 0, 1, 1, 0 they are 0, -2 and 1, so the linear
  // branch below yields t = 0.5.
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  auto push = [&](double t) {
    // Ends are excluded because the callers add them. At most two roots per axis fit the caller's
    // array of four.
    if (t > 0 && t < 1) ts[(*n)++] = t;
  };
  if (std::abs(a) < 1e-12) {
    if (std::abs(b) > 1e-12) push(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return;
  const double s = std::sqrt(disc);
  push((-b + s) / (2 * a));
  push((-b - s) / (2 * a));
}

Point cubic_at(Point p0, Point p1, Point p2, Point p3, double t) {
  const double u = 1 - t;
  const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
  return {float(w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x),
          float(w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y)};
}

void add_cubic(Bounds& bb, Point p0, Point p1, Point p2, Point p3) {
  // Adds the end but not p0, which the caller must have added.
  bb.add(p3.x, p3.y);
  double ts[4];
  int n = 0;
  cubic_extrema(p0.x, p1.x, p2.x, p3.x, ts, &n);
  cubic_extrema(p0.y, p1.y, p2.y, p3.y, ts, &n);
  for (int i = 0; i < n; ++i) {
    const Point q = cubic_at(p0, p1, p2, p3, ts[i]);
    bb.add(q.x, q.y);
  }
}

}  // namespace

std::optional<Rect> PathData::bounds() const {
  Bounds bb;
  bool segment = false;
  size_t pi = 0;
  Point current{}, start{};
  for (Verb v : verbs) {
    switch (v) {
      case Verb::Move:
        current = start = points[pi++];
        break;
      case Verb::Line:
        bb.add(current.x, current.y);
        current = points[pi++];
        bb.add(current.x, current.y);
        segment = true;
        break;
      case Verb::Quad: {
        const Point q = points[pi], p = points[pi + 1];
        pi += 2;
        bb.add(current.x, current.y);
        // Same curve as a cubic: x values 0, 3, 6 become 0, 2, 4, 6.
        const Point c1{current.x + 2.0f / 3 * (q.x - current.x),
                       current.y + 2.0f / 3 * (q.y - current.y)};
        const Point c2{p.x + 2.0f / 3 * (q.x - p.x), p.y + 2.0f / 3 * (q.y - p.y)};
        add_cubic(bb, current, c1, c2, p);
        current = p;
        segment = true;
        break;
      }
      case Verb::Cubic:
        bb.add(current.x, current.y);
        add_cubic(bb, current, points[pi], points[pi + 1], points[pi + 2]);
        current = points[pi + 2];
        pi += 3;
        segment = true;
        break;
      case Verb::Close:
        // Adds nothing to the box, as the closing edge joins points already covered.
        current = start;
        break;
    }
  }
  // Moves alone leave the box inside out, so there is no rectangle to return.
  if (!segment) return std::nullopt;
  return Rect{float(bb.x0), float(bb.y0), float(bb.x1 - bb.x0), float(bb.y1 - bb.y0)};
}

}  // namespace pelm::svg
