/*
 * Compares `nearest_seeds` with an exhaustive search on random grids of up to 64 × 64 texels.
 * Distances are compared rather than indices, because a tie may go to either seed.
 */
#include "engine/lens/distance.h"

#include <gtest/gtest.h>

#include <random>

namespace pelm::engine {
namespace {

// Splits row-major indices into column and row: with w = 10, index 23 is column 3, row 2.
int64_t d2(int32_t a, int32_t b, uint32_t w) {
  const int64_t dx = a % static_cast<int32_t>(w) - b % static_cast<int32_t>(w);
  const int64_t dy = a / static_cast<int32_t>(w) - b / static_cast<int32_t>(w);
  return dx * dx + dy * dy;
}

TEST(NearestSeeds, EqualsABruteForceSearch) {
  std::mt19937_64 rng(1);
  for (int trial = 0; trial < 40; ++trial) {
    const uint32_t w = trial % 4 == 0 ? 64 : 1 + rng() % 64, h = trial % 4 == 0 ? 64 : 1 + rng() % 64;
    // From nearly empty to dense maps.
    const uint64_t density = 1 + rng() % 200;
    std::vector<uint8_t> seed(static_cast<size_t>(w) * h);
    std::vector<int32_t> seeds;
    for (size_t i = 0; i < seed.size(); ++i) {
      // Between 0.1% and 20% of texels become seeds, so a small grid may have none and must then
      // give -1 everywhere.
      seed[i] = rng() % 1000 < density;
      if (seed[i]) seeds.push_back(static_cast<int32_t>(i));
    }
    const std::vector<int32_t> got = nearest_seeds(w, h, seed);
    for (size_t i = 0; i < seed.size(); ++i) {
      if (seeds.empty()) {
        ASSERT_EQ(got[i], -1);
        continue;
      }
      int64_t best = INT64_MAX;
      for (int32_t s : seeds) best = std::min(best, d2(static_cast<int32_t>(i), s, w));
      ASSERT_GE(got[i], 0);
      ASSERT_TRUE(seed[static_cast<size_t>(got[i])]);
      ASSERT_EQ(d2(static_cast<int32_t>(i), got[i], w), best) << "trial " << trial << " texel " << i;
    }
  }
}

}  // namespace
}  // namespace pelm::engine
