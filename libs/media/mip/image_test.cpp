#include "media/mip/image.h"

#include <gtest/gtest.h>

namespace pelm::media {
namespace {

using Bytes = media::Bytes;

TEST(Image, LevelsGrowOnDemandAndStopAtTheEnd) {
  const auto img = Image::from_rgba(4, 4, Bytes(64, 200));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->computed_levels(), 1u);
  const LevelRef last = img->level(100);
  EXPECT_EQ(last.level->width, 1u);
  EXPECT_EQ(last.scale, 0.25);
  EXPECT_EQ(img->computed_levels(), 3u);
  const LevelRef again = img->level(1);
  EXPECT_EQ(again.level->width, 2u);
  EXPECT_EQ(again.level, img->level(1).level) << "levels are kept and shared";
}

TEST(Image, ScaleIsTheWidthRatio) {
  const auto img = Image::from_rgba(3, 2, Bytes(24, 255));
  const LevelRef one = img->level(1);
  EXPECT_EQ(one.level->width, 2u);
  EXPECT_EQ(one.level->height, 1u);
  EXPECT_DOUBLE_EQ(one.scale, 2.0 / 3.0);
}

TEST(Image, ChainHoldsAtMostSeventeenLevels) {
  const auto img = Image::from_rgba(200000, 1, Bytes(200000 * 4, 7));
  const LevelRef deep = img->level(40);
  EXPECT_EQ(deep.level->width, 4u);
  EXPECT_EQ(deep.scale, 4.0 / 200000);
  EXPECT_EQ(img->computed_levels(), 17u);
}

// Every level of an image without a translucent pixel is marked opaque; one translucent pixel
// (here in the last column of an odd width, which halving averages with nothing) clears the mark
// on every level.
TEST(Image, OpaqueLevelsAreMarked) {
  Bytes px(5 * 3 * 4, 255);
  const auto opaque = Image::from_rgba(5, 3, px);
  px[(2 * 5 + 4) * 4 + 3] = 254;
  const auto translucent = Image::from_rgba(5, 3, px);
  for (uint32_t n : {0u, 1u, 2u, 3u}) {
    EXPECT_TRUE(opaque->level(n).level->opaque) << n;
    EXPECT_FALSE(translucent->level(n).level->opaque) << n;
  }
}

TEST(Image, RefusesWhatPremultipliedRefuses) {
  EXPECT_FALSE(Image::from_rgba(0, 1, Bytes(4)));
  EXPECT_FALSE(Image::from_rgba(2, 2, Bytes(15)));
}

}  // namespace
}  // namespace pelm::media
