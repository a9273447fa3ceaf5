// Box and ellipse outlines: corner radii fitted to a box, rounded boxes, ellipses, and the ring
// a stroke with a width per side covers on a rounded box. Paths are in the element's own
// coordinates, the box spanning (0, 0) to (w, h), and run clockwise on screen (y down).
//
//   using namespace pelm::geom;
//   Radii r = fit_radii({60, 60, 0, 0}, 100, 40);         // {40, 40, 0, 0}
//   std::optional<Path> box = box_path({8, 8, 8, 8}, 120, 40);
//   std::optional<Path> oval = ellipse_path(120, 40);
//   Path ring = per_side_ring(r, {4, 0, 4, 0}, doc::StrokePos::Inside, 100, 40);  // even-odd
#pragma once

#include <array>
#include <optional>

#include "doc/model/paint.h"
#include "geom/path/path.h"

namespace pelm::geom {

// Corner radii: top-left, top-right, bottom-right, bottom-left.
using Radii = std::array<double, 4>;
// Stroke widths per side: top, right, bottom, left.
using SideWidths = std::array<double, 4>;

// The quarter-circle handle factor (the double nearest 4/3·(√2 − 1)).
inline constexpr double CIRCLE_K = 0.5522847498307935;

// Radii that fit a w × h box: negative or non-finite radii become 0, then all four are scaled
// by one factor so that no edge's two radii add up to more than its length. Radii that fit come
// back unchanged.
Radii fit_radii(const Radii& radii, double w, double h);

// Appends a closed rounded box at (x, y) of size w × h with the radii as given, starting on the
// top edge; each corner's curve only where its radius is positive.
void push_box(Path& path, const Radii& radii, double x, double y, double w, double h);

// A rounded box with fitted radii; none when w or h is negative or not finite (0 is accepted).
std::optional<Path> box_path(const Radii& radii, double w, double h);

// The ellipse filling the w × h box: four cubics from the top centre; none unless both sides are
// positive and finite.
std::optional<Path> ellipse_path(double w, double h);

// The area a stroke with widths per side covers on a rounded box: the outer and the inner
// rounded box filled even-odd (the inner one only when it has area). Negative or non-finite
// widths count as 0; a negative or non-finite size gives an empty path.
Path per_side_ring(const Radii& radii, const SideWidths& widths, doc::StrokePos pos, double w,
                   double h);

}  // namespace pelm::geom
