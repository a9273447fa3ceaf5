// Flattening: a path's curves replaced by chords, subpath by subpath. The tolerance is the
// largest distance allowed between a curve and its chords, in the units the caller cares about;
// paths drawn under a zoom pass that zoom as the resolution scale, which divides the tolerance
// (a path drawn at 4× is flattened four times finer in its own units).
//
//   using namespace pelm::raster;
//   std::vector<Polyline> lines = flatten(path, FLATTEN_TOLERANCE, /*res_scale=*/zoom);
//   for (const Polyline& pl : lines) { ... pl.points ... pl.closed ... }
#pragma once

#include <vector>

#include "raster/path.h"

namespace pelm::raster {

// Default chord tolerance: a quarter of a device pixel.
inline constexpr float FLATTEN_TOLERANCE = 0.25f;

// The smallest resolution scale honoured; smaller, zero, negative or NaN scales become this.
inline constexpr float MIN_RES_SCALE = 0.01f;

// One flattened subpath. Consecutive points differ; a closed polyline does not repeat its first
// point at the end. A subpath whose segments all have zero length gives a single point.
struct Polyline {
  std::vector<Point> points;
  bool closed = false;

  friend bool operator==(const Polyline&, const Polyline&) = default;
};

// Flattens every subpath that holds a segment. Each curve is cut into equal parameter steps,
// as many as its chord error needs (at most 1024). A tolerance that is not positive and finite
// becomes FLATTEN_TOLERANCE.
//   A quadratic from (0,0) via (50,100) to (100,0) at tolerance 0.25 is cut into 15 chords.
std::vector<Polyline> flatten(const Path& path, float tolerance = FLATTEN_TOLERANCE,
                              float res_scale = 1.0f);

// The resolution scale as every call of this library uses it: at least MIN_RES_SCALE, NaN as
// MIN_RES_SCALE, and at most 1e6 (beyond that the curve step limit decides anyway).
float clamp_res_scale(float res_scale);

}  // namespace pelm::raster
