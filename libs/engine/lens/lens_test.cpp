/*
 * Checks how fine a map a box gets and what the texels of a map hold for filled shapes and
 * strokes. The tests build maps of small shapes with `lens_map` and read them back through `at`,
 * which turns the stored halves into floats. A map has a border of one texel around the shape's
 * rect, so at resolution 1 with a rect starting at 0, texel x has its centre at element x − 0.5.
 * Expected depths and normals follow from the distances to the rectangle's edges.
 */
#include "engine/lens/lens.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/paint/half.h"

namespace pelm::engine {
namespace {

geom::Path rect_path(double x0, double y0, double x1, double y1) {
  geom::Path p;
  p.move_to(x0, y0);
  p.line_to(x1, y0);
  p.line_to(x1, y1);
  p.line_to(x0, y1);
  p.close();
  return p;
}

struct Texel {
  float cov, depth, nx, ny;
};

// Texels are stored row by row with four halves each, so (2, 1) in a map 22 wide starts at (22 +
// 2) × 4 = 96. The index is not checked: x and y have to lie inside the map.
Texel at(const LensMap& m, uint32_t x, uint32_t y) {
  const uint16_t* t = &m.texels[(static_cast<size_t>(y) * m.width + x) * 4];
  return {from_half(t[0]), from_half(t[1]), from_half(t[2]), from_half(t[3])};
}

TEST(Lens, Resolution) {
  const LensRect unit{0, 0, 1, 1};
  EXPECT_EQ(resolution(unit, 3), 8);
  for (double s : {0.0, -1.0, double(NAN), double(INFINITY)}) EXPECT_EQ(resolution(unit, s), 2) << s;
  EXPECT_EQ(resolution(unit, 1000), 256);
  EXPECT_EQ(resolution(unit, 1e-9), 1.0 / 64);
  const LensRect wide{0, 0, 10000, 10};
  // The long side sets the limit: 10,000 × 0.4094 = 4,094 texels, and the two border texels make
  // 4,096. The short side gives 4.094, rounded up to 5, plus 2 makes 7.
  EXPECT_DOUBLE_EQ(resolution(wide, 8), 0.4094);
  EXPECT_EQ(texels(wide, resolution(wide, 8)), 4096u * 7);
  EXPECT_EQ(texels(unit, 1), 9u);
  EXPECT_EQ(resolution({0, 0, INFINITY, 1}, 1), 1);
  EXPECT_EQ(texels({0, 0, NAN, 1}, 1), 9u);
  // Whatever the box, the maps `resolution` asks for stay under the texel cap.
  for (const LensRect& r : {LensRect{0, 0, 1e6, 1e6}, LensRect{0, 0, 3000, 1500}, LensRect{0, 0, 1, 1e9},
                            LensRect{0, 0, 4000, 4000}, LensRect{0, 0, 2047.9, 1}})
    EXPECT_LT(texels(r, resolution(r, 256)), MAX_LENS_TEXELS) << r[2] << "x" << r[3];
}

TEST(Lens, SmallAndEmptyMaps) {
  const std::optional<LensMap> m = lens_map({.rect = {0, 0, 1, 1}}, 1);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->width, 3u);
  EXPECT_EQ(m->height, 3u);
  EXPECT_EQ(m->origin, (std::array<double, 2>{-1, -1}));
  EXPECT_TRUE(std::ranges::all_of(m->texels, [](uint16_t v) { return v == 0; }));
  EXPECT_EQ(m->max_depth, 0);
  for (double res : {0.0, -1.0, double(NAN), double(INFINITY)}) EXPECT_FALSE(lens_map({.rect = {0, 0, 1, 1}}, res)) << res;
  // A resolution `resolution` would not give: a 4,098 × 4,098 map is refused.
  EXPECT_FALSE(lens_map({.rect = {0, 0, 10000, 10000}}, 1));
}

TEST(Lens, FilledRectangleDepthAndNormals) {
  const LensShape shape{.fills = {rect_path(0, 0, 20, 20)}, .rect = {0, 0, 20, 20}};
  const std::optional<LensMap> m = lens_map(shape, 1);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->width, 22u);
  EXPECT_NEAR(m->max_depth, 10, 0.75);
  const uint32_t mid = 11;  // element y = 10.5
  for (uint32_t x = 1; x <= 20; ++x) {
    const double ex = x - 1 + 0.5;
    const Texel t = at(*m, x, mid);
    EXPECT_NEAR(t.cov, 1, 1e-3) << x;
    // The nearer vertical edge decides: x = 3 has its centre at 2.5 and so a depth of about 2.5.
    EXPECT_NEAR(t.depth, std::min(ex, 20 - ex), 0.75) << x;
  }
  // These texels lie at most 3.5 from one edge and at least 9.5 from the others, so the direction
  // of the normal is unambiguous. 21 − x is the mirrored texel.
  for (uint32_t x = 1; x <= 4; ++x) {
    EXPECT_NEAR(at(*m, x, mid).nx, -1, 0.05);
    EXPECT_NEAR(at(*m, 21 - x, mid).nx, 1, 0.05);
    EXPECT_NEAR(at(*m, mid, x).ny, -1, 0.05);
    EXPECT_NEAR(at(*m, mid, 21 - x).ny, 1, 0.05);
  }
  // Outside the shape: no coverage and no depth, the normal still points away.
  EXPECT_EQ(at(*m, 0, mid).cov, 0);
  EXPECT_EQ(at(*m, 0, mid).depth, 0);
  EXPECT_NEAR(at(*m, 0, mid).nx, -1, 0.05);
}

TEST(Lens, DepthsAgreeAcrossResolutions) {
  const LensShape shape{.fills = {rect_path(0, 0, 30, 18)}, .rect = {0, 0, 30, 18}};
  const std::optional<LensMap> a = lens_map(shape, 1), b = lens_map(shape, 2);
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(a->max_depth, b->max_depth, 1);
  // The same element points: texel centres of the coarse map.
  for (uint32_t y = 1; y <= 18; ++y) {
    for (uint32_t x = 1; x <= 30; ++x) {
      const double ex = x - 1 + 0.5, ey = y - 1 + 0.5;
      // In the fine map the point lies on a texel corner; take the four texels around it.
      const uint32_t fx = static_cast<uint32_t>((ex + 0.5) * 2), fy = static_cast<uint32_t>((ey + 0.5) * 2);
      // For ex = 0.5, fx is 2: the fine map's border is only 0.5 element units wide, so its texels
      // 1 and 2 have centres 0.25 and 0.75, which average to 0.5.
      const double fine = (at(*b, fx - 1, fy - 1).depth + at(*b, fx, fy - 1).depth + at(*b, fx - 1, fy).depth +
                           at(*b, fx, fy).depth) / 4;
      EXPECT_NEAR(at(*a, x, y).depth, fine, 1.0) << x << "," << y;
    }
  }
}

TEST(Lens, OutsideStrokeCoversOnlyOutsideThePath) {
  LensStroke s{.source = {.path = rect_path(0, 0, 20, 20)}, .width = 4, .pos = LensStrokePos::Outside};
  s.style.width = 4;
  const LensShape shape{.stroke = s, .rect = {-4, -4, 24, 24}};
  const std::optional<LensMap> m = lens_map(shape, 1);
  ASSERT_TRUE(m);
  // Texel (i, j) has element centre (i − 5 + 0.5, j − 5 + 0.5).
  for (uint32_t y = 0; y < m->height; ++y) {
    for (uint32_t x = 0; x < m->width; ++x) {
      const double ex = x - 5 + 0.5, ey = y - 5 + 0.5;
      const bool inside = ex > 0 && ex < 20 && ey > 0 && ey < 20;
      // Only centres 0.5 outside the path are expected to be covered. The stroke reaches out to 4,
      // so the shape of its outer corners cannot matter here.
      const bool band = !inside && ex > -1.5 && ex < 21.5 && ey > -1.5 && ey < 21.5;
      if (inside) {
        EXPECT_EQ(at(*m, x, y).cov, 0) << ex << "," << ey;
      }
      if (band) {
        EXPECT_NEAR(at(*m, x, y).cov, 1, 1e-3) << ex << "," << ey;
      }
    }
  }
  // A centred stroke of width 4 reaches 2 units to either side of the path.
  LensShape centre = shape;
  centre.stroke->pos = LensStrokePos::Center;
  EXPECT_NEAR(at(*lens_map(centre, 1), 5 + 1, 12).cov, 1, 1e-3);  // element x = 1.5: inside half
}

TEST(Lens, Keys) {
  Glass a, b;
  b.tint = {0, 0, 0, 0.5f};
  EXPECT_NE(LensPaint{a}.key(), LensPaint{b}.key());
  EXPECT_EQ(LensPaint{a}.key(), LensPaint{Glass{}}.key());
  Filter f;
  // Both hold default values, so only the kind of paint can tell these keys apart.
  EXPECT_NE(LensPaint{a}.key(), LensPaint{f}.key());
  Filter g = f;
  g.params = {1};
  EXPECT_NE(LensPaint{f}.key(), LensPaint{g}.key());
}

}  // namespace
}  // namespace pelm::engine
