#include "render_soft/effects/spread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/splitmix64.h"
#include "render_soft/testing/fixtures.h"
#include "render_soft/testing/oracle.h"

namespace pelm::soft {
namespace {

using testing::same_bits;

// Sparse random sites of random strength among faint values, so that nearest sites differ in
// value and ties between equally near sites happen.
std::vector<float> random_sites(uint32_t w, uint32_t h, uint64_t seed, int density) {
  base::SplitMix64 rng{seed};
  std::vector<float> p(size_t{w} * h);
  for (float& v : p) {
    const uint64_t r = rng.next();
    v = int(r % 1000) < density ? 0.5f + float(r >> 44) / float(1 << 21)
                                : float(r >> 44) / float(1 << 21);
  }
  return p;
}

std::vector<float> erode_brute(const std::vector<float>& p, uint32_t w, uint32_t h, double r) {
  std::vector<float> comp(size_t{w + 2} * (h + 2), 1.0f);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) comp[(y + 1) * (w + 2) + x + 1] = 1.0f - p[y * w + x];
  }
  comp = testing::dilate_brute(comp, w + 2, h + 2, r);
  std::vector<float> out(p.size());
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) out[y * w + x] = 1.0f - comp[(y + 1) * (w + 2) + x + 1];
  }
  return out;
}

TEST(SpreadTest, DilationAndErosionEqualABruteForceSearch) {
  int seed = 0;
  for (int density : {2, 20, 300}) {
    for (double r : {0.0, 1.0, 2.5, 7.3}) {
      ++seed;
      const std::vector<float> in = random_sites(64, 64, seed, density);
      std::vector<float> grown = in;
      spread_plane(grown, 64, 64, r == 0.0 ? 0.01 : r);
      EXPECT_TRUE(same_bits(grown, testing::dilate_brute(in, 64, 64, r == 0.0 ? 0.01 : r)))
          << "grow " << density << " " << r;
      // Erosion sees sites where the plane is at most 0.5, so flip the densities.
      std::vector<float> shrunk = in;
      spread_plane(shrunk, 64, 64, -(r == 0.0 ? 0.01 : r));
      EXPECT_TRUE(same_bits(shrunk, erode_brute(in, 64, 64, r == 0.0 ? 0.01 : r)))
          << "shrink " << density << " " << r;
    }
  }
}

TEST(SpreadTest, EdgeCases) {
  // One full site dilated by 2: two columns away is covered, three away is not, the diagonal
  // at √8 gets 2 − (√8 − 0.5) + 0.5.
  std::vector<float> p(9 * 9, 0.0f);
  p[4 * 9 + 4] = 1.0f;
  dilate(p, 9, 9, 2.0);
  EXPECT_EQ(p[4 * 9 + 6], 1.0f);
  EXPECT_EQ(p[4 * 9 + 7], 0.0f);
  EXPECT_FLOAT_EQ(p[6 * 9 + 6], float(3.0 - std::sqrt(8.0)));
  // Below the threshold nothing changes; at it the plane spreads.
  std::vector<float> q(5 * 5, 0.0f);
  q[12] = 1.0f;
  std::vector<float> small = q;
  spread_plane(small, 5, 5, 0.009);
  EXPECT_TRUE(same_bits(small, q));
  spread_plane(small, 5, 5, 0.01);
  EXPECT_GT(small[13], 0.0f);
  // No value reaches 0.5: growing leaves it, shrinking never raises a value.
  std::vector<float> faint(6 * 6, 0.3f);
  faint[7] = 0.49f;
  std::vector<float> grown = faint, shrunk = faint;
  spread_plane(grown, 6, 6, 4.0);
  spread_plane(shrunk, 6, 6, -4.0);
  EXPECT_TRUE(same_bits(grown, faint));
  for (size_t i = 0; i < faint.size(); ++i) EXPECT_LE(shrunk[i], faint[i]);
  // A full plane eroded by 3 loses coverage along all four edges.
  std::vector<float> full(10 * 10, 1.0f);
  spread_plane(full, 10, 10, -3.0);
  EXPECT_EQ(full[0], 0.0f);
  EXPECT_EQ(full[5 * 10], 0.0f);
  EXPECT_EQ(full[5 * 10 + 9], 0.0f);
  EXPECT_EQ(full[9 * 10 + 5], 0.0f);
  EXPECT_EQ(full[5 * 10 + 5], 1.0f);
  // NaN values are no sites and take the new coverage.
  std::vector<float> with_nan{1.0f, NAN, 0.0f};
  dilate(with_nan, 3, 1, 1.0);
  EXPECT_EQ(with_nan[1], 1.0f);
}

TEST(SpreadTest, BadInputTable) {
  struct Case {
    uint32_t w, h;
    size_t size;
    double spread;
  };
  const Case cases[] = {{0, 4, 16, 2.0}, {4, 0, 16, 2.0}, {4, 4, 15, 2.0},
                        {4, 4, 16, NAN}, {4, 4, 16, 0.0}, {4, 4, 16, -0.005}};
  for (const Case& c : cases) {
    std::vector<float> p(c.size, 0.0f);
    p[5] = 1.0f;
    const std::vector<float> before = p;
    spread_plane(p, c.w, c.h, c.spread);
    EXPECT_TRUE(same_bits(p, before)) << c.w << "x" << c.h << " " << c.spread;
    dilate(p, c.w, c.h, std::isnan(c.spread) ? NAN : (c.size < 16 || !c.w || !c.h ? 2.0 : -1.0));
    EXPECT_TRUE(same_bits(p, before)) << "dilate " << c.w << "x" << c.h;
  }
  // Huge spreads are capped: the whole plane is covered or emptied.
  std::vector<float> p(8 * 8, 0.0f);
  p[9] = 1.0f;
  spread_plane(p, 8, 8, 1e300);
  EXPECT_EQ(std::count(p.begin(), p.end(), 1.0f), 64);
  spread_plane(p, 8, 8, -1e300);
  EXPECT_EQ(std::count(p.begin(), p.end(), 0.0f), 64);
}

}  // namespace
}  // namespace pelm::soft
