#include "raster/stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "raster/fill.h"
#include "raster/flatten.h"
#include "raster/testing/test_support.h"

namespace pelm::raster {
namespace {

using testing::coverage_area;
using testing::filled;
using testing::polyline;

// Area of the stroke outline, filled non-zero into a 160 × 160 window.
double stroked_area(const Path& path, const Stroke& style, float res_scale = 4.0f) {
  const std::optional<Path> outline = stroke(path, style, res_scale);
  if (!outline) return -1;
  return coverage_area(filled(*outline, 160, 160));
}

TEST(Stroke, LineAreaWithEachCap) {
  const Path line = polyline({{20.3f, 40.7f}, {120.3f, 40.7f}});
  const Path slanted = polyline({{20.3f, 20.7f}, {80.3f, 100.7f}});  // length 100
  struct Case {
    LineCap cap;
    double area;
  };
  for (const Case& c : {Case{LineCap::Butt, 200.0}, Case{LineCap::Round, 200.0 + std::numbers::pi},
                        Case{LineCap::Square, 204.0}}) {
    Stroke style;
    style.width = 2;
    style.line_cap = c.cap;
    EXPECT_NEAR(stroked_area(line, style), c.area, c.area * 0.005) << static_cast<int>(c.cap);
    EXPECT_NEAR(stroked_area(slanted, style), c.area, c.area * 0.005) << static_cast<int>(c.cap);
  }
}

TEST(Stroke, JoinsAtARightAngle) {
  // Two arms 100 long and 10 wide: 1975 without anything at the outer corner; the corner square
  // there is 25, of which a bevel fills half and a round join a quarter circle.
  const Path corner = polyline({{20, 20}, {120, 20}, {120, 120}});
  struct Case {
    LineJoin join;
    float miter_limit;
    double area;
  };
  const Case cases[] = {{LineJoin::Miter, 4.0f, 2000.0},
                        {LineJoin::Miter, 1.5f, 2000.0},   // sqrt(2) fits under 1.5
                        {LineJoin::Miter, 1.4f, 1987.5},   // ... but not under 1.4
                        {LineJoin::Miter, -3.0f, 1987.5},  // below 1 counts as 1
                        {LineJoin::Miter, std::numeric_limits<float>::quiet_NaN(), 1987.5},
                        {LineJoin::Bevel, 4.0f, 1987.5},
                        {LineJoin::Round, 4.0f, 1975.0 + 25.0 * std::numbers::pi / 4}};
  for (const Case& c : cases) {
    Stroke style;
    style.width = 10;
    style.line_join = c.join;
    style.miter_limit = c.miter_limit;
    EXPECT_NEAR(stroked_area(corner, style), c.area, 0.5)
        << static_cast<int>(c.join) << " limit " << c.miter_limit;
  }
}

TEST(Stroke, ClosedSubpathsHaveJoinsAllRoundAndNoCaps) {
  const Path square = polyline({{30, 30}, {130, 30}, {130, 130}, {30, 130}}, true);
  Stroke style;
  style.width = 10;
  style.line_cap = LineCap::Round;  // no effect on a closed subpath
  EXPECT_NEAR(stroked_area(square, style), 110.0 * 110 - 90.0 * 90, 0.5);
}

TEST(Stroke, ZeroLengthSubpathsDrawDotsWithRoundAndSquareCaps) {
  PathBuilder b;
  b.move_to(50, 50);
  b.line_to(50, 50);
  b.move_to(100, 100);
  b.cubic_to(100, 100, 100, 100, 100, 100);
  const Path dots = *b.finish();
  Stroke style;
  style.width = 8;
  style.line_cap = LineCap::Round;
  EXPECT_NEAR(stroked_area(dots, style), 2 * std::numbers::pi * 16,
              2 * std::numbers::pi * 16 * 0.005);
  style.line_cap = LineCap::Square;
  EXPECT_NEAR(stroked_area(dots, style), 2 * 64.0, 0.5);
  style.line_cap = LineCap::Butt;
  EXPECT_FALSE(stroke(dots, style));
}

TEST(Stroke, RefusesWidthsThatAreNotPositiveAndFinite) {
  const Path line = polyline({{0, 0}, {10, 0}});
  for (float w : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::infinity()}) {
    Stroke style;
    style.width = w;
    EXPECT_FALSE(stroke(line, style)) << w;
  }
}

TEST(Stroke, DegenerateSegmentsChangeNothing) {
  Stroke style;
  style.width = 6;
  style.line_join = LineJoin::Round;
  const Path clean = polyline({{20, 20}, {80, 30}, {90, 100}});
  PathBuilder b;
  b.move_to(20, 20);
  b.line_to(20, 20);
  b.line_to(80, 30);
  b.cubic_to(80, 30, 80, 30, 80, 30);
  b.line_to(80, 30);
  b.line_to(90, 100);
  b.line_to(90, 100);
  const Path noisy = *b.finish();
  const Mask a = filled(*stroke(clean, style, 4), 160, 160);
  const Mask c = filled(*stroke(noisy, style, 4), 160, 160);
  EXPECT_LE(testing::mask_diff(a, c).max, 0);
}

TEST(Stroke, CuspsAndReversalsStayCovered) {
  // This cubic has a cusp at t = 0.5, the point (80, 95); the path then turns straight back
  // at (140, 20), along the diagonal it arrived on.
  PathBuilder b;
  b.move_to(20, 20);
  b.cubic_to(140, 140, 20, 140, 140, 20);
  b.line_to(60, 100);
  const Path p = *b.finish();
  Stroke style;
  style.width = 12;
  auto covered = [](const Mask& m, double x, double y) {
    return m.at(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))) == 255;
  };
  for (LineJoin join : {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel}) {
    style.line_join = join;
    const Mask m = filled(*stroke(p, style, 4), 160, 160);
    // Inside a curve a cusp is always joined round: the disc of the half width is covered.
    for (double a = 0; a < 2 * std::numbers::pi; a += 0.1) {
      EXPECT_TRUE(covered(m, 80 + 4 * std::cos(a), 95 + 4 * std::sin(a))) << static_cast<int>(join);
    }
    // At the reversal, everything behind the vertex is covered; beyond it only a round join
    // reaches (a bevel, and a miter past its limit, end square at the vertex).
    const double r = std::numbers::sqrt2 / 2;
    for (double along = -4; along <= 4; along += 0.5) {
      for (double across = -4; across <= 4; across += 0.5) {
        const double x = 140 + along * r + across * r, y = 20 - along * r + across * r;
        if (along < -1) {
          EXPECT_TRUE(covered(m, x, y)) << static_cast<int>(join) << " behind " << along;
        } else if (along > 1 && std::hypot(along, across) < 4) {
          EXPECT_EQ(covered(m, x, y), join == LineJoin::Round) << static_cast<int>(join);
        }
      }
    }
  }
}

TEST(Stroke, ResolutionScaleRefinesRoundParts) {
  // A round cap at width 2 seen at 20x: at scale 1 its half circle is a few chords; at the
  // matching scale the area of the zoomed stroke is exact.
  const Path line = polyline({{1, 2}, {5, 2}});
  Stroke style;
  style.width = 2;
  style.line_cap = LineCap::Round;
  const Transform zoom = Transform::from_scale(20, 20);
  const double exact = (8.0 + std::numbers::pi) * 400;
  const double coarse =
      coverage_area(filled(*stroke(line, style, 1.0f), 160, 160, FillRule::NonZero, zoom));
  const double fine =
      coverage_area(filled(*stroke(line, style, 20.0f), 160, 160, FillRule::NonZero, zoom));
  EXPECT_NEAR(fine, exact, exact * 0.001);
  EXPECT_GT(std::fabs(coarse - exact), std::fabs(fine - exact));
}

TEST(Stroke, HugeCoordinatesAndBadResolutionScales) {
  // A line reaching 1e12 strokes; its outline is still a band one pixel either side.
  const Path far = polyline({{0, 0}, {1e12f, 0}});
  Stroke style;
  style.width = 2;
  const std::optional<Path> outline = stroke(far, style);
  ASSERT_TRUE(outline);
  const Mask m = filled(*outline, 64, 4);
  EXPECT_EQ(m.at(10, 0), 255);
  EXPECT_EQ(m.at(10, 1), 0);
  // Widths whose outline leaves the float range give nothing rather than infinities.
  style.width = 3e38f;
  EXPECT_FALSE(stroke(polyline({{0, 0}, {3e38f, 3e38f}}), style));
  // Resolution scales of 0, NaN and below the minimum all behave as the minimum.
  style.width = 10;
  style.line_cap = LineCap::Round;
  const Path line = polyline({{20, 20}, {100, 20}});
  const std::optional<Path> at_min = stroke(line, style, MIN_RES_SCALE);
  for (float bad : {0.0f, -4.0f, 0.001f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(stroke(line, style, bad), at_min) << bad;
  }
}

TEST(Stroke, ManySegments) {
  // A zigzag of 200,000 segments, every one of them turning straight back.
  PathBuilder b;
  b.move_to(0, 10);
  for (int i = 1; i <= 200000; ++i) b.line_to(i * 0.00075f, (i % 2) ? 12.0f : 10.0f);
  const std::optional<Path> outline = stroke(*b.finish(), Stroke{}, 1.0f);
  ASSERT_TRUE(outline);
  const Mask m = filled(*outline, 160, 30);
  EXPECT_EQ(m.at(75, 11), 255);
  EXPECT_EQ(m.at(75, 5), 0);
}

}  // namespace
}  // namespace pelm::raster
