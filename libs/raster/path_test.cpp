/*
 * Tests path building, replay, bounds and mapping, and the order in which transforms compose. Most
 * path cases go through PathBuilder::finish and compare the result with literal segments or boxes.
 * segments_of reads a path through its iterator, so comparing segment lists also checks that the
 * iterator steps through the points correctly.
 */
#include "raster/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace pelm::raster {
namespace {

std::vector<Segment> segments_of(const Path& p) {
  std::vector<Segment> out;
  for (const Segment& s : p.segments()) out.push_back(s);
  return out;
}

TEST(PathBuilder, StartsSubpathsWhereTheyBelong) {
  PathBuilder b;
  b.line_to(10, 0);  // no move yet: starts at (0, 0)
  b.close();
  b.line_to(0, 10);  // after a close: starts again at the closed subpath's start
  b.move_to(5, 5);
  b.move_to(6, 6);  // replaces the previous move
  b.line_to(7, 7);
  b.move_to(9, 9);  // trailing move: dropped
  const std::optional<Path> p = b.finish();
  ASSERT_TRUE(p);
  // Both moves to (0, 0) were inserted by the builder; the replaced (5, 5) and the trailing (9, 9)
  // must not appear.
  const std::vector<Segment> expected = {MoveTo{{0, 0}}, LineTo{{10, 0}}, Close{},
                                         MoveTo{{0, 0}}, LineTo{{0, 10}}, MoveTo{{6, 6}},
                                         LineTo{{7, 7}}};
  EXPECT_EQ(segments_of(*p), expected);
}

TEST(PathBuilder, RefusesPathsWithoutDrawableSegmentsOrFiniteCoordinates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so NaN and infinity are passed
    // in as arguments.
    void (*build)(PathBuilder&, float, float);
  };
  const Case cases[] = {
      {"empty", [](PathBuilder&, float, float) {}},
      {"moves only", [](PathBuilder& b, float, float) { b.move_to(1, 1), b.move_to(2, 2); }},
      {"move and close", [](PathBuilder& b, float, float) { b.move_to(1, 1), b.close(); }},
      {"NaN", [](PathBuilder& b, float n, float) { b.move_to(0, 0), b.line_to(n, 1); }},
      {"infinite control",
       [](PathBuilder& b, float, float i) { b.move_to(0, 0), b.quad_to(i, 0, 1, 1); }},
  };
  for (const Case& c : cases) {
    PathBuilder b;
    c.build(b, nan, inf);
    EXPECT_FALSE(b.finish()) << c.name;
  }
  // A zero-length line is drawable (a stroke draws a dot for it).
  PathBuilder b;
  b.move_to(3, 3);
  b.line_to(3, 3);
  EXPECT_TRUE(b.finish());
  EXPECT_TRUE(b.is_empty()) << "finish leaves a fresh builder";
}

TEST(Path, SegmentsRoundTripAndCloseTwiceIsOnce) {
  PathBuilder b;
  b.move_to(1, 2);
  b.line_to(3, 4);
  b.quad_to(5, 6, 7, 8);
  b.cubic_to(9, 10, 11, 12, 13, 14);
  b.close();
  b.close();
  const Path p = *b.finish();
  // Move, line, quadratic, cubic and one close; the second close adds nothing.
  EXPECT_EQ(p.size(), 5u);
  PathBuilder again;
  again.push_path(p);
  // Path equality compares verbs and points, not the stored bounds.
  EXPECT_EQ(*again.finish(), p);
  const std::vector<Segment> segs = segments_of(p);
  // Right only if the iterator skipped two points for the move and line before it; the cubic below
  // starts at point 4.
  EXPECT_EQ(segs[2], (Segment{QuadTo{{5, 6}, {7, 8}}}));
  EXPECT_EQ(segs[3], (Segment{CubicTo{{9, 10}, {11, 12}, {13, 14}}}));
}

TEST(Path, BoundsCountControlPointsAndTransformMapsEveryPoint) {
  PathBuilder b;
  b.move_to(0, 0);
  b.cubic_to(-10, 50, 110, 50, 100, 0);
  const Path p = *b.finish();
  // The curve itself peaks at y = 37.5, so a bottom of 50 shows that control points are counted.
  EXPECT_EQ(p.bounds(), (Rect{-10, 0, 110, 50}));

  // Maps x to 2x + 5 and y to 3y + 7, so left -10 becomes -15, right 110 becomes 225 and bottom 50
  // becomes 157.
  const Path moved = *p.transform(Transform::from_row(2, 0, 0, 3, 5, 7));
  EXPECT_EQ(moved.bounds(), (Rect{-15, 7, 225, 157}));
  EXPECT_EQ(moved.verbs().size(), p.verbs().size());

  // Mapped coordinates beyond the float range are refused rather than kept as infinities.
  PathBuilder big;
  big.move_to(0, 0);
  // 3e38 still fits in a float, so finish accepts it; ten times that overflows to infinity.
  big.line_to(3e38f, 1);
  EXPECT_FALSE(big.finish()->transform(Transform::from_scale(10, 1)));
}

TEST(Transform, ComposesInTheStatedOrder) {
  const Transform scale = Transform::from_scale(2, 2);
  const Transform shift = Transform::from_translate(10, 0);
  // Scaling first takes (1, 1) to (2, 2) and then (12, 2); shifting first takes it to (11, 1) and
  // then (22, 2).
  EXPECT_EQ(scale.post_concat(shift).map({1, 1}), (Point{12, 2}));  // scale, then shift
  EXPECT_EQ(scale.pre_concat(shift).map({1, 1}), (Point{22, 2}));   // shift, then scale
  EXPECT_EQ(scale.post_translate(10, 0), scale.post_concat(shift));
  EXPECT_FALSE(Transform::from_scale(std::numeric_limits<float>::quiet_NaN(), 1).is_finite());
}

}  // namespace
}  // namespace pelm::raster
