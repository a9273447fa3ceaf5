#include "raster/fill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "base/splitmix64.h"
#include "raster/testing/test_support.h"

namespace pelm::raster {
namespace {

using testing::coverage_area;
using testing::filled;

double uniform(base::SplitMix64& rng) {
  return static_cast<double>(rng.next() >> 11) / static_cast<double>(uint64_t{1} << 53);
}

// A random star-shaped (so simple) polygon around (cx, cy).
std::vector<Point> random_polygon(base::SplitMix64& rng, double cx, double cy, double radius) {
  const int n = 3 + static_cast<int>(rng.next() % 40);
  std::vector<Point> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * (i + 0.8 * uniform(rng)) / n;
    const double r = radius * (0.2 + 0.8 * uniform(rng));
    pts.push_back(
        {static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a))});
  }
  return pts;
}

double shoelace(const std::vector<Point>& pts) {
  double a = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const Point& p = pts[i];
    const Point& q = pts[(i + 1) % pts.size()];
    a += double{p.x} * q.y - double{q.x} * p.y;
  }
  return std::fabs(a) / 2;
}

Path polygon_path(const std::vector<Point>& pts) {
  PathBuilder b;
  b.move_to(pts[0].x, pts[0].y);
  for (size_t i = 1; i < pts.size(); ++i) b.line_to(pts[i].x, pts[i].y);
  b.close();
  return *b.finish();
}

// An ellipse of radii a, b turned by `angle` around (cx, cy), as four cubics.
Path ellipse(double cx, double cy, double a, double b, double angle) {
  const double k = 0.5522847498307935;
  const double c = std::cos(angle), s = std::sin(angle);
  auto at = [&](double x, double y) {
    return Point{static_cast<float>(cx + x * c - y * s), static_cast<float>(cy + x * s + y * c)};
  };
  PathBuilder pb;
  const Point p0 = at(a, 0);
  pb.move_to(p0.x, p0.y);
  const double q[4][6] = {{a, k * b, k * a, b, 0, b},
                          {-k * a, b, -a, k * b, -a, 0},
                          {-a, -k * b, -k * a, -b, 0, -b},
                          {k * a, -b, a, -k * b, a, 0}};
  for (const auto& seg : q) {
    const Point c1 = at(seg[0], seg[1]), c2 = at(seg[2], seg[3]), e = at(seg[4], seg[5]);
    pb.cubic_to(c1.x, c1.y, c2.x, c2.y, e.x, e.y);
  }
  pb.close();
  return *pb.finish();
}

TEST(Fill, CoverageSumsToTheAreaOfRandomPolygonsAndCurves) {
  base::SplitMix64 rng{2024};
  for (int i = 0; i < 40; ++i) {
    const std::vector<Point> pts =
        random_polygon(rng, 64 + uniform(rng), 64 + uniform(rng), 10 + 50 * uniform(rng));
    const double area = shoelace(pts);
    for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
      EXPECT_NEAR(coverage_area(filled(polygon_path(pts), 128, 128, rule)), area, area * 0.005)
          << "polygon " << i;
    }
  }
  for (int i = 0; i < 20; ++i) {
    const double a = 5 + 50 * uniform(rng), b = 5 + 50 * uniform(rng);
    const Path e = ellipse(64 + uniform(rng), 64 + uniform(rng), a, b, 3 * uniform(rng));
    // The four-cubic ellipse is within 0.03 % of the true one.
    EXPECT_NEAR(coverage_area(filled(e, 128, 128)), std::numbers::pi * a * b,
                std::numbers::pi * a * b * 0.005)
        << "ellipse " << i;
  }
}

TEST(Fill, RulesAndUnions) {
  // Two overlapping squares drawn the same way round, 40 × 40 each, overlapping 20 × 20.
  PathBuilder b;
  for (float o : {10.5f, 30.5f}) {
    b.move_to(o, o);
    b.line_to(o + 40, o);
    b.line_to(o + 40, o + 40);
    b.line_to(o, o + 40);
    b.close();
  }
  const Path squares = *b.finish();
  // (Edges on half pixels: 127.5 rounds to 128 along some 300 pixels.)
  EXPECT_NEAR(coverage_area(filled(squares, 96, 96, FillRule::NonZero)), 2800, 1.0);
  EXPECT_NEAR(coverage_area(filled(squares, 96, 96, FillRule::EvenOdd)), 2400, 1.0);

  // Filling into a mask that already holds coverage adds by union: m + c - m·c/255.
  PathBuilder half;
  half.move_to(0, 0);
  half.line_to(4, 0);
  half.line_to(4, 0.5f);
  half.line_to(0, 0.5f);
  const Path strip = *half.finish();
  Mask m = *Mask::create(4, 1);
  fill_path(m.view(), strip, FillRule::NonZero, Transform::identity());
  EXPECT_EQ(m.at(0, 0), 128);
  fill_path(m.view(), strip, FillRule::NonZero, Transform::identity());
  EXPECT_EQ(m.at(0, 0), 128 + 128 - 64);
}

TEST(Fill, WindowsAndTransformsAgreeToTheByte) {
  const Path e = ellipse(0, 0, 30, 18, 0.4);
  const Transform ts = Transform::from_row(1.3f, 0.2f, -0.3f, 0.9f, 50.37f, 40.61f);
  const Mask whole = filled(e, 100, 80, FillRule::NonZero, ts);
  // The same fill into a window of a larger mask, moved into place, gives the same bytes and
  // touches nothing outside the window.
  Mask big = *Mask::create(140, 120);
  const IntRect win{20, 30, 120, 110};
  fill_path(*big.view().sub_view(win), e, FillRule::NonZero, ts.post_translate(0, 0));
  for (int32_t y = 0; y < big.height(); ++y) {
    for (int32_t x = 0; x < big.width(); ++x) {
      const bool inside = x >= win.x0 && x < win.x1 && y >= win.y0 && y < win.y1;
      ASSERT_EQ(big.at(x, y), inside ? whole.at(x - win.x0, y - win.y0) : 0) << x << "," << y;
    }
  }
  // A window onto part of the shape sees exactly that part.
  Mask part = *Mask::create(30, 20);
  fill_path(part.view(), e, FillRule::NonZero, ts.post_translate(-40, -35));
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(part.at(x, y), whole.at(x + 40, y + 35));
  }
  // Whole-pixel moves shift the bytes exactly.
  const Mask moved = filled(e, 100, 80, FillRule::NonZero, ts.post_translate(3, -2));
  for (int32_t y = 0; y < 78; ++y) {
    for (int32_t x = 0; x < 97; ++x) ASSERT_EQ(moved.at(x + 3, y), whole.at(x, y + 2));
  }
}

TEST(Fill, NonFiniteAndHugeInputs) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Path e = ellipse(32, 32, 20, 20, 0);
  // Transforms that are not finite draw nothing.
  for (const Transform& ts : {Transform::from_scale(nan, 1), Transform::from_translate(inf, 0),
                              Transform::from_row(1, 0, 0, 1, 0, -inf)}) {
    EXPECT_EQ(coverage_area(filled(e, 64, 64, FillRule::NonZero, ts)), 0);
  }
  // A triangle with corners 1e12 away covers the whole window.
  PathBuilder b;
  b.move_to(-1e12f, -1e12f);
  b.line_to(1e12f, -1e12f);
  b.line_to(0, 1e12f);
  const Path huge = *b.finish();
  EXPECT_EQ(coverage_area(filled(huge, 64, 64)), 64 * 64);
  // ... and so does the same shape reached through a huge zoom of a small one.
  PathBuilder small;
  small.move_to(-1, -1);
  small.line_to(1, -1);
  small.quad_to(0.5f, 0, 0, 1);
  EXPECT_EQ(coverage_area(filled(*small.finish(), 64, 64, FillRule::NonZero,
                                 Transform::from_row(1e30f, 0, 0, 1e30f, 32, 32))),
            64 * 64);
  // A shape 1e12 away from the window draws nothing; a curve whose controls reach 1e12 but
  // whose ends lie left of the window still counts its winding.
  EXPECT_EQ(
      coverage_area(filled(e, 64, 64, FillRule::NonZero, Transform::from_translate(1e12f, 0))), 0);
  PathBuilder wild;
  wild.move_to(-10, 0);
  wild.cubic_to(-1e12f, 20, -1e12f, 40, -10, 64);
  wild.line_to(10, 64);
  wild.line_to(10, 0);
  EXPECT_NEAR(coverage_area(filled(*wild.finish(), 64, 64)), 10 * 64, 0.01);
}

TEST(Fill, ManySegments) {
  // A polygon of 10^6 edges tracing a circle of radius 100.
  PathBuilder b;
  const int n = 1000000;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    const float x = static_cast<float>(128 + 100 * std::cos(a)),
                y = static_cast<float>(128 + 100 * std::sin(a));
    if (i == 0) {
      b.move_to(x, y);
    } else {
      b.line_to(x, y);
    }
  }
  const Mask m = filled(*b.finish(), 256, 256);
  EXPECT_NEAR(coverage_area(m), std::numbers::pi * 1e4, std::numbers::pi * 1e4 * 0.001);
}

TEST(Fill, EmptyWindowsAndPathsOutsideThem) {
  EXPECT_FALSE(Mask::create(0, 10));
  EXPECT_FALSE(Mask::create(10, -1));
  Mask m = *Mask::create(16, 16);
  EXPECT_FALSE(m.view().sub_view({4, 4, 4, 9}));      // empty
  EXPECT_FALSE(m.view().sub_view({10, 10, 20, 12}));  // reaches outside
  // A path wholly above, below, left or right of the window leaves it untouched.
  const Path e = ellipse(0, 0, 5, 5, 0);
  for (const Transform& ts :
       {Transform::from_translate(8, -10), Transform::from_translate(8, 26),
        Transform::from_translate(-10, 8), Transform::from_translate(26, 8)}) {
    fill_path(m.view(), e, FillRule::NonZero, ts);
  }
  EXPECT_EQ(coverage_area(m), 0);
}

}  // namespace
}  // namespace pelm::raster
