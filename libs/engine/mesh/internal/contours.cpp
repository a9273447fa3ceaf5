#include "engine/mesh/internal/contours.h"

#include <algorithm>
#include <cmath>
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

void push(Contour32& c, TessPt p) {
  if (c.empty() || !(c.back() == p)) c.push_back(p);
}

void finish(std::vector<Polyline32>& out, Polyline32& c) {
  if (c.closed)
    while (c.pts.size() > 1 && c.pts.back() == c.pts.front()) c.pts.pop_back();
  if (!c.pts.empty()) out.push_back(std::move(c));
  c = Polyline32{};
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

std::vector<Polyline32> tess_polylines(const geom::Path& path, double tolerance) {
  const double tol = geom::usable_tolerance(tolerance);
  std::vector<Polyline32> out;
  Polyline32 line;
  Contour32& cur = line.pts;
  TessPt last;
  for (const geom::TessCmd& cmd : geom::to_tess_path(path).cmds) {
    if (auto* b = std::get_if<geom::TessCmd::Begin>(&cmd.v)) {
      finish(out, line);
      push(cur, last = b->at);
    } else if (auto* l = std::get_if<geom::TessCmd::Line>(&cmd.v)) {
      push(cur, last = l->to);
    } else if (auto* q = std::get_if<geom::TessCmd::Quad>(&cmd.v)) {
      uint32_t n = geom::curve_steps(dd2(last, q->ctrl, q->to), 0.25, tol);
      for (uint32_t i = 1; i < n; ++i) push(cur, lerp_quad(last, q->ctrl, q->to, double(i) / n));
      push(cur, last = q->to);
    } else if (auto* k = std::get_if<geom::TessCmd::Cubic>(&cmd.v)) {
      double dd = std::max(dd2(last, k->c1, k->c2), dd2(k->c1, k->c2, k->to));
      uint32_t n = geom::curve_steps(dd, 0.75, tol);
      for (uint32_t i = 1; i < n; ++i)
        push(cur, lerp_cubic(last, k->c1, k->c2, k->to, double(i) / n));
      push(cur, last = k->to);
    } else {
      line.closed = std::get<geom::TessCmd::End>(cmd.v).closed;
      finish(out, line);
    }
  }
  finish(out, line);
  return out;
}

}  // namespace pelm::engine::internal
