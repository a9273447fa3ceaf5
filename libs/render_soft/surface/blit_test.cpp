/*
 * Checks blit, draw_raster and the Sampler beneath them against expected pixels. The larger tests
 * blend seeded random pixmaps and compare each target pixel with a scalar oracle given the same
 * source, backdrop, opacity and mask byte; the smaller ones use pixmaps two or three pixels wide
 * whose results can be worked out by hand. Calls that must paint nothing, such as a zero opacity
 * or a degenerate transform, are compared with a copy taken beforehand.
 */
#include "render_soft/surface/blit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/splitmix64.h"
#include "render_soft/testing/oracle.h"

namespace pelm::soft {
namespace {

using Bytes = std::array<uint8_t, 4>;

Bytes at(const raster::Pixmap& pm, int32_t x, int32_t y) {
  const raster::PremultipliedColor c = pm.pixel(x, y);
  return {c.r, c.g, c.b, c.a};
}

raster::Pixmap random_pixmap(base::SplitMix64& rng, int32_t w, int32_t h) {
  raster::Pixmap pm = *raster::Pixmap::create(w, h);
  for (size_t i = 0; i < pm.data().size(); i += 4) {
    const uint64_t r = rng.next();
    // The low two bits make about a quarter of the pixels opaque, so that full alpha is well
    // represented; otherwise bits 8 to 15 give the alpha.
    const uint8_t a = (r & 3) == 0 ? 255 : uint8_t(r >> 8);
    pm.data()[i + 3] = a;
    // Keeps the pixel validly premultiplied, with no channel above alpha: for a = 200 the
    // remainder mod 201 lies in 0 to 200.
    for (int c = 0; c < 3; ++c) pm.data()[i + c] = uint8_t(a ? (r >> (16 + 12 * c)) % (a + 1u) : 0);
  }
  return pm;
}

// Every mode, at a whole-pixel placement, through a clip mask and an opacity, equals the
// scalar oracle pixel by pixel; pixels outside the source repeat its edges.
TEST(BlitTest, EveryModeThroughAClipMatchesTheOracle) {
  base::SplitMix64 rng{3};
  const raster::Pixmap src = random_pixmap(rng, 24, 20);
  const raster::Pixmap base = random_pixmap(rng, 40, 30);
  raster::Mask m = *raster::Mask::create(40, 30);
  for (uint8_t& b : m.data()) b = uint8_t(rng.next());
  // The region starts at (-5, -5) like the target, so mask byte (0, 0) belongs to that device
  // pixel. The clip rect is smaller than the region, which leaves a band that must stay untouched.
  const Clip clip =
      *Clip::from_mask(nullptr, {-5, -5, 35, 25}, m, {-5, -5, 35, 25}, {0, 0, 30, 25});
  for (int mode = 0; mode < BLEND_MODE_COUNT; ++mode) {
    Surface target{base, -5, -5};
    // The rectangle overshoots the target on all sides, so blit has to cut it. The source covers x
    // 3 to 26 and y 2 to 21 only; the rest of the clip rect reads padded edges.
    blit(target, src, {-10, -10, 40, 40}, FilterQuality::Nearest, BlendMode(mode), &clip, 3, 2,
         0.7);
    for (int32_t y = -5; y < 25; ++y) {
      for (int32_t x = -5; x < 35; ++x) {
        const Bytes before = at(base, x + 5, y + 5);
        const Bytes got = at(target.pixmap, x + 5, y + 5);
        if (x < 0 || y < 0 || x >= 30 || y >= 25) {
          ASSERT_EQ(got, before) << "outside the clip rect at " << x << "," << y;
          continue;
        }
        // Same placement and padding as the blit: device x 0 gives -3, clamped to column 0, and x
        // 29 gives 26, clamped to column 23.
        const Bytes s = at(src, std::clamp(x - 3, 0, 23), std::clamp(y - 2, 0, 19));
        const Bytes want = testing::blended_pixel(mode, s, before, 0.7f, clip.mask_at(x, y));
        ASSERT_EQ(got, want) << blend_mode_keyword(BlendMode(mode)) << " at " << x << "," << y;
      }
    }
  }
}

// A layer with transparent stretches (whole rows, runs longer than a blend block, single
// pixels) blended normally at an opacity, with and without a clip mask: the oracle's bytes
// everywhere, the pixels under transparent parts unchanged.
TEST(BlitTest, TransparentStretchesOfALayerLeaveTheTarget) {
  base::SplitMix64 rng{9};
  raster::Pixmap src = random_pixmap(rng, 150, 6);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 150; ++x) {
      // Row 1 is wholly clear, row 3 has a run of 140 clear pixels followed by 10 random ones, and
      // row 4 has isolated clear pixels at every seventh column.
      const bool clear = y == 1 || (y == 3 && x < 140) || (y == 4 && x % 7 == 0);
      if (clear) std::fill_n(src.row(y).data() + 4 * x, 4, uint8_t{0});
    }
  }
  const raster::Pixmap base = random_pixmap(rng, 150, 6);
  raster::Mask m = *raster::Mask::create(150, 6);
  for (uint8_t& b : m.data()) b = uint8_t(rng.next());
  const Clip clip = *Clip::from_mask(nullptr, {0, 0, 150, 6}, m, {0, 0, 150, 6}, {0, 0, 150, 6});
  for (const Clip* c : {static_cast<const Clip*>(nullptr), &clip}) {
    // A fresh copy of the backdrop for each round, so the masked blit does not land on the
    // unmasked result.
    Surface target{base, 0, 0};
    blit(target, src, {0, 0, 150, 6}, FilterQuality::Nearest, BlendMode::Normal, c, 0, 0, 0.8);
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t x = 0; x < 150; ++x) {
        const Bytes want = testing::blended_pixel(0, at(src, x, y), at(base, x, y), 0.8f,
                                                  c ? clip.mask_at(x, y) : 255);
        ASSERT_EQ(at(target.pixmap, x, y), want) << x << "," << y;
        // Pins the oracle as well: it must return the backdrop for a clear source, or agreement
        // with it would not prove that the target was left alone.
        if (at(src, x, y) == Bytes{0, 0, 0, 0}) {
          ASSERT_EQ(want, at(base, x, y));
        }
      }
    }
  }
}

TEST(BlitTest, BilinearHalfPixelAndBadOpacity) {
  raster::Pixmap src = *raster::Pixmap::create(2, 1);
  src.view().set_pixel(0, 0, {0, 0, 0, 255});
  src.view().set_pixel(1, 0, {255, 255, 255, 255});
  Surface target = *Surface::create({0, 0, 4, 1});
  blit(target, src, target.bounds(), FilterQuality::Bilinear, BlendMode::Normal, nullptr, 0.5, 0,
       1.0);
  // Pixel 1's centre maps to source x 1.0: halfway between the two texels' centres.
  EXPECT_EQ(at(target.pixmap, 0, 0), (Bytes{0, 0, 0, 255}));
  // Halfway between 0 and 255 is 127.5, and floor(127.5 + 0.5) stores 128.
  EXPECT_EQ(at(target.pixmap, 1, 0), (Bytes{128, 128, 128, 255}));
  EXPECT_EQ(at(target.pixmap, 3, 0), (Bytes{255, 255, 255, 255}));
  const raster::Pixmap before = target.pixmap;
  // Infinity counts as opacity 0 here, where a plain clamp would make it 1. At 0 the Screen blend
  // adds nothing, so the target keeps its bytes.
  for (double op : {double(NAN), double(INFINITY), -double(INFINITY), -1.0, 0.0}) {
    blit(target, src, target.bounds(), FilterQuality::Nearest, BlendMode::Screen, nullptr, 0, 0,
         op);
    EXPECT_EQ(target.pixmap, before) << op;
  }
}

TEST(SamplerTest, RepeatTilesAndNearestPicksTheHoldingPixel) {
  raster::Pixmap src = *raster::Pixmap::create(3, 1);
  for (int32_t x = 0; x < 3; ++x) src.view().set_pixel(x, 0, {uint8_t(x * 50), 0, 0, 255});
  // Device pixel -3 has its centre at -2.5, which maps to -2.75 in the source; its floor, -3,
  // wraps to column 0. Truncating toward zero would pick the wrong column for negative positions.
  const Sampler rep = *Sampler::make(src, Affine::translate(0.25, 0), FilterQuality::Nearest,
                                     SpreadMode::Repeat, 1);
  float out[4 * 7];
  rep.row(-3, 0, 7, out);
  const float want[7] = {0, 50, 100, 0, 50, 100, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i * 4], want[i] / 255.0f) << i;
  EXPECT_FALSE(
      Sampler::make(src, Affine{0, 0, 0, 0, 0, 0}, FilterQuality::Nearest, SpreadMode::Pad, 1));
  // Coordinates far outside still pad without overflow.
  const Sampler far = *Sampler::make(src, Affine{1e-300, 0, 0, 1, 0, 0}, FilterQuality::Bilinear,
                                     SpreadMode::Repeat, 1);
  far.row(0, 0, 2, out);
  EXPECT_TRUE(std::isfinite(out[0]));
}

TEST(DrawRasterTest, IdentityReproducesTheImageAndScaledImagesInterpolate) {
  base::SplitMix64 rng{9};
  const raster::Pixmap img = random_pixmap(rng, 6, 5);
  Surface target = *Surface::create({0, 0, 10, 10});
  // Under the identity each device centre falls on a texel centre, so bilinear filtering returns
  // the texel itself, and source-over on a transparent surface keeps its bytes.
  draw_raster(target, img, Affine::identity(), nullptr, 1.0);
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      const Bytes want = x < 6 && y < 5 ? at(img, x, y) : Bytes{0, 0, 0, 0};
      ASSERT_EQ(at(target.pixmap, x, y), want) << x << "," << y;
    }
  }
  raster::Pixmap two = *raster::Pixmap::create(2, 1);
  two.view().set_pixel(0, 0, {0, 0, 0, 255});
  two.view().set_pixel(1, 0, {255, 0, 0, 255});
  Surface big = *Surface::create({0, 0, 8, 1});
  draw_raster(big, two, Affine{4, 0, 0, 1, 0, 0}, nullptr, 1.0);
  std::vector<int> reds;
  for (int32_t x = 0; x < 8; ++x) reds.push_back(at(big.pixmap, x, 0)[0]);
  // Pixel x samples at (x + 0.5) / 4 - 0.5 texels from the first centre: x = 2 gives 0.125, and
  // 0.125 × 255 = 31.875 rounds to 32. The outer two pixels on each side fall beyond the texel
  // centres and are padded.
  EXPECT_EQ(reds, (std::vector<int>{0, 0, 32, 96, 159, 223, 255, 255}));
  // A degenerate transform or a clip elsewhere draws nothing.
  const raster::Pixmap before = big.pixmap;
  draw_raster(big, two, Affine{0, 0, 0, 0, 1, 1}, nullptr, 1.0);
  // Built by hand without a mask, so masks_fit accepts it and the empty overlap found by select is
  // what stops the drawing.
  const Clip away{{50, 50, 60, 60}, {0, 0, 100, 100}, nullptr, nullptr, true};
  draw_raster(big, two, Affine::identity(), &away, 1.0);
  EXPECT_EQ(big.pixmap, before);
}

}  // namespace
}  // namespace pelm::soft
