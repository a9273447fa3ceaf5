/*
 * Checks the slot operations on hand-built elements, then on random ones. The elements of table()
 * bind a differently named token at each place under test, so the slots and names listed for them
 * pin down both coverage and order. The tests after that trace single rules of rename, detach and
 * restamp with chosen numbers, with colors() turning a map into a resolver. The property test runs
 * the same operations on 300 seeded elements. The last test goes through a session and its hooks
 * instead of calling the functions directly.
 */
#include "editor/props/slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"

namespace pelm::editor::props {
namespace {

using doc::Bound;
using doc::Color;
using doc::ColorSpec;
using doc::Element;
using doc::ElementKind;
using doc::Id;
using doc::ds::TokenValue;
using session::NumKind;
using session::Slot;
using Strings = std::vector<std::string>;

// The callers that leave out the value look only at the token name, so any finite number would do
// for them.
Bound<double> b(std::string token, double v = 1) { return Bound<double>{v, std::move(token)}; }
// The default fallback differs from the token colours used below, so a result shows which of the
// two was kept: 10, 20, 30 is the fallback, while 1, 2, 3 is the token's value in the detach
// cases.
ColorSpec tok(std::string token, Color fallback = {10, 20, 30, 255}) {
  return ColorSpec::Token{std::move(token), fallback};
}
doc::Stop stop(ColorSpec c, std::optional<Bound<double>> o = std::nullopt) { return doc::Stop{std::move(c), std::move(o), {}}; }
// Binds both the colour and the opacity, so one call accounts for two slots and two names.
doc::EffectParams params(std::string color, std::string opacity) {
  doc::EffectParams p;
  p.color = tok(std::move(color));
  p.opacity = b(std::move(opacity), 0.5);
  return p;
}

// What a slot is: its case, and a number slot's kind.
std::string describe(Slot& s) {
  // Indexed by the numeric value of NumKind, so the order must be that of its enumerators, and a
  // fifth kind would need a name here or the lookup would run past the array.
  static const char* KINDS[] = {"Unit", "NonNegative", "Positive", "Free"};
  return std::visit(
      [&](auto& v) -> std::string {
        using S = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<S, Slot::Number>) return std::string("Number ") + KINDS[static_cast<int>(v.kind)];
        if constexpr (std::is_same_v<S, Slot::PaintColor>) return "PaintColor";
        if constexpr (std::is_same_v<S, Slot::EffectColor>) return "EffectColor";
        if constexpr (std::is_same_v<S, Slot::FontFamily>) return "FontFamily";
        if constexpr (std::is_same_v<S, Slot::FontWeight>) return "FontWeight";
        if constexpr (std::is_same_v<S, Slot::ImageOpacity>) return "ImageOpacity";
        // Reached by elimination, so a further slot case would also be reported as Typography
        // until it gets a branch of its own.
        return "Typography";
      },
      s.v);
}

// One element per part of the slot table.
std::vector<Element> table() {
  // The order here must agree entry by entry with want_slots and want_names in the first test. The
  // named-weight test also takes the text element by its index, 1.
  std::vector<Element> out;
  doc::AutoLayout al;
  al.gap = b("gap");
  al.cross_gap = b("cross");
  // The bottom side is a plain 3 and must give neither a slot nor a name. The corner radius of 2
  // and the stroke width of 1 further down check the same for their groups.
  al.padding = doc::Padding{b("pt"), b("pr"), Bound<double>{3}, b("pl")};
  Element frame(Id{1}, ElementKind::AutoLayout{al});
  frame.opacity = b("o", 0.5);
  frame.radius = doc::CornerRadius{doc::Radii::PerCorner{{b("r1"), Bound<double>{2}, b("r3"), b("r4")}}, {}};
  // The patch holds a gap and padding of its own, and its slots come after those of the layout
  // itself. The three padding sides left empty add nothing.
  doc::AutoLayoutPatch patch;
  patch.gap = b("patch.gap");
  patch.padding = doc::Padding{b("patch.top"), {}, {}, {}};
  frame.rare.mut().al_patch = patch;
  out.push_back(std::move(frame));

  doc::TextStyle st;
  st.family = Bound<std::string>{"Inter", std::string("ff")};
  st.size = b("fs", 16);
  // Reported as "w": the dollar marks the weight as a token and is not part of the token's name.
  st.weight = doc::Weight::Named{"$w"};
  st.line_height = doc::LineHeight::Multiplier{b("lh", 1.2)};
  st.letter_spacing = b("ls", 0);
  st.typography = "type.body";
  Element text(Id{2}, ElementKind::Text{st});
  doc::Span span;
  span.size = b("span.size", 12);
  span.family = Bound<std::string>{"Mono", std::string("span.family")};
  span.weight = doc::Weight::Numeric{Bound<uint16_t>{700, std::string("span.weight")}};
  span.paint = doc::Paint::Solid{tok("span.paint"), b("span.paint.o", 0.5)};
  span.opacity = b("span.o", 0.5);
  span.letter_spacing = b("span.ls", 0);
  text.spans.push_back(span);
  doc::Span plain;
  // Without a dollar this is a font weight slot that has no token name, which is why want_slots
  // has 38 entries and want_names 37.
  plain.weight = doc::Weight::Named{"bold"};
  text.spans.push_back(plain);
  out.push_back(std::move(text));

  Element rect(Id{3}, ElementKind::Rect{});
  doc::Paint::Linear lin;
  // The second stop has a plain colour and no opacity, so only the first adds slots.
  lin.stops = {stop(tok("stop.a"), b("stop.a.o", 0.5)), stop(ColorSpec::Hex{Color{}})};
  rect.fills.push_back(doc::FillLayer{{}, {}, lin, false, {}});
  doc::ImageFill img;
  // An image keeps its opacity and the token name in two separate fields rather than in one Bound,
  // and it is described as a slot case of its own.
  img.opacity = 0.5;
  img.opacity_token = "image.o";
  rect.fills.push_back(doc::FillLayer{{}, {}, doc::Paint::Image{img}, false, {}});
  // This shadow is a fill layer, so its slots come before those of the stroke, while the drop
  // shadow's come after them.
  rect.fills.push_back(doc::FillLayer{{}, {}, doc::Paint::InnerShadow{params("inner", "inner.o")}, false, {}});
  doc::StrokeLayer stroke;
  stroke.paint = doc::Paint::Solid{tok("stroke"), {}};
  stroke.width = doc::StrokeWidth::PerSide{{b("w.top"), b("w.right"), Bound<double>{1}, b("w.left")}};
  rect.strokes.push_back(stroke);
  rect.effects.push_back(doc::Effect::Shadow{params("shadow", "shadow.o")});
  // Adds no slot. The layer blur after it adds just its opacity, since its colour is unset.
  rect.effects.push_back(doc::Effect::ElementBlur{4});
  doc::Effect::LayerBlur blur;
  blur.params.opacity = b("blur.o", 0.3);
  rect.effects.push_back(blur);
  out.push_back(std::move(rect));

  doc::VectorNetwork net;
  net.region_fills.push_back({0, {doc::FillLayer{{}, {}, doc::Paint::Solid{tok("region"), {}}, false, {}}}});
  out.push_back(Element(Id{4}, ElementKind::Vector{net}));
  return out;
}

TEST(Slots, OneTableOfEverySlotKindInVisitingOrder) {
  // The empty comment lines separate the four elements of table(), with 11, 14, 12 and 1 entries.
  const Strings want_slots = {
      "Number Unit", "Number NonNegative", "Number NonNegative", "Number NonNegative", "Number Free",
      "Number Free", "Number NonNegative", "Number NonNegative", "Number NonNegative", "Number Free",
      "Number NonNegative",
      //
      "FontFamily", "Number Positive", "FontWeight", "Number NonNegative", "Number Free", "Typography",
      "Number Positive", "FontFamily", "FontWeight", "PaintColor", "Number Unit", "Number Unit", "Number Free",
      "FontWeight",
      //
      "PaintColor", "Number Unit", "ImageOpacity", "EffectColor", "Number Unit", "PaintColor",
      "Number NonNegative", "Number NonNegative", "Number NonNegative", "EffectColor", "Number Unit",
      "Number Unit",
      //
      "PaintColor"};
  const Strings want_names = {
      "o", "r1", "r3", "r4", "gap", "cross", "pt", "pr", "pl", "patch.gap", "patch.top",
      "ff", "fs", "w", "lh", "ls", "type.body", "span.size", "span.family", "span.weight", "span.paint",
      "span.paint.o", "span.o", "span.ls",
      "stop.a", "stop.a.o", "image.o", "inner", "inner.o", "stroke", "w.top", "w.right", "w.left", "shadow",
      "shadow.o", "blur.o", "region"};
  Strings slots, names;
  for (Element& el : table()) {
    visit(el, [&](Slot& s) { slots.push_back(describe(s)); });
    tokens_of(el, [&](std::string_view n) { names.emplace_back(n); });
    EXPECT_TRUE(has_tokens(el));
  }
  EXPECT_EQ(slots, want_slots);
  EXPECT_EQ(names, want_names);
  EXPECT_FALSE(has_tokens(Element(Id{9}, ElementKind::Rect{})));
}

TEST(Slots, ANamedWeightIsATokenOnlyWithItsDollar) {
  Element el = table()[1];
  // The callback gets the name without its dollar and answers without one; rename has to put it
  // back, so "w" ends up stored as "$weight.bold". A name with no answer stays as it is.
  rename(el, [](std::string_view n) -> std::optional<std::string> {
    if (n == "w") return "weight.bold";
    return std::nullopt;
  });
  // This reference is read again after the detach below, so the test counts on detach changing the
  // style in place.
  const auto& st = *el.kind.get_if<ElementKind::Text>()->style;
  EXPECT_EQ(st.weight->get_if<doc::Weight::Named>()->name, "$weight.bold");
  EXPECT_EQ(el.spans.at(1).weight->get_if<doc::Weight::Named>()->name, "bold");
  // Detaching makes it a number: the token's, else 400.
  detach(el, [](std::string_view) { return true; }, [](std::string_view n) -> std::optional<TokenValue> {
    // 1200.4 is above the range of font weights and has to come out as 1000. The other tokens do
    // not resolve, yet their slots must be unbound as well.
    if (n == "weight.bold") return TokenValue::Number{1200.4};
    return std::nullopt;
  });
  EXPECT_EQ(st.weight->get_if<doc::Weight::Numeric>()->weight, (Bound<uint16_t>{1000}));
  EXPECT_FALSE(has_tokens(el));
}

TokenResolve colors(std::map<std::string, TokenValue> m) {
  // The resolver owns the map, so it can outlive the call that built it. The name is copied into a
  // string because a std::map with its default ordering cannot be searched by a string_view.
  return [m = std::move(m)](std::string_view n) -> std::optional<TokenValue> {
    auto it = m.find(std::string(n));
    return it == m.end() ? std::nullopt : std::optional(it->second);
  };
}

TEST(Slots, DetachMovesTransparencyBackOnlyWhereItIsExact) {
  // Alpha 51 is 0.2, so opacity 0.1 splits exactly into alpha 51 and opacity 0.5. Alpha 102 is
  // 0.4, which leaves an opacity of 1, expected as no opacity at all. Alpha 128 is about 0.502,
  // and 0.5 divided by it gives about 0.996; that is not an exact split, so the colour stays
  // opaque and the opacity stays 0.5.
  struct Case {
    uint8_t alpha;
    double opacity;
    Color want;
    std::optional<double> want_opacity;
  } cases[] = {
      {51, 0.1, Color{10, 20, 30, 51}, 0.5},
      {128, 0.5, Color{10, 20, 30, 255}, 0.5},
      {102, 0.4, Color{10, 20, 30, 102}, std::nullopt},
  };
  for (const Case& c : cases) {
    ColorSpec spec = tok("brand");
    std::optional<Bound<double>> opacity = Bound<double>{c.opacity};
    detach_color(spec, opacity, [](std::string_view) { return true; },
                 colors({{"brand", TokenValue::Color{Color{1, 2, 3, c.alpha}}}}));
    EXPECT_EQ(spec, ColorSpec{ColorSpec::Hex{c.want}}) << int(c.alpha);
    EXPECT_EQ(opacity ? std::optional(opacity->value) : std::nullopt, c.want_opacity) << int(c.alpha);
  }
  // Without a fallback the resolved colour is kept; without either, opaque black.
  ColorSpec bare = ColorSpec::Token{"x", std::nullopt};
  std::optional<Bound<double>> none;
  detach_color(bare, none, [](std::string_view) { return true; }, colors({}));
  const ColorSpec black = ColorSpec::Hex{Color{0, 0, 0, 255}};
  EXPECT_EQ(bare, black);
}

TEST(Slots, RestampRows) {
  // A colour from alpha 255 to 128 under opacity 0.8.
  ColorSpec spec = tok("brand", Color{1, 2, 3, 255});
  // The new alpha goes into the opacity: 0.8 times 128/255 is about 0.4016, and exactly 0.4 is
  // expected, so the result is rounded. The fallback takes the new red, green and blue but keeps
  // alpha 255.
  std::optional<Bound<double>> opacity = Bound<double>{0.8};
  restamp_color(spec, opacity, colors({{"brand", TokenValue::Color{Color{9, 9, 9, 128}}}}),
                colors({{"brand", TokenValue::Color{Color{1, 2, 3, 255}}}}));
  EXPECT_EQ(spec, ColorSpec{tok("brand", Color{9, 9, 9, 255})});
  EXPECT_EQ(opacity->value, 0.4);

  // A Positive slot restamped with 0 stores 0.0001; NaN values are left for stamping.
  doc::TextStyle st;
  st.size = b("size", 16);
  st.letter_spacing = Bound<double>{doc::TOKEN_ONLY, std::string("ls")};
  Element el(Id{1}, ElementKind::Text{st});
  // The old resolver knows no token, so a number slot has to take its new value without its old
  // one being known. The letter spacing stays NaN although its token resolves to 2.
  restamp(el, colors({{"size", TokenValue::Number{0}}, {"ls", TokenValue::Number{2}}}), colors({}));
  const auto& out = *el.kind.get_if<ElementKind::Text>()->style;
  EXPECT_EQ(out.size->value, 0.0001);
  EXPECT_TRUE(std::isnan(out.letter_spacing->value));
}

TEST(Slots, TypographyLeavesWhatTheUserChanged) {
  const auto record = [](double size, double spacing, std::string family) {
    return TokenValue::Record{{{"fontFamily", TokenValue::Text{std::move(family)}},
                               {"fontSize", TokenValue::Number{size}},
                               {"letterSpacing", TokenValue::Number{spacing}},
                               {"fontWeight", TokenValue::Number{400}}}};
  };
  doc::TextStyle st;
  st.typography = "type.body";
  st.family = Bound<std::string>{"Inter"};
  st.size = Bound<double>{20};            // changed after binding (the token said 16)
  st.letter_spacing = Bound<double>{0.5};  // still the token's
  st.weight = doc::Weight::Numeric{Bound<uint16_t>{400}};
  Element el(Id{1}, ElementKind::Text{st});
  // Each field is compared with the old record. Spacing 0.5 and family Inter match it and take
  // 1.25 and Roboto, while size 20 differs from the old 16 and is kept.
  restamp(el, colors({{"type.body", record(18, 1.25, "Roboto")}}),
          colors({{"type.body", record(16, 0.5, "Inter")}}));
  const auto& out = *el.kind.get_if<ElementKind::Text>()->style;
  EXPECT_EQ(out.size->value, 20);
  EXPECT_EQ(out.letter_spacing->value, 1.25);
  EXPECT_EQ(out.family->value, "Roboto");
  EXPECT_EQ(out.weight->get_if<doc::Weight::Numeric>()->weight.value, 400);
}

// ---- Properties on random bound elements ----

struct Random {
  // The sequence of draws depends on the seed alone, which is why the failure messages below print
  // the seed.
  std::mt19937_64 rng;
  explicit Random(uint64_t seed) : rng(seed) {}
  uint64_t below(uint64_t n) { return rng() % n; }
  // With only six names, slots of one element often share a token.
  std::string token() { return "t" + std::to_string(below(6)); }
  double opacity() { return static_cast<double>(below(101)) / 100; }
};

Element random_element(Random& r, uint64_t id) {
  // Each paint colour made here is a token with a fallback. effective_alphas and the loop over the
  // detached fills depend on that.
  Element el(Id{id}, ElementKind::Rect{});
  if (r.below(2)) el.opacity = b(r.token(), r.opacity());
  if (r.below(2)) el.radius = doc::CornerRadius{doc::Radii::Uniform{b(r.token(), 4)}, {}};
  for (uint64_t i = r.below(3); i-- > 0;) {
    std::optional<Bound<double>> o;
    if (r.below(2)) o = Bound<double>{r.opacity()};
    el.fills.push_back(doc::FillLayer{{}, {}, doc::Paint::Solid{tok(r.token()), o}, false, {}});
  }
  if (r.below(2)) {
    doc::Paint::Linear lin;
    lin.stops = {stop(tok(r.token()), Bound<double>{r.opacity()}), stop(tok(r.token()))};
    el.fills.push_back(doc::FillLayer{{}, {}, lin, false, {}});
  }
  if (r.below(2)) el.effects.push_back(doc::Effect::Shadow{params(r.token(), r.token())});
  return el;
}

std::map<std::string, TokenValue> random_values(Random& r) {
  std::map<std::string, TokenValue> m;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "t" + std::to_string(i);
    if (r.below(4) == 0) continue;  // some do not resolve
    // The type is drawn without regard to where the name is bound, so colour slots also meet
    // number tokens and the other way round.
    if (r.below(2)) m.emplace(name, TokenValue::Color{Color{uint8_t(r.below(256)), 7, 9, uint8_t(r.below(256))}});
    else m.emplace(name, TokenValue::Number{r.opacity()});
  }
  return m;
}

// A paint colour's effective alpha (its colour's alpha times its opacity), per slot.
std::vector<double> effective_alphas(Element& el) {
  std::vector<double> out;
  visit(el, [&](Slot& s) {
    // Effect colours are a different slot case and are passed over. Only bound colours are
    // visited, so the token pointer below is not null.
    auto* p = std::get_if<Slot::PaintColor>(&s.v);
    if (!p) return;
    const auto* t = p->color->get_if<ColorSpec::Token>();
    // An opacity that is absent or not finite counts as 1.
    const double o = *p->opacity && std::isfinite((*p->opacity)->value) ? (*p->opacity)->value : 1;
    out.push_back(t->fallback->a / 255.0 * o);
  });
  return out;
}

TEST(SlotProperties, RenameDetachAndRestampOnRandomElements) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    Random r(seed);
    const Element el = random_element(r, seed);
    const TokenResolve values = colors(random_values(r));

    Element renamed = el;
    rename(renamed, [](std::string_view n) { return std::optional("fresh." + std::string(n)); });
    Strings names;
    tokens_of(renamed, [&](std::string_view n) { names.emplace_back(n); });
    for (const std::string& n : names) EXPECT_TRUE(n.starts_with("fresh.")) << seed;
    // Cuts off the six characters of "fresh." again. The element must then equal the one it
    // started from, so rename may change nothing but names.
    rename(renamed, [](std::string_view n) { return std::optional(std::string(n.substr(6))); });
    EXPECT_EQ(renamed, el) << seed;

    Element once = el;
    // The first call may still bring the random starting values in line with their tokens; the
    // second has nothing left to do and must change nothing.
    restamp(once, values, values);
    Element twice = once;
    restamp(twice, values, values);
    EXPECT_EQ(twice, once) << seed;

    // Stamped and then detached, every paint shows the same colour within one 8-bit step.
    Element stamped = once;
    const std::vector<double> before = effective_alphas(stamped);
    Element detached = stamped;
    detach(detached, [](std::string_view) { return true; }, values);
    EXPECT_FALSE(has_tokens(detached)) << seed;
    size_t i = 0;
    for (const doc::FillLayer& f : detached.fills) {
      const auto* solid = f.paint.get_if<doc::Paint::Solid>();
      if (!solid) {
        // The index follows the entries of before, one for each bound paint colour. Both stops of
        // the gradient are bound, so it has to move on by two even though they are not checked
        // here.
        i += f.paint.get_if<doc::Paint::Linear>()->stops.size();
        continue;
      }
      const double o = solid->opacity ? solid->opacity->value : 1;
      const double after = solid->color.get_if<ColorSpec::Hex>()->color.a / 255.0 * o;
      EXPECT_LE(std::fabs(after - before[i]) * 255, 1.0) << seed;
      ++i;
    }
  }
}

}  // namespace
}  // namespace pelm::editor::props


namespace pelm::editor::props {
namespace {

TEST(SlotHooks, TheCommandSetInstallsTheRealSlotsSoStampingReachesEverySlot) {
  auto hooks = command::with_commands(session::Hooks{});
  ASSERT_TRUE(hooks->visit_slots && hooks->tokens_of && hooks->apply_typography);
  auto s = session::Session::open(doc::Document{}, std::make_shared<doc::layout::testing::FakeMeasurer>(), hooks);
  s.design_systems = *session::DesignSystems{}.with_files({{"default", "stroke.width.thick: 3\n"}});
  // A per-side stroke width, which only the real slot table knows.
  Element el(Id{1}, ElementKind::Rect{});
  doc::StrokeLayer stroke;
  // This side holds no number yet, so the 3 expected below can only come from stamping through the
  // slot visitor.
  stroke.width = doc::StrokeWidth::PerSide{{Bound<double>{doc::TOKEN_ONLY, std::string("stroke.width.thick")},
                                            Bound<double>{1}, Bound<double>{1}, Bound<double>{1}}};
  el.strokes.push_back(stroke);
  EXPECT_TRUE(s.stamp_tokens(el, {}).empty());
  EXPECT_EQ(el.strokes.at(0).width.get_if<doc::StrokeWidth::PerSide>()->sides[0].value, 3);
  Strings names;
  // The three plain sides have no token, so exactly one name is expected. The hook hands out a
  // std::string, where props::tokens_of hands out a view.
  hooks->tokens_of(el, [&](const std::string& n) { names.push_back(n); });
  EXPECT_EQ(names, Strings{"stroke.width.thick"});
}

}  // namespace
}  // namespace pelm::editor::props
