#include "geom/path/path.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "base/fnv1a.h"
#include "base/splitmix64.h"
#include "geom/testing/fixtures.h"

namespace pelm::geom {
namespace {

using namespace testing;

// The hash bytes written out one by one, as the layout describes them.
uint64_t reference_hash(const Path& p, uint64_t h) {
  std::string bytes;
  auto word = [&](uint64_t w) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((w >> (8 * i)) & 0xff));
  };
  word(p.even_odd ? 1 : 0);
  word(p.segs.size());
  for (const Seg& s : p.segs) {
    bytes.push_back(static_cast<char>(s.v.index()));
    Path one;
    one.segs.push_back(s);
    int n = 0;
    for (Pt q : one.points()) {
      word(std::bit_cast<uint64_t>(q.x));
      word(std::bit_cast<uint64_t>(q.y));
      n += 2;
    }
    for (; n < 6; ++n) word(0);
  }
  return base::fnv1a64_continue(h, bytes);
}

// A path of `count` subpaths, each a move and a few lines, quadratics and cubics at random,
// some closed.
Path random_path(base::SplitMix64& rng, int count) {
  Path p;
  auto r = [&] { return uniform(rng, -100, 100); };
  for (int s = 0; s < count; ++s) {
    p.move_to(r(), r());
    const int edges = 1 + static_cast<int>(rng.next() % 6);
    for (int e = 0; e < edges; ++e) {
      switch (rng.next() % 3) {
        case 0:
          p.line_to(r(), r());
          break;
        case 1:
          p.quad_to(r(), r(), r(), r());
          break;
        default:
          p.cubic_to(r(), r(), r(), r(), r(), r());
          break;
      }
    }
    if (rng.next() % 2) p.close();
  }
  return p;
}

TEST(PathSubpaths, SplitsAsTheSegmentsSay) {
  struct Case {
    const char* name;
    Path path;
    std::vector<Subpath> want;
  };
  auto path = [](auto build) {
    Path p;
    build(p);
    return p;
  };
  const std::vector<Case> cases = {
      {"fresh line starts at the origin",
       path([](Path& p) { p.line_to(10, 0); }),
       {{{Edge::Line{{10, 0}}}, {0, 0}, false}}},
      {"a second move replaces an empty one",
       path([](Path& p) {
         p.move_to(0, 0);
         p.move_to(5, 5);
         p.line_to(6, 5);
       }),
       {{{Edge::Line{{6, 5}}}, {5, 5}, false}}},
      {"move then close is nothing",
       path([](Path& p) {
         p.move_to(0, 0);
         p.close();
       }),
       {}},
      {"drawing after a close continues from the closed start",
       path([](Path& p) {
         p.move_to(0, 0);
         p.line_to(10, 0);
         p.close();
         p.line_to(0, 10);
       }),
       {{{Edge::Line{{10, 0}}}, {0, 0}, true}, {{Edge::Line{{0, 10}}}, {0, 0}, false}}},
      {"a lone close on a fresh path", path([](Path& p) { p.close(); }), {}},
      {"curves keep their kind",
       path([](Path& p) {
         p.move_to(1, 1);
         p.quad_to(2, 2, 3, 1);
         p.cubic_to(4, 0, 5, 0, 6, 1);
         p.move_to(9, 9);
       }),
       {{{Edge::Quad{{2, 2}, {3, 1}}, Edge::Cubic{{4, 0}, {5, 0}, {6, 1}}}, {1, 1}, false}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.path.subpaths(), c.want) << c.name;
    EXPECT_EQ(c.path.is_empty(), c.want.empty()) << c.name;
  }
}

TEST(PathFlatten, CurveStepsFollowTheSecondDifference) {
  // A quadratic with its control on the chord's midpoint is one step; dd = 4 at 0.25 is two.
  Path straight;
  straight.move_to(0, 0);
  straight.quad_to(5, 0, 10, 0);
  EXPECT_EQ(straight.flat_points(0.25), 2u);
  Path bent;
  bent.move_to(0, 0);
  bent.quad_to(5, 2, 10, 0);  // |P - 2c + end| = 4
  EXPECT_EQ(bent.flat_points(0.25), 3u);
  ASSERT_EQ(bent.flatten(0.25).size(), 1u);
  EXPECT_EQ(bent.flatten(0.25)[0].points, (std::vector<Pt>{{0, 0}, {5, 1}, {10, 0}}));

  // Tolerances that are not positive and finite act as 0.25.
  Path curve;
  curve.move_to(0, 0);
  curve.cubic_to(0, 100, 100, 100, 100, 0);
  for (double tol : {0.0, -1.0, NaN, INF}) {
    EXPECT_EQ(curve.flat_points(tol), curve.flat_points(0.25)) << tol;
    EXPECT_EQ(curve.flatten(tol), curve.flatten(0.25)) << tol;
  }
  // A subnormal tolerance overflows k: the curve takes every step allowed, not one chord.
  EXPECT_EQ(curve.flat_points(4.9e-324), 1u + MAX_CURVE_STEPS);
  EXPECT_EQ(curve.flatten(4.9e-324)[0].points.size(), 1u + MAX_CURVE_STEPS);
  EXPECT_EQ(curve_steps(NaN, 0.75, 0.25), 1u);
  EXPECT_EQ(curve_steps(INF, 0.75, 0.25), 1u);
  EXPECT_EQ(curve_steps(0, 0.75, 0.25), 1u);
}

TEST(PathFlatten, CleansUpPoints) {
  Path line;
  line.line_to(10, 0);
  ASSERT_EQ(line.flatten(0.25).size(), 1u);
  EXPECT_EQ(line.flatten(0.25)[0], (Polyline{{{0, 0}, {10, 0}}, false}));

  // A closed square drawn back to its start has four points, not five.
  Path square;
  square.move_to(0, 0);
  square.line_to(10, 0);
  square.line_to(10, 10);
  square.line_to(0, 10);
  square.line_to(0, 0);
  square.close();
  EXPECT_EQ(square.flatten(0.25)[0], (Polyline{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true}));

  // Non-finite points and repeats go; a subpath left with one point still yields it.
  Path odd;
  odd.move_to(1, 1);
  odd.line_to(NaN, 0);
  odd.line_to(1, 1);
  odd.line_to(INF, 2);
  odd.move_to(NaN, NaN);
  odd.line_to(INF, 0);
  const std::vector<Polyline> got = odd.flatten(0.25);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Polyline{{{1, 1}}, false}));
}

TEST(PathFlatten, FlatPointsCountsWhatFlattenEmits) {
  base::SplitMix64 rng{7};
  for (int round = 0; round < 50; ++round) {
    const Path p = random_path(rng, 1 + round % 5);
    const double tol = uniform(rng, 0.01, 2);
    size_t emitted = 0;
    for (const Polyline& pl : p.flatten(tol)) emitted += pl.points.size();
    // Random coordinates never repeat and closed subpaths do not return to their start exactly,
    // so clean-up drops nothing here.
    EXPECT_EQ(emitted, p.flat_points(tol)) << round;
  }
}

TEST(PathFlatten, HugeControlPointsStayBounded) {
  Path p;
  p.move_to(0, 0);
  for (int i = 0; i < 1000; ++i) {
    const double big = i % 2 ? 1e300 : -1e300;
    p.cubic_to(big, -big, -big, big, i, 0);
  }
  const size_t predicted = p.flat_points(0.25);
  EXPECT_EQ(predicted, 1u + 1000u * MAX_CURVE_STEPS);
  const std::vector<Polyline> flat = p.flatten(0.25);
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_LE(flat[0].points.size(), predicted);
  for (Pt q : flat[0].points) EXPECT_TRUE(q.is_finite());

  // Wholly non-finite curves give one step each and leave nothing behind.
  Path bad;
  bad.move_to(NaN, 0);
  bad.cubic_to(INF, 0, 0, NaN, NaN, NaN);
  EXPECT_EQ(bad.flat_points(0.25), 2u);
  EXPECT_TRUE(bad.flatten(0.25).empty());
  EXPECT_FALSE(bad.bounds().has_value());
}

TEST(PathQueries, BoundsPointsAndTransform) {
  Path p;
  p.move_to(0, 0);
  p.cubic_to(0, 100, 100, 100, 100, 0);
  p.line_to(NaN, 500);
  p.close();
  EXPECT_EQ(p.bounds(), (Box{0, 0, 100, 100}));  // control points count, NaN points do not
  EXPECT_EQ(p.points().size(), 5u);
  EXPECT_FALSE(Path{}.bounds().has_value());

  p.even_odd = true;
  const Path moved = p.transform({2, 0, 0, 3, 10, 20});
  EXPECT_TRUE(moved.even_odd);
  ASSERT_EQ(moved.segs.size(), p.segs.size());
  EXPECT_EQ(moved.segs[1], Seg(Seg::Cubic{{10, 320}, {210, 320}, {210, 20}}));
  EXPECT_EQ(moved.segs[3], Seg(Seg::Close{}));

  Path q, finite;
  finite.even_odd = true;
  finite.move_to(1, 2);
  finite.quad_to(3, 4, 5, 6);
  q.push_path(finite);
  q.push_path(finite);
  EXPECT_FALSE(q.even_odd);
  EXPECT_EQ(q.segs.size(), 4u);
  EXPECT_EQ(q.segs[3], finite.segs[1]);
}

TEST(PathMatrix, MulAndInvert) {
  EXPECT_FALSE(invert({1, 0, 0, 1e-13, 0, 0}).has_value());
  EXPECT_FALSE(invert({NaN, 0, 0, 1, 0, 0}).has_value());
  EXPECT_FALSE(invert({1e300, 0, 0, 1e300, 0, 0}).has_value());
  const Matrix m = {2, 1, -1, 3, 5, -7};
  const std::optional<Matrix> inv = invert(m);
  ASSERT_TRUE(inv.has_value());
  for (const Matrix& id : {mul(m, *inv), mul(*inv, m)}) {
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(id[i], IDENTITY[i], 1e-12) << i;
  }
  // b applies first: scale then move.
  const Matrix move = {1, 0, 0, 1, 10, 0}, scale = {2, 0, 0, 2, 0, 0};
  EXPECT_EQ(apply(mul(move, scale), {1, 1}), (Pt{12, 2}));
}

TEST(PathHash, MatchesTheByteLayout) {
  Path p;
  p.move_to(0, 0);
  p.line_to(10, 0);
  Fnv h{base::FNV1A64_OFFSET};
  p.hash_into(h);
  EXPECT_EQ(h.state, 0x0204fc838635fd48ULL);
  p.even_odd = true;
  Fnv eo{base::FNV1A64_OFFSET};
  p.hash_into(eo);
  EXPECT_EQ(eo.state, 0x6bdf31033cac22cdULL);

  // Every segment kind, against the bytes written out one by one, from an arbitrary state.
  base::SplitMix64 rng{3};
  for (int round = 0; round < 20; ++round) {
    const Path r = random_path(rng, 1 + round % 4);
    Fnv got{rng.next()};
    const uint64_t seed = got.state;
    r.hash_into(got);
    EXPECT_EQ(got.state, reference_hash(r, seed)) << round;
  }

  // Coordinates hash by bit pattern.
  Path zero, negative_zero;
  zero.line_to(0.0, 1);
  negative_zero.line_to(-0.0, 1);
  Fnv a{base::FNV1A64_OFFSET}, b{base::FNV1A64_OFFSET};
  zero.hash_into(a);
  negative_zero.hash_into(b);
  EXPECT_NE(a.state, b.state);
}

TEST(PathSubpath, TangentReversalAndReplay) {
  Subpath sp{{Edge::Line{{10, 0}}, Edge::Cubic{{20, 0}, {30, 10}, {30, 10}}}, {0, 0}, false};
  // The second control coincides with the end, so the tangent comes from the first control.
  const std::optional<Pt> t = sp.end_tangent();
  ASSERT_TRUE(t.has_value());
  EXPECT_NEAR(t->x, 10 / std::hypot(10, 10), 1e-15);
  EXPECT_NEAR(t->y, 10 / std::hypot(10, 10), 1e-15);
  EXPECT_FALSE((Subpath{{Edge::Line{{0, 0}}}, {0, 0}, false}.end_tangent().has_value()));

  const Subpath rev = sp.clone_reversed();
  EXPECT_EQ(
      rev,
      (Subpath{{Edge::Cubic{{30, 10}, {20, 0}, {10, 0}}, Edge::Line{{0, 0}}}, {30, 10}, false}));
  EXPECT_EQ(rev.clone_reversed(), sp);

  Path out;
  Subpath closed = sp;
  closed.closed = true;
  closed.push_into(out);
  EXPECT_EQ(out.subpaths(), std::vector<Subpath>{closed});
  EXPECT_EQ(out.segs.size(), 4u);
}

}  // namespace
}  // namespace pelm::geom
