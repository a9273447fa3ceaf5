// Internal: the nearest-point search behind `Cubic::nearest`, set up once per curve. Callers
// that measure many points against one curve reuse its 33 curve samples, and callers that only
// need a largest distance skip the Newton refinement for points that cannot raise it.
//
//   internal::NearestSearch search(c);
//   double worst = 0;
//   for (Pt p : pts)
//     if (auto d = search.beyond(p, worst)) worst = std::fmax(worst, *d);
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "geom/internal/curve.h"
#include "geom/path/cubic.h"

namespace pelm::geom::internal {

class NearestSearch {
 public:
  explicit NearestSearch(const Cubic& c);

  // Exactly `c.nearest(p)`: (t, distance).
  std::pair<double, double> nearest(Pt p) const;
  // Exactly `c.nearest(p).second`, or none when that distance is surely at most `floor`.
  std::optional<double> beyond(Pt p, double floor) const;

 private:
  using Seeds = std::array<double, 3>;  // the parameters of the three nearest samples
  Seeds seeds(Pt p) const;
  void refine(const Seeds& s, Pt p, double& best_t, double& best_d) const;

  Cubic c_;
  PowerCubic pc_;
  bool line_;  // controls on the ends: the straight segment between them
  std::array<Pt, 33> samples_{};
};

}  // namespace pelm::geom::internal
