/*
 * Exercises the editing operations of EditPath, mostly on small paths whose results can be worked
 * out by hand, and in two tests on random curves. Each path holds one subpath built from a node
 * list, and node handles are offsets from the node's position, not points. Many tests carry one
 * path through several edits, so a later expectation depends on the state the earlier calls left.
 * The random tests use fixed seeds, so a failing round comes back with the same numbers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/splitmix64.h"
#include "geom/edit/edit_path.h"
#include "geom/testing/fixtures.h"

namespace pelm::geom {
namespace {

using NT = NodeType;

PathNode node(Pt pos, Pt in = {}, Pt out = {}, NT kind = NT::Straight) {
  return PathNode{{}, pos, in, out, kind};
}

EditPath one(std::vector<PathNode> nodes, bool closed = false) {
  EditPath p;
  p.subpaths.push_back(EditSubpath{std::move(nodes), {}, closed});
  return p;
}

void expect_near(Pt a, Pt b, double eps = 1e-9) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
}

TEST(EditHitTest, PhasesAndTies) {
  // A node and its segment: the node wins.
  EditPath p = one({node({0, 0}, {}, {0, 10}), node({10, 0})});
  std::optional<NodeHit> hit = p.hit_test(IDENTITY, HandleScope::All{}, 1, 1, 6);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, (NodeHit{NodeHit::Node{{0, 0}}}));
  // A handle end and the segment: the handle.
  hit = p.hit_test(IDENTITY, HandleScope::All{}, 0, 10, 6);
  EXPECT_EQ(*hit, (NodeHit{NodeHit::Handle{{0, 0}, HandleSide::Out}}));
  // Off hides handles, so the segment is hit instead.
  hit = p.hit_test(IDENTITY, HandleScope::Off{}, 0.5, 10, 6);
  // The curve peaks near y = 4.4, so its closest point is about 5.8 from (0.5, 10), just inside
  // the tolerance of 6.
  ASSERT_TRUE(hit);
  EXPECT_TRUE(std::holds_alternative<NodeHit::Segment>(hit->v));
  // Two nodes at equal distance: the earlier wins. Zoom scales the tolerance.
  EditPath two = one({node({0, 0}), node({10, 0})});
  EXPECT_EQ(*two.hit_test(IDENTITY, HandleScope::All{}, 5, 0, 6), (NodeHit{NodeHit::Node{{0, 0}}}));
  // At four times zoom the click (12, 12) lies over (3, 3) in path units, the spot that hits
  // below, but on screen it is 12 from the segment and about 17 from the node.
  EXPECT_FALSE(two.hit_test({4, 0, 0, 4, 0, 0}, HandleScope::All{}, 12, 12, 6));
  EXPECT_TRUE(two.hit_test(IDENTITY, HandleScope::All{}, 3, 3, 6));
  // A handle in lying on the handle out's end point is reported as In.
  EditPath three =
      one({node({0, 0}), node({10, 0}, {0, 5}, {0, 5}, NT::Disconnected), node({20, 0})});
  // Both handles of node 1 end at (10, 5). The scope also names node 9, which does not exist and
  // must not disturb the search.
  hit = three.hit_test(IDENTITY, HandleScope::Only{{NodeRef{0, 9}, NodeRef{0, 1}}}, 10, 5, 4);
  EXPECT_EQ(*hit, (NodeHit{NodeHit::Handle{{0, 1}, HandleSide::In}}));
  // Bad numbers hit nothing or count as zero tolerance.
  EXPECT_FALSE(two.hit_test(IDENTITY, HandleScope::All{}, testing::NaN, 0, 6));
  EXPECT_FALSE(two.hit_test(IDENTITY, HandleScope::All{}, 1, 1, testing::NaN));
  EXPECT_TRUE(two.hit_test(IDENTITY, HandleScope::All{}, 0, 0, -1));
  // Exactly at the tolerance still hits, for nodes, chain ends and segments alike.
  EXPECT_EQ(*two.hit_test(IDENTITY, HandleScope::All{}, 3, 4, 5), (NodeHit{NodeHit::Node{{0, 0}}}));
  // The x of -3 matters: left of the path the node is also the nearest point of the segment,
  // whereas at x = 3 the segment would be about 4 away and hit.
  EXPECT_FALSE(two.hit_test(IDENTITY, HandleScope::All{}, -3, 4.000001, 5));
  // The flag in the pair is true for the start of a chain and false for its end.
  EXPECT_EQ(two.endpoint_at(IDENTITY, 13, 4, 5), (std::pair<size_t, bool>{0, false}));
  EXPECT_FALSE(two.endpoint_at(IDENTITY, 13, 4.000001, 5));
  std::optional<NodeHit> side = two.hit_test(IDENTITY, HandleScope::Off{}, 5, -6, 6);
  ASSERT_TRUE(side);
  EXPECT_EQ(*side, (NodeHit{NodeHit::Segment{0, 0, 0.5}}));
  EXPECT_FALSE(two.hit_test(IDENTITY, HandleScope::Off{}, 5, 6.000001, 6));
}

TEST(EditInsert, SplitsLinesAndCubics) {
  EditPath line = one({node({0, 0}), node({10, 0})});
  EXPECT_EQ(line.insert_node(0, 0, 0.5), (NodeRef{0, 1}));
  EXPECT_EQ(line.subpaths[0].nodes[1], node({5, 0}));
  // Both ends are refused like NaN: a split there would put the new node on top of an existing
  // one.
  for (double t : {0.0, 1.0, testing::NaN}) EXPECT_FALSE(line.insert_node(0, 0, t));
  EXPECT_FALSE(line.insert_node(0, 2, 0.5));
  EXPECT_FALSE(line.insert_node(1, 0, 0.5));

  EditPath c = one(
      {node({0, 0}, {}, {0, 10}, NT::Disconnected), node({10, 0}, {0, 10}, {}, NT::Disconnected)});
  ASSERT_TRUE(c.insert_node(0, 0, 0.5));
  const EditSubpath& s = c.subpaths[0];
  // Halving between the control points (0, 0), (0, 10), (10, 10), (10, 0) gives (0, 5), (5, 10),
  // (10, 5), then (2.5, 7.5), (7.5, 7.5), then (5, 7.5). The inner pair lies 2.5 to either side of
  // the new node, hence equal and opposite handles and the Mirrored type.
  EXPECT_EQ(s.nodes[1], node({5, 7.5}, {-2.5, 0}, {2.5, 0}, NT::Mirrored));
  EXPECT_EQ(s.nodes[0].handle_out, (Pt{0, 5}));
  EXPECT_EQ(s.nodes[2].handle_in, (Pt{0, 5}));
}

TEST(EditDelete, InsertThenDeleteGivesTheCubicBack) {
  base::SplitMix64 rng{109};
  for (int round = 0; round < 200; ++round) {
    auto r = [&] { return Pt{testing::uniform(rng, -100, 100), testing::uniform(rng, -100, 100)}; };
    Pt p0 = r(), p1 = r(), p2 = r(), p3 = r();
    EditPath p =
        one({node(p0, {}, p1 - p0, NT::Disconnected), node(p3, p2 - p3, {}, NT::Disconnected)});
    Cubic before = p.subpaths[0].segment(0);
    Box b = before.bounds();
    // The allowed error scales with the larger side of the curve's box, so big and small random
    // curves are held to the same relative accuracy.
    double extent = std::max(b[2] - b[0], b[3] - b[1]);
    double t = testing::uniform(rng, 0.02, 0.98);
    ASSERT_TRUE(p.insert_node(0, 0, t));
    ASSERT_TRUE(p.delete_node(0, 1));
    ASSERT_EQ(p.subpaths[0].nodes.size(), 2u);
    Cubic after = p.subpaths[0].segment(0);
    for (auto [x, y] : {std::pair{before.p1, after.p1}, std::pair{before.p2, after.p2}}) {
      EXPECT_LE((x - y).len(), 1e-9 * extent) << round << " t " << t;
    }
  }
}

TEST(EditMerge, NeverWorseThanTheChord) {
  base::SplitMix64 rng{5109};
  for (int round = 0; round < 300; ++round) {
    auto r = [&] { return Pt{testing::uniform(rng, -100, 100), testing::uniform(rng, -100, 100)}; };
    Cubic a{r(), r(), r(), r()};
    Cubic b{a.p3, r(), r(), r()};
    if (round % 5 == 0) b.p1 = b.p0;  // a missing handle
    Cubic m = merge_segments(a, b);
    EXPECT_EQ(m.p0, a.p0);
    EXPECT_EQ(m.p3, b.p3);
    std::vector<Pt> samples = a.sample(48);
    for (Pt q : b.sample(48)) samples.push_back(q);
    // With its handles on its ends this cubic is the straight line from the first point to the
    // last.
    Cubic chord{a.p0, a.p0, b.p3, b.p3};
    double mine = 0, line = 0;
    for (Pt q : samples) {
      mine = std::max(mine, m.nearest(q).second);
      line = std::max(line, chord.nearest(q).second);
    }
    EXPECT_LE(mine, line + 1e-9) << round;
  }
  Cubic s1{{0, 0}, {0, 0}, {5, 0}, {5, 0}}, s2{{5, 0}, {5, 0}, {9, 3}, {9, 3}};
  // Two straight pieces merge into one straight piece, although the corner at (5, 0) is lost.
  EXPECT_EQ(merge_segments(s1, s2), (Cubic{{0, 0}, {0, 0}, {9, 3}, {9, 3}}));
}

TEST(EditDelete, EndsTwoNodeChainsAndTriangles) {
  EditPath p = one({node({0, 0}), node({10, 0}, {-3, 0}, {3, 0}, NT::Mirrored), node({20, 0})});
  ASSERT_TRUE(p.delete_node(0, 0));
  ASSERT_EQ(p.subpaths[0].nodes.size(), 2u);
  // The middle node is now the first, so no segment arrives at it and its handle of (-3, 0) is
  // cleared.
  EXPECT_EQ(p.subpaths[0].nodes[0].handle_in, Pt{});
  EXPECT_TRUE(p.delete_node(0, 1));
  EXPECT_TRUE(p.subpaths.empty());
  EXPECT_FALSE(p.delete_node(0, 0));

  EditPath tri = one({node({0, 0}), node({10, 0}), node({5, 8})}, true);
  ASSERT_TRUE(tri.delete_node(0, 2));
  ASSERT_EQ(tri.subpaths[0].nodes.size(), 2u);
  EXPECT_TRUE(tri.subpaths[0].closed);
  EXPECT_EQ(tri.subpaths[0].segment(0), (Cubic{{0, 0}, {0, 0}, {10, 0}, {10, 0}}));
  EXPECT_EQ(tri.subpaths[0].segment(1), (Cubic{{10, 0}, {10, 0}, {0, 0}, {0, 0}}));
}

TEST(EditMove, HandlesFollowTheTypeAndBadNumbersChangeNothing) {
  EditPath p = one({node({0, 0}), node({10, 0}), node({20, 0})});
  EXPECT_TRUE(p.move_handle(0, 1, true, false, 13, 4));
  EXPECT_EQ(p.subpaths[0].nodes[1].kind, NT::Disconnected);
  p.subpaths[0].nodes[1] = node({10, 0}, {-1, 0}, {1, 0}, NT::Mirrored);
  EXPECT_TRUE(p.move_handle(0, 1, true, false, 13, 4));
  // The target (13, 4) is a position, so the out handle becomes (3, 4) and its mirror (-3, -4).
  EXPECT_EQ(p.subpaths[0].nodes[1].handle_in, (Pt{-3, -4}));
  p.subpaths[0].nodes[1] = node({10, 0}, {-3, 0}, {1, 0}, NT::Asymmetric);
  EXPECT_TRUE(p.move_handle(0, 1, true, false, 10, 5));
  // The opposite handle turns to face away from (0, 5) but keeps its own length of 3.
  expect_near(p.subpaths[0].nodes[1].handle_in, {0, -3});
  // The fourth argument breaks the pair: without it the out handle would swing to (0, -5) instead
  // of staying at (0, 5).
  EXPECT_TRUE(p.move_handle(0, 1, false, true, 10, 5));
  EXPECT_EQ(p.subpaths[0].nodes[1].kind, NT::Disconnected);
  EXPECT_EQ(p.subpaths[0].nodes[1].handle_out, (Pt{0, 5}));

  EditPath before = p;
  for (double bad : {testing::NaN, testing::INF, -testing::INF}) {
    EXPECT_FALSE(p.move_handle(0, 1, true, false, bad, 0));
    EXPECT_FALSE(p.move_handle(0, 1, true, false, 0, bad));
    p.move_nodes({{0, 0}}, {bad, 0});
    p.move_nodes({{0, 0}}, {0, bad});
  }
  EXPECT_EQ(p, before);
  EXPECT_FALSE(p.move_handle(3, 0, true, false, 0, 0));

  // Node 2 is listed twice but moves once, to 21 and not 22; references that match no node are
  // skipped.
  p.move_nodes({{0, 2}, {0, 0}, {0, 2}, {5, 5}, {0, 9}}, {1, 1});
  EXPECT_EQ(p.subpaths[0].nodes[0].pos, (Pt{1, 1}));
  EXPECT_EQ(p.subpaths[0].nodes[2].pos, (Pt{21, 1}));
}

TEST(EditTypes, SetTypeToggleSmoothAndAutoHandles) {
  // One coordinate of a handle of length 3, the mean of the lengths 2 and 4, laid along the
  // diagonal between the two directions.
  const double h = 3 / std::sqrt(2.0);
  EditPath p = one({node({0, 0}), node({10, 0}, {-2, 0}, {0, 4}, NT::Disconnected), node({20, 0})});
  ASSERT_TRUE(p.set_node_type(0, 1, NT::Mirrored));
  expect_near(p.subpaths[0].nodes[1].handle_in, {-h, -h});
  expect_near(p.subpaths[0].nodes[1].handle_out, {h, h});
  EXPECT_EQ(p.subpaths[0].nodes[1].kind, NT::Mirrored);
  p.subpaths[0].nodes[1] = node({10, 0}, {-2, 0}, {0, 4}, NT::Disconnected);
  ASSERT_TRUE(p.set_node_type(0, 1, NT::Asymmetric));
  EXPECT_NEAR(p.subpaths[0].nodes[1].handle_in.len(), 2, 1e-12);
  EXPECT_NEAR(p.subpaths[0].nodes[1].handle_out.len(), 4, 1e-12);
  EXPECT_EQ(p.subpaths[0].nodes[1].kind, NT::Asymmetric);
  ASSERT_TRUE(p.set_node_type(0, 1, NT::Straight));
  EXPECT_EQ(p.subpaths[0].nodes[1], node({10, 0}));
  EXPECT_FALSE(p.set_node_type(0, 3, NT::Straight));

  // The neighbours are 10 away on both sides, so the handle length is (10 + 10) / 6, along the
  // line from (0, 0) to (10, 10).
  const double k = 20.0 / 6 / std::sqrt(2.0);
  EditPath q = one({node({0, 0}), node({10, 0}), node({10, 10})});
  ASSERT_TRUE(q.toggle_smooth(0, 1));
  expect_near(q.subpaths[0].nodes[1].handle_in, {-k, -k});
  expect_near(q.subpaths[0].nodes[1].handle_out, {k, k});
  EXPECT_EQ(q.subpaths[0].nodes[1].kind, NT::Mirrored);
  ASSERT_TRUE(q.toggle_smooth(0, 1));
  EXPECT_EQ(q.subpaths[0].nodes[1], node({10, 0}));
  // An end node: a third of the way to its neighbour; normalising drops the outer handle.
  ASSERT_TRUE(q.toggle_smooth(0, 0));
  q.normalize();
  EXPECT_EQ(q.subpaths[0].nodes[0].handle_in, Pt{});
  expect_near(q.subpaths[0].nodes[0].handle_out, {10.0 / 3, 0});
  // A lone node has no neighbour to aim at, so both handles are zero.
  EXPECT_EQ(auto_handles(one({node({4, 4})}).subpaths[0], 0), (std::pair<Pt, Pt>{}));
}

TEST(EditChains, OpenCloseAndEndpoints) {
  EditPath p =
      one({node({0, 0}, {0, 3}, {3, 0}, NT::Disconnected), node({10, 0}), node({10, 10})}, true);
  EXPECT_FALSE(p.close_subpath(0));
  ASSERT_TRUE(p.open_subpath(0));
  EXPECT_EQ(p.subpaths[0].nodes[0].handle_in, Pt{});
  EXPECT_FALSE(p.open_subpath(0));
  EXPECT_FALSE(p.endpoint_at(IDENTITY, 0, 0, 8) == std::nullopt);
  EXPECT_EQ(p.endpoint_at(IDENTITY, 9, 9, 8), (std::pair<size_t, bool>{0, false}));
  EXPECT_EQ(p.endpoint_at(IDENTITY, 1, 0, 8), (std::pair<size_t, bool>{0, true}));
  ASSERT_TRUE(p.close_subpath(0));
  EXPECT_FALSE(p.endpoint_at(IDENTITY, 0, 0, 8));  // closed chains have no ends
  EditPath lone = one({node({0, 0})});
  EXPECT_FALSE(lone.close_subpath(0));
  // A lone node is both ends at once and is reported as the start.
  EXPECT_EQ(lone.endpoint_at(IDENTITY, 0, 0, 8), (std::pair<size_t, bool>{0, true}));
}

}  // namespace
}  // namespace pelm::geom
