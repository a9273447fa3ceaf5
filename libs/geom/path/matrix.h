// Affine matrices in the six-number form [a, b, c, d, e, f], mapping (x, y) to
// (a·x + c·y + e, b·x + d·y + f), with their product and inverse.
//
//   using namespace pelm::geom;
//   Matrix move = {1, 0, 0, 1, 10, 0}, scale = {2, 0, 0, 2, 0, 0};
//   Matrix m = mul(move, scale);                 // scale first, then move
//   Pt p = apply(m, {1, 1});                     // (12, 2)
//   std::optional<Matrix> back = invert(m);      // none for a singular matrix
#pragma once

#include <array>
#include <optional>

#include "geom/path/pt.h"

namespace pelm::geom {

using Matrix = std::array<double, 6>;

inline constexpr Matrix IDENTITY = {1, 0, 0, 1, 0, 0};

inline Pt apply(const Matrix& m, Pt p) {
  return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
}

// The product a·b: the transform that applies b first, then a.
Matrix mul(const Matrix& a, const Matrix& b);

// The inverse; none when the determinant is not finite or its magnitude is below 1e-12.
//   invert({1, 0, 0, 1e-13, 0, 0})  -> none
std::optional<Matrix> invert(const Matrix& m);

}  // namespace pelm::geom
