/*
 * Turns placements into matrices and quads, and answers overlap, clipping, bounds and distance
 * questions on plain points. The functions share no state and need no order of calls; only a
 * Bounds object accumulates, and bounding() feeds one. Both overlap tests project the shapes on
 * candidate axes and stop at the first gap. clip_convex() sends the polygon through one half-plane
 * pass per quad edge, each pass reading the output of the one before.
 */
#include "editor/tool/space.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelm::editor::space {
namespace {

// The sign tells on which side of p the vector q lies: cross((1, 0), (0, 1)) = 1, and swapping the
// two gives -1.
double cross(Pt p, Pt q) {
  return p.x * q.y - p.y * q.x;
}

// The projection range of points on an axis, ignoring NaN products.
struct Range {
  // Starts inverted so the first value sets both ends. If every product is NaN it stays inverted,
  // which separated() reads as a gap against a finite range.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
};

template <class Points>
Range project(const Points& pts, Pt axis) {
  Range r;
  for (const Pt& p : pts) {
    const double v = dot(p, axis);
    if (std::isnan(v)) continue;
    r.lo = std::min(r.lo, v);
    r.hi = std::max(r.hi, v);
  }
  return r;
}

template <class A, class B>
bool separated(const A& a, const B& b, Pt axis) {
  // A repeated point gives an edge of no length and so no direction; such an axis must not decide
  // the result.
  if (axis.x == 0 && axis.y == 0) return false;
  const Range ra = project(a, axis);
  const Range rb = project(b, axis);
  // Strict comparisons make touching count as overlap: ranges 0..10 and 10..20 are not separated.
  return ra.hi < rb.lo || rb.hi < ra.lo;
}

}  // namespace

Quad quad(const Matrix& m, double w, double h) {
  const auto at = [&](double x, double y) {
    return Pt{m[4] + m[0] * x + m[2] * y, m[5] + m[1] * x + m[3] * y};
  };
  return {at(0, 0), at(w, 0), at(w, h), at(0, h)};
}

void Bounds::add(Pt p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  // The first finite point sets all four limits, so the zeros the members start with never stretch
  // the box towards the origin.
  if (!any_) {
    min_x_ = max_x_ = p.x;
    min_y_ = max_y_ = p.y;
    any_ = true;
    return;
  }
  min_x_ = std::min(min_x_, p.x);
  min_y_ = std::min(min_y_, p.y);
  max_x_ = std::max(max_x_, p.x);
  max_y_ = std::max(max_y_, p.y);
}

std::optional<Rect> Bounds::rect() const {
  if (!any_) return std::nullopt;
  return Rect{min_x_, min_y_, max_x_ - min_x_, max_y_ - min_y_};
}

std::optional<Rect> bounding(std::span<const Pt> points) {
  Bounds b;
  for (Pt p : points) b.add(p);
  return b.rect();
}

Matrix local_matrix(const Rect& box, bool flip_x, bool flip_y, double rotation) {
  double r = std::fmod(rotation, 360.0);
  // fmod keeps the sign of its input: -90 stays -90 and becomes 270 here, while 450 has already
  // become 90.
  if (r < 0) r += 360.0;
  double cos = 0, sin = 0;
  if (r == 0) {
    cos = 1;
  } else if (r == 90) {
    sin = 1;
  } else if (r == 180) {
    cos = -1;
  } else if (r == 270) {
    sin = -1;
  } else {
    const double rad = rotation * 0.017453292519943295;
    cos = std::cos(rad);
    sin = std::sin(rad);
  }
  const double sx = flip_x ? -1 : 1, sy = flip_y ? -1 : 1;
  // The x column carries sx and the y column sy, which puts the flips before the rotation.
  const double a = sx * cos, b = sx * sin, c = -sy * sin, d = sy * cos;
  // The offset is solved so that the local centre lands on the box's centre. For {10, 20, 100, 50}
  // at 90 degrees, a = 0 and c = -1 give e = 10 + 50 + 25 = 85.
  const double e = box.x + (1 - a) * (box.w / 2) - c * (box.h / 2);
  const double f = box.y + (1 - d) * (box.h / 2) - b * (box.w / 2);
  return {a, b, c, d, e, f};
}

Matrix compose(const Matrix& o, const Matrix& i) {
  return {o[0] * i[0] + o[2] * i[1],        o[1] * i[0] + o[3] * i[1],
          o[0] * i[2] + o[2] * i[3],        o[1] * i[2] + o[3] * i[3],
          o[4] + o[0] * i[4] + o[2] * i[5], o[5] + o[1] * i[4] + o[3] * i[5]};
}

namespace {

// One Sutherland-Hodgman pass of `in` (n points) against the edge s→t; writes to `out` (room
// for 2n points: each input point gives at most two) and returns the count.
size_t clip_pass(const Pt* in, size_t n, Pt s, Pt t, double g, Pt* out) {
  const Pt edge = t - s;
  size_t m = 0;
  for (size_t k = 0; k < n; ++k) {
    const Pt a = in[k], o = in[k + 1 == n ? 0 : k + 1];
    // g is the sign of the quad's winding, so a value of zero or more means inside for either
    // orientation.
    const double u = g * cross(edge, a - s);
    const double v = g * cross(edge, o - s);
    if (u >= 0) {
      out[m++] = a;
      // Here u >= 0 and v < 0, so u - v cannot be zero. With u = 3 and v = -1 the cut lies 3/4 of
      // the way from a to o.
      if (v < 0) out[m++] = a + (o - a) * (u / (u - v));
    } else if (v >= 0) {
      // When o lies exactly on the edge this yields o itself, and the next step emits it again, so
      // the result can hold repeated points.
      out[m++] = a + (o - a) * (u / (u - v));
    }
  }
  return m;
}

}  // namespace

std::vector<Pt> clip_convex(std::span<const Pt> polygon, const Quad& q) {
  double area2 = 0;
  for (size_t i = 0; i < 4; ++i) area2 += cross(q[i], q[(i + 1) % 4]);
  if (area2 == 0 || !std::isfinite(area2)) return {};
  const double g = area2 < 0 ? -1 : 1;
  // Each pass can at most double the count; small polygons stay in fixed buffers.
  constexpr size_t SMALL = 8;
  // Four passes that may each double the count need 2^4 = 16 times the input.
  const size_t cap = polygon.size() * 16 + 1;
  std::array<Pt, SMALL * 16 + 1> small_a, small_b;
  std::vector<Pt> big_a, big_b;
  Pt* cur = small_a.data();
  Pt* next = small_b.data();
  if (polygon.size() > SMALL) {
    big_a.resize(cap);
    big_b.resize(cap);
    cur = big_a.data();
    next = big_b.data();
  }
  std::copy(polygon.begin(), polygon.end(), cur);
  size_t n = polygon.size();
  for (size_t i = 0; i < 4 && n > 0; ++i) {
    if (q[i] == q[(i + 1) % 4]) continue;
    n = clip_pass(cur, n, q[i], q[(i + 1) % 4], g, next);
    // After the swap cur holds the newest result, so the return is right however many edges were
    // skipped.
    std::swap(cur, next);
  }
  return std::vector<Pt>(cur, cur + n);
}

bool convex_overlap(std::span<const Pt> a, std::span<const Pt> b) {
  if (a.empty() || b.empty()) return false;
  if (separated(a, b, {1, 0}) || separated(a, b, {0, 1})) return false;
  for (auto poly : {a, b})
    for (size_t i = 0; i < poly.size(); ++i) {
      // A single-point polygon gives only a zero edge, so the axes tried above and the other
      // polygon's edges decide.
      const Pt d = poly[(i + 1) % poly.size()] - poly[i];
      if (separated(a, b, Pt{-d.y, d.x})) return false;
    }
  return true;
}

namespace {

// The range of four projections, ignoring NaN (a comparison with NaN never moves the range).
struct Span4 {
  double lo = INFINITY, hi = -INFINITY;
  void add(double v) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  bool apart(const Span4& o) const { return hi < o.lo || o.hi < lo; }
};

}  // namespace

bool quad_intersects_rect(const Quad& q, const Rect& r) {
  const double x0 = r.x, x1 = r.x + r.w, y0 = r.y, y1 = r.y + r.h;
  Span4 qx, qy, rx, ry;
  for (const Pt& p : q) {
    qx.add(p.x);
    qy.add(p.y);
  }
  rx.add(x0);
  rx.add(x1);
  ry.add(y0);
  ry.add(y1);
  if (qx.apart(rx) || qy.apart(ry)) return false;
  // The normals of the quad's edges from its first corner; a zero-length edge gives no axis.
  for (const Pt e : {q[1] - q[0], q[3] - q[0]}) {
    const double ax = -e.y, ay = e.x;
    if (ax == 0 && ay == 0) continue;
    Span4 a, b;
    for (const Pt& p : q) a.add(p.x * ax + p.y * ay);
    b.add(x0 * ax + y0 * ay);
    b.add(x1 * ax + y0 * ay);
    b.add(x1 * ax + y1 * ay);
    b.add(x0 * ax + y1 * ay);
    if (a.apart(b)) return false;
  }
  return true;
}

double distance_to_polylines(std::span<const geom::Polyline> lines, double x, double y) {
  const Pt p{x, y};
  double best = std::numeric_limits<double>::infinity();
  const auto consider = [&](double d) {
    if (!std::isnan(d)) best = std::min(best, d);
  };
  for (const geom::Polyline& line : lines) {
    const std::vector<Pt>& pts = line.points;
    if (pts.empty()) continue;
    if (pts.size() == 1) {
      consider((p - pts[0]).len());
      continue;
    }
    const size_t segments = line.closed ? pts.size() : pts.size() - 1;
    for (size_t i = 0; i < segments; ++i) {
      const Pt s0 = pts[i], s1 = pts[(i + 1) % pts.size()];
      const Pt d = s1 - s0;
      const double len2 = dot(d, d);
      // t is the position of the nearest point along the segment. Clamping keeps it on the
      // segment: for (0, 0)-(10, 0) and x = 12, 1.2 becomes 1.
      double t = len2 == 0 ? 0 : dot(p - s0, d) / len2;
      t = std::clamp(t, 0.0, 1.0);
      consider((p - (s0 + d * t)).len());
    }
  }
  return best;
}

}  // namespace pelm::editor::space
