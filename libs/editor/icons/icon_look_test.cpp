/*
 * Checks the paint helpers and the icon lookup on small elements built in memory. The builders at
 * the top make solid, token and gradient paints, and a reader extracts the resulting opacity, so
 * the tables can state plain numbers. Later tests assemble rectangles and vector networks to fix
 * the order in which strokes, fills and region fills are consulted, and which tags make a layer an
 * icon.
 */
#include "editor/icons/icon_look.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelm::editor::icons {
namespace {

using doc::Paint;

Paint solid(doc::Color c, std::optional<double> opacity = std::nullopt,
            std::optional<std::string> opacity_token = std::nullopt) {
  Paint::Solid s{doc::ColorSpec::Hex{c}, std::nullopt};
  // The token is attached only along with a number; passing a token without an opacity has no
  // effect.
  if (opacity) s.opacity = doc::Bound<double>(*opacity, opacity_token);
  return s;
}

// With no fallback this is a token whose colour is unresolved, which the strength calculation
// counts as opaque.
Paint token(std::string name, std::optional<doc::Color> fallback,
            std::optional<double> opacity = std::nullopt) {
  Paint::Solid s{doc::ColorSpec::Token{std::move(name), fallback}, std::nullopt};
  if (opacity) s.opacity = doc::Bound<double>(*opacity);
  return s;
}

// Expects a solid paint, since the pointer is dereferenced unchecked. It also asserts that no
// opacity token is left, so each table row checks the dropping of tokens as well as the number.
std::optional<double> opacity(const Paint& p) {
  const auto& o = p.get_if<Paint::Solid>()->opacity;
  if (!o) return std::nullopt;
  EXPECT_FALSE(o->token.has_value());
  return o->value;
}

Paint linear() {
  Paint::Linear l;
  l.angle = 90;
  return l;
}

TEST(IconLook, WithAlphaTable) {
  const doc::Color red{255, 0, 0, 255};
  struct Case {
    Paint paint;
    double alpha;
    std::optional<double> want;
  };
  // The rounding rows work in ten-thousandths: 1/3 gives 3333.3 and becomes 0.3333, 0.00004 gives
  // 0.4 and becomes 0, and 0.99996 gives 9999.6, which rounds to a full 1 and is therefore stored
  // as none.
  const Case cases[] = {
      {solid(red, 0.5), 0.5, 0.25},
      {solid(red, 0.5), 3, std::nullopt},  // clamped to 1, written as none
      {solid(red, 0.5), -1, 0.0},
      {solid(red), 1.0 / 3, 0.3333},
      {solid(red), 0.00004, 0.0},
      {solid(red), 0.99996, std::nullopt},
      {solid(red, 0.8, "fade"), 1, 0.8},  // the opacity token is dropped
      {token("brand", red, 0.5), 0.5, 0.25},
  };
  for (const Case& c : cases) {
    const Paint out = with_alpha(c.paint, c.alpha);
    EXPECT_EQ(opacity(out), c.want) << c.alpha;
    // Scaling must leave the colour alone, including a token's name and fallback.
    EXPECT_TRUE(out.get_if<Paint::Solid>()->color == c.paint.get_if<Paint::Solid>()->color);
  }
  // EXPECT_EQ treats -0 and +0 as equal, so the sign needs a check of its own.
  const double zero = *opacity(with_alpha(solid(red, 0.5), -1));
  EXPECT_FALSE(std::signbit(zero));
  EXPECT_TRUE(with_alpha(linear(), 0.5) == linear());
}

TEST(IconLook, AlphaOf) {
  EXPECT_EQ(alpha_of(solid({0, 0, 0, 255})), 1.0);
  // 51 / 255 is 0.2, and halving a double is exact here, so comparing with 0.1 needs no tolerance.
  EXPECT_EQ(alpha_of(solid({0, 0, 0, 51}, 0.5)), 0.1);
  EXPECT_EQ(alpha_of(token("ink", std::nullopt, 0.25)), 0.25);
  // A resolved fallback does count: its alpha of 0 makes the paint fully transparent, unlike the
  // unresolved token above.
  EXPECT_EQ(alpha_of(token("ink", doc::Color{1, 2, 3, 0})), 0.0);
  EXPECT_EQ(alpha_of(linear()), std::nullopt);
}

doc::Element vector_with_regions(std::vector<std::vector<Paint>> regions) {
  doc::VectorNetwork net;
  // Region ids start at 1 and follow the order of the outer list; an empty inner list makes a
  // region with no layers.
  uint32_t n = 1;
  for (auto& paints : regions) {
    std::vector<doc::FillLayer> layers;
    for (Paint& p : paints)
      layers.push_back(doc::FillLayer{std::nullopt, std::nullopt, std::move(p)});
    net.region_fills.emplace_back(n++, std::move(layers));
  }
  return doc::Element(doc::Id{9}, doc::ElementKind::Vector{std::move(net)});
}

TEST(IconLook, ColourOf) {
  const doc::Color a{10, 20, 30, 255}, b{40, 50, 60, 255}, faint{1, 1, 1, 100};
  doc::Element rect(doc::Id{1}, doc::ElementKind::Rect{});
  EXPECT_EQ(colour_of(rect), std::nullopt);
  rect.fills.push_back({std::nullopt, std::nullopt, solid(b, 0.5)});
  EXPECT_TRUE(colour_of(rect) == solid(b));  // returned without its opacity
  doc::StrokeLayer stroke;
  stroke.paint = solid(a, 0.3);
  rect.strokes.push_back(stroke);
  EXPECT_TRUE(colour_of(rect) == solid(a));  // the first stroke wins over fills
  // Region fills: the first opaque solid, else the first layer of the first region with one.
  EXPECT_TRUE(colour_of(vector_with_regions({{}, {solid(faint), solid(a)}, {solid(b)}})) ==
              solid(a));
  // Neither solid is opaque, at 100 / 255 and 0.5, so the fallback takes the first layer of the
  // first region that has one.
  EXPECT_TRUE(colour_of(vector_with_regions({{}, {solid(faint)}, {solid(b, 0.5)}})) ==
              solid(faint));
  EXPECT_TRUE(colour_of(vector_with_regions({{linear()}})) == linear());
  EXPECT_EQ(colour_of(vector_with_regions({{}, {}})), std::nullopt);
}

TEST(IconLook, InfoOf) {
  auto icon_vector = [](std::optional<std::string> tag) {
    doc::VectorNetwork net;
    net.icon = std::move(tag);
    return doc::Element(doc::Id{0x42}, doc::ElementKind::Vector{std::move(net)});
  };
  doc::Element e = icon_vector("tabler/outline/heart");
  auto info = info_of(e);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->icon, IconRef::make("tabler", "outline", "heart"));
  EXPECT_EQ(info->id, doc::Id{0x42});
  EXPECT_EQ(info->stroke, std::nullopt);
  doc::StrokeLayer s;
  // The width is bound to a token as well, and the number beside the token is what must come back.
  s.width = doc::StrokeWidth::Uniform{doc::Bound<double>(1.5, "line")};
  e.strokes.push_back(s);
  EXPECT_EQ(info_of(e)->stroke, 1.5);
  e.strokes[0].width = doc::StrokeWidth::PerSide{};
  EXPECT_EQ(info_of(e)->stroke, std::nullopt);
  // A bare name is read as a Phosphor reference, so the stored tag need not contain slashes.
  EXPECT_EQ(info_of(icon_vector("house-bold"))->icon, IconRef::make("phosphor", "bold", "house"));
  // Having a tag is not enough: four segments do not parse, so the layer is not treated as an
  // icon.
  EXPECT_FALSE(info_of(icon_vector("a/b/c/d")).has_value());
  EXPECT_FALSE(info_of(icon_vector(std::nullopt)).has_value());
  EXPECT_FALSE(info_of(doc::Element(doc::Id{1}, doc::ElementKind::Rect{})).has_value());
}

}  // namespace
}  // namespace pelm::editor::icons
