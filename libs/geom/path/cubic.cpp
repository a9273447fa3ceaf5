#include "geom/path/cubic.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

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

// The three nearest of 33 samples, ties to the lower parameter as a stable sort would give.
// Samples are ranked by squared distance, which orders them as the distance does.
struct Seeds {
  struct Sample {
    double t;
    double d2;
    int64_t key;
  };
  std::array<Sample, 3> best;
  int found = 0;
};

Seeds seeds(const internal::PowerCubic& pc, Pt p) {
  Seeds out;
  for (int i = 0; i <= 32; ++i) {
    const double t = i / 32.0;
    const Pt diff = pc.at(t) - p;
    const double d2 = dot(diff, diff);
    const Seeds::Sample s{t, d2, total_key(d2)};
    int at_pos = out.found;
    while (at_pos > 0 && s.key < out.best[at_pos - 1].key) --at_pos;
    if (at_pos >= 3) continue;
    for (int j = std::min(out.found, 2); j > at_pos; --j) out.best[j] = out.best[j - 1];
    out.best[at_pos] = s;
    out.found = std::min(out.found + 1, 3);
  }
  return out;
}

// Newton steps from each seed; the nearest result replaces (t, d) when strictly nearer.
void refine(const Cubic& c, const internal::PowerCubic& pc, const Seeds& s, Pt p, double& best_t,
            double& best_d) {
  for (int k = 0; k < s.found; ++k) {
    double t = s.best[k].t;
    for (int step = 0; step < 8; ++step) {
      const Pt diff = pc.at(t) - p, b1 = pc.d1(t), b2 = pc.d2(t);
      const double f = dot(b1, diff);
      const double den = dot(b1, b1) + dot(b2, diff);
      if (!(std::fabs(den) >= 1e-18)) break;
      const double next = std::clamp(t - f / den, 0.0, 1.0);
      const bool settled = std::fabs(next - t) < 1e-12;
      t = next;
      if (settled) break;
    }
    const double d = internal::fast_len(c.at(t) - p);
    if (d < best_d) {
      best_d = d;
      best_t = t;
    }
  }
}

std::pair<double, double> nearest_on_line(const Cubic& c, Pt p) {
  const Pt d = c.p3 - c.p0;
  const double dd = dot(d, d);
  const double t = dd == 0 ? 0.0 : std::clamp(dot(p - c.p0, d) / dd, 0.0, 1.0);
  return {t, (c.p0 + d * t - p).len()};
}

}  // namespace

std::pair<double, double> Cubic::nearest(Pt p) const {
  if (p1 == p0 && p2 == p3) return nearest_on_line(*this, p);
  const internal::PowerCubic pc(p0, p1, p2, p3);
  const Seeds s = seeds(pc, p);
  double best_t = s.best[0].t, best_d = internal::fast_len(at(best_t) - p);
  refine(*this, pc, s, p, best_t, best_d);
  return {best_t, best_d};
}

std::optional<double> internal::nearest_beyond(const Cubic& c, Pt p, double floor) {
  if (c.p1 == c.p0 && c.p2 == c.p3) return nearest_on_line(c, p).second;
  const internal::PowerCubic pc(c.p0, c.p1, c.p2, c.p3);
  const Seeds s = seeds(pc, p);
  double best_t = s.best[0].t, best_d = internal::fast_len(c.at(best_t) - p);
  // The refinement only ever lowers best_d.
  if (best_d <= floor) return std::nullopt;
  refine(c, pc, s, p, best_t, best_d);
  return best_d;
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
