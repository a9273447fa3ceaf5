/*
 * Checks the bounds, nearest point and sampling of `Cubic`, and the bounded search of
 * `internal::NearestSearch`, on random curves and a few exact ones. Random cases compare the
 * analytic result with dense sampling of `at`, so they rely on `at` being right. The generators
 * start from fixed seeds, which makes a failing round repeatable.
 */
#include "geom/path/cubic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "base/splitmix64.h"
#include "geom/internal/nearest.h"
#include "geom/testing/fixtures.h"

namespace pelm::geom {
namespace {

using namespace testing;

// Braced initialisers are evaluated left to right, so the coordinates are drawn in a fixed order
// and a seed gives the same curve with every compiler.
Cubic random_cubic(base::SplitMix64& rng) {
  auto p = [&] { return Pt{uniform(rng, -100, 100), uniform(rng, -100, 100)}; };
  return {p(), p(), p(), p()};
}

// The extreme of one coordinate (axis 0 x, 1 y; sign +1 for the largest) near the sample at
// parameter t, refined by ternary search between the neighbouring samples.
double refined_extreme(const Cubic& c, double t, double dt, int axis, double sign) {
  // Multiplying by `sign` turns a search for the smallest value into one for the largest, so a
  // single loop serves all four sides; the return value undoes it.
  auto value = [&](double s) {
    const Pt p = c.at(std::clamp(s, 0.0, 1.0));
    return sign * (axis == 0 ? p.x : p.y);
  };
  double lo = std::max(0.0, t - dt), hi = std::min(1.0, t + dt);
  // Each pass keeps two thirds of the interval, so 100 passes shrink it by about 2.5e-18, down to
  // rounding. This assumes a single peak between the neighbouring samples.
  for (int i = 0; i < 100; ++i) {
    const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
    if (value(a) < value(b)) {
      lo = a;
    } else {
      hi = b;
    }
  }
  return sign * std::max({value(lo), value(t), value(hi)});
}

TEST(CubicBounds, ContainsTheCurveAndTouchesItsExtremes) {
  base::SplitMix64 rng{17};
  constexpr int N = 10'000;
  for (int round = 0; round < 200; ++round) {
    const Cubic c = random_cubic(rng);
    const Box b = c.bounds();
    // Per side: the sample nearest the extreme, as (value, parameter).
    std::array<std::pair<double, double>, 4> seen{
        {{INFINITY, 0}, {INFINITY, 0}, {-INFINITY, 0}, {-INFINITY, 0}}};
    for (int i = 0; i <= N; ++i) {
      const double t = static_cast<double>(i) / N;
      const Pt p = c.at(t);
      // Containment alone would also accept a box that is too large, such as that of the control
      // points; the loop over the sides below checks tightness.
      ASSERT_TRUE(p.x >= b[0] - 1e-9 && p.x <= b[2] + 1e-9 && p.y >= b[1] - 1e-9 &&
                  p.y <= b[3] + 1e-9)
          << round << " t " << t;
      if (p.x < seen[0].first) seen[0] = {p.x, t};
      if (p.y < seen[1].first) seen[1] = {p.y, t};
      if (p.x > seen[2].first) seen[2] = {p.x, t};
      if (p.y > seen[3].first) seen[3] = {p.y, t};
    }
    // Each side lies on the curve's extreme: the best sample, refined between its neighbours,
    // comes within 1e-9 of it.
    for (int k = 0; k < 4; ++k) {
      // `k` follows the order of `Box`: left, top, right, bottom. So `k % 2` is the axis and the
      // first two sides are minima; `k` = 3 asks for the largest y.
      const double extreme = refined_extreme(c, seen[k].second, 1.0 / N, k % 2, k < 2 ? -1 : 1);
      EXPECT_NEAR(extreme, b[k], 1e-9) << round << " side " << k;
    }
  }
}

TEST(CubicBounds, TighterThanTheControlPolygon) {
  const Cubic c{{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  const Box b = c.bounds();
  // Here y(t) = 300·t·(1 − t), which peaks at 75 for t = 0.5, although the controls reach 100.
  EXPECT_DOUBLE_EQ(b[3], 75);
  EXPECT_EQ((Cubic{{0, 0}, {0, 0}, {5, 5}, {5, 5}}.bounds()), (Box{0, 0, 5, 5}));
  // Non-finite controls leave the box of the ends.
  const Box nan_box = Cubic{{0, 0}, {NAN, 0}, {1, INFINITY}, {2, 2}}.bounds();
  // The NaN and the infinity make the largest derivative coefficient of their axis non-finite, so
  // no roots are reported and the ends alone set the box.
  EXPECT_EQ(nan_box[0], 0);
  EXPECT_EQ(nan_box[3], 2);
}

TEST(CubicNearest, NeverWorseThanDenseSampling) {
  base::SplitMix64 rng{23};
  for (int round = 0; round < 500; ++round) {
    const Cubic c = random_cubic(rng);
    const Pt p{uniform(rng, -150, 150), uniform(rng, -150, 150)};
    const auto [t, d] = c.nearest(p);
    EXPECT_TRUE(t >= 0 && t <= 1);
    // The returned parameter and distance must describe the same curve point, not just each look
    // plausible.
    EXPECT_NEAR((c.at(t) - p).len(), d, 1e-9);
    double best = INFINITY;
    for (int i = 0; i <= 1000; ++i) best = std::min(best, (c.at(i / 1000.0) - p).len());
    EXPECT_LE(d, best + 1e-12) << round;
  }
}

TEST(CubicNearest, StraightCubicIsASegment) {
  const Cubic c{{0, 0}, {0, 0}, {10, 0}, {10, 0}};
  EXPECT_EQ(c.nearest({5, 3}), (std::pair<double, double>{0.5, 3}));
  // The projection gives t = −50/100 = −0.5, which is clamped to 0, so the distance is measured to
  // the start.
  EXPECT_EQ(c.nearest({-5, 0}), (std::pair<double, double>{0, 5}));
  // With all four points equal the segment has zero length, and t is set to 0 instead of dividing
  // by zero.
  const Cubic dot{{2, 2}, {2, 2}, {2, 2}, {2, 2}};
  EXPECT_EQ(dot.nearest({2, 5}), (std::pair<double, double>{0, 3}));
  EXPECT_EQ((Cubic{{0, 0}, {0, 100}, {100, 100}, {100, 0}}.nearest({50, 90})),
            (std::pair<double, double>{0.5, 15}));
}

// The bounded search answers exactly the nearest distance, or nothing only when that distance
// is at most the floor.
TEST(CubicNearest, BoundedSearchAgreesWithTheFullOne) {
  base::SplitMix64 rng{41};
  using testing::uniform;
  for (int round = 0; round < 300; ++round) {
    const Cubic c{{uniform(rng, -100, 100), uniform(rng, -100, 100)},
                  {uniform(rng, -100, 100), uniform(rng, -100, 100)},
                  {uniform(rng, -100, 100), uniform(rng, -100, 100)},
                  {uniform(rng, -100, 100), uniform(rng, -100, 100)}};
    const Pt p{uniform(rng, -150, 150), uniform(rng, -150, 150)};
    const double full = c.nearest(p).second;
    const internal::NearestSearch search(c);
    EXPECT_EQ(search.nearest(p), c.nearest(p));
    // The floors lie below, exactly at and above the true distance. A value may come back even
    // when the distance is within the floor, because `beyond` gives up only if the best seed is
    // already that near; hence only the empty answer is checked against the floor.
    for (double floor : {0.0, full * 0.5, full, full * 2, uniform(rng, 0, 100)}) {
      const std::optional<double> d = search.beyond(p, floor);
      if (d) {
        EXPECT_EQ(*d, full) << round;
      } else {
        EXPECT_LE(full, floor) << round;
      }
    }
  }
  const Cubic line{{0, 0}, {0, 0}, {10, 0}, {10, 0}};
  // A straight cubic skips the floor test and always answers, here 3 despite a floor of 100.
  EXPECT_EQ(internal::NearestSearch(line).beyond({5, 3}, 100), std::optional<double>(3));
}

TEST(CubicSample, EvenParameters) {
  // Evenly spaced controls make x = 30·t, so equal steps in t give equal distances; on a general
  // curve they do not.
  const Cubic c{{0, 0}, {10, 0}, {20, 0}, {30, 0}};
  const std::vector<Pt> pts = c.sample(3);
  EXPECT_EQ(pts, (std::vector<Pt>{{0, 0}, {10, 0}, {20, 0}, {30, 0}}));
  EXPECT_EQ(c.sample(48).size(), 49u);
  EXPECT_TRUE(c.sample(0).empty());
}

}  // namespace
}  // namespace pelm::geom
