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
#include <vector>

#include "gui/element/geometry.h"
#include "gui/paint/shapes.h"
#include "raster/geometry.h"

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
  // The pixels the box touches.
  raster::IntRect device_rect() const;
  // What the coverage depends on, relative to the pixel (ox, oy): equal keys give equal
  // coverage at equal offsets from their origins.
  std::array<double, 12> key(int32_t ox, int32_t oy) const;

 private:
  struct Corner {
    double x0, y0, x1, y1;  // the corner square
    double cx, cy;          // the ellipse's centre
    double rx, ry;
  };
  double x0_, y0_, x1_, y1_;
  std::array<Corner, 4> corners_{};  // top left, top right, bottom right, bottom left
};

// The coverage of a box (and of its border's inner outline) at every pixel of the box's device
// rectangle, kept for boxes that differ only by whole pixels: the rows of a list, badges, grid
// cells. Values are those of `BoxCoverage::at`, so cached and computed pixels agree.
class CoverageCache {
 public:
  struct Tile {
    raster::IntRect rect;
    std::vector<float> outer, inner;  // row by row over `rect`
  };
  // The tile of `outer` with `inner` (null: no border), or null for boxes larger than caching
  // pays for.
  const Tile* find(const BoxCoverage& outer, const BoxCoverage* inner);

 private:
  struct Entry {
    std::array<double, 24> key;
    bool has_inner;
    Tile tile;
  };
  std::vector<Entry> entries_;
  size_t next_ = 0;
};

}  // namespace pelm::gui
