#include "render_soft/paint/coverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "geom/shape/shapes.h"
#include "geom/stroke/raster_bridge.h"

namespace pelm::soft {
namespace {

raster::Mask filled(const raster::Path& path, const Affine& m, const raster::IntRect& rect) {
  auto mask =
      raster::Mask::create(static_cast<int32_t>(rect.width()), static_cast<int32_t>(rect.height()));
  fill_coverage(mask->view(), rect, path, raster::FillRule::NonZero, m);
  return std::move(*mask);
}

// The coverage of a pixel does not depend on where the mask starts or ends: masks over any
// rows of a rotated ellipse and a rotated rounded box equal the rows of the whole mask, at
// offsets on and off the stripe grid.
TEST(CoverageTest, SameBytesWhereverTheMaskBegins) {
  const double c = std::cos(0.5), s = std::sin(0.5);
  const Affine m{1.7 * c, 1.7 * s, -1.7 * s, 1.7 * c, 61.37, 9.113};
  const raster::Path ellipse = *geom::to_raster_path(*geom::ellipse_path(40, 150));
  const raster::Path box = *geom::to_raster_path(*geom::box_path({6, 0, 12, 3}, 50, 90));
  for (const raster::Path* path : {&ellipse, &box}) {
    const raster::IntRect whole{-20, -10, 200, 280};
    const raster::Mask all = filled(*path, m, whole);
    int64_t sum = 0;
    for (int32_t y = 0; y < all.height(); ++y)
      for (uint8_t v : all.row(y)) sum += v;
    ASSERT_GT(sum, 255 * 1000);
    for (int32_t top : {-10, 0, 3, 16, 37, 48, 100, 111}) {
      for (int32_t rows : {1, 5, 16, 29, 64}) {
        const raster::IntRect part{-20, top, 200, std::min(top + rows, 280)};
        const raster::Mask m2 = filled(*path, m, part);
        for (int32_t y = part.y0; y < part.y1; ++y) {
          ASSERT_EQ(std::memcmp(m2.row(y - part.y0).data(), all.row(y - whole.y0).data(), 220), 0)
              << "rows from " << top << ", row " << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pelm::soft
