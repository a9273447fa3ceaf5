/*
 * Runs paint, effect, region-fill and property commands against one small page and checks the
 * resulting element stacks. Most cases go through a shared runner that applies one command to a
 * fresh page, checks the outcome, then compares printed pages across undo, redo and a parse.
 * Refused commands go through a second helper, which compares the error text and the untouched
 * print. Further tests call the addressing functions directly, stretch stacks past the 16-bit
 * index range, and apply long random command sequences to look for reused ids. Expected values
 * depend on the page's element numbers and layer order, so a change to the page affects many
 * cases.
 */
#include "editor/command/edits.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "editor/command/stack_address.h"
#include "editor/command/testing/fixture.h"
#include "editor/command/testing/sequence.h"
#include "editor/props/read.h"
#include "editor/props/stacks.h"

namespace pelm::editor::command {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using props::EffectKind;
using props::EffectSlot;
using props::PaintStack;
using props::Regions;
using testing::Fixture;
using P = doc::Paint;
using RegionEntries = std::vector<std::pair<uint32_t, std::vector<doc::FillLayer>>>;

constexpr doc::Color RED{255, 0, 0, 255};
constexpr doc::Color BLUE{0, 0, 255, 255};
constexpr doc::Color GREEN{0, 255, 0, 255};
// Black, white and grey are the colors the edits pick when no paint is given: black for the text
// fill and for strokes, white for a frame, grey for a rectangle. They are expected results, while
// red, blue and green are mostly inputs.
constexpr doc::Color BLACK{0, 0, 0, 255};
constexpr doc::Color WHITE{255, 255, 255, 255};
constexpr doc::Color GREY{217, 217, 217, 255};

// An omitted opacity stays unset instead of becoming 1, so solid(BLACK) and solid(BLACK, 0.2) are
// different expected values.
P solid(doc::Color c, std::optional<double> opacity = std::nullopt) {
  return P::Solid{doc::ColorSpec::Hex{c}, opacity ? std::optional(doc::Bound<double>{*opacity}) : std::nullopt};
}
doc::FillLayer layer(P paint, std::optional<Id> id = std::nullopt) {
  return doc::FillLayer{id, std::nullopt, std::move(paint), false, std::nullopt};
}
// Every field stays optional because an unset value and zero are told apart later: a shadow turned
// into a glow must end with x unset, not with x at 0.
doc::EffectParams params(std::optional<double> x, std::optional<double> y, std::optional<double> blur,
                         std::optional<Id> id = std::nullopt) {
  doc::EffectParams p;
  p.x = x;
  p.y = y;
  p.blur = blur;
  p.id = id;
  return p;
}
Element rect(uint64_t id, std::vector<doc::FillLayer> fills = {}) {
  Element e(Id{id}, ElementKind::Rect{});
  e.fills = std::move(fills);
  return e;
}
// A triangle with `regions` closed regions (each the same loop) and the given region fills.
Element vector(uint64_t id, uint32_t regions, RegionEntries fills = {}) {
  doc::VectorNetwork n;
  // Region fills are addressed through the region list alone, so one triangle of three nodes and
  // three edges is enough shape for any region count.
  n.nodes = {doc::VNode{0, 0, 0, {}, {}}, doc::VNode{1, 10, 0, {}, {}}, doc::VNode{2, 0, 10, {}, {}}};
  n.edges = {doc::VEdge{0, 0, 1}, doc::VEdge{1, 1, 2}, doc::VEdge{2, 2, 0}};
  for (uint32_t i = 0; i < regions; ++i) n.regions.push_back({{{0, true}, {1, true}, {2, true}}, false});
  n.region_fills = std::move(fills);
  // The fills are stored as given, in the caller's order and including entries with no layers; the
  // last region-fill check relies on such an empty entry surviving here.
  return Element(Id{id}, ElementKind::Vector{n});
}

// 1 rect, 2 frame, 3 text, 4 rect [blur], 5 rect [inner shadow], 6 and 7 rects [red], 8 group
// with rect 9, 10 line, 11 rect [A, inner shadow, B, inner glow], 12 vector (2 regions, entry 1
// red), 13 vector (5 regions), 14 rect [red, blue, green], 15 rect [blur, red], 16 rect with a red
// drop shadow (x 2, y 6, blur 10) with a parameter id, 17 rect with a layer blur without radius,
// 18 rect [red, inner glow, inner shadow] (same effects as 11, other positions).
doc::Document page() {
  // Index 0 of a fill list is the bottom layer. Roots are appended in id order, so root position
  // is id minus one (the text, id 3, is roots[2]), except that rect 9 lives inside group 8 and
  // shifts the later ones by one more.
  doc::Document d;
  d.roots.push_back(rect(1));
  d.roots.emplace_back(Id{2}, ElementKind::Frame{});
  d.roots.emplace_back(Id{3}, ElementKind::Text{doc::TextStyle{.content = "hi"}});
  d.roots.push_back(rect(4, {layer(P::BackgroundBlur{4})}));
  d.roots.push_back(rect(5, {layer(P::InnerShadow{params(0.0, 4.0, 4.0)})}));
  // Rects 6 and 7 carry the same red paint under different layer ids, which lets a case show that
  // ids do not count when two stacks are compared.
  d.roots.push_back(rect(6, {layer(solid(RED), Id{0x60})}));
  d.roots.push_back(rect(7, {layer(solid(RED), Id{0x70})}));
  Element group(Id{8}, ElementKind::Group{});
  group.children.push_back(rect(9));
  d.roots.push_back(std::move(group));
  d.roots.emplace_back(Id{10}, ElementKind::Line{});
  // Fills and inner effects share one list here: the fills are stored at 0 and 2, the inner
  // effects at 1 and 3. Inner effect row 1 is therefore stored index 3.
  d.roots.push_back(rect(11, {layer(solid(RED)), layer(P::InnerShadow{params(1.0, 1.0, 1.0)}), layer(solid(BLUE)),
                              layer(P::InnerGlow{params(std::nullopt, std::nullopt, 8.0)})}));
  d.roots.push_back(vector(12, 2, {{1, {layer(solid(RED), Id{0x120})}}}));
  d.roots.push_back(vector(13, 5));
  d.roots.push_back(rect(14, {layer(solid(RED)), layer(solid(BLUE)), layer(solid(GREEN))}));
  // The blur takes stored index 0, so the red fill is fill row 0 but stored index 1. Paired with
  // rect 6, where row 0 is index 0, it shows whether a command follows rows or raw indices.
  d.roots.push_back(rect(15, {layer(P::BackgroundBlur{4}), layer(solid(RED))}));
  Element shadowed = rect(16);
  doc::EffectParams sp = params(2.0, 6.0, 10.0, Id{0x160});
  sp.color = doc::ColorSpec::Hex{RED};
  shadowed.effects.push_back(doc::Effect::Shadow{sp});
  d.roots.push_back(std::move(shadowed));
  Element blurred = rect(17);
  blurred.effects.push_back(doc::Effect::LayerBlur{std::nullopt, {}});
  d.roots.push_back(std::move(blurred));
  // The inner effects sit at stored indices 0 and 2 around a fill, so row 1 is index 2 here but
  // index 3 on rect 11, although the effects themselves are equal.
  d.roots.push_back(rect(18, {layer(P::InnerShadow{params(1.0, 1.0, 1.0)}), layer(solid(GREEN)),
                              layer(P::InnerGlow{params(std::nullopt, std::nullopt, 8.0)})}));
  return d;
}

const PaintStack FILLS{PaintStack::Fills{}};
const PaintStack STROKES{PaintStack::Strokes{}};
// The number counts regions from 1: region(1) and region(2) both exist on vector 12, which has two
// regions, and region(0) is refused.
PaintStack region(uint16_t n) { return PaintStack{Regions{Regions::One{n}}}; }
const PaintStack ALL_REGIONS{Regions{Regions::All{}}};
// The first member selects the list: 1 for the inner effects stored among the fills, 0 for the
// element's own effect list. For inner slots the index is the position in the whole fill list, so
// inner(3) on rect 11 is its glow.
EffectSlot inner(uint16_t i) { return EffectSlot{1, i}; }
EffectSlot outer(uint16_t i) { return EffectSlot{0, i}; }

// Copies the paints alone, bottom layer first, so comparisons ignore layer ids and visibility. The
// id must exist on the page, since the lookup result is dereferenced unchecked.
std::vector<P> paints(const Fixture& f, uint64_t id) {
  std::vector<P> out;
  for (const auto& l : f.find(Id{id})->fills) out.push_back(l.paint);
  return out;
}
// The id must name a vector with a network. The result refers into the fixture's document, so read
// it before running another command.
const RegionEntries& entries(const Fixture& f, uint64_t id) {
  return f.find(Id{id})->kind.get_if<ElementKind::Vector>()->network->region_fills;
}

// The check receives the fixture after the command and before undo, and the name labels whatever
// fails inside the case.
struct Case {
  std::string name;
  Command c;
  std::function<void(const Fixture&)> check;
};

// Runs each case on a fresh page: the check holds, undo prints the page exactly as before and redo
// exactly as after, and the result reads back to the same print.
void run(const std::vector<Case>& cases) {
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f(page());
    // The printed page stands in for the whole document, so a stray edit to an element the check
    // does not look at still has to be undone and redone correctly.
    const std::string before = f.print();
    auto r = f.run(k.c);
    // A refusal here returns from the whole runner, so the remaining cases in the list do not run.
    ASSERT_TRUE(r.has_value()) << r.error().message();
    k.check(f);
    const std::string after = f.print();
    // With an equal print there is no visible change for undo and redo to reverse, so the case
    // ends here.
    if (after == before) continue;
    // A single undo must restore the page even when the command edited several targets, so one
    // command has to be one history step.
    ASSERT_TRUE(f.s.undo().has_value());
    EXPECT_EQ(f.print(), before);
    ASSERT_TRUE(f.s.redo().has_value());
    EXPECT_EQ(f.print(), after);
    // Printing the parsed text again must give the same text, which catches a result that can be
    // written but is read back differently, such as a lost empty fill.
    auto reread = doc::bl::parse(after);
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(doc::bl::print(*reread), after);
  }
}

void unchanged(const Fixture&) {}

TEST(PaintEdits, AddPaint) {
  run({
      {"grey on a bare rectangle", AddPaint{std::nullopt, {Id{1}}, FILLS},
       [](const Fixture& f) { EXPECT_EQ(paints(f, 1), std::vector<P>{solid(GREY)}); }},
      {"white on a frame", AddPaint{std::nullopt, {Id{2}}, FILLS},
       [](const Fixture& f) { EXPECT_EQ(paints(f, 2), std::vector<P>{solid(WHITE)}); }},
      {"text materializes black first", AddPaint{std::nullopt, {Id{3}}, FILLS},
       [](const Fixture& f) { EXPECT_EQ(paints(f, 3), (std::vector<P>{solid(BLACK), solid(BLACK, 0.2)})); }},
      {"above a background blur", AddPaint{std::nullopt, {Id{4}}, FILLS},
       [](const Fixture& f) { EXPECT_EQ(paints(f, 4)[1], solid(GREY)); }},
      {"below an inner shadow", AddPaint{std::nullopt, {Id{5}}, FILLS},
       [](const Fixture& f) { EXPECT_EQ(paints(f, 5)[0], solid(GREY)); }},
      {"shared red gets black 0.2 above", AddPaint{std::nullopt, {Id{6}, Id{7}}, FILLS},
       [](const Fixture& f) {
         for (uint64_t id : {6, 7}) EXPECT_EQ(paints(f, id), (std::vector<P>{solid(RED), solid(BLACK, 0.2)}));
       }},
      {"mixed fills are replaced, inner effects stay", AddPaint{std::nullopt, {Id{6}, Id{11}}, FILLS},
       [](const Fixture& f) {
         // The stacks of 6 and 11 differ, so the solid fills give way to a single grey instead of
         // gaining a layer on top. On 11 the four layers lose two fills and gain one, which leaves
         // three.
         EXPECT_EQ(paints(f, 6), std::vector<P>{solid(GREY)});
         const auto p = paints(f, 11);
         ASSERT_EQ(p.size(), 3u);
         EXPECT_EQ(p[0], solid(GREY));
         EXPECT_TRUE(p[1].is<P::InnerShadow>());
         EXPECT_TRUE(p[2].is<P::InnerGlow>());
       }},
      {"a given paint", AddPaint{solid(BLUE), {Id{1}}, FILLS},
       [](const Fixture& f) { EXPECT_EQ(paints(f, 1), std::vector<P>{solid(BLUE)}); }},
      {"a group changes nothing", AddPaint{std::nullopt, {Id{8}}, FILLS}, unchanged},
      {"strokes by kind", AddPaint{std::nullopt, {Id{10}, Id{3}, Id{2}, Id{10}}, STROKES},
       [](const Fixture& f) {
         // The line is listed twice among the targets yet must end with one stroke, so repeated
         // ids are merged before the edit.
         const auto& line = f.find(Id{10})->strokes;
         ASSERT_EQ(line.size(), 1u);
         // The default position depends on the kind: unset on a line, outside on text, inside on a
         // frame.
         EXPECT_EQ(line[0].pos, std::nullopt);
         EXPECT_EQ(line[0].paint, solid(BLACK));
         EXPECT_EQ(line[0].width, doc::StrokeWidth{doc::StrokeWidth::Uniform{doc::Bound<double>{1}}});
         EXPECT_EQ(f.find(Id{3})->strokes.at(0).pos, doc::StrokePos::Outside);
         EXPECT_EQ(f.find(Id{2})->strokes.at(0).pos, doc::StrokePos::Inside);
       }},
  });
}

TEST(PaintEdits, SetMoveRemoveDuplicate) {
  run({
      {"set follows the row past a blur", SetPaint{solid(GREEN), {Id{6}, Id{15}}, 0, FILLS},
       [](const Fixture& f) {
         // Index 0 is read on the first target, rect 6, as fill row 0. On rect 15 that row is
         // stored at index 1, above the blur, so the green must land there and not replace the
         // blur.
         EXPECT_EQ(paints(f, 6), std::vector<P>{solid(GREEN)});
         EXPECT_EQ(paints(f, 15)[1], solid(GREEN));
         // Setting a paint replaces the paint inside the layer; the layer keeps its identity, here
         // id 0x60.
         EXPECT_EQ(f.find(Id{6})->fills[0].id, Id{0x60});
       }},
      {"set on the implied text fill", SetPaint{solid(GREEN), {Id{3}}, 0, FILLS},
       [](const Fixture& f) { EXPECT_EQ(paints(f, 3), std::vector<P>{solid(GREEN)}); }},
      {"kind to linear", SetPaintKind{{Id{6}}, 0, FILLS, 1},
       [](const Fixture& f) { EXPECT_TRUE(paints(f, 6)[0].is<P::Linear>()); }},
      {"move top to bottom", MovePaint{{Id{14}}, 2, 0, FILLS},
       [](const Fixture& f) { EXPECT_EQ(paints(f, 14), (std::vector<P>{solid(GREEN), solid(RED), solid(BLUE)})); }},
      {"move to the length moves nothing", MovePaint{{Id{14}}, 0, 3, FILLS}, unchanged},
      {"move from equal to to", MovePaint{{Id{14}}, 1, 1, FILLS}, unchanged},
      {"remove where the index exists", RemovePaint{{Id{14}, Id{6}}, 2, FILLS},
       [](const Fixture& f) {
         // The first target has three fills, so index 2 is valid there and one goes. Rect 6 has
         // only one fill and is passed over without failing the command.
         EXPECT_EQ(paints(f, 14).size(), 2u);
         EXPECT_EQ(paints(f, 6).size(), 1u);
       }},
      {"remove the implied text fill", RemovePaint{{Id{3}}, 0, FILLS},
       [](const Fixture& f) {
         // A text with no stored fill normally counts as having an implied black one. After
         // removing it the list is empty as well, so the two states must be told apart by
         // something other than the list's length.
         EXPECT_TRUE(f.find(Id{3})->fills.empty());
         EXPECT_FALSE(props::has_implied_fill(*f.find(Id{3})));
         EXPECT_EQ(f.print().find("#000000"), std::string::npos);
       }},
      {"remove the only fill of a rectangle", RemovePaint{{Id{6}}, 0, FILLS},
       [](const Fixture& f) { EXPECT_TRUE(f.find(Id{6})->fills.empty()); }},
      {"duplicate without id and with id", DuplicatePaint{{Id{14}, Id{6}}, 0, FILLS},
       [](const Fixture& f) {
         // The copy goes directly above its source: red at 0 yields a second red at 1 and pushes
         // blue to 2 and green to 3.
         EXPECT_EQ(paints(f, 14), (std::vector<P>{solid(RED), solid(RED), solid(BLUE), solid(GREEN)}));
         // A source layer without an id gives a copy without one; only a source with an id makes
         // the copy need a fresh one, as on rect 6.
         EXPECT_EQ(f.find(Id{14})->fills[1].id, std::nullopt);
         const auto& six = f.find(Id{6})->fills;
         ASSERT_EQ(six.size(), 2u);
         ASSERT_TRUE(six[1].id.has_value());
         EXPECT_NE(six[1].id, Id{0x60});
       }},
  });
}

// A text whose last fill went away keeps an explicitly empty fill through print and parse.
TEST(PaintEdits, TextKeepsAnEmptyFill) {
  Fixture f(page());
  // The implied black is written out first, so the text now holds black at 0 and the added layer
  // at 1. Removing index 1 and then 0 keeps both indices valid.
  ASSERT_TRUE(f.run(AddPaint{std::nullopt, {Id{3}}, FILLS}));
  ASSERT_TRUE(f.run(RemovePaint{{Id{3}}, 1, FILLS}));
  ASSERT_TRUE(f.run(RemovePaint{{Id{3}}, 0, FILLS}));
  auto reread = doc::bl::parse(f.print());
  ASSERT_TRUE(reread);
  const Element& t = reread->roots[2];
  EXPECT_TRUE(t.fills.empty());
  EXPECT_FALSE(props::has_implied_fill(t));
}

// The print is compared as well as the message, because a command could return the right error
// after already editing an earlier target.
void expect_refused(const Command& c, std::string_view message) {
  Fixture f(page());
  const std::string before = f.print();
  auto r = f.run(c);
  ASSERT_FALSE(r.has_value()) << message;
  EXPECT_EQ(r.error().message(), message);
  EXPECT_EQ(f.print(), before);
}

// Several cases put a usable target before the bad one, such as rect 1 before 0xDEAD, so an edit
// made while checks are still running would show up in the print.
TEST(StackEdits, RefusalsChangeNoTarget) {
  const std::string kind = "that paint kind without a source is not available here";
  // Region 6 is refused because vectors 12 and 13 have two and five regions. The refusal needs
  // every listed vector to lack the region: region 3 on the same pair is accepted elsewhere, since
  // 13 has it.
  const std::string region_text = "a region the vector does not have is not available here";
  const struct {
    Command c;
    std::string message;
  } cases[] = {
      {SetPaintKind{{Id{6}, Id{14}}, 0, FILLS, 5}, kind},
      {SetPaintKind{{Id{12}}, 0, region(1), 6}, kind},
      {AddPaint{std::nullopt, {Id{1}, Id{0xDEAD}}, FILLS}, "no element 000000000000dead"},
      {AddEffect{{Id{1}, Id{0xBEEF}}, 0}, "no element 000000000000beef"},
      {RemoveEffect{{Id{0xBEEF}}, outer(0)}, "no element 000000000000beef"},
      {SetProp{{Id{6}, Id{0xBEEF}}, props::Value::Flag{false}, props::PropPath::fill(0, props::PaintField::of(props::PaintCode::Visible))},
       "no element 000000000000beef"},
      {MoveEffect{{Id{11}}, inner(1), outer(0)}, "moving an effect between the outer and the inner effects is not available here"},
      {AddPaint{std::nullopt, {Id{12}}, region(0)}, region_text},
      {AddPaint{std::nullopt, {Id{12}, Id{13}}, region(6)}, region_text},
      {RemovePaint{{Id{12}}, 0, region(3)}, region_text},
  };
  for (const auto& c : cases) expect_refused(c.c, c.message);
}

TEST(EffectEdits, AddRemoveMoveDuplicateConvert) {
  run({
      {"drop shadow on a rectangle", AddEffect{{Id{1}}, 0},
       [](const Fixture& f) {
         const auto& fx = f.find(Id{1})->effects;
         ASSERT_EQ(fx.size(), 1u);
         const auto& p = fx[0].get_if<doc::Effect::Shadow>()->params;
         // A new drop shadow starts 4 down with blur 4 and opacity 0.25, and it gets a parameter
         // id even though the command supplies none.
         EXPECT_EQ(p.y, 4.0);
         EXPECT_EQ(p.blur, 4.0);
         EXPECT_EQ(p.opacity->value, 0.25);
         EXPECT_TRUE(p.id.has_value());
       }},
      {"background blur at the bottom", AddEffect{{Id{14}}, 3},
       [](const Fixture& f) { EXPECT_TRUE(paints(f, 14)[0].is<P::BackgroundBlur>()); }},
      {"inner shadow on top", AddEffect{{Id{14}}, 1},
       [](const Fixture& f) { EXPECT_TRUE(paints(f, 14)[3].is<P::InnerShadow>()); }},
      {"inner kinds skip groups and lines", AddEffect{{Id{8}, Id{10}}, 5}, unchanged},
      {"drop shadow on a line", AddEffect{{Id{10}}, 0}, [](const Fixture& f) { EXPECT_EQ(f.find(Id{10})->effects.size(), 1u); }},
      {"mixed effects are replaced", AddEffect{{Id{11}, Id{16}}, 4},
       [](const Fixture& f) {
         // Rect 11 has inner effects and rect 16 an outer shadow, so the targets count as mixed.
         // Both kinds are cleared, from the fills and from the effect list, before each element
         // gets one outer glow; the solid fills stay.
         EXPECT_EQ(paints(f, 11), (std::vector<P>{solid(RED), solid(BLUE)}));
         ASSERT_EQ(f.find(Id{16})->effects.size(), 1u);
         EXPECT_TRUE(f.find(Id{16})->effects[0].is<doc::Effect::OuterGlow>());
         EXPECT_TRUE(f.find(Id{11})->effects[0].is<doc::Effect::OuterGlow>());
       }},
      {"inner glow on text lands above its black fill", AddEffect{{Id{3}}, 5},
       [](const Fixture& f) {
         const auto p = paints(f, 3);
         // The text stores no fill, so its implied black has to be written out before the glow is
         // added. Otherwise the glow would be the only layer and the text would lose its visible
         // color.
         ASSERT_EQ(p.size(), 2u);
         EXPECT_EQ(p[0], solid(BLACK));
         EXPECT_TRUE(p[1].is<P::InnerGlow>());
       }},
      {"inner effects swap among the fills", MoveEffect{{Id{11}}, inner(3), inner(1)},
       [](const Fixture& f) {
         const auto p = paints(f, 11);
         // Only the inner effects trade places, at indices 1 and 3. Red and blue keep indices 0
         // and 2, so reordering effects does not disturb the paint order.
         EXPECT_EQ(p[0], solid(RED));
         EXPECT_TRUE(p[1].is<P::InnerGlow>());
         EXPECT_EQ(p[2], solid(BLUE));
         EXPECT_TRUE(p[3].is<P::InnerShadow>());
       }},
      {"the same inner row on other positions", RemoveEffect{{Id{11}, Id{18}}, inner(3)},
       [](const Fixture& f) {
         // Index 3 on rect 11 is the second inner effect, the glow. The same row on rect 18 is
         // index 2, so its glow goes too and the inner shadow at 0 remains above nothing but below
         // the green fill.
         EXPECT_EQ(paints(f, 11).size(), 3u);
         EXPECT_EQ(paints(f, 18).size(), 2u);
         EXPECT_TRUE(paints(f, 18)[0].is<P::InnerShadow>());
       }},
      {"removing the only inner shadow", RemoveEffect{{Id{5}}, inner(0)},
       [](const Fixture& f) { EXPECT_TRUE(f.find(Id{5})->fills.empty()); }},
      {"a fill slot is not an effect", RemoveEffect{{Id{11}}, inner(0)}, unchanged},
      {"duplicate a shadow", DuplicateEffect{{Id{16}}, outer(0)},
       [](const Fixture& f) {
         const auto& fx = f.find(Id{16})->effects;
         ASSERT_EQ(fx.size(), 2u);
         // The source keeps its parameter id and its place, while the copy behind it gets a new id
         // with the other values carried over.
         EXPECT_EQ(fx[0].get_if<doc::Effect::Shadow>()->params.id, Id{0x160});
         const auto& copy = fx[1].get_if<doc::Effect::Shadow>()->params;
         ASSERT_TRUE(copy.id.has_value());
         EXPECT_NE(copy.id, Id{0x160});
         EXPECT_EQ(copy.blur, 10.0);
       }},
      {"drop shadow to inner shadow", SetEffectKind{{Id{16}}, outer(0), 1},
       [](const Fixture& f) {
         // Changing from an outer to an inner kind moves the effect between lists: it leaves the
         // effects and appears among the fills with its offsets, blur and color intact.
         EXPECT_TRUE(f.find(Id{16})->effects.empty());
         const auto p = paints(f, 16);
         ASSERT_EQ(p.size(), 1u);
         const auto& ip = p[0].get_if<P::InnerShadow>()->params;
         EXPECT_EQ(ip.x, 2.0);
         EXPECT_EQ(ip.y, 6.0);
         EXPECT_EQ(ip.blur, 10.0);
         EXPECT_EQ(ip.color, doc::ColorSpec{doc::ColorSpec::Hex{RED}});
       }},
      {"drop shadow to outer glow", SetEffectKind{{Id{16}}, outer(0), 4},
       [](const Fixture& f) {
         const auto& fx = f.find(Id{16})->effects;
         ASSERT_EQ(fx.size(), 1u);
         const auto& g = fx[0].get_if<doc::Effect::OuterGlow>()->params;
         EXPECT_EQ(g.blur, 10.0);
         // A glow has no offset, so x is cleared instead of being kept as 2. The effect stays in
         // the same list and keeps its id.
         EXPECT_EQ(g.x, std::nullopt);
         EXPECT_EQ(g.id, Id{0x160});
       }},
      {"drop shadow to layer blur", SetEffectKind{{Id{16}}, outer(0), 2},
       [](const Fixture& f) {
         const auto& fx = f.find(Id{16})->effects;
         ASSERT_EQ(fx.size(), 1u);
         // The shadow's blur of 10 becomes the radius. The whole effect is compared, so offsets,
         // color and id must leave nothing behind.
         EXPECT_EQ(fx[0], doc::Effect{doc::Effect::ElementBlur{10}});
       }},
      {"layer blur without radius to background blur", SetEffectKind{{Id{17}}, outer(0), 3},
       [](const Fixture& f) {
         EXPECT_TRUE(f.find(Id{17})->effects.empty());
         // With no radius to carry over, the new blur falls back to 4. It also moves from the
         // effect list into the fills, where background blurs are stored.
         EXPECT_EQ(paints(f, 17), std::vector<P>{P::BackgroundBlur{4}});
       }},
      {"the same kind changes nothing", SetEffectKind{{Id{16}}, outer(0), 0}, unchanged},
  });
}

TEST(RegionFills, Branches) {
  run({
      {"a new entry keeps ascending numbers", AddPaint{std::nullopt, {Id{13}}, region(2)},
       [](const Fixture& f) {
         ASSERT_EQ(entries(f, 13).size(), 1u);
         // Entries are sparse: filling region 2 creates just that entry, with no empty one for
         // region 1.
         EXPECT_EQ(entries(f, 13)[0].first, 2u);
         EXPECT_EQ(entries(f, 13)[0].second.at(0).paint, solid(GREY));
       }},
      {"a filled entry gets black 0.2", AddPaint{std::nullopt, {Id{12}}, region(1)},
       [](const Fixture& f) { EXPECT_EQ(entries(f, 12)[0].second.at(1).paint, solid(BLACK, 0.2)); }},
      {"entry 2 is inserted after entry 1", AddPaint{std::nullopt, {Id{12}}, region(2)},
       [](const Fixture& f) {
         ASSERT_EQ(entries(f, 12).size(), 2u);
         EXPECT_EQ(entries(f, 12)[1].first, 2u);
       }},
      {"all regions without entries changes nothing", AddPaint{std::nullopt, {Id{13}, Id{1}}, ALL_REGIONS}, unchanged},
      {"region 3 reaches only the vector that has it", AddPaint{std::nullopt, {Id{12}, Id{13}}, region(3)},
       [](const Fixture& f) {
         // Vector 12 has two regions, so region 3 skips it and its original entry stays the only
         // one. Vector 13 had no entries and gains one.
         EXPECT_EQ(entries(f, 12).size(), 1u);
         EXPECT_EQ(entries(f, 13).size(), 1u);
       }},
      {"removing the last layer drops the entry", RemovePaint{{Id{12}}, 0, region(1)},
       [](const Fixture& f) { EXPECT_TRUE(entries(f, 12).empty()); }},
      {"a rectangle alone succeeds", RemovePaint{{Id{1}}, 0, ALL_REGIONS}, unchanged},
      {"duplicate gives a fresh id", DuplicatePaint{{Id{12}}, 0, ALL_REGIONS},
       [](const Fixture& f) {
         const auto& list = entries(f, 12)[0].second;
         ASSERT_EQ(list.size(), 2u);
         EXPECT_NE(list[1].id, Id{0x120});
         EXPECT_TRUE(list[1].id.has_value());
       }},
      {"set a region paint", SetPaint{solid(BLUE), {Id{12}}, 0, region(1)},
       [](const Fixture& f) { EXPECT_EQ(entries(f, 12)[0].second[0].paint, solid(BLUE)); }},
  });
  // An entry already empty before the edit stays.
  doc::Document d;
  // Entry 1 loses its only layer in this edit and is dropped, while entry 2 had no layer to lose,
  // so the edit must leave it alone.
  d.roots.push_back(vector(1, 2, {{1, {layer(solid(RED))}}, {2, {}}}));
  Fixture f(std::move(d));
  ASSERT_TRUE(f.run(RemovePaint{{Id{1}}, 0, ALL_REGIONS}));
  ASSERT_EQ(entries(f, 1).size(), 1u);
  EXPECT_EQ(entries(f, 1)[0].first, 2u);
}

TEST(StackAddressing, RowsCarryOverToEveryTarget) {
  Fixture f(page());
  const auto node = [&](uint64_t id) { return *f.s.index.get(Id{id}); };
  // Equal visible fills, a blur below only one: row 0 is stored index 0 on 6 and 1 on 15.
  const std::vector<uint64_t> pair{node(6), node(15)};
  // The first node sets the meaning of the index, and each result pairs a node with its own stored
  // index. Here index 0 on rect 6 is fill row 0, which is index 1 on rect 15.
  auto mapped = fill_indices(f.s, pair, 0);
  EXPECT_EQ(mapped[1].second, 1u);
  // The reverse direction: index 1 on rect 15 is row 0 once the blur is discounted, so rect 6 gets
  // index 0.
  mapped = fill_indices(f.s, std::vector<uint64_t>{node(15), node(6)}, 1);
  EXPECT_EQ(mapped[1].second, 0u);
  // Different fills: every target keeps the first one's index.
  mapped = fill_indices(f.s, std::vector<uint64_t>{node(15), node(14)}, 1);
  EXPECT_EQ(mapped[1].second, 1u);
  // Inner slots follow the inner-effect row.
  const auto slots = effect_slots(f.s, std::vector<uint64_t>{node(11), node(18)}, true, 3);
  EXPECT_EQ(slots[1].second.index, 2);

  auto targets = stack_nodes(f.s, std::vector<Id>{Id{8}, Id{1}, Id{1}}, FILLS);
  ASSERT_TRUE(targets);
  // The group cannot hold fills and is left out, and the repeated rect appears once. Having no
  // usable target is an empty list and not an error, as the line shows next.
  EXPECT_EQ(*targets, std::vector<uint64_t>{node(1)});
  targets = stack_nodes(f.s, std::vector<Id>{Id{10}}, FILLS);
  EXPECT_TRUE(targets->empty());
  targets = stack_nodes(f.s, std::vector<Id>{Id{10}}, STROKES);
  EXPECT_EQ(targets->size(), 1u);
  EXPECT_EQ(here_parent(f.s.index.nodes, node(9)), static_cast<uint8_t>(session::Kind::Group));
  // An element at the top of the page has no parent kind, which is reported as 255.
  EXPECT_EQ(here_parent(f.s.index.nodes, node(8)), 255);

  const auto path = props::PropPath::fill(0, props::PaintField::of(props::PaintCode::Visible));
  auto resolved = resolve_path(f.s, std::vector<Id>{Id{6}, Id{15}, Id{6}}, path);
  ASSERT_TRUE(resolved);
  // Unlike the node list, the resolved paths keep one entry per given id, repeats included, so
  // positions still match the caller's list.
  ASSERT_EQ(resolved->size(), 3u);
  EXPECT_EQ(std::get<props::FillAt>((*resolved)[1].second.payload).index, 1);
}

TEST(StackEdits, SetPropFollowsTheRow) {
  run({
      {"hide the red fill of both", SetProp{{Id{6}, Id{15}}, props::Value::Flag{false},
                                            props::PropPath::fill(0, props::PaintField::of(props::PaintCode::Visible))},
       [](const Fixture& f) {
         // The property is visibility while the layer stores the opposite flag, so writing false
         // must set off to true.
         EXPECT_TRUE(f.find(Id{6})->fills[0].off);
         EXPECT_TRUE(f.find(Id{15})->fills[1].off);
         EXPECT_FALSE(f.find(Id{15})->fills[0].off);
       }},
  });
}

// Stacks longer than a 16-bit index holds: a mapped position above 65535 is never wrapped, the
// slot or path keeps the first element's index instead.
TEST(StackAddressing, LongStacksNeverWrap) {
  doc::Document d;
  std::vector<doc::FillLayer> a(70'000, layer(solid(RED)));
  std::vector<doc::FillLayer> b = a;
  // The only inner effect is at index 0 in one stack and at 65,540 in the other. Cut to 16 bits,
  // 65,540 would become 4 and address an unrelated red fill, so the slot has to stay at 0.
  a[0] = layer(P::InnerShadow{});
  b[65'540] = layer(P::InnerShadow{});
  d.roots.push_back(rect(1, a));
  d.roots.push_back(rect(2, b));
  std::vector<doc::FillLayer> c(70'000, layer(solid(RED)));
  d.roots.push_back(rect(3, c));
  // Rect 3 already took its copy, so only rect 4 gets the blur. Each fill row is therefore stored
  // one index higher on rect 4 than on rect 3.
  c.insert(c.begin(), layer(P::BackgroundBlur{1}));
  d.roots.push_back(rect(4, c));
  Fixture f(std::move(d));
  const std::vector<uint64_t> nodes{*f.s.index.get(Id{1}), *f.s.index.get(Id{2})};
  const auto slots = effect_slots(f.s, nodes, true, 0);
  EXPECT_EQ(slots[1].second.index, 0);
  // Row 65,535 would be index 65,536 on rect 4, which wraps to 0 and would hit the blur. The path
  // must come back unchanged.
  const auto path = props::PropPath::fill(65'535, props::PaintField::of(props::PaintCode::Visible));
  const auto resolved = resolve_path(f.s, std::vector<Id>{Id{3}, Id{4}}, path);
  ASSERT_TRUE(resolved);
  EXPECT_EQ((*resolved)[1].second, path);
  // One row lower maps to 65,535, the largest index that fits, so the limit itself is still
  // mapped.
  const auto lower = props::PropPath::fill(65'534, props::PaintField::of(props::PaintCode::Visible));
  EXPECT_EQ(std::get<props::FillAt>((*resolve_path(f.s, std::vector<Id>{Id{3}, Id{4}}, lower))[1].second.payload).index,
            65'535);
}

// Every layer and parameter id an element holds (a set: the region lists of one vector share ids).
void layer_ids_of(const Element& e, std::vector<std::unordered_set<uint64_t>>& out) {
  // A set hides an id that occurs twice within one element, so the test built on this can only
  // find ids shared between elements or already in use.
  std::unordered_set<uint64_t> ids;
  const auto params_id = [&](const doc::EffectParams& p) {
    if (p.id) ids.insert(p.id->value);
  };
  const auto fill = [&](const doc::FillLayer& l) {
    if (l.id) ids.insert(l.id->value);
    if (const auto* sh = l.paint.get_if<P::InnerShadow>()) params_id(sh->params);
    if (const auto* g = l.paint.get_if<P::InnerGlow>()) params_id(g->params);
  };
  for (const auto& l : e.fills) fill(l);
  for (const auto& l : e.strokes)
    if (l.id) ids.insert(l.id->value);
  for (const auto& fx : e.effects) {
    if (const auto* sh = fx.get_if<doc::Effect::Shadow>()) params_id(sh->params);
    if (const auto* g = fx.get_if<doc::Effect::OuterGlow>()) params_id(g->params);
    if (const auto* lb = fx.get_if<doc::Effect::LayerBlur>()) params_id(lb->params);
  }
  if (const auto* v = e.kind.get_if<ElementKind::Vector>())
    for (const auto& entry : v->network->region_fills)
      for (const auto& l : entry.second) fill(l);
  // An element's set is added before those of its children, which gives a fixed order. Two
  // snapshots can be compared position by position as long as no element is added, removed or
  // moved.
  out.push_back(std::move(ids));
  for (const auto& c : e.children) layer_ids_of(c, out);
}

// Over random stack commands: every id a command adds was unused on the page before it, and no
// two elements receive the same one.
TEST(StackEdits, FreshIdsAreUnusedAndUnshared) {
  // The page is kept through all 120 steps of a seed, so later commands act on stacks already full
  // of copies and fresh ids, where a clash is likelier.
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    Fixture f(page());
    testing::Rng r{seed};
    for (int step = 0; step < 120; ++step) {
      std::vector<std::unordered_set<uint64_t>> before;
      for (const auto& root : f.s.document.roots) layer_ids_of(root, before);
      // The ids are gathered from the whole page before the command, so an id freed by this same
      // command still counts as used.
      std::unordered_set<uint64_t> used;
      for (const auto& ids : before) used.insert(ids.begin(), ids.end());
      testing::Picker p{r, f.s};
      // The result is ignored because a random command may be refused; it then adds no ids and the
      // step passes.
      Command c = testing::random_stack_edit(p);
      (void)f.run(c);
      std::vector<std::unordered_set<uint64_t>> after;
      for (const auto& root : f.s.document.roots) layer_ids_of(root, after);
      // The per-element comparison below pairs sets by position, so a changed element count would
      // make it meaningless.
      ASSERT_EQ(after.size(), before.size());
      std::unordered_set<uint64_t> added;
      for (size_t i = 0; i < after.size(); ++i)
        for (uint64_t id : after[i]) {
          // Ids the element already held are not new, even when their layer moved or changed kind,
          // so they are skipped.
          if (before[i].contains(id)) continue;
          EXPECT_FALSE(used.contains(id)) << c.label() << ": id " << id << " was in use";
          EXPECT_TRUE(added.insert(id).second) << c.label() << ": id " << id << " on two elements";
        }
    }
  }
}

// 100,000 target ids that repeat two elements: each element is edited once.
TEST(StackEdits, RepeatedIdsAreOneTarget) {
  // Handling each id separately would give rect 1 a stack of 50,000 paints and would keep
  // duplicating on rect 16. Rect 1 has no effects, so the two effect commands skip it.
  Ids ids;
  for (int i = 0; i < 50'000; ++i) {
    ids.push_back(Id{1});
    ids.push_back(Id{16});
  }
  run({
      {"add paint", AddPaint{std::nullopt, ids, FILLS},
       [](const Fixture& f) { EXPECT_EQ(paints(f, 1).size(), 1u); }},
      {"remove effect", RemoveEffect{ids, outer(0)},
       [](const Fixture& f) { EXPECT_TRUE(f.find(Id{16})->effects.empty()); }},
      {"duplicate effect", DuplicateEffect{ids, outer(0)},
       [](const Fixture& f) { EXPECT_EQ(f.find(Id{16})->effects.size(), 2u); }},
  });
}

}  // namespace
}  // namespace pelm::editor::command
