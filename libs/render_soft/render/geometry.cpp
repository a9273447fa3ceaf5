/*
 * Places elements and converts between their local space and device pixels. A layout placement
 * becomes a local transform, which is multiplied onto the parent's to give the world transform.
 * Boxes mapped through such a transform become either a generous pixel rectangle that surely
 * contains them or, when the edges fall on whole pixels, an exact one. Input without a usable
 * result gives none or an empty rectangle.
 */
#include "render_soft/render/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelm::soft {

namespace {

// Equal to 2^28, so even the distance between two opposite extremes, 2^29, fits an int32_t.
constexpr double LIMIT = 268435456.0;

bool finite(const Affine& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

int32_t clamp_edge(double v) {
  // NaN would pass through the clamp, and converting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -LIMIT, LIMIT));
}

}  // namespace

std::optional<DRect> DRect::of_local(const Affine& m, double x0, double y0, double x1, double y1) {
  const double inf = std::numeric_limits<double>::infinity();
  DRect r{inf, inf, -inf, -inf};
  const double xs[4] = {x0, x1, x1, x0};
  const double ys[4] = {y0, y0, y1, y1};
  // All four corners are mapped because a rotation can make any of them the extreme one. NaN
  // coordinates are ignored.
  for (int i = 0; i < 4; ++i) {
    auto [x, y] = m.map(xs[i], ys[i]);
    if (!std::isnan(x)) r.x0 = std::min(r.x0, x), r.x1 = std::max(r.x1, x);
    if (!std::isnan(y)) r.y0 = std::min(r.y0, y), r.y1 = std::max(r.y1, y);
  }
  if (!(r.x1 >= r.x0) || !(r.y1 >= r.y0)) return std::nullopt;
  return r;
}

DRect DRect::hull(const DRect& o) const {
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

Affine local_transform(const doc::layout::Placement& p, const doc::Element& el) {
  double rot = std::isfinite(p.rotation) ? std::fmod(p.rotation, 360.0) : 0.0;
  if (rot < 0) rot += 360.0;
  double cs = 1;
  double sn = 0;
  // Quarter turns use exact values: the computed sine of 180 degrees is not quite 0, and
  // pixel_rect would refuse the matrix.
  if (rot == 0) {
    cs = 1, sn = 0;
  } else if (rot == 90) {
    cs = 0, sn = 1;
  } else if (rot == 180) {
    cs = -1, sn = 0;
  } else if (rot == 270) {
    cs = 0, sn = -1;
  } else {
    cs = std::cos(rot * std::numbers::pi / 180.0);
    sn = std::sin(rot * std::numbers::pi / 180.0);
  }
  const double sx = el.flip && el.flip->first ? -1.0 : 1.0;
  const double sy = el.flip && el.flip->second ? -1.0 : 1.0;
  const double x = p.local.x, y = p.local.y, w = p.local.w, h = p.local.h;
  Affine m;
  m.a = sx * cs;
  m.b = sx * sn;
  m.c = -sy * sn;
  m.d = sy * cs;
  // Keeps the box's centre in place. A 20 × 20 box at (20, 20) turned by 90 degrees gets e = 30 +
  // 10 = 40 and f = 30 − 10 = 20.
  m.e = x + w / 2 - (m.a * w / 2 + m.c * h / 2);
  m.f = y + h / 2 - (m.b * w / 2 + m.d * h / 2);
  return m;
}

std::optional<Affine> world_of(const doc::layout::Layout& layout, const doc::Element& element,
                               const Affine& parent) {
  const doc::layout::Placement* p = layout.get(element.id);
  if (!p) return std::nullopt;
  Affine m = parent.mul(local_transform(*p, element));
  if (!finite(m)) return std::nullopt;
  return m;
}

raster::IntRect outward(const DRect& r) {
  if (!(r.x1 >= r.x0) || !(r.y1 >= r.y0)) return {};
  // Adds a pixel of margin before rounding outwards: 10.2 to 20.5 becomes 9 to 22.
  return {clamp_edge(std::floor(r.x0 - 1)), clamp_edge(std::floor(r.y0 - 1)),
          clamp_edge(std::ceil(r.x1 + 1)), clamp_edge(std::ceil(r.y1 + 1))};
}

std::optional<raster::IntRect> pixel_rect(const Affine& m, double w, double h) {
  if (m.b != 0 || m.c != 0 || !finite(m) || !(w > 0) || !(h > 0)) return std::nullopt;
  auto [ax, ay] = m.map(0, 0);
  auto [bx, by] = m.map(w, h);
  double v[4] = {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
  for (double& e : v) {
    const double r = std::round(e);
    // Accepts 12.0000004 as 12 and refuses 12.5; the negated test also refuses NaN.
    if (!(std::fabs(e - r) <= 1e-6) || std::fabs(r) > LIMIT) return std::nullopt;
    e = r;
  }
  raster::IntRect out{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                      static_cast<int32_t>(v[3])};
  if (out.is_empty()) return std::nullopt;
  return out;
}

std::optional<raster::Path> cover_quad(const Affine& m, const raster::IntRect& r) {
  // The corners go back through the inverse, so that filling the path under m covers the device
  // rectangle.
  const std::optional<Affine> inv = m.invert();
  if (!inv) return std::nullopt;
  const double xs[4] = {double(r.x0), double(r.x1), double(r.x1), double(r.x0)};
  const double ys[4] = {double(r.y0), double(r.y0), double(r.y1), double(r.y1)};
  raster::PathBuilder b;
  for (int i = 0; i < 4; ++i) {
    const auto [x, y] = inv->map(xs[i], ys[i]);
    if (i == 0)
      b.move_to(static_cast<float>(x), static_cast<float>(y));
    else
      b.line_to(static_cast<float>(x), static_cast<float>(y));
  }
  b.close();
  return b.finish();
}

}  // namespace pelm::soft
