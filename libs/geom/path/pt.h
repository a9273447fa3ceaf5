// The point and vector type of all geometry: two 64-bit floats in element or page units, y
// growing downwards. Arithmetic is what curve code needs and nothing more.
//
//   using pelm::geom::Pt;
//   Pt a{0, 0}, b{3, 4};
//   double d = (b - a).len();          // 5
//   Pt mid = a + (b - a) * 0.5;        // (1.5, 2)
#pragma once

#include <array>
#include <cmath>

namespace pelm::geom {

struct Pt {
  double x = 0;
  double y = 0;

  // Euclidean length (hypot of the two components).
  double len() const { return std::hypot(x, y); }
  bool is_finite() const { return std::isfinite(x) && std::isfinite(y); }

  friend Pt operator+(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
  friend Pt operator-(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
  friend Pt operator*(Pt a, double k) { return {a.x * k, a.y * k}; }
  friend Pt operator*(double k, Pt a) { return {a.x * k, a.y * k}; }
  friend bool operator==(const Pt&, const Pt&) = default;
};

// An axis-aligned box [min_x, min_y, max_x, max_y].
using Box = std::array<double, 4>;

inline double dot(Pt a, Pt b) {
  return a.x * b.x + a.y * b.y;
}

}  // namespace pelm::geom
