// Flattening and its point count.

#include <algorithm>
#include <cmath>

#include "geom/internal/curve.h"
#include "geom/path/path.h"

namespace pelm::geom {

uint32_t curve_steps(double dd, double scale, double tolerance) {
  if (!(dd > 0) || !std::isfinite(dd)) return 1;
  const double k = dd * scale / tolerance;
  // A subnormal tolerance can push k past the double range; the curve is then as finely cut as
  // it can be rather than left as one chord.
  if (!std::isfinite(k)) return MAX_CURVE_STEPS;
  const double n = std::ceil(std::sqrt(k));
  return static_cast<uint32_t>(std::clamp(n, 1.0, static_cast<double>(MAX_CURVE_STEPS)));
}

namespace {

double quad_dd(Pt p, Pt c, Pt to) {
  return (p - c * 2 + to).len();
}

double cubic_dd(Pt p, Pt c1, Pt c2, Pt to) {
  return std::max((p - c1 * 2 + c2).len(), (c1 - c2 * 2 + to).len());
}

// Drops non-finite points, repeats, and a closing repeat of the first point.
void clean_up(std::vector<Pt>& pts, bool closed) {
  size_t w = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const Pt p = pts[i];
    if (!p.is_finite()) continue;
    if (w > 0 && pts[w - 1] == p) continue;
    pts[w++] = p;
  }
  pts.resize(w);
  if (closed && pts.size() >= 2 && pts.back() == pts.front()) pts.pop_back();
}

}  // namespace

std::vector<Polyline> Path::flatten(double tolerance) const {
  const double tol = usable_tolerance(tolerance);
  std::vector<Polyline> out;
  for (const Subpath& sp : subpaths()) {
    Polyline pl;
    pl.closed = sp.closed;
    pl.points.reserve(sp.edges.size() + 1);
    pl.points.push_back(sp.start);
    Pt cur = sp.start;
    for (const Edge& e : sp.edges) {
      if (const auto* q = std::get_if<Edge::Quad>(&e.v)) {
        const uint32_t n = curve_steps(quad_dd(cur, q->ctrl, q->to), 0.25, tol);
        for (uint32_t i = 1; i <= n; ++i) {
          pl.points.push_back(internal::quad_at(cur, q->ctrl, q->to, double(i) / n));
        }
      } else if (const auto* c = std::get_if<Edge::Cubic>(&e.v)) {
        const uint32_t n = curve_steps(cubic_dd(cur, c->c1, c->c2, c->to), 0.75, tol);
        for (uint32_t i = 1; i <= n; ++i) {
          pl.points.push_back(internal::cubic_at(cur, c->c1, c->c2, c->to, double(i) / n));
        }
      } else {
        pl.points.push_back(std::get<Edge::Line>(e.v).to);
      }
      cur = e.end();
    }
    clean_up(pl.points, pl.closed);
    if (!pl.points.empty()) out.push_back(std::move(pl));
  }
  return out;
}

size_t Path::flat_points(double tolerance) const {
  const double tol = usable_tolerance(tolerance);
  size_t count = 0;
  Pt cur{}, last_move{};
  for (const Seg& s : segs) {
    switch (s.v.index()) {
      case 0:
        cur = last_move = std::get<Seg::Move>(s.v).to;
        ++count;
        break;
      case 1:
        cur = std::get<Seg::Line>(s.v).to;
        ++count;
        break;
      case 2: {
        const auto& q = std::get<Seg::Quad>(s.v);
        count += curve_steps(quad_dd(cur, q.ctrl, q.to), 0.25, tol);
        cur = q.to;
        break;
      }
      case 3: {
        const auto& c = std::get<Seg::Cubic>(s.v);
        count += curve_steps(cubic_dd(cur, c.c1, c.c2, c.to), 0.75, tol);
        cur = c.to;
        break;
      }
      default:
        cur = last_move;
        break;
    }
  }
  return count;
}

}  // namespace pelm::geom
