// A 2D affine transform in doubles: the transform every element, device and text placement of
// the CPU renderer is expressed in. It maps (x, y) to (a·x + c·y + e, b·x + d·y + f).
//
//   using pelm::soft::Affine;
//   Affine zoom{2, 0, 0, 2, 0, 0};
//   Affine shift{1, 0, 0, 1, 10, 5};
//   Affine both = shift.mul(zoom);          // zoom first, then shift
//   auto [x, y] = both.map(1, 1);           // (12, 7)
#pragma once

#include <optional>
#include <utility>

namespace pelm::soft {

struct Affine {
  double a = 1.0;
  double b = 0.0;
  double c = 0.0;
  double d = 1.0;
  double e = 0.0;
  double f = 0.0;

  static Affine identity() { return {}; }
  static Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }

  // This transform after `other`: `other` is applied first.
  Affine mul(const Affine& other) const;

  std::pair<double, double> map(double x, double y) const {
    return {a * x + c * y + e, b * x + d * y + f};
  }

  // The inverse; none when the determinant is zero or anything is not finite.
  std::optional<Affine> invert() const;

  friend bool operator==(const Affine&, const Affine&) = default;
};

}  // namespace pelm::soft
