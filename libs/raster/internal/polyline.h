// Internal: a path's subpaths flattened into double-precision polylines for the stroker and the
// dasher. Each point remembers whether it is a corner (a vertex between two segments of the
// path, where the stroke's join applies) or a point inside a flattened curve; corners also keep
// the true tangents of the segments meeting there, so caps and joins can be set square to the
// curves rather than to their chords.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/internal/curve.h"
#include "raster/path.h"

namespace pelm::raster::internal {

struct Contour {
  std::vector<Vec2> points;     // no two consecutive points equal
  std::vector<uint8_t> corner;  // 1 where the point is a segment joint
  // Direction of the path arriving at / leaving each corner (not normalised; zero where there is
  // no segment on that side, and unused at points inside curves).
  std::vector<Vec2> tan_in;
  std::vector<Vec2> tan_out;
  bool closed = false;  // closed contours never repeat their first point at the end
};

// Flattens every subpath that has a segment. `tol` is the chord tolerance in path units;
// `half_width` > 0 adds steps so that offsets at that distance stay within `tol` too.
std::vector<Contour> contours_of(const Path& path, double tol, double half_width);

}  // namespace pelm::raster::internal
