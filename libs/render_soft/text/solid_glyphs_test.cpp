#include "render_soft/text/solid_glyphs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/splitmix64.h"
#include "render_soft/surface/clip.h"
#include "render_soft/surface/composite.h"

namespace pelm::soft {
namespace {

// Rows of weights with runs of 0, runs of 255 and mixed bytes, at lengths around the blocks of
// 8, over a random target: the bytes of `over_solid_into` through the same weights as a clip.
TEST(SolidRowsTest, EqualsOverSolidIntoThroughTheWeights) {
  base::SplitMix64 rng{35};
  const raster::IntRect area{0, 0, 71, 40};
  for (const std::array<uint8_t, 4> colour :
       {std::array<uint8_t, 4>{0, 0, 0, 255}, std::array<uint8_t, 4>{200, 30, 90, 255},
        std::array<uint8_t, 4>{40, 0, 60, 128}, std::array<uint8_t, 4>{1, 1, 1, 1}}) {
    Surface target = *Surface::create(area);
    for (uint8_t& b : target.pixmap.data()) b = static_cast<uint8_t>(rng.next());
    for (size_t i = 0; i < target.pixmap.data().size(); i += 4) {  // keep it premultiplied
      uint8_t* p = target.pixmap.data().data() + i;
      for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], p[3]);
    }
    raster::Mask mask = *raster::Mask::create(area.width(), area.height());
    for (int32_t y = 0; y < area.height(); ++y) {
      std::span<uint8_t> row = mask.row(y);
      for (size_t x = 0; x < row.size();) {
        const size_t run = 1 + rng.next() % 20;
        const uint64_t kind = rng.next() % 3;
        for (size_t i = 0; i < run && x < row.size(); ++i, ++x)
          row[x] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(rng.next());
      }
    }
    Surface want = *Surface::create(area);
    std::ranges::copy(target.pixmap.data(), want.pixmap.data().begin());
    const Clip clip = *Clip::from_mask(nullptr, area, mask, area, area);
    over_solid_into(want, colour, area, &clip);
    SolidRows rows(colour);
    for (int32_t y = 0; y < area.height(); ++y) {
      // Rows in pieces of differing lengths, so that runs start off the blocks of 8.
      const size_t cut = static_cast<size_t>(y) % 13;
      uint8_t* dst = target.pixmap.row(y).data();
      const auto w = static_cast<size_t>(area.width());
      rows.over(dst, mask.row(y).data(), cut, w);
      rows.over(dst + cut * 4, mask.row(y).data() + cut, w - cut, w - cut);
    }
    EXPECT_TRUE(std::ranges::equal(target.pixmap.data(), want.pixmap.data()))
        << int(colour[0]) << "," << int(colour[3]);
  }
}

TEST(OverlapGroupsTest, BoxesSharingAPixelShareAGroup) {
  const raster::IntRect bounds{0, 0, 400, 300};
  const std::vector<raster::IntRect> boxes = {
      {0, 0, 10, 10},        // 0
      {10, 0, 20, 10},       // 1: touches 0 without sharing a pixel
      {100, 100, 110, 110},  // 2: alone
      {5, 5, 15, 15},        // 3: overlaps 0 and 1, joining them
      {},                    // 4: empty
      {-50, -50, -40, -40},  // 5: outside the bounds
      {200, 0, 300, 40},     // 6: many cells
      {290, 30, 295, 35},    // 7: inside 6, in a far cell of it
      {395, 295, 420, 320},  // 8: cut by the bounds
      {-20, 100, 1, 101},    // 9: cut to one pixel
      {0, 100, 3, 120},      // 10: overlaps 9 inside the bounds
  };
  const std::optional<std::vector<uint32_t>> g = overlap_groups(boxes, bounds);
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, (std::vector<uint32_t>{0, 0, 2, 0, 4, 5, 6, 6, 8, 9, 9}));
}

TEST(OverlapGroupsTest, CrowdedCellsGiveUp) {
  const std::vector<raster::IntRect> same(70, raster::IntRect{3, 3, 9, 9});
  EXPECT_FALSE(overlap_groups(same, {0, 0, 64, 64}));
  const std::optional<std::vector<uint32_t>> g = overlap_groups(same, {0, 0, 64, 64}, 100);
  ASSERT_TRUE(g);
  EXPECT_TRUE(std::ranges::all_of(*g, [](uint32_t v) { return v == 0; }));
  EXPECT_TRUE(overlap_groups(same, {}));  // nothing is in empty bounds
}

}  // namespace
}  // namespace pelm::soft
