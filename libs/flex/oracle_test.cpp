// Cross-check against boxes produced independently by a second flex implementation for a table
// of generated cases, with its rounding switched off. Only the numbers are kept here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "flex/solver.h"

namespace pelm::flex {
namespace {

// NaN cannot be confused with a real size, 0 included. It compares unequal even to itself, so
// `opt` has to test with `isnan`.
constexpr double X = std::numeric_limits<double>::quiet_NaN();  // absent

// The table rows fill these structs by position, so reordering fields would change the meaning of
// the rows.
struct OracleItem {
  double w, h, basis, grow, shrink, min_w, min_h, max_w, max_h;
  int align;  // -1: the container's; else Start, Center, End, Stretch
  double content_w, content_h;
};

struct OracleCase {
  int direction, wrap;
  double gap, line_gap;
  double padding[4];  // top, right, bottom, left
  int justify, align_content, align_items;
  double width, height;
  std::vector<OracleItem> items;
  std::vector<Box> boxes;
  double out_w, out_h;
};

std::optional<double> opt(double v) {
  return std::isnan(v) ? std::nullopt : std::optional<double>(v);
}

// clang-format off
const std::vector<OracleCase> CASES = {
#include "flex/testdata/oracle_cases.inc"
};
// clang-format on

TEST(FlexOracle, MatchesIndependentLayouts) {
  // One solver runs all cases, so anything left in its scratch buffers by one case would show up
  // in the next.
  Solver solver;
  for (std::size_t k = 0; k < CASES.size(); ++k) {
    const OracleCase& oc = CASES[k];
    SCOPED_TRACE("case " + std::to_string(k));
    Container c;
    c.direction = oc.direction ? Direction::Column : Direction::Row;
    c.wrap = oc.wrap ? Wrap::Wrap : Wrap::NoWrap;
    c.gap = oc.gap;
    c.line_gap = oc.line_gap;
    c.padding = {oc.padding[0], oc.padding[1], oc.padding[2], oc.padding[3]};
    // The table holds enumerator values as plain numbers; reordering `Distribute` or `Align` would
    // silently change the cases.
    c.justify_content = static_cast<Distribute>(oc.justify);
    c.align_content = static_cast<Distribute>(oc.align_content);
    c.align_items = static_cast<Align>(oc.align_items);
    c.width = opt(oc.width);
    c.height = opt(oc.height);
    std::vector<Item> items;
    for (const OracleItem& o : oc.items) {
      Item it;
      it.width = opt(o.w);
      it.height = opt(o.h);
      it.basis = opt(o.basis);
      it.grow = o.grow;
      it.shrink = o.shrink;
      it.min_width = opt(o.min_w);
      it.min_height = opt(o.min_h);
      it.max_width = opt(o.max_w);
      it.max_height = opt(o.max_h);
      // A negative number leaves `align_self` unset, and the solver then falls back to the
      // container's `align_items`.
      if (o.align >= 0) it.align_self = static_cast<Align>(o.align);
      items.push_back(it);
    }
    // The answer ignores the known sizes, which works because the solver puts its own settled
    // sizes in place of the answer on those axes.
    Layout out = solver.solve(c, items, [&](std::size_t i, const Known&) {
      return Size{oc.items[i].content_w, oc.items[i].content_h};
    });
    // The other implementation computes in f32.
    constexpr double TOL = 1e-3;
    // This has to stop the test on a mismatch, because the loop below indexes `out.boxes` by the
    // expected count.
    ASSERT_EQ(out.boxes.size(), oc.boxes.size());
    for (std::size_t i = 0; i < oc.boxes.size(); ++i) {
      SCOPED_TRACE("item " + std::to_string(i));
      EXPECT_NEAR(out.boxes[i].x, oc.boxes[i].x, TOL);
      EXPECT_NEAR(out.boxes[i].y, oc.boxes[i].y, TOL);
      EXPECT_NEAR(out.boxes[i].w, oc.boxes[i].w, TOL);
      EXPECT_NEAR(out.boxes[i].h, oc.boxes[i].h, TOL);
    }
    EXPECT_NEAR(out.width, oc.out_w, TOL);
    EXPECT_NEAR(out.height, oc.out_h, TOL);
  }
}

}  // namespace
}  // namespace pelm::flex
