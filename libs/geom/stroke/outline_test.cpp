#include "geom/stroke/outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/splitmix64.h"
#include "geom/stroke/raster_bridge.h"
#include "geom/testing/fixtures.h"
#include "raster/dash.h"
#include "raster/testing/cairo_reference.h"

namespace pelm::geom {
namespace {

using namespace testing;

using raster::testing::cairo_render;
using raster::testing::CairoStroke;
using raster::testing::coverage_area;

constexpr int32_t W = 96, H = 80;
// Fine enough that round parts are as exact as the reference's.
constexpr float RES = 16.0f;

raster::Mask fill(const raster::Path& outline, int32_t w, int32_t h,
                  const raster::Transform& ts = raster::Transform::identity()) {
  return raster::testing::filled(outline, w, h, raster::FillRule::NonZero, ts);
}

// Covered area of `src` stroked at width 2 with its caps, the line placed away from the mask's
// edges.
double stroked_area(const StrokeSource& src, const StrokeStyle& st = {}) {
  const std::optional<raster::Path> outline = stroke_outline(src, st, 2, RES);
  if (!outline) return 0;
  return coverage_area(fill(*outline, 140, 40, raster::Transform::from_translate(20, 20)));
}

// Area of a circle of radius r centred on one end of a band |y| <= 1 along +x, that lies
// outside the band's half x >= 0: the circle less the part it shares with the band.
double circle_outside_band(double r) {
  const int n = 200'000;
  double shared = 0;  // the circle within |y| <= 1 and x >= 0
  for (int i = 0; i < n; ++i) {
    const double y = -1 + (i + 0.5) * 2.0 / n;
    shared += std::sqrt(std::max(0.0, r * r - y * y)) * 2.0 / n;
  }
  return M_PI * r * r - shared;
}

TEST(StrokeOutline, CapShapesUniteWithTheStroke) {
  const Path l = line({0, 0}, {100, 0});
  struct Case {
    const char* name;
    CapPair caps;
    double want;
  };
  const double dot = circle_outside_band(3), round = circle_outside_band(1);
  const Case cases[] = {
      // 96 × 2 of line, 32 of head, 8 shared.
      {"arrow end", {Cap::None, Cap::Arrow}, 192 + 32 - 8},
      {"arrow start", {Cap::Arrow, Cap::None}, 192 + 32 - 8},
      {"arrows at both ends", {Cap::Arrow, Cap::Arrow}, 184 + 64 - 16},
      {"dots at both ends", {Cap::Circle, Cap::Circle}, 200 + 2 * dot},
      {"dot and arrow", {Cap::Circle, Cap::Arrow}, 192 + 32 - 8 + dot},
      {"round and square", {Cap::Round, Cap::Square}, 200 + round + 2},
      {"square and round", {Cap::Square, Cap::Round}, 200 + round + 2},
      {"square and arrow", {Cap::Square, Cap::Arrow}, 192 + 32 - 8 + 2},
      {"round and arrow", {Cap::Round, Cap::Arrow}, 192 + 32 - 8 + round},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(stroked_area({l, {c.caps}}), c.want, 0.05) << c.name;
  }
}

TEST(StrokeOutline, CapShapesWindLikeTheStroker) {
  // Signed shoelace area of every closed contour, y down.
  auto signs = [](const raster::Path& p) {
    std::vector<double> out;
    for (const Polyline& pl : from_raster_path(p, false).flatten(0.01)) {
      double a = 0;
      for (size_t i = 0; i < pl.points.size(); ++i) {
        const Pt u = pl.points[i], v = pl.points[(i + 1) % pl.points.size()];
        a += u.x * v.y - v.x * u.y;
      }
      out.push_back(a);
    }
    return out;
  };
  const std::optional<raster::Path> plain =
      stroke_outline({line({0, 0}, {100, 0}), {{Cap::None, Cap::None}}}, {}, 2, 1);
  ASSERT_TRUE(plain.has_value());
  for (double s : signs(*plain)) EXPECT_LT(s, 0);
  for (Cap c : {Cap::Arrow, Cap::Circle, Cap::Round, Cap::Square}) {
    const CapPlan plan = plan_caps({line({0, 0}, {0, 100}), {{c, Cap::None}}}, {}, 2);
    for (double s : signs(*to_raster_path(plan.shapes))) EXPECT_LT(s, 0) << static_cast<int>(c);
  }
}

// A random open or closed path of lines, quadratics and cubics inside the test window: a walk
// whose edges are several widths long, turning by less than 135 degrees at each corner, with
// curve controls near the chord. Sharper geometry (cusps inside a curve, reversals) is where
// stroking methods legitimately differ, so it is left to the rasteriser's own tests.
Path random_path(base::SplitMix64& rng, bool closed) {
  auto r = [&](double lo, double hi) {
    return lo + static_cast<double>(rng.next() % 10'000) / 10'000.0 * (hi - lo);
  };
  Pt at{r(30, W - 30), r(25, H - 25)};
  double heading = r(0, 2 * M_PI);
  Path p;
  p.move_to(at.x, at.y);
  const int n = 2 + static_cast<int>(rng.next() % 4);
  for (int i = 0; i < n; ++i) {
    heading += r(-0.75, 0.75) * M_PI;
    const double len = r(12, 26);
    Pt to = at + Pt{std::cos(heading), std::sin(heading)} * len;
    if (to.x < 12 || to.x > W - 12 || to.y < 12 || to.y > H - 12) {
      heading += M_PI;
      to = at + Pt{std::cos(heading), std::sin(heading)} * len;
    }
    const Pt along = (to - at) * (1.0 / 3), side = Pt{-along.y, along.x};
    switch (rng.next() % 3) {
      case 0:
        p.line_to(to.x, to.y);
        break;
      case 1: {
        const Pt c = at + along * 1.5 + side * r(-0.6, 0.6);
        p.quad_to(c.x, c.y, to.x, to.y);
        break;
      }
      default: {
        const Pt c1 = at + along + side * r(-0.6, 0.6);
        const Pt c2 = at + along * 2 + side * r(-0.6, 0.6);
        p.cubic_to(c1.x, c1.y, c2.x, c2.y, to.x, to.y);
        break;
      }
    }
    at = to;
  }
  if (closed) p.close();
  return p;
}

// Cairo's stroke drawn at twice the size and averaged down, which halves the reference's own
// sampling error (see cairo_render).
raster::Mask fine_reference(const raster::Path& path, CairoStroke cs) {
  cs.style.width *= 2;
  for (float& d : cs.dashes) d *= 2;
  const std::optional<raster::Path> big = path.transform(raster::Transform::from_scale(2, 2));
  const raster::Mask fine = cairo_render(*big, raster::Transform::identity(), 2 * W, 2 * H,
                                         raster::FillRule::NonZero, cs);
  raster::Mask out = *raster::Mask::create(W, H);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const int sum = fine.at(2 * x, 2 * y) + fine.at(2 * x + 1, 2 * y) +
                      fine.at(2 * x, 2 * y + 1) + fine.at(2 * x + 1, 2 * y + 1);
      out.row(y)[x] = static_cast<uint8_t>((sum + 2) / 4);
    }
  }
  return out;
}

TEST(StrokeOutline, MatchesCairoWithEveryJoinCapAndDash) {
  base::SplitMix64 rng{2024};
  const std::vector<std::vector<double>> dashes = {{}, {6, 3}, {9.5, 4.2, 1, 3}};
  int round = 0;
  for (Join join : {Join::Miter, Join::Round, Join::Bevel}) {
    for (Cap cap : {Cap::None, Cap::Round, Cap::Square}) {
      for (const std::vector<double>& dash : dashes) {
        const bool closed = ++round % 2 == 0;
        const Path path = random_path(rng, closed);
        StrokeStyle st;
        st.join = join;
        st.width = 3.5;
        if (!dash.empty()) {
          st.dash = dash;
          st.dashcap = cap;
        }
        const std::optional<raster::Path> outline =
            stroke_outline({path, {{cap, cap}}}, st, 3.5, RES);
        ASSERT_TRUE(outline.has_value());
        const raster::Mask ours = fill(*outline, W, H);

        CairoStroke cs;
        cs.style.width = 3.5f;
        cs.style.miter_limit = 4;
        cs.style.line_cap = cap == Cap::Round    ? raster::LineCap::Round
                            : cap == Cap::Square ? raster::LineCap::Square
                                                 : raster::LineCap::Butt;
        cs.style.line_join = join == Join::Miter   ? raster::LineJoin::Miter
                             : join == Join::Round ? raster::LineJoin::Round
                                                   : raster::LineJoin::Bevel;
        cs.dashes.assign(dash.begin(), dash.end());
        const raster::Mask ref = fine_reference(*to_raster_path(path), cs);
        // Within 2/255 everywhere (the rasteriser's own bound against this reference: it places
        // edges in 1/256 pixel steps), except for at most three pixels at a corner: the tip of a
        // miter, or a dash that ends inside a join's reach, which the two stroking methods cut
        // slightly differently.
        int off = 0, worst = 0;
        for (int32_t py = 0; py < H; ++py) {
          for (int32_t px = 0; px < W; ++px) {
            const int diff = std::abs(int{ours.at(px, py)} - int{ref.at(px, py)});
            off += diff > 2;
            worst = std::max(worst, diff);
          }
        }
        const std::string name = "join " + std::to_string(int(join)) + " cap " +
                                 std::to_string(int(cap)) + " dashes " +
                                 std::to_string(dash.size()) + (closed ? " closed" : " open");
        EXPECT_LE(off, 3) << name;
        EXPECT_LE(worst, 8) << name;
      }
    }
  }
}

TEST(StrokeOutline, NothingToDraw) {
  const StrokeSource src{line({0, 0}, {100, 0}), {{Cap::Arrow, Cap::Circle}}};
  for (double w : {0.0, -2.0, NaN, std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(stroke_outline(src, {}, w, 1).has_value()) << w;
  }
  EXPECT_FALSE(stroke_outline({Path{}, {}}, {}, 2, 1).has_value());
  Path nan_only;
  nan_only.move_to(NaN, 0);
  nan_only.line_to(1, 1);
  EXPECT_FALSE(stroke_outline({nan_only, {}}, {}, 2, 1).has_value());
  // A stray subpath far out of range is left out; the rest still draws.
  Path mixed = line({0, 0}, {100, 0});
  mixed.push_path(line({1e300, 0}, {-1e300, 5}));
  const std::optional<raster::Path> kept =
      stroke_outline({mixed, {{Cap::Arrow, Cap::Circle}, {Cap::Arrow, Cap::Circle}}}, {}, 2, 1);
  ASSERT_TRUE(kept.has_value());
  EXPECT_LT(kept->bounds().right, 110);
  EXPECT_FALSE(stroke_outline({line({1e300, 0}, {1e301, 0}), {}}, {}, 2, 1).has_value());
  // A line whose points coincide has no direction, so no cap shapes either.
  const std::optional<raster::Path> dots =
      stroke_outline({line({5, 5}, {5, 5}), {{Cap::Circle, Cap::Circle}}}, {}, 2, 1);
  EXPECT_FALSE(dots.has_value());  // no direction: no shapes
}

TEST(StrokeOutline, ResolutionScaleFloor) {
  Path curve;
  curve.move_to(0, 0);
  curve.cubic_to(0, 50, 50, 50, 50, 0);
  const StrokeSource src{curve, {{Cap::Round, Cap::Round}}};
  const std::optional<raster::Path> floor = stroke_outline(src, {}, 2, 0.01f);
  for (float s : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0.001f}) {
    EXPECT_EQ(stroke_outline(src, {}, 2, s), floor) << s;
  }
  EXPECT_NE(stroke_outline(src, {}, 2, 4.0f), floor);
}

TEST(DashPath, PatternsAndFallbacks) {
  const raster::Path l = *to_raster_path(line({0, 0}, {100, 0}));
  const std::vector<double> four = {4}, four_four = {4, 4};
  EXPECT_EQ(dash_path(l, four, 1), dash_path(l, four_four, 1));
  EXPECT_EQ(dash_path(l, four, 1)->size(), 26u);  // 13 pieces of move and line

  // Patterns the dasher refuses draw solid: all zero, empty, infinite entries.
  for (const std::vector<double>& solid :
       {std::vector<double>{0, 0}, std::vector<double>{}, std::vector<double>{-1, NaN},
        std::vector<double>{std::numeric_limits<double>::infinity(), 1}}) {
    EXPECT_EQ(dash_path(l, solid, 1), l) << solid.size();
  }
  // Entries beyond the float range stay usable instead of overflowing.
  const std::vector<double> huge = {1e300, 1};
  EXPECT_TRUE(dash_path(l, huge, 1).has_value());

  // Too many dashes to draw, by the dasher's own count: solid, never lost.
  const raster::Path long_line = *to_raster_path(line({0, 0}, {2e6, 0}));
  const std::vector<double> fine = {1, 1};
  const raster::Dash pattern = *raster::Dash::make({1, 1});
  ASSERT_GE(raster::dash_count_estimate(long_line, pattern), raster::MAX_DASH_COUNT);
  EXPECT_EQ(dash_path(long_line, fine, 1), long_line);
}

TEST(DashPath, DashedStrokeUsesTheDashCap) {
  // Dashes of a stroke whose caps say None but whose dash cap is Square get square ends: each
  // of the 10 dashes grows by the width.
  StrokeStyle st;
  st.dash = std::vector<double>{5, 5};
  st.dashcap = Cap::Square;
  const double area = stroked_area({line({0, 0}, {100, 0}), {{Cap::None, Cap::None}}}, st);
  EXPECT_NEAR(area, 10 * (5 + 2) * 2, 0.05);
}

}  // namespace
}  // namespace pelm::geom
