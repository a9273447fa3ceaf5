/*
 * Checks the shared conversion helpers on small inputs worked out by hand: the warning list,
 * rounding, matrix composition and inversion, the split of a transform into angle and residual,
 * path copying, opacity folding and group making. Each test builds its own values. Settling and
 * reach are not exercised here.
 */
#include "editor/import/svg/context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace pelm::editor::import {
namespace {

TEST(SvgContext, WarningsAreListedOnceInFirstOrder) {
  Warnings w;
  w.add("b");
  w.add("a");
  w.add("b");
  w.add("a ");
  EXPECT_EQ(w.list(), (std::vector<std::string>{"b", "a", "a "}));
}

TEST(SvgContext, RoundingHalvesAwayAndDropsNegativeZero) {
  EXPECT_EQ(round_to(1.23455, 4), 1.2346);
  EXPECT_EQ(round_to(-0.00004, 4), 0.0);
  // EXPECT_EQ treats -0 and 0 as equal, so the sign bit needs a check of its own.
  EXPECT_FALSE(std::signbit(round_to(-0.00004, 4)));
  EXPECT_EQ(round_to(0.1234565, 6), 0.123457);
  EXPECT_EQ(round_to(1e308, 4), 1e308);  // the scaled value overflows: kept
}

TEST(SvgContext, ComposeAndInverse) {
  const Affine p{2, 0, 0, 3, 10, 20};
  const Affine g{0, 1, -1, 0, 1, 2};
  const Affine pg = compose(p, g);
  // g first: (1, 0) -> g -> (1, 3) -> p -> (12, 29).
  EXPECT_DOUBLE_EQ(pg[0] * 1 + pg[4], 12);
  EXPECT_DOUBLE_EQ(pg[1] * 1 + pg[5], 29);
  // Undoing pg after applying it must give the identity, within 1e-12 because the division by the
  // determinant 6 is inexact.
  const Affine back = compose(*inverse(pg), pg);
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(back[i], IDENTITY[i], 1e-12) << i;
  // The determinant is 1e-13, just under the limit of 1e-12; the next case has an infinite one.
  EXPECT_FALSE(inverse({1e-13, 0, 0, 1, 0, 0}).has_value());
  EXPECT_FALSE(inverse({INFINITY, 0, 0, 1, 0, 0}).has_value());
}

// The angle is compared exactly, which works because it is rounded to 4 decimals. In the half-way
// case the measured 0 is half a quarter turn from the hint 45, and rounding away from zero picks
// -45, stored as 315.
TEST(SvgContext, FrameSplitsRotation) {
  struct Case {
    const char* name;
    Affine m;
    std::optional<double> hint;
    double angle;
    bool similar;
    double scale;
  };
  const double c30 = std::cos(std::numbers::pi / 6), s30 = std::sin(std::numbers::pi / 6);
  const Case cases[] = {
      {"identity", IDENTITY, {}, 0, true, 1},
      {"rotate 90", {0, 1, -1, 0, 5, 5}, {}, 90, true, 1},
      {"rotate -90", {0, -1, 1, 0, 0, 0}, {}, 270, true, 1},
      {"rotate 30 scale 2", {2 * c30, 2 * s30, -2 * s30, 2 * c30, 0, 0}, {}, 30, true, 2},
      {"mirror", {0, 1, 1, 0, 0, 0}, {}, 90, true, 1},
      {"shear", {1, 0, 1, 1, 0, 0}, {}, 0, false, 1},
      {"shear with hint", {1, 0, 1, 1, 0, 0}, 30.0, 30, false, 1},
      {"hint half way", {1, 0, 1, 1, 0, 0}, 45.0, 315, false, 1},
      {"hint nearest", {0, 1, -1, 0, 0, 0}, 10.0, 100, true, 1},
      {"non-uniform", {2, 0, 0, 3, 0, 0}, {}, 0, false, std::sqrt(6.0)},
  };
  for (const Case& c : cases) {
    const Frame f = Frame::of(c.m, c.hint);
    EXPECT_EQ(f.angle, c.angle) << c.name;
    EXPECT_EQ(f.similar, c.similar) << c.name;
    EXPECT_NEAR(f.scale, c.scale, 1e-12) << c.name;
    // The residual rotated back by the angle gives the linear part again.
    const double r = f.angle * std::numbers::pi / 180;
    // The rotation is the parent here, because the residual applies first and the rotation after
    // it. Only the four linear entries are compared, as the split drops the translation.
    const Affine back =
        compose({std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0}, f.residual);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(back[i], c.m[i], 1e-6) << c.name << " " << i;
    EXPECT_EQ(f.residual[4], 0);
    EXPECT_EQ(f.residual[5], 0);
  }
  // A similar transform leaves a residual of scale times identity (or a mirror).
  const Frame rs = Frame::of({2 * c30, 2 * s30, -2 * s30, 2 * c30, 0, 0});
  EXPECT_NEAR(rs.residual[0], 2, 1e-9);
  EXPECT_NEAR(rs.residual[1], 0, 1e-9);
}

TEST(SvgContext, PathOfCopiesSegmentsAndRule) {
  svg::PathData data;
  data.verbs = {svg::Verb::Move, svg::Verb::Line, svg::Verb::Quad, svg::Verb::Cubic,
                svg::Verb::Close};
  // Seven points serve the verbs as 1 + 1 + 2 + 3, and Close takes none. The value 0.5f is exact
  // in binary, so it equals the double 0.5 expected below.
  data.points = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 1}, {3, 2}, {0.5f, 2}};
  geom::Path even = path_of(data, svg::FillRule::EvenOdd);
  EXPECT_TRUE(even.even_odd);
  geom::Path expected;
  expected.even_odd = true;
  expected.move_to(0, 0);
  expected.line_to(1, 0);
  expected.quad_to(2, 0, 2, 1);
  expected.cubic_to(3, 1, 3, 2, 0.5, 2);
  expected.close();
  EXPECT_EQ(even.segs, expected.segs);
  EXPECT_FALSE(path_of(data, svg::FillRule::NonZero).even_odd);
  // A point list shorter than its verbs stops the copy instead of reading past it.
  data.points.resize(4);
  EXPECT_EQ(path_of(data, svg::FillRule::NonZero).segs.size(), 3u);
}

TEST(SvgContext, FoldOpacity) {
  doc::Element e(doc::Id{1}, doc::ElementKind(doc::ElementKind::Group{}));
  // The element is passed by value, so this call leaves e without an opacity for the next step.
  EXPECT_EQ(fold_opacity(e, 0.5).opacity->value, 0.5);
  // Starts from an opacity bound to a token. 0.5 / 3 = 0.1666667 is stored as 0.166667 and the
  // token is gone.
  e.opacity = doc::Bound<double>(0.5, std::string("fade"));
  const doc::Element folded = fold_opacity(e, 1.0 / 3);
  EXPECT_EQ(folded.opacity->value, 0.166667);
  EXPECT_FALSE(folded.opacity->token.has_value());
}

TEST(SvgContext, GroupElement) {
  std::vector<doc::Element> kids;
  kids.emplace_back(doc::Id{2}, doc::ElementKind(doc::ElementKind::Group{}));
  const doc::Element g = group_element(doc::Id{7}, "Icon", std::move(kids));
  EXPECT_EQ(g.id.value, 7u);
  EXPECT_EQ(g.name, "Icon");
  ASSERT_EQ(g.children.size(), 1u);
  // Opacity and position start out absent: the caller adds a style if it needs one, and settling
  // gives the position later.
  EXPECT_FALSE(g.opacity.has_value());
  EXPECT_FALSE(g.position.has_value());
}

}  // namespace
}  // namespace pelm::editor::import
