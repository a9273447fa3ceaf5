// Polygon results of boolean work: shapes made of an outer contour followed by its holes, each
// contour an implicitly closed list of points. Outer contours and holes wind in opposite
// directions, so the contours of several results can be unioned under the non-zero rule and a
// result drawn back as a path fills correctly under that rule.
//
//   using namespace pelm::geom;
//   Shapes s = normalize(path, path_tolerance(path, 0.25));
//   for (const Shape& shape : s) { const Contour& outer = shape[0]; ... }
#pragma once

#include <cstdint>
#include <vector>

#include "geom/path/pt.h"

namespace pelm::geom {

using Contour = std::vector<Pt>;
// The outer boundary first, then its holes.
using Shape = std::vector<Contour>;
using Shapes = std::vector<Shape>;

// How the area of a contour set is read.
enum class FillRule : uint8_t { EvenOdd, NonZero };

// Twice the signed shoelace area of a contour, the last point joined back to the first.
double twice_signed_area(const Contour& c);

}  // namespace pelm::geom
