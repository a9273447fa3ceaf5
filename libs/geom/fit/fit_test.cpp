/*
 * Checks the fitting functions in two ways: small inputs whose answers can be worked out by hand,
 * and seeded random or extreme inputs where only properties are checked. The property tests run a
 * fit, then use expect_chain for ends and joins and worst_distance for closeness. Seeds are fixed
 * so that the success counts and piece limits are measured on repeatable samples; adding or
 * reordering draws changes the samples that follow.
 */
#include "geom/fit/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/splitmix64.h"
#include "geom/testing/fixtures.h"

namespace pelm::geom {
namespace {

double cross(Pt a, Pt b) {
  return a.x * b.y - a.y * b.x;
}

Cubic random_cubic(base::SplitMix64& rng) {
  auto r = [&] { return Pt{testing::uniform(rng, -100, 100), testing::uniform(rng, -100, 100)}; };
  return {r(), r(), r(), r()};
}

// Needs a non-zero vector, since a zero length would turn the result into NaN. The filter in the
// sampled-cubics test guarantees this for its handles.
Pt unit(Pt v) {
  return v * (1 / v.len());
}

// Largest distance from any point to the curves (each by its nearest point).
double worst_distance(const std::vector<Pt>& pts, const std::vector<Cubic>& cs) {
  // With no curves `best` stays infinite, so an empty fit fails a distance bound rather than
  // passing it.
  double worst = 0;
  for (Pt p : pts) {
    double best = INFINITY;
    for (const Cubic& c : cs) best = std::min(best, c.nearest(p).second);
    worst = std::max(worst, best);
  }
  return worst;
}

// The invariants every fit keeps: first to last point, shared ends, smooth joins.
void expect_chain(const std::vector<Pt>& pts, const std::vector<Cubic>& cs) {
  // A failed ASSERT leaves only this helper, not the calling test. This one comes first because
  // front() and back() need a non-empty vector.
  ASSERT_FALSE(cs.empty());
  EXPECT_EQ(cs.front().p0, pts.front());
  EXPECT_EQ(cs.back().p3, pts.back());
  for (size_t i = 1; i < cs.size(); ++i) {
    ASSERT_EQ(cs[i - 1].p3, cs[i].p0);
    // Both vectors start at the joint, a going back along the previous piece and b forward along
    // the next. A smooth join makes them opposite: (-1, 0) and (2, 0) give cross 0 and dot -2.
    Pt a = cs[i - 1].p2 - cs[i].p0, b = cs[i].p1 - cs[i].p0;
    double la = a.len(), lb = b.len();
    // A handle of zero length has no direction, and dividing by its length would give NaN.
    if (la > 0 && lb > 0) {
      // Dividing by both lengths leaves the sine of the angle, so the limit does not depend on
      // scale. The sign of the dot product below then tells a smooth join from a cusp, where the
      // cross product is also 0.
      EXPECT_LE(std::fabs(cross(a, b)) / (la * lb), 1e-9) << "join " << i;
      EXPECT_LT(dot(a, b), 0) << "join " << i;
    }
  }
}

TEST(Rdp, KeepsCorners) {
  std::vector<Pt> pts{{0, 0}, {5, 0}, {10, 0}};
  EXPECT_EQ(rdp({}, 1), (std::vector<size_t>{}));
  EXPECT_EQ(rdp(std::span(pts).first(1), 1), (std::vector<size_t>{0}));
  EXPECT_EQ(rdp(std::span(pts).first(2), 1), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(rdp(pts, 1), (std::vector<size_t>{0, 2}));
  pts[1] = {5, 1};
  EXPECT_EQ(rdp(pts, 1), (std::vector<size_t>{0, 2}));  // exactly at the tolerance: dropped
  EXPECT_EQ(rdp(pts, 0.999), (std::vector<size_t>{0, 1, 2}));
  // The corner (10, 0) lies about 7.07 from the chord to (10, 10) and is kept; the other two inner
  // points lie on the straight legs and go.
  std::vector<Pt> ell{{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}};
  EXPECT_EQ(rdp(ell, 0.5), (std::vector<size_t>{0, 2, 4}));
  // Coincident points still keep both end indices, so the result is 0 and 9 rather than one index.
  std::vector<Pt> same(10, Pt{3, 3});
  EXPECT_EQ(rdp(same, 0.5), (std::vector<size_t>{0, 9}));
}

TEST(Reach, WalksByArcLength) {
  std::vector<Pt> pts{{0, 0}, {10, 0}, {20, 0}, {30, 0}};
  struct Case {
    size_t a, b;
    bool forward;
    double d;
    Pt want;
  };
  const Case cases[] = {
      {0, 3, true, 5, {10, 0}},   {0, 3, true, 15, {15, 0}}, {0, 3, true, 100, {30, 0}},
      {3, 0, false, 15, {15, 0}}, {3, 0, false, 1, {20, 0}}, {2, 2, true, 7, {20, 0}},
      {0, 3, true, 20, {20, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reach(pts, c.a, c.b, c.forward, c.d), c.want) << c.a << "->" << c.b << " " << c.d;
}

TEST(ChordParams, ScalesToOne) {
  std::vector<Pt> same(3, Pt{1, 1});
  EXPECT_EQ(chord_params(same), (std::vector<double>{0, 0, 0}));
  // Both segments are 5 long, so the running lengths 0, 5, 10 scale to 0, 0.5, 1.
  std::vector<Pt> pts{{0, 0}, {3, 4}, {3, 9}};
  EXPECT_EQ(chord_params(pts), (std::vector<double>{0, 0.5, 1}));
}

TEST(Generate, FallsBackToAThirdOfTheChord) {
  // Points behind the start tangent ask for a negative handle length.
  std::vector<Pt> pts{{0, 0}, {-5, 1}, {-5, 2}, {0, 3}};
  // The chord from (0, 0) to (0, 3) is 3 long, so each fallback handle has length 1 along its
  // tangent.
  Cubic c = generate(pts, chord_params(pts), {1, 0}, {1, 0});
  EXPECT_EQ(c.p1, (Pt{1, 0}));
  EXPECT_EQ(c.p2, (Pt{1, 3}));
  // A singular system (all parameters at 0) does the same.
  std::vector<double> zeros(4, 0.0);
  c = generate(pts, zeros, {0, 1}, {0, -1});
  EXPECT_EQ(c.p1, (Pt{0, 1}));
  EXPECT_EQ(c.p2, (Pt{0, 2}));
}

TEST(FitCubics, TwoPointsAndSampledCubics) {
  std::vector<Pt> two{{0, 0}, {3, 0}};
  std::vector<Cubic> cs = fit_cubics(two, {1, 0}, {-1, 0}, 1, 5);
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0], (Cubic{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
  EXPECT_TRUE(fit_cubics(std::span(two).first(1), {1, 0}, {-1, 0}, 1, 5).empty());

  // Well-behaved random cubics: both handles point into the curve and are at most half the
  // chord long. Every fit stays within its tolerance; nearly all take one cubic (the fitter
  // splits early when the chord-length guess is far off, by design).
  base::SplitMix64 rng{120};
  int tried = 0, one_piece = 0, single_ok = 0;
  while (tried < 200) {
    Cubic src = random_cubic(rng);
    Pt d0 = src.p1 - src.p0, d3 = src.p2 - src.p3, cv = src.p3 - src.p0;
    double chord = cv.len();
    // Keeps handles between 0.1 and 0.5 of the chord whose cosine with the inward chord direction
    // exceeds 0.2. The end handle points backwards, hence the negated test. The inclusive
    // comparisons also reject a zero chord, where both sides are 0.
    if (d0.len() < 0.1 * chord || d3.len() < 0.1 * chord || d0.len() > 0.5 * chord ||
        d3.len() > 0.5 * chord || dot(d0, cv) <= 0.2 * d0.len() * chord ||
        dot(d3, cv) >= -0.2 * d3.len() * chord) {
      continue;
    }
    ++tried;
    std::vector<Pt> pts = src.sample(60);
    Box b = src.bounds();
    // The tolerance is 1% of the larger box side, so small and large curves are held to the same
    // relative accuracy.
    double extent = std::max(b[2] - b[0], b[3] - b[1]);
    std::vector<Cubic> fit = fit_cubics(pts, unit(d0), unit(d3), 1e-2 * extent, 1);
    expect_chain(pts, fit);
    EXPECT_LE(worst_distance(pts, fit), 1e-2 * extent) << tried;
    one_piece += fit.size() == 1;
    // fit_single takes no tolerance and cannot split, so its successes are counted instead of
    // demanded for each curve.
    std::optional<Cubic> single = fit_single(pts, unit(d0), unit(d3));
    ASSERT_TRUE(single);
    single_ok += worst_distance(pts, {*single}) <= 1e-2 * extent;
  }
  EXPECT_GE(one_piece, 180);
  EXPECT_GE(single_ok, 197);
}

TEST(FitCubics, ZigzagsAndNoiseSplitSmoothly) {
  base::SplitMix64 rng{7};
  for (int round = 0; round < 50; ++round) {
    std::vector<Pt> pts;
    for (int i = 0; i < 200; ++i) {
      // A triangle wave rising over 20 points and falling over the next 20: i = 19, 20, 21 give
      // 19, 20, 19 before noise. The noise amplitude of 0.5 stays under the tolerance of 0.8, so
      // the peaks are what force splits.
      pts.push_back({i * 1.0, (i / 20 % 2 ? 20.0 - i % 20 : i % 20 * 1.0) +
                                  testing::uniform(rng, -0.5, 0.5)});
    }
    std::vector<Cubic> cs = fit_cubics(pts, {1, 0}, {-1, 0}, 0.8, 4);
    EXPECT_GT(cs.size(), 1u);
    expect_chain(pts, cs);
  }
}

TEST(FitSingle, NeverWorseThanItsFirstGuess) {
  base::SplitMix64 rng{3};
  for (int round = 0; round < 100; ++round) {
    std::vector<Pt> pts;
    for (int i = 0; i < 30; ++i)
      pts.push_back({testing::uniform(rng, 0, 100), testing::uniform(rng, 0, 100)});
    std::vector<double> u = chord_params(pts);
    Cubic first = generate(pts, u, {1, 0}, {0, 1});
    std::optional<Cubic> best = fit_single(pts, {1, 0}, {0, 1});
    ASSERT_TRUE(best);
    auto err = [&](const Cubic& c, const std::vector<double>& params) {
      double e = 0;
      // The end points are skipped because the curve passes through them.
      for (size_t i = 1; i + 1 < pts.size(); ++i) {
        Pt p = c.at(params[i]);
        e = std::max(e, (p - pts[i]).len());
      }
      return e;
    };
    // The first guess is measured at its own parameters; the answer is at least that good
    // against the points by nearest distance.
    EXPECT_LE(worst_distance(pts, {*best}), err(first, u) + 1e-9);
  }
}

TEST(FitCubics, BadInputStaysBounded) {
  std::vector<Pt> many;
  base::SplitMix64 rng{5};
  for (int i = 0; i < 100'000; ++i) {
    double a = i * 2 * M_PI / 100'000;
    many.push_back({std::cos(a) * 1000 + testing::uniform(rng, -1, 1), std::sin(a) * 1000});
  }
  // The points run once round a circle from (1000, 0), starting upwards in y. The end tangent is
  // (0, -1) because it points back into the curve.
  std::vector<Cubic> cs = fit_cubics(many, {0, 1}, {0, -1}, 2, 10);
  expect_chain(many, cs);
  EXPECT_LT(cs.size(), 2000u);
  EXPECT_EQ(rdp(many, 2).front(), 0u);

  std::vector<Pt> equal(1000, Pt{4, 4});
  cs = fit_cubics(equal, {1, 0}, {-1, 0}, 1, 5);
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].p0, (Pt{4, 4}));
  EXPECT_TRUE(fit_single(equal, {1, 0}, {-1, 0}));

  std::vector<Pt> repeated;
  // Each point occurs three times in a row, which gives zero-length segments between distinct
  // ones.
  for (int i = 0; i < 300; ++i) repeated.push_back({std::floor(i / 3.0), std::floor(i / 30.0)});
  expect_chain(repeated, fit_cubics(repeated, {1, 0}, {-1, 0}, 0.5, 3));

  std::vector<Pt> huge;
  // Squares of these coordinates overflow a double. Only the ends are compared, as the products in
  // expect_chain would overflow too; the last two calls just have to return.
  for (int i = 0; i < 500; ++i) huge.push_back({i * 1e300 / 500, (i % 7) * 1e299});
  cs = fit_cubics(huge, {1, 0}, {-1, 0}, 1e297, 1e298);
  ASSERT_FALSE(cs.empty());
  EXPECT_EQ(cs.front().p0, huge.front());
  EXPECT_EQ(cs.back().p3, huge.back());
  (void)rdp(huge, 1e298);
  (void)fit_single(huge, {1, 0}, {-1, 0});
}

}  // namespace
}  // namespace pelm::geom
