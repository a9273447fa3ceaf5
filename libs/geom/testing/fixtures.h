// Test helpers shared by the geometry tests: random numbers in a range, the non-finite
// constants, and a one-line path.
//
//   base::SplitMix64 rng{7};
//   double x = testing::uniform(rng, -100, 100);
//   Path p = testing::line({0, 0}, {100, 0});
#pragma once

#include <limits>

#include "base/splitmix64.h"
#include "geom/path/path.h"

namespace pelm::geom::testing {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double INF = std::numeric_limits<double>::infinity();

// A uniformly distributed double in [lo, hi).
inline double uniform(base::SplitMix64& rng, double lo, double hi) {
  return lo + static_cast<double>(rng.next() >> 11) * 0x1.0p-53 * (hi - lo);
}

// A path of one line from a to b.
inline Path line(Pt a, Pt b) {
  Path p;
  p.move_to(a.x, a.y);
  p.line_to(b.x, b.y);
  return p;
}

}  // namespace pelm::geom::testing
