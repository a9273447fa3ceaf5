#include "engine/mesh/internal/contours.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <variant>

#include "engine/internal/narrow.h"

namespace pelm::engine::internal {
namespace {

using geom::TessPt;

double dd2(TessPt a, TessPt b, TessPt c) {
  return std::hypot(double(a.x) - 2.0 * b.x + c.x, double(a.y) - 2.0 * b.y + c.y);
}

TessPt lerp_quad(TessPt p0, TessPt p1, TessPt p2, double t) {
  double u = 1 - t;
  return {to_f32(u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x),
          to_f32(u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y)};
}

TessPt lerp_cubic(TessPt p0, TessPt p1, TessPt p2, TessPt p3, double t) {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {to_f32(a * p0.x + b * p1.x + c * p2.x + d * p3.x),
          to_f32(a * p0.y + b * p1.y + c * p2.y + d * p3.y)};
}

// Appends p unless it repeats the last point; a merged point is smooth only when both were.
void push(Polyline32& c, TessPt p, bool smooth = false, TessPt tan_in = {}) {
  if (c.pts.empty() || !(c.pts.back() == p)) {
    c.pts.push_back(p);
    c.smooth.push_back(smooth);
    c.tan_in.push_back(tan_in);
    c.tan_out.push_back({});
  } else if (!smooth) {
    c.smooth.back() = false;
  }
}

TessPt minus(TessPt a, TessPt b) { return {to_f32(double(a.x) - b.x), to_f32(double(a.y) - b.y)}; }

// The first of the differences that is not zero.
TessPt first_dir(std::initializer_list<TessPt> ds) {
  for (TessPt d : ds)
    if (d.x != 0 || d.y != 0) return d;
  return {};
}

// The curve leaving the last point starts in `d`.
void leave(Polyline32& c, TessPt d) {
  if (!c.tan_out.empty()) c.tan_out.back() = d;
}

void finish(std::vector<Polyline32>& out, Polyline32& c) {
  if (c.closed) {
    while (c.pts.size() > 1 && c.pts.back() == c.pts.front()) {
      c.pts.pop_back();
      c.smooth.front() = c.smooth.front() && c.smooth.back();
      c.smooth.pop_back();
      c.tan_in.front() = c.tan_in.back();
      c.tan_in.pop_back();
      c.tan_out.pop_back();
    }
  }
  if (!c.pts.empty()) out.push_back(std::move(c));
  c = Polyline32{};
}

// The angle between the chord from `a` to `b` and the direction `d`; π when either is zero.
double chord_angle(TessPt a, TessPt b, TessPt d) {
  double cx = double(b.x) - a.x, cy = double(b.y) - a.y;
  double c = cx * d.y - cy * d.x, t = cx * d.x + cy * d.y;
  if ((cx == 0 && cy == 0) || (d.x == 0 && d.y == 0)) return 3.14159;
  return std::atan2(std::fabs(c), t);
}

// The parameters that refine a curve's first step of size `step` (ascending), halving it until
// the chord from the start leaves within `end_angle` of the start direction `d`. A chord shorter
// than 2^-13 of the coordinates' size is not made: its direction would be float rounding.
template <class At>
std::vector<double> end_refinement(const At& at, double step, TessPt d, double end_angle) {
  std::vector<double> ts;
  if (!(end_angle > 0)) return ts;
  const TessPt p0 = at(0.0);
  const double shortest = std::max(std::fabs(double(p0.x)), std::fabs(double(p0.y))) / 8192;
  for (double t = step; ts.size() < 24; t /= 2) {
    if (chord_angle(p0, at(t), d) <= end_angle) break;
    TessPt half = at(t / 2);
    if (std::hypot(double(half.x) - p0.x, double(half.y) - p0.y) < shortest) break;
    ts.push_back(t / 2);
  }
  std::reverse(ts.begin(), ts.end());
  return ts;
}

// Pushes the inner points of a curve flattened in `n` steps, with each end refined.
template <class At>
void push_curve(Polyline32& c, const At& at, uint32_t n, TessPt d0, TessPt d1, double end_angle) {
  const double step = 1.0 / n;
  for (double t : end_refinement(at, step, d0, end_angle)) push(c, at(t), true);
  for (uint32_t i = 1; i < n; ++i) push(c, at(double(i) / n), true);
  auto back = [&](double t) { return at(1 - t); };
  std::vector<double> tail = end_refinement(back, step, TessPt{-d1.x, -d1.y}, end_angle);
  for (size_t i = tail.size(); i-- > 0;) push(c, at(1 - tail[i]), true);
}

}  // namespace

std::vector<Contour32> tess_contours(const geom::Path& path, double tolerance) {
  std::vector<Contour32> out;
  for (Polyline32& p : tess_polylines(path, tolerance)) {
    Contour32& c = p.pts;
    while (c.size() > 1 && c.back() == c.front()) c.pop_back();
    if (c.size() >= 3) out.push_back(std::move(c));
  }
  return out;
}

std::vector<Polyline32> tess_polylines(const geom::Path& path, double tolerance,
                                       double end_angle) {
  const double tol = geom::usable_tolerance(tolerance);
  std::vector<Polyline32> out;
  Polyline32 line;
  Polyline32& cur = line;
  TessPt last;
  for (const geom::TessCmd& cmd : geom::to_tess_path(path).cmds) {
    if (auto* b = std::get_if<geom::TessCmd::Begin>(&cmd.v)) {
      finish(out, line);
      push(cur, last = b->at);
    } else if (auto* l = std::get_if<geom::TessCmd::Line>(&cmd.v)) {
      push(cur, last = l->to);
    } else if (auto* q = std::get_if<geom::TessCmd::Quad>(&cmd.v)) {
      uint32_t n = geom::curve_steps(dd2(last, q->ctrl, q->to), 0.25, tol);
      TessPt start = first_dir({minus(q->ctrl, last), minus(q->to, last)});
      TessPt end = first_dir({minus(q->to, q->ctrl), minus(q->to, last)});
      leave(cur, start);
      auto at = [&](double t) { return lerp_quad(last, q->ctrl, q->to, t); };
      push_curve(cur, at, n, start, end, end_angle);
      push(cur, q->to, false, end);
      last = q->to;
    } else if (auto* k = std::get_if<geom::TessCmd::Cubic>(&cmd.v)) {
      double dd = std::max(dd2(last, k->c1, k->c2), dd2(k->c1, k->c2, k->to));
      uint32_t n = geom::curve_steps(dd, 0.75, tol);
      TessPt start = first_dir({minus(k->c1, last), minus(k->c2, last), minus(k->to, last)});
      TessPt end = first_dir({minus(k->to, k->c2), minus(k->to, k->c1), minus(k->to, last)});
      leave(cur, start);
      auto at = [&](double t) { return lerp_cubic(last, k->c1, k->c2, k->to, t); };
      push_curve(cur, at, n, start, end, end_angle);
      push(cur, k->to, false, end);
      last = k->to;
    } else {
      line.closed = std::get<geom::TessCmd::End>(cmd.v).closed;
      finish(out, line);
    }
  }
  finish(out, line);
  return out;
}

}  // namespace pelm::engine::internal
