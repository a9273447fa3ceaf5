/*
 * Checks level geometry, premultiplying and box halving against a plain reference and hand-worked
 * numbers. Halving tests compare whole levels, so size, bytes and the opaque flag must agree.
 * Random pixels come from seeds derived from the size, which keeps a failing case repeatable.
 */
#include "media/mip/level.h"

#include <gtest/gtest.h>

#include "base/splitmix64.h"

namespace pelm::media {
namespace {

using Bytes = media::Bytes;

// halve spelled out from its definition: every output pixel averages the candidates that exist.
MipLevel naive_halve(const MipLevel& in) {
  const uint32_t w = std::max(1u, (in.width + 1) / 2), h = std::max(1u, (in.height + 1) / 2);
  MipLevel out{Bytes(size_t{w} * h * 4), w, h};
  for (uint32_t i = 0; i < h; ++i) {
    for (uint32_t j = 0; j < w; ++j) {
      for (int c = 0; c < 4; ++c) {
        unsigned sum = 0, n = 0;
        for (auto [x, y] : {std::pair{2 * j, 2 * i},
                            {2 * j + 1, 2 * i},
                            {2 * j, 2 * i + 1},
                            {2 * j + 1, 2 * i + 1}}) {
          // Past an odd edge a candidate is skipped, so n is 1, 2 or 4; it is never 0 because (2j,
          // 2i) lies inside.
          if (x < in.width && y < in.height) {
            sum += in.rgba[(size_t{y} * in.width + x) * 4 + c];
            ++n;
          }
        }
        // Adding n / 2 first rounds halves up: a lone 255 among four gives (255 + 2) / 4 = 64.
        out.rgba[(size_t{i} * w + j) * 4 + c] = static_cast<uint8_t>((sum + n / 2) / n);
      }
    }
  }
  return out;
}

// Bytes are independent, so a colour may exceed its alpha; the reference averages each channel by
// itself and does not mind.
MipLevel random_level(uint32_t w, uint32_t h, uint64_t seed) {
  base::SplitMix64 rng{seed};
  MipLevel l{Bytes(size_t{w} * h * 4), w, h};
  for (auto& b : l.rgba) b = static_cast<uint8_t>(rng.next());
  return l;
}

TEST(MipGeometry, CountsAndSizes) {
  // 1000 passes 500, 250, 125, 63, 32, 16, 8, 4 and 2 on its way to 1, ten halvings; the side of 3
  // stays at 1 after two.
  EXPECT_EQ(level_count(1000, 3), 10u);
  EXPECT_EQ(level_count(1, 1), 0u);
  EXPECT_EQ(level_count(0, 0), 0u);
  EXPECT_EQ(level_count(2, 1), 1u);
  EXPECT_EQ(level_count(3, 3), 2u);
  EXPECT_EQ(level_size(5, 3, 1), (std::pair{3u, 2u}));
  EXPECT_EQ(level_size(5, 3, 2), (std::pair{2u, 1u}));
  EXPECT_EQ(level_size(5, 3, 9), (std::pair{1u, 1u}));
  EXPECT_EQ(level_size(0, 0, 0), (std::pair{1u, 1u}));
  EXPECT_EQ(level_size(1000, 3, 3), (std::pair{125u, 1u}));
}

TEST(MipPremultiply, MatchesTheDivisionForEveryPair) {
  Bytes straight;
  for (int c = 0; c < 256; ++c) {
    for (int a = 0; a < 256; ++a)
      straight.insert(straight.end(), {uint8_t(c), uint8_t(c), 7, uint8_t(a)});
  }
  // One row holds all 65536 pairs of colour and alpha.
  const auto level = premultiplied(256 * 256, 1, straight);
  ASSERT_TRUE(level);
  for (size_t i = 0; i < straight.size(); i += 4) {
    const unsigned c = straight[i], a = straight[i + 3];
    ASSERT_EQ(level->rgba[i], (c * a + 127) / 255) << c << " " << a;
    ASSERT_EQ(level->rgba[i + 2], (7 * a + 127) / 255);
    ASSERT_EQ(level->rgba[i + 3], a);
  }
}

TEST(MipPremultiply, RefusesBadSizes) {
  const Bytes four(4 * 4, 9);
  EXPECT_FALSE(premultiplied(0, 1, four));
  EXPECT_FALSE(premultiplied(1, 0, four));
  EXPECT_FALSE(premultiplied(3, 2, four)) << "too few bytes";
  EXPECT_FALSE(premultiplied(MAX_LEVEL_WIDTH + 1, 1, four));
  const auto extra = premultiplied(1, 2, four);
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->rgba.size(), 8u) << "extra bytes are ignored";
}

TEST(MipHalve, WorkedExamples) {
  const MipLevel row{{10, 0, 0, 255, 11, 0, 0, 255, 200, 0, 0, 255}, 3, 1};
  // 200 has no right neighbour and passes unchanged. The alphas are all 255, yet the flag stays
  // false because the input did not set it.
  EXPECT_EQ(halve(row), (MipLevel{{11, 0, 0, 255, 200, 0, 0, 255}, 2, 1}));
  const MipLevel corner{{255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 2};
  EXPECT_EQ(halve(corner), (MipLevel{{64, 64, 64, 64}, 1, 1}));
  EXPECT_FALSE(halve(MipLevel{{1, 2, 3, 4}, 1, 1}));
}

TEST(MipHalve, MatchesTheDefinitionOnOddAndThinSizes) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 2}, {2, 1}, {1, 7},  {7, 1},  {3, 3},
                                                 {5, 4}, {4, 5}, {17, 9}, {64, 33}};
  for (auto [w, h] : sizes) {
    const MipLevel in = random_level(w, h, w * 100 + h);
    EXPECT_EQ(halve(in), naive_halve(in)) << w << "x" << h;
  }
}

TEST(MipHalveRows, OneOrTwoRows) {
  const Bytes a = {10, 20, 30, 40, 11, 21, 31, 41, 100, 0, 0, 255};
  const Bytes b = {0, 0, 0, 0, 1, 1, 1, 1, 50, 50, 50, 50};
  Bytes out;
  halve_rows(a, std::nullopt, 3, out);
  EXPECT_EQ(out, (Bytes{11, 21, 31, 41, 100, 0, 0, 255}));
  // Left red is (10 + 11 + 0 + 1 + 2) / 4 = 6; the odd column has two values, so its alpha is (255
  // + 50 + 1) / 2 = 153.
  halve_rows(a, std::span<const uint8_t>(b), 3, out);
  EXPECT_EQ(out, (Bytes{6, 11, 16, 21, 75, 25, 25, 153}));
  // The width, not the span's length, decides what is read, and `out` must shrink from 8 bytes to
  // 4.
  halve_rows(a, std::nullopt, 1, out);
  EXPECT_EQ(out, (Bytes{10, 20, 30, 40}));
}

}  // namespace
}  // namespace pelm::media
