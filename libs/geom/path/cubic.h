// A single cubic Bézier curve with its tight bounds, the nearest point to a given point, and
// even sampling. The node editor and hit tests use it on one segment at a time.
//
//   using namespace pelm::geom;
//   Cubic c{{0, 0}, {0, 100}, {100, 100}, {100, 0}};
//   Box b = c.bounds();                      // [0, 0, 100, 75]: the curve, not its controls
//   auto [t, dist] = c.nearest({50, 90});    // t = 0.5, dist = 15
//   std::vector<Pt> pts = c.sample(48);      // 49 points, t = 0, 1/48, …, 1
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "geom/path/pt.h"

namespace pelm::geom {

struct Cubic {
  Pt p0;  // start
  Pt p1;  // first control
  Pt p2;  // second control
  Pt p3;  // end

  // The point at parameter t.
  Pt at(double t) const;

  // The box of the curve itself: the ends widened by every interior extreme of each axis.
  Box bounds() const;

  // The parameter of the curve point nearest to `p`, and its distance: the best of 33 samples,
  // refined by Newton steps from the three nearest. A cubic whose controls sit on its ends is
  // treated as the straight segment between them.
  std::pair<double, double> nearest(Pt p) const;

  // The n + 1 points at t = i/n, i = 0 … n (none for n = 0).
  std::vector<Pt> sample(size_t n) const;

  friend bool operator==(const Cubic&, const Cubic&) = default;
};

}  // namespace pelm::geom
