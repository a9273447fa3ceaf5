#include "editor/tool/dnd.h"

#include <gtest/gtest.h>

#include "editor/tool/testing/harness.h"
#include "editor/tool/testing/pages.h"

namespace pelm::editor::tool {
namespace {

using doc::Id;
using testing::Harness;
namespace lt = doc::layout::testing;
using P = std::pair<double, double>;

doc::Element flow_frame(uint64_t id, P at, std::vector<doc::Element> kids) {
  doc::AutoLayout al;
  al.direction = doc::Axis::Horizontal;
  al.gap = lt::num(10);
  doc::Element e = lt::flow(id, al, lt::fixed(400, 100), std::move(kids));
  e.position = doc::Position{doc::Coord::Value{at.first}, doc::Coord::Value{at.second}};
  return e;
}

// A plain frame 1 at (0, 0), a flow 2 at (0, 300) holding 20, 21, 22 (40 wide, 10 apart) and a
// loose rectangle 9 at (600, 0).
doc::Document drop_page() {
  doc::Element frame = lt::make(1, doc::ElementKind::Frame{}, lt::fixed(300, 200), P{0, 0});
  return lt::page_of({frame,
                      flow_frame(2, P{0, 300},
                                 {lt::rect(20, 40, 40), lt::rect(21, 40, 40),
                                  lt::rect(22, 40, 40)}),
                      lt::rect(9, 50, 50, P{600, 0})});
}

std::optional<Id> parent_of(const Harness& h, Id id) {
  const session::Node* n = h.live.s.index.node_of(id);
  if (!n || !n->parent) return std::nullopt;
  return h.live.s.index.nodes[*n->parent].id;
}

TEST(Drop, OntoAFrameAtOnce) {
  Harness h(drop_page());
  h.down(625, 25);
  h.move(400, 25);
  h.move(100, 50);
  // Previewed inside the frame while the drag still runs.
  EXPECT_EQ(parent_of(h, Id{9}), Id{1});
  EXPECT_EQ(h.s().gesture.drop_target, h.s().index.get(Id{1}));
  h.up(100, 50);
  EXPECT_EQ(parent_of(h, Id{9}), Id{1});
  EXPECT_EQ(h.top_label(), "Move");
  EXPECT_EQ(h.entries(), 1u);
  const session::Node* n = h.s().index.node_of(Id{9});
  EXPECT_EQ(n->world[4], 75);
  EXPECT_EQ(n->world[5], 25);
  h.took(*h.s().undo());
  EXPECT_FALSE(parent_of(h, Id{9}));
}

TEST(Drop, IntoAFlowFollowsThePointerAndLandsAtTheSlot) {
  Harness h(drop_page());
  h.down(625, 25);
  h.move(300, 200);
  h.move(55, 320);  // between 20 (centre 20) and 21 (centre 70)
  EXPECT_FALSE(parent_of(h, Id{9}));  // follows the pointer, not yet inside
  ASSERT_TRUE(h.s().gesture.insertion_marker);
  const auto line = *h.s().gesture.insertion_marker;
  EXPECT_DOUBLE_EQ(line[0], 45);  // midway between 40 and 50
  EXPECT_DOUBLE_EQ(line[2], 45);
  EXPECT_DOUBLE_EQ(line[1], 300);
  EXPECT_DOUBLE_EQ(line[3], 340);
  h.up(55, 320);
  ASSERT_EQ(parent_of(h, Id{9}), Id{2});
  EXPECT_EQ(h.s().document.roots[1].children[1].id, Id{9});
}

TEST(Drop, ReorderWithinAFlowUsesThePressTimeScene) {
  Harness h(drop_page());
  h.down(20, 320);  // child 20
  h.move(60, 320);
  h.move(125, 320);  // past every centre: the end of the flow
  h.up(125, 320);
  const auto& kids = h.s().document.roots[1].children;
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0].id, Id{21});
  EXPECT_EQ(kids[1].id, Id{22});
  EXPECT_EQ(kids[2].id, Id{20});
  EXPECT_EQ(h.entries(), 1u);
}

TEST(Drop, OutOfAFrameOntoTheTopLevel) {
  doc::Document page = drop_page();
  page.roots[0].children.push_back(lt::rect(30, 20, 20, P{10, 10}));
  Harness h(std::move(page));
  h.down(20, 20);
  h.move(50, 50);
  h.move(520, 20);
  h.up(520, 20);
  EXPECT_FALSE(parent_of(h, Id{30}));
  EXPECT_EQ(h.s().index.node_of(Id{30})->world[4], 510);
}

// A chain of frames `depth` levels deep, the last one 100 × 100 at the page origin.
doc::Element chain(uint64_t first, uint64_t levels) {
  doc::Element inner = lt::make(first + levels - 1, doc::ElementKind::Frame{}, lt::fixed(100, 100),
                                P{0, 0});
  for (uint64_t i = levels - 1; i-- > 0;) {
    doc::Element outer = lt::make(first + i, doc::ElementKind::Frame{}, lt::fixed(100, 100), P{0, 0});
    outer.children.push_back(std::move(inner));
    inner = std::move(outer);
  }
  return inner;
}

TEST(Drop, NestingLimit) {
  EXPECT_TRUE(within_nesting(1000, 22));
  EXPECT_FALSE(within_nesting(1000, 23));
  EXPECT_FALSE(within_nesting(1000, 30));
  // A frame at depth 1000 refuses an element whose content reaches 30 levels below it; the drop
  // goes to the next frame behind that can take it.
  doc::Element deep = chain(10000, 1001);
  doc::Element tall = chain(20000, 31);
  tall.position = doc::Position{doc::Coord::Value{500.0}, doc::Coord::Value{0.0}};
  Harness h(lt::page_of({deep, tall}));
  const session::Node* inner = h.s().index.node_of(Id{10000 + 1000});
  ASSERT_EQ(inner->depth, 1000u);
  h.down(h.at(550, 50, false, false, true));
  h.select({Id{20000}});
  h.move(540, 50);
  h.move(50, 50);
  ASSERT_TRUE(h.s().gesture.drop_target);
  EXPECT_EQ(h.s().index.nodes[*h.s().gesture.drop_target].depth, 992u);
  h.up(50, 50);
  EXPECT_TRUE(parent_of(h, Id{20000}));
}

TEST(Drop, InstanceContentIsNeverDropped) {
  doc::Document page = drop_page();
  page.roots[2].kind = doc::ElementKind::Frame{};
  page.roots[2].children.push_back(lt::rect(40, 20, 20, P{5, 5}));
  Harness h(std::move(page));
  auto hooks = std::make_shared<session::Hooks>(*h.s().hooks);
  hooks->place_of = [](const session::SceneIndex& index, uint64_t node) {
    return index.nodes[node].id == Id{40} ? session::Place::InInstance : session::Place::Free;
  };
  h.s().hooks = hooks;
  h.select({Id{40}});
  h.down(h.at(615, 15, false, false, true));
  h.move(300, 100);
  h.move(100, 50);
  EXPECT_FALSE(h.s().gesture.drop_target);
  h.up(100, 50);
  EXPECT_EQ(parent_of(h, Id{40}), Id{9});
}

TEST(Drop, SlotAtPress) {
  Harness h(drop_page());
  const session::SceneIndex at_press = h.s().index;
  const uint64_t flow = *at_press.get(Id{2});
  // Unchanged scene: slots map onto themselves; past the end, the end.
  EXPECT_EQ(slot_at_press(h.s().index, at_press, flow, 1), 1u);
  EXPECT_EQ(slot_at_press(h.s().index, at_press, flow, 3), 3u);
  // 9 previewed into the flow at 0: the child after it was at 0 then.
  h.down(625, 25);
  h.move(300, 200);
  h.move(5, 320);
  h.up(5, 320);
  ASSERT_EQ(parent_of(h, Id{9}), Id{2});
  const uint64_t now = *h.s().index.get(Id{2});
  EXPECT_EQ(slot_at_press(h.s().index, at_press, now, 0), 3u);  // 9 was not there: the end
  EXPECT_EQ(slot_at_press(h.s().index, at_press, now, 1), 0u);  // 20 was at 0
  const auto line = flow_line(h.s().index, now, std::vector<Id>{Id{9}});
  EXPECT_EQ(line.size(), 3u);
}

}  // namespace
}  // namespace pelm::editor::tool
