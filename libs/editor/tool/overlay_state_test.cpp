// The overlay per gesture and editing state, the size label, and the drop marks of a move.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "editor/tool/overlay.h"
#include "editor/tool/testing/harness.h"
#include "editor/tool/testing/pages.h"

namespace pelm::editor::tool {
namespace {

using doc::Id;
using geom::Pt;
using session::FrameState;
using testing::Harness;

TEST(OverlayState, PerGesture) {
  // Rect 2 (100, 100, 100 × 100) selected, rect 3 hovered.
  struct Case {
    const char* what;
    std::function<void(Harness&)> act;
    bool handles, hover, hide_mark, size_label;
    FrameState state;
  };
  const auto idle = [](Harness&) {};
  const Case cases[] = {
      {"idle", idle, true, true, false, true, FrameState::Normal},
      {"pressed", [](Harness& h) { h.down(150, 150); }, true, true, false, true, FrameState::Normal},
      {"moving", [](Harness& h) { h.down(150, 150); h.move(170, 150); }, false, false, true, true,
       FrameState::Normal},
      {"resizing", [](Harness& h) { h.down(200, 200); h.move(220, 230); }, true, true, false, true,
       FrameState::Normal},
      {"hovering the selection", [](Harness& h) { h.s().hovered = Id{2}; }, true, false, false, true,
       FrameState::Normal},
      {"editing text", [](Harness& h) { h.s().text_element = Id{6}; }, false, false, false, false,
       FrameState::None},
      {"editing nodes", [](Harness& h) { h.s().node_edit = Id{8}; }, false, false, false, false,
       FrameState::None},
  };
  for (const Case& c : cases) {
    Harness h(testing::board_page());
    h.select({Id{2}});
    c.act(h);
    if (h.s().gesture.kind != session::GestureKind::Dragging) h.s().hovered = h.s().hovered.value_or(Id{3});
    const session::Overlay o = h.s().overlay(1);
    ASSERT_TRUE(o.frame) << c.what;
    EXPECT_EQ(o.frame->show_handles, c.handles) << c.what;
    EXPECT_EQ(o.hover.has_value(), c.hover) << c.what;
    EXPECT_EQ(o.hide_mark, c.hide_mark) << c.what;
    EXPECT_EQ(o.size_label.has_value(), c.size_label) << c.what;
    EXPECT_EQ(o.frame->state, c.state) << c.what;
    ASSERT_EQ(o.outlines.size(), 1u) << c.what;
    EXPECT_EQ(o.outlines[0].id, Id{2}) << c.what;
  }
}

session::SelectionBounds turned(double deg, double w, double h) {
  const double r = deg * std::numbers::pi / 180, c = std::cos(r), s = std::sin(r);
  session::SelectionBounds b;
  b.target = Id{1};
  b.matrix = {c, s, -s, c, 0, 0};
  b.size = {w, h};
  const Pt k[4] = {{0, 0}, {w * c, w * s}, {w * c - h * s, w * s + h * c}, {-h * s, h * c}};
  for (int i = 0; i < 4; ++i) b.corners[i] = {k[i].x, k[i].y};
  b.angle = deg;
  return b;
}

TEST(OverlayState, SizeLabel) {
  struct Case {
    double deg;
    Pt anchor, direction;
  };
  const double c30 = std::cos(std::numbers::pi / 6), s30 = 0.5;
  const Case cases[] = {
      {0, {50, 50.5}, {0, 1}},
      {30, {100 * c30 - 25.25 * s30, 100 * s30 + 25.25 * c30}, {c30, s30}},  // the right edge
      {90, {-25.25, 100}, {0, 1}},
      {180, {-50, 0}, {0, 1}},
  };
  for (const Case& c : cases) {
    session::OverlayInputs in;
    in.frame = {turned(c.deg, 100, 50.5), true};
    const session::Overlay o = overlay::build(in, {});
    ASSERT_TRUE(o.size_label) << c.deg;
    EXPECT_EQ(o.size_label->text, "100 × 50.5");
    EXPECT_NEAR(o.size_label->anchor.x, c.anchor.x, 1e-9) << c.deg;
    EXPECT_NEAR(o.size_label->anchor.y, c.anchor.y, 1e-9) << c.deg;
    EXPECT_NEAR(o.size_label->direction.x, c.direction.x, 1e-9) << c.deg;
    EXPECT_NEAR(o.size_label->direction.y, c.direction.y, 1e-9) << c.deg;
  }
  session::OverlayInputs tiny;
  tiny.frame = {turned(0, 0.004, 7), true};
  EXPECT_EQ(overlay::build(tiny, {}).size_label->text, "0 × 7");
  session::OverlayInputs huge;
  huge.frame = {turned(0, INFINITY, 7), true};
  EXPECT_FALSE(overlay::build(huge, {}).size_label);  // no label for a size that is not finite
}

TEST(OverlayState, DropMarks) {
  // Rect 9 (1000, 0) dragged onto board 1: the board is the drop target.
  Harness h(testing::board_page());
  h.s().tool_settings.snapping = false;
  h.select({Id{9}});
  h.down(1050, 50);
  h.move(600, 400);
  ASSERT_TRUE(h.overlay.drop) << "a drop into the board";
  EXPECT_TRUE(h.overlay.drop->ghosts.empty());
  EXPECT_EQ(h.overlay.drop->target, h.s().index.node_of(Id{1})->quad());
  // Back over empty canvas the top level takes it again: no drop, as it is already there.
  h.move(1500, 50);
  EXPECT_FALSE(h.overlay.drop);
  // Dragging rect 2 out of the board: a drop onto the top level, with no target quad.
  h.up(1500, 50);
  h.select({Id{2}});
  h.down(150, 150);
  h.move(1500, 900);
  ASSERT_TRUE(h.overlay.drop);
  EXPECT_FALSE(h.overlay.drop->target);
  // A duplicate shows no drop marks.
  h.modifiers(false, true, false);
  EXPECT_FALSE(h.overlay.drop);
}

}  // namespace
}  // namespace pelm::editor::tool
