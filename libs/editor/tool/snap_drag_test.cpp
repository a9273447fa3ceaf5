// Drags with snapping: a move lands on a neighbour's edge and shows its guide, command turns
// snapping off, alt makes the dragged sources candidates again; creation snaps its press and its
// corner; turned containers snap only by quarter turns.
#include <gtest/gtest.h>

#include "editor/tool/drag.h"
#include "editor/tool/testing/harness.h"
#include "editor/tool/testing/pages.h"

namespace pelm::editor::tool {
namespace {

using doc::Id;
using testing::Harness;
namespace lt = doc::layout::testing;

const command::MoveBy* move_of(const Harness& h) {
  const command::Command* c = h.last_step();
  return c ? std::get_if<command::MoveBy>(&c->v) : nullptr;
}

TEST(SnapDrag, MoveLandsOnANeighbourAndShowsTheGuide) {
  struct Case {
    const char* what;
    bool command;
    double dx;
    bool guides;
  };
  // Rect 2's left edge moved to 302.5 snaps onto rect 3's at 300; with command it rounds to 303.
  for (const Case c : {Case{"snapping", false, 200, true}, Case{"command held", true, 203, false}}) {
    Harness h(testing::board_page());
    h.select({Id{2}});
    h.down(150, 150);
    h.move(h.at(250, 150, false, false, c.command));
    h.move(h.at(352.5, 150, false, false, c.command));
    const auto* m = move_of(h);
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(m->dx, c.dx) << c.what;
    EXPECT_EQ(m->dy, 0) << c.what;
    EXPECT_EQ(!h.overlay.guides.empty(), c.guides) << c.what;
    if (c.guides) {
      const auto& lines = h.overlay.guides.lines;
      EXPECT_TRUE(std::ranges::any_of(lines, [](const auto& g) { return g.from.x == 300 && g.to.x == 300; }));
    }
    h.up(h.at(352.5, 150, false, false, c.command));
    EXPECT_EQ(h.s().index.node_of(Id{2})->world[4], 100 + c.dx) << c.what;
    EXPECT_TRUE(h.s().gesture.guides.empty());
  }
}

doc::Document lone_page() {
  doc::Element board = lt::make(1, doc::ElementKind::Frame{}, lt::fixed(800, 600), std::pair{0.0, 0.0});
  board.children = {lt::rect(2, 100, 100, std::pair{100.0, 100.0})};
  return lt::page_of({std::move(board)});
}

TEST(SnapDrag, AltMakesTheSourcesCandidatesAgain) {
  // Only the dragged rect itself has a line near 152.5: its centre at 150.
  for (const bool alt : {false, true}) {
    Harness h(lone_page());
    h.select({Id{2}});
    h.down(150, 150);
    h.move(h.at(150, 190, false, alt));
    h.move(h.at(150, 202.5, false, alt));
    const command::Command* c = h.last_step();
    ASSERT_TRUE(c);
    const std::pair<double, double> off =
        alt ? *std::get<command::Duplicate>(c->v).shift
            : std::pair{std::get<command::MoveBy>(c->v).dx, std::get<command::MoveBy>(c->v).dy};
    EXPECT_EQ(off.second, alt ? 50 : 53) << alt;
  }
}

TEST(SnapDrag, CreationSnapsItsPressAndItsCorner) {
  Harness h(testing::board_page());
  h.tool(3);  // Rectangle
  h.down(302, 98);  // near rect 3's top-left corner (300, 100)
  h.move(350, 150);
  h.move(398.5, 201.5);  // the far corner near (400, 200)
  const auto* c = std::get_if<command::Create>(&h.last_step()->v);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->x, 300);
  EXPECT_EQ(c->y, 100);
  EXPECT_EQ(c->width, 100);
  EXPECT_EQ(c->height, 100);
  EXPECT_FALSE(h.overlay.guides.empty());
  h.up(398.5, 201.5);
}

TEST(SnapDrag, SnappersOfContainers) {
  struct Case {
    const char* what;
    double rotation;
    bool snapper;
  };
  for (const Case c : {Case{"unturned", 0, true}, Case{"a quarter turn", 90, true},
                       Case{"45 degrees", 45, false}}) {
    doc::Element board = lt::make(1, doc::ElementKind::Frame{}, lt::fixed(400, 400), std::pair{0.0, 0.0});
    board.rare.mut().rotation = c.rotation;
    doc::Element hidden = lt::rect(3, 10, 10, std::pair{50.0, 50.0});
    hidden.flags.hidden = true;
    board.children = {lt::rect(2, 100, 100, std::pair{100.0, 100.0}), std::move(hidden)};
    Harness h(lt::page_of({std::move(board)}));
    const auto sn = snapper_in(h.s(), h.s().index.get(Id{1}), {});
    ASSERT_EQ(sn.has_value(), c.snapper) << c.what;
    if (!sn) continue;
    EXPECT_EQ(sn->rects.size(), 1u) << c.what;  // the hidden rect never attracts
    EXPECT_TRUE(sn->parent) << c.what;
  }
  Harness off(testing::board_page());
  off.s().tool_settings.snapping = false;
  EXPECT_FALSE(snapper_in(off.s(), std::nullopt, {}));
  // A group gives no parent lines.
  Harness g(testing::board_page());
  const auto in_group = snapper_in(g.s(), g.s().index.get(Id{4}), {});
  ASSERT_TRUE(in_group);
  EXPECT_FALSE(in_group->parent);
  EXPECT_EQ(in_group->rects.size(), 2u);
}

TEST(SnapDrag, PaddingLinesOfAnAutoLayoutFrame) {
  doc::AutoLayout al;
  al.padding = lt::pad(10, 20, 0, 30);
  doc::Element row = lt::flow(1, al, lt::fixed(400, 200), {lt::rect(2, 50, 50)});
  row.position = doc::Position{doc::Coord::Value{0.0}, doc::Coord::Value{0.0}};
  Harness h(lt::page_of({std::move(row)}));
  const auto sn = snapper_in(h.s(), h.s().index.get(Id{1}), {});
  ASSERT_TRUE(sn);
  // x: 30 and 380; y: 10 (a bottom padding of 0 gives no line).
  const auto has = [](const AxisIndex& ax, double p) {
    return std::ranges::any_of(ax.lines, [&](const SnapLine& l) { return l.pos == p && l.owner == NO_OWNER; });
  };
  EXPECT_TRUE(has(sn->x, 30));
  EXPECT_TRUE(has(sn->x, 380));
  EXPECT_TRUE(has(sn->y, 10));
}

}  // namespace
}  // namespace pelm::editor::tool
