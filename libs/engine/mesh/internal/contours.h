// Closed flattened contours in 32-bit floats, as the fill tessellator and the crossing check
// take them.
//
//   std::vector<Contour32> cs = tess_contours(path, 0.25);
#pragma once

#include <cstdint>
#include <vector>

#include "geom/stroke/tess_path.h"

namespace pelm::engine::internal {

using Contour32 = std::vector<geom::TessPt>;

// Each subpath of `path` (after the tessellator conversion, which leaves out subpaths with
// coordinates beyond 1e12 or NaN) flattened at `tolerance`; curves are cut into the same
// equal parameter steps as path flattening. Contours of fewer than 3 points are dropped.
std::vector<Contour32> tess_contours(const geom::Path& path, double tolerance);

// One flattened subpath as the stroker takes it: repeated points merged, and for a closed one
// the closing point that repeats the first left out.
struct Polyline32 {
  Contour32 pts;
  std::vector<uint8_t> smooth;  // per point: 1 inside a flattened curve, 0 at a corner
  // Per point: the true direction of the curve arriving at it and of the one leaving it,
  // (0, 0) where a line arrives or leaves (its chord is its direction).
  std::vector<geom::TessPt> tan_in, tan_out;
  bool closed = false;
};

// Each subpath of `path` (with the same conversion and flattening as `tess_contours`), open or
// closed, down to a lone point. With `end_angle` > 0 each curve's first and last steps are
// halved until the chord at either end leaves within `end_angle` (radians) of the curve's true
// direction there, so a stroke's rails meet the curve's end normal within the tolerance.
std::vector<Polyline32> tess_polylines(const geom::Path& path, double tolerance,
                                       double end_angle = 0);

}  // namespace pelm::engine::internal
