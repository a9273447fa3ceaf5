/*
 * Checks that streaming rows through a Shrink gives the same level as halving the whole image, and
 * that bad sizes, missing rows and surplus rows are handled. Sources are premultiplied from seeded
 * random bytes, and most checks compare complete levels rather than sampled pixels.
 */
#include "media/mip/shrink.h"

#include <gtest/gtest.h>

#include "base/splitmix64.h"

namespace pelm::media {
namespace {

using Bytes = media::Bytes;

// Dereferences the result unchecked, so both sides must be at least 1.
MipLevel random_premultiplied(uint32_t w, uint32_t h, uint64_t seed) {
  base::SplitMix64 rng{seed};
  Bytes straight(size_t{w} * h * 4);
  for (auto& b : straight) b = static_cast<uint8_t>(rng.next());
  return *premultiplied(w, h, straight);
}

// `rows` may be below the image height to leave the target unfinished, but not above it, or
// subspan would run past the pixels.
std::optional<MipLevel> stream(const MipLevel& full, uint32_t levels, uint32_t rows) {
  auto s = Shrink::create(full.width, full.height, levels);
  if (!s) return std::nullopt;
  const size_t stride = size_t{full.width} * 4;
  for (uint32_t y = 0; y < rows; ++y) s->push(std::span(full.rgba).subspan(y * stride, stride));
  return std::move(*s).finish();
}

TEST(Shrink, StagesAndTargetRows) {
  const MipLevel full = random_premultiplied(7, 5, 1);
  auto s = Shrink::create(7, 5, 2);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->halvings(), 2u);
  EXPECT_EQ(s->width(), 2u);
  EXPECT_EQ(s->height(), 2u);
  EXPECT_TRUE(stream(full, 2, 5));
  // 7x5 goes to 4x3, then 2x2. Four source rows make two rows after the first stage and one after
  // the second; the fifth row, passing both stages unpaired, supplies the other.
  EXPECT_FALSE(stream(full, 2, 4)) << "one target row missing";

  auto one = Shrink::create(1, 1, 3);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->halvings(), 0u);
  const Bytes px = {1, 2, 3, 4};
  one->push(px);
  EXPECT_EQ(std::move(*one).finish(), (MipLevel{px, 1, 1}));
}

TEST(Shrink, RefusesEmptyAndTooWide) {
  EXPECT_FALSE(Shrink::create(0, 5, 0));
  EXPECT_FALSE(Shrink::create(5, 0, 0));
  // With 0 halvings the target is as wide as the source, so the width limit applies directly.
  EXPECT_FALSE(Shrink::create(MAX_LEVEL_WIDTH + 1, 1, 0));
}

TEST(Shrink, ShortRowsAreDroppedAndExtraRowsIgnored) {
  const MipLevel full = random_premultiplied(4, 2, 3);
  auto s = Shrink::create(4, 2, 0);
  s->push(Bytes(8, 1));  // shorter than a row: dropped
  s->push(std::span(full.rgba).first(16));
  s->push(std::span(full.rgba).subspan(16, 16));
  s->push(std::span(full.rgba).subspan(16, 16));  // no room left
  EXPECT_EQ(std::move(*s).finish(), full);
}

// Streaming k halvings equals halving the whole image k times, on random sizes including one
// pixel wide images and odd heights.
TEST(Shrink, EqualsRepeatedHalving) {
  base::SplitMix64 rng{77};
  std::vector<std::pair<uint32_t, uint32_t>> sizes = {{1, 1}, {1, 9}, {9, 1}, {1, 64}, {3, 7}};
  for (int i = 0; i < 40; ++i) {
    sizes.emplace_back(1 + rng.next() % 70, 1 + rng.next() % 70);
  }
  for (auto [w, h] : sizes) {
    const MipLevel full = random_premultiplied(w, h, w * 1000 + h);
    MipLevel want = full;
    // Runs one step past 1x1: halve then returns nothing and `want` stays as it is, just as create
    // adds no more stages.
    for (uint32_t k = 0; k <= level_count(w, h) + 1; ++k) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " k=" + std::to_string(k));
      ASSERT_EQ(stream(full, k, h), want);
      if (auto next = halve(want)) want = std::move(*next);
    }
  }
}

TEST(PremultipliedLevel, PremultipliesRowByRow) {
  base::SplitMix64 rng{5};
  Bytes straight(13 * 6 * 4);
  for (auto& b : straight) b = static_cast<uint8_t>(rng.next());
  const MipLevel full = *premultiplied(13, 6, straight);
  EXPECT_EQ(premultiplied_level(13, 6, straight, 0), full);
  EXPECT_EQ(premultiplied_level(13, 6, straight, 2), halve(*halve(full)));
  EXPECT_FALSE(premultiplied_level(13, 6, std::span(straight).first(100), 1));
  // A width of 0 needs 0 bytes, so the length check passes and the refusal comes from create.
  EXPECT_FALSE(premultiplied_level(0, 6, straight, 1));
}

}  // namespace
}  // namespace pelm::media
