#include "engine/paths/cost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "geom/path/path.h"

namespace pelm::engine {
namespace {

using geom::Path;
using geom::Polyline;

// An open polyline of n points along a gentle diagonal (no overlaps to speak of).
Path diagonal(size_t n) {
  Path p;
  p.move_to(0, 0);
  for (size_t i = 1; i < n; ++i) p.line_to(double(i), double(i % 2));
  return p;
}

TEST(FillIsCheap, PointLimit) {
  EXPECT_TRUE(fill_is_cheap({}, 0.25));
  struct Case {
    size_t points;
    bool cheap;
  };
  for (Case c : {Case{1, true}, Case{8192, true}, Case{8193, false}}) {
    Path p = diagonal(c.points);
    EXPECT_EQ(fill_is_cheap(std::span<const Path>(&p, 1), 0.25), c.cheap) << c.points;
  }
  // Closes add no point: 8,192 points and as many closes are still within the limit.
  Path closes = diagonal(8192);
  for (int i = 0; i < 8192; ++i) closes.close();
  EXPECT_TRUE(fill_is_cheap(std::span<const Path>(&closes, 1), 0.25));
  // Split over two paths the limit is the same.
  std::vector<Path> two{diagonal(4096), diagonal(4097)};
  EXPECT_FALSE(fill_is_cheap(two, 0.25));
}

TEST(FillIsCheap, StopsAtThePathThatPassesTheLimit) {
  std::vector<Path> ps{diagonal(9000), diagonal(1000000)};
  int asked = 0;
  EXPECT_FALSE(fill_is_cheap(ps, [&](const Path&) {
    ++asked;
    return 0.25;
  }));
  EXPECT_EQ(asked, 1);
  // A tiny tolerance makes one curve 1024 points: nine curves pass the limit uncounted.
  Path curves;
  curves.move_to(0, 0);
  for (int i = 0; i < 9; ++i) curves.cubic_to(i, 100, i + 1, -100, i + 1, 0);
  EXPECT_FALSE(fill_is_cheap(std::span<const Path>(&curves, 1), 1e-9));
}

TEST(FillIsCheap, NonFinitePointsCountButAddNoSweepWork) {
  const double nan = std::nan("");
  Path p = diagonal(8000);
  for (int i = 0; i < 500; ++i) p.line_to(nan, 0);
  // Non-finite points are dropped by flattening, but the pre-count sees them.
  EXPECT_FALSE(fill_is_cheap(std::span<const Path>(&p, 1), 0.25));
  std::vector<Polyline> pls{{{{0, 0}, {nan, 1}, {2, 0}}, true}};
  EXPECT_TRUE(sweep_work(pls, 0));  // only the closing edge (2,0)-(0,0) is kept
}

TEST(SweepWork, CountsOpenEdgesIncludingTheClosingOne) {
  // An open square, swept along x since its width equals its height. Its x extents, the
  // closing edge included: [0,1], [1,1], [0,1], [0,0]. The three starting at 0 meet 0, 1 and 2
  // open edges; at 1 the one ending at 0 has closed, so the last meets 2: 5 in all.
  std::vector<Polyline> sq{{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false}};
  EXPECT_TRUE(sweep_work(sq, 5));
  EXPECT_FALSE(sweep_work(sq, 4));
  // Swept along y instead, a tall rectangle costs the same.
  std::vector<Polyline> tall{{{{0, 0}, {0, 2}, {1, 2}, {1, 0}}, false}};
  EXPECT_FALSE(sweep_work(tall, 4));
  std::vector<Polyline> one{{{{0, 0}}, false}};
  EXPECT_TRUE(sweep_work(one, 0));
}

// The sweep against a plain reading of it (comparison sort, open ends re-scanned) on random
// polylines with coordinates of both signs and many equal lower ends.
TEST(SweepWork, MatchesAPlainSweepOnRandomPolylines) {
  std::mt19937 rng(122);
  std::uniform_int_distribution<int> coord(-40, 40);
  for (int round = 0; round < 200; ++round) {
    std::vector<Polyline> pls(1 + round % 3);
    for (Polyline& pl : pls)
      for (int i = 0; i < 5 + round % 50; ++i)
        pl.points.push_back({coord(rng) * 0.5, coord(rng) * (round % 2 ? 1e-3 : 1e3)});
    std::vector<std::pair<double, double>> spans;
    double minx = 1e300, maxx = -1e300, miny = 1e300, maxy = -1e300;
    for (const Polyline& pl : pls)
      for (const auto& p : pl.points) {
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
      }
    const bool along_y = maxy - miny > maxx - minx;
    for (const Polyline& pl : pls)
      for (size_t i = 0; i < pl.points.size(); ++i) {
        const auto &a = pl.points[i], &b = pl.points[(i + 1) % pl.points.size()];
        double s = along_y ? a.y : a.x, t = along_y ? b.y : b.x;
        spans.push_back({std::min(s, t), std::max(s, t)});
      }
    std::sort(spans.begin(), spans.end());
    uint64_t sum = 0;
    std::vector<double> open;
    for (const auto& [lo, hi] : spans) {
      std::erase_if(open, [lo](double h) { return h < lo; });
      sum += open.size();
      open.push_back(hi);
    }
    EXPECT_TRUE(sweep_work(pls, sum)) << round;
    if (sum > 0) {
      EXPECT_FALSE(sweep_work(pls, sum - 1)) << round;
    }
  }
}

TEST(FillIsCheap, LongOverlappingZigZagsAreNotCheap) {
  Path z;
  z.move_to(0, 0);
  for (int i = 1; i <= 3000; ++i) z.line_to(i % 2 == 0 ? 0 : 1000, i * 0.01);
  EXPECT_FALSE(fill_is_cheap(std::span<const Path>(&z, 1), 0.25));
  // The same point count in a compact outline is cheap.
  Path d = diagonal(3001);
  EXPECT_TRUE(fill_is_cheap(std::span<const Path>(&d, 1), 0.25));
}

}  // namespace
}  // namespace pelm::engine
