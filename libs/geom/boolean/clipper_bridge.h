// The one bridge to the polygon boolean library. Contours go in as 64-bit points and come back
// as shapes (outer contour, then its holes) in the library's consistent orientation. The library
// works on integers: every call moves the contours to the centre of their common box and scales
// them by a power of two so that the larger side spans at most 2^30 units, which keeps any
// finite input exact enough and inside the library's fast range. Nothing thrown by the library
// leaves this file: a failed call gives empty shapes.
//
//   using namespace pelm::geom;
//   std::vector<const Contour*> subject = {&a, &b};
//   Shapes u = poly_overlay(subject, {}, PolyOp::SubjectOnly, FillRule::NonZero);
#pragma once

#include <cstdint>
#include <span>

#include "geom/boolean/shapes.h"

namespace pelm::geom {

enum class PolyOp : uint8_t {
  SubjectOnly,  // the subject's own area under the fill rule
  Intersect,    // subject and clip
  Difference,   // subject minus clip
};

// The area `op` describes, both contour sets read under `rule`. Contours with fewer than three
// points or a non-finite coordinate are left out.
Shapes poly_overlay(std::span<const Contour* const> subject, std::span<const Contour* const> clip,
                    PolyOp op, FillRule rule);

}  // namespace pelm::geom
