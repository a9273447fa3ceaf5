#include "geom/path/cubic.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "geom/internal/curve.h"
#include "geom/internal/nearest.h"

namespace pelm::geom {

namespace {

// Roots of the derivative of one axis: coefficients A, B, C (up to a factor of 3) of
// A·t² + B·t + C, normalised by their largest magnitude. Writes up to two roots.
int derivative_roots(double p0, double p1, double p2, double p3, double roots[2]) {
  double a = -p0 + 3 * p1 - 3 * p2 + p3;
  double b = 2 * (p0 - 2 * p1 + p2);
  double c = p1 - p0;
  const double d = std::max({std::fabs(a), std::fabs(b), std::fabs(c)});
  if (!(d > 0) || !std::isfinite(d)) return 0;
  a /= d;
  b /= d;
  c /= d;
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) < 1e-12) return 0;
    roots[0] = -c / b;
    return 1;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return 0;
  const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
  roots[0] = q / a;
  roots[1] = q == 0 ? roots[0] : c / q;
  return 2;
}

// Sort key giving floats a total order (negative NaN first, positive NaN last).
int64_t total_key(double v) {
  const int64_t bits = std::bit_cast<int64_t>(v);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

}  // namespace

Pt Cubic::at(double t) const {
  return internal::cubic_at(p0, p1, p2, p3, t);
}

Box Cubic::bounds() const {
  Box box{std::min(p0.x, p3.x), std::min(p0.y, p3.y), std::max(p0.x, p3.x), std::max(p0.y, p3.y)};
  if (p1 == p0 && p2 == p3) return box;
  double roots[2];
  for (int axis = 0; axis < 2; ++axis) {
    const int n = axis == 0 ? derivative_roots(p0.x, p1.x, p2.x, p3.x, roots)
                            : derivative_roots(p0.y, p1.y, p2.y, p3.y, roots);
    for (int i = 0; i < n; ++i) {
      const double t = roots[i];
      if (!(t > 0 && t < 1)) continue;
      const Pt p = at(t);
      box[0] = std::min(box[0], p.x);
      box[1] = std::min(box[1], p.y);
      box[2] = std::max(box[2], p.x);
      box[3] = std::max(box[3], p.y);
    }
  }
  return box;
}

namespace {

std::pair<double, double> nearest_on_line(const Cubic& c, Pt p) {
  const Pt d = c.p3 - c.p0;
  const double dd = dot(d, d);
  const double t = dd == 0 ? 0.0 : std::clamp(dot(p - c.p0, d) / dd, 0.0, 1.0);
  return {t, (c.p0 + d * t - p).len()};
}

}  // namespace

internal::NearestSearch::NearestSearch(const Cubic& c)
    : c_(c), pc_(c.p0, c.p1, c.p2, c.p3), line_(c.p1 == c.p0 && c.p2 == c.p3) {
  if (line_) return;
  for (int i = 0; i <= 32; ++i) samples_[i] = pc_.at(i / 32.0);
}

// The three nearest of the 33 samples, ties to the lower parameter as a stable sort would give.
// Samples are ranked by the total order of their squared distances, which orders them as the
// distances do; the three smallest are kept sorted, a new one going after equal ones.
internal::NearestSearch::Seeds internal::NearestSearch::seeds(Pt p) const {
  std::array<int64_t, 33> key;
  for (int i = 0; i <= 32; ++i) {
    const Pt diff = samples_[i] - p;
    key[i] = total_key(dot(diff, diff));
  }
  // The first three in stable order, then each later key slides in with selects only.
  int64_t k0 = key[0], k1 = key[1], k2 = key[2];
  int i0 = 0, i1 = 1, i2 = 2;
  if (k1 < k0) {
    std::swap(k0, k1);
    std::swap(i0, i1);
  }
  if (k2 < k1) {
    std::swap(k1, k2);
    std::swap(i1, i2);
    if (k1 < k0) {
      std::swap(k0, k1);
      std::swap(i0, i1);
    }
  }
  for (int i = 3; i <= 32; ++i) {
    const int64_t k = key[i];
    const bool c0 = k < k0, c1 = k < k1, c2 = k < k2;
    k2 = c1 ? k1 : c2 ? k : k2;
    i2 = c1 ? i1 : c2 ? i : i2;
    k1 = c0 ? k0 : c1 ? k : k1;
    i1 = c0 ? i0 : c1 ? i : i1;
    k0 = c0 ? k : k0;
    i0 = c0 ? i : i0;
  }
  return {i0 / 32.0, i1 / 32.0, i2 / 32.0};
}

// Newton steps from each seed; a result replaces (t, d) when strictly nearer.
void internal::NearestSearch::refine(const Seeds& s, Pt p, double& best_t, double& best_d) const {
  for (double t : s) {
    for (int step = 0; step < 8; ++step) {
      const Pt diff = pc_.at(t) - p, b1 = pc_.d1(t), b2 = pc_.d2(t);
      const double f = dot(b1, diff);
      const double den = dot(b1, b1) + dot(b2, diff);
      if (!(std::fabs(den) >= 1e-18)) break;
      const double next = std::clamp(t - f / den, 0.0, 1.0);
      const bool settled = std::fabs(next - t) < 1e-12;
      t = next;
      if (settled) break;
    }
    const double d = internal::fast_len(c_.at(t) - p);
    if (d < best_d) {
      best_d = d;
      best_t = t;
    }
  }
}

std::pair<double, double> internal::NearestSearch::nearest(Pt p) const {
  if (line_) return nearest_on_line(c_, p);
  const Seeds s = seeds(p);
  double best_t = s[0], best_d = internal::fast_len(c_.at(best_t) - p);
  refine(s, p, best_t, best_d);
  return {best_t, best_d};
}

std::optional<double> internal::NearestSearch::beyond(Pt p, double floor) const {
  if (line_) return nearest_on_line(c_, p).second;
  const Seeds s = seeds(p);
  double best_t = s[0], best_d = internal::fast_len(c_.at(best_t) - p);
  // The refinement only ever lowers best_d.
  if (best_d <= floor) return std::nullopt;
  refine(s, p, best_t, best_d);
  return best_d;
}

std::pair<double, double> Cubic::nearest(Pt p) const {
  return internal::NearestSearch(*this).nearest(p);
}

std::vector<Pt> Cubic::sample(size_t n) const {
  std::vector<Pt> out;
  if (n == 0) return out;
  out.reserve(n + 1);
  for (size_t i = 0; i <= n; ++i)
    out.push_back(at(static_cast<double>(i) / static_cast<double>(n)));
  return out;
}

}  // namespace pelm::geom
