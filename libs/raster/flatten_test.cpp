/*
 * Checks flattening by its point counts, by its distance from the true curve and by the points
 * left in closed and zero-length subpaths. The distance test evaluates random cubics directly, so
 * it does not rely on the subdivision code it measures. Its generator has a fixed seed, so each
 * run sees the same curves.
 */
#include "raster/flatten.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/splitmix64.h"

namespace pelm::raster {
namespace {

Path quad() {
  PathBuilder b;
  b.move_to(0, 0);
  b.quad_to(50, 100, 100, 0);
  return *b.finish();
}

TEST(Flatten, StepCountFollowsTheToleranceAndResolutionScale) {
  // |P0 - 2C + P1| = 200: at 0.25 the quadratic needs ceil(sqrt(200)) = 15 chords.
  EXPECT_EQ(flatten(quad(), 0.25f)[0].points.size(), 16u);
  // A quarter of the tolerance doubles the root: ceil(sqrt(800)) = 29 chords, so 30 points.
  EXPECT_EQ(flatten(quad(), 0.0625f)[0].points.size(), 30u);
  // 0.25 / 4 is exactly 0.0625 in binary, so the points can be compared for equality.
  EXPECT_EQ(flatten(quad(), 0.25f, 4.0f), flatten(quad(), 0.0625f));
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(flatten(quad(), bad), flatten(quad(), FLATTEN_TOLERANCE));
  }
  // Resolution scales below the minimum, and NaN, count as the minimum.
  EXPECT_EQ(clamp_res_scale(0.0f), MIN_RES_SCALE);
  EXPECT_EQ(clamp_res_scale(std::numeric_limits<float>::quiet_NaN()), MIN_RES_SCALE);
}

TEST(Flatten, ChordsStayWithinTheTolerance) {
  base::SplitMix64 rng{7};
  auto coord = [&] { return static_cast<float>(rng.next() % 2000) / 10.0f; };
  for (int i = 0; i < 20; ++i) {
    const float x0 = coord(), y0 = coord(), x1 = coord(), y1 = coord(), x2 = coord(), y2 = coord(),
                x3 = coord(), y3 = coord();
    PathBuilder b;
    b.move_to(x0, y0);
    b.cubic_to(x1, y1, x2, y2, x3, y3);
    const Polyline pl = flatten(*b.finish(), 0.1f)[0];
    // Every point of the curve lies within the tolerance of the polyline.
    for (int k = 0; k <= 400; ++k) {
      const double t = k / 400.0, u = 1 - t;
      const double px = u * u * u * x0 + 3 * t * u * u * x1 + 3 * t * t * u * x2 + t * t * t * x3;
      const double py = u * u * u * y0 + 3 * t * u * u * y1 + 3 * t * t * u * y2 + t * t * t * y3;
      double best = INFINITY;
      for (size_t j = 0; j + 1 < pl.points.size(); ++j) {
        const double ax = pl.points[j].x, ay = pl.points[j].y;
        const double dx = pl.points[j + 1].x - ax, dy = pl.points[j + 1].y - ay;
        const double len2 = dx * dx + dy * dy;
        // Parameter of the nearest point on the chord, clamped so that a projection beyond an end
        // measures to that end.
        const double s =
            len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0;
        best = std::min(best, std::hypot(ax + s * dx - px, ay + s * dy - py));
      }
      // The polyline's points are rounded to float, so the bound needs a little slack.
      ASSERT_LE(best, 0.1 + 1e-3) << "curve " << i << " at t = " << t;
    }
  }
}

TEST(Flatten, ClosedAndDegenerateSubpaths) {
  PathBuilder b;
  b.move_to(0, 0);
  b.line_to(10, 0);
  b.line_to(10, 10);
  b.line_to(0, 10);
  b.line_to(0, 0);  // drawn back to the start
  b.close();
  b.move_to(5, 5);
  b.line_to(5, 5);  // zero length: one point
  const std::vector<Polyline> out = flatten(*b.finish());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0].closed);
  // Five points are drawn, but the last repeats the first and is dropped on closing.
  EXPECT_EQ(out[0].points.size(), 4u);
  // Without close() the subpath stays open, even though it ends where it began.
  EXPECT_EQ(out[1], (Polyline{{{5, 5}}, false}));
}

}  // namespace
}  // namespace pelm::raster
