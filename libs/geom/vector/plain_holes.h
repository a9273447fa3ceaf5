// The quick test that lets a region with holes be filled by the even-odd rule without boolean
// operations: the outer loop and the hole loops, flattened, must be simple disjoint rings, every
// hole inside the outer ring and no hole inside another. The work is budgeted (64 pair tests per
// ring point plus 4096); a test that runs out of budget fails, and the caller takes the boolean
// route instead.
//
//   if (plain_holes(outer, holes, tol)) fill = combined_even_odd_path;
#pragma once

#include <vector>

#include "geom/path/path.h"

namespace pelm::geom {

bool plain_holes(const Path& outer, const std::vector<Path>& holes, double tolerance);

// The winding number of p with respect to the closed ring `ring`.
int winding(const std::vector<Pt>& ring, Pt p);

}  // namespace pelm::geom
