/*
 * Checks the selection's three list edits, the frame built around nodes, the hit test on that
 * frame and the outward directions, against results worked out by hand. The list edits and the hit
 * test run as tables, where a failing row prints its `what` text because all rows share one loop.
 * Frames for hits and directions come from `box`, without an index; the bounds tests go through
 * `index_of` and `of_nodes`.
 */
#include "editor/session/selection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelm::editor::session {
namespace {

using doc::Id;

std::vector<Id> ids(std::initializer_list<uint64_t> v) {
  std::vector<Id> out;
  for (uint64_t i : v) out.push_back(Id{i});
  return out;
}

TEST(Selection, SetAddRemoveTables) {
  struct Case {
    const char* what;
    std::vector<Id> start;
    char op;  // 's' set, 'a' add, 'r' remove
    std::vector<Id> arg;
    std::vector<Id> result;
    bool changed;
  };
  const Case cases[] = {
      {"set drops later repeats", {}, 's', ids({1, 2, 1}), ids({1, 2}), true},
      {"set of the same list", ids({1, 2}), 's', ids({1, 2}), ids({1, 2}), false},
      {"set reordered", ids({1, 2}), 's', ids({2, 1}), ids({2, 1}), true},
      {"set one of exactly it", ids({1}), 's', ids({1}), ids({1}), false},
      {"set one of two", ids({1, 2}), 's', ids({1}), ids({1}), true},
      {"set with repeats to the same", ids({1, 2}), 's', ids({1, 2, 2}), ids({1, 2}), false},
      {"add new and repeated", ids({1, 2}), 'a', ids({2, 2, 3}), ids({1, 2, 3}), true},
      {"add selected", ids({1, 2}), 'a', ids({1}), ids({1, 2}), false},
      {"remove keeps order", ids({3, 1, 2}), 'r', ids({1}), ids({3, 2}), true},
      {"remove unselected", ids({1, 2}), 'r', ids({5}), ids({1, 2}), false},
  };
  for (const Case& c : cases) {
    // Aggregate initialisation bypasses `set`, so a start list must already be free of repeats.
    Selection s{c.start};
    // An `op` other than 's' or 'a' runs `remove`.
    const bool changed = c.op == 's' ? s.set(c.arg) : c.op == 'a' ? s.add(c.arg) : s.remove(c.arg);
    EXPECT_EQ(changed, c.changed) << c.what;
    EXPECT_EQ(s.ids, c.result) << c.what;
  }
  Selection one{ids({1})};
  EXPECT_FALSE(one.set(Id{1}));
  EXPECT_TRUE(one.add(Id{2}));
}

// Fills only `nodes`. Ids count from 1 while `of_nodes` takes positions from 0, so position 0 is
// the element with id 1.
SceneIndex index_of(std::vector<std::pair<Matrix, std::array<double, 2>>> boxes) {
  SceneIndex idx;
  uint64_t id = 1;
  for (auto& [m, size] : boxes) {
    Node n;
    n.id = Id{id++};
    n.world = m;
    n.width = size[0];
    n.height = size[1];
    idx.nodes.push_back(n);
  }
  return idx;
}

TEST(Selection, OfNodesOrientedAndAxisAligned) {
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);  // 30 degrees
  // The second box spans 300 to 310 in x, which sets the right edge of the common box below.
  SceneIndex idx = index_of({{{c, s, -s, c, 10, 20}, {100, 50}}, {{1, 0, 0, 1, 300, 0}, {10, 10}}});
  const uint64_t first[] = {0};
  auto one = SelectionBounds::of_nodes(idx, first, true);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->target, Id{1});
  EXPECT_NEAR(one->angle, 30, 1e-9);
  EXPECT_EQ(one->size, (std::array<double, 2>{100, 50}));
  auto flat = SelectionBounds::of_nodes(idx, first, false);
  ASSERT_TRUE(flat);
  EXPECT_FALSE(flat->target);
  EXPECT_EQ(flat->angle, 0);
  EXPECT_EQ(flat->aabb, one->aabb);
  // The leftmost corner is the bottom-left one: (0, 50) maps to x = 10 - 50 * 0.5 = -15.
  EXPECT_NEAR(flat->aabb.x, 10 - 50 * s, 1e-9);
  EXPECT_NEAR(flat->aabb.w, 100 * c + 50 * s, 1e-9);
  const uint64_t both[] = {0, 1};
  // `single` is true, but two nodes still give the axis-aligned box.
  auto all = SelectionBounds::of_nodes(idx, both, true);
  ASSERT_TRUE(all);
  EXPECT_NEAR(all->aabb.x + all->aabb.w, 310, 1e-9);
  EXPECT_EQ(all->corners[2][0], all->aabb.x + all->aabb.w);
  EXPECT_FALSE(SelectionBounds::of_nodes(idx, {}, true));
  SceneIndex bad = index_of({{{NAN, 0, 0, NAN, NAN, NAN}, {1, 1}}});
  EXPECT_FALSE(SelectionBounds::of_nodes(bad, first, true));
}

// Sets the matrix and size alone; `corners`, `aabb` and `angle` keep their defaults.
SelectionBounds box(double x, double y, double w, double h) {
  SelectionBounds b;
  b.matrix = {1, 0, 0, 1, x, y};
  b.size = {w, h};
  return b;
}

TEST(Selection, HitTable) {
  const BoundsHit body{BoundsHit::Body{}};
  auto H = [](uint8_t i) { return std::optional(BoundsHit{BoundsHit::Handle{i}}); };
  auto R = [](uint8_t i) { return std::optional(BoundsHit{BoundsHit::Rotate{i}}); };
  struct Case {
    const char* what;
    SelectionBounds b;
    double x, y, zoom;
    std::optional<BoundsHit> want;
  };
  const SelectionBounds big = box(0, 0, 200, 100);
  const SelectionBounds thin = box(0, 0, 100, 4);
  const SelectionBounds narrow = box(0, 0, 4, 100);
  // Offsets are judged in screen pixels: (-5, -5) is within 6 per axis at zoom 1, but 10 per axis
  // at zoom 2, where its distance of about 14.1 falls in the 18-pixel rotation zone. At (4, -10)
  // on the narrow box corner 2 is nearer (10 against about 10.8), yet corner 0 is expected.
  const Case cases[] = {
      {"handle at 5 points", big, -5, -5, 1, H(0)},
      {"rotation at 10 points", big, -10, -10, 1, R(0)},
      {"nothing at 20 points", big, -20, -20, 1, std::nullopt},
      {"zoom 0 acts as 1", big, -5, -5, 0, H(0)},
      {"NaN zoom acts as 1", big, -10, -10, NAN, R(0)},
      {"zoom 2 halves the radius", big, -5, -5, 2, R(0)},
      {"top edge", big, 100, 0, 1, H(1)},
      {"right edge", big, 200, 50, 1, H(3)},
      {"bottom right", big, 203, 103, 1, H(4)},
      {"bottom", big, 100, 100, 1, H(5)},
      {"bottom left", big, 0, 100, 1, H(6)},
      {"left", big, 0, 50, 1, H(7)},
      {"top right", big, 200, 0, 1, H(2)},
      {"inside", big, 100, 50, 1, body},
      {"rotation at bottom right", big, 212, 112, 1, R(4)},
      {"thin: top edge near the left end", thin, 3, 0, 1, H(7)},
      {"thin: top edge near the centre", thin, 52, 0, 1, H(1)},
      {"thin: elsewhere on the top edge", thin, 30, 0, 1, body},
      {"thin: right end", thin, 99, 2, 1, H(3)},
      {"narrow: top", narrow, 2, 0, 1, H(1)},
      {"narrow: middle band", narrow, 0, 50, 1, H(7)},
      {"narrow: elsewhere", narrow, 2, 30, 1, body},
      {"narrow: outside, the first corner in reach wins", narrow, 4, -10, 1, R(0)},
  };
  for (const Case& c : cases) EXPECT_EQ(hit(c.b, c.x, c.y, c.zoom), c.want) << c.what;
  SelectionBounds flat = box(0, 0, 10, 10);
  // The y axis collapses to nothing, so the matrix has no inverse and even the origin hits
  // nothing.
  flat.matrix = {1, 0, 0, 0, 0, 0};
  EXPECT_FALSE(hit(flat, 0, 0, 1));
}

TEST(Selection, Outward) {
  SelectionBounds b = box(0, 0, 10, 10);
  // The box's x axis maps to page (0, 1), so the right handle pulls towards positive y.
  b.matrix = {0, 1, -1, 0, 0, 0};  // a quarter turn
  const auto o = outward(b, 3);
  EXPECT_NEAR(o[0], 0, 1e-12);
  EXPECT_NEAR(o[1], 1, 1e-12);
  const auto d = outward(box(0, 0, 1, 1), 0);
  EXPECT_NEAR(d[0], -std::sqrt(0.5), 1e-12);
  SelectionBounds zero = box(0, 0, 1, 1);
  // A direction of zero length must come back as zeros, not as NaN from dividing by that length.
  zero.matrix = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(outward(zero, 4), (std::array<double, 2>{0, 0}));
}

}  // namespace
}  // namespace pelm::editor::session
