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
  return internal::fast_len(p - c * 2 + to);
}

// The larger of two lengths from one square root of the larger squared length, falling back to
// exact lengths where squaring would overflow or lose the value.
double cubic_dd(Pt p, Pt c1, Pt c2, Pt to) {
  const Pt a = p - c1 * 2 + c2, b = c1 - c2 * 2 + to;
  const double s = std::max(a.x * a.x + a.y * a.y, b.x * b.x + b.y * b.y);
  if (s > 1e-200 && s < 1e300) return std::sqrt(s);
  return std::max(a.len(), b.len());
}

// Steps of the curve `s` that starts at `cur`; 1 for a line.
uint32_t steps_of(const Seg& s, Pt cur, double tol) {
  if (const auto* q = std::get_if<Seg::Quad>(&s.v)) {
    return curve_steps(quad_dd(cur, q->ctrl, q->to), 0.25, tol);
  }
  if (const auto* c = std::get_if<Seg::Cubic>(&s.v)) {
    return curve_steps(cubic_dd(cur, c->c1, c->c2, c->to), 0.75, tol);
  }
  return 1;
}

// Appends the points of the drawing segment `s` from `cur` in `n` steps.
void emit(std::vector<Pt>& out, const Seg& s, Pt cur, uint32_t n) {
  if (const auto* q = std::get_if<Seg::Quad>(&s.v)) {
    for (uint32_t i = 1; i <= n; ++i) {
      out.push_back(internal::quad_at(cur, q->ctrl, q->to, double(i) / n));
    }
  } else if (const auto* c = std::get_if<Seg::Cubic>(&s.v)) {
    // Interior points from the power form; the last one is the end point itself, as the
    // Bernstein form gives it at t = 1.
    const internal::PowerCubic pc(cur, c->c1, c->c2, c->to);
    const size_t base = out.size();
    out.resize(base + n);  // within the reserved room
    Pt* dst = out.data() + base;
    const double step = 1.0 / n;
    for (uint32_t i = 1; i < n; ++i) dst[i - 1] = pc.at(i * step);
    dst[n - 1] = c->to;
  } else {
    out.push_back(std::get<Seg::Line>(s.v).to);
  }
}

Pt seg_end(const Seg& s) {
  switch (s.v.index()) {
    case 1:
      return std::get<Seg::Line>(s.v).to;
    case 2:
      return std::get<Seg::Quad>(s.v).to;
    default:
      return std::get<Seg::Cubic>(s.v).to;
  }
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

// Walks the segments with the same subpath rules as `subpaths`, flattening each run of drawing
// segments straight into its polyline: the steps of every curve are counted first so that each
// polyline is allocated once.
std::vector<Polyline> Path::flatten(double tolerance) const {
  const double tol = usable_tolerance(tolerance);
  std::vector<Polyline> out;
  std::vector<uint32_t> steps;
  Pt last_move{};
  size_t i = 0;
  while (i < segs.size()) {
    const size_t kind = segs[i].v.index();
    if (kind == 0) {
      last_move = std::get<Seg::Move>(segs[i].v).to;
      ++i;
      continue;
    }
    if (kind == 4) {  // a close ends a run; one without a run closes nothing
      ++i;
      continue;
    }
    // A run of drawing segments from `last_move` up to the next move or close.
    size_t end = i;
    steps.clear();
    size_t total = 1;
    Pt cur = last_move;
    while (end < segs.size() && segs[end].v.index() >= 1 && segs[end].v.index() <= 3) {
      steps.push_back(steps_of(segs[end], cur, tol));
      total += steps.back();
      cur = seg_end(segs[end]);
      ++end;
    }
    Polyline pl;
    pl.closed = end < segs.size() && segs[end].v.index() == 4;
    pl.points.reserve(total);
    pl.points.push_back(last_move);
    cur = last_move;
    for (size_t k = i; k < end; ++k) {
      emit(pl.points, segs[k], cur, steps[k - i]);
      cur = seg_end(segs[k]);
    }
    clean_up(pl.points, pl.closed);
    if (!pl.points.empty()) out.push_back(std::move(pl));
    i = end;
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
      case 4:
        cur = last_move;
        break;
      default:
        count += steps_of(s, cur, tol);
        cur = seg_end(s);
        break;
    }
  }
  return count;
}

}  // namespace pelm::geom
