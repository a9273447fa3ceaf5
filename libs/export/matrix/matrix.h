// Affine helpers of the exporters: six numbers [a, b, c, d, e, f] mapping (x, y) to
// (a·x + c·y + e, b·x + d·y + f), and boxes [x0, y0, x1, y1].
//
//   std::optional<Box> b = map_bounds(m, {0, 0, w, h});   // none when not finite or inverted
#pragma once

#include <array>
#include <optional>

namespace pelm::exporter::matrix {

using Affine = std::array<double, 6>;
using Box = std::array<double, 4>;

inline constexpr Affine IDENTITY{1, 0, 0, 1, 0, 0};

// p ∘ l: `l` applied first, then `p`.
inline Affine mul(const Affine& p, const Affine& l) {
  return {p[0] * l[0] + p[2] * l[1],        p[1] * l[0] + p[3] * l[1],
          p[0] * l[2] + p[2] * l[3],        p[1] * l[2] + p[3] * l[3],
          p[0] * l[4] + p[2] * l[5] + p[4], p[1] * l[4] + p[3] * l[5] + p[5]};
}

inline double det(const Affine& m) { return m[0] * m[3] - m[1] * m[2]; }

// The inverse; none when the determinant is not finite or its magnitude is below 1e-12.
std::optional<Affine> invert(const Affine& m);

// The bounding box of the box's four corners through `m` (coordinates that are not numbers are
// passed over); none when a bound is not finite or the result is inverted.
std::optional<Box> map_bounds(const Affine& m, const Box& box);

bool finite(const Affine& m);

}  // namespace pelm::exporter::matrix
