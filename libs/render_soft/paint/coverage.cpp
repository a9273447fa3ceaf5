#include "render_soft/paint/coverage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "render_soft/internal/bytes.h"

namespace pelm::soft {

namespace {

// One contour of the device path: its verbs and points (ranges into the whole path's arrays)
// and its vertical extent, control points included.
struct Contour {
  size_t verb0 = 0, verb1 = 0, point0 = 0;
  double y0 = INFINITY, y1 = -INFINITY;
};

double snap(double v) {
  return std::nearbyint(v * 256.0) / 256.0;
}

}  // namespace

void fill_coverage(const raster::MaskView& target, const raster::IntRect& rect,
                   const raster::Path& path, raster::FillRule rule, const Affine& m) {
  if (!std::isfinite(m.a) || !std::isfinite(m.b) || !std::isfinite(m.c) || !std::isfinite(m.d) ||
      !std::isfinite(m.e) || !std::isfinite(m.f))
    return;
  if (rect.is_empty() || target.width() != rect.width() || target.height() != rect.height()) return;
  // Device points on the 1/256 grid, in doubles (absolute device coordinates).
  const std::span<const raster::Point> src = path.points();
  std::vector<double> xs(src.size()), ys(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    const double x = src[i].x, y = src[i].y;
    xs[i] = snap(m.a * x + m.c * y + m.e);
    ys[i] = snap(m.b * x + m.d * y + m.f);
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return;
  }
  std::vector<Contour> contours;
  const std::span<const raster::Verb> verbs = path.verbs();
  size_t p = 0;
  for (size_t v = 0; v < verbs.size(); ++v) {
    if (verbs[v] == raster::Verb::Move || contours.empty()) contours.push_back({v, v, p});
    Contour& c = contours.back();
    const int n = raster::verb_points(verbs[v]);
    for (int k = 0; k < n; ++k, ++p) {
      c.y0 = std::min(c.y0, ys[p]);
      c.y1 = std::max(c.y1, ys[p]);
    }
    c.verb1 = v + 1;
  }
  const double dx = rect.x0;
  const auto width = static_cast<int32_t>(target.width());  // equal to rect.width()
  std::optional<raster::Mask> scratch;
  // Stripes on the absolute grid: the first starts at the grid row at or above rect.y0.
  const int64_t first =
      static_cast<int64_t>(std::floor(static_cast<double>(rect.y0) / STRIPE_ROWS)) * STRIPE_ROWS;
  for (int64_t top = first; top < rect.y1; top += STRIPE_ROWS) {
    const int64_t y0 = std::max<int64_t>(top, rect.y0),
                  y1 = std::min<int64_t>(top + STRIPE_ROWS, rect.y1);
    const double t = static_cast<double>(top);
    raster::PathBuilder b;
    bool any = false;
    for (const Contour& c : contours) {
      if (c.y1 <= t || c.y0 >= t + STRIPE_ROWS) continue;  // adds no winding to these rows
      size_t q = c.point0;
      for (size_t v = c.verb0; v < c.verb1; ++v) {
        auto pt = [&](size_t i) {
          return raster::Point{static_cast<float>(xs[i] - dx), static_cast<float>(ys[i] - t)};
        };
        switch (verbs[v]) {
          case raster::Verb::Move:
            b.move_to(pt(q).x, pt(q).y);
            break;
          case raster::Verb::Line:
            b.line_to(pt(q).x, pt(q).y);
            break;
          case raster::Verb::Quad:
            b.quad_to(pt(q).x, pt(q).y, pt(q + 1).x, pt(q + 1).y);
            break;
          case raster::Verb::Cubic:
            b.cubic_to(pt(q).x, pt(q).y, pt(q + 1).x, pt(q + 1).y, pt(q + 2).x, pt(q + 2).y);
            break;
          case raster::Verb::Close:
            b.close();
            break;
        }
        q += static_cast<size_t>(raster::verb_points(verbs[v]));
      }
      any = true;
    }
    if (!any) continue;
    std::optional<raster::Path> stripe = b.finish();
    if (!stripe) continue;
    // A whole stripe is filled in place; a stripe cut by the mask's top or bottom row is filled
    // whole into scratch rows and only its rows inside the mask are copied, so the rasteriser
    // never clips an edge at a row that depends on where the mask begins.
    const auto r0 = static_cast<int32_t>(y0 - rect.y0), r1 = static_cast<int32_t>(y1 - rect.y0);
    if (y0 == top && y1 == top + STRIPE_ROWS) {
      if (auto window = target.sub_view({0, r0, width, r1}))
        raster::fill_path(*window, *stripe, rule, {});
      continue;
    }
    if (!scratch) scratch = raster::Mask::create(width, STRIPE_ROWS);
    if (!scratch) return;
    scratch->view().fill(0);
    raster::fill_path(scratch->view(), *stripe, rule, {});
    for (int32_t r = r0; r < r1; ++r) {
      const auto from = scratch->row(static_cast<int32_t>(y0 - top) + (r - r0));
      // Added as the rasteriser adds coverage (m + c − m·c/255), so several paths make a union.
      uint8_t* to = target.row(r).data();
      for (size_t i = 0; i < from.size(); ++i)
        to[i] = static_cast<uint8_t>(to[i] + from[i] - internal::mul255(to[i], from[i]));
    }
  }
}

std::optional<Clip> clip_inside(const Clip* parent, const raster::IntRect& region,
                                const raster::Path& path, const Affine& m) {
  const std::optional<raster::IntRect> d = dev_bounds(path, m);
  if (!d) return std::nullopt;
  const raster::IntRect dirty = d->intersect(region);
  const raster::IntRect rect = dirty.intersect(parent ? parent->rect : region);
  if (rect.is_empty()) return std::nullopt;
  const auto side = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX));
  };
  std::optional<raster::Mask> mask =
      raster::Mask::create(side(region.width()), side(region.height()));
  if (!mask) return std::nullopt;
  std::optional<raster::MaskView> window = mask->view().sub_view(
      {dirty.x0 - region.x0, dirty.y0 - region.y0, dirty.x1 - region.x0, dirty.y1 - region.y0});
  if (!window) return std::nullopt;
  fill_coverage(*window, dirty, path, raster::FillRule::NonZero, m);
  return Clip::from_mask(parent, region, std::move(*mask), dirty, rect);
}

}  // namespace pelm::soft
