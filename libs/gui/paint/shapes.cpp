/*
 * Builds rounded-rectangle outlines for the rasteriser. Radii are first fitted to the box in
 * unscaled units, then multiplied by the scale together with the box as the contour is emitted.
 * Inner radii are derived from fitted outer ones and may differ per axis, hence the elliptic
 * corners.
 */
#include "gui/paint/shapes.h"

#include <algorithm>

namespace pelm::gui {

namespace {
// Control-point distance, as a fraction of the radius, at which one cubic approximates a quarter
// ellipse.
constexpr float KAPPA = 0.5522847498f;
}

// One factor shrinks all four corners, so their proportions survive: radii of 15 in a 60 × 20 box
// give 20 / 30, hence 10 each.
EllipticCorners fit_radii(const Bounds& box, const Corners& r) {
  float f = 1;
  auto limit = [&](float a, float b, float side) {
    // The second test avoids dividing by zero when the side is negative and both radii are zero.
    if (a + b > side && a + b > 0) f = std::min(f, side / (a + b));
  };
  limit(r.top_left, r.top_right, box.w);
  limit(r.bottom_left, r.bottom_right, box.w);
  limit(r.top_left, r.bottom_left, box.h);
  limit(r.top_right, r.bottom_right, box.h);
  // A negative side would otherwise turn the radii negative.
  f = std::max(f, 0.0f);
  return {{r.top_left * f, r.top_left * f},
          {r.top_right * f, r.top_right * f},
          {r.bottom_right * f, r.bottom_right * f},
          {r.bottom_left * f, r.bottom_left * f}};
}

// Each axis loses its own border width: radius 10 with left 3 and top 1 becomes 7 × 9.
EllipticCorners inner_radii(const EllipticCorners& o, const Edges& w) {
  auto shrink = [](Point p, float wx, float wy) {
    return Point{std::max(p.x - wx, 0.0f), std::max(p.y - wy, 0.0f)};
  };
  return {shrink(o.top_left, w.left, w.top), shrink(o.top_right, w.right, w.top),
          shrink(o.bottom_right, w.right, w.bottom), shrink(o.bottom_left, w.left, w.bottom)};
}

// Appends one closed contour, clockwise with y down. Radii must already fit the box, since nothing
// here stops neighbouring corners from overlapping.
void add_rounded_rect(raster::PathBuilder& b, const Bounds& box, const EllipticCorners& r,
                      float s) {
  float x0 = box.x * s, y0 = box.y * s, x1 = box.right() * s, y1 = box.bottom() * s;
  Point tl{r.top_left.x * s, r.top_left.y * s}, tr{r.top_right.x * s, r.top_right.y * s};
  Point br{r.bottom_right.x * s, r.bottom_right.y * s},
      bl{r.bottom_left.x * s, r.bottom_left.y * s};
  b.move_to(x0 + tl.x, y0);
  b.line_to(x1 - tr.x, y0);
  if (tr.x > 0 && tr.y > 0) {
    b.cubic_to(x1 - tr.x + tr.x * KAPPA, y0, x1, y0 + tr.y - tr.y * KAPPA, x1, y0 + tr.y);
  }
  b.line_to(x1, y1 - br.y);
  if (br.x > 0 && br.y > 0) {
    b.cubic_to(x1, y1 - br.y + br.y * KAPPA, x1 - br.x + br.x * KAPPA, y1, x1 - br.x, y1);
  }
  b.line_to(x0 + bl.x, y1);
  if (bl.x > 0 && bl.y > 0) {
    b.cubic_to(x0 + bl.x - bl.x * KAPPA, y1, x0, y1 - bl.y + bl.y * KAPPA, x0, y1 - bl.y);
  }
  b.line_to(x0, y0 + tl.y);
  if (tl.x > 0 && tl.y > 0) {
    b.cubic_to(x0, y0 + tl.y - tl.y * KAPPA, x0 + tl.x - tl.x * KAPPA, y0, x0 + tl.x, y0);
  }
  b.close();
}

std::optional<raster::Path> rounded_rect_path(const Bounds& box, const Corners& radii,
                                              float scale) {
  raster::PathBuilder b;
  add_rounded_rect(b, box, fit_radii(box, radii), scale);
  return b.finish();
}

}  // namespace pelm::gui
