// The one zoom rule of the canvas tools and everything they call: a camera zoom that is not a
// finite, positive, normal number counts as 1, so no screen tolerance divided by it becomes
// infinite or zero.
//
//   internal::effective_zoom(4)       // 4
//   internal::effective_zoom(1e-310)  // 1: subnormal
#pragma once

#include <cmath>

namespace pelm::editor::internal {

inline double effective_zoom(double zoom) {
  return std::isfinite(zoom) && zoom > 0 && std::isnormal(zoom) ? zoom : 1.0;
}

}  // namespace pelm::editor::internal
