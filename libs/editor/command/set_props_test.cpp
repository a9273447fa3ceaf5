/*
 * Runs the property command on a small hand-built page and on a larger generated one, and judges
 * it mainly by two things: the printed page and the length of the undo stack. A refused command,
 * or one that changes nothing, must leave both as they were, while a batch that changes something
 * must add one undo entry that restores the page text. Some tests call fix_hugging_parent,
 * sizing_mask, sizing_options and layer_ids directly to look at one rule at a time. The builders
 * at the top supply elements whose ids the tests name, so changing sample() changes what several
 * tests expect.
 */
#include "editor/command/set_props.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

#include "editor/command/testing/fixture.h"
#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "editor/props/read.h"
#include "fixtures/page_gen.h"

namespace pelm::editor::command {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using props::PathCase;
using props::PropPath;
using props::Sizing;
using props::Value;
using testing::Fixture;

// Serves two tests: as an opacity it is refused, and in a list of font sizes it marks a span to
// leave alone.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

doc::Size fixed(double w, double h) { return doc::Size{doc::Dim::Fixed{w}, doc::Dim::Fixed{h}, std::nullopt}; }

Element rect(uint64_t id, std::optional<doc::Size> size = fixed(20, 10)) {
  Element e(Id{id}, ElementKind::Rect{});
  e.size = std::move(size);
  return e;
}

// No size is stored, which counts as hugging on both axes; the parent tests depend on that.
Element auto_layout(uint64_t id, doc::Axis dir, std::vector<Element> children) {
  doc::AutoLayout al;
  al.direction = dir;
  Element e(Id{id}, ElementKind::AutoLayout{al});
  e.children = std::move(children);
  return e;
}

// 1 rect, 2 text "hello" with a span, 3 horizontal auto layout hugging with children 4 and 5,
// 6 frame with child 7.
doc::Document sample() {
  doc::Document page;
  page.roots.push_back(rect(1));
  doc::TextStyle t{.content = "hello", .size = doc::Bound<double>{16}};
  // The text has neither a stored size nor a fill layer: the first makes it hug, the second lets a
  // later test turn its implied fill into a layer.
  Element text(Id{2}, ElementKind::Text{t});
  text.spans = {doc::Span{.text = "he", .size = doc::Bound<double>{12}}};
  page.roots.push_back(std::move(text));
  page.roots.push_back(auto_layout(3, doc::Axis::Horizontal, {rect(4), rect(5)}));
  Element frame(Id{6}, ElementKind::Frame{});
  frame.size = fixed(200, 200);
  frame.children.push_back(rect(7));
  page.roots.push_back(std::move(frame));
  return page;
}

Command props_of(std::vector<Triple> t) { return SetProps{std::move(t)}; }

// The page and the undo stack are compared with their state just before the command, so one
// fixture can serve many cases. ASSERT_FALSE leaves only this helper on failure, and the caller's
// loop goes on with the next case.
void expect_refused(Fixture& f, const Command& c, std::string_view message) {
  const std::string before = f.print();
  const size_t entries = f.s.journal.undo_stack.size();
  auto r = f.run(c);
  ASSERT_FALSE(r.has_value()) << message;
  EXPECT_EQ(r.error().message(), message);
  EXPECT_EQ(f.print(), before) << message;
  EXPECT_EQ(f.s.journal.undo_stack.size(), entries);
}

TEST(SetProps, RefusalsChangeNothing) {
  Fixture f(sample());
  // A valid triple goes first in each case, so a write that was kept by mistake would show as
  // opacity 0.5 in the printed page.
  const Triple fine{Id{1}, PathCase::Opacity, Value::Number{0.5}};
  // Element 7 sits in a plain frame, so its mask lacks the Fill bit. Three font sizes are one too
  // many for a text with one span, which takes its own size and one per span; since lists skip
  // check_number, that refusal comes from props::write.
  const struct {
    std::vector<Triple> triples;
    const char* message;
  } cases[] = {
      {{fine, {Id{0xFF}, PathCase::Opacity, Value::Number{0.5}}}, "no element 00000000000000ff"},
      {{fine, {Id{1}, PathCase::SizingW, Value{Sizing::Hug}}},
       "hug sizing (only auto-layout frames and text) is not available here"},
      {{fine, {Id{1}, PathCase::SizingH, Value{Sizing::Fill}}},
       "fill sizing (only inside auto layout) is not available here"},
      {{fine, {Id{7}, PathCase::SizingW, Value{Sizing::Fill}}},
       "fill sizing (only inside auto layout) is not available here"},
      {{fine, {Id{1}, PathCase::Opacity, Value::Number{NaN}}}, "Set opacity must be a finite number in range, not NaN"},
      {{fine, {Id{1}, PathCase::Opacity, Value::Text{"half"}}}, "Set opacity takes a different kind of value"},
      {{fine, {Id{1}, PathCase::W, Value::Flag{true}}}, "Set width takes a different kind of value"},
      // Refused while writing, after the first triple was written: the command still changes nothing.
      {{fine, {Id{1}, PathCase::X, Value::Number{2e9}}}, "x must be a finite number in range, not 2000000000"},
      {{fine, {Id{1}, PathCase::Rotation, Value::Number{-2e9}}},
       "rotation must be a finite number in range, not -2000000000"},
      {{fine, {Id{2}, PathCase::Typography, Value::Text{"h1"}}}, "Set text style takes a different kind of value"},
      {{fine, {Id{2}, PathCase::FontSize, Value::Numbers{{20, 1, 2}}}}, "Set font size takes a different kind of value"},
      {{fine, {Id{1}, PathCase::FlipH, Value::Number{1}}}, "Flip takes a different kind of value"},
  };
  for (const auto& c : cases) expect_refused(f, props_of(c.triples), c.message);
}

// Opacity 1, the normal blend mode and a fixed width are what the elements already have. In the
// font size list, 16 matches the text's own size and NaN leaves the span at 12.
TEST(SetProps, EqualValuesAndPathsThatDoNotApplyRecordNothing) {
  Fixture f(sample());
  const std::string before = f.print();
  ASSERT_TRUE(f.run(props_of({{Id{1}, PathCase::Opacity, Value::Number{1}},
                              {Id{1}, PathCase::Blend, Value{doc::BlendMode::Normal}},
                              {Id{1}, PathCase::Gap, Value::Number{4}},  // a rect has no gap
                              {Id{2}, PathCase::FontSize, Value::Numbers{{16, NaN}}},
                              {Id{4}, PathCase::SizingW, Value{Sizing::Fixed}}}))
                  .has_value());
  EXPECT_EQ(f.print(), before);
  EXPECT_TRUE(f.s.journal.undo_stack.empty());
}

TEST(SetProps, WritesUndoAndRedoExactly) {
  Fixture f(sample());
  const std::string before = f.print();
  const std::vector<Triple> triples = {
      {Id{1}, PathCase::Opacity, Value::Number{0.25}},
      {Id{1}, PathCase::Radius, Value::Number{6}},
      {Id{1}, PathCase::X, Value::Number{12.5}},
      {Id{1}, PathCase::W, Value::Number{30}},
      {Id{1}, PathCase::Rotation, Value::Number{-30}},
      {Id{2}, PropPath::fill(0, props::PaintField::of(props::PaintCode::Color)), Value::Color{doc::Color{9, 8, 7, 255}}},
      {Id{2}, PathCase::FontSize, Value::Numbers{{20, 10}}},
      {Id{3}, PathCase::Gap, Value::Number{8}},
      {Id{4}, PathCase::X, Value::Number{50}},  // placed by the flow: left alone
  };
  auto u = f.run(props_of(triples));
  ASSERT_TRUE(u.has_value()) << u.error().message();
  // Nine triples make a single entry, so one undo takes them all back.
  ASSERT_EQ(f.s.journal.undo_stack.size(), 1u);
  const std::string after = f.print();
  const auto here = [&](uint64_t id) {
    const uint64_t n = *f.s.index.get(Id{id});
    const auto& p = f.s.index.nodes[n].parent;
    return props::Here{f.find(Id{id}), &f.s.index.nodes[n],
                       p ? std::optional(f.s.index.nodes[*p].kind) : std::nullopt};
  };
  EXPECT_EQ(props::read(PathCase::Opacity, here(1)).value, Value{Value::Number{0.25}});
  // Rotation is read back within one turn: -30 + 360 = 330.
  EXPECT_EQ(props::read(PathCase::Rotation, here(1)).value, Value{Value::Number{330}});
  EXPECT_EQ(props::read(PathCase::X, here(1)).value, Value{Value::Number{12.5}});
  EXPECT_EQ(f.find(Id{1})->size->w, doc::Dim{doc::Dim::Fixed{30}});
  EXPECT_TRUE(props::read(PathCase::FontSize, here(2)).is_mixed());  // 20, with a span of 10
  const Element* text = f.find(Id{2});
  ASSERT_EQ(text->fills.size(), 1u);
  EXPECT_TRUE(text->fills[0].id.has_value());  // the implied fill became a layer with a fresh id
  EXPECT_EQ(text->spans[0].size->value, 10);
  ASSERT_TRUE(f.s.undo().has_value());
  EXPECT_EQ(f.print(), before);
  ASSERT_TRUE(f.s.redo().has_value());
  EXPECT_EQ(f.print(), after);
}

// Sizing a child to fill an auto layout that hugs fixes the parent at its laid-out size first.
TEST(SetProps, HuggingParentFix) {
  struct Case {
    std::string name;
    doc::Document page;
    Triple triple;
    std::optional<doc::Size> parent_after;  // none: the parent is unchanged
  };
  const auto page_of = [](Element root) {
    doc::Document d;
    d.roots.push_back(std::move(root));
    return d;
  };
  // The parent hugs this child, so its width is 236.123456; times 10000 that is 2361234.56, which
  // rounds to 2361235 and gives the expected 236.1235.
  Element wide = auto_layout(1, doc::Axis::Horizontal, {rect(2, fixed(236.123456, 10))});
  Element sized = auto_layout(1, doc::Axis::Horizontal, {rect(2)});
  sized.size = doc::Size{doc::Dim::Fixed{50}, doc::Dim::Hug{}, std::nullopt};
  Element abs_child = auto_layout(1, doc::Axis::Horizontal, {rect(2, doc::Size{doc::Dim::Fill{}, doc::Dim::Fixed{5}, std::nullopt})});
  // An absolute child is out of the flow and has no part in the parent's hugging, so the function
  // returns before it looks at the parent.
  abs_child.children[0].flags.abs = true;
  std::vector<Case> cases;
  cases.push_back({"main axis", page_of(wide), {Id{2}, PathCase::SizingW, Value{Sizing::Fill}},
                   doc::Size{doc::Dim::Fixed{236.1235}, doc::Dim::Hug{}, std::nullopt}});
  // In a vertical layout width is the cross axis. Element 3 is fixed at 40, so the parent still
  // has something to hug and stays as it is.
  cases.push_back({"cross axis kept hugging by a fixed sibling",
                   page_of(auto_layout(1, doc::Axis::Vertical, {rect(2), rect(3, fixed(40, 10))})),
                   {Id{2}, PathCase::SizingW, Value{Sizing::Fill}}, std::nullopt});
  cases.push_back({"cross axis with one child",
                   page_of(auto_layout(1, doc::Axis::Vertical, {rect(2, fixed(40, 10))})),
                   {Id{2}, PathCase::SizingW, Value{Sizing::Fill}},
                   doc::Size{doc::Dim::Fixed{40}, doc::Dim::Hug{}, std::nullopt}});
  cases.push_back({"a parent with a fixed width", page_of(sized), {Id{2}, PathCase::SizingW, Value{Sizing::Fill}},
                   std::nullopt});
  cases.push_back({"hug never changes the parent",
                   page_of(auto_layout(1, doc::Axis::Horizontal, {rect(2)})),
                   {Id{2}, PathCase::SizingW, Value{Sizing::Hug}}, std::nullopt});
  cases.push_back({"an absolute child", page_of(abs_child), {Id{2}, PathCase::SizingW, Value{Sizing::Fill}},
                   std::nullopt});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(std::move(c.page));
    const doc::Element parent_before = *f.find(Id{1});
    session::StateMap before;
    const uint64_t node = *f.s.index.get(std::get<0>(c.triple));
    fix_hugging_parent(f.s, before, node, std::get<1>(c.triple), std::get<2>(c.triple));
    const doc::Element& parent = *f.find(Id{1});
    if (!c.parent_after) {
      EXPECT_TRUE(session::same_content(parent.shallow_clone(), parent_before.shallow_clone()));
      continue;
    }
    ASSERT_TRUE(parent.size.has_value());
    EXPECT_EQ(parent.size->w, c.parent_after->w);
    // The height was never stored; it must come out as Hug, not as the laid-out number.
    EXPECT_EQ(parent.size->h, c.parent_after->h);
  }

  // Through the command: the parent and the child change in one step that undoes as one.
  Fixture f(page_of(wide));
  const std::string start = f.print();
  ASSERT_TRUE(f.run(props_of({{Id{2}, PathCase::SizingW, Value{Sizing::Fill}}})).has_value());
  EXPECT_TRUE(f.find(Id{2})->size->w.is<doc::Dim::Fill>());
  EXPECT_TRUE(f.find(Id{1})->size->w.is<doc::Dim::Fixed>());
  EXPECT_EQ(f.s.journal.undo_stack.size(), 1u);
  ASSERT_TRUE(f.s.undo().has_value());
  EXPECT_EQ(f.print(), start);
}

// Every plain value read back from a generated page and written again records no edit.
TEST(SetProps, WritingBackWhatIsReadRecordsNothing) {
  auto page = doc::bl::parse(doc::bl::print(bench::generate_page({.elements = 400, .seed = 3})));
  ASSERT_TRUE(page.has_value());
  Fixture f(std::move(*page));
  const std::string before = f.print();
  std::vector<PropPath> paths;
  // Walks the enumerators by number, so a case added between FlipH and Fill joins the test by
  // itself; Corner and Pad need an argument and get one corner and one side.
  for (int c = static_cast<int>(PathCase::FlipH); c < static_cast<int>(PathCase::Fill); ++c)
    paths.push_back(static_cast<PathCase>(c) == PathCase::Corner ? PropPath::corner(props::Corner::TopRight)
                    : static_cast<PathCase>(c) == PathCase::Pad  ? PropPath::pad(props::Side::Left)
                                                                 : PropPath(static_cast<PathCase>(c)));
  for (uint8_t code : {0, 1, 2, 3, 4, 7})
    paths.push_back(PropPath::fill(0, props::PaintField{static_cast<props::PaintCode>(code), 0, 0}));
  paths.push_back(PropPath::stroke(0, props::StrokeField::of(props::StrokeCode::Width)));
  paths.push_back(PropPath::effect({0, 0}, props::EffectField::of(props::EffectCode::Blur)));
  std::vector<Triple> triples;
  for (size_t n = 0; n < f.s.index.nodes.size(); ++n) {
    const auto& node = f.s.index.nodes[n];
    const props::Here h{f.find(node.id), &node,
                        node.parent ? std::optional(f.s.index.nodes[*node.parent].kind) : std::nullopt};
    for (const PropPath& p : paths) {
      const props::Read r = props::read(p, h);
      // A mixed reading has no single value to write back, and a reading that carries a token is
      // left out as well.
      if (r.is_value() && !r.token) triples.emplace_back(node.id, p, r.value);
    }
  }
  // Guards against a pass that means nothing because few values were collected.
  ASSERT_GT(triples.size(), 5'000u);
  auto u = f.run(props_of(std::move(triples)));
  ASSERT_TRUE(u.has_value()) << u.error().message();
  EXPECT_EQ(f.print(), before);
  EXPECT_TRUE(f.s.journal.undo_stack.empty());
}

TEST(SetProps, SizingOptions) {
  // Masks read as sums of bits: 5 is 1 + 4, Fixed and Fill; 6 is 2 + 4, Hug and Fill; 0 gives an
  // empty list. Each axis is worked out from its own mask.
  const struct {
    uint8_t w, h;
    std::vector<Sizing> ow, oh;
  } cases[] = {
      {1, 7, {Sizing::Fixed}, {Sizing::Fixed, Sizing::Hug, Sizing::Fill}},
      {0, 5, {}, {Sizing::Fixed, Sizing::Fill}},
      {3, 6, {Sizing::Fixed, Sizing::Hug}, {Sizing::Hug, Sizing::Fill}},
  };
  for (const auto& c : cases) {
    auto [w, h] = sizing_options(c.w, c.h);
    EXPECT_EQ(w, c.ow);
    EXPECT_EQ(h, c.oh);
  }
  Fixture f(sample());
  // Element 1 is a top-level rect, so neither Hug nor Fill is added to the 1 for Fixed; Hug makes
  // 1 + 2 = 3 and Fill in the flow makes 1 + 4 = 5.
  EXPECT_EQ(sizing_mask(f.s, *f.s.index.get(Id{1}), true), 1);      // a fixed rect
  EXPECT_EQ(sizing_mask(f.s, *f.s.index.get(Id{2}), true), 3);      // a text hugs
  EXPECT_EQ(sizing_mask(f.s, *f.s.index.get(Id{3}), false), 3);     // an auto layout
  EXPECT_EQ(sizing_mask(f.s, *f.s.index.get(Id{4}), true), 5);      // in the flow
}

TEST(SetProps, FreshLayerIdsAreUnused) {
  doc::Document page = sample();
  // Gives the page a layer id already in use, which the new ids must avoid.
  page.roots[0].fills.push_back(doc::FillLayer{.id = Id{77}, .paint = doc::Paint::Solid{}});
  Fixture f(std::move(page));
  EXPECT_TRUE(layer_ids(f.s, 0).empty());
  const auto ids = layer_ids(f.s, 500);
  std::unordered_set<uint64_t> seen;
  for (Id id : ids) {
    EXPECT_TRUE(seen.insert(id.value).second);
    // A layer id must not match an element id either.
    EXPECT_FALSE(f.s.index.get(id).has_value());
    EXPECT_NE(id.value, 77u);
    EXPECT_NE(id.value, 0u);
  }
}

}  // namespace
}  // namespace pelm::editor::command
