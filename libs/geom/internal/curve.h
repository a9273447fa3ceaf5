// Internal: evaluation and splitting of quadratic and cubic Béziers, shared by flattening,
// curve bounds, nearest points, trimming and connector routing.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "geom/path/pt.h"

namespace pelm::geom::internal {

// Degrees to radians.
inline constexpr double DEG_TO_RAD = 0.017453292519943295;

inline Pt quad_at(Pt p0, Pt c, Pt p1, double t) {
  const double u = 1 - t;
  return p0 * (u * u) + c * (2 * t * u) + p1 * (t * t);
}

inline Pt cubic_at(Pt p0, Pt c1, Pt c2, Pt p1, double t) {
  const double u = 1 - t;
  return p0 * (u * u * u) + c1 * (3 * t * u * u) + c2 * (3 * t * t * u) + p1 * (t * t * t);
}

// A cubic in power form, a·t³ + b·t² + c·t + d, for evaluating many parameters cheaply (the
// Bernstein form above is exact at both ends; this one may differ from it in the last bits).
struct PowerCubic {
  Pt a, b, c, d;

  PowerCubic(Pt p0, Pt c1, Pt c2, Pt p1)
      : a(p1 - p0 + (c1 - c2) * 3), b((p0 - c1 * 2 + c2) * 3), c((c1 - p0) * 3), d(p0) {}

  Pt at(double t) const {
    return {((a.x * t + b.x) * t + c.x) * t + d.x, ((a.y * t + b.y) * t + c.y) * t + d.y};
  }
  // First and second derivative.
  Pt d1(double t) const {
    return {(3 * a.x * t + 2 * b.x) * t + c.x, (3 * a.y * t + 2 * b.y) * t + c.y};
  }
  Pt d2(double t) const { return {6 * a.x * t + 2 * b.x, 6 * a.y * t + 2 * b.y}; }
};

// The length of v: a square root of the squared length, or hypot where squaring would overflow
// or lose the value. Faster than Pt::len on the hot paths, equal to it within rounding.
inline double fast_len(Pt v) {
  const double s = v.x * v.x + v.y * v.y;
  return s > 1e-200 && s < 1e300 ? std::sqrt(s) : v.len();
}

inline Pt lerp(Pt a, Pt b, double t) {
  return a + (b - a) * t;
}

// The first part (parameters 0 … t) of a cubic, by de Casteljau: controls and end.
struct CubicPart {
  Pt c1, c2, to;
};
inline CubicPart cubic_head(Pt p0, Pt c1, Pt c2, Pt p1, double t) {
  const Pt a = lerp(p0, c1, t), b = lerp(c1, c2, t), c = lerp(c2, p1, t);
  const Pt d = lerp(a, b, t), e = lerp(b, c, t);
  return {a, d, lerp(d, e, t)};
}

// The first part of a quadratic: control and end.
struct QuadPart {
  Pt ctrl, to;
};
inline QuadPart quad_head(Pt p0, Pt c, Pt p1, double t) {
  const Pt a = lerp(p0, c, t), b = lerp(c, p1, t);
  return {a, lerp(a, b, t)};
}

// A double as a 32-bit float without undefined behaviour: finite values beyond the float range
// saturate, infinities and NaN pass through.
inline float to_f32(double v) {
  constexpr double MAX = std::numeric_limits<float>::max();
  if (v > MAX && std::isfinite(v)) return std::numeric_limits<float>::max();
  if (v < -MAX && std::isfinite(v)) return -std::numeric_limits<float>::max();
  return static_cast<float>(v);
}

// True when `v` is finite and fits a 32-bit float.
inline bool fits_f32(double v) {
  return std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max());
}

}  // namespace pelm::geom::internal
