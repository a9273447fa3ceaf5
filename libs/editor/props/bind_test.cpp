/*
 * Checks binding and unbinding of design tokens by running each operation on one small element and
 * comparing the whole element afterwards with a wanted one. Builders make an element with id 1,
 * `bind_on` and `unbind_on` put it on a page, change a copy and hand back the result with that
 * copy, so the input can serve again as the reference. Tables of cases cover numbers, strokes,
 * effects, refusals and unbinding, where a row gives the path, the value and the expected edit.
 * The longer tests chain results, feeding a bound element into a second bind or an unbind, because
 * the colour and opacity arithmetic depends on what was stored before.
 */
#include "editor/props/bind.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>

#include "doc/bl/kind.h"
#include "editor/props/paint_params.h"
#include "editor/props/testing.h"
#include "editor/session/state.h"

namespace pelm::editor::props {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using doc::ds::TokenType;
using doc::ds::TokenValue;
using testing::Page;

constexpr doc::Color RED{255, 0, 0, 255};
// Alpha 0x80 is 128 of 255, about 0.502, yet the tests below expect a share of 0.5 from it, and
// 0.4 after multiplying by 0.8. Expected opacities are therefore written with the rounded share,
// while the colour itself goes back to exactly 0x80.
constexpr doc::Color RED_HALF{255, 0, 0, 0x80};
constexpr doc::Color GREEN{0, 255, 0, 255};

// Without a second argument the value is plain, so `b(12)` against `b(12, "s")` is the whole
// difference between an unbound and a bound number in the expectations.
doc::Bound<double> b(double v, std::optional<std::string> t = std::nullopt) { return doc::Bound<double>{v, t}; }
// The colour given here is the stored one, which is not always the token's own: a half-transparent
// token is expected as `tok("half", RED)` once its alpha has moved into an opacity.
doc::ColorSpec tok(std::string name, doc::Color c) { return doc::ColorSpec::Token{std::move(name), c}; }
doc::ColorSpec hex(doc::Color c) { return doc::ColorSpec::Hex{c}; }
TokenValue num(double v) { return TokenValue::Number{v}; }
TokenValue col(doc::Color c) { return TokenValue::Color{c}; }
TokenValue txt(std::string s) { return TokenValue::Text{std::move(s)}; }
// Fields are passed as an ordered list of pairs, and their values may be of different kinds, which
// lets a test put a number where a font family belongs.
TokenValue typography(std::vector<std::pair<std::string, TokenValue>> fields) {
  return TokenValue::Record{std::move(fields)};
}

// Resolves the names of a fixed table; anything else does not resolve.
struct Tokens {
  std::map<std::string, TokenValue> values;
  // The returned function keeps a pointer to this table, so the table must outlive it. A default
  // or temporary `Tokens` argument lives until the end of the full call expression, which is long
  // enough for the helpers below.
  TokenResolver resolver() const {
    return [this](const std::string& name) {
      auto it = values.find(name);
      // An unknown name is a normal answer with no value and a false flag, not a failure, so tests
      // can imitate a token that has been deleted by leaving it out of the table.
      return it == values.end() ? TokenRef{name, std::nullopt, false} : TokenRef{name, it->second, true};
    };
  }
};

doc::Document one(Element e) {
  doc::Document d;
  d.roots.push_back(std::move(e));
  return d;
}
// The element builders all use id 1, because `bind_on` and `unbind_on` look the element up under
// that id.
Element rect() { return Element(Id{1}, ElementKind::Rect{}); }
// The base size is a plain 12, different from the span sizes used below, so a size that was
// wrongly left in place shows up in the comparison.
Element text(std::vector<doc::Span> spans = {}) {
  Element e(Id{1}, ElementKind::Text{doc::TextStyle{.content = "abcdef", .size = b(12)}});
  e.spans = std::move(spans);
  return e;
}
// Works only on text elements: the result of `get_if` is dereferenced unchecked. The reference
// lets expectations edit the style in place.
doc::TextStyle& style(Element& e) { return *e.kind.get_if<ElementKind::Text>()->style; }
Element auto_layout() {
  return Element(Id{1}, ElementKind::AutoLayout{doc::AutoLayout{}});
}
doc::AutoLayout& layout(Element& e) { return *e.kind.get_if<ElementKind::AutoLayout>()->layout; }
// A missing opacity and a plain opacity of 1 are different stored states here. Leaving the
// argument out gives the missing one, which the transparency tests expect to get back.
doc::FillLayer solid_layer(doc::ColorSpec c, std::optional<doc::Bound<double>> opacity = std::nullopt) {
  return doc::FillLayer{.paint = doc::Paint::Solid{std::move(c), std::move(opacity)}};
}
Element with_fill(doc::FillLayer layer) {
  Element e = rect();
  e.fills.push_back(std::move(layer));
  return e;
}
// Needs a fill at index `i` whose paint is solid; neither is checked, so tests that may have no
// fill assert the count first.
doc::Paint::Solid& solid(Element& e, size_t i = 0) { return *e.fills[i].paint.get_if<doc::Paint::Solid>(); }

// Both paths address the first fill, so they apply to a plain rectangle only after a layer has
// been added to it.
const PropPath FILL_COLOR = PropPath::fill(0, PaintField::of(PaintCode::Color));
const PropPath FILL_OPACITY = PropPath::fill(0, PaintField::of(PaintCode::Opacity));

// Binds on a copy of element 1 of a page holding `e`; answers the result and the copy.
std::pair<session::EditorResult<bool>, Element> bind_on(const Element& e, const PropPath& path,
                                                        const std::string& name, const TokenValue& value,
                                                        const Tokens& tokens = {}) {
  Page p(one(e.shallow_clone()));
  // The copy is what `bind` changes, while the context still describes the element on the page.
  // Keeping the two apart leaves `e` untouched, so callers can compare against it or start again
  // from it.
  Element copy = p.element(Id{1}).shallow_clone();
  auto r = props::bind(path, copy, name, value, tokens.resolver(), p.context(Id{1}));
  return {std::move(r), std::move(copy)};
}
std::pair<bool, Element> unbind_on(const Element& e, const PropPath& path, const Tokens& tokens = {}) {
  Page p(one(e.shallow_clone()));
  Element copy = p.element(Id{1}).shallow_clone();
  // Unbinding needs only the element's place in the document and no write context. With the
  // default empty table no token resolves, so the outcome then rests on the stored value alone.
  const bool r = props::unbind(path, copy, tokens.resolver(), p.here(Id{1}));
  return {r, std::move(copy)};
}

TEST(TokenFits, PathsTakeTheirTokenTypes) {
  // The part number selects what is addressed within a gradient stop: 0 takes colour tokens, 1
  // takes number tokens, and 2 is the position, which takes none.
  const auto stop = [](uint8_t part) { return PropPath::fill(0, PaintField::stop(0, part)); };
  struct Case {
    PropPath path;
    TokenType type;
    // Numeric token types are interchangeable: a gap accepts a radius token and a font weight
    // accepts a stroke width token. What separates the rows is the kind of value, plus properties
    // such as width, blend mode or blur that take no token at all.
    bool fits;
  } cases[] = {
      {PathCase::Gap, TokenType::Radius, true},
      {PathCase::Opacity, TokenType::Opacity, true},
      {PathCase::FontWeight, TokenType::StrokeWidth, true},
      {PathCase::FontSize, TokenType::Color, false},
      {PathCase::FontFamily, TokenType::FontFamily, true},
      {PathCase::FontFamily, TokenType::String, true},
      {PathCase::FontFamily, TokenType::FontSize, false},
      {PathCase::Typography, TokenType::Typography, true},
      {PathCase::Typography, TokenType::FontSize, false},
      {PathCase::Blend, TokenType::Opacity, false},
      {PathCase::W, TokenType::Spacing, false},
      {FILL_COLOR, TokenType::Opacity, false},
      {FILL_COLOR, TokenType::Color, true},
      {FILL_OPACITY, TokenType::Spacing, true},
      {stop(0), TokenType::Color, true},
      {stop(1), TokenType::Opacity, true},
      {stop(2), TokenType::Opacity, false},
      {PropPath::fill(0, PaintField::of(PaintCode::Angle)), TokenType::Opacity, false},
      {PropPath::region_fill(Regions{Regions::All{}}, 0, PaintField::of(PaintCode::Color)), TokenType::Color, true},
      {PropPath::stroke(0, StrokeField::of(StrokeCode::Width)), TokenType::StrokeWidth, true},
      {PropPath::stroke(0, StrokeField::side_width(Side::Left)), TokenType::Spacing, true},
      {PropPath::stroke(0, StrokeField::of(StrokeCode::Color)), TokenType::Color, true},
      {PropPath::stroke(0, StrokeField::of(StrokeCode::Miter)), TokenType::Opacity, false},
      {PropPath::effect({}, EffectField::of(EffectCode::Color)), TokenType::Color, true},
      {PropPath::effect({}, EffectField::of(EffectCode::Opacity)), TokenType::Opacity, true},
      {PropPath::effect({}, EffectField::of(EffectCode::Blur)), TokenType::Spacing, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(token_fits(c.path, c.type), c.fits) << label(c.path) << " " << doc::ds::token_type_name(c.type);
}

// One successful bind on element 1 and the element it should give.
struct Case {
  std::string name;
  Element before;
  PropPath path;
  std::string token;
  TokenValue value;
  // Receives a clone of `before` and applies just the expected change. Every field it does not
  // mention must then stay as it was, so a bind with a side effect fails the comparison.
  std::function<void(Element&)> expect;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [r, after] = bind_on(c.before, c.path, c.token, c.value);
    // The result must hold a value before it is dereferenced below. A fatal assertion leaves only
    // this helper, so later rows of the table are skipped while the calling test carries on.
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_TRUE(*r);
    Element want = c.before.shallow_clone();
    c.expect(want);
    EXPECT_TRUE(session::same_content(after, want)) << after << "\n" << want;
  }
}

TEST(Bind, NumbersAreStoredWithTheirTokens) {
  Element smooth = rect();
  smooth.radius = doc::CornerRadius{doc::Radii::Uniform{b(2)}, 0.6};
  Element corners = rect();
  // The first three corners already hold 4 bound to "r". Binding the last slot, bottom left, to
  // the same token with the same value makes all four equal, and the radius becomes uniform.
  corners.radius = doc::CornerRadius{doc::Radii::PerCorner{{b(4, "r"), b(4, "r"), b(4, "r"), b(9)}}, std::nullopt};
  // The first span overrides nothing but its size, the second also has bold. Binding the size thus
  // empties and drops the first but keeps the second, whereas binding the weight clears bold and
  // leaves both sizes.
  Element spans = text({doc::Span{.text = "ab", .size = b(20)}, doc::Span{.text = "cd", .bold = true, .size = b(30)}});
  Element em = text();
  style(em).letter_spacing = b(0.1);
  style(em).letter_spacing_em = true;

  // Values are rounded to 4 decimals and forced into the property's range before they are stored:
  // 12.34567 becomes 12.3457, 8.00004 becomes 8, an opacity of 1.5 becomes 1, and a padding of -2
  // becomes 0. The token name is kept even when the number had to be changed.
  run_cases({
      {"opacity is clamped", rect(), PathCase::Opacity, "o", num(1.5), [](Element& e) { e.opacity = b(1, "o"); }},
      {"radius keeps the smoothing", smooth, PathCase::Radius, "r", num(-3.123456),
       [](Element& e) { e.radius = doc::CornerRadius{doc::Radii::Uniform{b(0, "r")}, 0.6}; }},
      {"a missing radius is made without smoothing", rect(), PathCase::Radius, "r", num(8.00004),
       [](Element& e) { e.radius = doc::CornerRadius{doc::Radii::Uniform{b(8, "r")}, std::nullopt}; }},
      {"four equal corners collapse", corners, PropPath::corner(Corner::BottomLeft), "r", num(4),
       [](Element& e) { e.radius = doc::CornerRadius{doc::Radii::Uniform{b(4, "r")}, std::nullopt}; }},
      {"one corner of a uniform radius", smooth, PropPath::corner(Corner::TopRight), "r", num(5),
       [](Element& e) {
         // The uniform 2 is spread over four plain corners and only the second slot, top right,
         // gets the token. The smoothing of 0.6 belongs to the radius as a whole and survives the
         // change of form.
         e.radius = doc::CornerRadius{doc::Radii::PerCorner{{b(2), b(5, "r"), b(2), b(2)}}, 0.6};
       }},
      {"gap", auto_layout(), PathCase::Gap, "s", num(12.34567), [](Element& e) { layout(e).gap = b(12.3457, "s"); }},
      {"cross gap makes a plain gap first", auto_layout(), PathCase::CrossGap, "s", num(6),
       [](Element& e) {
         // The main gap was unset, and a cross gap is stored only beside a main one, so a plain 0
         // without a token is written first.
         layout(e).gap = b(0);
         layout(e).cross_gap = b(6, "s");
       }},
      {"padding expands to four sides", auto_layout(), PropPath::pad(Side::Right), "s", num(-2),
       [](Element& e) { layout(e).padding = doc::Padding{b(0), b(0, "s"), b(0), b(0)}; }},
      {"font size drops span sizes and spans left empty", spans, PathCase::FontSize, "fs", num(0),
       [](Element& e) {
         // A size of 0 is raised to 0.0001, the smallest positive number that 4 decimals can hold,
         // so a text never ends up with a zero size.
         style(e).size = b(0.0001, "fs");
         e.spans = {doc::Span{.text = "cd", .bold = true}};
       }},
      {"weight is rounded and clamped, bold spans cleared", spans, PathCase::FontWeight, "w", num(1234.5),
       [](Element& e) {
         // Weights are whole numbers with 1000 as the upper limit, so 1234.5 ends there.
         style(e).weight = doc::Weight::Numeric{doc::Bound<uint16_t>{1000, "w"}};
         e.spans = {doc::Span{.text = "ab", .size = b(20)}, doc::Span{.text = "cd", .size = b(30)}};
       }},
      {"letter spacing leaves em", em, PathCase::LetterSpacing, "ls", num(0.5),
       [](Element& e) {
         style(e).letter_spacing = b(0.5, "ls");
         // The flag has to be cleared together with the new value, otherwise the token's 0.5 would
         // be read as 0.5 em.
         style(e).letter_spacing_em = false;
       }},
      {"line height is a multiplier", text(), PathCase::LineHeight, "lh", num(1.5),
       [](Element& e) { style(e).line_height = doc::LineHeight::Multiplier{b(1.5, "lh")}; }},
      {"family", spans, PathCase::FontFamily, "ff", txt("Inter"),
       [](Element& e) { style(e).family = doc::Bound<std::string>{"Inter", "ff"}; }},
      {"fill opacity", with_fill(solid_layer(hex(RED))), FILL_OPACITY, "o", num(0.25),
       [](Element& e) { solid(e).opacity = b(0.25, "o"); }},
  });
}

TEST(Bind, StrokesEffectsAndGlassTints) {
  Element stroked = rect();
  // Three sides hold 2 bound to "sw" and the left one a plain 1. Binding the left side to the same
  // token and value collapses the widths, and binding the whole width replaces all four sides
  // whatever they held.
  stroked.strokes.push_back(doc::StrokeLayer{.paint = doc::Paint::Solid{hex(RED), std::nullopt},
                                             .width = doc::StrokeWidth::PerSide{{b(2, "sw"), b(2, "sw"), b(2, "sw"), b(1)}}});
  Element inner = rect();
  // Inner shadows and glass are stored among the fills although they are edited through effect
  // paths. The location {1, 0} reaches the first fill, while the empty location {} used for the
  // glow reaches the first entry of `effects`.
  inner.fills.push_back(doc::FillLayer{.paint = doc::Paint::InnerShadow{doc::EffectParams{}}});
  Element glass = rect();
  glass.fills.push_back(doc::FillLayer{.paint = doc::Paint::Glass{}});
  Element glow = rect();
  glow.effects.push_back(doc::Effect::OuterGlow{doc::EffectParams{}});
  // The tint is not a field of the paint but is read out of the glass arguments, so the glass
  // checks look at it through this helper instead of editing a wanted element.
  const auto tint = [](const Element& e) {
    return paint_params::glass_tint(e.fills[0].paint.get_if<doc::Paint::Glass>()->args);
  };

  run_cases({
      {"four equal side widths collapse", stroked, PropPath::stroke(0, StrokeField::side_width(Side::Left)), "sw",
       num(2), [](Element& e) { e.strokes[0].width = doc::StrokeWidth::Uniform{b(2, "sw")}; }},
      {"the width is uniform and not negative", stroked, PropPath::stroke(0, StrokeField::of(StrokeCode::Width)),
       "sw", num(-1), [](Element& e) { e.strokes[0].width = doc::StrokeWidth::Uniform{b(0, "sw")}; }},
      {"a stroke's colour", stroked, PropPath::stroke(0, StrokeField::of(StrokeCode::Color)), "c", col(GREEN),
       [](Element& e) { e.strokes[0].paint.get_if<doc::Paint::Solid>()->color = tok("c", GREEN); }},
      {"an inner shadow's opacity", inner, PropPath::effect({1, 0}, EffectField::of(EffectCode::Opacity)), "o",
       num(0.3), [](Element& e) { e.fills[0].paint.get_if<doc::Paint::InnerShadow>()->params.opacity = b(0.3, "o"); }},
      {"an outer glow's colour", glow, PropPath::effect({}, EffectField::of(EffectCode::Color)), "c", col(RED_HALF),
       [](Element& e) {
         auto& p = e.effects[0].get_if<doc::Effect::OuterGlow>()->params;
         // The glow had no bound opacity, so the half-transparent token is split: the colour is
         // stored opaque and its alpha becomes a plain 0.5 with no token of its own.
         p.color = tok("c", RED);
         p.opacity = b(0.5);
       }},
  });

  // A glass tint starts as opaque white; its colour and opacity bind through the tint.
  auto [r1, tinted] = bind_on(glass, PropPath::effect({1, 0}, EffectField::of(EffectCode::Color)), "c", col(RED_HALF));
  ASSERT_TRUE(r1.has_value());
  EXPECT_TRUE(*r1);
  ASSERT_TRUE(tint(tinted));
  EXPECT_EQ(tint(tinted)->color, tok("c", RED));
  EXPECT_EQ(tint(tinted)->opacity, b(0.5));
  // Starts again from the untouched `glass`, so this also covers binding an opacity while no tint
  // has been set yet.
  auto [r2, faded] = bind_on(glass, PropPath::effect({1, 0}, EffectField::of(EffectCode::Opacity)), "o", num(0.25));
  ASSERT_TRUE(r2.has_value());
  EXPECT_TRUE(*r2);
  EXPECT_EQ(tint(faded)->opacity, b(0.25, "o"));
  auto [u, back] = unbind_on(tinted, PropPath::effect({1, 0}, EffectField::of(EffectCode::Color)));
  EXPECT_TRUE(u);
  EXPECT_EQ(tint(back)->color, hex(RED));  // the token no longer resolves: the stored colour stays
}

TEST(Bind, RefusalsNameTheTokenOrTheLabelAndChangeNothing) {
  Element gradient = rect();
  gradient.fills.push_back(doc::FillLayer{.paint = doc::Paint::Linear{.stops = {doc::Stop{doc::ColorSpec::Hex{RED}}}}});
  Element shadowed = rect();
  shadowed.effects.push_back(doc::Effect::Shadow{doc::EffectParams{}});
  const Element filled = with_fill(solid_layer(hex(RED)));
  struct Refusal {
    Element before;
    PropPath path;
    // Rows that expect "takes no tokens" all pass a number, and the others pass a value of the
    // wrong kind to a path that does take tokens. The message thus tells which of the two checks
    // refused.
    TokenValue value;
    std::string message;
  } cases[] = {
      {rect(), PathCase::Opacity, col(RED), "$t is not a number token"},
      {rect(), PathCase::Blend, num(1), "Set blend mode takes no tokens"},
      {text(), PathCase::FontFamily, num(1), "$t is not a text token"},
      {text(), PathCase::Typography, txt("x"), "$t is not a typography token"},
      {text(), PathCase::FontSize, txt("x"), "$t is not a number token"},
      {filled, FILL_COLOR, num(1), "$t is not a color token"},
      {filled, PropPath::fill(0, PaintField::of(PaintCode::Visible)), num(1), "paint takes no tokens"},
      {gradient, PropPath::fill(0, PaintField::stop(0, 2)), num(0.5), "stop position takes no tokens"},
      {gradient, PropPath::fill(0, PaintField::stop(0, 0)), num(0.5), "$t is not a color token"},
      {shadowed, PropPath::effect({}, EffectField::of(EffectCode::Blur)), num(4), "Edit effect takes no tokens"},
      {shadowed, PropPath::effect({}, EffectField::of(EffectCode::Color)), num(4), "$t is not a color token"},
  };
  for (const Refusal& c : cases) {
    auto [r, after] = bind_on(c.before, c.path, "t", c.value);
    ASSERT_FALSE(r.has_value()) << label(c.path);
    EXPECT_EQ(r.error().message(), c.message);
    // An error alone is not enough: the copy must also equal the original, since a caller may go
    // on using it after a refusal.
    EXPECT_TRUE(session::same_content(after, c.before)) << after;
  }
}

TEST(Bind, PathsThatDoNotApplyOrLayersPastTheEndChangeNothing) {
  Element keyed = text();
  // The row names "f" while there is no fill layer, and this keeps the text from getting one. A
  // text without that key does receive a layer, as the next test shows.
  keyed.keys = {"f"};
  // The value is a colour even for the font size and the stroke width, which take numbers. The
  // expected answer is still false and not an error, so whether the path applies has to be decided
  // before the kind of the value is looked at.
  for (auto [e, path] : {std::pair{rect(), PropPath{PathCase::FontSize}}, std::pair{rect(), FILL_COLOR},
                         std::pair{keyed, FILL_COLOR},
                         std::pair{rect(), PropPath::stroke(0, StrokeField::of(StrokeCode::Width))}}) {
    auto [r, after] = bind_on(e, path, "t", col(RED));
    ASSERT_TRUE(r.has_value()) << label(path) << ": " << r.error().message();
    EXPECT_FALSE(*r) << label(path);
    EXPECT_TRUE(session::same_content(after, e));
  }
}

TEST(Bind, TextFillBecomesALayerOnlyWhenTheBindSucceeds) {
  // A text starts with no fill layers, so binding its colour has to create one. For a rectangle
  // the same path only answers false.
  auto [ok, after] = bind_on(text(), FILL_COLOR, "c", col(GREEN));
  ASSERT_TRUE(ok.has_value() && *ok);
  ASSERT_EQ(after.fills.size(), 1u);
  EXPECT_EQ(after.fills[0].id, Id{0xF2});  // a fresh layer id
  EXPECT_EQ(solid(after).color, tok("c", GREEN));

  // A number is refused for a colour. Creating the layer before that check and leaving it there
  // would give the text an extra fill that nobody asked for.
  auto [refused, same] = bind_on(text(), FILL_COLOR, "c", num(1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(same.fills.empty());
}

TEST(Bind, ColourTransparencyMovesIntoTheOpacityAndBack) {
  // The bind calls in this test need the table too: to replace a token, the share that the old one
  // contributed to the opacity must be found again by its name.
  const Tokens tokens{{{"half", col(RED_HALF)}, {"green", col(GREEN)}}};
  // An opaque fill bound to a half-transparent token: stored opaque, opacity 0.5.
  auto [r1, half] = bind_on(with_fill(solid_layer(hex(RED))), FILL_COLOR, "half", col(RED_HALF), tokens);
  ASSERT_TRUE(r1.has_value() && *r1);
  EXPECT_EQ(solid(half).color, tok("half", RED));
  EXPECT_EQ(solid(half).opacity, b(0.5));
  // Dividing the stored 0.5 by the token's share of 0.5 gives back 1, the opacity the fill had
  // before it was bound.
  EXPECT_EQ(own_opacity(solid(half).color, &solid(half).opacity, tokens.resolver()), 1.0);

  // Another, opaque token restores the fill's own opacity of 1.
  auto [r2, green] = bind_on(half, FILL_COLOR, "green", col(GREEN), tokens);
  ASSERT_TRUE(r2.has_value() && *r2);
  EXPECT_EQ(solid(green).color, tok("green", GREEN));
  // The old share is divided out first, 0.5 / 0.5 = 1, and then multiplied by the opaque token's
  // 1. A result of 1 is stored as no opacity, so switching tokens repeatedly does not make the
  // fill fainter each time.
  EXPECT_EQ(solid(green).opacity, std::nullopt);

  // A fill opacity of its own multiplies: 0.8 × 0.5.
  auto [r3, faded] =
      bind_on(with_fill(solid_layer(doc::ColorSpec::Hex{RED}, b(0.8))), FILL_COLOR, "half", col(RED_HALF), tokens);
  ASSERT_TRUE(r3.has_value() && *r3);
  EXPECT_EQ(solid(faded).opacity, b(0.4));

  // An opacity bound to its own token is left alone; the colour keeps the token's alpha.
  auto [r4, own] = bind_on(with_fill(solid_layer(doc::ColorSpec::Hex{RED}, b(0.3, "o"))), FILL_COLOR, "half",
                           col(RED_HALF), tokens);
  ASSERT_TRUE(r4.has_value() && *r4);
  // Nothing can be multiplied into an opacity that follows its own token, so the alpha has to stay
  // in the colour or it would be lost.
  EXPECT_EQ(solid(own).color, tok("half", RED_HALF));
  EXPECT_EQ(solid(own).opacity, b(0.3, "o"));

  // Unbinding moves the transparency back into the colour.
  auto [u1, back] = unbind_on(half, FILL_COLOR, tokens);
  EXPECT_TRUE(u1);
  EXPECT_EQ(solid(back).color, hex(RED_HALF));
  // The opacity returns to unset rather than to a stored 1, so a bind followed by an unbind
  // restores the original form.
  EXPECT_EQ(solid(back).opacity, std::nullopt);
  auto [u2, faded_back] = unbind_on(faded, FILL_COLOR, tokens);
  EXPECT_EQ(solid(faded_back).color, hex(RED_HALF));
  // 0.4 / 0.5 = 0.8, the value the fill had before the bind.
  EXPECT_EQ(solid(faded_back).opacity, b(0.8));
  auto [u3, own_back] = unbind_on(own, FILL_COLOR, tokens);
  EXPECT_EQ(solid(own_back).color, hex(RED_HALF));
  EXPECT_EQ(solid(own_back).opacity, b(0.3, "o"));
  // A token that no longer resolves leaves the stored colour as it is.
  auto [u4, gone] = unbind_on(half, FILL_COLOR, Tokens{});
  EXPECT_EQ(solid(gone).color, hex(RED));
  // Without the token its share is unknown, so 0.5 cannot be split up again. Leaving both parts
  // alone keeps the fill looking as it did.
  EXPECT_EQ(solid(gone).opacity, b(0.5));
  auto [u5, plain] = unbind_on(back, FILL_COLOR, tokens);
  // `back` already holds a plain colour, so there is no binding left and the answer is false.
  EXPECT_FALSE(u5);

  // Effects carry the transparency in their own opacity.
  Element shadowed = rect();
  shadowed.effects.push_back(doc::Effect::Shadow{doc::EffectParams{}});
  const PropPath shadow_color = PropPath::effect({}, EffectField::of(EffectCode::Color));
  auto [r5, shadow] = bind_on(shadowed, shadow_color, "half", col(RED_HALF), tokens);
  ASSERT_TRUE(r5.has_value() && *r5);
  const auto& params = shadow.effects[0].get_if<doc::Effect::Shadow>()->params;
  EXPECT_EQ(params.color, tok("half", RED));
  EXPECT_EQ(params.opacity, b(0.5));
}

TEST(Bind, TypographyCopiesItsFieldsAndUnbindingKeepsThem) {
  Element spans = text({doc::Span{.text = "ab", .size = b(20)}, doc::Span{.text = "cd", .italic = true, .size = b(30)}});
  const TokenValue body = typography({{"fontSize", num(24)},
                                      {"lineHeight", num(1.2)},
                                      {"fontWeight", num(599.6)},
                                      {"fontFamily", num(3)},  // of another kind: skipped
                                      {"letterSpacing", num(0.5)}});
  auto [r, after] = bind_on(spans, PathCase::Typography, "type.body", body);
  ASSERT_TRUE(r.has_value() && *r);
  const doc::TextStyle& t = style(after);
  EXPECT_EQ(t.typography, "type.body");
  // The copied fields are plain: only the style's typography name records the link, and no single
  // field is bound to the token.
  EXPECT_EQ(t.size, b(24));
  EXPECT_EQ(t.line_height, (doc::LineHeight{doc::LineHeight::Multiplier{b(1.2)}}));
  // 599.6 is rounded to a whole 600.
  EXPECT_EQ(t.weight, (doc::Weight{doc::Weight::Numeric{doc::Bound<uint16_t>{600}}}));
  EXPECT_EQ(t.letter_spacing, b(0.5));
  EXPECT_EQ(t.family, std::nullopt);
  // The token sets a font size, so the size overrides go as they do when the size is bound
  // directly. "ab" then overrides nothing and is dropped, while "cd" stays for its italics.
  ASSERT_EQ(after.spans.size(), 1u);
  EXPECT_EQ(after.spans[0], (doc::Span{.text = "cd", .italic = true}));

  // No tokens are passed, because the fields were copied at bind time and removing the name needs
  // no lookup.
  auto [u, kept] = unbind_on(after, PathCase::Typography);
  EXPECT_TRUE(u);
  EXPECT_EQ(style(kept).typography, std::nullopt);
  EXPECT_EQ(style(kept).size, b(24));
}

TEST(Unbind, KeepsStoredValuesOrResolvesTheTokenNow) {
  const Tokens tokens{{{"w", num(650.4)}, {"ff", txt("Inter")}, {"n", num(7)}}};
  Element gap = auto_layout();
  layout(gap).gap = b(12, "s");
  Element token_only = rect();
  // NaN stands for a number that has only a token and no stored value. It can't be kept as a plain
  // value, so unbinding has to ask the resolver.
  token_only.opacity = b(std::numeric_limits<double>::quiet_NaN(), "n");
  const auto weighted = [](std::string name) {
    Element e = text();
    // A named weight is either a word such as "bold" or a token reference, told apart by the
    // leading "$". Only the latter counts as a binding.
    style(e).weight = doc::Weight::Named{std::move(name)};
    return e;
  };
  Element family = text();
  style(family).family = doc::Bound<std::string>{"", "ff"};
  Element lost_family = text();
  // Differs from `family` in that the table has no "gone". With nothing to resolve, the family is
  // removed, whereas a weight falls back to 400.
  style(lost_family).family = doc::Bound<std::string>{"", "gone"};

  struct Undo {
    std::string name;
    Element before;
    PropPath path;
    std::function<void(Element&)> expect;
  } cases[] = {
      {"a gap keeps its value", gap, PathCase::Gap, [](Element& e) { layout(e).gap = b(12); }},
      {"a token-only number takes the token's value", token_only, PathCase::Opacity,
       [](Element& e) { e.opacity = b(7); }},
      {"a named weight resolves now", weighted("$w"), PathCase::FontWeight,
       [](Element& e) { style(e).weight = doc::Weight::Numeric{doc::Bound<uint16_t>{650}}; }},
      {"a weight that no longer resolves is 400", weighted("$gone"), PathCase::FontWeight,
       [](Element& e) { style(e).weight = doc::Weight::Numeric{doc::Bound<uint16_t>{400}}; }},
      {"a family without its own text resolves now", family, PathCase::FontFamily,
       [](Element& e) { style(e).family = doc::Bound<std::string>{"Inter"}; }},
      {"a family that no longer resolves is removed", lost_family, PathCase::FontFamily,
       [](Element& e) { style(e).family.reset(); }},
  };
  for (const Undo& c : cases) {
    SCOPED_TRACE(c.name);
    auto [r, after] = unbind_on(c.before, c.path, tokens);
    EXPECT_TRUE(r);
    Element want = c.before.shallow_clone();
    c.expect(want);
    // Rows that resolve their token expect what the table holds now: 650.4 gives a weight of 650,
    // and "ff" gives "Inter". The gap ignores the table and keeps its 12.
    EXPECT_TRUE(session::same_content(after, want)) << after << "\n" << want;
  }
  // Nothing bound, or a word weight: nothing to unbind.
  EXPECT_FALSE(unbind_on(rect(), PathCase::Opacity, tokens).first);
  EXPECT_FALSE(unbind_on(weighted("bold"), PathCase::FontWeight, tokens).first);
  EXPECT_FALSE(unbind_on(rect(), PathCase::Radius, tokens).first);
}

TEST(Bind, InstanceAutoLayoutIsBoundThroughItsHead) {
  doc::Instance inst;
  inst.embedded = true;
  // The layout of an embedded instance sits in a raw argument as text, so a bind has to read it,
  // change the gap and write it back. The test reads the gap again from the resulting instance to
  // prove that the change got there.
  inst.embed_extra = {doc::RawArg{"al(h,g(4))"}};
  const auto gap = [](const Element& e) {
    return doc::bl::instance_auto_layout(*e.kind.get_if<ElementKind::Instance>()->instance)->gap;
  };
  auto [r, bound_gap] = bind_on(Element(Id{1}, ElementKind::Instance{inst}), PathCase::Gap, "s", num(12));
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(*r);
  EXPECT_EQ(gap(bound_gap), b(12, "s"));
  auto [u, plain] = unbind_on(bound_gap, PathCase::Gap);
  EXPECT_TRUE(u);
  EXPECT_EQ(gap(plain), b(12));
}

doc::VectorNetwork regions(std::vector<doc::Paint> paints) {
  doc::VectorNetwork net;
  uint16_t n = 0;
  // Region numbers start at 1, so region 3 is the list at index 2 in the checks below.
  for (auto& p : paints) net.region_fills.push_back({++n, {doc::FillLayer{.paint = std::move(p)}}});
  return net;
}

TEST(Bind, RegionFillsBindEveryListOrNone) {
  const doc::Paint red = doc::Paint::Solid{doc::ColorSpec::Hex{RED}, std::nullopt};
  // An image keeps the name of its opacity token in a separate field instead of a bound number.
  // Placed between two solids, it shows that one bind over all regions handles both forms.
  const doc::Paint image = doc::Paint::Image{doc::ImageFill{.src = "a.png"}};
  const Element v(Id{1}, ElementKind::Vector{regions({red, image, red})});
  // Returns a copy of the lists, so results taken from it do not depend on later changes to the
  // element.
  const auto lists = [](const Element& e) { return e.kind.get_if<ElementKind::Vector>()->network->region_fills; };
  const PropPath all_opacity = PropPath::region_fill(Regions{Regions::All{}}, 0, PaintField::of(PaintCode::Opacity));
  const PropPath all_color = PropPath::region_fill(Regions{Regions::All{}}, 0, PaintField::of(PaintCode::Color));

  auto [r1, bound_all] = bind_on(v, all_opacity, "o", num(0.5));
  ASSERT_TRUE(r1.has_value() && *r1);
  const auto got = lists(bound_all);
  EXPECT_EQ(got[0].second[0].paint.get_if<doc::Paint::Solid>()->opacity, b(0.5, "o"));
  EXPECT_EQ(got[1].second[0].paint.get_if<doc::Paint::Image>()->fill.opacity_token, "o");
  EXPECT_EQ(got[2].second[0].paint.get_if<doc::Paint::Solid>()->opacity, b(0.5, "o"));

  auto [r2, one] = bind_on(v, PropPath::region_fill(Regions{Regions::One{3}}, 0, PaintField::of(PaintCode::Color)),
                           "c", col(GREEN));
  ASSERT_TRUE(r2.has_value() && *r2);
  // Only the list of the chosen region changes, although its paint was identical to this one.
  EXPECT_EQ(lists(one)[0].second[0].paint, red);
  EXPECT_EQ(lists(one)[2].second[0].paint.get_if<doc::Paint::Solid>()->color, tok("c", GREEN));

  // A refusal leaves every list as it was, those before the refused one included.
  for (const auto& [path, value] : {std::pair{all_opacity, col(RED)}, std::pair{all_color, num(1)}}) {
    // Each pair gives the path a value of the wrong kind, a colour for the opacity and a number
    // for the colour.
    auto [r, after] = bind_on(v, path, "t", value);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(session::same_content(after, v)) << after;
  }

  auto [u, back] = unbind_on(bound_all, all_opacity);
  EXPECT_TRUE(u);
  // The image loses its token name while the solids keep 0.5 as a plain number, all without a
  // token table.
  EXPECT_EQ(lists(back)[1].second[0].paint.get_if<doc::Paint::Image>()->fill.opacity_token, std::nullopt);
  EXPECT_EQ(lists(back)[2].second[0].paint.get_if<doc::Paint::Solid>()->opacity, b(0.5));
}

}  // namespace
}  // namespace pelm::editor::props
