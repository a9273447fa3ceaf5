// Test oracle: the tessellator's triangles for a set of contours under a winding rule. Boolean
// results are checked against the area and the pixels these triangles cover.
//
//   std::vector<Pt> tris = glu_triangles(contours, GLU_TESS_WINDING_ODD);  // 3 points each
#pragma once

#include <vector>

#include "geom/boolean/shapes.h"
#include "geom/path/path.h"

namespace pelm::geom::testing {

// Triangles (three points per triangle) covering where the winding number of `contours`
// satisfies `rule` (one of the tessellator's GLU_TESS_WINDING_* values).
std::vector<Pt> glu_triangles(const std::vector<const Contour*>& contours, int rule);

// The total area of the triangles.
double triangles_area(const std::vector<Pt>& tris);

// The triangles as one path, each wound the same way so that they add up under non-zero.
Path triangles_path(const std::vector<Pt>& tris);

}  // namespace pelm::geom::testing
