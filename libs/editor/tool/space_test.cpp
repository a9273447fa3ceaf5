#include "editor/tool/space.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelm::editor::space {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The area of a polygon by the shoelace formula, unsigned.
double area(const std::vector<Pt>& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Pt s = p[i], t = p[(i + 1) % p.size()];
    a += s.x * t.y - s.y * t.x;
  }
  return std::fabs(a) / 2;
}

TEST(Space, LocalMatrixExactQuarterTurnsAndFlips) {
  const Rect box{10, 20, 100, 50};
  struct Case {
    double rotation;
    bool fx, fy;
    Matrix want;
  };
  // Rotations keep the centre (60, 45): e = x + (1 − a)·w/2 − c·h/2, f = y + (1 − d)·h/2 − b·w/2.
  const Case cases[] = {
      {0, false, false, {1, 0, 0, 1, 10, 20}},    {0, true, false, {-1, 0, 0, 1, 110, 20}},
      {0, false, true, {1, 0, 0, -1, 10, 70}},    {90, false, false, {0, 1, -1, 0, 85, -5}},
      {450, false, false, {0, 1, -1, 0, 85, -5}}, {180, false, false, {-1, 0, 0, -1, 110, 70}},
      {270, false, false, {0, -1, 1, 0, 35, 95}}, {-90, false, false, {0, -1, 1, 0, 35, 95}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    EXPECT_EQ(local_matrix(box, c.fx, c.fy, c.rotation), c.want);
  }
  // Any other angle: cos and sin of the unreduced angle; the centre stays.
  const Matrix m = local_matrix(box, false, false, 30);
  EXPECT_DOUBLE_EQ(m[0], std::cos(30 * 0.017453292519943295));
  const Quad q = quad(m, 100, 50);
  EXPECT_NEAR((q[0].x + q[2].x) / 2, 60, 1e-9);
  EXPECT_NEAR((q[0].y + q[2].y) / 2, 45, 1e-9);
}

TEST(Space, QuadAndCompose) {
  const Matrix m{2, 0, 0, 3, 5, 7};
  const Quad q = quad(m, 10, 1);
  EXPECT_EQ(q[0], (Pt{5, 7}));
  EXPECT_EQ(q[1], (Pt{25, 7}));
  EXPECT_EQ(q[2], (Pt{25, 10}));
  EXPECT_EQ(q[3], (Pt{5, 10}));
  const Matrix rot{0, 1, -1, 0, 0, 0};
  const Matrix move{1, 0, 0, 1, 10, 0};
  // Inner applies first: move then rotate sends (0, 0) to (0, 10).
  const Matrix c = compose(rot, move);
  EXPECT_EQ(quad(c, 0, 0)[0], (Pt{0, 10}));
  EXPECT_EQ(compose(move, rot), (Matrix{0, 1, -1, 0, 10, 0}));
}

TEST(Space, BoundingSkipsNonFiniteCorners) {
  const Pt quad_nan[] = {{NaN, 0}, {10, 0}, {10, 5}, {0, 5}};
  EXPECT_EQ(bounding(quad_nan), (Rect{0, 0, 10, 5}));
  const Pt all_nan[] = {
      {NaN, 0}, {0, NaN}, {NaN, NaN}, {std::numeric_limits<double>::infinity(), 1}};
  EXPECT_EQ(bounding(all_nan), std::nullopt);
  EXPECT_EQ(bounding(std::span<const Pt>()), std::nullopt);
  const Pt one[] = {{3, 4}};
  EXPECT_EQ(bounding(one), (Rect{3, 4, 0, 0}));
}

TEST(Space, ClipConvexEitherOrientationAndDegenerate) {
  const std::vector<Pt> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Quad cw{Pt{5, 5}, Pt{15, 5}, Pt{15, 15}, Pt{5, 15}};
  const Quad ccw{Pt{5, 5}, Pt{5, 15}, Pt{15, 15}, Pt{15, 5}};
  const auto a = clip_convex(square, cw);
  const auto b = clip_convex(square, ccw);
  EXPECT_DOUBLE_EQ(area(a), 25);
  EXPECT_DOUBLE_EQ(area(b), 25);
  EXPECT_EQ(bounding(a), (Rect{5, 5, 5, 5}));
  EXPECT_EQ(bounding(b), (Rect{5, 5, 5, 5}));
  const Quad line{Pt{0, 0}, Pt{5, 5}, Pt{10, 10}, Pt{20, 20}};
  EXPECT_TRUE(clip_convex(square, line).empty());
  const Quad away{Pt{50, 50}, Pt{60, 50}, Pt{60, 60}, Pt{50, 60}};
  EXPECT_TRUE(clip_convex(square, away).empty());
  // A quad with two equal corners (a triangle) still clips.
  const Quad tri{Pt{0, 0}, Pt{10, 0}, Pt{10, 0}, Pt{0, 10}};
  EXPECT_DOUBLE_EQ(area(clip_convex(square, tri)), 50);
}

TEST(Space, ConvexOverlapTouchingCounts) {
  const std::vector<Pt> a{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<Pt> touching{{10, 0}, {20, 0}, {20, 10}, {10, 10}};
  EXPECT_TRUE(convex_overlap(a, touching));
  // Two triangles whose boxes overlap, separated only along the diagonal.
  const std::vector<Pt> t1{{0, 0}, {10, 0}, {0, 10}};
  const std::vector<Pt> t2{{10, 10}, {10, 1}, {1, 10}};
  EXPECT_FALSE(convex_overlap(t1, t2));
  EXPECT_FALSE(convex_overlap(a, std::vector<Pt>{}));
  EXPECT_TRUE(convex_overlap(t1, std::vector<Pt>{{1, 1}}));
}

TEST(Space, QuadIntersectsRect) {
  // A square of side 10 turned 45° about (0, 0); the rectangle lies below its lower-right edge,
  // though the two bounding boxes overlap.
  const double s = std::sqrt(50.0);
  const Quad diamond{Pt{0, 0}, Pt{s, s}, Pt{0, 2 * s}, Pt{-s, s}};
  EXPECT_FALSE(quad_intersects_rect(diamond, Rect{6, -4, 10, 5}));
  EXPECT_TRUE(bounding(diamond)->x + bounding(diamond)->w > 6);  // bounding boxes do overlap
  EXPECT_TRUE(quad_intersects_rect(diamond, Rect{-1, 5, 2, 2}));
  // Touching edge counts.
  const Quad sq{Pt{0, 0}, Pt{10, 0}, Pt{10, 10}, Pt{0, 10}};
  EXPECT_TRUE(quad_intersects_rect(sq, Rect{10, 0, 5, 5}));
  EXPECT_FALSE(quad_intersects_rect(sq, Rect{10.001, 0, 5, 5}));
  // A degenerate quad (a point) skips its edge axes.
  const Quad point{Pt{1, 1}, Pt{1, 1}, Pt{1, 1}, Pt{1, 1}};
  EXPECT_TRUE(quad_intersects_rect(point, Rect{0, 0, 2, 2}));
}

TEST(Space, DistanceToPolylines) {
  const geom::Polyline open{{{0, 0}, {10, 0}, {10, 10}}, false};
  geom::Polyline closed = open;
  closed.closed = true;
  // (2, 8) is 8 from the first segment, 8 from the second, and √8 ≈ 0 from the closing one.
  EXPECT_DOUBLE_EQ(distance_to_polylines(std::span(&open, 1), 2, 8), 8);
  EXPECT_NEAR(distance_to_polylines(std::span(&closed, 1), 2, 8), std::sqrt(18.0), 1e-12);
  const geom::Polyline dot{{{3, 4}}, false};
  EXPECT_DOUBLE_EQ(distance_to_polylines(std::span(&dot, 1), 0, 0), 5);
  const geom::Polyline empty{};
  EXPECT_TRUE(std::isinf(distance_to_polylines(std::span(&empty, 1), 0, 0)));
  EXPECT_TRUE(std::isinf(distance_to_polylines({}, 0, 0)));
  const geom::Polyline zero{{{1, 1}, {1, 1}}, false};
  EXPECT_DOUBLE_EQ(distance_to_polylines(std::span(&zero, 1), 4, 5), 5);
}

}  // namespace
}  // namespace pelm::editor::space
