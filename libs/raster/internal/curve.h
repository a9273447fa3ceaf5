// Internal: curve subdivision shared by flattening, the stroker, the dasher and the filler.
// Curves are cut at equal parameter steps; the step count bounds the distance between the curve
// and its chords by the tolerance (for a quadratic the chord error over a step h is
// |P0 - 2C + P1|·h²/4, for a cubic at most 0.75·max second difference·h²).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pelm::raster::internal {

// Curves are never cut into more pieces than this, so no input makes flattening run away.
inline constexpr int MAX_CURVE_STEPS = 1024;

struct Vec2 {
  double x = 0.0;
  double y = 0.0;
};

inline Vec2 operator+(Vec2 a, Vec2 b) {
  return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
  return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(Vec2 a, double s) {
  return {a.x * s, a.y * s};
}
inline double dot(Vec2 a, Vec2 b) {
  return a.x * b.x + a.y * b.y;
}
inline double cross(Vec2 a, Vec2 b) {
  return a.x * b.y - a.y * b.x;
}
inline double length(Vec2 a) {
  return std::hypot(a.x, a.y);
}
inline bool operator==(Vec2 a, Vec2 b) {
  return a.x == b.x && a.y == b.y;
}

// Steps from a measure k = (second difference)·factor / tolerance: ceil(sqrt(k)) in 1..MAX.
inline int steps_for(double k) {
  if (!(k > 1.0)) return 1;  // also catches NaN
  const double n = std::ceil(std::sqrt(k));
  return n >= MAX_CURVE_STEPS ? MAX_CURVE_STEPS : static_cast<int>(n);
}

inline int quad_steps(Vec2 p0, Vec2 c, Vec2 p1, double tol) {
  return steps_for(length(p0 - c * 2.0 + p1) * 0.25 / tol);
}

inline int cubic_steps(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p1, double tol) {
  const double dd = std::max(length(p0 - c1 * 2.0 + c2), length(c1 - c2 * 2.0 + p1));
  return steps_for(dd * 0.75 / tol);
}

// Angle between two legs (0 when either has no length).
inline double leg_turn(Vec2 a, Vec2 b) {
  if ((a.x == 0 && a.y == 0) || (b.x == 0 && b.y == 0)) return 0.0;
  return std::atan2(std::fabs(cross(a, b)), dot(a, b));
}

// Total turning of a cubic's control polygon, skipping legs of zero length. It bounds the
// turning of the curve; past half a turn a cubic may loop or double back.
inline double control_turn(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p1) {
  const Vec2 legs[3] = {c1 - p0, c2 - c1, p1 - c2};
  double turn = 0.0;
  const Vec2* prev = nullptr;
  for (const Vec2& leg : legs) {
    if (leg.x == 0 && leg.y == 0) continue;
    if (prev) turn += leg_turn(*prev, leg);
    prev = &leg;
  }
  return turn;
}

// Extra steps so that the offset of a curve at distance `half_width` stays within `tol`: each
// step may turn by at most 2·acos(1 - tol / half_width). The turning of the control polygon
// bounds the turning of the curve.
inline int offset_steps(double turn, double half_width, double tol) {
  if (!(half_width > tol) || !(turn > 0.0)) return 1;
  const double max_step = 2.0 * std::acos(1.0 - tol / half_width);
  return steps_for((turn / max_step) * (turn / max_step));
}

// Calls emit(point) for the points at t = i/n, i = 1..n; the last one is exactly p1.
template <class Emit>
void emit_quad(Vec2 p0, Vec2 c, Vec2 p1, int n, Emit&& emit) {
  const double inv = 1.0 / n;
  for (int i = 1; i < n; ++i) {
    const double t = i * inv, u = 1.0 - t;
    emit(Vec2{u * u * p0.x + 2 * t * u * c.x + t * t * p1.x,
              u * u * p0.y + 2 * t * u * c.y + t * t * p1.y});
  }
  emit(p1);
}

template <class Emit>
void emit_cubic(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p1, int n, Emit&& emit) {
  const double inv = 1.0 / n;
  for (int i = 1; i < n; ++i) {
    const double t = i * inv, u = 1.0 - t;
    const double a = u * u * u, b = 3 * t * u * u, cc = 3 * t * t * u, d = t * t * t;
    emit(Vec2{a * p0.x + b * c1.x + cc * c2.x + d * p1.x,
              a * p0.y + b * c1.y + cc * c2.y + d * p1.y});
  }
  emit(p1);
}

}  // namespace pelm::raster::internal
