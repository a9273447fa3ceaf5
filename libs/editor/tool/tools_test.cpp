#include "editor/tool/tools.h"

#include <gtest/gtest.h>

#include <limits>

#include "editor/tool/testing/harness.h"
#include "editor/tool/testing/pages.h"

namespace pelm::editor::tool {
namespace {

using doc::Id;
using testing::Harness;
namespace lt = doc::layout::testing;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(Tools, SettingsAreCheckedOnSet) {
  struct Case {
    double value;
    double distance, threshold, precision, step;
  };
  const Case cases[] = {
      {NaN, 4, 3, 0.1, 15},     {-5, 0, 0, 0, 0},         {1e300, 64, 64, 360, 360},
      {1e-7, 1e-7, 1e-7, 0, 1e-7}, {INF, 4, 3, 0.1, 15}, {2, 2, 2, 2, 2},
  };
  for (const Case& c : cases) {
    session::ToolSettings in;
    in.snap_distance = in.drag_threshold = in.rotation_precision = in.rotation_step = c.value;
    const session::ToolSettings out = checked(in);
    EXPECT_EQ(out.snap_distance, c.distance) << c.value;
    EXPECT_EQ(out.drag_threshold, c.threshold) << c.value;
    EXPECT_EQ(out.rotation_precision, c.precision) << c.value;
    EXPECT_EQ(out.rotation_step, c.step) << c.value;
  }
}

TEST(Tools, SetToolAndEscape) {
  Harness h(testing::board_page());
  // A byte above 9 changes nothing.
  EXPECT_TRUE(set_tool(h.s(), 10).empty());
  EXPECT_EQ(h.s().tool, 0);
  h.tool(3);
  EXPECT_EQ(cursor_of(h.s()), CursorKind::Crosshair);
  EXPECT_TRUE(h.last.overlay);
  h.tool(9);
  EXPECT_EQ(cursor_of(h.s()), CursorKind::Text);
  // Escape with another tool and nothing running returns to Move, selection untouched.
  h.select({Id{2}});
  h.escape();
  EXPECT_EQ(h.s().tool, 0);
  EXPECT_EQ(cursor_of(h.s()), CursorKind::Default);
  EXPECT_EQ(h.s().selection.ids, std::vector<Id>{Id{2}});
  // With Move it empties the selection and leaves the entered group; again: no flags.
  h.s().entered = Id{4};
  h.escape();
  EXPECT_TRUE(h.s().selection.ids.empty());
  EXPECT_FALSE(h.s().entered);
  EXPECT_TRUE(h.last.overlay && h.last.rows);
  h.escape();
  EXPECT_TRUE(h.last.empty());
  // The current tool again still escapes a running drag, keeping hover and cursor.
  h.down(150, 150);
  h.move(180, 150);
  h.s().hovered = Id{3};
  h.tool(0);
  EXPECT_EQ(h.s().gesture.kind, session::GestureKind::Idle);
  EXPECT_EQ(h.s().index.node_of(Id{2})->world[4], 100);
  EXPECT_EQ(h.s().hovered, Id{3});
  EXPECT_EQ(h.entries(), 0u);
}

TEST(Tools, HoverAndCursorAngles) {
  Harness h(testing::board_page());
  h.select({Id{2}});
  struct Case {
    double x, y;
    CursorKind cursor;
    double angle;
  };
  const Case cases[] = {
      {200, 200, CursorKind::Resize, 45},   {100, 100, CursorKind::Resize, -135},
      {150, 100, CursorKind::Resize, -90},  {200, 150, CursorKind::Resize, 0},
      {208, 208, CursorKind::Rotate, 45},   {92, 208, CursorKind::Rotate, 135},
      {150, 150, CursorKind::Default, 0},
  };
  for (const Case& c : cases) {
    h.took(hover_at(h.s(), h.at(c.x, c.y)));
    EXPECT_EQ(cursor_of(h.s()), c.cursor) << c.x << "," << c.y;
    EXPECT_NEAR(h.s().cursor_angle, c.angle, 1e-9) << c.x << "," << c.y;
  }
  // Hover picks within the scope; command picks the leaf.
  h.took(hover_at(h.s(), h.at(125, 325)));
  EXPECT_EQ(h.s().hovered, Id{4});
  h.took(hover_at(h.s(), h.at(125, 325, false, false, true)));
  EXPECT_EQ(h.s().hovered, Id{5});
  EXPECT_TRUE(h.last.overlay);
  // A held modifier change hovers again at the last pointer.
  h.took(hover_at(h.s(), h.at(125, 325)));
  h.modifiers(false, false, true);
  EXPECT_EQ(h.s().hovered, Id{5});
  h.took(pointer_left(h.s()));
  EXPECT_FALSE(h.s().hovered);
  EXPECT_FALSE(h.s().last_pointer);
  // Another tool clears hover; set_hover ignores unknown ids and running gestures.
  h.took(set_hover(h.s(), Id{3}));
  EXPECT_EQ(h.s().hovered, Id{3});
  h.took(set_hover(h.s(), Id{999}));
  EXPECT_FALSE(h.s().hovered);
  h.down(150, 150);
  h.move(170, 150);
  EXPECT_TRUE(set_hover(h.s(), Id{3}).empty());
}

TEST(Tools, ClickTargets) {
  Harness h(testing::board_page());
  struct Case {
    double x, y;
    bool command;
    std::optional<Id> want;
  };
  const Case cases[] = {
      {150, 150, false, Id{2}}, {125, 325, false, Id{4}}, {125, 325, true, Id{5}},
      {50, 50, false, std::nullopt}, {50, 50, true, std::nullopt}, {1050, 50, false, Id{9}},
      {5000, 5000, false, std::nullopt}, {NaN, 5, false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(click_target(h.s(), h.at(c.x, c.y, false, false, c.command)), c.want)
        << c.x << "," << c.y;
  }
  EXPECT_EQ(board_background(h.s(), h.at(50, 50)), Id{1});
  EXPECT_EQ(board_background(h.s(), h.at(150, 150)), std::nullopt);
  // Inside an entered group a click selects its children.
  h.s().entered = Id{4};
  EXPECT_EQ(click_target(h.s(), h.at(125, 325)), Id{5});
}

TEST(Tools, FrameAtSkipsClippedAndHiddenFrames) {
  using P = std::pair<double, double>;
  doc::Element clip = lt::make(1, doc::ElementKind::Frame{}, lt::fixed(100, 100), P{0, 0});
  clip.flags.clip = true;
  // Frame 2 sticks out of its clipping parent; frame 3 lies behind, on the top level.
  clip.children = {lt::make(2, doc::ElementKind::Frame{}, lt::fixed(100, 100), P{50, 0})};
  doc::Element behind = lt::make(3, doc::ElementKind::Frame{}, lt::fixed(300, 100), P{0, 0});
  doc::Element hidden = lt::make(4, doc::ElementKind::Frame{}, lt::fixed(300, 100), P{0, 0});
  hidden.flags.hidden = true;
  Harness h(lt::page_of({behind, clip, hidden}));
  const auto id_at = [&](double x, double y) -> std::optional<uint64_t> {
    const auto n = frame_at(h.s(), x, y);
    return n ? std::optional(h.s().index.nodes[*n].id.value) : std::nullopt;
  };
  EXPECT_EQ(id_at(75, 50), 2u);
  EXPECT_EQ(id_at(125, 50), 3u);  // frame 2 is clipped away there
  EXPECT_EQ(id_at(25, 50), 1u);
  EXPECT_EQ(id_at(400, 50), std::nullopt);
  EXPECT_EQ(id_at(NaN, 50), std::nullopt);
}

TEST(Tools, ContextPress) {
  struct Case {
    std::vector<Id> before;
    double x, y;
    std::vector<Id> after;
  };
  const Case cases[] = {
      {{Id{2}, Id{3}}, 150, 150, {Id{2}, Id{3}}},  // already selected: kept
      {{Id{3}}, 150, 150, {Id{2}}},                // otherwise exactly the target
      {{Id{2}, Id{3}}, 250, 150, {Id{2}, Id{3}}},  // inside the selection frame
      {{Id{2}}, 50, 50, {Id{1}}},                  // a board background
      {{Id{2}}, 5000, 5000, {}},                   // nothing
  };
  for (const Case& c : cases) {
    Harness h(testing::board_page());
    h.select(c.before);
    h.s().hovered = Id{9};
    h.took(context_press(h.s(), h.at(c.x, c.y)));
    EXPECT_EQ(h.s().selection.ids, c.after) << c.x;
    EXPECT_FALSE(h.s().hovered);
  }
}

TEST(Tools, NonFinitePointersChangeNothing) {
  Harness h(testing::board_page());
  h.select({Id{2}});
  const std::string before = h.print();
  for (double bad : {NaN, INF, -INF}) {
    EXPECT_TRUE(pointer_down(h.s(), h.at(bad, 150), 1).empty());
    EXPECT_TRUE(hover_at(h.s(), h.at(150, bad)).empty());
    EXPECT_TRUE(context_press(h.s(), h.at(bad, bad)).empty());
  }
  EXPECT_EQ(h.s().gesture.kind, session::GestureKind::Idle);
  // Mid-drag a NaN move changes nothing, and a NaN release is a release without a pointer.
  h.down(150, 150);
  h.move(170, 150);
  EXPECT_TRUE(pointer_move(h.s(), h.at(NaN, 0)).empty());
  h.up(h.at(NaN, NaN));
  EXPECT_EQ(h.top_label(), "Move");
  EXPECT_EQ(h.s().index.node_of(Id{2})->world[4], 120);
  EXPECT_NE(h.print(), before);
}

TEST(Tools, UnusableZoomsCountAsOne) {
  for (double zoom : {0.0, -2.0, NaN, INF, 1e-310}) {
    Harness h(testing::board_page());
    h.zoom = zoom;
    h.select({Id{2}});
    // 5 page units from the corner is inside the 6-pixel handle at zoom 1.
    h.took(hover_at(h.s(), h.at(205, 205)));
    EXPECT_EQ(cursor_of(h.s()), CursorKind::Resize) << zoom;
    h.down(150, 150);
    h.move(152, 150);
    EXPECT_EQ(h.s().gesture.kind, session::GestureKind::Pressed) << zoom;
  }
}

}  // namespace
}  // namespace pelm::editor::tool
