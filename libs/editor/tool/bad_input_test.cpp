// Hostile input to the canvas tools: pointers far out, huge click counts, very deep chains and
// very wide selections.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/tool/gesture.h"
#include "editor/tool/testing/harness.h"
#include "editor/tool/testing/pages.h"

namespace pelm::editor::tool {
namespace {

using doc::Id;
using testing::Harness;
namespace lt = doc::layout::testing;
using P = std::pair<double, double>;

TEST(BadInput, FarPointersAreRefusedAndChangeNothing) {
  for (double far : {1e300, -1e300}) {
    Harness h(testing::board_page());
    const std::string before = h.print();
    h.down(150, 150);
    h.move(far, far);
    h.up(far, far);
    EXPECT_EQ(h.print(), before);
    EXPECT_EQ(h.entries(), 0u);
    EXPECT_EQ(h.s().gesture.kind, session::GestureKind::Idle);
    // A resize is refused as well.
    h.select({Id{2}});
    h.down(200, 200);
    h.move(far, -far);
    h.up(far, -far);
    EXPECT_EQ(h.print(), before);
    EXPECT_EQ(h.entries(), 0u);
    // A rotation only takes the pointer's direction: it stays a finite turn.
    h.down(208, 208);
    h.move(far, far);
    h.up(far, far);
    const auto* turn = std::get_if<command::RotateBy>(&h.last_step()->v);
    ASSERT_TRUE(turn);
    EXPECT_TRUE(std::isfinite(turn->degrees));
    // A creation drag whose every step was refused ends as the default element at the press.
    h.tool(3);
    h.drag(h.at(1200, 10), h.at(far, far));
    ASSERT_EQ(h.s().selection.ids.size(), 1u);
    const session::Node* made = h.s().index.node_of(h.s().selection.ids[0]);
    EXPECT_EQ(made->world[4], 1200);
    EXPECT_EQ(made->width, 100);
  }
}

TEST(BadInput, ADeepChainUnderThePointer) {
  // 1024 nested frames, all under the pointer: hover, presses, drops and frame_at walk lists.
  doc::Element inner = lt::rect(5000, 10, 10, P{0, 0});
  for (uint64_t i = 1023; i-- > 0;) {
    doc::Element outer = lt::make(4000 + i, doc::ElementKind::Frame{}, lt::fixed(100, 100), P{0, 0});
    outer.children.push_back(std::move(inner));
    inner = std::move(outer);
  }
  doc::Document page = lt::page_of({std::move(inner), lt::rect(9, 20, 20, P{300, 0})});
  structure::testing::Live live(std::move(page));
  auto& s = live.s;
  s.hooks = with_tools(testing::with_references(s.hooks));
  EXPECT_TRUE(frame_at(s, 5, 5).has_value());
  (void)hover_at(s, {5, 5, 1, false, false, true});
  (void)pointer_down(s, {305, 5, 1}, 1);
  (void)pointer_move(s, {200, 5, 1});
  (void)pointer_move(s, {5, 5, 1});
  EXPECT_TRUE(s.gesture.drop_target.has_value());
  (void)pointer_up(s, Pointer{5, 5, 1});
  EXPECT_EQ(s.journal.undo_stack.size(), 1u);
  EXPECT_LE(s.index.node_of(Id{9})->depth, 1024u);
}

TEST(BadInput, AHundredThousandSelectedSiblings) {
  std::vector<doc::Element> kids;
  for (uint64_t i = 0; i < 100'000; ++i)
    kids.push_back(lt::rect(10 + i, 4, 4, P{double(i % 400) * 5, double(i / 400) * 5}));
  doc::Element board = lt::make(1, doc::ElementKind::Frame{}, lt::fixed(2000, 1300), P{0, 0});
  board.children = std::move(kids);
  structure::testing::Live live(lt::page_of({std::move(board)}));
  auto& s = live.s;
  s.hooks = with_tools(testing::with_references(s.hooks));
  const auto feed = [&](session::Update u) { live.take(session::EditorResult<session::Update>(u)); };
  std::vector<Id> all;
  for (uint64_t i = 0; i < 100'000; ++i) all.push_back(Id{10 + i});
  s.selection.set(all);
  // A press on a rectangle in the middle of the selection frame, away from its handles.
  feed(pointer_down(s, {1002, 602, 1}, 1));
  feed(pointer_move(s, {1040, 602, 1}));
  feed(pointer_move(s, {1060, 607, 1, true}));
  feed(pointer_up(s, Pointer{1060, 607, 1}));
  EXPECT_EQ(s.journal.undo_stack.size(), 1u);
  EXPECT_EQ(s.index.node_of(Id{10})->world[4], 58);
  // A marquee over all of them and a hover among them.
  s.selection.set(std::vector<Id>{});
  feed(pointer_down(s, {-10, -10, 1}, 1));
  feed(pointer_move(s, {3000, 3000, 1}));
  feed(pointer_up(s, Pointer{3000, 3000, 1}));
  EXPECT_FALSE(s.selection.ids.empty());
  feed(hover_at(s, {500, 500, 1}));
  EXPECT_TRUE(live.check());
}

}  // namespace
}  // namespace pelm::editor::tool
