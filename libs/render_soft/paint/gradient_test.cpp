#include "render_soft/paint/gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "render_soft/surface/composite.h"
#include "render_soft/testing/fixtures.h"

namespace pelm::soft {
namespace {

using P = doc::Paint;

constexpr doc::Color RED{255, 0, 0, 255}, BLUE{0, 0, 255, 255}, GREEN{0, 255, 0, 255};

TEST(GradientTest, StopsAndTable) {
  // Out-of-order positions collapse onto the latest seen: 0.8, 0.2, 1.0 act as 0.8, 0.8, 1.0.
  const StopIn unordered[] = {{0.8, RED, 1}, {0.2, GREEN, 1}, {1.0, BLUE, 1}};
  const auto n = normalize_stops(unordered);
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[1].pos, 0.8);
  const GradientLut lut = gradient_lut(n, 1);
  EXPECT_EQ(lut[lut_index(0.79)], (std::array<uint8_t, 4>{255, 0, 0, 255}));
  // At exactly the hard stop the earlier colour, just after it the later stop's colour.
  const size_t at = 818;  // 818 / 1023 is just under 0.8
  EXPECT_EQ(lut[at], (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(lut[at + 1][1], 254);  // green, starting the blend towards blue
  // Stops without positions spread evenly: 0, 0.5, 1.
  const StopIn even[] = {{std::nullopt, RED, 1}, {std::nullopt, GREEN, 1}, {std::nullopt, BLUE, 1}};
  const auto e = normalize_stops(even);
  EXPECT_EQ(e[1].pos, 0.5);
  EXPECT_EQ(e[2].pos, 1.0);
  // One stop is a solid colour with its opacity.
  const StopIn one[] = {{0.3, doc::Color{10, 20, 30, 255}, 0.5}};
  const GradientLut solid = gradient_lut(normalize_stops(one), 1);
  EXPECT_EQ(solid[0], solid[1023]);
  EXPECT_EQ(solid[0][3], 128);
  // Layer opacity 0.5 over a 50 %-alpha stop gives table alpha round(0.25 × 255) = 64.
  const StopIn half[] = {{0, doc::Color{255, 255, 255, 255}, 0.5}};
  EXPECT_EQ(gradient_lut(normalize_stops(half), 0.5)[500][3], 64);
  // Non-finite positions and opacities: positions spread, NaN opacity transparent, clamped stops.
  const StopIn bad[] = {{NAN, RED, NAN}, {1e300, BLUE, 1}, {-INFINITY, GREEN, 1}};
  const auto b = normalize_stops(bad);
  EXPECT_EQ(b[0].pos, 0.0);
  EXPECT_EQ(b[0].a, 0.0);
  EXPECT_EQ(b[1].pos, 1.0);
  EXPECT_EQ(b[2].pos, 1.0);
  EXPECT_EQ(lut_index(NAN), 0u);
  EXPECT_EQ(lut_index(-1), 0u);
  EXPECT_EQ(lut_index(7), 1023u);
  EXPECT_EQ(lut_index(1e300), 1023u);
}

TEST(GradientTest, Geometry) {
  struct Row {
    P paint;
    double x, y, t;
  } rows[] = {
      // Linear at 0°: bottom edge (t = 0) to top edge (t = 1) of a 100 × 50 box.
      {P::Linear{.angle = 0}, 30, 50, 0},
      {P::Linear{.angle = 0}, 30, 0, 1},
      {P::Linear{.angle = 0}, 70, 25, 0.5},
      // 90°: left to right.
      {P::Linear{.angle = 90}, 0, 10, 0},
      {P::Linear{.angle = 90}, 100, 10, 1},
      {P::Linear{.angle = 90}, 25, 40, 0.25},
      // 45°: the perpendiculars at 0 and 1 pass through opposite corners.
      {P::Linear{.angle = 45}, 0, 50, 0},
      {P::Linear{.angle = 45}, 100, 0, 1},
      {P::Linear{.angle = 45}, 50, 25, 0.5},
      // Angular: 0 straight above the centre, 0.25 to its right, 0.5 below.
      {P::Angular{}, 50, 0, 0},
      {P::Angular{}, 90, 25, 0.25},
      {P::Angular{}, 50, 40, 0.5},
      {P::Angular{}, 10, 25, 0.75},
      // Radial without parameters: the ellipse touching the four edges.
      {P::Radial{}, 50, 25, 0},
      {P::Radial{}, 100, 25, 1},
      {P::Radial{}, 50, 0, 1},
      {P::Radial{.r = 25.0}, 75, 25, 1},
      {P::Radial{.r = 25.0}, 50, 31.25, 0.5},
      // Diamond: half-extents 50 % by default.
      {P::Diamond{}, 100, 25, 1},
      {P::Diamond{}, 75, 37.5, 1},
      {P::Diamond{.cx = NAN, .ex = 1e300}, 50, 25, 0},
  };
  for (const Row& r : rows) {
    auto map = gradient_map(r.paint, 100, 50);
    ASSERT_TRUE(map);
    EXPECT_NEAR(map->t_at(r.x, r.y), r.t, 1e-12) << r.x << "," << r.y;
  }
  // At 45° the line's half-length is (100·0.7071 + 50·0.7071) / 2.
  auto d = gradient_map(P::Linear{.angle = 45}, 100, 50);
  const auto& g = std::get<GradientMap::Linear>(d->kind);
  EXPECT_NEAR(std::hypot(g.dx, g.dy) / 2, 150 * std::sqrt(0.5) / 2, 1e-12);
  // A zero-size box along the direction: the last colour everywhere. Non-finite angles too.
  auto flat = gradient_map(P::Linear{.angle = 0}, 100, 0);
  EXPECT_EQ(std::get<GradientMap::Linear>(flat->kind).inv_len2, 0);
  EXPECT_EQ(flat->t_at(3, 3), 1);
  for (double angle : {double(NAN), double(INFINITY), 1e300}) {
    auto m = gradient_map(P::Linear{.angle = angle}, 100, 50);
    ASSERT_TRUE(m);
    (void)m->t_at(10, 10);  // any value; it must only not crash
  }
  EXPECT_FALSE(gradient_map(P::Glass{}, 10, 10));
}

// Every pixel equals the table entry of a direct double evaluation at its centre, except
// where t lies within 1e-9 of an index boundary.
TEST(GradientTest, PixelsMatchAFloatReference) {
  const StopIn stops[] = {{0, doc::Color{255, 0, 0, 255}, 1},
                          {0.4, doc::Color{0, 200, 50, 255}, 1},
                          {0.4, doc::Color{20, 20, 20, 255}, 1},
                          {1, doc::Color{0, 0, 255, 255}, 1}};
  const std::vector<RStop> rs = normalize_stops(stops);
  const GradientLut lut = gradient_lut(rs, 1);
  const double th = 0.37;
  const Affine m{
      1.3 * std::cos(th), 1.3 * std::sin(th), -1.3 * std::sin(th), 1.3 * std::cos(th), 70.25, 3.5};
  const Affine inv = *m.invert();
  const P paints[] = {P::Linear{.angle = 37}, P::Linear{.angle = 0},
                      P::Linear{.angle = 90}, P::Radial{.cx = 30.0, .r = 70.0},
                      P::Angular{},           P::Diamond{.ey = 20.0}};
  const double w = 90, h = 60;
  const raster::Path cover = testing::rect_path(-1000, -1000, 1000, 1000);
  for (const P& paint : paints) {
    auto map = gradient_map(paint, w, h);
    ASSERT_TRUE(map);
    auto s = Surface::create({0, 0, 160, 150});
    FillCache cache;
    fill_gradient(*s, cover, raster::FillRule::NonZero, *map, rs, m, nullptr, 1, cache);
    int checked = 0;
    for (int32_t y = 0; y < 150; ++y) {
      for (int32_t x = 0; x < 160; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        const double lx = inv.a * px + inv.c * py + inv.e, ly = inv.b * px + inv.d * py + inv.f;
        double t = 0;
        if (paint.is<P::Linear>()) {
          const double a = paint.get_if<P::Linear>()->angle * std::numbers::pi / 180;
          const double l = (w * std::fabs(std::sin(a)) + h * std::fabs(std::cos(a))) / 2;
          const double sx = w / 2 - l * std::sin(a), sy = h / 2 + l * std::cos(a);
          const double dx = 2 * l * std::sin(a), dy = -2 * l * std::cos(a);
          t = ((lx - sx) * dx + (ly - sy) * dy) / (dx * dx + dy * dy);
        } else if (paint.is<P::Radial>()) {
          t = std::hypot((lx - 0.3 * w) / (0.7 * w), (ly - 0.5 * h) / (0.7 * h));
        } else if (paint.is<P::Angular>()) {
          t = std::atan2(lx - w / 2, h / 2 - ly) / (2 * std::numbers::pi);
          if (t < 0) t += 1;
        } else {
          t = std::fabs(lx - w / 2) / (w / 2) + std::fabs(ly - h / 2) / (0.2 * h);
        }
        const double k = std::min(t, 1.0) * 1023 + 0.5;
        if (t > 0 && t < 1 && std::fabs(k - std::round(k)) < 1e-9 * 1023) continue;
        const auto& want = lut[lut_index(t)];
        const uint8_t* got = s->pixmap.row(y).data() + 4 * x;
        ASSERT_EQ(std::memcmp(got, want.data(), 4), 0) << x << "," << y << " t " << t;
        ++checked;
      }
    }
    EXPECT_GT(checked, 150 * 160 - 10);
  }
}

// Angular rows, shaded several pixels per step, pick for every pixel the entry of the exact t:
// a table whose entries spell their own index shows any pixel that took a wrong one. Rows pass
// through the centre, along both axes, at odd lengths (a scalar tail) and far away.
TEST(GradientTest, AngularRowsPickTheExactEntry) {
  GradientLut lut{};
  for (size_t i = 0; i < LUT_SIZE; ++i) {
    lut[i] = {static_cast<uint8_t>(i & 0xff), static_cast<uint8_t>(i >> 8), 0, 255};
  }
  const GradientMap map = *gradient_map(P::Angular{}, 64, 64);
  struct Row {
    Affine inv;
    int32_t x0, y;
    size_t n;
  } rows[] = {
      {{1, 0, 0, 1, 0, 0}, 0, 31, 64},  // the row just above the centre
      {{1, 0, 0, 1, -0.5, -0.5}, 0, 32, 64},  // through the centre itself
      {{0, 1, 1, 0, 0, 0}, 0, 20, 37},  // a column, by a swapped transform
      {{0.37, 0.11, -0.11, 0.37, 3.25, -7.5}, -40, 90, 301},
      {{1e-7, 3e-8, 0, 1e-7, 32, 32}, 0, 5, 23},  // all pixels within a hair of the centre
      {{1, 0, 0, 1, 1e9, -1e9}, 0, 0, 45},
      {{NAN, 0, 0, 1, 0, 0}, 0, 0, 9},
      {{1, NAN, 0, 1, 0, 0}, 0, 0, 9},
      {{1e300, 0, 0, 1e300, 0, 0}, 0, 0, 9},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> out(4 * r.n);
    map.shade_row(r.inv, lut, r.x0, r.y, r.n, out.data());
    const double sx = r.x0 + 0.5, sy = r.y + 0.5;
    const double px = r.inv.a * sx + r.inv.c * sy + r.inv.e;
    const double py = r.inv.b * sx + r.inv.d * sy + r.inv.f;
    for (size_t i = 0; i < r.n; ++i) {
      const double x = px + static_cast<double>(i) * r.inv.a;
      const double y = py + static_cast<double>(i) * r.inv.b;
      const size_t want = lut_index(map.t_at(x, y));
      ASSERT_EQ(out[4 * i] | (out[4 * i + 1] << 8), want) << r.x0 << "," << r.y << " +" << i << " at " << x << "," << y;
    }
  }
}

// Partial cover: coverage and clip weights scale the source; a row whose weights are all zero
// is left alone; a translucent table entry is composited over what is there.
TEST(GradientTest, CompositingAndClipping) {
  const StopIn stops[] = {{0, doc::Color{0, 0, 255, 128}, 1}};
  const std::vector<RStop> rs = normalize_stops(stops);
  auto s = Surface::create({0, 0, 10, 10});
  const std::array<float, 4> grey{0.5f, 0.5f, 0.5f, 1};
  fill_rect_solid(*s, {0, 0, 10, 10}, grey);
  const std::array<uint8_t, 4> before{s->pixmap.row(0)[0], s->pixmap.row(0)[1], s->pixmap.row(0)[2],
                                      s->pixmap.row(0)[3]};
  auto clip = Clip::from_path(nullptr, s->bounds(), testing::rect_path(0, 0, 10, 4.5f),
                              raster::FillRule::NonZero, {});
  ASSERT_TRUE(clip);
  FillCache cache;
  fill_gradient(*s, testing::rect_path(0, 0, 10, 10), raster::FillRule::NonZero,
                *gradient_map(P::Angular{}, 10, 10), rs, {}, &*clip, 1, cache);
  // Inside: 128-alpha blue over opaque grey: src + dst × 127 / 255.
  const uint8_t* in = s->pixmap.row(1).data();
  const uint32_t y = before[0] * 127u + 128;
  EXPECT_EQ(in[0], (y + (y >> 8)) >> 8);
  EXPECT_EQ(in[2], std::min<uint32_t>(255, 128 + ((y + (y >> 8)) >> 8)));
  EXPECT_EQ(in[3], 255);
  // Half-covered row 4 lies between; rows below the clip are untouched.
  EXPECT_GT(s->pixmap.row(4)[2], before[2]);
  EXPECT_LT(s->pixmap.row(4)[2], in[2]);
  EXPECT_EQ(std::memcmp(s->pixmap.row(7).data(), before.data(), 4), 0);
}

}  // namespace
}  // namespace pelm::soft
