// Exact-area coverage of an axis-aligned box with elliptical corners, pixel by pixel, without a
// coverage mask: the straight parts are the overlap of the pixel with the box, and each corner
// takes away the part of its corner square that lies outside the ellipse, integrated in closed
// form. Each pixel's value depends only on the box and the pixel, so a region painted alone
// gets the same values as a render of the whole target.
//
//   BoxCoverage c(Bounds{10, 10, 68, 32}, fit_radii(box, Corners::all(4)), 2.0f);
//   auto [l, r] = c.full_span(y);      // pixels [l, r) of row y are fully inside
//   float edge = c.at(l - 1, y);       // 0..1
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "gui/element/geometry.h"
#include "gui/paint/shapes.h"

namespace pelm::gui {

class BoxCoverage {
 public:
  // `box` and `radii` in points (radii already fitted), drawn at `scale`.
  BoxCoverage(const Bounds& box, const EllipticCorners& radii, float scale);

  // The covered fraction of pixel (x, y), 0..1.
  float at(int32_t x, int32_t y) const;
  // The pixels [first, second) of row y that the box covers fully (first >= second: none).
  std::pair<int32_t, int32_t> full_span(int32_t y) const;
  bool empty() const { return !(x1_ > x0_ && y1_ > y0_); }

 private:
  struct Corner {
    double x0, y0, x1, y1;  // the corner square
    double cx, cy;          // the ellipse's centre
    double rx, ry;
  };
  double x0_, y0_, x1_, y1_;
  std::array<Corner, 4> corners_{};  // top left, top right, bottom right, bottom left
};

}  // namespace pelm::gui
