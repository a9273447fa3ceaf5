#include "editor/tool/space.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelm::editor::space {
namespace {

double cross(Pt p, Pt q) {
  return p.x * q.y - p.y * q.x;
}

// The projection range of points on an axis, ignoring NaN products.
struct Range {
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
  if (axis.x == 0 && axis.y == 0) return false;
  const Range ra = project(a, axis);
  const Range rb = project(b, axis);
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
  const double a = sx * cos, b = sx * sin, c = -sy * sin, d = sy * cos;
  const double e = box.x + (1 - a) * (box.w / 2) - c * (box.h / 2);
  const double f = box.y + (1 - d) * (box.h / 2) - b * (box.w / 2);
  return {a, b, c, d, e, f};
}

Matrix compose(const Matrix& o, const Matrix& i) {
  return {o[0] * i[0] + o[2] * i[1],        o[1] * i[0] + o[3] * i[1],
          o[0] * i[2] + o[2] * i[3],        o[1] * i[2] + o[3] * i[3],
          o[4] + o[0] * i[4] + o[2] * i[5], o[5] + o[1] * i[4] + o[3] * i[5]};
}

std::vector<Pt> clip_convex(std::span<const Pt> polygon, const Quad& q) {
  double area2 = 0;
  for (size_t i = 0; i < 4; ++i) area2 += cross(q[i], q[(i + 1) % 4]);
  if (area2 == 0 || !std::isfinite(area2)) return {};
  const double g = area2 < 0 ? -1 : 1;
  std::vector<Pt> cur(polygon.begin(), polygon.end());
  std::vector<Pt> next;
  for (size_t i = 0; i < 4 && !cur.empty(); ++i) {
    const Pt s = q[i], t = q[(i + 1) % 4];
    if (s == t) continue;
    const Pt edge = t - s;
    next.clear();
    for (size_t k = 0; k < cur.size(); ++k) {
      const Pt m = cur[k], o = cur[(k + 1) % cur.size()];
      const double u = g * cross(edge, m - s);
      const double v = g * cross(edge, o - s);
      if (u >= 0) {
        next.push_back(m);
        if (v < 0) next.push_back(m + (o - m) * (u / (u - v)));
      } else if (v >= 0) {
        next.push_back(m + (o - m) * (u / (u - v)));
      }
    }
    cur.swap(next);
  }
  return cur;
}

bool convex_overlap(std::span<const Pt> a, std::span<const Pt> b) {
  if (a.empty() || b.empty()) return false;
  if (separated(a, b, {1, 0}) || separated(a, b, {0, 1})) return false;
  for (auto poly : {a, b})
    for (size_t i = 0; i < poly.size(); ++i) {
      const Pt d = poly[(i + 1) % poly.size()] - poly[i];
      if (separated(a, b, Pt{-d.y, d.x})) return false;
    }
  return true;
}

bool quad_intersects_rect(const Quad& q, const Rect& r) {
  const std::array<Pt, 4> rc{Pt{r.x, r.y}, Pt{r.x + r.w, r.y}, Pt{r.x + r.w, r.y + r.h},
                             Pt{r.x, r.y + r.h}};
  const Pt e1 = q[1] - q[0], e3 = q[3] - q[0];
  return !separated(q, rc, {1, 0}) && !separated(q, rc, {0, 1}) &&
         !separated(q, rc, {-e1.y, e1.x}) && !separated(q, rc, {-e3.y, e3.x});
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
      double t = len2 == 0 ? 0 : dot(p - s0, d) / len2;
      t = std::clamp(t, 0.0, 1.0);
      consider((p - (s0 + d * t)).len());
    }
  }
  return best;
}

}  // namespace pelm::editor::space
