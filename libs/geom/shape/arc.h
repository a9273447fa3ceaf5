// Ellipse arcs and the outlines of ellipse elements: full ellipses, pies, open arcs, rings and
// ring sectors. Angles are in degrees, 0 pointing to +x and growing counter-clockwise on screen
// (y grows downwards); an arc's sweep is a percentage of a full turn, drawn clockwise.
//
//   using namespace pelm::geom;
//   Pt top = point(50, 50, 50, 50, 90);                          // (50, 0), exactly
//   Path p;
//   push_arc(p, /*move_first=*/true, 50, 50, 50, 50, 0, -90);     // a quarter, clockwise
//   std::optional<CircleGeom> pie = circle_geometry(doc::Arc{0, 25}, false, 100, 100, 0);
//   std::optional<CircleGeom> ring = circle_geometry(std::nullopt, true, 100, 100, 0.5);
#pragma once

#include <optional>

#include "doc/model/shape.h"
#include "geom/path/path.h"

namespace pelm::geom {

struct CircleGeom {
  Path stroke;               // the outline strokes follow
  std::optional<Path> fill;  // absent when the shape has no area (an open arc, a ring of ratio 1)
  bool open = false;         // true only for an open arc

  friend bool operator==(const CircleGeom&, const CircleGeom&) = default;
};

// The point at `degrees` on the ellipse with centre (cx, cy) and radii rx, ry. At 0, 90, 180 and
// 270 degrees (modulo 360) the point is exact.
Pt point(double cx, double cy, double rx, double ry, double degrees);

// Appends an elliptical arc from `start` to `end` degrees (decreasing angles run clockwise on
// screen), one cubic per quarter turn or less, after a move to its start when `move_first`.
// Nothing is appended when an angle is not finite or the span exceeds 4,096 quarter turns.
void push_arc(Path& path, bool move_first, double cx, double cy, double rx, double ry, double start,
              double end);

// The outline of an ellipse element of size w × h with an optional arc and ring ratio (used
// only when `ring` is set and the ratio is finite; NaN and negative ratios count as 0). None
// unless w and h are positive and finite, and for a sweep of 0 or less.
//   sweep 25 from start 0 ends at −90 degrees, the bottom centre; start 725 acts as 5;
//   a NaN sweep is a full ellipse; ratio 1 gives the bare outline (an open arc for a sweep)
std::optional<CircleGeom> circle_geometry(const std::optional<doc::Arc>& arc, bool ring, double w,
                                          double h, double ratio);

}  // namespace pelm::geom
