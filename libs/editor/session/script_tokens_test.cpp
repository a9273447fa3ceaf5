/*
 * Checks how tokens are stamped into element slots and how names that do not resolve are listed.
 * The session tests load two small design systems through one fixture, build elements by hand, run
 * the session's two walks and compare fields and name lists afterwards. The non-finite test skips
 * the session and passes `stamp_own` a lookup that returns a chosen number. Clamping is tested on
 * its own, and a very deep tree on a limited stack shows that the walks do not recurse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/stack_thread.h"
#include "editor/session/test_doubles.h"

namespace pelm::editor::session {
namespace {

using namespace testing;
using doc::ds::DsScope;
using doc::ds::TokenValue;

// Each value is picked to reach one rule: `brand` carries alpha 0x80 (128), `opacity.over` exceeds
// the unit range, 950.6 must round up, and 0.2 rounds to 0, which lies below the lowest weight of
// 1.
constexpr const char* DEFAULT_DS = R"(ds:v1
brand: #FF000080
solid: #0000FF
opacity.half: 50%
opacity.over: 150%
font.weight.heavy: 950.6
font.weight.thin: 0.2
font.family.body: "Inter"
typography.body: { fontFamily: "Inter", fontSize: 16, lineHeight: 1.5, letterSpacing: 0.02 }
)";
// `brand` alone is declared, so a lookup of `solid` in this system has to fall through to the
// default.
constexpr const char* ACME_DS = R"(ds:v1
brand: #00FF00
)";

struct Tokens : Fixture {
  Tokens() : Fixture(doc::Document{}) {
    s.design_systems = *DesignSystems{}.with_files({{"default", DEFAULT_DS}, {"acme", ACME_DS}});
  }
};

doc::FillLayer solid(doc::ColorSpec color, std::optional<doc::Bound<double>> opacity) {
  return doc::FillLayer{.paint = doc::Paint::Solid{std::move(color), std::move(opacity)}};
}
// The empty fallback is what marks the colour as not yet stamped; the stamper leaves a token that
// has a fallback alone.
doc::ColorSpec token(std::string name) {
  return doc::ColorSpec::Token{std::move(name), std::nullopt};
}
const doc::Paint::Solid& solid_of(const Element& el, size_t i = 0) {
  return *el.fills.at(i).paint.get_if<doc::Paint::Solid>();
}
// Call it after stamping: the colour must be a token and its fallback filled, as neither is
// checked here.
doc::Color fallback_of(const Element& el, size_t i = 0) {
  return *solid_of(el, i).color.get_if<doc::ColorSpec::Token>()->fallback;
}
Element text_with(doc::TextStyle style) {
  Element t(Id{9}, ElementKind::Text{});
  *t.kind.get_if<ElementKind::Text>()->style = std::move(style);
  return t;
}
const doc::TextStyle& style_of(const Element& el) {
  return *el.kind.get_if<ElementKind::Text>()->style;
}

TEST(ScriptTokens, ColoursMoveTheirAlphaIntoAPlainOpacity) {
  Tokens f;
  Element el(Id{1}, ElementKind::Rect{});
  el.fills.push_back(solid(token("brand"), doc::Bound<double>{0.5}));               // 128 on 0.5
  el.fills.push_back(solid(token("brand"), doc::bound(doc::TOKEN_ONLY, "opacity.half")));
  el.fills.push_back(solid(token("solid"), std::nullopt));                          // opaque, no opacity
  el.fills.push_back(solid(token("brand"), std::nullopt));                          // 128 on nothing
  // This fallback differs from what `brand` resolves to, so an overwrite would show.
  doc::ColorSpec stamped = doc::ColorSpec::Token{"brand", doc::Color{1, 2, 3, 255}};
  el.fills.push_back(solid(stamped, doc::Bound<double>{0.7}));                       // already stamped
  // A source text and a cleared flag are set first so that the empty `edit` call made after a
  // change is visible in the asserts below.
  el.source = std::string("rect #1");
  el.edited = false;
  EXPECT_TRUE(f.s.stamp_tokens(el, {}).empty());

  // 128 / 255 is 0.50196, rounded to two decimals 0.5; times the layer's own 0.5 that gives 0.25,
  // while the stored colour becomes opaque.
  EXPECT_EQ(fallback_of(el, 0), (doc::Color{255, 0, 0, 255}));
  EXPECT_EQ(solid_of(el, 0).opacity->value, 0.25);
  // An opacity bound to a token keeps the colour's alpha and is stamped itself.
  EXPECT_EQ(fallback_of(el, 1), (doc::Color{255, 0, 0, 128}));
  EXPECT_EQ(solid_of(el, 1).opacity->value, 0.5);
  EXPECT_EQ(solid_of(el, 1).opacity->token, "opacity.half");
  EXPECT_EQ(fallback_of(el, 2), (doc::Color{0, 0, 255, 255}));
  EXPECT_FALSE(solid_of(el, 2).opacity);  // exactly 1 is stored as absent
  EXPECT_EQ(solid_of(el, 3).opacity->value, 0.5);
  EXPECT_EQ(fallback_of(el, 4), (doc::Color{1, 2, 3, 255}));
  EXPECT_EQ(solid_of(el, 4).opacity->value, 0.7);
  // A stamped row prints afresh.
  EXPECT_FALSE(el.source);
  EXPECT_TRUE(el.edited);
}

TEST(ScriptTokens, NumbersWeightsTextsAndTypography) {
  Tokens f;
  struct Case {
    const char* name;
    doc::TextStyle style;
    doc::TextStyle want;
  };
  auto numeric = [](uint16_t w, std::optional<std::string> t) {
    return doc::Weight{doc::Weight::Numeric{doc::Bound<uint16_t>{w, std::move(t)}}};
  };
  // Whole styles are compared, so a field filled by mistake fails too. 950.6 rounds to 951, within
  // 1 to 1000; 0.2 rounds to 0 and is raised to 1. In the typography row the size stays 12 because
  // the token's 16 may fill just an unset field, and the em flag is copied together with the
  // letter spacing it describes.
  const std::vector<Case> cases = {
      {"heavy weight rounds", {.weight = doc::Weight::Named{"$font.weight.heavy"}},
       {.weight = numeric(951, "font.weight.heavy")}},
      {"thin weight clamps", {.weight = doc::Weight::Named{"$font.weight.thin"}},
       {.weight = numeric(1, "font.weight.thin")}},
      {"a word is no reference", {.weight = doc::Weight::Named{"bold"}},
       {.weight = doc::Weight::Named{"bold"}}},
      {"a bound weight keeps its value", {.weight = numeric(300, "font.weight.heavy")},
       {.weight = numeric(300, "font.weight.heavy")}},
      {"empty family", {.family = doc::bound(std::string(), "font.family.body")},
       {.family = doc::bound(std::string("Inter"), "font.family.body")}},
      {"family with text", {.family = doc::bound(std::string("Mono"), "font.family.body")},
       {.family = doc::bound(std::string("Mono"), "font.family.body")}},
      {"typography fills what is unset",
       {.size = doc::Bound<double>{12}, .typography = "typography.body"},
       {.family = doc::Bound<std::string>{"Inter"},
        .size = doc::Bound<double>{12},
        .line_height = doc::LineHeight::Multiplier{doc::Bound<double>{1.5}},
        .letter_spacing = doc::Bound<double>{0.02},
        .typography = "typography.body",
        .letter_spacing_em = true}},
  };
  for (const Case& c : cases) {
    Element el = text_with(c.style);
    // No row reports a name: `bold` lacks the leading `$` and is not looked up, and slots that
    // have a value return before the lookup.
    EXPECT_TRUE(f.s.stamp_tokens(el, {}).empty()) << c.name;
    EXPECT_TRUE(style_of(el) == c.want) << c.name << "\n" << doc::debug_text(style_of(el));
  }

  Element rect(Id{2}, ElementKind::Rect{});
  rect.opacity = doc::bound(doc::TOKEN_ONLY, "opacity.over");  // 1.5 held to 1
  // The radius holds a finite 7, so the slot is skipped before `opacity.half` is resolved and is
  // not replaced by 0.5.
  rect.radius = doc::CornerRadius{doc::Radii::Uniform{doc::bound(7.0, "opacity.half")}};
  EXPECT_TRUE(f.s.stamp_tokens(rect, {}).empty());
  EXPECT_EQ(rect.opacity->value, 1.0);
  EXPECT_EQ(rect.radius->radii.get_if<doc::Radii::Uniform>()->radius.value, 7.0);  // has a value
}

TEST(ScriptTokens, UnresolvedAndWrongKindsAreReportedOnceInOrder) {
  Tokens f;
  Element frame(Id{1}, ElementKind::Frame{});
  frame.opacity = doc::bound(doc::TOKEN_ONLY, "nope");
  Element a(Id{2}, ElementKind::Rect{});
  a.fills.push_back(solid(token("opacity.half"), std::nullopt));  // a number for a colour
  a.opacity = doc::bound(doc::TOKEN_ONLY, "brand");                // a colour for a number
  Element b(Id{3}, ElementKind::Rect{});
  b.opacity = doc::bound(doc::TOKEN_ONLY, "nope");
  b.fills.push_back(solid(token("gone"), std::nullopt));
  Element t = text_with({.typography = "typography.none"});
  Element wrong_typography = text_with({.typography = "brand"});  // resolves: not reported
  frame.children.push_back(std::move(a));
  frame.children.push_back(std::move(b));
  frame.children.push_back(std::move(t));
  frame.children.push_back(std::move(wrong_typography));
  const Element before = frame;

  // Children are visited last to first.
  const std::vector<std::string> stamp_want = {"nope", "typography.none", "gone", "brand",
                                               "opacity.half"};
  // `brand` and `opacity.half` are missing here since they do resolve, just to the wrong kind for
  // their slot, which stamping alone checks. The second `nope` is dropped as a duplicate.
  const std::vector<std::string> unknown_want = {"nope", "typography.none", "gone"};
  EXPECT_EQ(f.s.unknown_tokens(frame, {}), unknown_want);
  EXPECT_EQ(f.s.stamp_tokens(frame, {}), stamp_want);
  EXPECT_TRUE(frame == before);  // nothing resolved, nothing changed

  // No design system at all: every name is unknown.
  f.s.design_systems = DesignSystems{};
  // `brand` now comes second: the last child, visited right after the frame, uses it as its
  // typography, and its later use as an opacity is a duplicate.
  EXPECT_EQ(f.s.unknown_tokens(frame, {}),
            (std::vector<std::string>{"nope", "brand", "typography.none", "gone", "opacity.half"}));
}

TEST(ScriptTokens, EachElementResolvesInItsOwnScope) {
  Tokens f;
  auto rect = [](uint64_t id, std::optional<std::string> brand) {
    Element el(Id{id}, ElementKind::Rect{});
    if (brand) el.rare.mut().ds = doc::DsBinding{*brand, {}};
    el.fills.push_back(solid(token("brand"), std::nullopt));
    return el;
  };
  Element root = rect(1, std::nullopt);
  Element acme = rect(2, "acme");
  acme.children.push_back(rect(3, std::nullopt));  // inherits acme
  root.children.push_back(std::move(acme));
  root.children.push_back(rect(4, "missing"));  // no such system: the default
  EXPECT_TRUE(f.s.stamp_tokens(root, {}).empty());
  // The default's red has alpha 128, yet 255 is expected: with no opacity bound to a token, the
  // alpha moves into the layer's opacity.
  EXPECT_EQ(fallback_of(root), (doc::Color{255, 0, 0, 255}));
  EXPECT_EQ(fallback_of(root.children[0]), (doc::Color{0, 255, 0, 255}));
  EXPECT_EQ(fallback_of(root.children[0].children[0]), (doc::Color{0, 255, 0, 255}));
  EXPECT_EQ(fallback_of(root.children[1]), (doc::Color{255, 0, 0, 255}));

  // The scope given for the root counts too. A named design system inherits what it does not
  // declare from the default: acme has no "solid" of its own and takes the default's; a name
  // neither declares stays unresolved.
  Element solo(Id{5}, ElementKind::Rect{});
  solo.fills.push_back(solid(token("solid"), std::nullopt));
  solo.fills.push_back(solid(token("nowhere"), std::nullopt));
  // The element has no binding of its own, so the scope passed for the root alone decides where
  // its names are looked up.
  DsScope in_acme;
  in_acme.brand = "acme";
  EXPECT_EQ(f.s.stamp_tokens(solo, in_acme), std::vector<std::string>{"nowhere"});
  EXPECT_EQ(fallback_of(solo), (doc::Color{0, 0, 255, 255}));
  EXPECT_EQ(f.s.unknown_tokens(solo, in_acme), std::vector<std::string>{"nowhere"});
}

// A number the catalog hands back that is not finite cannot be rounded into a weight or stored:
// it is reported like a value of the wrong kind and the slot keeps what it had.
TEST(ScriptTokens, NonFiniteNumbersAreReportedNotStored) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    const TokenLookup lookup = [&](const std::string&) -> std::optional<TokenValue> {
      return TokenValue::Number{bad};
    };
    TokenNames names;
    std::optional<doc::Weight> weight = doc::Weight::Named{"$w"};
    Slot w{Slot::FontWeight{&weight}};
    EXPECT_FALSE(stamp_own(w, lookup, {}, names)) << bad;
    EXPECT_EQ(weight->get_if<doc::Weight::Named>()->name, "$w");

    doc::Bound<double> number = doc::bound(doc::TOKEN_ONLY, "n");
    // `Free` does no clamping, so no hold step can turn the bad number into a finite one; the
    // refusal comes from the check on the resolved number.
    Slot n{Slot::Number{NumKind::Free, &number}};
    EXPECT_FALSE(stamp_own(n, lookup, {}, names)) << bad;
    EXPECT_TRUE(std::isnan(number.value));

    doc::ImageFill image{.src = "a.png", .opacity_token = "o"};
    Slot o{Slot::ImageOpacity{&image}};
    EXPECT_FALSE(stamp_own(o, lookup, {}, names)) << bad;
    EXPECT_FALSE(image.opacity);
    // The collector is new for each bad value, so the list holds one name per slot in call order;
    // the weight is reported without its `$`.
    EXPECT_EQ(names.list, (std::vector<std::string>{"w", "n", "o"}));
  }
  // 1e300 is finite: held, clamped and rounded like any other number.
  const TokenLookup huge = [](const std::string&) -> std::optional<TokenValue> {
    return TokenValue::Number{1e300};
  };
  TokenNames names;
  std::optional<doc::Weight> weight = doc::Weight::Named{"$w"};
  Slot w{Slot::FontWeight{&weight}};
  EXPECT_TRUE(stamp_own(w, huge, {}, names));
  // The clamp to 1000 runs before the cast to 16 bits; casting 1e300 directly would be undefined.
  EXPECT_EQ(weight->get_if<doc::Weight::Numeric>()->weight.value, 1000);
  doc::ImageFill image{.src = "a.png", .opacity_token = "o"};
  Slot o{Slot::ImageOpacity{&image}};
  EXPECT_TRUE(stamp_own(o, huge, {}, names));
  EXPECT_EQ(image.opacity, 1.0);
  EXPECT_TRUE(names.list.empty());
}

TEST(ScriptTokens, HoldClampsPerKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(hold(NumKind::Unit, -0.5), 0.0);
  EXPECT_EQ(hold(NumKind::Unit, 1.5), 1.0);
  // Both comparisons are false for NaN, so it passes through unchanged; the number slot therefore
  // tests the held result again before storing it.
  EXPECT_TRUE(std::isnan(hold(NumKind::Unit, nan)));
  EXPECT_EQ(hold(NumKind::NonNegative, -3), 0.0);
  // Here the test is `x >= 0`, which NaN fails, so it takes the lower bound.
  EXPECT_EQ(hold(NumKind::NonNegative, nan), 0.0);
  EXPECT_EQ(hold(NumKind::Positive, 0), 0.0001);
  EXPECT_EQ(hold(NumKind::Positive, nan), 0.0001);
  EXPECT_EQ(hold(NumKind::Free, -7), -7.0);
}

// A row tree 100,000 levels deep is stamped and checked without recursion.
TEST(ScriptTokens, DeepRowTreesOnASmallStack) {
  Tokens f;
  Element root(Id{1}, ElementKind::Frame{});
  // The pointer stays valid because each vector on the path receives a single child and does not
  // grow again, so no element moves.
  Element* at = &root;
  for (uint64_t i = 2; i <= 100'000; ++i) {
    at->children.emplace_back(Id{i}, ElementKind::Frame{});
    at = &at->children.back();
  }
  at->opacity = doc::bound(doc::TOKEN_ONLY, "opacity.half");
  at->fills.push_back(solid(token("nope"), std::nullopt));
  std::vector<std::string> unknown, unresolved;
  // 256 << 10 is 262,144 bytes, under three per level for 100,000 levels, so a call frame per
  // level could not fit.
  ASSERT_TRUE(base::run_with_stack(256 << 10, [&] {
    unknown = f.s.unknown_tokens(root, {});
    unresolved = f.s.stamp_tokens(root, {});
  }));
  EXPECT_EQ(unknown, std::vector<std::string>{"nope"});
  EXPECT_EQ(unresolved, std::vector<std::string>{"nope"});
  EXPECT_EQ(at->opacity->value, 0.5);
}

}  // namespace
}  // namespace pelm::editor::session
