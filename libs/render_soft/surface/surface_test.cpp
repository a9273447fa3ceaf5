/*
 * Checks the affine arithmetic, the size limits and bounds of surfaces, copying with its origin
 * shift, and the device bounds of paths. The expected values are small enough to work out by hand,
 * apart from the cases at the integer limits and with huge or NaN coefficients.
 */
#include "render_soft/surface/surface.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "render_soft/surface/affine.h"
#include "render_soft/testing/fixtures.h"

namespace pelm::soft {
namespace {

using testing::rect_path;

TEST(AffineTest, MulAppliesOtherFirstAndInvertRoundTrips) {
  const Affine scale{2, 0, 0, 3, 0, 0}, shift = Affine::translate(10, 20);
  // The scale acts first: (1, 1) becomes (2, 3), and the shift then moves it to (12, 23).
  const Affine m = shift.mul(scale);
  EXPECT_EQ(m, (Affine{2, 0, 0, 3, 10, 20}));
  const auto [x, y] = m.map(1, 1);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 23);
  const Affine rot{0, 1, -1, 0, 5, 7};
  const Affine id = rot.mul(*rot.invert());
  EXPECT_NEAR(id.a, 1, 1e-12);
  EXPECT_NEAR(id.e, 0, 1e-12);
  // The determinant is 1 × 4 − 2 × 2 = 0, so there is no inverse.
  EXPECT_FALSE((Affine{1, 2, 2, 4, 0, 0}.invert()));
  EXPECT_FALSE((Affine{NAN, 0, 0, 1, 0, 0}.invert()));
}

TEST(SurfaceTest, CreateLimitsAndBounds) {
  struct Case {
    raster::IntRect rect;
    bool made;
  };
  // The INT_MIN cases show that position alone does not matter: a single pixel there is made,
  // while the span up to INT_MAX is refused for its size.
  const Case cases[] = {
      {{0, 0, 8192, 8192}, true},   // exactly 2^26 pixels
      {{0, 0, 8192, 8193}, false},  // one row more
      {{5, 5, 5, 9}, false},        // empty
      {{INT_MIN, 0, INT_MIN + 1, 1}, true},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, false},
  };
  for (const Case& c : cases) {
    const std::optional<Surface> s = Surface::create(c.rect);
    EXPECT_EQ(s.has_value(), c.made) << c.rect.x0 << "," << c.rect.y1;
    if (s) {
      EXPECT_EQ(s->bounds(), c.rect);
    }
  }
  // The bounds saturate instead of overflowing.
  Surface s = *Surface::create({0, 0, 4, 4});
  s.origin_x = INT_MAX - 1;
  s.origin_y = INT_MAX;
  EXPECT_EQ(s.bounds(), (raster::IntRect{INT_MAX - 1, INT_MAX, INT_MAX, INT_MAX}));
}

TEST(SurfaceTest, CopyRectCopiesBytesAndTsShiftsByOrigin) {
  Surface s = *Surface::create({10, 20, 14, 24});
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      s.pixmap.view().set_pixel(x, y, {uint8_t(x), uint8_t(y), 0, 200});
    }
  }
  const std::optional<Surface> c = s.copy_rect({12, 21, 100, 100});
  ASSERT_TRUE(c);
  // The request reaches past the surface and is cut to its edges, leaving 2 × 3 pixels.
  EXPECT_EQ(c->bounds(), (raster::IntRect{12, 21, 14, 24}));
  // Pixel (1, 2) of the copy is device pixel (13, 23), which is (3, 3) in the source.
  EXPECT_EQ(c->pixmap.pixel(1, 2), (raster::PremultipliedColor{3, 3, 0, 200}));
  EXPECT_FALSE(s.copy_rect({0, 0, 5, 5}));
  const raster::Transform ts = s.ts({2, 0, 0, 2, 15.5, 20});
  EXPECT_EQ(ts, raster::Transform::from_row(2, 0, 0, 2, 5.5f, 0));
}

TEST(SurfaceTest, DevBounds) {
  EXPECT_EQ(dev_bounds(rect_path(0, 0, 1, 1), Affine::translate(10, 10)),
            (raster::IntRect{9, 9, 12, 12}));
  // A quarter turn sends (x, y) to (0.5 − y, x), so x spans -0.5 to 0.5 and y 0 to 1. Widening
  // gives -1.5 to 1.5 and -1 to 2, and rounding outward gives the rectangle.
  EXPECT_EQ(dev_bounds(rect_path(0, 0, 1, 1), Affine{0, 1, -1, 0, 0.5, 0}),
            (raster::IntRect{-2, -1, 2, 2}));
  // Huge and non-finite placements clamp or give none, never overflow.
  EXPECT_EQ(dev_bounds(rect_path(0, 0, 1, 1), Affine{1e300, 0, 0, 1e300, 0, 0}),
            (raster::IntRect{-1, -1, 268435456, 268435456}));
  EXPECT_FALSE(dev_bounds(rect_path(0, 0, 1, 1), Affine{NAN, 0, 0, 1, 0, 0}));
}

}  // namespace
}  // namespace pelm::soft
