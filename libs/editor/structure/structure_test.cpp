/*
 * Exercises creating, deleting, reducing and depth-checking elements on small pages. The command
 * tests run whole commands through a `Fixture` and compare the printed page before and after, so a
 * refused command has to leave the text, undo stack and selection as they were, and undo and redo
 * have to restore the text exactly. The helpers `outermost` and `check_depth` are also called
 * directly, against an index or bare elements. The last test repeats them on a very deep chain
 * with little stack, which a recursive walk would not survive.
 */
#include "editor/structure/structure.h"

#include <gtest/gtest.h>

#include "base/stack_thread.h"
#include "editor/command/testing/fixture.h"
#include "editor/session/test_support.h"

namespace pelm::editor::structure {
namespace {

using command::Create;
using command::Delete;
using command::testing::Fixture;
using doc::Element;
using doc::ElementKind;
using doc::Id;

// Top level: frame 1 holding rect 2, rect 3, auto layout 4 holding rect 5; instance 6 holding
// slot 7 (holding rect 8) and layer 9; text 10.
doc::Document sample() {
  doc::Document page;
  Element frame(Id{1}, ElementKind::Frame{});
  frame.children.emplace_back(Id{2}, ElementKind::Rect{});
  page.roots.push_back(std::move(frame));
  page.roots.emplace_back(Id{3}, ElementKind::Rect{});
  Element al(Id{4}, ElementKind::AutoLayout{});
  al.children.emplace_back(Id{5}, ElementKind::Rect{});
  page.roots.push_back(std::move(al));
  Element inst(Id{6}, ElementKind::Instance{});
  Element slot(Id{7}, ElementKind::Frame{});
  // The slot flag makes rect 8 count as outside the instance, so it can be deleted and slot 7 can
  // take new children. Frame 9 has no such flag and stays untouchable, although it too is a frame.
  slot.rare.mut().component.mut().slot = true;
  slot.children.emplace_back(Id{8}, ElementKind::Rect{});
  inst.children.push_back(std::move(slot));
  inst.children.emplace_back(Id{9}, ElementKind::Frame{});
  page.roots.push_back(std::move(inst));
  page.roots.emplace_back(Id{10}, ElementKind::Text{});
  return page;
}

// Gives a command that is valid as it stands, with four different box values and no id, name or
// index, so a test overrides only what it is about.
Create rect(std::optional<Id> parent = std::nullopt) {
  Create c;
  c.parent = parent;
  c.shape = create::Shape{create::Shape::Rectangle{}};
  c.x = 1;
  c.y = 2;
  c.width = 3;
  c.height = 4;
  return c;
}

TEST(Structure, CreateRefusalsLeaveEverythingUnchanged) {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const double INF = std::numeric_limits<double>::infinity();
  struct Case {
    Create c;
    std::string message;
  };
  // Applies one change to a fresh valid command, so each case can fail for one reason only and its
  // message identifies the check that refused it.
  auto with = [](auto change) {
    Create c = rect();
    change(c);
    return c;
  };
  doc::VectorNetwork bad_node;
  bad_node.nodes.push_back(doc::VNode{0, NaN, 0, std::nullopt, std::nullopt});
  doc::VectorNetwork bad_handle;
  // The first node is valid and the second has an infinite y, which shows that checking goes on
  // past the first node. The error names the node, since this network has no edges.
  bad_handle.nodes.push_back(doc::VNode{0, 0, 0, std::nullopt, std::nullopt});
  bad_handle.nodes.push_back(doc::VNode{1, 0, INF, std::nullopt, std::nullopt});
  doc::VectorNetwork bad_edge;
  bad_edge.nodes = {doc::VNode{0, 0, 0, std::nullopt, std::nullopt},
                    doc::VNode{1, 1, 1, std::nullopt, std::nullopt}};
  // The handle's 2e9 is finite but beyond the limit, so a test for finiteness alone would let it
  // through.
  bad_edge.edges.push_back(doc::VEdge{0, 0, 1, {0, 0}, {0, 2e9}, false, {false, false}});
  // Ids print as sixteen hex digits, so 77 shows as 4d. The three parents refused with "cannot
  // hold children" differ in reason: 3 is a rectangle, 9 a frame inside an instance, 6 the
  // instance itself. The strings are all invalid UTF-8: a stray byte, a lead byte without its
  // continuation, and an encoded surrogate.
  const Case cases[] = {
      {with([&](Create& c) { c.x = 1e9 + 1; }),
       "x must be a finite number in range, not 1000000001"},
      {with([&](Create& c) { c.y = NaN; }), "y must be a finite number in range, not NaN"},
      {with([&](Create& c) { c.width = -INF; }),
       "width must be a finite number in range, not -inf"},
      {with([&](Create& c) { c.height = INF; }),
       "height must be a finite number in range, not inf"},
      {with([&](Create& c) { c.parent = Id{77}; }), "no element 000000000000004d"},
      {with([&](Create& c) { c.parent = Id{3}; }), "element 0000000000000003 cannot hold children"},
      {with([&](Create& c) { c.parent = Id{9}; }), "element 0000000000000009 cannot hold children"},
      {with([&](Create& c) { c.parent = Id{6}; }), "element 0000000000000006 cannot hold children"},
      {with([&](Create& c) { c.id = Id{0}; }), "id 0000000000000000 is already in use"},
      {with([&](Create& c) { c.id = Id{5}; }), "id 0000000000000005 is already in use"},
      {with([&](Create& c) { c.shape = create::Shape{create::Shape::Vector{bad_node}}; }),
       "node x must be a finite number in range, not NaN"},
      {with([&](Create& c) { c.shape = create::Shape{create::Shape::Vector{bad_handle}}; }),
       "node y must be a finite number in range, not inf"},
      {with([&](Create& c) { c.shape = create::Shape{create::Shape::Vector{bad_edge}}; }),
       "handle must be a finite number in range, not 2000000000"},
      {with([&](Create& c) { c.name = "bad\xff"; }), "name takes a different kind of value"},
      {with([&](Create& c) { c.shape = create::Shape{create::Shape::Text{"\xc3"}}; }),
       "text content takes a different kind of value"},
      {with([&](Create& c) { c.shape = create::Shape{create::Shape::TextBox{"\xed\xa0\x80"}}; }),
       "text content takes a different kind of value"},
  };
  Fixture f(sample());
  const std::string before = f.print();
  const auto rev = f.s.clock.rev;
  // One fixture serves all cases, so a trace left by any refused command would also show up in the
  // comparisons after it.
  for (const Case& c : cases) {
    auto r = f.run(c.c);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(f.print(), before);
    EXPECT_TRUE(f.s.journal.undo_stack.empty());
    EXPECT_TRUE(f.s.selection.ids.empty());
    EXPECT_EQ(f.s.clock.rev, rev);
  }
}

TEST(Structure, CreateBoxLimitsPlacesAndUndoes) {
  Fixture f(sample());
  const std::string before = f.print();
  Create c = rect();
  // Exactly 1e9 and -1e9 are accepted, while the refusal test uses 1e9 + 1: the limit is
  // inclusive.
  c.x = 1e9;
  c.y = -1e9;
  c.id = Id{100};
  ASSERT_TRUE(f.run(c).has_value());
  EXPECT_EQ(f.s.selection.ids, std::vector<Id>{Id{100}});
  // With neither parent nor index the element lands at the end of the top level.
  EXPECT_EQ(f.s.document.roots.back().id, Id{100});
  EXPECT_EQ(f.find(Id{100})->name, "Rectangle 1");
  EXPECT_EQ(f.s.journal.undo_stack.back().label, "Create");
  const std::string after = f.print();
  ASSERT_TRUE(f.s.undo().has_value());
  EXPECT_EQ(f.print(), before);
  EXPECT_TRUE(f.s.selection.ids.empty());
  ASSERT_TRUE(f.s.redo().has_value());
  EXPECT_EQ(f.print(), after);

  // Index 0 puts it first; an index past the end appends; in an auto layout it gets no position.
  Create first = rect(Id{1});
  first.index = 0;
  first.id = Id{101};
  ASSERT_TRUE(f.run(first).has_value());
  EXPECT_EQ(f.find(Id{1})->children.front().id, Id{101});
  Create last = rect(Id{4});
  last.index = 99;
  last.id = Id{102};
  ASSERT_TRUE(f.run(last).has_value());
  EXPECT_EQ(f.find(Id{4})->children.back().id, Id{102});
  EXPECT_FALSE(f.find(Id{102})->position.has_value());
  // The number counts the rectangles created here, 100 and 101 before this one. The unnamed
  // rectangles of the sample do not raise it, as the first creation was already "Rectangle 1".
  EXPECT_EQ(f.find(Id{102})->name, "Rectangle 3");
  // Into a slot of an instance.
  Create in_slot = rect(Id{7});
  in_slot.id = Id{103};
  EXPECT_TRUE(f.run(in_slot).has_value());
  // A text keeps the command's (absent) name and gets no default.
  Create text = rect();
  text.shape = create::Shape{create::Shape::Text{""}};
  ASSERT_TRUE(f.run(text).has_value());
  // The command gave no id, so the new text is found through the selection, which creation sets to
  // the new element.
  EXPECT_FALSE(f.find(f.s.selection.ids.front())->name.has_value());
}

TEST(Structure, ReplayingACreateGivesIdenticalElements) {
  Create c = rect();
  c.id = Id{500};
  c.name = "R";
  // Two separate sessions must build equal elements from the same command, and so must one session
  // after an undo. Ids drawn at random, or from a counter that undo leaves advanced, would break
  // one of the comparisons.
  Fixture a(sample()), b(sample());
  ASSERT_TRUE(a.run(c).has_value());
  ASSERT_TRUE(b.run(c).has_value());
  EXPECT_EQ(*a.find(Id{500}), *b.find(Id{500}));
  ASSERT_TRUE(a.s.undo().has_value());
  ASSERT_TRUE(a.run(c).has_value());
  EXPECT_EQ(*a.find(Id{500}), *b.find(Id{500}));
  // Makes sure the fill does carry an id; otherwise the equalities above would hold with nothing
  // to compare.
  EXPECT_TRUE(a.find(Id{500})->fills[0].id.has_value());
}

TEST(Structure, CreateDepthLimit) {
  // Parent at depth 1022 (level 1023) takes a child; at depth 1023 it does not.
  Fixture f(session::testing::deep_page(1024));
  Create ok = rect(Id{1023});
  EXPECT_TRUE(f.run(ok).has_value());
  Create deep = rect(Id{1024});
  auto r = f.run(deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "element nested 1025 levels deep; at most 1024");
}

TEST(Structure, DeleteTakesListedSubtreesAndKeepsInstanceLayers) {
  Fixture f(sample());
  const std::string before = f.print();
  // An unknown id fails the whole command first.
  auto bad = f.run(Delete{{Id{3}, Id{99}}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "no element 0000000000000063");
  EXPECT_EQ(f.print(), before);
  // Only instance layers: nothing changes, the notice says why.
  ASSERT_TRUE(f.run(Delete{{Id{9}, Id{7}}}).has_value());
  EXPECT_EQ(f.print(), before);
  EXPECT_TRUE(f.s.journal.undo_stack.empty());
  EXPECT_EQ(f.s.notice, std::string(INSTANCE_LAYERS_NOTICE));
  f.s.notice.reset();
  // Empty list: nothing, no notice.
  ASSERT_TRUE(f.run(Delete{}).has_value());
  EXPECT_FALSE(f.s.notice.has_value());
  EXPECT_TRUE(f.s.journal.undo_stack.empty());
  // A mix: slot content, a nested pair, repeats; the instance layer stays silently.
  ASSERT_TRUE(f.run(Delete{{Id{9}, Id{8}, Id{2}, Id{1}, Id{8}}}).has_value());
  EXPECT_FALSE(f.s.notice.has_value());
  EXPECT_EQ(f.find(Id{1}), nullptr);
  EXPECT_EQ(f.find(Id{8}), nullptr);
  EXPECT_NE(f.find(Id{9}), nullptr);
  const std::string after = f.print();
  ASSERT_TRUE(f.s.undo().has_value());
  EXPECT_EQ(f.print(), before);
  ASSERT_TRUE(f.s.redo().has_value());
  EXPECT_EQ(f.print(), after);
}

TEST(Structure, Outermost) {
  Fixture f(sample());
  auto r = outermost(f.s.index, std::vector<Id>{Id{2}, Id{1}, Id{1}});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(f.s.index.nodes[r->front()].id, Id{1});
  // The ids are given out of order. 8 sits in a slot of 6 and is dropped as nested, and the rest
  // come back in page order.
  r = outermost(f.s.index, std::vector<Id>{Id{10}, Id{3}, Id{8}, Id{6}});
  ASSERT_TRUE(r.has_value());
  std::vector<Id> ids;
  // `outermost` returns positions in the index's node list, not ids, so they are translated before
  // comparing.
  for (uint64_t n : *r) ids.push_back(f.s.index.nodes[n].id);
  EXPECT_EQ(ids, (std::vector<Id>{Id{3}, Id{6}, Id{10}}));
  auto missing = outermost(f.s.index, std::vector<Id>{Id{1}, Id{50}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "no element 0000000000000032");
}

TEST(Structure, CheckDepthStopsAtTheFirstTooDeepLevel) {
  Element leaf(Id{1}, ElementKind::Rect{});
  EXPECT_TRUE(check_depth(0, {}).has_value());
  // With a base of 1023 the leaf lies at level 1024, the last one allowed. Wrapping it in a parent
  // below pushes it to 1025.
  EXPECT_TRUE(check_depth(1023, std::span(&leaf, 1)).has_value());
  Element parent(Id{2}, ElementKind::Frame{});
  parent.children.push_back(leaf);
  auto r = check_depth(1023, std::span(&parent, 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "element nested 1025 levels deep; at most 1024");
}

TEST(Structure, DeepSubtreesOnASmallStack) {
  // A 100,000-level subtree is checked, reduced and refused on a 256 KiB stack.
  bool ran = base::run_with_stack(256 << 10, [] {
    // The page and index are locals of this function, so tearing down the deep chain also happens
    // on the small stack. 256 KiB over 100,000 levels leaves under three bytes a level, too little
    // for any recursion.
    doc::Document page = session::testing::deep_page(100'000);
    auto r = check_depth(0, page.roots);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "element nested 1025 levels deep; at most 1024");
    const session::SceneIndex index = session::SceneIndex::shape_of(page);
    std::vector<Id> ids;
    // Takes every seventh id from the deepest up: 100000, 99993 and so on down to 12. Stopping at
    // 7 keeps the unsigned subtraction from wrapping. All of them lie on one chain, so only the
    // last, 12, may remain.
    for (uint64_t i = 100'000; i >= 7; i -= 7) ids.push_back(Id{i});
    auto o = outermost(index, ids);
    ASSERT_TRUE(o.has_value());
    ASSERT_EQ(o->size(), 1u);
    EXPECT_EQ(index.nodes[o->front()].id, Id{ids.back()});
  });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace pelm::editor::structure
