// Small vector helpers shared by the node editor, the fitter and the pencil.
//
//   double c = internal::cross({1, 0}, {0, 1});   // 1
//   Pt u = internal::unit_or_zero({3, 4});        // (0.6, 0.8); a zero vector stays zero
#pragma once

#include "geom/path/pt.h"

namespace pelm::geom::internal {

inline double cross(Pt a, Pt b) {
  return a.x * b.y - a.y * b.x;
}

inline bool is_zero(Pt p) {
  return p.x == 0 && p.y == 0;
}

inline Pt unit_or_zero(Pt v) {
  double l = v.len();
  return l > 0 ? v * (1 / l) : v;
}

}  // namespace pelm::geom::internal
