// Merging the two segments around a deleted node into one cubic. First the curve the two
// could be halves of is searched for (an exact undo of a split); otherwise the samples of both
// are fitted, and the straight chord is the last resort.
#include <algorithm>
#include <cmath>
#include <vector>

#include "geom/edit/edit_path.h"
#include "geom/fit/fit.h"
#include "geom/internal/curve.h"
#include "geom/internal/nearest.h"

namespace pelm::geom {

namespace {

bool straight(const Cubic& c) {
  return c.p1 == c.p0 && c.p2 == c.p3;
}

// The cubic that, split at s, would have `a`'s start handle and `b`'s end handle.
Cubic unsplit(const Cubic& a, const Cubic& b, double s) {
  return {a.p0, a.p0 + (a.p1 - a.p0) * (1 / s), b.p3 + (b.p2 - b.p3) * (1 / (1 - s)), b.p3};
}

// How far the two halves of unsplit(s) land from a's and b's points.
double split_error(const Cubic& a, const Cubic& b, double s) {
  Cubic c = unsplit(a, b, s);
  Pt q0 = c.p0 + (c.p1 - c.p0) * s, q1 = c.p1 + (c.p2 - c.p1) * s, q2 = c.p2 + (c.p3 - c.p2) * s;
  Pt r0 = q0 + (q1 - q0) * s, r1 = q1 + (q2 - q1) * s;
  Pt mid = r0 + (r1 - r0) * s;
  const Pt offsets[5] = {q0 - a.p1, r0 - a.p2, mid - a.p3, r1 - b.p1, q2 - b.p2};
  // Where every squared length is in the plain square-root range, the largest length is the
  // root of the largest square (the root is monotone); otherwise each length is taken.
  double top = 0;
  bool plain = true;
  for (Pt v : offsets) {
    double q = v.x * v.x + v.y * v.y;
    plain = plain && ((v.x == 0 && v.y == 0) || (q > 1e-200 && q < 1e300));
    top = std::max(top, q);  // a not-a-number square is never plain
  }
  if (plain) return std::sqrt(top);
  double e = 0;  // fmax drops a not-a-number distance
  for (Pt v : offsets) e = std::fmax(e, internal::fast_len(v));
  return e;
}

// Calls visit(i) for i < n, every 16th first and then the ones between, so a curve that strays
// is usually caught after a few nearest-point searches; false as soon as visit answers false.
template <class Visit>
bool for_spread(size_t n, Visit visit) {
  constexpr size_t spread = 16;
  for (size_t i = 0; i < n; i += spread) {
    if (!visit(i)) return false;
  }
  for (size_t step = spread / 2; step >= 1; step /= 2) {
    for (size_t i = step; i < n; i += 2 * step) {
      if (!visit(i)) return false;
    }
  }
  return true;
}

// The largest distance from the samples to `c` when it is at most `limit`; none as soon as one
// sample lies farther. Samples are visited spread out first (every 16th, then the ones between)
// so a curve that strays is usually caught after a few nearest-point searches. The order does
// not change the answer: a not-a-number distance is dropped either way.
std::optional<double> worst_distance_within(const std::vector<Pt>& samples, const Cubic& c,
                                            double limit) {
  double worst = 0;
  size_t n = samples.size();
  // A sample whose distance cannot beat the largest so far needs no exact distance.
  const internal::NearestSearch search(c);
  auto visit = [&](size_t i) {
    std::optional<double> d = search.beyond(samples[i], worst);
    if (!d) return true;
    if (*d > limit) return false;
    worst = std::fmax(worst, *d);
    return true;
  };
  if (!for_spread(n, visit)) return std::nullopt;
  return worst;
}

// True when some sample lies at least `bound` from `c`, so that `c`'s score reaches the bound
// (a score starts at 0, so a bound of 0 is always reached). Samples are visited as in
// `worst_distance_within`, and those surely nearer than the bound need no exact distance.
bool reaches(const std::vector<Pt>& samples, const Cubic& c, double bound) {
  if (!(bound > 0)) return true;
  const internal::NearestSearch search(c);
  const double below = std::nextafter(bound, 0.0);
  bool hit = false;
  for_spread(samples.size(), [&](size_t i) {
    std::optional<double> d = search.beyond(samples[i], below);
    hit = d && *d >= bound;
    return !hit;
  });
  return hit;
}

// The largest distance from the samples to the segment a–b.
double chord_distance(const std::vector<Pt>& samples, Pt a, Pt b) {
  Pt ab = b - a;
  double len2 = dot(ab, ab);
  double worst = 0;
  for (Pt p : samples) {
    double t = len2 > 0 ? std::clamp(dot(p - a, ab) / len2, 0.0, 1.0) : 0.0;
    worst = std::fmax(worst, internal::fast_len(p - (a + ab * t)));
  }
  return worst;
}

// The unit direction of the first vector longer than 1e-12, if any.
std::optional<Pt> first_direction(std::initializer_list<Pt> vs) {
  for (Pt v : vs) {
    double l = v.len();
    if (l > 1e-12) return v * (1 / l);
  }
  return std::nullopt;
}

double search_split(const Cubic& a, const Cubic& b) {
  int best_k = 1;
  double best = split_error(a, b, 1.0 / 64);
  for (int k = 2; k <= 63; ++k) {
    double e = split_error(a, b, k / 64.0);
    if (std::strong_order(e, best) < 0) {
      best = e;
      best_k = k;
    }
  }
  double lo = std::max((best_k - 1) / 64.0, 1e-6), hi = std::min((best_k + 1) / 64.0, 0.999999);
  constexpr double ratio = 0.6180339887498949;
  for (int round = 0; round < 60; ++round) {
    double w = (hi - lo) * ratio;
    double x1 = hi - w, x2 = lo + w;
    if (split_error(a, b, x2) > split_error(a, b, x1)) {
      hi = x2;
    } else {
      lo = x1;
    }
  }
  return (lo + hi) / 2;
}

}  // namespace

Cubic merge_segments(const Cubic& a, const Cubic& b) {
  Cubic chord{a.p0, a.p0, b.p3, b.p3};
  if (straight(a) && straight(b)) return chord;
  std::vector<Pt> samples = a.sample(48);
  samples.pop_back();
  for (Pt p : b.sample(48)) samples.push_back(p);
  samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
  Box ba = a.bounds(), bb = b.bounds();
  double size = std::max(std::fmax(ba[2], bb[2]) - std::fmin(ba[0], bb[0]),
                         std::fmax(ba[3], bb[3]) - std::fmin(ba[1], bb[1]));
  double tol = 1e-4 * std::fmax(size, 1e-9);

  std::optional<Cubic> candidate;
  if (!(a.p1 == a.p0) && !(b.p2 == b.p3)) {
    double s = search_split(a, b);
    Cubic c = unsplit(a, b, s);
    if (c.p1.is_finite() && c.p2.is_finite()) {
      if (split_error(a, b, s) <= tol) return c;
      candidate = c;
    }
  }
  Pt t1 = first_direction({a.p1 - a.p0, a.p2 - a.p0, a.p3 - a.p0})
              .or_else([&] {
                return first_direction({b.p1 - b.p0, b.p2 - b.p0, b.p3 - b.p0});
              })
              .value_or(Pt{1, 0});
  Pt t2 = first_direction({b.p3 - b.p2, b.p3 - b.p1, b.p3 - b.p0})
              .or_else([&] {
                return first_direction({a.p3 - a.p2, a.p3 - a.p1, a.p3 - a.p0});
              })
              .transform([](Pt v) { return v * -1; })
              .value_or(Pt{-1, 0});
  std::optional<Cubic> fit = fit_single(samples, t1, t2);
  // The candidate wins when its score is not above the fit's, and whichever wins must not be
  // farther from the samples than the chord. Each score is measured only as far as the choice
  // needs: the candidate's up to the chord's, then the fit's only until one sample reaches the
  // candidate's score.
  double chord_score = chord_distance(samples, chord.p0, chord.p3);
  if (candidate) {
    if (std::optional<double> score = worst_distance_within(samples, *candidate, chord_score)) {
      if (!fit || reaches(samples, *fit, *score)) return *candidate;
      return *fit;  // strictly closer than the candidate, so within the chord too
    }
  }
  if (fit && worst_distance_within(samples, *fit, chord_score)) return *fit;
  return chord;
}

}  // namespace pelm::geom
