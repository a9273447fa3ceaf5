// The tree's small value types: transform algebra, tight path bounds and the text dump.
#include "svg/tree/tree.h"

#include <gtest/gtest.h>

#include <cmath>

#include "svg/tree/dump.h"

namespace pelm::svg {
namespace {

// The argument of pre_concat runs first: (1, 1) scales to (2, 3) and then shifts to (7, 3). The
// other order would give (12, 3).
TEST(TreeTransform, ConcatAndInvert) {
  const Transform t = Transform::translate(5, 0).pre_concat(Transform::scale(2, 3));
  EXPECT_EQ(t.map({1, 1}), (Point{7, 3}));
  const auto inv = t.invert();
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->map({7, 3}), (Point{1, 1}));
  // A zero x scale flattens the plane onto a line, so no inverse exists.
  EXPECT_FALSE(Transform::scale(0, 1).invert());
  EXPECT_FALSE((Transform{1, 0, 0, 1, INFINITY, 0}).is_finite());
}

TEST(TreePathData, BoundsFollowTheCurvesNotTheirControls) {
  PathData d;
  // A cubic from (0, 0) to (10, 0) bulging up to y = -7.5 (controls at -10).
  d.verbs = {Verb::Move, Verb::Cubic};
  // Halfway along, each control weighs 3/8, so y = 2 * 0.375 * -10 = -7.5.
  d.points = {{0, 0}, {0, -10}, {10, -10}, {10, 0}};
  const auto b = d.bounds();
  ASSERT_TRUE(b);
  EXPECT_NEAR(b->y, -7.5f, 1e-5);
  EXPECT_EQ(b->width, 10);
  // Moves alone have no bounds.
  EXPECT_FALSE((PathData{{Verb::Move}, {{3, 3}}}).bounds());
}

TEST(TreeDump, ListsNodesClipsAndMasks) {
  Tree t;
  t.size = {10, 20};
  t.root = NodeId{0};
  Group root;
  root.children = {NodeId{1}};
  Group g;
  g.id = "g";
  g.opacity = 0.5f;
  g.clip_path = ClipPathId{0};
  g.children = {NodeId{2}};
  Path p;
  p.fill = Fill{Color{255, 0, 0}, 1, FillRule::EvenOdd};
  p.data = {{Verb::Move, Verb::Line, Verb::Close}, {{0, 0}, {1, 2}}};
  // Node ids index this list: 0 is the root, 1 the group, 2 its path. Nodes 3 and 4 hang off the
  // clip path alone.
  t.nodes = {root, g, p, Group{{}, {}, {}, 1, BlendMode::Normal, false, {}, {}, false, {NodeId{4}}},
             p};
  t.clip_paths = {ClipPath{"c", Transform::translate(1, 1), std::nullopt, NodeId{3}}};
  // The root group prints no line of its own, so its child starts unindented; the same goes for
  // node 3 under the clip.
  EXPECT_EQ(dump(t),
            "svg 10x20\n"
            "group id=\"g\" opacity=0.5 clip=0\n"
            "  path fill=#ff0000 evenodd d=\"M0,0 L1,2 Z\"\n"
            "clip 0 id=\"c\" transform=[1 0 0 1 1 1]\n"
            "  path fill=#ff0000 evenodd d=\"M0,0 L1,2 Z\"\n");
}

}  // namespace
}  // namespace pelm::svg
