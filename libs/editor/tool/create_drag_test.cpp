/*
 * Checks how presses, drags and releases with the creation tools become elements of the document.
 * Two table tests call the geometry and flow-slot functions directly. The others send pointer
 * events through a `Harness` and then read the document, selection, active tool, entry count and
 * notice it holds. Tool and zoom are set before the press they apply to, and a successful creation
 * puts the new element in the selection, which is where the tests find it.
 */
#include "editor/tool/create_drag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/tool/testing/harness.h"
#include "editor/tool/testing/pages.h"

namespace pelm::editor::tool {
namespace {

using doc::Id;
using testing::Harness;
namespace lt = doc::layout::testing;
using P = std::pair<double, double>;

const create::Shape RECT{create::Shape::Rectangle{}};
const create::Shape LINE{create::Shape::Line{}};

// Each case starts at (0, 0), so `end` is also the drag's offset. `sx` and `sy` mark an axis that
// snapping has fixed and that shift must therefore leave where it is.
TEST(CreateDrag, Geometry) {
  struct Case {
    const char* name;
    const create::Shape& shape;
    bool shift, alt, sx, sy;
    geom::Pt end;
    create::Box want;
  };
  // The line to (10, 9) is √181 ≈ 13.45 long. Turned to 45 degrees it keeps that length, so each
  // axis gets 13.45 / √2 ≈ 9.51.
  const double diag = std::hypot(10, 9) / std::sqrt(2.0);
  // A square takes the larger extent and each axis keeps its own sign: (30, -10) gives 30 by -30.
  // From the centre that doubles to 60 by -60, with the origin moved back to (-30, 30). A snapped
  // axis sets the side even when it is the shorter one, so x snapped at 10 with y at -30 gives 10
  // by -10.
  const Case cases[] = {
      {"plain", RECT, false, false, false, false, {30, -10}, {0, 0, 30, -10}},
      {"square drawn upward", RECT, true, false, false, false, {30, -10}, {0, 0, 30, -30}},
      {"square from the centre", RECT, true, true, false, false, {30, -10}, {-30, 30, 60, -60}},
      {"square keeps the snapped x", RECT, true, false, true, false, {10, -30}, {0, 0, 10, -10}},
      {"square keeps the snapped y", RECT, true, false, false, true, {30, -10}, {0, 0, 10, -10}},
      {"line at 45 degrees keeps its length", LINE, true, false, false, false, {10, 9},
       {0, 0, diag, diag}},
      {"line to an axis", LINE, true, false, false, false, {10, 1}, {0, 0, std::hypot(10, 1), 0}},
      {"line keeps the snapped x", LINE, true, false, true, false, {10, 9}, {0, 0, 10, 10}},
  };
  for (const Case& c : cases) {
    const create::Box b =
        create_geometry(c.shape, c.shift, c.alt, c.sx, c.sy, {0, 0}, c.end);
    EXPECT_NEAR(b.x, c.want.x, 1e-9) << c.name;
    EXPECT_NEAR(b.y, c.want.y, 1e-9) << c.name;
    EXPECT_NEAR(b.w, c.want.w, 1e-9) << c.name;
    EXPECT_NEAR(b.h, c.want.h, 1e-9) << c.name;
  }
  // Choosing the larger of NaN and 5 can silently yield 5. The NaN has to survive squaring, so
  // that a bad pointer value does not turn into a plausible box.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(create_geometry(RECT, true, false, false, false, {0, 0}, {nan, 5}).w));
}

// A click creates a 100 × 100 element (a line 100 × 0) named after the page's highest number,
// returns to the Move tool and selects it.
TEST(CreateDrag, ClicksCreateDefaults) {
  struct Case {
    uint8_t tool;
    const char* name;
    double h;
  };
  for (const Case c : {Case{2, "Frame 1", 100}, Case{3, "Rectangle 8", 100},
                       Case{4, "Ellipse 1", 100}, Case{5, "Line 1", 0}, Case{6, "Arrow 1", 0}}) {
    // This rectangle sits far from the press at x 1200 and matters only through its name: it makes
    // the next rectangle number 8, while the other kinds still start at 1.
    doc::Element named = lt::rect(50, 10, 10, P{2000, 0});
    named.name = "Rectangle 7";
    doc::Document page = testing::board_page();
    page.roots.push_back(named);
    Harness h(std::move(page));
    h.tool(c.tool);
    // The fractional press point shows the rounding: (1200.4, 49.6) becomes (1200, 50), read below
    // from the translation entries `world[4]` and `world[5]`.
    h.down(h.at(1200.4, 49.6));
    h.up(h.at(1200.4, 49.6));
    ASSERT_EQ(h.s().selection.ids.size(), 1u) << c.name;
    const session::Node* n = h.s().index.node_of(h.s().selection.ids[0]);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->world[4], 1200);
    EXPECT_EQ(n->world[5], 50);
    EXPECT_EQ(n->width, 100);
    EXPECT_EQ(n->height, c.h);
    EXPECT_EQ(h.s().index.element(h.s().document, *h.s().index.get(n->id))->name, c.name);
    EXPECT_EQ(h.top_label(), "Create");
    EXPECT_EQ(h.s().tool, 0);
  }
}

TEST(CreateDrag, DragsSpanTheBox) {
  Harness h(testing::board_page());
  h.tool(3);
  // The offset (-30, -10) is squared to (-30, -30), so the box spans from (1170, 170) to (1200,
  // 200) and is stored with a positive size.
  h.drag(h.at(1200, 200), h.at(1170, 190, true));
  const session::Node* n = h.s().index.node_of(h.s().selection.ids.at(0));
  EXPECT_EQ(n->world[4], 1170);
  EXPECT_EQ(n->world[5], 170);
  EXPECT_EQ(n->width, 30);
  EXPECT_EQ(n->height, 30);
  EXPECT_EQ(h.entries(), 1u);
  // An end that rounds back onto the start keeps its unrounded place.
  h.tool(3);
  h.zoom = 100;
  // Rounded, x 1500.3 would fall back on the start at 1500 and the width would be 0, so the width
  // stays 0.3. The comparison needs a tolerance because 1500.3 - 1500 is not exactly 0.3 in
  // floating point.
  h.drag(h.at(1500, 500), h.at(1500.3, 510));
  const session::Node* m = h.s().index.node_of(h.s().selection.ids.at(0));
  EXPECT_NEAR(m->width, 0.3, 1e-9);
  // A drag that comes back to its start creates the default.
  h.zoom = 1;
  h.tool(4);
  h.down(1600, 600);
  h.move(1650, 650);
  h.up(1600.5, 600);
  EXPECT_EQ(h.s().index.node_of(h.s().selection.ids.at(0))->width, 100);
  // Three creations make three entries; the move out to (1650, 650) and back adds none of its own.
  EXPECT_EQ(h.entries(), 3u);
}

TEST(CreateDrag, RotatedParentTakesItsOwnCoordinates) {
  doc::Element turned = lt::make(1, doc::ElementKind::Frame{}, lt::fixed(200, 200), P{0, 0});
  turned.rare.mut().rotation = 90;
  Harness h(lt::page_of({turned}));
  const session::Node& f = *h.s().index.node_of(Id{1});
  // The page point at the frame's local (20, 30).
  const double x = f.world[0] * 20 + f.world[2] * 30 + f.world[4];
  // Going through the frame's world matrix gives the page point without assuming which point the
  // rotation turns about.
  const double y = f.world[1] * 20 + f.world[3] * 30 + f.world[5];
  h.tool(3);
  h.down(x, y);
  h.up(x, y);
  const doc::Element& made = h.s().document.roots[0].children.at(0);
  // The stored position is relative to the parent, so the press has to pass through the inverse of
  // the parent's matrix; the page coordinates would not give (20, 30) here.
  EXPECT_EQ(made.position->x.get_if<doc::Coord::Value>()->value, 20);
  EXPECT_EQ(made.position->y.get_if<doc::Coord::Value>()->value, 30);
}

// Builds an auto-layout frame at the page origin, so that page points in the cases equal the
// frame's own coordinates. The gap is 10 both along and across the flow.
doc::Element row(uint64_t id, bool vertical, bool wrap, double width,
                 std::vector<doc::Element> kids) {
  doc::AutoLayout al;
  al.direction = vertical ? doc::Axis::Vertical : doc::Axis::Horizontal;
  al.gap = lt::num(10);
  al.cross_gap = lt::num(10);
  al.wrap = wrap;
  doc::Element e = lt::flow(id, al, lt::fixed(width, 300), std::move(kids));
  e.position = doc::Position{doc::Coord::Value{0.0}, doc::Coord::Value{0.0}};
  return e;
}

TEST(CreateDrag, FlowSlots) {
  // Children get consecutive ids and measure 40 by 40, so with the gap one starts every 50 units.
  const auto kids = [](uint64_t first, int n) {
    std::vector<doc::Element> out;
    for (int i = 0; i < n; ++i) out.push_back(lt::rect(first + i, 40, 40));
    return out;
  };
  // With child 1 out of the flow, children 0 and 2 have their centres at 20 and 70. A point at x
  // 60 comes before child 2, and the expected slot is 2 because slots count all children,
  // including absolute ones.
  std::vector<doc::Element> with_abs = kids(10, 3);
  with_abs[1].flags.abs = true;
  with_abs[1].position = doc::Position{doc::Coord::Value{0.0}, doc::Coord::Value{0.0}};
  struct Case {
    const char* name;
    doc::Element frame;
    double x, y;
    uint64_t want;
  };
  // For the wrapped cases, y 44 is 4 below the first row's bottom edge and 6 above the second
  // row's top, so the first row wins. At x 95 both centres of that row are passed, and the slot is
  // 2, ahead of the second row, not 4.
  const Case cases[] = {
      // Children at x 0, 50, 100: centres 20, 70, 120.
      {"before the first", row(1, false, false, 400, kids(10, 3)), 10, 20, 0},
      {"between", row(1, false, false, 400, kids(10, 3)), 60, 20, 1},
      {"after the last", row(1, false, false, 400, kids(10, 3)), 300, 20, 3},
      {"vertical flow", row(1, true, false, 400, kids(10, 3)), 10, 60, 1},
      {"absolute children ignored", row(1, false, false, 400, with_abs), 60, 20, 2},
      {"no children", row(1, false, false, 400, {}), 60, 20, 0},
      // Wrapping at width 100: rows (10, 11) at y 0 and (12, 13) at y 50.
      {"second row", row(1, false, true, 100, kids(10, 4)), 10, 60, 2},
      {"nearer row between rows", row(1, false, true, 100, kids(10, 4)), 10, 44, 0},
      {"end of the first row", row(1, false, true, 100, kids(10, 4)), 95, 10, 2},
  };
  for (const Case& c : cases) {
    Harness h(lt::page_of({c.frame}));
    EXPECT_EQ(flow_slot(h.s().index, h.s().document, *h.s().index.get(Id{1}), c.x, c.y), c.want)
        << c.name;
  }
}

TEST(CreateDrag, PressInAFlowInsertsAtTheSlot) {
  std::vector<doc::Element> kids;
  for (uint64_t i = 0; i < 3; ++i) kids.push_back(lt::rect(10 + i, 40, 40));
  Harness h(lt::page_of({row(1, false, false, 400, kids)}));
  h.tool(3);
  // x 60 lies between the centres 20 and 70, which designates slot 1.
  h.down(60, 20);
  h.up(60, 20);
  const auto& children = h.s().document.roots[0].children;
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[1].id, h.s().selection.ids.at(0));
}

TEST(CreateDrag, TextTool) {
  // On an existing text it edits that text and switches to Move.
  Harness h(testing::board_page(), true);
  h.tool(9);
  h.down(505, 105);
  EXPECT_EQ(h.s().tool, 0);
  EXPECT_EQ(h.calls->seen, std::vector<std::string>{"text at point"});
  // Elsewhere a click creates an auto-sized text and starts editing it; a drag a text box.
  Harness c(testing::board_page(), true);
  c.tool(9);
  c.down(1500, 500);
  c.took(finish_gesture(c.s(), c.at(1500, 500)));
  ASSERT_EQ(c.s().selection.ids.size(), 1u);
  EXPECT_EQ(c.s().text_element, c.s().selection.ids[0]);
  EXPECT_EQ(cursor_of(c.s()), CursorKind::Text);
  Harness d(testing::board_page(), true);
  d.tool(9);
  d.drag(d.at(1500, 500), d.at(1700, 540));
  const auto* cmd = std::get_if<command::Create>(&d.last_step()->v);
  ASSERT_TRUE(cmd);
  // The drag has to commit a text box, whereas a click creates an auto-sized text. Texts also
  // carry no numbered name.
  EXPECT_TRUE(std::holds_alternative<create::Shape::TextBox>(cmd->shape.v));
  EXPECT_FALSE(cmd->name);
}

TEST(CreateDrag, RefusedClickLeavesANotice) {
  Harness h(testing::board_page());
  h.tool(3);
  // 1e300 is finite as a double but beyond the accepted range, so the command is refused: no entry
  // is made and the reason goes into the notice.
  h.down(1e300, 1e300);
  h.up(1e300, 1e300);
  EXPECT_EQ(h.entries(), 0u);
  ASSERT_TRUE(h.s().notice);
  EXPECT_NE(h.s().notice->find("finite number in range"), std::string::npos) << *h.s().notice;
  // The parent went away before the release.
  Harness g(testing::board_page());
  g.tool(3);
  g.down(700, 500);
  // The gesture is held type-erased, and the pointer form of `any_cast` returns null on another
  // type. Changing the parent inside the record imitates a parent deleted between press and
  // release.
  auto* cp = std::any_cast<Gesture>(&g.s().gesture.tool_state);
  ASSERT_TRUE(cp);
  std::get<gestures::CreatePress>(*cp).create.parent = Id{777};
  g.up(700, 500);
  EXPECT_EQ(g.entries(), 0u);
  ASSERT_TRUE(g.s().notice);
  // Ids are printed as 16 hexadecimal digits: 777 is 0x309.
  EXPECT_EQ(*g.s().notice, "no element 0000000000000309");
}

}  // namespace
}  // namespace pelm::editor::tool
