/*
 * Builds small elements by hand and checks the stack functions on them: which rows they give, how
 * stacks compare, how paints and effects convert, and what clearing leaves behind. The helpers at
 * the top make layers, paints, effect parameters and elements; each test feeds them to the
 * functions and compares the result with literal values. One test uses random stacks instead and
 * checks the functions against each other. The last group changes elements in place, and one of
 * its tests also sends the result through print and parse. No state is shared between tests.
 */
#include "editor/props/stacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"

namespace pelm::editor::props::stacks {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using P = doc::Paint;

constexpr doc::Color RED{255, 0, 0, 255};
constexpr doc::Color BLACK{0, 0, 0, 255};
constexpr doc::Color WHITE{255, 255, 255, 255};

// Echoes the name but leaves every token unresolved, so expected values cannot come from a token.
// A test that needs a resolved one passes its own lambda.
TokenRef resolve(const std::string& name) { return TokenRef{name, std::nullopt, false}; }

// The id stays empty unless given; the conversion table passes Id{12} because its wanted layers
// must carry the layer id handed to the conversion.
doc::FillLayer layer(P paint, std::optional<Id> id = std::nullopt) {
  return doc::FillLayer{id, std::nullopt, std::move(paint), false, std::nullopt};
}
// Without an argument the opacity stays unset rather than 1.0. The row functions read unset as
// 1.0, but the stored paint remains distinct from one with an explicit opacity.
P solid(doc::Color c, std::optional<double> opacity = std::nullopt) {
  return P::Solid{doc::ColorSpec::Hex{c},
                  opacity ? std::optional(doc::Bound<double>{*opacity}) : std::nullopt};
}
// Colour, opacity, blend and the off flag keep their defaults. Passing nullopt for an offset or
// blur lets a test see which value the row or conversion fills in.
doc::EffectParams params(std::optional<double> x, std::optional<double> y, std::optional<double> blur,
                         std::optional<Id> id = std::nullopt) {
  doc::EffectParams p;
  p.x = x;
  p.y = y;
  p.blur = blur;
  p.id = id;
  return p;
}
// Has neither fills nor listed keys, which is the state that shows the implied black fill.
Element text() { return Element(Id{1}, ElementKind::Text{doc::TextStyle{.content = "ab"}}); }
Element rect(std::vector<doc::FillLayer> fills = {}) {
  Element e(Id{2}, ElementKind::Rect{});
  e.fills = std::move(fills);
  return e;
}

TEST(StackRows, FillRowsSkipEffectsAndShowTheImpliedTextFill) {
  const Element implied = text();
  auto rows = fill_items(implied, resolve);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].implied);
  EXPECT_EQ(rows[0].index, 0u);
  EXPECT_EQ(rows[0].parts.opacity, 1.0);
  EXPECT_EQ(rows[0].paint, solid(BLACK));
  EXPECT_EQ(paint_row(implied, 0), 0u);
  EXPECT_EQ(paint_index(implied, 0), 0u);

  Element keyed = text();
  // Listing "f" with no stored fills marks the text as deliberately empty, so the implied row goes
  // away and row 0 has no index.
  keyed.keys = {"f"};
  EXPECT_TRUE(fill_items(keyed, resolve).empty());
  EXPECT_EQ(paint_index(keyed, 0), std::nullopt);

  // The blur sits between two ordinary paints, so rows and stored indices drift apart: row 0 is
  // fill 0, row 1 is fill 2, and fill 1 turns up as an effect row that keeps its stored index.
  const Element mixed = rect({layer(solid(RED)), layer(P::BackgroundBlur{6}), layer(P::Linear{})});
  rows = fill_items(mixed, resolve);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].index, 0u);
  EXPECT_EQ(rows[1].index, 2u);
  EXPECT_EQ(rows[1].cls, PaintClass::Linear);
  const auto fx = effect_items(mixed, resolve);
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_EQ(fx[0].kind, EffectKind::BackgroundBlur);
  EXPECT_EQ(fx[0].source, EffectSource::Fills);
  EXPECT_EQ(fx[0].index, 1);
  EXPECT_EQ(fx[0].blur, 6.0);
  EXPECT_EQ(paint_row(mixed, 1), std::nullopt);
  EXPECT_EQ(paint_row(mixed, 2), 1u);
  // Fill 3 is past the end of three layers, and row 2 below is past the two fill rows; both give
  // none.
  EXPECT_EQ(paint_row(mixed, 3), std::nullopt);
  EXPECT_EQ(paint_index(mixed, 2), std::nullopt);
}

TEST(StackRows, PaintPartsAndTokens) {
  P bound = P::Solid{doc::ColorSpec::Token{"brand", RED}, doc::bound(0.5, "half")};
  // Only "brand" resolves. The unresolved "half" still keeps its name, and the opacity of 0.5
  // comes from the value stored beside the token.
  const PaintParts parts = paint_parts(bound, [](const std::string& n) { return TokenRef{n, std::nullopt, n == "brand"}; });
  EXPECT_EQ(parts.color, RED);
  EXPECT_EQ(parts.opacity, 0.5);
  ASSERT_TRUE(parts.color_token && parts.opacity_token);
  EXPECT_TRUE(parts.color_token->found);
  EXPECT_EQ(parts.opacity_token->name, "half");
  EXPECT_FALSE(parts.opacity_token->found);

  P image = P::Image{doc::ImageFill{.src = "a.png"}};
  EXPECT_EQ(paint_parts(image, resolve).opacity, 1.0);
  EXPECT_EQ(paint_parts(image, resolve).color, std::nullopt);
  // A gradient has no single opacity to report, unlike an image, where an unset one reads as 1.0.
  EXPECT_EQ(paint_parts(P::Linear{}, resolve).opacity, std::nullopt);
}

TEST(StackRows, EffectRows) {
  Element e = rect({layer(P::InnerGlow{params(std::nullopt, std::nullopt, 3.0)}), layer(P::Glass{})});
  // The three own effects come first and the two effect-like fills follow, five rows in all. The
  // empty layer blur shows the default blur of 4, while the element blur has just its radius and
  // so no opacity.
  e.effects = {doc::Effect::LayerBlur{std::nullopt, {}}, doc::Effect::ElementBlur{7},
               doc::Effect::Shadow{params(2.0, std::nullopt, std::nullopt)}};
  // Switching the fill layer off hides its effect row but does not remove it: row 3 is still
  // listed.
  e.fills[0].off = true;
  const auto rows = effect_items(e, resolve);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].kind, EffectKind::LayerBlur);
  EXPECT_EQ(rows[0].blur, 4.0);
  EXPECT_EQ(rows[0].opacity, 1.0);
  EXPECT_EQ(rows[1].blur, 7.0);
  EXPECT_EQ(rows[1].opacity, std::nullopt);
  EXPECT_EQ(rows[2].kind, EffectKind::DropShadow);
  EXPECT_EQ(rows[2].color, BLACK);
  EXPECT_EQ(rows[2].x, 2.0);
  EXPECT_EQ(rows[2].y, 0.0);
  EXPECT_EQ(rows[3].kind, EffectKind::InnerGlow);
  EXPECT_EQ(rows[3].color, WHITE);
  // A glow row has no offsets at all, whereas the shadow's unset y above reads as 0.
  EXPECT_EQ(rows[3].x, std::nullopt);
  EXPECT_FALSE(rows[3].visible);
  EXPECT_EQ(rows[4].kind, EffectKind::Glass);
  EXPECT_EQ(rows[4].blur, 0.0);
  EXPECT_TRUE(rows[4].paint.has_value());
}

TEST(StackEquality, IdsAliasesAndEffectLikePaints) {
  Element a = rect({layer(solid(RED), Id{5})});
  Element b = rect({layer(solid(RED), Id{6})});
  b.fills[0].alias = "x";
  EXPECT_TRUE(same_fills(a, b));
  a.effects = {doc::Effect::Shadow{params(0.0, 4.0, 4.0, Id{7})}};
  b.effects = {doc::Effect::Shadow{params(0.0, 4.0, 4.0, Id{8})}};
  EXPECT_TRUE(same_effects(a, b));

  // An added blur layer leaves the fill rows alone, so the fills still match while the effects no
  // longer do.
  b.fills.push_back(layer(P::BackgroundBlur{4}));
  EXPECT_TRUE(same_fills(a, b));
  EXPECT_FALSE(same_effects(a, b));

  // Inner paints compare by parameters, so their parameter ids do not count either.
  Element c = rect({layer(P::InnerShadow{params(1.0, 1.0, 1.0, Id{1})})});
  Element d = rect({layer(P::InnerShadow{params(1.0, 1.0, 1.0, Id{2})})});
  EXPECT_TRUE(same_effects(c, d));
  d.fills[0].off = true;
  EXPECT_FALSE(same_effects(c, d));

  // A NaN never equals itself under these equalities.
  doc::EffectParams nan = params(std::nan(""), 0.0, 0.0);
  EXPECT_FALSE(params_eq(nan, nan));

  // An implied text fill is not the same as an empty rectangle, though both store no fills.
  EXPECT_FALSE(same_fills(text(), rect()));
  // The comparison works on rows, so the implied black fill equals a stored black one.
  EXPECT_TRUE(same_fills(text(), rect({layer(solid(BLACK))})));

  doc::StrokeLayer s1{.paint = solid(RED)};
  doc::StrokeLayer s2 = s1;
  s2.id = Id{3};
  EXPECT_TRUE(stroke_eq(s1, s2));
  s2.dash = std::vector<double>{2, 2};
  EXPECT_FALSE(stroke_eq(s1, s2));
}

// Random stacks: `paint_row` and `paint_index` are inverse, and the layer-by-layer shortcut of
// `same_fills` never disagrees with the walk over rows.
TEST(StackProperties, RowsInverseAndShortcutAgrees) {
  // The fixed seed repeats the same stacks on each run, so a failure can be reproduced.
  std::mt19937 rng(44);
  const auto random_fills = [&](size_t n) {
    std::vector<doc::FillLayer> out;
    for (size_t i = 0; i < n; ++i) {
      // Two of the four choices are ordinary paints and two are effect-like. With so few variants,
      // equal stacks occur often enough to test both outcomes.
      switch (rng() % 4) {
        case 0: out.push_back(layer(solid(RED))); break;
        case 1: out.push_back(layer(solid(BLACK))); break;
        case 2: out.push_back(layer(P::BackgroundBlur{4})); break;
        default: out.push_back(layer(P::InnerShadow{})); break;
      }
      out.back().off = rng() % 5 == 0;
    }
    return out;
  };
  const auto make = [&](size_t n) {
    Element e = rng() % 3 == 0 ? text() : rect();
    if (rng() % 4 == 0) e.keys = {"f"};
    e.fills = random_fills(n);
    return e;
  };
  for (int round = 0; round < 2000; ++round) {
    const Element a = make(rng() % 5);
    const Element b = make(rng() % 5);
    const auto rows = paint_fills(a);
    for (uint64_t r = 0; r < rows.size(); ++r) {
      const auto index = paint_index(a, r);
      ASSERT_TRUE(index);
      EXPECT_EQ(paint_row(a, *index), r);
    }
    EXPECT_EQ(paint_index(a, rows.size()), std::nullopt);
    // The extra step tests one index past the end. For an implied text fill it is also the only
    // step: no layer is stored, yet index 0 maps to row 0.
    for (uint64_t i = 0; i < a.fills.size() + 1; ++i) {
      const auto r = paint_row(a, i);
      if (r) {
        EXPECT_EQ(paint_index(a, *r), i);
      }
    }
    const auto rb = paint_fills(b);
    // Compares the layers in row order and ignores their stored indices, so ordinary paints
    // shifted by a blur layer can still match.
    const bool walk = std::ranges::equal(rows, rb, [](const auto& x, const auto& y) { return fill_eq(*x.second, *y.second); });
    EXPECT_EQ(same_fills(a, b), walk);
  }
}

TEST(StackConversions, Paints) {
  const P red_half = solid(RED, 0.5);
  // A solid becomes a fade: the first stop keeps its opacity of 0.5 and the second drops to 0.
  // Going back takes the first stop, which restores the original paint exactly.
  const auto linear = convert_paint(red_half, PaintClass::Linear);
  ASSERT_TRUE(linear);
  const auto* l = linear->get_if<P::Linear>();
  ASSERT_TRUE(l);
  EXPECT_EQ(l->angle, 180);
  ASSERT_EQ(l->stops.size(), 2u);
  EXPECT_EQ(l->stops[0].pos, 0.0);
  EXPECT_EQ(l->stops[0].opacity->value, 0.5);
  EXPECT_EQ(l->stops[1].pos, 1.0);
  EXPECT_EQ(l->stops[1].opacity->value, 0.0);
  EXPECT_EQ(convert_paint(*linear, PaintClass::Solid), red_half);

  // An image offers no colours to keep, so the gradient runs from black to white.
  const auto radial = convert_paint(P::Image{doc::ImageFill{.src = "a.png"}}, PaintClass::Radial);
  ASSERT_TRUE(radial && radial->get_if<P::Radial>());
  EXPECT_EQ(radial->get_if<P::Radial>()->stops[0].color, doc::ColorSpec{doc::ColorSpec::Hex{BLACK}});
  EXPECT_EQ(radial->get_if<P::Radial>()->stops[1].color, doc::ColorSpec{doc::ColorSpec::Hex{WHITE}});

  struct Case {
    P from;
    PaintClass to;
    bool converts;
  } cases[] = {
      {P::Linear{}, PaintClass::Image, false},     {solid(RED), PaintClass::Motion, false},
      {solid(RED), PaintClass::Shader, false},     {P::Glass{}, PaintClass::Diamond, true},
      {P::Linear{}, PaintClass::Angular, true},    {P::Image{}, PaintClass::Image, true},
      {P::Linear{}, PaintClass::Solid, true},      {P::BackgroundBlur{}, PaintClass::Other, true},
  };
  for (const Case& c : cases) EXPECT_EQ(convert_paint(c.from, c.to).has_value(), c.converts) << int(c.to);
  // A gradient with no stops becomes opaque black.
  EXPECT_EQ(convert_paint(P::Linear{}, PaintClass::Solid), solid(BLACK));
}

TEST(StackConversions, Effects) {
  // The id, extra arguments and off flag are set so that the checks below can prove they are not
  // carried over.
  doc::EffectParams shadow = params(2.0, 6.0, 10.0, Id{9});
  shadow.color = doc::ColorSpec::Hex{RED};
  shadow.extra = {doc::RawArg{"k"}};
  shadow.off = true;

  // The glow keeps blur 10 and red, loses the offsets, and takes the effect id, 11.
  const auto glow = convert_effect(shadow, std::nullopt, EffectKind::OuterGlow, Id{11}, Id{12});
  const auto& g = std::get<doc::Effect>(glow).get_if<doc::Effect::OuterGlow>()->params;
  EXPECT_EQ(g.blur, 10.0);
  EXPECT_EQ(g.x, std::nullopt);
  EXPECT_EQ(g.y, std::nullopt);
  EXPECT_EQ(g.color, doc::ColorSpec{doc::ColorSpec::Hex{RED}});
  EXPECT_EQ(g.opacity->value, 0.6);
  EXPECT_EQ(g.blend, doc::BlendMode::Screen);
  EXPECT_EQ(g.id, Id{11});
  EXPECT_TRUE(g.extra.empty());
  EXPECT_FALSE(g.off);

  // An inner shadow is a fill layer, so the layer takes id 12 and its parameters carry none.
  const auto inner = convert_effect(shadow, std::nullopt, EffectKind::InnerShadow, Id{11}, Id{12});
  const auto& fill = std::get<doc::FillLayer>(inner);
  EXPECT_EQ(fill.id, Id{12});
  const auto& ip = fill.paint.get_if<P::InnerShadow>()->params;
  EXPECT_EQ(ip.x, 2.0);
  EXPECT_EQ(ip.y, 6.0);
  EXPECT_EQ(ip.id, std::nullopt);

  // The blur amount comes from the old parameters (10), falls back to 4 when they have no blur,
  // and comes from the radius (3) when there are no parameters. Glass uses neither, and with no
  // source at all the result is the default effect.
  struct Case {
    std::optional<doc::EffectParams> old;
    std::optional<double> radius;
    EffectKind kind;
    EffectEntry want;
  } cases[] = {
      {shadow, std::nullopt, EffectKind::LayerBlur, doc::Effect{doc::Effect::ElementBlur{10}}},
      {params(1.0, 1.0, std::nullopt), std::nullopt, EffectKind::BackgroundBlur, layer(P::BackgroundBlur{4}, Id{12})},
      {std::nullopt, 3.0, EffectKind::BackgroundBlur, layer(P::BackgroundBlur{3}, Id{12})},
      {std::nullopt, 3.0, EffectKind::LayerBlur, doc::Effect{doc::Effect::ElementBlur{3}}},
      {shadow, 3.0, EffectKind::Glass, layer(P::Glass{}, Id{12})},
      {std::nullopt, std::nullopt, EffectKind::DropShadow, default_effect(EffectKind::DropShadow, Id{11}, Id{12})},
  };
  for (const Case& c : cases) EXPECT_EQ(convert_effect(c.old, c.radius, c.kind, Id{11}, Id{12}), c.want) << int(c.kind);
  const auto blurred = convert_effect(std::nullopt, 3.0, EffectKind::InnerGlow, Id{11}, Id{12});
  EXPECT_EQ(std::get<doc::FillLayer>(blurred).paint.get_if<P::InnerGlow>()->params.blur, 3.0);
}

TEST(StackClear, FillsOfTextStayExplicitlyEmptyThroughPrintAndParse) {
  std::optional<doc::Document> page = doc::Document{};
  page->roots.push_back(text());
  Element& t = page->roots[0];
  ASSERT_EQ(fill_items(t, resolve).size(), 1u);
  clear_stack(t, PaintStack{PaintStack::Fills{}});
  EXPECT_NE(std::ranges::find(t.keys, "f"), t.keys.end());
  EXPECT_TRUE(fill_items(t, resolve).empty());
  // The round trip matters because an empty fill lost in the printed text would bring the implied
  // black row back.
  auto again = doc::bl::parse(doc::bl::print(*page));
  ASSERT_TRUE(again);
  EXPECT_TRUE(fill_items(again->roots[0], resolve).empty()) << doc::bl::print(*page);
}

TEST(StackClear, RegionFillsOfOneRegion) {
  doc::VectorNetwork net;
  // Region 2 is listed twice, and clearing it must drop both entries. Region 3 stays even though
  // its list is already empty.
  net.region_fills = {{1, {layer(solid(RED))}}, {2, {layer(solid(RED))}}, {2, {}}, {3, {}}};
  Element v(Id{3}, ElementKind::Vector{net});
  clear_stack(v, PaintStack{Regions{Regions::One{2}}});
  const auto& left = v.kind.get_if<ElementKind::Vector>()->network->region_fills;
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].first, 1u);
  EXPECT_EQ(left[1].first, 3u);
  clear_stack(v, PaintStack{Regions{Regions::All{}}});
  EXPECT_TRUE(v.kind.get_if<ElementKind::Vector>()->network->region_fills.empty());
  Element r = rect({layer(solid(RED))});
  // A rectangle has no regions, so this does nothing and must not touch its ordinary fills.
  clear_stack(r, PaintStack{Regions{Regions::All{}}});
  EXPECT_EQ(r.fills.size(), 1u);
}

TEST(StackClear, EnsureKeyPlacesTheKeyInCanonicalOrder) {
  Element e = rect();
  e.keys = {"name"};
  ensure_key(e, "f");
  EXPECT_EQ(e.keys, (std::vector<std::string>{"f", "name"}));
  // A second call finds the key already listed and adds no duplicate.
  ensure_key(e, "f");
  EXPECT_EQ(e.keys.size(), 2u);
  e.keys = {"zzz"};
  ensure_key(e, "f");
  EXPECT_EQ(e.keys, (std::vector<std::string>{"zzz", "f"}));
}

}  // namespace
}  // namespace pelm::editor::props::stacks
