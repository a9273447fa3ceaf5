/*
 * Checks how pinned children follow a resized container, on small pages built with the layout
 * helpers and held by a Fixture. Most cases run SetSize on element 1 and compare the laid-out
 * boxes before and after, so command, pins and layout are exercised together. The job tests call
 * pin_todo and apply_pin_todo directly, and the deep chain goes through apply_box with its own
 * state map. Those two read the result from the document, because no layout follows the edit.
 */
#include "editor/command/pins.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/stack_thread.h"
#include "editor/command/geometry.h"
#include "editor/command/testing/fixture.h"

namespace pelm::editor::command {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using doc::Pin;
using testing::Fixture;
namespace lt = doc::layout::testing;

// The horizontal pin comes first in the pair and the vertical one second, the order pin_children
// reads them in.
Element pinned(uint64_t id, Pin h, Pin v, double x, double y, double w, double h_) {
  Element e = lt::rect(id, w, h_, std::pair{x, y});
  e.pin = std::pair{h, v};
  return e;
}

// Dereferences the lookup unchecked, so the id must be on the page. The reference points into the
// session's index; tests that compare across a command copy the node first.
const session::Node& node(const Fixture& f, uint64_t id) {
  return *f.s.index.node_of(Id{id});
}

// The box of a child in its parent's space: x, y, width, height as laid out.
std::array<double, 4> box(const Fixture& f, uint64_t id) {
  const session::Node& n = node(f, id);
  return {n.local_box.x, n.local_box.y, n.width, n.height};
}

TEST(Pins, ChildrenFollowTheirCodes) {
  // A trailing pin together with a centred x: the pin would move it by the full 200, the centring
  // moves it by 100.
  Element centred = pinned(6, Pin::Trailing, Pin::Leading, 0, 40, 20, 20);
  centred.position->x = doc::Coord::Center{};
  Element frame = lt::with_children(
      lt::make(1, ElementKind::Frame{}, lt::fixed(200, 100), std::pair{0.0, 0.0}),
      {pinned(2, Pin::Trailing, Pin::Leading, 10, 10, 20, 20),
       pinned(3, Pin::Center, Pin::Leading, 10, 10, 20, 20),
       pinned(4, Pin::Both, Pin::Trailing, 10, 10, 20, 20),
       pinned(5, Pin::Scale, Pin::Scale, 10, 10, 20, 20), std::move(centred),
       lt::rect(7, 20, 20, std::pair{10.0, 10.0})});
  Fixture f(lt::page_of({std::move(frame)}));
  const std::string before = f.print();
  const double cx = node(f, 6).local_box.x;
  ASSERT_TRUE(f.run(SetSize{Id{1}, 400, 200}));
  // The frame grows by 200 and 100. The trailing child goes from 10 to 210, the centre pin moves
  // by half to 110, the stretched width becomes 20 + 200 = 220, and the scaled child doubles in
  // place and size.
  EXPECT_EQ(box(f, 2), (std::array<double, 4>{210, 10, 20, 20}));
  EXPECT_EQ(box(f, 3), (std::array<double, 4>{110, 10, 20, 20}));
  EXPECT_EQ(box(f, 4), (std::array<double, 4>{10, 110, 220, 20}));
  EXPECT_EQ(box(f, 5), (std::array<double, 4>{20, 20, 40, 40}));
  EXPECT_EQ(node(f, 6).local_box.x, cx + 100);  // the centred axis stays centred
  EXPECT_TRUE(f.find(Id{6})->position->x.is<doc::Coord::Center>());
  // A child without a pin stays where it was.
  EXPECT_EQ(box(f, 7), (std::array<double, 4>{10, 10, 20, 20}));
  const std::string after = f.print();
  ASSERT_TRUE(f.s.undo());
  EXPECT_EQ(f.print(), before);
  ASSERT_TRUE(f.s.redo());
  EXPECT_EQ(f.print(), after);
}

TEST(Pins, StretchingRemembersTheWantedSizeUnderALimit) {
  Element child = pinned(2, Pin::Both, Pin::Leading, 10, 10, 80, 20);
  child.rare.mut().max = doc::OptionalPair{100.0, std::nullopt};
  Fixture f(lt::page_of({lt::with_children(
      lt::make(1, ElementKind::Frame{}, lt::fixed(200, 100), std::pair{0.0, 0.0}), {std::move(child)})}));
  // The child wants 80 + 40 = 120 and is held at its maximum of 100, while 120 is remembered.
  // Shrinking by 40 then starts from 120; from 100 it would end at 60.
  ASSERT_TRUE(f.run(SetSize{Id{1}, 240, 100}));
  EXPECT_EQ(node(f, 2).width, 100);
  ASSERT_TRUE(f.run(SetSize{Id{1}, 200, 100}));
  EXPECT_EQ(node(f, 2).width, 80);  // from the wanted 120, not from 100
}

TEST(Pins, TurnedChildrenStretchTheirBounds) {
  Element c30 = pinned(2, Pin::Both, Pin::Leading, 50, 20, 20, 100);
  c30.rare.mut().rotation = 30;
  Element c45 = pinned(3, Pin::Both, Pin::Leading, 50, 120, 40, 20);
  c45.rare.mut().rotation = 45;
  Fixture f(lt::page_of({lt::with_children(
      lt::make(1, ElementKind::Frame{}, lt::fixed(200, 200), std::pair{0.0, 0.0}),
      {std::move(c30), std::move(c45)})}));
  // Width of the turned rectangle on the page, taken from the x values of its four corners.
  const auto bounds_w = [&](uint64_t id) {
    const auto q = node(f, id).quad();
    return std::max({q[0], q[2], q[4], q[6]}) - std::min({q[0], q[2], q[4], q[6]});
  };
  const double w30 = bounds_w(2), w45 = bounds_w(3);
  // A copy, since running the command replaces what the index holds.
  const session::Node n45 = node(f, 3);
  ASSERT_TRUE(f.run(SetSize{Id{1}, 240, 200}));
  // At 30 degrees the bounds widen from about 67.32 to 107.32 at an unchanged height, which solves
  // to a width near 89.28 and a height of 60, down from 100.
  EXPECT_NEAR(bounds_w(2), w30 + 40, 1e-3);
  EXPECT_NEAR(node(f, 2).height, 60, 1e-3);  // the turned bounds keep their height
  EXPECT_EQ(f.find(Id{2})->rare->rotation, 30);
  // At 45 degrees the size cannot follow: the child only moves, by half the change.
  EXPECT_EQ(node(f, 3).width, n45.width);
  EXPECT_NEAR(bounds_w(3), w45, 1e-9);
  EXPECT_NEAR(node(f, 3).local_box.x, n45.local_box.x + 20, 1e-4);
}

TEST(Pins, FlowChildrenStayAndAbsoluteOnesFollow) {
  // Both children are pinned to the trailing side; they differ in the abs flag, which takes the
  // second one out of the flow. The frame grows by 60, so that one moves from 5 to 65.
  Element flowing = pinned(2, Pin::Trailing, Pin::Leading, 0, 0, 20, 20);
  Element loose = pinned(3, Pin::Trailing, Pin::Leading, 5, 5, 20, 20);
  loose.flags.abs = true;
  Element al = lt::flow(1, doc::AutoLayout{}, lt::fixed(200, 100), {std::move(flowing), std::move(loose)});
  al.position = doc::Position{doc::Coord::Value{0}, doc::Coord::Value{0}};
  Fixture f(lt::page_of({std::move(al)}));
  const session::Node flow_before = node(f, 2);
  ASSERT_TRUE(f.run(SetSize{Id{1}, 260, 100}));
  EXPECT_EQ(node(f, 2).local_box.x, flow_before.local_box.x);
  EXPECT_EQ(node(f, 3).local_box.x, 65);
}

TEST(Pins, TodoUsesTheRememberedSizeAndSkipsHuggingGroups) {
  Element group(Id{3}, ElementKind::Group{});
  group.size = doc::Size{doc::Dim::Hug{}, doc::Dim::Hug{}, std::nullopt};
  group.children.push_back(pinned(4, Pin::Trailing, Pin::Leading, 0, 0, 20, 20));
  Fixture f(lt::page_of(
      {lt::with_children(lt::make(1, ElementKind::Frame{}, lt::fixed(300, 100), std::pair{0.0, 0.0}),
                         {pinned(2, Pin::Trailing, Pin::Leading, 10, 10, 20, 20)}),
       std::move(group)}));
  // Answers 200 by 100 for any id, so the group too would look resized if its hugging did not
  // exclude it.
  const EarlierSize earlier = [](Id) { return std::optional(std::pair{200.0, 100.0}); };
  // Without a remembered size the lookup's size counts; the hugging group never has a job.
  std::vector<PinTodo> jobs = pin_todo(f.s, f.s.index, earlier);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].id, Id{1});
  EXPECT_EQ(jobs[0].old_w, 200);
  // A command gave the frame 240 before layout grew it to 300: pins follow from 240.
  f.s.pin_pending[Id{1}] = {240, 100};
  jobs = pin_todo(f.s, f.s.index, earlier);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].old_w, 240);
  EXPECT_EQ(jobs[0].new_w, 300);
  // The job already carries its old width of 240, so clearing the memory does not change the
  // outcome: 10 + (300 - 240) = 70.
  f.s.pin_pending.clear();
  session::StateMap before;
  EXPECT_TRUE(apply_pin_todo(f.s, jobs, before));
  EXPECT_EQ(f.find(Id{2})->position->x.get_if<doc::Coord::Value>()->value, 70);
}

TEST(Pins, DeepStretchingChainsResizeOnASmallStack) {
  // 1,024 frames, each pinned to both sides of its parent.
  Element chain = pinned(1024, Pin::Both, Pin::Both, 0, 0, 100, 100);
  // Built from the inside out, each frame wrapping the chain so far. The outermost gets no pin
  // because it is resized directly.
  for (uint64_t id = 1023; id >= 1; --id) {
    Element f = lt::make(id, ElementKind::Frame{}, lt::fixed(100, 100), std::pair{0.0, 0.0});
    if (id > 1) f.pin = std::pair{Pin::Both, Pin::Both};
    f.children.push_back(std::move(chain));
    chain = std::move(f);
  }
  Fixture f(lt::page_of({std::move(chain)}));
  const uint64_t top = *f.s.index.get(Id{1});
  bool changed = false;
  session::StateMap before;
  // The small stack would overflow if the cascade recursed once per level. Each level passes on
  // the same 50, so the innermost element also ends at 150, and the state map holds one entry per
  // element.
  ASSERT_TRUE(base::run_with_stack(256 << 10, [&] { changed = apply_box(f.s, before, top, {0, 0, 150, 100}); }));
  EXPECT_TRUE(changed);
  EXPECT_EQ(before.size(), 1024u);
  EXPECT_EQ(f.find(Id{1024})->size->w.get_if<doc::Dim::Fixed>()->value, 150);
}

}  // namespace
}  // namespace pelm::editor::command
