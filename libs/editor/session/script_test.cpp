/*
 * Tests `insert_roots` and `restate` against a small page whose elements each stand for one kind
 * of parent. The `Script` fixture replaces the component hooks with simple answers keyed on ids,
 * and its `insert` settles the session after a successful insertion. Refusal tests copy the
 * document beforehand and compare it afterwards, so a partly applied row would show up. Ids in
 * expected messages are 16 hexadecimal digits, so id 20 in the code reads as ...14 in the text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "base/stack_thread.h"
#include "doc/bl/lex.h"
#include "doc/bl/parse.h"
#include "editor/session/test_doubles.h"

namespace pelm::editor::session {
namespace {

using namespace testing;

// 1 frame holding 2 (a rect); 3 hidden frame; 4 locked frame; 5 instance holding 6 (frame) and
// 7 (a slot frame); 8 a master frame.
doc::Document script_page() {
  // Tests reach frame 1 as `roots[0]`, so it has to stay the first root.
  doc::Document page;
  Element f(Id{1}, ElementKind::Frame{});
  f.children.push_back(Element(Id{2}, ElementKind::Rect{}));
  page.roots.push_back(std::move(f));
  page.roots.push_back(Element(Id{3}, ElementKind::Frame{}));
  page.roots.back().flags.hidden = true;
  page.roots.push_back(Element(Id{4}, ElementKind::Frame{}));
  page.roots.back().flags.locked = true;
  // The kind is a plain frame; what makes 5 act as an instance is the `place_of` hook in `Script`.
  Element inst(Id{5}, ElementKind::Frame{});
  inst.children.push_back(Element(Id{6}, ElementKind::Frame{}));
  inst.children.push_back(Element(Id{7}, ElementKind::Frame{}));
  // The flag is what separates 7 from 6: both lie in instance content, but `insert_roots` lets
  // rows into such content when the parent is a slot.
  inst.children.back().rare.mut().component.mut().slot = true;
  page.roots.push_back(std::move(inst));
  page.roots.push_back(Element(Id{8}, ElementKind::Frame{}));
  // Makes 8 a master in the index, which `insert_roots` looks for among the parent and its
  // ancestors before it asks about cycles.
  page.roots.back().rare.mut().component.mut().comp = true;
  return page;
}

// A rect cannot hold children, so this serves as a leaf and also as a parent that must be refused.
Element rect(uint64_t id) {
  return Element(Id{id}, ElementKind::Rect{});
}

// A session on `script_page` with hooks that answer by id, and an `insert` that hides the handling
// of steps.
struct Script : Fixture {
  Script() : Fixture(script_page()) {
    // Starts from a copy of the fixture's hooks, so those not replaced below keep their behaviour
    // and the shared object is not modified.
    auto h = std::make_shared<Hooks>(*hooks);
    // 5 stands for an instance: 6 is its mirrored content, 7 a slot.
    h->place_of = [](const SceneIndex& index, uint64_t i) {
      const Id id = index.nodes[i].id;
      if (id == Id{5}) return Place::Instance;
      if (id == Id{6} || id == Id{7}) return Place::InInstance;
      return Place::Free;
    };
    // Each instance resolves to master 8, whatever it refers to, so a bare instance element is
    // enough for the cycle case.
    h->master_of = [](const Session& s, const Element&) { return s.index.get(Id{8}); };
    // Reports a cycle for just one pairing, master 8 inserted directly under 8.
    h->would_cycle = [](const Session& s, uint64_t master, std::optional<uint64_t> parent) {
      return parent && s.index.nodes[*parent].id == Id{8} && s.index.nodes[master].id == Id{8};
    };
    s.hooks = h;
  }
  // Steps are collected locally and moved to `inserted` on success, so a refused call leaves the
  // steps of the previous insertion there.
  EditorResult<void> insert(std::optional<Id> parent, std::vector<Element> roots,
                            std::optional<uint64_t> at = std::nullopt) {
    std::vector<Step> steps;
    auto r = s.insert_roots(parent, at, std::move(roots), steps);
    if (r) {
      inserted = std::move(steps);
      (void)settle_after(s, inserted);
    }
    return r;
  }
  std::vector<Step> inserted;
};

// Each case breaks one rule, and the message shows which check answered. After the refusal both
// the document and the selection must be as they were.
TEST(ScriptRows, RefusalsChangeNothing) {
  // The parent and its child share id 20. Neither is on the page, so it is the walk's own record
  // of ids met before that catches the second one.
  Element twice(Id{20}, ElementKind::Frame{});
  twice.children.push_back(rect(20));
  Element far = rect(21);
  // Finite, but beyond the 1e9 limit on coordinates, so it is refused and not clamped.
  far.position = doc::Position{doc::Coord::Value{2e9}, doc::Coord::Value{0}};
  Element nan = rect(22);
  nan.rare.mut().rotation = NAN;
  Element rect_with_child = rect(23);
  rect_with_child.children.push_back(rect(24));
  Element instance(Id{25}, ElementKind::Instance{});
  struct Case {
    const char* name;
    std::optional<Id> parent;
    std::vector<Element> roots;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"id in use", std::nullopt, {rect(2)}, "id 0000000000000002 is already in use"});
  // Id 0 is never valid for a row, and it is reported with the same error as a taken id.
  cases.push_back({"id 0", std::nullopt, {rect(0)}, "id 0000000000000000 is already in use"});
  cases.push_back({"repeated id", std::nullopt, {twice}, "id 0000000000000014 is already in use"});
  cases.push_back(
      {"x of 2e9", std::nullopt, {far}, "x / y must be a finite number in range, not 2000000000"});
  cases.push_back(
      {"NaN rotation", std::nullopt, {nan}, "rotation must be a finite number in range, not NaN"});
  cases.push_back({"rect with children",
                   std::nullopt,
                   {rect_with_child},
                   "element 0000000000000017 cannot hold children"});
  // From here to the instance content case the parent is at fault. Wrong kind, hidden, locked and
  // closed to rows all give one error, which names the parent and not the row.
  cases.push_back(
      {"under a rect", Id{2}, {rect(30)}, "element 0000000000000002 cannot hold children"});
  cases.push_back(
      {"hidden parent", Id{3}, {rect(30)}, "element 0000000000000003 cannot hold children"});
  cases.push_back(
      {"locked parent", Id{4}, {rect(30)}, "element 0000000000000004 cannot hold children"});
  cases.push_back(
      {"instance content", Id{6}, {rect(30)}, "element 0000000000000006 cannot hold children"});
  cases.push_back({"unknown parent", Id{99}, {rect(30)}, "no element 0000000000000063"});
  // Parent 8 is itself the master found by the ancestor walk, and the hook resolves the instance
  // to 8 as well.
  cases.push_back(
      {"would-be cycle", Id{8}, {instance}, "a component cannot contain an instance of itself"});
  for (Case& c : cases) {
    // A fresh session for each case, so no outcome depends on the cases before it.
    Script f;
    const doc::Document before = f.s.document;
    auto r = f.insert(c.parent, std::move(c.roots));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
    EXPECT_EQ(f.s.document, before) << c.name;
    EXPECT_TRUE(f.s.selection.ids.empty()) << c.name;
  }
}

TEST(ScriptRows, InsertsLandInPlaceSelectedAndCanonical) {
  Script f;
  Session& s = f.s;
  Element a = rect(40);
  a.fills.push_back(doc::FillLayer{});
  // Source text with `edited` false is how a row looks when it would be printed verbatim.
  // Insertion has to drop the text, since the row gains a layer id that the text lacks.
  a.source = std::string("0000000000000028 r \"verbatim\"");
  a.edited = false;
  // Position 0 puts both rows before the existing child 2, in the order given.
  ASSERT_TRUE(f.insert(Id{1}, {a, rect(41)}, 0));
  const Element& frame = s.document.roots[0];
  ASSERT_EQ(frame.children.size(), 3u);
  EXPECT_EQ(frame.children[0].id, Id{40});
  EXPECT_EQ(frame.children[1].id, Id{41});
  EXPECT_EQ(s.selection.ids, (std::vector<Id>{Id{40}, Id{41}}));
  EXPECT_TRUE(frame.children[0].fills[0].id);  // an empty layer-id slot gets a fresh id
  EXPECT_TRUE(frame.children[0].edited);
  EXPECT_FALSE(frame.children[0].source);  // prints canonically
  // Two roots inserted by one call make a single step.
  ASSERT_EQ(f.inserted.size(), 1u);
  // Beyond the child count: the end. Inside an instance, a slot takes rows.
  ASSERT_TRUE(f.insert(Id{1}, {rect(42)}, 99));
  EXPECT_EQ(s.document.roots[0].children.back().id, Id{42});
  ASSERT_TRUE(f.insert(Id{7}, {rect(43)}));
  ASSERT_TRUE(f.insert(std::nullopt, {rect(44)}));
  EXPECT_EQ(s.document.roots.back().id, Id{44});
}

// Measures like the fake measurer, with a natural line height of 1.254.
struct LineMeasurer : doc::layout::testing::FakeMeasurer {
  // `derive_auto_line` rounds to hundredths: 1.254 * 100 = 125.4, rounded to 125, gives the 1.25
  // expected below.
  std::optional<double> auto_line_height(const Element&) override { return 1.254; }
};

TEST(ScriptRows, TextRowsFollowTheFont) {
  Script f;
  f.s.measurer = std::make_shared<LineMeasurer>();
  // No line height is set, which is the condition for taking the font's own.
  Element t(Id{50}, ElementKind::Text{});
  t.kind.get_if<ElementKind::Text>()->style->content = "Hi";
  ASSERT_TRUE(f.insert(std::nullopt, {t}));
  const auto& lh = f.s.document.roots.back().kind.get_if<ElementKind::Text>()->style->line_height;
  ASSERT_TRUE(lh);
  ASSERT_TRUE(lh->is<doc::LineHeight::Auto>());
  EXPECT_EQ(lh->get_if<doc::LineHeight::Auto>()->measured, 1.25);
}

TEST(ScriptRows, Restate) {
  Script f;
  Session& s = f.s;
  StateMap touched;
  EXPECT_EQ(s.restate(Id{2}, rect(9), touched).error().message(),
            "restating an element under another id is not available here");
  // Element 1 has a child, so restating it as a rect would leave that child under a kind that
  // cannot hold it.
  EXPECT_EQ(s.restate(Id{1}, rect(1), touched).error().message(),
            "element 0000000000000001 cannot hold children");
  EXPECT_EQ(s.restate(Id{77}, rect(77), touched).error().message(), "no element 000000000000004d");
  Element same = *find(s, Id{2});
  // Element 2 has no fills, strokes or effects, so no fresh layer ids are made and the new content
  // compares equal to the old.
  EXPECT_EQ(s.restate(Id{2}, same, touched), false);  // the same content: nothing recorded
  EXPECT_TRUE(touched.empty());
  Element named = rect(2);
  named.name = "Card";
  named.fills.push_back(doc::FillLayer{});
  EXPECT_EQ(s.restate(Id{2}, named, touched), true);
  EXPECT_TRUE(touched.contains(Id{2}));
  EXPECT_EQ(find(s, Id{2})->name, "Card");
  EXPECT_TRUE(find(s, Id{2})->fills[0].id);
  // The row itself has no children. A restated row replaces the element's own content, so child 2
  // must still be there afterwards.
  Element framed(Id{1}, ElementKind::Group{});
  ASSERT_TRUE(s.restate(Id{1}, framed, touched));
  EXPECT_EQ(find(s, Id{1})->children.size(), 1u);  // children kept
}

TEST(ScriptRows, ComponentRowsBecomeMasters) {
  Script f;
  auto mref_of = [](Id id) {
    return std::pair{doc::Target{doc::Target::Id{id}}, std::vector<std::string>{}};
  };
  Element comp(Id{60}, ElementKind::Frame{});
  comp.rare.mut().component.mut().comp = true;
  // Set on purpose, to show that an `mref` written on a component row is removed.
  comp.rare.mut().component.mut().mref = mref_of(Id{1});  // a master refers to nothing
  comp.children.push_back(rect(61));
  Element kept = rect(62);
  // A descendant that already refers to something must keep that reference; only empty ones are
  // filled with the element's own id.
  kept.rare.mut().component.mut().mref = std::pair{doc::Target{doc::Target::Handle{"x"}}, std::vector<std::string>{}};
  comp.children.push_back(kept);
  Element inner(Id{63}, ElementKind::Frame{});
  // Covers the order of masters. The outer master, handled first, gives 63 an `mref` like any
  // descendant, and 63 must then lose it when it becomes a master in its turn.
  inner.rare.mut().component.mut().comp = true;
  inner.children.push_back(rect(64));
  comp.children.push_back(inner);
  Element instance(Id{65}, ElementKind::Instance{});
  // The flag on an instance must not turn it into a master, since `insert_roots` passes over
  // instances in that step.
  instance.rare.mut().component.mut().comp = true;
  ASSERT_TRUE(f.insert(std::nullopt, {comp, instance}));

  const Element& master = *find(f.s, Id{60});
  EXPECT_TRUE(master.rare->component->comp);
  EXPECT_FALSE(master.rare->component->mref);
  EXPECT_EQ(find(f.s, Id{61})->rare->component->mref, mref_of(Id{61}));
  EXPECT_EQ(find(f.s, Id{62})->rare->component->mref, kept.rare->component->mref);  // an mref stays
  EXPECT_FALSE(find(f.s, Id{63})->rare->component->mref);  // a nested component is a master itself
  // Descendants of the nested component refer to themselves too, whichever of the two masters
  // reached them first.
  EXPECT_EQ(find(f.s, Id{64})->rare->component->mref, mref_of(Id{64}));
  EXPECT_FALSE(find(f.s, Id{65})->rare->component->mref);  // an instance is no master
  EXPECT_TRUE(f.s.index.nodes[*f.s.index.get(Id{60})].comp.has(Comp::MASTER));
}

// Hostile values: megabytes of text pass through unchanged; numbers out of range are refused with
// the field's name and nothing is inserted or restated.
TEST(ScriptRows, HostileValues) {
  Script f;
  // 10 << 20 is 10,485,760 characters, used for both the name and the content.
  const std::string big(10 << 20, 'x');
  Element t(Id{70}, ElementKind::Text{});
  t.kind.get_if<ElementKind::Text>()->style->content = big;
  t.name = big;
  ASSERT_TRUE(f.insert(std::nullopt, {t}));
  EXPECT_EQ(find(f.s, Id{70})->name, big);
  EXPECT_EQ(find(f.s, Id{70})->kind.get_if<ElementKind::Text>()->style->content, big);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(Element&)> set;
    std::string error;
  };
  auto fixed = [](double v) { return doc::Dim{doc::Dim::Fixed{v}}; };
  // The two-part properties put the bad number in one part and a valid one in the other, so both
  // parts are shown to be checked.
  const std::vector<Case> cases = {
      {"x", [](Element& e) { e.position = doc::Position{doc::Coord::Value{1e300}, doc::Coord::Value{0}}; },
       "x / y must be a finite number in range, not " + doc::bl::fmt_num(1e300)},
      {"y", [](Element& e) { e.position = doc::Position{doc::Coord::Value{0}, doc::Coord::Value{-1e300}}; },
       "x / y must be a finite number in range, not " + doc::bl::fmt_num(-1e300)},
      {"width", [&](Element& e) { e.size = doc::Size{fixed(1e300), fixed(1)}; },
       "width / height must be a finite number in range, not " + doc::bl::fmt_num(1e300)},
      {"height", [&](Element& e) { e.size = doc::Size{fixed(1), fixed(nan)}; },
       "width / height must be a finite number in range, not NaN"},
      {"rotation", [](Element& e) { e.rare.mut().rotation = 1e300; },
       "rotation must be a finite number in range, not " + doc::bl::fmt_num(1e300)},
  };
  for (const Case& c : cases) {
    // The session is shared by all cases, so the copy is taken anew for each; the large text from
    // above is already on the page.
    const doc::Document before = f.s.document;
    Element row = rect(80);
    row.children.clear();
    c.set(row);
    Element holder(Id{81}, ElementKind::Frame{});
    holder.children.push_back(row);  // deep in a tree: the whole tree is refused
    // Row 82 is valid and comes first in the walk, yet it must not land when a later row fails.
    auto r = f.insert(std::nullopt, {rect(82), holder});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
    EXPECT_EQ(f.s.document, before) << c.name;

    // Starting from the element's present content keeps the id and kind right, so the number set
    // by the case is the one reason to refuse.
    Element restated = *find(f.s, Id{2});
    c.set(restated);
    StateMap touched;
    auto rr = f.s.restate(Id{2}, restated, touched);
    ASSERT_FALSE(rr) << c.name;
    EXPECT_EQ(rr.error().message(), c.error) << c.name;
    EXPECT_TRUE(touched.empty()) << c.name;
    EXPECT_EQ(f.s.document, before) << c.name;
  }
}

// Every number a row sets passes its property's rules, as an edit of that property would: out of
// range numbers are clamped, and a number that is not finite refuses the row with the
// property's message, on insert and on restate alike.
TEST(ScriptRows, RowNumbersFollowThePropertyRules) {
  // The ids in this text are hexadecimal, hence the 0x literals used to find the elements later.
  auto rows = doc::bl::parse(
      "bp:v1\n---\n"
      "0000000000000050 r o(-1e308) rd(-5) skew(100,0) st[(#000000,w(-3),miter(0.5))] "
      "f[(solid(#FF0000,o(7))),(blur(-3))] shadow(#000000,o(2),blur(-4)) eblur(-2)\n"
      "0000000000000051 t(\"Hi\",Inter,-12)\n"
      "0000000000000052 al(h,g(1e308),pad(-5))\n"
      "0000000000000053 c(24) arc(-90,150)\n");
  ASSERT_TRUE(rows);
  // The same rows and the same expectations serve both routes, so insert and restate cannot drift
  // apart unnoticed.
  for (bool restating : {false, true}) {
    Script f;
    std::vector<Element> roots = rows->roots;
    if (restating) {
      // Restating needs elements that exist, so bare ones with the same ids go in first. They hold
      // none of the numbers checked below, which must therefore come from the rows.
      ASSERT_TRUE(f.insert(std::nullopt, {rect(0x50), Element(Id{0x51}, ElementKind::Text{}),
                                          Element(Id{0x52}, ElementKind::AutoLayout{}),
                                          Element(Id{0x53}, ElementKind::Circle{})}));
      for (const Element& row : roots) {
        StateMap touched;
        ASSERT_TRUE(f.s.restate(row.id, row, touched)) << row.id.to_string();
      }
    } else {
      ASSERT_TRUE(f.insert(std::nullopt, std::move(roots)));
    }
    SCOPED_TRACE(restating ? "restate" : "insert");
    const Element& r = *find(f.s, Id{0x50});
    EXPECT_EQ(r.opacity->value, 0);
    EXPECT_EQ(r.radius->radii.get_if<doc::Radii::Uniform>()->radius.value, 0);
    // The row asks for a skew of 100, which is held at 89.
    EXPECT_EQ(r.rare->skew->first, 89);
    EXPECT_EQ(r.strokes[0].width.get_if<doc::StrokeWidth::Uniform>()->width.value, 0);
    EXPECT_EQ(r.strokes[0].miter, 1);
    EXPECT_EQ(r.fills[0].paint.get_if<doc::Paint::Solid>()->opacity->value, 1);
    const doc::EffectParams& shadow = r.effects[0].get_if<doc::Effect::Shadow>()->params;
    EXPECT_EQ(shadow.opacity->value, 1);
    EXPECT_EQ(shadow.blur, 0);
    EXPECT_EQ(r.fills[1].paint.get_if<doc::Paint::BackgroundBlur>()->radius, 0);
    const doc::Effect& blur = r.effects[1];
    const auto* element_blur = blur.get_if<doc::Effect::ElementBlur>();
    const auto* layer_blur = blur.get_if<doc::Effect::LayerBlur>();
    ASSERT_TRUE(element_blur || layer_blur);
    // A missing radius reads as -1, so a blur that lost its radius fails here and does not pass as
    // 0.
    EXPECT_EQ(element_blur ? element_blur->radius : layer_blur->radius.value_or(-1), 0);
    // -90 is turned by a full circle to 270, while the sweep of 150 is cut to 100.
    EXPECT_EQ(find(f.s, Id{0x53})->rare->arc->start, 270);
    EXPECT_EQ(find(f.s, Id{0x53})->rare->arc->sweep, 100);
    EXPECT_EQ(find(f.s, Id{0x51})->kind.get_if<ElementKind::Text>()->style->size->value, 0.0001);
    const doc::AutoLayout& al = *find(f.s, Id{0x52})->kind.get_if<ElementKind::AutoLayout>()->layout;
    // 1e308 is huge but finite, so the gap is clamped to 1e9 and the row is accepted.
    EXPECT_EQ(al.gap->value, 1e9);
    EXPECT_EQ(al.padding->left.value, 0);
  }

  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(Element&)> set;
    std::string error;
  };
  // These numbers are not finite, so there is nothing to clamp to. The messages start with the
  // property's label, unlike the plain field names of position, size and rotation.
  const std::vector<Case> cases = {
      {"opacity", [](Element& e) { e.opacity = doc::Bound<double>{NAN, std::nullopt}; },
       "Set opacity must be a finite number in range, not NaN"},
      {"stroke width",
       [&](Element& e) {
         e.strokes.push_back(doc::StrokeLayer{});
         e.strokes[0].width = doc::StrokeWidth::Uniform{doc::Bound<double>{inf, std::nullopt}};
       },
       "Edit stroke must be a finite number in range, not inf"},
      {"radius", [&](Element& e) { e.radius = doc::CornerRadius{doc::Radii::Uniform{doc::Bound<double>{-inf, std::nullopt}}}; },
       "Set radius must be a finite number in range, not -inf"},
  };
  for (const Case& c : cases) {
    Script f;
    const doc::Document before = f.s.document;
    Element row = rect(0x60);
    c.set(row);
    auto r = f.insert(std::nullopt, {row});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
    EXPECT_EQ(f.s.document, before) << c.name;
    Element restated = *find(f.s, Id{2});
    c.set(restated);
    StateMap touched;
    auto rr = f.s.restate(Id{2}, restated, touched);
    ASSERT_FALSE(rr) << c.name;
    EXPECT_EQ(rr.error().message(), c.error) << c.name;
    EXPECT_EQ(f.s.document, before) << c.name;
  }
}

// Hostile row trees: very wide and too deep ones get clear errors, nothing is partly inserted and
// nothing recurses on the thread's stack.
TEST(ScriptRows, WideAndDeepTrees) {
  // A failed ASSERT inside the lambda returns from the lambda alone. The flag, set on its last
  // line, lets the test tell a full run from one that stopped early.
  bool done = false;
  // Runs the body with a small stack of 1 << 20, so recursion over the trees would be likely to
  // overflow it.
  ASSERT_TRUE(base::run_with_stack(1 << 20, [&] {
    Script f;
    std::vector<Element> wide;
    // Ids run from 1,000 to 100,999, clear of the page's 1 to 8.
    for (uint64_t i = 0; i < 100'000; ++i) wide.push_back(rect(1'000 + i));
    ASSERT_TRUE(f.insert(std::nullopt, std::move(wide)));
    EXPECT_EQ(f.s.selection.ids.size(), 100'000u);
    // One level more than the limit of 1,024; a root counts as level 1.
    doc::Document deep = deep_page(1'025);
    for (Element* e = &deep.roots[0];; e = &e->children[0]) {
      // Moves the chain's ids above those of the wide rows, so no id clash can play a part. The
      // loop goes down by first child, without recursion, until it reaches the leaf.
      e->id = Id{e->id.value + 500'000};
      if (e->children.empty()) break;
    }
    const doc::Document before = f.s.document;
    auto r = f.insert(std::nullopt, std::move(deep.roots));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "element nested 1025 levels deep; at most 1024");
    EXPECT_EQ(f.s.document, before);
    done = true;
  }));
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace pelm::editor::session
