/*
 * Checks rectangle rounding, hulls and blur padding on exact values, mostly at the edges: empty
 * rectangles, NaN, infinities and the 2^28 cap.
 */
#include "render_soft/effects/irect.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace pelm::soft {
namespace {

TEST(IRectTest, FromF64) {
  struct Case {
    double x0, y0, x1, y1;
    raster::IntRect want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The third row shows the outward direction: -1.5 drops to -2 while 3.25 rises to 4.
  const Case cases[] = {
      {0.2, 0.2, 0.2, 0.2, {0, 0, 1, 1}},
      {1, 0, 0, 1, {0, 0, 0, 0}},
      {-1.5, 2.5, 3.25, 4, {-2, 2, 4, 4}},
      {NAN, 0, 1, 1, {0, 0, 0, 0}},
      {0, 0, NAN, 1, {0, 0, 0, 0}},
      {-inf, -1e300, inf, 1e300, {-268435456, -268435456, 268435456, 268435456}},
      {-2147483648.0, 0, 2147483648.0, 1, {-268435456, 0, 268435456, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(irect_from_f64(c.x0, c.y0, c.x1, c.y1), c.want) << c.x0 << " " << c.x1;
  }
}

TEST(IRectTest, HullIgnoresEmptyOperandsAndSaturates) {
  EXPECT_EQ(irect_hull({0, 0, 2, 2}, {5, 5, 6, 6}), (raster::IntRect{0, 0, 6, 6}));
  // Zero width (3 to 3) counts as empty despite the height of 6, as do the inverted corners in the
  // next check.
  EXPECT_EQ(irect_hull({3, 3, 3, 9}, {5, 5, 6, 6}), (raster::IntRect{5, 5, 6, 6}));
  EXPECT_EQ(irect_hull({5, 5, 6, 6}, {1, 1, 0, 0}), (raster::IntRect{5, 5, 6, 6}));
  EXPECT_EQ(irect_hull({INT_MIN, INT_MIN, 0, 0}, {0, 0, INT_MAX, INT_MAX}),
            (raster::IntRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}));
}

TEST(IRectTest, BlurReach) {
  EXPECT_EQ(blur_reach(0.1), 0.0);
  EXPECT_EQ(blur_reach(NAN), 0.0);
  // Just past the threshold the reach jumps from 0 to 2: ceil(0.3000003) + 1.
  EXPECT_EQ(blur_reach(0.1000001), 2.0);
  EXPECT_EQ(blur_reach(4.0), 13.0);
  EXPECT_TRUE(std::isinf(blur_reach(INFINITY)));
  EXPECT_EQ(blur_pad(INFINITY), 268435456);
  // This sigma is finite, so blur_reach returns about 3e300 and only blur_pad caps it.
  EXPECT_EQ(blur_pad(1e300), 268435456);
  EXPECT_EQ(blur_pad(4.0), 13);
}

}  // namespace
}  // namespace pelm::soft
