/*
 * Tests how imported content and images are placed into an open document. A fixture is built from
 * a small document in the text format, place or place_image is called on its session, and the
 * outcome is read back from that session: the index gives parent, slot and size, the selection
 * gives what was placed, and the journal gives the undo entry. Printing the document before and
 * after shows that a refusal changes nothing and that one undo takes back a whole step.
 */
#include "editor/import/place.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "editor/command/testing/fixture.h"
#include "editor/import/image.h"
#include "editor/import/svg/convert.h"
#include "editor/tool/space.h"

namespace pelm::editor::import {
namespace {

using command::testing::Fixture;
using command::testing::read;

// The top level holds two elements, so content added there lands at index 2. Frame 1 has one child
// and frame 3 has two, which gives the expected slots 1 and 2 inside them. Ids 1 to 5 are in use,
// so an import whose own ids count from 1 would collide if it kept them.
const char* const PAGE =
    "bp:v1\n---\n"
    "0000000000000001 fr s(300,300) p(0,0) \"F\"\n"
    "  0000000000000002 r s(10,10) p(5,5)\n"
    "0000000000000003 al(h,g(10)) s(hug,hug) p(0,600) \"Row\"\n"
    "  0000000000000004 r s(40,40)\n"
    "  0000000000000005 r s(40,40)\n";

// A 100 × 50 import as it comes from the SVG import: a group holding one rectangle.
doc::Element imported() {
  auto got = import::import(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50">)"
      R"(<rect width="100" height="50" fill="#f00"/></svg>)",
      "logo");
  // ASSERT_TRUE returns without a value and so cannot be used in a function that returns an
  // element; the check is recorded and the blank element below lets the test run on.
  EXPECT_TRUE(got) << got.error();
  return got ? got->element : doc::Element{};
}

// Takes the node's four corners through its world transform and halves their bounding box, so the
// centre is in page coordinates whatever the parent is. The id must be in the index, since the
// node pointer is dereferenced unchecked.
space::Pt centre_of(const Fixture& f, doc::Id id) {
  const session::Node& n = *f.s.index.node_of(id);
  const auto b = space::bounding(space::quad(n.world, n.width, n.height));
  return {b->x + b->w / 2, b->y + b->h / 2};
}

// The empty stack is handled first because back() on an empty vector is undefined.
std::string last_label(const Fixture& f) {
  return f.s.journal.undo_stack.empty() ? "" : f.s.journal.undo_stack.back().label;
}

// Expected centres are whole numbers: 1000.4 gives 1000, 10.6 gives 11 and -1000.5 gives -1001.
// The view 800 × 600 at the origin has its middle at (400, 300), and the untouched 100 × 50 import
// has its centre at (50, 25).
TEST(Place, CentresTheContentInsideTheFrameUnderThePoint) {
  struct Case {
    std::string name;
    std::optional<XY> at;
    std::optional<View> view;
    uint64_t parent;  // 0: the page's top level
    uint64_t index;
    // Not compared for the auto-layout case, where the layout decides the position; that case
    // checks in_flow instead.
    space::Pt centre;
  } cases[] = {
      {"on empty canvas, rounded", XY{1000.4, 10.6}, std::nullopt, 0, 2, {1000, 11}},
      {"halves away from zero", XY{-1000.5, -10.5}, std::nullopt, 0, 2, {-1001, -11}},
      {"over a frame, on top of its children", XY{10.4, 10.6}, std::nullopt, 1, 1, {10, 11}},
      {"over an auto-layout frame, after its children", XY{20, 620}, std::nullopt, 3, 2, {}},
      {"in the middle of the view", std::nullopt, View{0, 0, 800, 600}, 0, 2, {400, 300}},
      {"the point wins over the view", XY{1000, 0}, View{0, 0, 800, 600}, 0, 2, {1000, 0}},
      {"without either, where it was", std::nullopt, std::nullopt, 0, 2, {50, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps slots, ids and the undo stack independent of the case
    // before.
    Fixture f(read(PAGE));
    const std::string before = f.print();
    const auto scene = f.s.full_scene();
    auto u = place(f.s, {imported()}, c.at, c.view);
    ASSERT_TRUE(u) << u.error().message();
    EXPECT_EQ(last_label(f), "Place");
    // Must stop the case on failure, because front() on an empty selection is undefined.
    ASSERT_EQ(f.s.selection.ids.size(), 1u);
    const doc::Id id = f.s.selection.ids.front();
    EXPECT_NE(id, doc::Id{1});  // fresh ids, not the import's own
    const session::Node& n = *f.s.index.node_of(id);
    // The parent is held as a position in the index's node list, not as an id, so it is looked up;
    // a node without a parent counts as 0, which no element of PAGE uses.
    EXPECT_EQ(n.parent ? f.s.index.nodes[*n.parent].id.value : 0, c.parent);
    EXPECT_EQ(n.slot, c.index);
    if (c.parent != 3) {
      EXPECT_EQ(centre_of(f, id).x, c.centre.x);
      EXPECT_EQ(centre_of(f, id).y, c.centre.y);
    } else {
      EXPECT_TRUE(n.in_flow);
    }
    ASSERT_TRUE(f.s.undo());
    // Undo must restore the text, the rendered scene and the empty selection the case began with,
    // and the placed id must be gone from the index.
    EXPECT_EQ(f.print(), before);
    EXPECT_TRUE(f.s.full_scene() == scene);
    EXPECT_TRUE(f.s.selection.ids.empty());
    EXPECT_FALSE(f.s.index.get(id));
  }
}

// Each row has one bad number, and the message has to name it. The row with a valid point and a
// bad view shows that the view is checked even though the point would win over it.
TEST(Place, RefusesNumbersOutOfRangeAndChangesNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<XY> at;
    std::optional<View> view;
    std::string message;
  } cases[] = {
      {XY{nan, 0}, std::nullopt, "x must be a finite number in range, not NaN"},
      {XY{0, 2e9}, std::nullopt, "y must be a finite number in range, not 2000000000"},
      {XY{0, 0}, View{-1e10, 0, 1, 1}, "view x must be a finite number in range, not -10000000000"},
      {std::nullopt, View{0, inf, 1, 1}, "view y must be a finite number in range, not inf"},
      {std::nullopt, View{0, 0, inf, 1}, "view width must be a finite number in range, not inf"},
      {std::nullopt, View{0, 0, 1, nan}, "view height must be a finite number in range, not NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Fixture f(read(PAGE));
    // Selecting something first makes an untouched selection distinguishable from one that the
    // refused call cleared.
    f.s.selection.set({doc::Id{2}});
    const std::string before = f.print();
    auto u = place(f.s, {imported()}, c.at, c.view);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().message(), c.message);
    EXPECT_EQ(f.print(), before);
    EXPECT_EQ(f.s.selection.ids, std::vector<doc::Id>{doc::Id{2}});
    EXPECT_TRUE(f.s.journal.undo_stack.empty());
  }
}

// A chain of groups `levels` deep, built without recursion.
doc::Element chain(uint64_t levels) {
  // The innermost element is a rectangle and gets the highest id. For three levels the result is
  // group 1 holding group 2 holding rectangle 3.
  doc::Element leaf = read("bp:v1\n---\n0000000000000001 r s(10,10)\n").roots.at(0);
  leaf.id = doc::Id{levels};
  // Counts down to 1 and ends when i reaches 0. The count is unsigned, so levels must be at least
  // 1: 0 - 1 would wrap around to a huge number.
  for (uint64_t i = levels - 1; i >= 1; --i) {
    doc::Element group(doc::Id{i}, doc::ElementKind::Group{});
    group.children.push_back(std::move(leaf));
    leaf = std::move(group);
  }
  return leaf;
}

// The limit counts the depth reached in the document, not that of the content alone: 1024 levels
// fit at the top level, while the same chain inside frame F would reach 1025 and is refused.
TEST(Place, RefusesContentNestedTooDeep) {
  struct Case {
    uint64_t levels;
    std::optional<XY> at;  // over the frame F: one level deeper
    bool ok;
  } cases[] = {{1024, std::nullopt, true}, {1025, std::nullopt, false}, {1024, XY{100, 100}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    Fixture f(read(PAGE));
    const std::string before = f.print();
    auto u = place(f.s, {chain(c.levels)}, c.at, std::nullopt);
    EXPECT_EQ(bool(u), c.ok);
    if (!u) {
      EXPECT_TRUE(u.error().is<session::EditorError::TooDeep>()) << u.error().message();
      EXPECT_EQ(f.print(), before);
      EXPECT_TRUE(f.s.journal.undo_stack.empty());
    }
  }
}

// Content that consists only of a directive leaves nothing to insert. That is a success, with the
// text and the selection as they were.
TEST(Place, NothingToPlaceSucceedsWithoutChange) {
  Fixture f(read(PAGE));
  const std::string before = f.print();
  auto u = place(f.s, {doc::Element(doc::Id{2}, doc::ElementKind::Directive{})}, XY{10, 10},
                 std::nullopt);
  ASSERT_TRUE(u) << u.error().message();
  EXPECT_EQ(f.print(), before);
  EXPECT_TRUE(f.s.selection.ids.empty());
}

// One element for each answer: 1 already has an image fill, 2 has a plain colour and a has no fill
// yet. 3 is a text, 4 is locked, 5 is hidden, 6 is a frame and 9 lies inside the instance 8. Id
// 404 is deliberately absent.
const char* const SHAPES =
    "bp:v1\n---\n"
    "0000000000000001 r s(100,100) p(0,0) f[(img(Assets/old.png))]\n"
    "0000000000000002 r s(100,100) p(200,0) f[(#ff0000)]\n"
    "0000000000000003 t s(100,20) p(400,0) \"Title\"\n"
    "0000000000000004 r s(100,100) p(600,0) locked f[(#ff0000)]\n"
    "0000000000000005 e s(100,100) p(800,0) hidden f[(#ff0000)]\n"
    "0000000000000006 fr s(100,100) comp \"Card\"\n"
    "  0000000000000007 r s(50,50)\n"
    "0000000000000008 inst(0000000000000006) s(100,100) p(1000,0)\n"
    "  0000000000000009 r s(50,50) mref(0000000000000007)\n"
    "000000000000000a v(nodes[(0,0),(100,0),(100,100)],edges[(0,0,1),(1,1,2),(2,2,0)],"
    "regions[(0+1+2+)]) s(100,100) p(1200,0)\n";

TEST(PlaceImage, FillsTheShapeThatTakesOneAndPlacesALayerOtherwise) {
  struct Case {
    uint64_t target;
    std::string label;  // of the first of the steps recorded
    bool selected_before = false;
  } cases[] = {
      {1, "Edit fill"}, {2, "Add fill"}, {0xa, "Add fill"}, {2, "Add fill", true},
      {3, "Place"},     {4, "Place"},    {5, "Place"},      {9, "Place"},
      {0x404, "Place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Fixture f(read(SHAPES));
    const doc::Id t{c.target};
    if (c.selected_before) f.s.selection.set({t});
    const std::string before = f.print();
    // Null for the id that is not in the document, so its fill count is taken as 0. The count is
    // read before the call, which may change the element.
    const doc::Element* old = f.find(t);
    const size_t fills = old ? old->fills.size() : 0;
    // The point (5000, 5000) is far from all the shapes, so only the target id can make a shape
    // receive the image.
    auto u = place_image(f.s, "Assets/new.png", "Photo", XY{5000, 5000}, std::nullopt, t, 20, 10);
    ASSERT_TRUE(u) << u.error().message();
    const size_t entries = f.s.journal.undo_stack.size();
    EXPECT_FALSE(u->deltas.empty());
    if (c.label == "Place") {
      EXPECT_EQ(entries, 1u);
      EXPECT_EQ(last_label(f), "Place");
      const doc::Element* layer = f.find(f.s.selection.ids.at(0));
      ASSERT_TRUE(layer);
      EXPECT_EQ(layer->fills[0].paint, paint("Assets/new.png"));
      EXPECT_EQ(layer->name, "Photo");
      continue;
    }
    // "Select" changes only the selection, which the fill's entry restores on undo.
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(last_label(f), c.label);
    EXPECT_EQ(f.s.selection.ids, std::vector<doc::Id>{t});
    const doc::Element* now = f.find(t);
    // An image fill is replaced, so shape 1 stays at one fill; otherwise a layer is added, taking
    // shape 2 from one fill to two and shape a from none to one. In both cases the new paint ends
    // up last.
    EXPECT_EQ(now->fills.size(), c.label == "Edit fill" ? fills : fills + 1);
    EXPECT_EQ(now->fills[now->fills.size() - 1].paint, paint("Assets/new.png"));
    EXPECT_TRUE(u->inspector);
    ASSERT_TRUE(f.s.undo());
    EXPECT_EQ(f.print(), before);
  }
}

// The image shrinks by the smaller of the two ratios and never grows: 4000 × 3000 in 1000 × 800
// uses 0.25, not 0.267, and gives 1000 × 750, while 200 × 100 stays as it is. Each side is then
// rounded and kept at 1 or more.
TEST(PlaceImage, SizesTheLayerToTheView) {
  struct Case {
    double w, h;
    std::optional<View> view;
    double want_w, want_h;
  } cases[] = {
      {4000, 3000, View{0, 0, 1000, 800}, 1000, 750},
      {200, 100, View{0, 0, 1000, 800}, 200, 100},
      {0, 0, View{0, 0, 1000, 800}, 1, 1},
      {4000, 3000, std::nullopt, 4000, 3000},
      {3, 1000, View{0, 0, 1000, 100}, 1, 100},     // 0.3 wide: at least 1
      {1000, 3, View{0, 0, 333, 1000}, 333, 1},     // 0.999 rounds to 1
      {4000, 3000, View{0, 0, 0, 800}, 4000, 3000}, // an empty view does not scale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    Fixture f(read("bp:v1\n---\n"));
    auto u = place_image(f.s, "Assets/a.png", "", std::nullopt, c.view, std::nullopt, c.w, c.h);
    ASSERT_TRUE(u) << u.error().message();
    const session::Node& n = *f.s.index.node_of(f.s.selection.ids.at(0));
    EXPECT_EQ(n.width, c.want_w);
    EXPECT_EQ(n.height, c.want_h);
  }
}

TEST(PlaceImage, TargetsOnlyShapesThatTakeAnImageFill) {
  Fixture f(read(SHAPES));
  const std::pair<uint64_t, bool> takes[] = {{1, true}, {2, true}, {3, false}, {4, false},
                                             {5, false}, {6, false}, {9, false}, {0xa, true},
                                             {0x404, false}};
  // The id that is not in the document must give false as well, so callers can ask about an
  // element that is gone.
  for (auto [id, want] : takes) EXPECT_EQ(takes_image_fill(f.s, doc::Id{id}), want) << id;
  // Shape 2 spans x from 200 to 300 and y from 0 to 100, so (250, 50) falls inside it.
  EXPECT_EQ(image_target_at(f.s, 250, 50, 1), doc::Id{2});
  EXPECT_EQ(image_target_at(f.s, 450, 10, 1), std::nullopt);   // a text
  EXPECT_EQ(image_target_at(f.s, 3000, 3000, 1), std::nullopt);  // nothing there
}

}  // namespace
}  // namespace pelm::editor::import
