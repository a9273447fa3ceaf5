/*
 * Checks how clips are built and which mask a drawing call is given. The construction tests read
 * single mask bytes on both sides of each edge, then compare a nested clip of two random masks
 * with the rounding formula at every pixel. The last test runs select and unmasked_region over a
 * table of clips, some made by from_mask and some assembled by hand to reach states that the
 * factory functions do not produce. All of them share one 20 by 20 region at the origin, so device
 * and mask coordinates coincide.
 */
#include "render_soft/surface/clip.h"

#include <gtest/gtest.h>

#include "base/splitmix64.h"
#include "render_soft/testing/fixtures.h"

namespace pelm::soft {
namespace {

using testing::rect_path;

raster::Mask filled(int32_t w, int32_t h, uint8_t v) {
  raster::Mask m = *raster::Mask::create(w, h);
  m.view().fill(v);
  return m;
}

const raster::IntRect REGION{0, 0, 20, 20};

TEST(ClipTest, FromPathMasksThePathAndKeepsItsRect) {
  const std::optional<Clip> c = Clip::from_path(nullptr, REGION, rect_path(2, 3, 6.5, 8),
                                                raster::FillRule::NonZero, Affine::identity());
  ASSERT_TRUE(c);
  // The rectangle is one pixel wider on each side than the path's pixels, 2 to 7 by 3 to 8. It is
  // only a bound; the mask holds the shape, which is why (1, 3) and (7, 5) lie inside the
  // rectangle and still read 0.
  EXPECT_EQ(c->rect, (raster::IntRect{1, 2, 8, 9}));
  EXPECT_TRUE(c->exact);
  EXPECT_EQ(c->mask_at(2, 3), 255);
  EXPECT_EQ(c->mask_at(6, 5), 128);  // half-covered column
  EXPECT_EQ(c->mask_at(7, 5), 0);
  EXPECT_EQ(c->mask_at(1, 3), 0);
  // A path off the region gives no clip.
  EXPECT_FALSE(Clip::from_path(nullptr, REGION, rect_path(30, 30, 40, 40),
                               raster::FillRule::NonZero, Affine::identity()));
}

TEST(ClipTest, NestedClipMultipliesByTheParentsMask) {
  // Parent: mask holding 128 everywhere on its rect.
  const std::optional<Clip> parent =
      Clip::from_mask(nullptr, REGION, filled(20, 20, 128), REGION, {0, 0, 20, 20});
  ASSERT_TRUE(parent);
  const std::optional<Clip> c = Clip::from_path(&*parent, REGION, rect_path(2, 2, 6.5, 6),
                                                raster::FillRule::NonZero, Affine::identity());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->mask_at(3, 3), 128);  // (255 × 128 + 127) / 255
  EXPECT_EQ(c->mask_at(6, 3), 64);   // (128 × 128 + 127) / 255
  // Every product of two random masks is exact.
  base::SplitMix64 rng{7};
  raster::Mask a = *raster::Mask::create(20, 20), b = *raster::Mask::create(20, 20);
  for (size_t i = 0; i < 400; ++i) {
    a.data()[i] = uint8_t(rng.next());
    b.data()[i] = uint8_t(rng.next());
  }
  // The masks are passed as copies, so a and b keep their original bytes for the expected products
  // below.
  const Clip pa = *Clip::from_mask(nullptr, REGION, a, REGION, {1, 1, 19, 19});
  const Clip pb = *Clip::from_mask(&pa, REGION, b, REGION, {0, 0, 20, 18});
  // Each side comes from the tighter rectangle: the parent gives 1, 1 and 19, the new clip gives
  // the bottom edge 18.
  EXPECT_EQ(pb.rect, (raster::IntRect{1, 1, 19, 18}));
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      const bool inside = x >= 1 && x < 19 && y >= 1 && y < 18;
      // The raw bytes of a can be used because a clip without a parent stores its mask unscaled
      // inside its rectangle. Outside the shared rectangle the result must be 0, since the whole
      // region was declared dirty.
      const uint32_t want = inside ? (uint32_t{a.at(x, y)} * b.at(x, y) + 127) / 255 : 0;
      ASSERT_EQ(pb.mask_at(x, y), want) << x << "," << y;
    }
  }
}

TEST(ClipTest, FromMaskClearsOutsideItsRectWithinDirty) {
  const Clip c =
      *Clip::from_mask(nullptr, REGION, filled(20, 20, 200), {0, 0, 10, 10}, {2, 2, 5, 5});
  EXPECT_EQ(c.mask_at(2, 2), 200);
  EXPECT_EQ(c.mask_at(1, 3), 0);
  // Rectangles are half-open, so column 5 is the first one outside {2, 2, 5, 5}.
  EXPECT_EQ(c.mask_at(5, 3), 0);
  // Row 9 lies below the kept rows, so its whole dirty span is cleared, even in a column that is
  // kept higher up.
  EXPECT_EQ(c.mask_at(3, 9), 0);
  EXPECT_EQ(c.mask_at(12, 12), 200);  // outside dirty: the caller promised zeros there
  // Two refusals: a rectangle wholly off the region ends up empty, and a mask 19 wide does not
  // match a region 20 wide.
  EXPECT_FALSE(Clip::from_mask(nullptr, REGION, filled(20, 20, 1), REGION, {30, 30, 31, 31}));
  EXPECT_FALSE(Clip::from_mask(nullptr, REGION, filled(19, 20, 1), REGION, REGION));
}

TEST(ClipTest, OutsidePathInvertsWithinTheArea) {
  const Clip c = *Clip::outside_path(nullptr, REGION, rect_path(4, 4, 8, 8), Affine::identity(),
                                     {2, 2, 10, 10});
  EXPECT_EQ(c.rect, (raster::IntRect{2, 2, 10, 10}));
  // Uncovered pixels in the area turn from 0 to 255 and fully covered ones from 255 to 0.
  EXPECT_EQ(c.mask_at(2, 2), 255);
  EXPECT_EQ(c.mask_at(5, 5), 0);
  // Outside the path but also outside the area, so it is not inverted and stays 0.
  EXPECT_EQ(c.mask_at(11, 5), 0);
}

// select, materialized and unmasked_region over one table of clips and rectangles.
TEST(ClipTest, SelectionTable) {
  const Surface surface = *Surface::create(REGION);
  const Clip rect_clip{{5, 5, 10, 10}, REGION, nullptr, nullptr, true};
  const Clip exact = *Clip::from_mask(nullptr, REGION, filled(20, 20, 99), REGION, {5, 5, 10, 10});
  // Not exact: the mask still holds 99 outside the clip rect, so a rectangle crossing the edge
  // cannot use it directly and select must build the trimmed one.
  Clip loose{{5, 5, 10, 10},
             REGION,
             std::make_shared<const raster::Mask>(filled(20, 20, 99)),
             nullptr,
             false};
  // No mask and not exact, so a straddling rectangle gets a materialized mask of 255 inside the
  // clip rect and 0 elsewhere.
  Clip loose_rect{{5, 5, 10, 10}, REGION, nullptr, nullptr, false};
  enum class M { None, Own, Full };
  struct Case {
    const char* name;
    const Clip* clip;
    raster::IntRect rect;
    bool visible;
    M mask;
    std::optional<raster::IntRect> unmasked;
  };
  // Where nothing is visible, the expected unmasked region is an empty rectangle with definite
  // corners, not none: {20, 0, 30, 5} cut to the surface gives {20, 0, 20, 5}. None appears only
  // for clips with a mask.
  const Case cases[] = {
      {"no clip, on surface",
       nullptr,
       {18, 18, 30, 30},
       true,
       M::None,
       raster::IntRect{18, 18, 20, 20}},
      {"no clip, off surface",
       nullptr,
       {20, 0, 30, 5},
       false,
       M::None,
       raster::IntRect{20, 0, 20, 5}},
      {"rect clip, disjoint",
       &rect_clip,
       {0, 0, 5, 5},
       false,
       M::None,
       raster::IntRect{5, 5, 5, 5}},
      {"rect clip, inside", &rect_clip, {6, 6, 8, 8}, true, M::None, raster::IntRect{6, 6, 8, 8}},
      {"rect clip, straddling",
       &rect_clip,
       {0, 0, 7, 7},
       true,
       M::None,
       raster::IntRect{5, 5, 7, 7}},
      {"exact mask, straddling", &exact, {0, 0, 7, 7}, true, M::Own, std::nullopt},
      {"loose mask, inside", &loose, {6, 6, 9, 9}, true, M::Own, std::nullopt},
      {"loose mask, straddling", &loose, {0, 0, 7, 7}, true, M::Full, std::nullopt},
      {"loose rect, straddling",
       &loose_rect,
       {8, 8, 12, 12},
       true,
       M::Full,
       raster::IntRect{8, 8, 10, 10}},
  };
  for (const Case& c : cases) {
    const Selection s = select(c.clip, surface, c.rect);
    EXPECT_EQ(s.visible, c.visible) << c.name;
    EXPECT_EQ(unmasked_region(surface, c.clip, c.rect), c.unmasked) << c.name;
    // The mask column is not compared for invisible cases, as a caller draws nothing then.
    if (!s.visible) continue;
    switch (c.mask) {
      case M::None:
        EXPECT_EQ(s.mask, nullptr) << c.name;
        break;
      case M::Own:
        EXPECT_EQ(s.mask, c.clip->mask.get()) << c.name;
        break;
      case M::Full:
        ASSERT_NE(s.mask, nullptr) << c.name;
        // Compared after select has run, since that call is what fills the clip's cached mask.
        EXPECT_EQ(s.mask, c.clip->full.get()) << c.name;
        for (int32_t y = 0; y < 20; ++y) {
          for (int32_t x = 0; x < 20; ++x) {
            const bool in = x >= 5 && x < 10 && y >= 5 && y < 10;
            // Inside the rectangle the built mask repeats the clip's own 99, or holds 255 if the
            // clip has no mask.
            const uint8_t want = in ? (c.clip->mask ? 99 : 255) : 0;
            ASSERT_EQ(s.mask->at(x, y), want) << c.name << " " << x << "," << y;
          }
        }
        // Built once: a second selection hands out the same mask.
        EXPECT_EQ(select(c.clip, surface, c.rect).mask, s.mask) << c.name;
        break;
    }
  }
}

}  // namespace
}  // namespace pelm::soft
