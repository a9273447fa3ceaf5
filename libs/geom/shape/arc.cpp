/*
 * Builds ellipse arcs and outlines out of cubics. circle_geometry lets ellipse_path reject bad
 * sizes, normalises sweep, start and ratio, then hands over to full_ellipse or partial, which
 * trace what they add with push_arc. Outlines sit in a box with its corner at the origin, so their
 * centre is (rx, ry). Since y grows downwards, sines are subtracted from the centre.
 */
#include "geom/shape/arc.h"

#include <cmath>

#include "geom/internal/curve.h"
#include "geom/shape/shapes.h"

namespace pelm::geom {

namespace {

// Spans beyond this many quarter turns append nothing (no caller passes more than one turn).
constexpr double MAX_QUARTERS = 4096;

struct CosSin {
  double c, s;
};

// Cosine and sine of an angle in degrees, exact at the four axis directions.
CosSin cos_sin(double degrees) {
  // fmod keeps the sign, so −90 is lifted to 270 and meets an exact case below; std::cos would
  // leave a tiny residue there instead of 0.
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  if (r == 0) return {1, 0};
  if (r == 90) return {0, 1};
  if (r == 180) return {-1, 0};
  if (r == 270) return {0, -1};
  return {std::cos(degrees * internal::DEG_TO_RAD), std::sin(degrees * internal::DEG_TO_RAD)};
}

}  // namespace

Pt point(double cx, double cy, double rx, double ry, double degrees) {
  const CosSin a = cos_sin(degrees);
  return {cx + rx * a.c, cy - ry * a.s};
}

void push_arc(Path& path, bool move_first, double cx, double cy, double rx, double ry, double start,
              double end) {
  if (!std::isfinite(start) || !std::isfinite(end)) return;
  const double quarters = std::ceil(std::fabs(end - start) / 90.0);
  // Two finite angles can still differ by infinity. The negated test stops that before the cast to
  // int, and before the move, so the path stays untouched.
  if (!(quarters <= MAX_QUARTERS)) return;
  if (move_first) {
    const Pt p = point(cx, cy, rx, ry, start);
    path.move_to(p.x, p.y);
  }
  // Equal angles give 0 quarters but still append one cubic; a span of 91 gives two of 45.5
  // degrees.
  const int n = std::max(1, static_cast<int>(quarters));
  const double step = (end - start) / n;
  for (int i = 0; i < n; ++i) {
    const double a0 = start + step * i;
    // The last piece takes `end` itself, so rounding in `step` cannot miss an exact axis point.
    const double a1 = i + 1 == n ? end : a0 + step;
    // Handle length on a unit circle, about 0.5523 for a quarter turn. It is negative for
    // decreasing angles, which turns both handles to the clockwise side.
    const double h = 4.0 / 3.0 * std::tan((a1 - a0) * internal::DEG_TO_RAD / 4);
    const CosSin c0 = cos_sin(a0), c1 = cos_sin(a1);
    path.cubic_to(cx + rx * c0.c - rx * h * c0.s, cy - ry * c0.s - ry * h * c0.c,
                  cx + rx * c1.c + rx * h * c1.s, cy - ry * c1.s + ry * h * c1.c, cx + rx * c1.c,
                  cy - ry * c1.s);
  }
}

namespace {

CircleGeom full_ellipse(Path e, bool ring, double ratio, double rx, double ry) {
  if (ring && ratio >= 1) return {std::move(e), std::nullopt, false};
  if (ring && ratio > 0) {
    // The inner ellipse runs counter-clockwise, against the outer one, so the non-zero rule
    // leaves the hole.
    push_arc(e, true, rx, ry, ratio * rx, ratio * ry, 0, 360);
    e.close();
  }
  return {e, e, false};
}

CircleGeom partial(bool ring, double ratio, double rx, double ry, double a, double z) {
  Path p;
  if (ring && ratio >= 1) {
    push_arc(p, true, rx, ry, rx, ry, a, z);
    return {std::move(p), std::nullopt, true};
  }
  if (ring && ratio > 0) {
    push_arc(p, true, rx, ry, rx, ry, a, z);
    const Pt inner = point(rx, ry, ratio * rx, ratio * ry, z);
    p.line_to(inner.x, inner.y);
    // Runs back from z to a, so the outer arc, the inner arc and the two straight sides form one
    // loop.
    push_arc(p, false, rx, ry, ratio * rx, ratio * ry, z, a);
    p.close();
    return {p, p, false};
  }
  p.move_to(rx, ry);
  const Pt edge = point(rx, ry, rx, ry, a);
  p.line_to(edge.x, edge.y);
  push_arc(p, false, rx, ry, rx, ry, a, z);
  p.close();
  return {p, p, false};
}

}  // namespace

std::optional<CircleGeom> circle_geometry(const std::optional<doc::Arc>& arc, bool ring, double w,
                                          double h, double ratio) {
  std::optional<Path> e = ellipse_path(w, h);
  if (!e) return std::nullopt;
  const double rx = w / 2, ry = h / 2;
  const bool has_ring = ring && std::isfinite(ratio);
  const double r = ratio > 0 ? ratio : 0.0;  // NaN counts as 0
  if (!arc) return full_ellipse(std::move(*e), has_ring, r, rx, ry);
  const double sweep = std::isfinite(arc->sweep) ? arc->sweep : 100.0;
  if (!(sweep > 0)) return std::nullopt;
  if (sweep >= 100) return full_ellipse(std::move(*e), has_ring, r, rx, ry);
  double start = 0;
  if (std::isfinite(arc->start)) {
    start = std::fmod(arc->start, 360.0);
    if (start < 0) start += 360.0;
    // A tiny negative start such as −1e-20 rounds to exactly 360 in the addition above.
    if (start >= 360.0) start = 0;
  }
  return partial(has_ring, r, rx, ry, start, start - 3.6 * sweep);
}

}  // namespace pelm::geom
