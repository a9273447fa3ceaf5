// Closed flattened contours in 32-bit floats, as the fill tessellator and the crossing check
// take them.
//
//   std::vector<Contour32> cs = tess_contours(path, 0.25);
#pragma once

#include <vector>

#include "geom/stroke/tess_path.h"

namespace pelm::engine::internal {

using Contour32 = std::vector<geom::TessPt>;

// Each subpath of `path` (after the tessellator conversion, which leaves out subpaths with
// coordinates beyond 1e12 or NaN) flattened at `tolerance`; curves are cut into the same
// equal parameter steps as path flattening. Contours of fewer than 3 points are dropped.
std::vector<Contour32> tess_contours(const geom::Path& path, double tolerance);

}  // namespace pelm::engine::internal
