/*
 * Checks tree evaluation and the polygon bridge below it. Random trees from fixed seeds are
 * compared with the GLU tessellator, by total area and by rasterized coverage, so that two
 * separate implementations have to agree. Other cases use shapes whose areas can be worked out by
 * hand, count how often the cancel callback is asked, and push depth, scale and edge count to
 * extremes. The helpers build paths and measure results by signed area, which relies on holes
 * running against their outer contours.
 */
#include "geom/boolean/operand.h"

#include <GL/glu.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "base/splitmix64.h"
#include "base/stack_thread.h"
#include "geom/boolean/budget.h"
#include "geom/boolean/clipper_bridge.h"
#include "geom/shape/shapes.h"
#include "geom/stroke/raster_bridge.h"
#include "geom/testing/fixtures.h"
#include "geom/testing/glu_oracle.h"
#include "raster/testing/test_support.h"

namespace pelm::geom {
namespace {

using doc::BoolOp;
using testing::NaN;

Path rect(double x, double y, double w, double h) {
  Path p;
  p.move_to(x, y);
  p.line_to(x + w, y);
  p.line_to(x + w, y + h);
  p.line_to(x, y + h);
  p.close();
  return p;
}

// A star polygon {n/k} around (cx, cy): with k > 1 each edge crosses others.
Path star(double cx, double cy, double r, int n, int k, double turn = 0) {
  Path p;
  for (int i = 0; i < n; ++i) {
    // Steps k/n of a turn per vertex, 144° for {5/2}. n and k must share no factor, or the path
    // would retrace a smaller polygon instead of visiting n points.
    const double a = turn + 2 * std::numbers::pi * i * k / n;
    const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    i == 0 ? p.move_to(x, y) : p.line_to(x, y);
  }
  p.close();
  return p;
}

Path circle(double cx, double cy, double r) {
  return ellipse_path(2 * r, 2 * r)->transform(Matrix{1, 0, 0, 1, cx - r, cy - r});
}

// Signed areas are summed, so a hole takes its area away: a 100 × 100 outer contour with a 50 × 50
// hole gives 10000 − 2500 = 7500.
double area(const Shapes& s) {
  double a = 0;
  for (const Shape& shape : s) {
    for (const Contour& c : shape) a += twice_signed_area(c) * 0.5;
  }
  return a;
}

// The pointers lead into the given shapes, which must outlive the returned list.
std::vector<const Contour*> contours(const std::vector<const Shapes*>& all) {
  std::vector<const Contour*> out;
  for (const Shapes* s : all) {
    for (const Shape& shape : *s) {
      for (const Contour& c : shape) out.push_back(&c);
    }
  }
  return out;
}

// Random leaf: polygon, circle, self-crossing star or a shape with a hole, under either rule.
Operand random_leaf(base::SplitMix64& rng) {
  using testing::uniform;
  const double cx = uniform(rng, 30, 70), cy = uniform(rng, 30, 70), r = uniform(rng, 10, 30);
  Path p;
  switch (rng.next() % 4) {
    case 0: {
      // Three to ten vertices in order of angle at varying distances from the centre, so the
      // outline may be concave but does not cross itself.
      const int n = 3 + static_cast<int>(rng.next() % 8);
      for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n, rr = r * uniform(rng, 0.4, 1);
        i == 0 ? p.move_to(cx + rr * std::cos(a), cy + rr * std::sin(a))
               : p.line_to(cx + rr * std::cos(a), cy + rr * std::sin(a));
      }
      p.close();
      break;
    }
    case 1:
      p = circle(cx, cy, r);
      break;
    case 2:
      // n is 5, 7 or 9, odd so that steps of two reach every vertex in a single loop.
      p = star(cx, cy, r, 5 + 2 * static_cast<int>(rng.next() % 3), 2, uniform(rng, 0, 1));
      break;
    default:
      // The inner circle is at most 5 off centre and r is at least 10, so r/2 + 5 never exceeds r
      // and the circle stays within the square.
      p = rect(cx - r, cy - r, 2 * r, 2 * r);
      p.push_path(circle(cx + uniform(rng, -5, 5), cy, r * 0.5));
      break;
  }
  // Only the first path draws its rule at random; the circle that may follow keeps the default, so
  // one leaf can mix rules.
  p.even_odd = rng.next() % 2 == 0;
  std::vector<Path> paths{std::move(p)};
  if (rng.next() % 4 == 0) paths.push_back(circle(cx + r, cy, r * 0.5));
  return Operand::paths(std::move(paths));
}

// Depth 0 forces a leaf, and one node in three becomes a leaf earlier, so trees come out uneven.
// Of the inner nodes, about a sixth are groups, a sixth masks and the rest boolean operations.
Operand random_tree(base::SplitMix64& rng, int depth) {
  if (depth == 0 || rng.next() % 3 == 0) return random_leaf(rng);
  std::vector<Operand> kids;
  kids.push_back(random_tree(rng, depth - 1));
  kids.push_back(random_tree(rng, depth - 1));
  switch (rng.next() % 6) {
    case 0:
      return Operand::group(std::move(kids));
    case 1: {
      Operand m = random_tree(rng, depth - 1);
      return Operand::mask(std::move(m), std::move(kids));
    }
    default:
      // The cast relies on the four operations having the values 0 to 3.
      return Operand::op(static_cast<BoolOp>(rng.next() % 4), std::move(kids));
  }
}

// The picture shows coordinates from −5 to 105 on both axes. A leaf's second circle can reach x =
// 70 + 30 + 15 = 115; what lies outside is cut from both pictures alike and is compared by area
// only.
raster::Mask coverage(const Path& p) {
  const std::optional<raster::Path> rp = to_raster_path(p);
  if (!rp) return raster::Mask::create(110, 110).value();
  return raster::testing::filled(*rp, 110, 110, raster::FillRule::NonZero,
                                 raster::Transform::from_translate(5, 5));
}

// The two operands' own results against the tessellator under the rule matching `op`.
void expect_matches_oracle(BoolOp op, const Shapes& a, const Shapes& b, const Shapes& got,
                           double e) {
  // The rules work because evaluated operands wind 0 or 1 at any point, so the sum of the two
  // windings tells which of them cover it.
  Shapes clip = b;
  int rule = GLU_TESS_WINDING_NONZERO;
  switch (op) {
    case BoolOp::Union:
      break;
    case BoolOp::Exclude:
      rule = GLU_TESS_WINDING_ODD;
      break;
    case BoolOp::Intersect:
      // Each operand adds 1, so a winding of 2 means that both cover the point.
      rule = GLU_TESS_WINDING_ABS_GEQ_TWO;
      break;
    case BoolOp::Subtract:
      // With the clip reversed it adds −1: the first operand alone gives 1, both give 0, the clip
      // alone gives −1. Only the first is positive.
      rule = GLU_TESS_WINDING_POSITIVE;
      for (Shape& s : clip) {
        for (Contour& c : s) std::reverse(c.begin(), c.end());
      }
      break;
  }
  const std::vector<Pt> tris = testing::glu_triangles(contours({&a, &clip}), rule);
  // The slack scales with the square of the size `e`; at 100 it is 0.01 square units.
  EXPECT_NEAR(area(got), testing::triangles_area(tris), 1e-6 * e * e);
  const raster::testing::MaskDiff d =
      raster::testing::mask_diff(coverage(to_path(got)), coverage(testing::triangles_path(tris)));
  EXPECT_LE(d.max, 1) << "at " << d.x << ", " << d.y;
}

TEST(BooleanOracle, RandomPairsAndTreesMatchTheTessellator) {
  base::SplitMix64 rng{18};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::vector<Operand> kids;
    // Depth cycles with 3 and the operation with 4, so 60 rounds try each of the 12 pairings five
    // times.
    kids.push_back(random_tree(rng, round % 3));
    kids.push_back(random_tree(rng, round % 3));
    const BoolOp op = static_cast<BoolOp>(round % 4);
    // The operands are evaluated on their own before the next step moves them into the tree.
    const Shapes a = evaluate(kids[0], 0.25);
    const Shapes b = evaluate(kids[1], 0.25);
    const Operand tree = Operand::op(op, std::move(kids));
    const Shapes got = evaluate(tree, 0.25);
    expect_matches_oracle(op, a, b, got, 100);
  }
}

TEST(BooleanOracle, LeavesReadTheirOwnFillRule) {
  base::SplitMix64 rng{5};
  for (int round = 0; round < 30; ++round) {
    Operand leaf = random_leaf(rng);
    // Only the leaf's first path is tested; a second circle, if drawn, plays no part here.
    const Path& p = std::get<Operand::Paths>(leaf.v).paths[0];
    const Shapes got = normalize(p, 0.01);
    // Flattened at the same 0.01 as `normalize` above, so both sides measure the same polygon and
    // curve error does not enter. The list is filled before pointers into it are taken.
    std::vector<Contour> flat;
    for (Polyline& pl : p.flatten(0.01)) flat.push_back(std::move(pl.points));
    std::vector<const Contour*> ptrs;
    for (const Contour& c : flat) ptrs.push_back(&c);
    const std::vector<Pt> tris =
        testing::glu_triangles(ptrs, p.even_odd ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
    EXPECT_NEAR(area(got), testing::triangles_area(tris), 1e-6 * 100 * 100) << round;
  }
}

TEST(PathTolerance, TiesToTheLargerSide) {
  const Path square = rect(0, 0, 100, 100);
  Path point;
  point.move_to(3, 3);
  struct Case {
    const Path* p;
    // Exact equality is meant below: the expected values come from the same arithmetic, and
    // scaling by a power of two adds no rounding.
    double requested, want;
  } cases[] = {
      {&square, 0.25, 100 * 0x1p-14}, {&square, 0.001, 0.001},  {&square, NaN, 100 * 0x1p-14},
      {&point, 0.25, 0.001},          {&point, 0.0001, 0.0001},
  };
  for (const Case& c : cases) EXPECT_EQ(path_tolerance(*c.p, c.requested), c.want);
  // Without bounds there is no size to tie to, so the request comes back as it is. In the next
  // case the scaled side falls under the 1e-9 floor.
  EXPECT_EQ(path_tolerance(Path{}, 0.3), 0.3);
  EXPECT_EQ(path_tolerance(rect(0, 0, 1e-9, 0), 0.3), 1e-9);
}

TEST(Extent, LargestSideOfAllLeaves) {
  std::vector<Operand> kids;
  kids.push_back(Operand::paths({rect(0, 0, 10, 10)}));
  // The mask has no content and would evaluate to nothing, yet its box counts: x runs from −50 to
  // 10, which makes 60. The empty path adds no box.
  kids.push_back(Operand::mask(Operand::paths({rect(-50, 5, 1, 1)}), {}));
  kids.push_back(Operand::paths({Path{}}));
  const Operand tree = Operand::group(std::move(kids));
  EXPECT_EQ(extent(tree), 60);
  EXPECT_EQ(extent(Operand::paths({})), 0);
}

TEST(Evaluate, SubtractIntersectExcludeUnionCases) {
  auto leaf = [](Path p) { return Operand::paths({std::move(p)}); };
  auto tree = [&](BoolOp op, std::vector<Path> ps) {
    std::vector<Operand> kids;
    for (Path& p : ps) kids.push_back(leaf(std::move(p)));
    return Operand::op(op, std::move(kids));
  };
  const Path sq = rect(0, 0, 100, 100);
  // Compared exactly below, which holds only while a subtraction with nothing to remove skips the
  // second polygon pass.
  const Shapes alone = normalize(sq, path_tolerance(sq, 0.25));
  // Nothing to subtract: the first operand unchanged; an empty first: empty.
  EXPECT_EQ(evaluate(tree(BoolOp::Subtract, {sq}), 0.25), alone);
  EXPECT_EQ(evaluate(tree(BoolOp::Subtract, {sq, Path{}}), 0.25), alone);
  EXPECT_TRUE(evaluate(tree(BoolOp::Subtract, {Path{}, sq}), 0.25).empty());
  // Intersect is empty once an operand misses, whatever follows.
  EXPECT_TRUE(evaluate(tree(BoolOp::Intersect, {sq, rect(200, 0, 10, 10), sq}), 0.25).empty());
  EXPECT_TRUE(evaluate(tree(BoolOp::Intersect, {sq, Path{}, sq}), 0.25).empty());
  EXPECT_TRUE(evaluate(Operand::op(BoolOp::Union, {}), 0.25).empty());
  // Exclude leaves the overlap out, Union fills it.
  EXPECT_NEAR(area(evaluate(tree(BoolOp::Exclude, {sq, rect(50, 0, 100, 100)}), 0.25)), 10000,
              1e-6);
  EXPECT_NEAR(area(evaluate(tree(BoolOp::Union, {sq, rect(50, 0, 100, 100)}), 0.25)), 15000, 1e-6);
  EXPECT_NEAR(area(evaluate(tree(BoolOp::Subtract, {sq, rect(50, 0, 100, 100)}), 0.25)), 5000,
              1e-6);
  EXPECT_NEAR(area(evaluate(tree(BoolOp::Intersect, {sq, rect(50, 0, 100, 100)}), 0.25)), 5000,
              1e-6);
  // A mask clips its content; a mask with nothing to clip is empty.
  std::vector<Operand> content;
  content.push_back(leaf(rect(50, 50, 100, 100)));
  // The two squares share 50 × 50 = 2500.
  EXPECT_NEAR(area(evaluate(Operand::mask(leaf(sq), std::move(content)), 0.25)), 2500, 1e-6);
  EXPECT_TRUE(evaluate(Operand::mask(leaf(sq), {}), 0.25).empty());
}

// Exact copies of a contour cancel under even-odd, whichever point they start at and whichever way
// they run; near copies and the other rules are left to the polygon work.
TEST(ClipperBridge, EvenOddDropsCancellingCopies) {
  const Contour a{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  const Contour a_turned{{100, 100}, {0, 100}, {0, 0}, {100, 0}};
  const Contour a_reversed{{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  // Overlaps `a` in a 50 × 50 corner, so the exclusive or is 10000 + 10000 − 2·2500 = 15000 and
  // the union 17500.
  const Contour b{{50, 50}, {150, 50}, {150, 150}, {50, 150}};
  auto area_of = [](std::vector<const Contour*> set, FillRule rule) {
    return area(poly_overlay(set, {}, PolyOp::SubjectOnly, rule));
  };
  EXPECT_NEAR(area_of({&a, &b, &a_turned}, FillRule::EvenOdd), 10000, 1e-6);     // b alone
  // Three copies of `a` are one cancelling pair and one survivor, so an odd count must leave `a`
  // in place.
  EXPECT_NEAR(area_of({&a, &b, &a_reversed, &a}, FillRule::EvenOdd), 15000, 1e-6);  // a xor b
  EXPECT_NEAR(area_of({&a, &a_turned}, FillRule::EvenOdd), 0, 1e-6);
  // `a_turned` runs the same way as `a`, so their windings add up under non-zero instead of
  // cancelling.
  EXPECT_NEAR(area_of({&a, &b, &a_turned}, FillRule::NonZero), 17500, 1e-6);
  // One corner is raised by 0.5, which adds a triangle of 100 · 0.5 / 2 = 25. The rings differ, so
  // the pair is not dropped.
  const Contour nearly{{0, 0}, {100, 0}, {100, 100.5}, {0, 100}};
  EXPECT_NEAR(area_of({&a, &nearly}, FillRule::EvenOdd), 25, 1e-6);
}

// The budget's steps are the evaluation's steps; ordinary trees (random trees, a sheet of
// overlapping stars, concentric rings) evaluate to exactly what they did without a budget, while
// operands nearly stacked on each other stop before the polygon work, leaving their union.
TEST(BooleanBudget, StopsOnlyNearlyStackedOperands) {
  base::SplitMix64 rng(57);
  std::vector<Operand> ordinary;
  for (int i = 0; i < 20; ++i) ordinary.push_back(random_tree(rng, 4));
  std::vector<Operand> sheet, rings;
  // Twenty columns by fifteen rows, 9 apart with radius 7, so neighbouring stars overlap without
  // being stacked.
  for (int i = 0; i < 300; ++i) sheet.push_back(Operand::paths({star(double(i % 20) * 9, double(i / 20) * 9, 7, 5, 2)}));
  for (int i = 0; i < 40; ++i) rings.push_back(Operand::paths({circle(0, 0, 5 + 3 * i)}));
  ordinary.push_back(Operand::op(doc::BoolOp::Exclude, std::move(sheet)));
  ordinary.push_back(Operand::op(doc::BoolOp::Exclude, std::move(rings)));
  for (const Operand& t : ordinary) {
    const double tol = 0.01;
    BooleanBudget budget(t, tol);
    size_t asks = 0;
    const std::function<bool()> inner = budget.cancel();
    // Counting the asks ties the estimates to the walk: there must be one entry in `work` for each
    // time evaluation asks.
    const std::optional<Shapes> s = evaluate_until(t, [&] { ++asks; return inner(); }, tol);
    ASSERT_TRUE(s);
    EXPECT_EQ(asks, budget.work.size());
    EXPECT_EQ(*s, evaluate(t, tol));
  }
  std::vector<Operand> near;
  // Ten places 10 apart, each holding 20 circles that differ by steps of 1e-9: too close to be
  // told apart by eye, yet not equal, so they do not simply cancel.
  for (int i = 0; i < 200; ++i)
    near.push_back(Operand::paths({circle(double(i % 10) * 10 + 1e-9 * (i / 10), 1e-9 * (i / 10), 8)}));
  const Operand stacked = Operand::op(doc::BoolOp::Exclude, std::move(near));
  BooleanBudget budget(stacked, 0.01);
  EXPECT_FALSE(evaluate_until(stacked, budget.cancel(), 0.01));
  // One circle per place gives the area to expect, as the copies shift by no more than 1.9e-8.
  // Each is flattened at the tolerance a leaf would use.
  std::vector<Shapes> once;
  for (int i = 0; i < 10; ++i) {
    const Path c = circle(double(i) * 10, 0, 8);
    once.push_back(normalize(c, path_tolerance(c, 0.01)));
  }
  const Path u = union_outline(stacked, 0.01);
  const std::vector<Shapes> drawn{normalize(u, 0.01)};
  EXPECT_NEAR(area(drawn[0]), area(union_all(std::move(once))), 1e-6);
}

// Whether p lies inside the result (non-zero winding of all its contours).
bool covers(const Shapes& s, Pt p) {
  int w = 0;
  for (const Shape& shape : s) {
    for (const Contour& c : shape) {
      for (size_t i = 0; i < c.size(); ++i) {
        const Pt a = c[i], b = c[(i + 1) % c.size()];
        const double left = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
        if (a.y <= p.y && b.y > p.y && left > 0) ++w;
        if (a.y > p.y && b.y <= p.y && left < 0) --w;
      }
    }
  }
  return w != 0;
}

TEST(Normalize, StarCentreFollowsTheFillRule) {
  // The centre of a {5/2} star is wound twice, so non-zero fills it and even-odd does not. That
  // pentagon has a circumradius of about 15.3 and an area of about 555.
  Path s = star(50, 50, 40, 5, 2);
  const Shapes nonzero = normalize(s, 0.01);
  s.even_odd = true;
  const Shapes evenodd = normalize(s, 0.01);
  EXPECT_TRUE(covers(nonzero, {50, 50}));
  EXPECT_FALSE(covers(evenodd, {50, 50}));
  // The first tip points right to x = 90, so x = 85 lies inside it, where the winding is 1.
  EXPECT_TRUE(covers(evenodd, {50 + 35, 50}));
  // The centre pentagon is the whole difference.
  EXPECT_GT(area(nonzero) - area(evenodd), 500);
  // Open polylines count as closed; fewer than three points count for nothing.
  EXPECT_NEAR(area(normalize(testing::line({0, 0}, {10, 0}), 0.1)), 0, 0);
  // The missing edge back to the start closes a right triangle of 10 · 10 / 2 = 50.
  Path open;
  open.move_to(0, 0);
  open.line_to(10, 0);
  open.line_to(10, 10);
  EXPECT_NEAR(std::abs(area(normalize(open, 0.1))), 50, 1e-9);
}

TEST(Evaluate, CancelStopsBeforeAnyWork) {
  std::vector<Operand> kids;
  kids.push_back(Operand::paths({rect(0, 0, 10, 10)}));
  kids.push_back(Operand::paths({rect(5, 5, 10, 10)}));
  const Operand tree = Operand::op(BoolOp::Union, std::move(kids));
  int asked = 0;
  EXPECT_FALSE(evaluate_until(
      tree, [&] { return ++asked > 0; }, 0.25));
  EXPECT_EQ(asked, 1);
  // Cancelled between steps: after the first leaf.
  asked = 0;
  // The first ask precedes the root's first visit and the second the first leaf; the third stops
  // before the second leaf.
  EXPECT_FALSE(evaluate_until(
      tree, [&] { return ++asked > 2; }, 0.25));
  EXPECT_EQ(asked, 3);
  asked = 0;
  const std::optional<Shapes> all = evaluate_until(
      tree, [&] { return ++asked > 100; }, 0.25);
  ASSERT_TRUE(all);
  // Root, leaf, leaf, then the root again to combine. The area is 100 + 100 − 25 = 175.
  EXPECT_EQ(asked, 4);
  EXPECT_NEAR(area(*all), 175, 1e-9);
  EXPECT_EQ(*all, evaluate(tree, 0.25));
}

TEST(Evaluate, DeepTreesOnASmallStack) {
  bool done = false;
  // Building, measuring, evaluating and destroying 10000 levels all happen on this 256 KiB stack,
  // so a recursive step in any of them would likely overflow it.
  ASSERT_TRUE(base::run_with_stack(256 << 10, [&] {
    Operand t = Operand::paths({rect(0, 0, 10, 10)});
    for (int level = 0; level < 10000; ++level) {
      std::vector<Operand> kids;
      kids.push_back(std::move(t));
      // Ten levels intersect with a square moved right by 0 to 9. The last spans 9 to 19, which
      // leaves a strip of 1 × 10, while the extent ignores the operations and sees 0 to 19.
      if (level % 1000 == 0) {
        kids.push_back(Operand::paths({rect(level / 1000, 0, 10, 10)}));
        t = Operand::op(BoolOp::Intersect, std::move(kids));
      } else {
        t = level % 2 ? Operand::group(std::move(kids))
                      : Operand::op(BoolOp::Union, std::move(kids));
      }
    }
    EXPECT_EQ(extent(t), 19);
    EXPECT_NEAR(area(evaluate(t, 0.25)), 10 * (10 - 9), 1e-9);
    // Set last, so the check after the run shows that the body reached its end.
    done = true;
  }));
  EXPECT_TRUE(done);
}

TEST(ClipperBridge, AnyFiniteScaleAndBadContours) {
  for (double s : {1e-300, 1e-9, 1.0, 1e9, 1e300}) {
    const Contour sq{{1 * s, 1 * s}, {3 * s, 1 * s}, {3 * s, 3 * s}, {1 * s, 3 * s}};
    const Contour bad{{NaN, 0}, {1, 1}, {2, 0}};
    const Contour two{{0, 0}, {1, 1}};
    // `bad` has a NaN and `two` has too few points; both must be left out without spoiling `sq`,
    // so one shape with one contour remains.
    const std::vector<const Contour*> subject{&sq, &bad, &two};
    const Shapes got = poly_overlay(subject, {}, PolyOp::SubjectOnly, FillRule::NonZero);
    ASSERT_EQ(got.size(), 1u) << s;
    ASSERT_EQ(got[0].size(), 1u);
    for (Pt p : got[0][0]) {
      // Divided by the scale, each coordinate must come back as 1 or 3, in whatever order the
      // points are returned.
      EXPECT_NEAR(std::min(std::abs(p.x / s - 1), std::abs(p.x / s - 3)), 0, 1e-8) << s;
      EXPECT_NEAR(std::min(std::abs(p.y / s - 1), std::abs(p.y / s - 3)), 0, 1e-8) << s;
    }
  }
  // Coordinates spanning the whole double range still work.
  const Contour wide{{-1e308, -1e308}, {1e308, -1e308}, {1e308, 1e308}, {-1e308, 1e308}};
  // The side of 2e308 is beyond the largest double, so the box must be measured from halved
  // coordinates.
  const std::vector<const Contour*> subject{&wide};
  EXPECT_EQ(poly_overlay(subject, {}, PolyOp::SubjectOnly, FillRule::NonZero).size(), 1u);
}

TEST(ClipperBridge, CrowdedSelfCrossingStar) {
  // Steps of 999/2000 of a turn make every edge almost a diameter, so the edges crowd together and
  // cross near the centre.
  const Path s = star(500, 500, 500, 2000, 999);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto t0 = std::chrono::steady_clock::now();
  const Shapes nonzero = evaluate(Operand::paths({s}), 0.25);
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0);
  getrusage(RUSAGE_SELF, &after);
  // Informational: the time and the growth of the peak resident size.
  std::printf("2000-edge star evaluated: %.0f ms, peak RSS %ld -> %ld KiB\n", ms.count(),
              before.ru_maxrss, after.ru_maxrss);
  // Every point near the centre is wound at least once.
  EXPECT_TRUE(covers(nonzero, {500, 500}));
}

}  // namespace
}  // namespace pelm::geom
