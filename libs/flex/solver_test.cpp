/*
 * Solves small flex containers and compares the boxes and the outer size with numbers worked out
 * by hand. Most tests are tables of cases handed to check(), which solves a whole table on one
 * Solver and answers measuring calls from the sizes listed in the case. The builder functions take
 * a container or item by value and return the changed copy, so they nest freely and a shared base
 * is not altered. The later tests call the solver directly, to look at the measuring calls, bad
 * numbers, nested solves, a throwing callback and reuse of the output's storage.
 */
#include "flex/solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelm::flex {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Grow and shrink stay 0, so such an item keeps its size whatever the free room is; the overflow
// cases depend on that.
Item fixed(double w, double h) {
  Item it;
  it.width = w;
  it.height = h;
  return it;
}

// A flexible item: basis 0, the given grow weight, shrink 1.
Item fill(double weight = 1) {
  Item it;
  it.basis = 0;
  it.grow = weight;
  // Shrinking is weighted by the basis, so this has an effect only in cases that replace the basis
  // of 0 with a larger one.
  it.shrink = 1;
  return it;
}

// An item with both axes automatic (measured).
Item leaf() {
  return Item{};
}

// The item is a copy, so one base item can be varied several times in a table without the variants
// affecting each other.
template <class F>
Item with(Item it, F f) {
  f(it);
  return it;
}

// Alignment is Start here, while a plain Container defaults to Stretch. Items therefore keep their
// own cross size unless a case asks for something else.
Container row(std::optional<double> w = std::nullopt, std::optional<double> h = std::nullopt) {
  Container c;
  c.direction = Direction::Row;
  c.align_items = Align::Start;
  c.width = w;
  c.height = h;
  return c;
}

Container column(std::optional<double> w = std::nullopt, std::optional<double> h = std::nullopt) {
  Container c = row(w, h);
  c.direction = Direction::Column;
  return c;
}

// Measures item i as its fixed content size, whatever is known.
struct Contents {
  // Indexed by the item's position in the container, so a fixed item ahead of a measured one needs
  // an empty placeholder entry.
  std::vector<Size> sizes;
  // One entry per measuring call, in call order, with the sizes the solver had settled by then.
  std::vector<std::pair<std::size_t, Known>> calls;

  Size operator()(std::size_t i, const Known& known) {
    calls.emplace_back(i, known);
    // An index past the end answers with an empty size. That is why the fills in tables without
    // contents are expected to be 0 tall.
    return i < sizes.size() ? sizes[i] : Size{};
  }
};

// The tables fill this by position, so reordering the fields would change the meaning of each row.
struct Case {
  std::string name;
  Container container;
  std::vector<Item> items;
  std::vector<Size> contents;  // measured sizes of the automatic items, by index
  // Expected boxes as x, y, w, h, measured from the container's outer corner; a left padding of 16
  // puts the first item at x 16.
  std::vector<Box> boxes;
  Size size;
};

// One solver serves the whole table, so anything left behind by one case would show up in the
// next.
void check(const std::vector<Case>& cases) {
  Solver solver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Contents contents{c.contents, {}};
    Layout out = solver.solve(c.container, c.items, contents);
    // The loop below indexes both lists, so a wrong count has to stop here. The assertion returns
    // from check(), which also skips the remaining cases of the table.
    ASSERT_EQ(out.boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
      SCOPED_TRACE("item " + std::to_string(i));
      // Compares within a few units in the last place, since positions are sums of fractions such
      // as 0.1 + 0.1.
      EXPECT_DOUBLE_EQ(out.boxes[i].x, c.boxes[i].x);
      EXPECT_DOUBLE_EQ(out.boxes[i].y, c.boxes[i].y);
      EXPECT_DOUBLE_EQ(out.boxes[i].w, c.boxes[i].w);
      EXPECT_DOUBLE_EQ(out.boxes[i].h, c.boxes[i].h);
    }
    EXPECT_DOUBLE_EQ(out.width, c.size.w);
    EXPECT_DOUBLE_EQ(out.height, c.size.h);
  }
}

Container padded(Container c, Padding p) {
  c.padding = p;
  return c;
}
// Sets both gaps; leaving out line_gap resets it to 0 even if the container had one.
Container gapped(Container c, double gap, double line_gap = 0) {
  c.gap = gap;
  c.line_gap = line_gap;
  return c;
}
Container justified(Container c, Distribute d) {
  c.justify_content = d;
  return c;
}
Container wrapping(Container c) {
  c.wrap = Wrap::Wrap;
  return c;
}

TEST(FlexSolver, FlowNumbers) {
  // Hugging adds up to 16 + 40 + 10 + 60 + 10 + 20 + 24 = 180.
  const Container base = gapped(padded(row(), {.right = 24, .left = 16}), 10);
  // In 300 the paddings leave 260 and the content takes 140. The free 120 adds 60 to each gap of
  // 10, so the items start at 16, 16 + 40 + 70 = 126 and 126 + 60 + 70 = 256.
  Container in300 = justified(base, Distribute::SpaceBetween);
  in300.width = 300;
  // In the case with gap -30 the content sums to 5 - 30 + 5 = -20. That counts as 0, so only the
  // paddings 16 + 24 = 40 remain, while the second item still moves back to 16 + 5 - 30 = -9.
  check({
      {"hug row with paddings",
       base,
       {leaf(), leaf(), leaf()},
       {{40, 10}, {60, 10}, {20, 10}},
       {{16, 0, 40, 10}, {66, 0, 60, 10}, {136, 0, 20, 10}},
       {180, 10}},
      {"space-between in 300",
       in300,
       {leaf(), leaf(), leaf()},
       {{40, 10}, {60, 10}, {20, 10}},
       {{16, 0, 40, 10}, {126, 0, 60, 10}, {256, 0, 20, 10}},
       {300, 10}},
      {"space-around, one item, free 100",
       justified(row(200), Distribute::SpaceAround),
       {fixed(100, 10)},
       {},
       {{50, 0, 100, 10}},
       {200, 10}},
      {"space-evenly, one item, free 100",
       justified(row(200), Distribute::SpaceEvenly),
       {fixed(100, 10)},
       {},
       {{50, 0, 100, 10}},
       {200, 10}},
      {"space-evenly, one item, free -20",
       justified(padded(row(100), {.right = 10, .left = 10}), Distribute::SpaceEvenly),
       {fixed(100, 10)},
       {},
       {{10, 0, 100, 10}},
       {100, 10}},
      {"space-around, free -20",
       justified(row(80), Distribute::SpaceAround),
       {fixed(60, 10), fixed(40, 10)},
       {},
       {{0, 0, 60, 10}, {60, 0, 40, 10}},
       {80, 10}},
      {"negative gap overlaps",
       gapped(row(), -10),
       {fixed(50, 10), fixed(50, 10)},
       {},
       {{0, 0, 50, 10}, {40, 0, 50, 10}},
       {90, 10}},
      {"negative total leaves the paddings",
       gapped(padded(row(), {.right = 24, .left = 16}), -30),
       {fixed(5, 10), fixed(5, 10)},
       {},
       {{16, 0, 5, 10}, {-9, 0, 5, 10}},
       {40, 10}},
      {"column, cross end and stretch",
       [] {
         // The fixed item ends at the right edge, 200 - 50 = 150. The stretched leaf overrides
         // End, takes the full 200 and keeps its measured height of 20.
         Container c = column(200);
         c.align_items = Align::End;
         return c;
       }(),
       {fixed(50, 10), with(leaf(), [](Item& i) { i.align_self = Align::Stretch; })},
       {{}, {30, 20}},
       {{150, 0, 50, 10}, {0, 10, 200, 20}},
       {200, 30}},
      {"fill beside a fixed sibling",
       row(300),
       {fixed(100, 10), fill()},
       {},
       {{0, 0, 100, 10}, {100, 0, 200, 0}},
       {300, 10}},
      {"fill weights 1:3",
       row(200),
       {fill(1), fill(3)},
       {},
       {{0, 0, 50, 0}, {50, 0, 150, 0}},
       {200, 0}},
  });
}

TEST(FlexSolver, GrowWeights) {
  // Weights summing below 1 hand out only that share. In the case with a minimum, both items first
  // get 0.4 * 200 = 80 and the first is raised to 100. The second keeps 0.4 of the initial 200,
  // which is 80, and not 0.4 of the remaining 100.
  check({
      {"one weight 0.5 takes half", row(200), {fill(0.5)}, {}, {{0, 0, 100, 0}}, {200, 0}},
      {"weights 0.25 + 0.25 take half",
       row(200),
       {fill(0.25), fill(0.25)},
       {},
       {{0, 0, 50, 0}, {50, 0, 50, 0}},
       {200, 0}},
      {"weights 0.2, 0.3 and 0",
       row(100),
       {fill(0.2), fill(0.3), fill(0)},
       {},
       {{0, 0, 20, 0}, {20, 0, 30, 0}, {50, 0, 0, 0}},
       {100, 0}},
      {"fractions summing above 1 share all",
       row(200),
       {fill(0.5), fill(1.5)},
       {},
       {{0, 0, 50, 0}, {50, 0, 150, 0}},
       {200, 0}},
      {"weight below 1 after a min freezes uses the initial free room",
       row(200),
       {with(fill(0.4), [](Item& i) { i.min_width = 100; }), fill(0.4)},
       {},
       {{0, 0, 100, 0}, {100, 0, 80, 0}},
       {200, 0}},
      {"grow 0 keeps the basis",
       row(200),
       {with(fill(0), [](Item& i) { i.basis = 30; }), fill(1)},
       {},
       {{0, 0, 30, 0}, {30, 0, 170, 0}},
       {200, 0}},
  });
}

TEST(FlexSolver, MinMaxFreezing) {
  // Two of these need 400 in a row of 300, so each would give up 50 and end at 150. A minimum of
  // 180 on one leaves the other 300 - 180 = 120.
  Item big = fill();
  big.basis = 200;
  // With mixed violations each item would get 66.7. The minimum adds 83.3 and the maximum takes
  // away 46.7, so the minimum weighs more and 150 is settled first. The other two then have 25
  // each, the maximum cuts one to 20, and the last gets the remaining 30.
  check({
      {"max freezes, the rest share",
       row(300),
       {with(fill(), [](Item& i) { i.max_width = 50; }), fill(), fill()},
       {},
       {{0, 0, 50, 0}, {50, 0, 125, 0}, {175, 0, 125, 0}},
       {300, 0}},
      {"min freezes while shrinking",
       row(300),
       {with(big, [](Item& i) { i.min_width = 180; }), big},
       {},
       {{0, 0, 180, 0}, {180, 0, 120, 0}},
       {300, 0}},
      {"shrink is weighted by basis",
       row(200),
       {with(fill(), [](Item& i) { i.basis = 100; }), with(fill(), [](Item& i) { i.basis = 300; })},
       {},
       {{0, 0, 50, 0}, {50, 0, 150, 0}},
       {200, 0}},
      {"min beats max",
       row(300),
       {with(fill(),
             [](Item& i) {
               // The item would grow to 300; the maximum cuts that to 40 and the minimum then
               // lifts it to 80.
               i.min_width = 80;
               i.max_width = 40;
             })},
       {},
       {{0, 0, 80, 0}},
       {300, 0}},
      {"a base above its max is frozen at once",
       row(300),
       {with(fill(),
             [](Item& i) {
               // The basis already exceeds the maximum of 100, so the item settles at 100 and the
               // other fill gets 300 - 100 = 200.
               i.basis = 150;
               i.max_width = 100;
             }),
        fill()},
       {},
       {{0, 0, 100, 0}, {100, 0, 200, 0}},
       {300, 0}},
      {"mixed violations freeze the min side first",
       row(200),
       {with(fill(), [](Item& i) { i.max_width = 20; }),
        with(fill(), [](Item& i) { i.min_width = 150; }), fill()},
       {},
       {{0, 0, 20, 0}, {20, 0, 150, 0}, {170, 0, 30, 0}},
       {200, 0}},
      {"limits clamp fixed and cross sizes",
       row(300, 100),
       {with(fixed(500, 500),
             [](Item& i) {
               // Limits also apply to fixed sizes: 500 by 500 becomes 120 by 40, and the container
               // keeps its own 300 by 100.
               i.max_width = 120;
               i.max_height = 40;
             })},
       {},
       {{0, 0, 120, 40}},
       {300, 100}},
  });
}

TEST(FlexSolver, WrapWithLineGaps) {
  const std::vector<Item> five(5, leaf());
  // Heights differ so that each line's height comes from its tallest item: 20, 40 and 50 for lines
  // of two, two and one.
  const std::vector<Size> contents = {{100, 10}, {100, 20}, {100, 30}, {100, 40}, {100, 50}};
  // Two items and a gap take 210 of 250, and a third would need 320. With line gap 20 the lines
  // start at 0, 20 + 20 = 40 and 40 + 40 + 20 = 100. With line gap -5 and top padding 5 they start
  // at 5, 20 and 55, and the height is 55 + 50 + 7 = 112. In the rounding case 0.1 + 0.1 + 0.1
  // comes out slightly above 0.3 in doubles, so an exact comparison would break the line.
  check({
      {"lines of two with line gap",
       gapped(wrapping(row(250)), 10, 20),
       five,
       contents,
       {{0, 0, 100, 10},
        {110, 0, 100, 20},
        {0, 40, 100, 30},
        {110, 40, 100, 40},
        {0, 100, 100, 50}},
       {250, 150}},
      {"negative line gap and paddings",
       gapped(padded(wrapping(row(250)), {.top = 5, .bottom = 7, .left = 40}), 10, -5),
       five,
       contents,
       {{40, 5, 100, 10},
        {150, 5, 100, 20},
        {40, 20, 100, 30},
        {150, 20, 100, 40},
        {40, 55, 100, 50}},
       {250, 112}},
      {"an item wider than the line gets a line of its own",
       gapped(wrapping(row(150)), 10, 0),
       {fixed(50, 10), fixed(200, 10), fixed(50, 10), fixed(50, 10)},
       {},
       {{0, 0, 50, 10}, {0, 10, 200, 10}, {0, 20, 50, 10}, {60, 20, 50, 10}},
       {150, 30}},
      {"sizes summing to the width by rounding stay on one line",
       wrapping(row(0.3)),
       {fixed(0.1, 1), fixed(0.1, 1), fixed(0.1, 1)},
       {},
       {{0, 0, 0.1, 1}, {0.1, 0, 0.1, 1}, {0.2, 0, 0.1, 1}},
       {0.3, 1}},
      {"each line grows on its own",
       wrapping(row(200)),
       {with(fill(),
             [](Item& i) {
               i.basis = 120;
               // Gives the first line a height; without it both lines would start at y 0.
               i.height = 10;
             }),
        with(fill(), [](Item& i) { i.basis = 100; }), fixed(50, 10)},
       {},
       {{0, 0, 200, 10}, {0, 10, 150, 0}, {150, 10, 50, 10}},
       {200, 20}},
      {"column wraps by height",
       gapped(wrapping(column(std::nullopt, 100)), 0, 5),
       {fixed(10, 60), fixed(20, 30), fixed(30, 50)},
       {},
       {{0, 0, 10, 60}, {0, 60, 20, 30}, {25, 0, 30, 50}},
       {55, 100}},
  });
}

TEST(FlexSolver, AlignContent) {
  // Three lines 20 tall with line gap 10 in a height of 200: free room 120.
  auto lines = [](Distribute d, std::optional<double> height) {
    // Two items of 60 do not fit in 100, so each of the three gets a line of its own.
    Container c = gapped(wrapping(row(100, height)), 0, 10);
    c.align_content = d;
    return c;
  };
  const std::vector<Item> items(3, fixed(60, 20));
  // Only the line tops differ between the cases, so a case just names its three y values.
  auto boxes = [](double a, double b, double c) {
    return std::vector<Box>{{0, a, 60, 20}, {0, b, 60, 20}, {0, c, 60, 20}};
  };
  check({
      {"start", lines(Distribute::Start, 200), items, {}, boxes(0, 30, 60), {100, 200}},
      {"center", lines(Distribute::Center, 200), items, {}, boxes(60, 90, 120), {100, 200}},
      {"end", lines(Distribute::End, 200), items, {}, boxes(120, 150, 180), {100, 200}},
      {"space-between",
       lines(Distribute::SpaceBetween, 200),
       items,
       {},
       boxes(0, 90, 180),
       {100, 200}},
      {"space-around",
       lines(Distribute::SpaceAround, 200),
       items,
       {},
       boxes(20, 90, 160),
       {100, 200}},
      {"space-evenly",
       lines(Distribute::SpaceEvenly, 200),
       items,
       {},
       boxes(30, 90, 150),
       {100, 200}},
      {"center overflows both ways",
       lines(Distribute::Center, 40),
       items,
       {},
       boxes(-20, 10, 40),
       {100, 40}},
      {"end overflows at the start",
       lines(Distribute::End, 40),
       items,
       {},
       boxes(-40, -10, 20),
       {100, 40}},
      {"space-between overflowing starts",
       lines(Distribute::SpaceBetween, 40),
       items,
       {},
       boxes(0, 30, 60),
       {100, 40}},
      {"auto height has no free room",
       lines(Distribute::End, std::nullopt),
       items,
       {},
       boxes(0, 30, 60),
       {100, 80}},
  });
}

TEST(FlexSolver, CrossAlignmentAndStretch) {
  Container stretch_row = row(300, 100);
  stretch_row.align_items = Align::Stretch;
  // No height is set, so each line is as tall as its own tallest item, and stretching goes to that
  // and not to the container.
  Container wrap_stretch = wrapping(row(150));
  wrap_stretch.align_items = Align::Stretch;
  Container hug_stretch = row();
  hug_stretch.align_items = Align::Stretch;
  // In the padded row the line is 100 - 10 - 20 = 70 tall: the first leaf fills it, the second
  // stops at its maximum of 60, and the End item sits at 10 + 70 - 30 = 50. In the hugging row a
  // minimum of 70 raises the line above the fixed 50, and the other leaf stretches to 70 as well.
  check({
      {"single line stretches to the inner cross size",
       padded(stretch_row, {.top = 10, .bottom = 20}),
       {leaf(), with(leaf(), [](Item& i) { i.max_height = 60; }), fixed(30, 30),
        with(fixed(30, 30), [](Item& i) { i.align_self = Align::End; })},
       {{40, 5}, {40, 5}},
       {{0, 10, 40, 70}, {40, 10, 40, 60}, {80, 10, 30, 30}, {110, 50, 30, 30}},
       {300, 100}},
      {"wrapped lines stretch to their tallest item",
       wrap_stretch,
       {fixed(100, 40), leaf(), fixed(100, 10), leaf()},
       {{}, {40, 5}, {}, {40, 25}},
       {{0, 0, 100, 40}, {100, 0, 40, 40}, {0, 40, 100, 10}, {100, 40, 40, 25}},
       {150, 65}},
      {"hug cross: stretch to the tallest sibling",
       hug_stretch,
       {fixed(10, 50), leaf(), with(leaf(), [](Item& i) { i.min_height = 70; })},
       {{}, {20, 5}, {20, 5}},
       {{0, 0, 10, 50}, {10, 0, 20, 70}, {30, 0, 20, 70}},
       {50, 70}},
      {"center and end in a line",
       row(300, 100),
       {with(fixed(10, 40), [](Item& i) { i.align_self = Align::Center; }),
        with(fixed(10, 40), [](Item& i) { i.align_self = Align::End; })},
       {},
       {{0, 30, 10, 40}, {10, 60, 10, 40}},
       {300, 100}},
      {"cross overflow is not made safe",
       row(300, 20),
       {with(fixed(10, 40), [](Item& i) { i.align_self = Align::Center; }),
        with(fixed(10, 40), [](Item& i) { i.align_self = Align::End; })},
       {},
       {{0, -10, 10, 40}, {10, -20, 10, 40}},
       {300, 20}},
  });
}

TEST(FlexSolver, MainOverflow) {
  // The centred row has 200 - 20 = 180 inside for 300 of content, so it starts at 10 - 120 / 2 =
  // -50. Where the paddings exceed the width, the inner size is 0, so the fill is 0 wide and stays
  // at the left padding.
  check({
      {"center sticks out both sides",
       justified(padded(row(200), {.right = 10, .left = 10}), Distribute::Center),
       {fixed(150, 10), fixed(150, 10)},
       {},
       {{-50, 0, 150, 10}, {100, 0, 150, 10}},
       {200, 10}},
      {"end sticks out at the start",
       justified(row(200), Distribute::End),
       {fixed(150, 10), fixed(150, 10)},
       {},
       {{-100, 0, 150, 10}, {50, 0, 150, 10}},
       {200, 10}},
      {"space-between falls back to start",
       justified(row(200), Distribute::SpaceBetween),
       {fixed(150, 10), fixed(150, 10)},
       {},
       {{0, 0, 150, 10}, {150, 0, 150, 10}},
       {200, 10}},
      {"paddings wider than the container",
       padded(row(30), {.right = 20, .left = 20}),
       {fill()},
       {},
       {{20, 0, 0, 0}},
       {30, 0}},
  });
}

TEST(FlexSolver, IntrinsicContainerSize) {
  // The container is sized first from the measured sizes, then the room is shared again from the
  // bases. In the first case 100 + 50 + 150 = 300, and the two fills split the remaining 200
  // evenly instead of keeping 50 and 150. With weights 1:3 the sum 40 + 60 = 100 becomes 25 and
  // 75.
  check({
      {"growing items share the summed contributions by weight",
       row(),
       {fixed(100, 10), fill(), fill()},
       {{}, {50, 10}, {150, 20}},
       {{0, 0, 100, 10}, {100, 0, 100, 10}, {200, 0, 100, 20}},
       {300, 20}},
      {"weights apply after the sum",
       gapped(padded(row(), {.right = 5, .left = 5}), 10),
       {fill(1), fill(3)},
       {{40, 10}, {60, 10}},
       {{5, 0, 25, 10}, {40, 0, 75, 10}},
       {120, 10}},
      {"column sums heights",
       gapped(column(), 4),
       {fixed(10, 30), fill(), fill()},
       {{}, {20, 10}, {20, 30}},
       {{0, 0, 10, 30}, {0, 34, 20, 20}, {0, 58, 20, 20}},
       {20, 78}},
      {"contributions are clamped by the limits",
       row(),
       {with(leaf(), [](Item& i) { i.max_width = 120; }),
        with(leaf(), [](Item& i) { i.min_width = 30; })},
       {{200, 10}, {10, 10}},
       {{0, 0, 120, 10}, {120, 0, 30, 10}},
       {150, 10}},
      {"the basis plays no part in the contribution",
       row(),
       {with(leaf(),
             [](Item& i) {
               // The container takes the measured 100, not this basis; the item then has to shrink
               // from 500 to 100, which is why shrink is set.
               i.basis = 500;
               i.shrink = 1;
             })},
       {{100, 10}},
       {{0, 0, 100, 10}},
       {100, 10}},
      {"empty containers",
       padded(row(), {.top = 1, .right = 2, .bottom = 3, .left = 4}),
       {},
       {},
       {},
       {6, 4}},
      {"empty definite container keeps its size", row(50, 60), {}, {}, {}, {50, 60}},
  });
}

TEST(FlexSolver, MeasuresEachItemOnceWhereItCan) {
  Contents contents{{{40, 10}, {60, 20}, {}}, {}};
  std::vector<Item> items = {leaf(), leaf(), fixed(5, 5)};
  Layout out = solve(row(), items, contents);
  // The item with both sizes fixed is not measured, so there are two calls for three items.
  ASSERT_EQ(contents.calls.size(), 2u);
  EXPECT_EQ(contents.calls[0].first, 0u);
  // Neither axis is settled for an automatic item in a container without sizes, so nothing is
  // known when it is measured.
  EXPECT_EQ(contents.calls[0].second, Known{});
  EXPECT_EQ(contents.calls[1].first, 1u);
  EXPECT_EQ(out.width, 105);
}

TEST(FlexSolver, MeasureSeesSettledSizes) {
  // Text-like leaves: the height is the area over the width.
  struct Text {
    std::vector<std::pair<std::size_t, Known>> calls;
    Size operator()(std::size_t i, const Known& k) {
      calls.emplace_back(i, k);
      // Without a known width the text takes its natural 200.
      const double w = k.width.value_or(200);
      return {w, 2000 / w};
    }
  } text;
  Container c = row(300);
  c.align_items = Align::Start;
  std::vector<Item> items = {fill(), fill(3), with(leaf(), [](Item& i) { i.height = 7; })};
  Solver solver;
  Layout out = solver.solve(c, items, text);
  // Widths: 300 shared 1:3 between the fills; the third item is measured at its own width.
  EXPECT_EQ(out.boxes[0], (Box{0, 0, 25, 80}));
  EXPECT_EQ(out.boxes[1], (Box{25, 0, 75, 2000.0 / 75}));
  EXPECT_EQ(out.boxes[2], (Box{100, 0, 200, 7}));
  // Fill items are measured for their cross size only, with their final width.
  ASSERT_EQ(text.calls.size(), 3u);
  // The automatic item comes first although it is last in the list: its width is needed before the
  // free room, 300 - 200 = 100, can be shared. Its fixed height is passed along as known.
  EXPECT_EQ(text.calls[0], (std::pair<std::size_t, Known>{2, Known{std::nullopt, 7}}));
  // A quarter of the free 100 is 25, and the text then answers 2000 / 25 = 80 for the height.
  EXPECT_EQ(text.calls[1], (std::pair<std::size_t, Known>{0, Known{25, std::nullopt}}));
  EXPECT_EQ(text.calls[2], (std::pair<std::size_t, Known>{1, Known{75, std::nullopt}}));
  // The row has no height, so it follows the tallest item: 80 against 26.7 and 7.
  EXPECT_EQ(out.height, 80);
}

TEST(FlexSolver, KnownSizesOverrideAndBadAnswersCountZero) {
  Container c = row(300, 50);
  // With a definite height of 50, Stretch settles the items' heights before they are measured.
  c.align_items = Align::Stretch;
  std::vector<Item> items = {leaf(), leaf(), leaf()};
  Layout out = solve(c, items, [](std::size_t i, const Known&) {
    if (i == 0) return Size{10, 999};  // height is known (stretched): 999 is ignored
    if (i == 1) return Size{NaN, -4};
    return Size{INF, 3};
  });
  EXPECT_EQ(out.boxes[0], (Box{0, 0, 10, 50}));
  // NaN and infinite widths count as 0, so this item and the next both sit at x 10, right after
  // the first.
  EXPECT_EQ(out.boxes[1], (Box{10, 0, 0, 50}));
  EXPECT_EQ(out.boxes[2], (Box{10, 0, 0, 50}));
}

TEST(FlexSolver, BadNumbersAreGuarded) {
  Container c = row(NaN, -5);
  c.gap = INF;
  // Only the left padding of 2 is usable; the other three count as 0.
  c.padding = {.top = NaN, .right = -3, .bottom = INF, .left = 2};
  std::vector<Item> items = {
      with(fixed(NaN, -1), [](Item& i) { i.min_width = -10; }),
      with(fill(NaN), [](Item& i) { i.max_width = NaN; }),
      with(fixed(30, 10),
           [](Item& i) {
             // An infinite maximum and a negative minimum are both ignored, so this item keeps its
             // 30 by 10.
             i.max_width = INF;
             i.min_height = -1;
           }),
  };
  Layout out = solve(c, items);
  // Width NaN counts as a definite 0; height -5 as 0.
  EXPECT_EQ(out.width, 0);
  // The size is definite, so neither the padding nor the 30 wide item makes the container larger.
  EXPECT_EQ(out.height, 0);
  EXPECT_EQ(out.boxes[0], (Box{2, 0, 0, 0}));
  EXPECT_EQ(out.boxes[1], (Box{2, 0, 0, 0}));
  // The infinite gap counts as 0 and the items before this one are 0 wide, so all three start at x
  // 2.
  EXPECT_EQ(out.boxes[2], (Box{2, 0, 30, 10}));
}

TEST(FlexSolver, NestedSolvesFromTheCallback) {
  // Each item is itself a row of `depth` fixed items; the callback solves it on the same solver.
  Solver solver;
  int solves = 0;
  // Solver and counter are held by reference, so each level and each copy of the callback works on
  // the same two objects.
  struct Nested {
    Solver& solver;
    int& solves;
    int depth;
    Size operator()(std::size_t, const Known& known) const {
      ++solves;
      // Sizes the outer solve has settled become definite sizes of the inner row.
      Container inner = gapped(row(known.width, known.height), 2);
      std::vector<Item> items;
      // The innermost level has fixed items only, so it needs no callback and ends the recursion.
      if (depth == 0) {
        items = {fixed(10, 4), fixed(6, 8)};
        Layout l = solver.solve(inner, items);
        return {l.width, l.height};
      }
      items = {leaf(), fill()};
      Nested deeper{solver, solves, depth - 1};
      Layout l;
      // Runs while the same solver is still inside the outer solve, so the inner call must not
      // overwrite the outer one's working data.
      solver.solve(inner, items, deeper, l);
      return {l.width, l.height};
    }
  };
  Container outer = gapped(column(), 1);
  std::vector<Item> items = {leaf(), leaf()};
  Layout out = solver.solve(outer, items, Nested{solver, solves, 2});
  // depth 0: 10 + 2 + 6 = 18 wide, 8 tall. depth 1: 18 + 2 + 18 = 38. depth 2: 38 + 2 + 38 = 78.
  EXPECT_EQ(out.boxes[0], (Box{0, 0, 78, 8}));
  // Below the first item and the gap: 8 + 1 = 9. The total height is 9 + 8 = 17.
  EXPECT_EQ(out.boxes[1], (Box{0, 9, 78, 8}));
  EXPECT_EQ(out.width, 78);
  EXPECT_EQ(out.height, 17);
  // Only shows that the callback ran; how often an item is measured is left open here.
  EXPECT_GT(solves, 0);

  // The pool is reused: solving again gives the same layout.
  solves = 0;
  Layout again;
  solver.solve(outer, items, Nested{solver, solves, 2}, again);
  EXPECT_EQ(again, out);
}

TEST(FlexSolver, ACallbackThatThrowsLeavesTheSolverUsable) {
  Solver solver;
  std::vector<Item> items = {leaf(), leaf()};
  EXPECT_THROW(solver.solve(row(), items,
                            [](std::size_t i, const Known&) -> Size {
                              // Item 0 has been measured by now, so the solve is abandoned halfway
                              // and not before it began.
                              if (i == 1) throw std::runtime_error("measure failed");
                              return {1, 1};
                            }),
               std::runtime_error);
  Layout out = solver.solve(row(), items, [](std::size_t, const Known&) { return Size{3, 4}; });
  // x is 3, the new width of the first item; a leftover answer of 1 from the failed solve would
  // show here.
  EXPECT_EQ(out.boxes[1], (Box{3, 0, 3, 4}));
}

TEST(FlexSolver, LayoutStorageIsReused) {
  Solver solver;
  Layout out;
  // The larger list goes first so that the second solve fits in the storage already there.
  std::vector<Item> many(10, fixed(1, 1));
  solver.solve(row(), many, {}, out);
  const Box* data = out.boxes.data();
  std::vector<Item> few(4, fixed(2, 2));
  solver.solve(row(), few, {}, out);
  // An unchanged address means the boxes were written into the same storage without a new
  // allocation.
  EXPECT_EQ(out.boxes.data(), data);
  EXPECT_EQ(out.boxes.size(), 4u);
  EXPECT_EQ(out.width, 8);
}

}  // namespace
}  // namespace pelm::flex
