// Internal: the nearest-point distance of `Cubic::nearest`, skipped when it cannot exceed a
// floor. Callers that only need a largest distance over many points use it to avoid the Newton
// refinement for points that cannot raise it.
//
//   double worst = 0;
//   for (Pt p : pts)
//     if (auto d = internal::nearest_beyond(c, p, worst)) worst = std::fmax(worst, *d);
#pragma once

#include <optional>

#include "geom/path/cubic.h"

namespace pelm::geom::internal {

// Exactly `c.nearest(p).second`, or none when that distance is surely at most `floor`.
std::optional<double> nearest_beyond(const Cubic& c, Pt p, double floor);

}  // namespace pelm::geom::internal
