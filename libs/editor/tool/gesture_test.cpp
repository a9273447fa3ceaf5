/*
 * Feeds synthetic pointer input to a harness holding a small page and checks what the pointer
 * gesture does with it. A test usually selects some ids, presses, moves and releases, then reads
 * the selection, the gesture kind, a node's world matrix or the label of the newest history step.
 * World entry 4 is the horizontal translation, so a drag is checked by comparing it with the start
 * position plus the travel. Separate harnesses keep scenarios apart, because selection, settings
 * and history would otherwise carry over from one to the next.
 */
#include "editor/tool/gesture.h"

#include <gtest/gtest.h>

#include "editor/tool/drag.h"
#include "editor/tool/testing/harness.h"
#include "editor/tool/testing/pages.h"

namespace pelm::editor::tool {
namespace {

using doc::Id;
using testing::Harness;

// Keeps the order given, which matters because selections are compared as vectors: ids({3, 2}) and
// ids({2, 3}) are different expectations.
std::vector<Id> ids(std::initializer_list<uint64_t> v) {
  std::vector<Id> out;
  for (uint64_t i : v) out.push_back(Id{i});
  return out;
}

// What a press and a release without a drag do to the selection.
TEST(PointerGesture, ClickActions) {
  struct Case {
    const char* name;
    std::vector<Id> before;
    double x, y;
    bool shift;
    // Checked between press and release, so a case tells apart an effect that happens at once from
    // one that waits for the release.
    std::vector<Id> at_press;
    std::vector<Id> after;
  };
  // The points recur: (150, 150) is over element 2, (50, 50) is bare background of board 1, (3000,
  // 3000) is off every element, and (250, 150) is background between elements 2 and 3.
  const Case cases[] = {
      {"plain click selects", {}, 150, 150, false, ids({2}), ids({2})},
      {"click inside a multi-selection selects it alone on release", ids({2, 3}), 150, 150, false,
       ids({2, 3}), ids({2})},
      {"shift-click adds at the press", ids({3}), 150, 150, true, ids({3, 2}), ids({3, 2})},
      {"shift-click on a selected element removes it on release", ids({2, 3}), 150, 150, true,
       ids({2, 3}), ids({3})},
      {"board background selects the board on release", ids({2}), 50, 50, false, ids({2}),
       ids({1})},
      {"empty canvas clears on release", ids({2}), 3000, 3000, false, ids({2}), {}},
      {"shift on empty canvas keeps", ids({2}), 3000, 3000, true, ids({2}), ids({2})},
      {"board background inside the selection frame", ids({2, 3}), 250, 150, false, ids({2, 3}),
       ids({1})},
  };
  for (const Case& c : cases) {
    Harness h(testing::board_page());
    h.select(c.before);
    h.down(h.at(c.x, c.y, c.shift));
    // A plain press on a member of a multi-selection must leave the others selected, since the
    // press may still turn into a drag of them all.
    EXPECT_EQ(h.s().selection.ids, c.at_press) << c.name;
    h.up(h.at(c.x, c.y, c.shift));
    EXPECT_EQ(h.s().selection.ids, c.after) << c.name;
    // Changing the selection alone adds no history entry.
    EXPECT_EQ(h.entries(), 0u) << c.name;
    EXPECT_EQ(h.s().gesture.kind, session::GestureKind::Idle) << c.name;
  }
}

// Between two selected top-level elements there is no board: a click empties the selection, a
// drag moves both, and with shift the press starts a marquee.
TEST(PointerGesture, EmptySpaceInsideTheSelectionFrame) {
  namespace lt = doc::layout::testing;
  // Builds a fresh page for each harness. Both elements are 100 wide and start at x = 100 and x =
  // 300, so x = 250 falls in the gap between them.
  const auto page = [] {
    return lt::page_of({lt::rect(2, 100, 100, std::pair{100.0, 100.0}),
                        lt::rect(3, 100, 100, std::pair{300.0, 100.0})});
  };
  Harness click(page());
  click.select(ids({2, 3}));
  click.down(250, 150);
  click.up(250, 150);
  EXPECT_TRUE(click.s().selection.ids.empty());
  Harness drag(page());
  drag.select(ids({2, 3}));
  drag.drag(drag.at(250, 150), drag.at(260, 150));
  EXPECT_EQ(drag.s().selection.ids, ids({2, 3}));
  // Element 3 starts at 300 and the drag travels 10, though the press touched neither element.
  EXPECT_EQ(drag.s().index.node_of(Id{3})->world[4], 310);
  Harness shift(page());
  shift.select(ids({2, 3}));
  shift.down(shift.at(250, 150, true));
  shift.move(shift.at(260, 160, true));
  EXPECT_EQ(shift.s().gesture.kind, session::GestureKind::BoxSelecting);
}

TEST(PointerGesture, DragThresholdIsInViewPixels) {
  struct Case {
    double zoom, travel;
    bool drags;
  };
  // A drag starts once travel times zoom reaches 3: at zoom 4, 0.74 gives 2.96 and stays a click,
  // while 0.75 gives exactly 3 and drags. The zooms 0 and 1e-310 (subnormal) count as 1, so there
  // 2.9 is a click and 3 a drag.
  for (const Case c : {Case{4, 0.74, false}, Case{4, 0.75, true}, Case{1, 2.9, false},
                       Case{1, 3, true}, Case{0, 2.9, false}, Case{1e-310, 3, true}}) {
    Harness h(testing::board_page());
    h.s().tool_settings.snapping = false;  // rect 2's left edge would snap back onto group 4's
    h.zoom = c.zoom;
    h.down(150, 150);
    h.move(150 + c.travel, 150);
    EXPECT_EQ(h.s().gesture.kind == session::GestureKind::Dragging, c.drags)
        << c.zoom << " " << c.travel;
    h.up(150 + c.travel, 150);
    EXPECT_EQ(h.entries(), c.drags ? 1u : 0u);
  }
}

TEST(PointerGesture, DoubleClicks) {
  Harness h(testing::board_page(), /*doubles=*/true);
  // A group is entered and the child under the pointer selected.
  h.down(h.at(125, 325), 2);
  h.up(125, 325);
  // Entering group 4 and selecting its child 5 both come from the one double press.
  EXPECT_EQ(h.s().entered, Id{4});
  EXPECT_EQ(h.s().selection.ids, ids({5}));
  // A text starts editing at the pointer; a vector starts node editing.
  Harness t(testing::board_page(), true);
  t.down(t.at(505, 105), 2);
  // Compares the whole list of recorded calls, so an extra call would fail as well as a missing
  // one. No release has been sent yet: editing starts at the press.
  EXPECT_EQ(t.calls->seen, std::vector<std::string>{"text at point"});
  EXPECT_EQ(t.s().text_element, Id{6});
  Harness v(testing::board_page(), true);
  v.down(v.at(501, 325), 2);
  EXPECT_EQ(v.calls->seen, std::vector<std::string>{"nodes"});
  // A click count of 2^32 - 1 is a double click, 0 a single one.
  Harness m(testing::board_page(), true);
  // Read as a signed 32-bit number this count would be -1 and fall below 2, so the case pins an
  // unsigned comparison.
  m.down(m.at(505, 105), 0xffffffffu);
  EXPECT_EQ(m.s().text_element, Id{6});
  Harness z(testing::board_page(), true);
  z.down(z.at(505, 105), 0);
  EXPECT_FALSE(z.s().text_element);
  EXPECT_EQ(z.s().selection.ids, ids({6}));
}

TEST(PointerGesture, DoubleClickOnBoardTitleAsksForRename) {
  Harness h(testing::board_page());  // board 1's title "Frame" is 33 pixels wide at zoom 1
  h.down(h.at(10, -10), 2);
  // The request is already set at the press, and the gesture stays idle, so there is no drag left
  // for a release to finish.
  EXPECT_EQ(h.s().rename_request, Id{1});
  EXPECT_EQ(h.s().selection.ids, ids({1}));
  EXPECT_EQ(h.s().gesture.kind, session::GestureKind::Idle);
}

TEST(PointerGesture, ShiftLocksTheLargerAxis) {
  struct Case {
    double dx, dy, want_x, want_y;
  };
  // The axes are compared by absolute travel, so (-20, 5) keeps x. The tie (12, 12) also goes to
  // x.
  for (const Case c : {Case{10, 12, 0, 12}, Case{12, 12, 12, 0}, Case{-20, 5, -20, 0}}) {
    Harness h(testing::board_page());
    h.s().tool_settings.snapping = false;  // the locked offsets themselves, not their snaps
    // Shift is held only at the end point. Held at the press it would take part in selecting
    // instead.
    h.drag(h.at(150, 150), h.at(150 + c.dx, 150 + c.dy, true));
    const auto* m = std::get_if<command::MoveBy>(&h.last_step()->v);
    // Stops the test here if the step is of another type, since the lines below dereference m.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->dx, c.want_x);
    EXPECT_EQ(m->dy, c.want_y);
    EXPECT_EQ(h.top_label(), "Move");
  }
}

TEST(PointerGesture, PixelSnapPutsTheStartEdgeOnWholeUnits) {
  namespace lt = doc::layout::testing;
  Harness h(lt::page_of({lt::rect(2, 50, 50, std::pair{10.3, 20.0})}));
  // The left edge would land at 10.3 + 5.4 = 15.7 and is rounded to 16. Rounding the travel
  // instead would give 15.3.
  h.drag(h.at(30, 40), h.at(35.4, 40));
  EXPECT_EQ(h.s().index.node_of(Id{2})->world[4], 16);
  session::ToolSettings off = h.s().tool_settings;
  off.pixel_snap = false;
  set_settings(h.s(), off);
  // Starts from the 16 left by the first drag. With pixel snapping off the fraction survives: 16 +
  // 3.25 = 19.25.
  h.drag(h.at(30, 40), h.at(33.25, 40));
  EXPECT_EQ(h.s().index.node_of(Id{2})->world[4], 19.25);
}

TEST(PointerGesture, RotationSteps) {
  const session::ToolSettings st;
  // Deltas wrap into the half turn on either side of zero: 183 becomes 183 - 360 = -177, while 180
  // itself stays positive. A turn of 0.04 is rounded away by the default precision.
  EXPECT_DOUBLE_EQ(rotation_delta(st, 0, 183, 0, false, true), -177);
  EXPECT_DOUBLE_EQ(rotation_delta(st, 0, 180, 0, false, true), 180);
  EXPECT_DOUBLE_EQ(rotation_delta(st, 10, 10.04, 0, false, true), 0);
  // With the last flag true the resulting angle is stepped to multiples of 15: 10 + 25 = 35 goes
  // to 30, a delta of 20. With it false the delta itself is stepped: 25 goes to 30 and 20 goes to
  // 15.
  EXPECT_DOUBLE_EQ(rotation_delta(st, 0, 20, 10, true, true), 20);
  EXPECT_DOUBLE_EQ(rotation_delta(st, 0, 25, 10, true, true), 20);
  EXPECT_DOUBLE_EQ(rotation_delta(st, 0, 25, 10, true, false), 30);
  EXPECT_DOUBLE_EQ(rotation_delta(st, 0, 20, 10, true, false), 15);
  session::ToolSettings none = st;
  // A precision of 0 switches rounding off, so 10.04 passes through unchanged.
  none.rotation_precision = 0;
  EXPECT_DOUBLE_EQ(rotation_delta(none, 0, 10.04, 0, false, true), 10.04);
}

TEST(PointerGesture, RotateDragCommitsOneRotate) {
  Harness h(testing::board_page());
  h.select(ids({2}));
  // The top-right rotation zone lies just outside the corner (200, 100).
  h.down(210, 90);
  // The press only arms the rotation; the first move past the threshold starts it.
  ASSERT_EQ(h.s().gesture.kind, session::GestureKind::Pressed);
  h.move(250, 150);
  EXPECT_EQ(h.s().gesture.kind, session::GestureKind::Rotating);
  EXPECT_EQ(cursor_of(h.s()), CursorKind::Rotate);
  h.up(250, 150);
  EXPECT_EQ(h.top_label(), "Rotate");
  EXPECT_TRUE(std::holds_alternative<command::RotateBy>(h.last_step()->v));
  EXPECT_EQ(cursor_of(h.s()), CursorKind::Default);
}

TEST(PointerGesture, ResizeFromAHandle) {
  Harness h(testing::board_page());
  h.select(ids({2}));
  h.down(200, 200);  // bottom-right handle
  // Each side is rounded on its own: 100 + 30.4 becomes 130 and 100 + 20.6 becomes 121.
  h.move(230.4, 220.6);
  EXPECT_EQ(cursor_of(h.s()), CursorKind::Resize);
  EXPECT_DOUBLE_EQ(h.s().cursor_angle, 45);
  h.up(230.4, 220.6);
  EXPECT_EQ(h.top_label(), "Resize");
  const session::Node* n = h.s().index.node_of(Id{2});
  EXPECT_EQ(n->width, 130);
  EXPECT_EQ(n->height, 121);
}

TEST(PointerGesture, Marquees) {
  // Without shift the selection empties at the drag start and the rectangle selects.
  Harness h(testing::board_page());
  h.select(ids({9}));
  h.down(90, 90);
  h.move(95, 95);
  EXPECT_TRUE(h.s().selection.ids.empty());
  // The selection follows the rectangle while it is being drawn, so elements 2 and 3 are selected
  // before the release.
  h.move(410, 210);
  EXPECT_EQ(h.s().selection.ids, ids({2, 3}));
  EXPECT_TRUE(h.overlay.marquee.has_value());
  h.up(410, 210);
  EXPECT_EQ(h.s().selection.ids, ids({2, 3}));
  EXPECT_EQ(h.entries(), 0u);
  // With shift the earlier selection stays and the new ones follow; Escape restores it.
  Harness sh(testing::board_page());
  sh.select(ids({9}));
  sh.down(sh.at(90, 90, true));
  sh.move(sh.at(210, 210, true));
  // Order counts here: the kept element 9 comes first and the newly boxed 2 is appended.
  EXPECT_EQ(sh.s().selection.ids, ids({9, 2}));
  sh.escape();
  EXPECT_EQ(sh.s().selection.ids, ids({9}));
  // Escape after a plain marquee leaves the selection empty.
  Harness pl(testing::board_page());
  pl.select(ids({9}));
  pl.down(90, 90);
  pl.move(210, 210);
  pl.escape();
  EXPECT_TRUE(pl.s().selection.ids.empty());
}

TEST(PointerGesture, AltDragDuplicatesAndReleasingAltMoves) {
  Harness h(testing::board_page());
  h.down(h.at(150, 150));
  h.move(h.at(170, 150, false, true));
  // A second move with Alt held must update the same preview. The release still yields one
  // duplicate, and the original stays at 100.
  h.move(h.at(190, 150, false, true));
  h.up(h.at(190, 150, false, true));
  EXPECT_EQ(h.top_label(), "Duplicate");
  EXPECT_EQ(h.s().index.node_of(Id{2})->world[4], 100);
  EXPECT_TRUE(h.s().dup_memo.has_value());
  Harness m(testing::board_page());
  m.down(m.at(150, 150));
  m.move(m.at(190, 150, false, true));
  // Alt is let go through a modifier event without any movement, which must turn the pending
  // duplicate back into a move of the original from 100 to 140.
  m.modifiers(false, false, false);
  m.up(m.at(190, 150));
  EXPECT_EQ(m.top_label(), "Move");
  EXPECT_EQ(m.s().index.node_of(Id{2})->world[4], 140);
  // Comparing with the node count of an untouched page shows that no copy is left behind.
  EXPECT_EQ(m.s().index.nodes.size(), testing::Harness(testing::board_page()).s().index.nodes.size());
}

TEST(PointerGesture, ReleaseWithoutPointerKeepsTheLastPreview) {
  Harness h(testing::board_page());
  h.down(150, 150);
  h.move(180, 150);
  // No position comes with this release, so the commit uses the last move: 100 + 30 = 130.
  h.up(std::nullopt);
  EXPECT_EQ(h.top_label(), "Move");
  EXPECT_EQ(h.s().index.node_of(Id{2})->world[4], 130);
}

TEST(PointerGesture, SeamsReachTheLaterTools) {
  Harness h(testing::board_page(), true);
  h.tool(7);
  h.down(10, 10);
  // Looks at the latest recorded call only, so the second check below cannot be met by this first
  // press.
  EXPECT_EQ(h.calls->seen.back(), "pen");
  h.tool(8);
  h.down(10, 10);
  EXPECT_EQ(h.calls->seen.back(), "pencil");
}

}  // namespace
}  // namespace pelm::editor::tool
