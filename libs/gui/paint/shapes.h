// Outlines of boxes for the painter: rounded rectangles with elliptical corners, radii scaled
// down where they would overlap (the larger of two neighbouring radii gives way proportionally,
// as every box model does), built as raster paths in device pixels.
//
//   std::optional<raster::Path> p = rounded_rect_path({0, 0, 20, 10}, Corners::all(4), 2.0f);
#pragma once

#include <optional>

#include "gui/element/geometry.h"
#include "raster/path.h"

namespace pelm::gui {

// Radii per corner, each with a horizontal and a vertical half-axis.
struct EllipticCorners {
  Point top_left;
  Point top_right;
  Point bottom_right;
  Point bottom_left;
};

// Circular radii made to fit the box (scaled uniformly so that neighbouring radii never sum
// past a side).
EllipticCorners fit_radii(const Bounds& box, const Corners& radii);

// The inner outline of a border: the box inset by the widths, each corner's half-axes reduced
// by the widths of the sides it joins (at least 0).
EllipticCorners inner_radii(const EllipticCorners& outer, const Edges& widths);

// Appends the outline of `box` with `radii`, scaled by `scale`, clockwise, to `b`.
void add_rounded_rect(raster::PathBuilder& b, const Bounds& box, const EllipticCorners& radii,
                      float scale);

std::optional<raster::Path> rounded_rect_path(const Bounds& box, const Corners& radii, float scale);

}  // namespace pelm::gui
