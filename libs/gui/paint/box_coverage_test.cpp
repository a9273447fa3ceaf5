/*
 * Checks the closed-form coverage against two independent measures, and the tile cache against
 * direct computation. The first test counts sample points accepted by `inside` in each pixel, then
 * compares the sum over the pixels with the area known from geometry. The second passes several
 * boxes through one cache, where the order of calls matters because a later `find` may move the
 * tile an earlier one returned.
 */
#include "gui/paint/box_coverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace pelm::gui {
namespace {

// Inside test of one point against the box with elliptical corners (device pixels).
bool inside(double x, double y, const Bounds& b, const EllipticCorners& r, float s) {
  double x0 = b.x * s, y0 = b.y * s, x1 = b.right() * s, y1 = b.bottom() * s;
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  struct C {
    Point r;
    bool right, bottom;
  };
  for (const C& c : {C{r.top_left, false, false}, C{r.top_right, true, false},
                     C{r.bottom_right, true, true}, C{r.bottom_left, false, true}}) {
    double rx = c.r.x * s, ry = c.r.y * s;
    if (rx <= 0 || ry <= 0) continue;
    double cx = c.right ? x1 - rx : x0 + rx, cy = c.bottom ? y1 - ry : y0 + ry;
    // Only points beyond the ellipse's centre towards the corner can be cut off by it; elsewhere
    // the straight edges decide.
    bool in_zone = (c.right ? x > cx : x < cx) && (c.bottom ? y > cy : y < cy);
    if (in_zone && std::pow((x - cx) / rx, 2) + std::pow((y - cy) / ry, 2) > 1) return false;
  }
  return true;
}

TEST(BoxCoverageTest, PixelsMatchDenseSamplingAndFullRunsAreFullyCovered) {
  struct Case {
    Bounds box;
    EllipticCorners radii;
    float scale;
  };
  const Case cases[] = {
      {{2.3f, 1.7f, 34, 16}, fit_radii({2.3f, 1.7f, 34, 16}, Corners::all(4)), 2},
      {{0.5f, 0.25f, 20, 12}, {{6, 3}, {0, 0}, {2, 5}, {10, 6}}, 1.5f},
      {{1, 1, 9, 9}, fit_radii({1, 1, 9, 9}, Corners::all(20)), 1},  // a circle
      {{3.1f, 2.9f, 12, 7}, {}, 1.25f},                              // square corners
  };
  // That is 2304 points per pixel, so one point weighs about 0.0004, well under the 0.02 tolerance
  // used below.
  constexpr int N = 48;  // samples per pixel side
  for (const Case& c : cases) {
    BoxCoverage cov(c.box, c.radii, c.scale);
    double total = 0;
    // One pixel past the box is included, so zero coverage just outside the right and bottom edges
    // is checked as well.
    int32_t x_end = int32_t(std::ceil(c.box.right() * c.scale)) + 1;
    int32_t y_end = int32_t(std::ceil(c.box.bottom() * c.scale)) + 1;
    for (int32_t y = 0; y < y_end; ++y) {
      auto [l, r] = cov.full_span(y);
      for (int32_t x = 0; x < x_end; ++x) {
        int hits = 0;
        for (int j = 0; j < N; ++j) {
          for (int i = 0; i < N; ++i) {
            hits += inside(x + (i + 0.5) / N, y + (j + 0.5) / N, c.box, c.radii, c.scale);
          }
        }
        float got = cov.at(x, y);
        EXPECT_NEAR(got, double(hits) / (N * N), 0.02) << x << "," << y;
        if (x >= l && x < r) {
          // Exact equality matters here: the painter takes pixels of this run as 1 without calling
          // `at`.
          EXPECT_EQ(got, 1.0f) << x << "," << y;
        }
        total += got;
      }
    }
    // The whole: the box less each corner's square outside its quarter ellipse.
    double s2 = double(c.scale) * c.scale;
    // At scale 2 a radius of 4 points is 8 pixels, and such a corner loses (1 - π/4) · 64, about
    // 13.7 pixels.
    double area = double(c.box.w) * c.box.h * s2;
    for (Point r : {c.radii.top_left, c.radii.top_right, c.radii.bottom_right, c.radii.bottom_left})
      area -= (1 - std::numbers::pi / 4) * r.x * r.y * s2;
    // The tolerance is far tighter than for single pixels because no sampling enters this
    // comparison, just rounding.
    EXPECT_NEAR(total, area, 1e-6 * area + 1e-6);
  }
}

// Boxes that differ by whole pixels share one tile, whose values are those computed directly;
// another offset within the pixel, or another border, gets its own.
TEST(BoxCoverageTest, CachedTilesAgreeWithDirectCoverage) {
  CoverageCache cache;
  auto radii = [](Bounds b) { return fit_radii(b, Corners::all(4)); };
  // At scale 2 the left edges lie at 4.5, 24.5 and 5.0 pixels, so `a` and `moved` share a fraction
  // and `shifted` does not.
  const Bounds a{2.25f, 1, 34, 16}, moved{12.25f, 41, 34, 16}, shifted{2.5f, 1, 34, 16};
  const float scale = 2;
  auto inner_of = [&](Bounds b) {
    Bounds in{b.x + 1, b.y + 1, b.w - 2, b.h - 2};
    return BoxCoverage(in, inner_radii(radii(b), Edges::all(1)), scale);
  };
  BoxCoverage oa(a, radii(a), scale), om(moved, radii(moved), scale),
      os(shifted, radii(shifted), scale);
  BoxCoverage ia = inner_of(a), im = inner_of(moved), is = inner_of(shifted);
  const CoverageCache::Tile* ta = cache.find(oa, &ia);
  ASSERT_NE(ta, nullptr);
  // Copied, because the next `find` returns the same tile and would otherwise be compared with
  // itself.
  std::vector<float> first = ta->outer;
  const CoverageCache::Tile* tm = cache.find(om, &im);
  ASSERT_EQ(tm, ta);  // the same tile, moved
  EXPECT_EQ(tm->rect, om.device_rect());
  EXPECT_EQ(tm->outer, first);
  size_t i = 0;
  for (int32_t y = tm->rect.y0; y < tm->rect.y1; ++y) {
    for (int32_t x = tm->rect.x0; x < tm->rect.x1; ++x, ++i) {
      ASSERT_EQ(tm->outer[i], om.at(x, y));
      ASSERT_EQ(tm->inner[i], im.at(x, y));
    }
  }
  EXPECT_NE(cache.find(os, &is), cache.find(om, &im));
  // The same outer box without a border must not be given the tile that was stored with one.
  EXPECT_NE(cache.find(oa, nullptr), cache.find(oa, &ia));
  // Large boxes are computed directly.
  const Bounds big{0, 0, 400, 300};
  // At scale 2 this is 800 by 600 pixels, 480000 against a limit of 16384.
  EXPECT_EQ(cache.find(BoxCoverage(big, {}, scale), nullptr), nullptr);
}

}  // namespace
}  // namespace pelm::gui
