/*
 * Checks the layout pass against boxes found in other ways. Random trees are solved by a plain
 * recursive oracle, one flex container at a time, and the same trees, turned into elements, run
 * through a Harness; both sides list nodes in pre-order, so boxes are compared index by index. A
 * table of hand-worked boxes covers what the solver itself doesn't know: percentages, margins,
 * insets and offsets. The last test covers text whose height depends on the width it is offered.
 */
#include "gui/element/layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "flex/solver.h"
#include "gui/testing/test_views.h"

namespace pelm::gui {
namespace {

using testing::Harness;

// ---- Oracle: random trees solved directly with the flex solver, level by level. ----

struct TNode {
  // Each node is a container for its kids and an item of its parent; its own sizes are kept in
  // `item` and reach the container through container_at.
  flex::Container c;
  flex::Item item;
  std::vector<TNode> kids;
};

// A size passed in wins over the node's own, since the parent may have grown, shrunk or stretched
// it; with neither, the axis stays unset and the content decides.
flex::Container container_at(const TNode& n, std::optional<double> w, std::optional<double> h) {
  flex::Container c = n.c;
  c.width = w ? w : n.item.width;
  c.height = h ? h : n.item.height;
  return c;
}

flex::Size measure(const TNode& n, const flex::Known& k);

flex::Layout solve_children(const TNode& n, std::optional<double> w, std::optional<double> h) {
  std::vector<flex::Item> items;
  for (const TNode& c : n.kids) items.push_back(c.item);
  return flex::solve(container_at(n, w, h), items,
                     [&](size_t i, const flex::Known& k) { return measure(n.kids[i], k); });
}

flex::Size measure(const TNode& n, const flex::Known& k) {
  if (n.kids.empty()) {
    // A leaf's content is just its padding: 3 left and 5 right answer a width of 8 unless the
    // solver already knows the width.
    double ph = n.c.padding.left + n.c.padding.right, pv = n.c.padding.top + n.c.padding.bottom;
    return {k.width.value_or(ph), k.height.value_or(pv)};
  }
  // Recurses through the callback in solve_children; known axes are answered unchanged and only
  // the open ones come from the solve.
  flex::Layout l = solve_children(n, k.width, k.height);
  return {k.width.value_or(l.width), k.height.value_or(l.height)};
}

void oracle_boxes(const TNode& n, Bounds box, std::vector<Bounds>& out) {
  out.push_back(box);
  if (n.kids.empty()) return;
  flex::Layout l = solve_children(n, box.w, box.h);
  for (size_t i = 0; i < n.kids.size(); ++i) {
    const flex::Box& b = l.boxes[i];
    // Solver boxes are relative to their container, so the parent's origin is added at each level.
    // The child's final size goes down with it and overrides its own width and height in the next
    // solve.
    oracle_boxes(n.kids[i], {float(box.x + b.x), float(box.y + b.y), float(b.w), float(b.h)}, out);
  }
}

// The draws share one generator, so adding, removing or reordering one changes this tree and those
// after it.
TNode random_node(std::mt19937& r, int depth) {
  auto pick = [&](int n) { return int(r() % uint32_t(n)); };
  auto len = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(r);
  };
  TNode n;
  n.c.direction = pick(2) ? flex::Direction::Row : flex::Direction::Column;
  n.c.wrap = pick(4) == 0 ? flex::Wrap::Wrap : flex::Wrap::NoWrap;
  n.c.gap = pick(2) ? 0 : std::round(len(0, 8));
  n.c.line_gap = pick(2) ? 0 : std::round(len(0, 6));
  n.c.padding = {double(pick(6)), double(pick(6)), double(pick(6)), double(pick(6))};
  n.c.justify_content = flex::Distribute(pick(6));
  n.c.align_items = flex::Align(pick(4));
  if (pick(2)) n.item.width = std::round(len(0, 120));
  if (pick(2)) n.item.height = std::round(len(0, 120));
  if (pick(3) == 0) n.item.basis = std::round(len(0, 80));
  n.item.grow = pick(2) ? 0 : double(pick(3));
  n.item.shrink = pick(3) ? 1 : double(pick(3));
  if (pick(5) == 0) n.item.min_width = std::round(len(0, 60));
  if (pick(5) == 0) n.item.max_height = std::round(len(20, 100));
  if (pick(5) == 0) n.item.align_self = flex::Align(pick(4));
  // The root has depth 0, so nodes at depth 4 are always leaves and a tree has at most five
  // levels.
  int kids = depth >= 4 ? 0 : pick(5);
  for (int i = 0; i < kids; ++i) n.kids.push_back(random_node(r, depth + 1));
  return n;
}

Element to_element(const TNode& n) {
  Element e = div();
  Style& s = e.style();
  s.direction = n.c.direction;
  s.wrap = n.c.wrap;
  s.gap = float(n.c.gap);
  s.line_gap = float(n.c.line_gap);
  s.padding = {float(n.c.padding.top), float(n.c.padding.right), float(n.c.padding.bottom),
               float(n.c.padding.left)};
  s.justify = n.c.justify_content;
  s.align_items = n.c.align_items;
  // An unset optional must become an automatic length, not 0 points, or the item would collapse
  // instead of taking its content size.
  auto opt = [](std::optional<double> v) { return v ? Length::points(float(*v)) : Length{}; };
  s.width = opt(n.item.width);
  s.height = opt(n.item.height);
  s.basis = opt(n.item.basis);
  s.grow = float(n.item.grow);
  s.shrink = float(n.item.shrink);
  s.min_width = opt(n.item.min_width);
  s.max_height = opt(n.item.max_height);
  s.align_self = n.item.align_self;
  for (const TNode& k : n.kids) e.child(to_element(k));
  return e;
}

TEST(LayoutTest, RandomTreesMatchADirectSolveLevelByLevel) {
  std::mt19937 r(2024);
  for (int t = 0; t < 300; ++t) {
    TNode root = random_node(r, 0);
    // Replaces the random root size with the window's, matching the box the oracle starts from.
    root.item.width = 400;
    root.item.height = 300;
    std::vector<Bounds> expect;
    oracle_boxes(root, {0, 0, 400, 300}, expect);
    Harness h([&](Window&) { return to_element(root); }, Size{400, 300});
    h.frame();
    const auto& nodes = h.window->frame().nodes;
    // Stops here on a count mismatch, as the loop below indexes both lists together.
    ASSERT_EQ(nodes.size(), expect.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
      const Bounds& a = nodes[i].box;
      const Bounds& b = expect[i];
      ASSERT_NEAR(a.x, b.x, 1e-3) << "tree " << t << " node " << i;
      ASSERT_NEAR(a.y, b.y, 1e-3) << "tree " << t << " node " << i;
      ASSERT_NEAR(a.w, b.w, 1e-3) << "tree " << t << " node " << i;
      ASSERT_NEAR(a.h, b.h, 1e-3) << "tree " << t << " node " << i;
    }
  }
}

// ---- Percentages, margins, absolute insets and relative offsets. ----

struct Case {
  const char* name;
  std::function<Element()> build;  // the element under test has the id "t"
  Bounds expect;
};

// A 200 × 100 parent at (0, 0) with padding 10 and a 2-point border around `child`.
Element parent(Element child, bool column = false) {
  Element p = div();
  // Leaves a content box at (12, 12) of 176 × 76 and a padding box at (2, 2) of 196 × 96, from
  // which the expected boxes below are worked out.
  p.w(pt(200)).h(pt(100)).p(10).border(2, Hsla::black());
  if (column) p.flex_col();
  p.child(std::move(child));
  return p;
}

TEST(LayoutTest, PercentagesMarginsInsetsAndOffsets) {
  // In-flow percentages use the content box: 25 % of 76 is 19, and a basis of 10 % of 176 is 17.6.
  // A stretched item loses its margins, 76 − 3 − 4 = 69. Right and bottom insets count back from
  // the padding box's far edges at 198 and 98, so x is 198 − 5 − 10 = 183 and y is 98 − 6 − 10 =
  // 82.
  const Case cases[] = {
      {"width percent of the inner width",
       [] { return parent(div().id("t").w(pct(50)).h(pt(10))); },
       {12, 12, 88, 10}},
      {"height percent in a column",
       [] { return parent(div().id("t").w(pt(10)).h(pct(25)), true); },
       {12, 12, 10, 19}},
      {"basis percent",
       [] { return parent(div().id("t").basis(pct(10)).h(pt(5))); },
       {12, 12, 17.6f, 5}},
      {"max width percent clamps a grower",
       [] { return parent(div().id("t").grow(1).max_w(pct(50)).h(pt(5))); },
       {12, 12, 88, 5}},
      {"margins move and shrink a stretched item",
       [] { return parent(div().id("t").w(pt(20)).m_left(5).m_top(3).m_bottom(4)); },
       {17, 15, 20, 69}},
      {"margins take room from growers",
       [] {
         // The margin leaves 90 of the 100 points for two equal growers, 45 each; the second
         // starts after 45 + 10 = 55.
         Element row = div();
         row.w(pt(100)).h(pt(10));
         row.child(div().grow(1).m_right(10));
         row.child(div().id("t").grow(1));
         return row;
       },
       {55, 0, 45, 10}},
      {"negative margin pulls an item out",
       [] { return parent(div().id("t").size(pt(10)).m_left(-15)); },
       {-3, 12, 10, 10}},
      {"absolute by left and top, in the padding box",
       [] { return parent(div().id("t").absolute().left(pt(5)).top(pt(6)).size(pt(10))); },
       {7, 8, 10, 10}},
      {"absolute by right and bottom",
       [] { return parent(div().id("t").absolute().right(pt(5)).bottom(pt(6)).size(pt(10))); },
       {183, 82, 10, 10}},
      {"absolute sized by opposite insets",
       [] {
         // The width is what the insets leave, 196 − 5 − 15 = 176, starting at 2 + 5 = 7.
         return parent(div().id("t").absolute().left(pt(5)).right(pt(15)).top(pt(0)).bottom(pt(0)));
       },
       {7, 2, 176, 96}},
      {"absolute without insets sits at the content start",
       [] { return parent(div().id("t").absolute().size(pt(10))); },
       {12, 12, 10, 10}},
      {"absolute percentages of the padding box",
       [] {
         // Half of 196 is 98, plus the border's 2 gives x = 100; a quarter of 196 is 49.
         return parent(div().id("t").absolute().left(pct(50)).top(pct(0)).w(pct(25)).h(pct(100)));
       },
       {100, 2, 49, 96}},
      {"absolute fills with inset 0 and 100 %",
       [] { return parent(div().id("t").absolute().inset_0().size_full()); },
       {2, 2, 196, 96}},
      {"absolute children take no room in the flow",
       [] {
         Element p = parent(div().absolute().size(pt(50)));
         p.child(div().id("t").size(pt(10)));
         return p;
       },
       {12, 12, 10, 10}},
      {"relative offset by top and left",
       [] { return parent(div().id("t").relative().top(pt(5)).left(pt(-3)).size(pt(10))); },
       {9, 17, 10, 10}},
      {"relative offset by bottom and right moves the other way",
       [] { return parent(div().id("t").relative().bottom(pt(4)).right(pt(6)).size(pt(10))); },
       {6, 8, 10, 10}},
      {"relative offset leaves siblings in place",
       [] {
         // The moved sibling still holds its 10 points in the row, so the next item starts at 12 +
         // 10 = 22 and keeps y = 12.
         Element p = parent(div().relative().top(pt(30)).size(pt(10)));
         p.child(div().id("t").size(pt(10)));
         return p;
       },
       {22, 12, 10, 10}},
      {"relative offset of a parent moves its subtree",
       [] {
         Element mid = div();
         mid.relative().top(pt(7)).left(pt(1)).child(div().id("t").size(pt(4)));
         return parent(std::move(mid));
       },
       {13, 19, 4, 4}},
  };
  for (const Case& c : cases) {
    // The wrapper takes the root's place, so the element under test is an ordinary child and keeps
    // its own size at (0, 0).
    Harness h([&](Window&) { return div().size_full().child(c.build()); }, Size{400, 300});
    h.frame();
    std::optional<Bounds> b;
    // The id sits at any depth: look it up by key among the nodes.
    for (const Node& n : h.window->frame().nodes) {
      // The optional tells an id that was not found from a box of zeros.
      if (n.element->element_id() && n.element->element_id()->name == "t") b = n.box;
    }
    ASSERT_TRUE(b) << c.name;
    EXPECT_NEAR(b->x, c.expect.x, 1e-3) << c.name;
    EXPECT_NEAR(b->y, c.expect.y, 1e-3) << c.name;
    EXPECT_NEAR(b->w, c.expect.w, 1e-3) << c.name;
    EXPECT_NEAR(b->h, c.expect.h, 1e-3) << c.name;
  }
}

// A wrapped text sizes its column by the width the row gives it (a nested measurement).
TEST(LayoutTest, WrappedTextTakesTheHeightOfItsLinesAtTheOfferedWidth) {
  Harness h(
      [](Window&) {
        Element row = div();
        // Without items_start the column would be stretched to the row's height, and the height
        // check could pass with no text measured.
        row.w(pt(120)).text_size(12).items_start();
        row.child(div().w(pt(60)).h(pt(10)));
        // With a basis of 0 the column's width comes from growth alone: 120 − 60 = 60, which is
        // the width the text must wrap at.
        row.child(div().id("col").flex_col().grow(1).shrink(1).basis(pct(0)).child(
            text("alpha beta gamma delta epsilon").wrap_text()));
        return div().size_full().child(row);
      },
      Size{400, 300});
  h.frame();
  auto col = h.window->bounds_of({"col"});
  ASSERT_TRUE(col);
  EXPECT_EQ(col->x, 60);
  EXPECT_EQ(col->w, 60);
  // Line height defaults to 1.25 × 12 = 15 points, so 45 means at least three lines; a lower bound
  // avoids fixing the exact line breaks.
  EXPECT_GE(col->h, 45);
}

}  // namespace
}  // namespace pelm::gui
