/*
 * Checks that views of masks and pixmaps write to the owner's bytes, that coordinates restart at
 * zero in each sub-view, and that sizes, rectangles or bytes that do not fit are refused.
 */
#include <gtest/gtest.h>

#include "raster/mask.h"
#include "raster/pixmap.h"

namespace pelm::raster {
namespace {

TEST(Mask, RowsBoundsAndSubViews) {
  Mask m = *Mask::create(8, 4);
  EXPECT_EQ(m.bounds(), (IntRect{0, 0, 8, 4}));
  EXPECT_EQ(m.data().size(), 32u);
  // The rectangle gives edges, not a size: columns 2 to 5 and rows 1 to 2, so 4 × 2.
  const MaskView part = *m.view().sub_view({2, 1, 6, 3});
  EXPECT_EQ(part.bounds(), (IntRect{0, 0, 4, 2}));
  part.fill(7);
  EXPECT_EQ(m.at(2, 1), 7);
  EXPECT_EQ(m.at(5, 2), 7);
  EXPECT_EQ(m.at(1, 1), 0);
  EXPECT_EQ(m.at(6, 2), 0);
  // A view of a view addresses the same bytes.
  part.sub_view({1, 1, 2, 2})->row(0)[0] = 9;
  // The origins add up: (2, 1) + (1, 1) = (3, 2).
  EXPECT_EQ(m.at(3, 2), 9);
  m.clear();
  EXPECT_EQ(m.at(3, 2), 0);
  EXPECT_FALSE(Mask::create(MAX_DIMENSION + 1, 1));
  EXPECT_FALSE(Mask::create(1 << 16, 1 << 16));  // over MAX_PIXELS
}

TEST(Pixmap, PremultipliedPixelsAndViews) {
  EXPECT_EQ(PremultipliedColor::from_rgba(255, 0, 0, 128), (PremultipliedColor{128, 0, 0, 128}));
  // With alpha 0 the colour is lost.
  EXPECT_EQ(PremultipliedColor::from_rgba(10, 200, 255, 0), (PremultipliedColor{0, 0, 0, 0}));

  Pixmap pm = *Pixmap::create(4, 3);
  EXPECT_EQ(pm.row(0).size(), 16u);
  pm.fill({1, 2, 3, 4});
  const PixmapView v = *pm.view().sub_view({1, 1, 3, 3});
  v.set_pixel(1, 1, {9, 9, 9, 9});
  EXPECT_EQ(pm.pixel(2, 2), (PremultipliedColor{9, 9, 9, 9}));
  EXPECT_EQ(pm.pixel(0, 0), (PremultipliedColor{1, 2, 3, 4}));
  // Right edge 5 is past width 4: refused, not clipped.
  EXPECT_FALSE(pm.view().sub_view({3, 0, 5, 1}));

  // Raw bytes are taken only when the size fits and every colour byte is within its alpha.
  EXPECT_TRUE(Pixmap::from_bytes(1, 1, {10, 20, 30, 40}));
  // Red 50 exceeds alpha 40.
  EXPECT_FALSE(Pixmap::from_bytes(1, 1, {50, 20, 30, 40}));
  EXPECT_FALSE(Pixmap::from_bytes(2, 1, {10, 20, 30, 40}));
  // Gives up the pixmap's storage, so it comes last; 4 × 3 pixels of 4 bytes make 48.
  const std::vector<uint8_t> bytes = std::move(pm).take_bytes();
  EXPECT_EQ(bytes.size(), 48u);
}

}  // namespace
}  // namespace pelm::raster
