#include "geom/shape/shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/testing/fixtures.h"

namespace pelm::geom {
namespace {

using namespace testing;

// The area a path encloses under its own fill rule, by flattening finely and counting the
// winding of a dense grid of sample points; good to about 1 % for the small shapes here.
double filled_area(const Path& p, double x0, double y0, double x1, double y1) {
  const std::vector<Polyline> lines = p.flatten(0.001);
  const int n = 400;
  const double dx = (x1 - x0) / n, dy = (y1 - y0) / n;
  int inside = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const Pt q{x0 + (i + 0.5) * dx, y0 + (j + 0.5) * dy};
      int wind = 0;
      for (const Polyline& pl : lines) {
        for (size_t k = 0; k < pl.points.size(); ++k) {
          const Pt a = pl.points[k], b = pl.points[(k + 1) % pl.points.size()];
          if ((a.y <= q.y) != (b.y <= q.y)) {
            const double x = a.x + (q.y - a.y) / (b.y - a.y) * (b.x - a.x);
            if (x > q.x) wind += b.y > a.y ? 1 : -1;
          }
        }
      }
      inside += p.even_odd ? (wind % 2 != 0) : (wind != 0);
    }
  }
  return inside * dx * dy;
}

TEST(FitRadii, ScalesAllCornersByOneFactor) {
  struct Case {
    Radii in;
    double w, h;
    Radii want;
  };
  const Case cases[] = {
      {{60, 60, 0, 0}, 100, 40, {40, 40, 0, 0}},      // right and left edges limit to 40/60
      {{10, 10, 10, 10}, 100, 40, {10, 10, 10, 10}},  // radii that fit stay
      {{-5, NaN, INF, 10}, 100, 40, {0, 0, 0, 10}},   // bad radii become 0
      {{10, 10, 10, 10}, NaN, 40, {0, 0, 0, 0}},      // a NaN side leaves no room
      {{10, 10, 10, 10}, INF, 40, {10, 10, 10, 10}},
      {{1e308, 1e308, 0, 0}, 100, 100, {0, 0, 0, 0}},  // the sum overflows: no room
  };
  for (const Case& c : cases) {
    const Radii got = fit_radii(c.in, c.w, c.h);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-12) << c.w << " corner " << i;
  }
}

TEST(BoxPath, RoundedBoxGeometry) {
  const std::optional<Path> p = box_path({10, 0, 0, 0}, 100, 40);
  ASSERT_TRUE(p.has_value());
  // Move, four lines, one corner curve, close; clockwise on screen from the top edge.
  ASSERT_EQ(p->segs.size(), 7u);
  EXPECT_EQ(p->segs[0], Seg(Seg::Move{{10, 0}}));
  EXPECT_EQ(p->segs[1], Seg(Seg::Line{{100, 0}}));
  EXPECT_EQ(p->segs[5], Seg(Seg::Cubic{{0, 10 - CIRCLE_K * 10}, {10 - CIRCLE_K * 10, 0}, {10, 0}}));
  EXPECT_NEAR(filled_area(*p, 0, 0, 100, 40), 4000 - (100 - 25 * M_PI), 15);

  EXPECT_TRUE(box_path({}, 0, 10).has_value());  // zero-length edges still give a path
  for (double bad : {-1.0, NaN, INF}) {
    EXPECT_FALSE(box_path({}, bad, 10).has_value()) << bad;
    EXPECT_FALSE(box_path({}, 10, bad).has_value()) << bad;
  }
}

TEST(EllipsePath, NeedsPositiveFiniteSides) {
  const std::optional<Path> e = ellipse_path(100, 50);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->segs.size(), 6u);
  EXPECT_EQ(e->bounds(), (Box{0, 0, 100, 50}));
  EXPECT_NEAR(filled_area(*e, 0, 0, 100, 50), M_PI * 50 * 25, 20);
  for (double bad : {0.0, -1.0, NaN, INF}) EXPECT_FALSE(ellipse_path(bad, 10).has_value());
}

TEST(PerSideRing, CoversTheStrokedBand) {
  struct Case {
    const char* name;
    SideWidths widths;
    doc::StrokePos pos;
    double want_area;
    size_t subpaths;
  };
  const Case cases[] = {
      // Inner box 10 × (6 − 8) vanishes: the ring is the whole box.
      {"inside, inner box vanishes", {4, 0, 4, 0}, doc::StrokePos::Inside, 60, 1},
      {"inside", {1, 2, 1, 2}, doc::StrokePos::Inside, 60 - 6 * 4, 2},
      // Outside and centred, the outer corners round off by the mean width times the factor (1).
      {"outside", {1, 1, 1, 1}, doc::StrokePos::Outside, 12 * 8 - (4 - M_PI) - 60, 2},
      {"center", {2, 2, 2, 2}, doc::StrokePos::Center, 12 * 8 - (4 - M_PI) - 8 * 4, 2},
      {"negative and NaN widths are 0", {-3, NaN, 2, INF}, doc::StrokePos::Inside, 60 - 10 * 4, 2},
  };
  for (const Case& c : cases) {
    const Path ring = per_side_ring({}, c.widths, c.pos, 10, 6);
    EXPECT_TRUE(ring.even_odd) << c.name;
    EXPECT_EQ(ring.subpaths().size(), c.subpaths) << c.name;
    EXPECT_NEAR(filled_area(ring, -5, -5, 15, 11), c.want_area, 0.5) << c.name;
  }
  // Corner radii grow outside and shrink inside by the mean adjacent width.
  const Path rounded = per_side_ring({4, 4, 4, 4}, {2, 2, 2, 2}, doc::StrokePos::Center, 20, 20);
  const std::vector<Subpath> subs = rounded.subpaths();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0].start, (Pt{-1 + 5, -1}));
  EXPECT_EQ(subs[1].start, (Pt{1 + 3, 1}));

  for (double bad : {-1.0, NaN, INF}) {
    const Path empty = per_side_ring({}, {1, 1, 1, 1}, doc::StrokePos::Center, bad, 10);
    EXPECT_TRUE(empty.segs.empty()) << bad;
    EXPECT_TRUE(empty.even_odd);
  }
}

}  // namespace
}  // namespace pelm::geom
