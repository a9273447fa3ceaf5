/*
 * Checks how networks open into chains, how the chains are drawn, boxed and transformed, and how
 * they are written back with regions and fills. The hand-made cases parse short network texts or
 * build squares and pin exact nodes, kinds, links and region order. A randomized round trip then
 * builds junction-free networks from a fixed seed and compares drawings and fills by geometry,
 * because write-back renumbers nodes and edges. The last test runs a cycle of a million nodes
 * through opening and write-back.
 */
#include "geom/edit/edit_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/splitmix64.h"
#include "doc/bl/vector.h"
#include "geom/testing/fixtures.h"
#include "geom/vector/network.h"

namespace pelm::geom {
namespace {

using doc::VectorNetwork;
using NT = NodeType;

// A failed parse is recorded and yields an empty network, since the fatal ASSERT macros cannot be
// used in a function that returns a value.
VectorNetwork net(std::string_view text) {
  std::optional<VectorNetwork> n = doc::bl::parse_vector(text);
  EXPECT_TRUE(n) << text;
  return n.value_or(VectorNetwork{});
}

EditPath open_net(std::string_view text) {
  std::optional<EditPath> ep = EditPath::from_network(net(text));
  EXPECT_TRUE(ep) << text;
  return ep.value_or(EditPath{});
}

std::vector<Pt> positions(const EditSubpath& s) {
  std::vector<Pt> out;
  for (const PathNode& n : s.nodes) out.push_back(n.pos);
  return out;
}

// Rows with a missing slot describe the ends of an open chain. In the first row the handles (-1,
// 0) and (2, 0) sum to length 1 against a limit of 3e-6, so they are opposite but unequal and
// Mirrored drops to Asymmetric.
TEST(EditKinds, SettleAndInferTables) {
  struct Case {
    NT kind;
    bool has_in, has_out;
    Pt in, out;
    NT want;
  };
  const Case cases[] = {
      {NT::Mirrored, true, true, {-1, 0}, {2, 0}, NT::Asymmetric},
      {NT::Mirrored, true, true, {-1, 0}, {0, 1}, NT::Disconnected},
      {NT::Straight, false, true, {0, 0}, {1, 0}, NT::Disconnected},
      {NT::Asymmetric, true, false, {1, 1}, {0, 0}, NT::Asymmetric},
      {NT::Mirrored, true, true, {0, 0}, {0, 0}, NT::Straight},
      {NT::Mirrored, false, true, {5, 5}, {0, 0}, NT::Straight},      // only a dead handle
      {NT::Asymmetric, true, true, {-1, 0}, {1, 0}, NT::Asymmetric},  // never promoted
      {NT::Disconnected, true, true, {-1, 0}, {1, 0}, NT::Disconnected},
      {NT::Straight, true, true, {-1, 0}, {1, 0}, NT::Mirrored},
      {NT::Straight, true, false, {-1, 0}, {0, 0}, NT::Disconnected},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settle(c.kind, c.has_in, c.has_out, c.in, c.out), c.want)
        << int(c.kind) << " in (" << c.in.x << "," << c.in.y << ") out (" << c.out.x << ","
        << c.out.y << ")";
  }
  EXPECT_EQ(infer_kind({-1, 0}, {1, 0}), NT::Mirrored);
  EXPECT_EQ(infer_kind({-1, 0}, {1.5, 0}), NT::Asymmetric);
  EXPECT_EQ(infer_kind({0, 0}, {0, 0}), NT::Straight);
  EXPECT_EQ(infer_kind({-1, 0}, {0, 1}), NT::Disconnected);
  EXPECT_EQ(infer_kind({1, 0}, {1, 0}), NT::Disconnected);  // same direction
}

// The three refusals are an edge to the absent node 7, an edge from node 1 to itself, and node 1
// with the three edges 0, 1 and 3.
TEST(EditFromNetwork, RefusesExactlyBadEdgesAndJunctions) {
  EXPECT_FALSE(EditPath::from_network(net("nodes[(0,0,0),(1,10,0)],edges[(0,0,7)]")));
  EXPECT_FALSE(EditPath::from_network(net("nodes[(0,0,0),(1,10,0)],edges[(0,1,1)]")));
  EXPECT_FALSE(EditPath::from_network(
      net("nodes[(0,0,0),(1,10,0),(2,5,8),(3,20,20)],edges[(0,0,1),(1,1,2),(2,2,0),(3,1,3)]")));
  // Everything else opens: isolated nodes, empty networks, duplicate indexes (the later wins),
  // two edges between the same pair.
  EXPECT_TRUE(EditPath::from_network(net("nodes[(0,0,0)]")));
  EXPECT_TRUE(EditPath::from_network(VectorNetwork{}));
  EditPath dup = open_net("nodes[(0,0,0),(1,10,0),(1,50,0)],edges[(0,0,1)]");
  ASSERT_EQ(dup.subpaths.size(), 1u);
  EXPECT_EQ(dup.subpaths[0].nodes[1].pos, (Pt{50, 0}));
  // Two edges between one pair make a closed chain of two nodes, the smallest cycle that opens.
  EditPath lens = open_net("nodes[(0,0,0),(1,10,0)],edges[(0,0,1,0,5,0,5),(1,1,0)]");
  ASSERT_EQ(lens.subpaths.size(), 1u);
  EXPECT_TRUE(lens.subpaths[0].closed);
}

TEST(EditFromNetwork, ChainStartsAndDirections) {
  // Edges listed backwards and from the middle: the chain still starts at node 0, the end
  // that comes first in the list.
  EditPath p = open_net("nodes[(0,0,0),(1,10,0),(2,20,0),(3,30,0)],edges[(0,2,1),(1,3,2),(2,1,0)]");
  ASSERT_EQ(p.subpaths.size(), 1u);
  EXPECT_EQ(positions(p.subpaths[0]), (std::vector<Pt>{{0, 0}, {10, 0}, {20, 0}, {30, 0}}));
  EXPECT_FALSE(p.subpaths[0].closed);
  // A chain whose first listed node sits in the middle starts at the lower of its two ends.
  p = open_net("nodes[(0,10,0),(1,30,0),(2,0,0)],edges[(0,2,0),(1,0,1)]");
  // Positions 2 and 1 are the chain's ends; 1 is lower, so the walk begins at (30, 0).
  EXPECT_EQ(positions(p.subpaths[0]), (std::vector<Pt>{{30, 0}, {10, 0}, {0, 0}}));
  // Triangle without the closed flag: one closed subpath starting at node 0 along its first edge.
  p = open_net("nodes[(0,0,0),(1,10,0),(2,5,8)],edges[(0,1,2),(1,2,0),(2,0,1)]");
  ASSERT_EQ(p.subpaths.size(), 1u);
  EXPECT_TRUE(p.subpaths[0].closed);
  // Edge 1 comes before edge 2 in node 0's list, so the walk goes to node 2 at (5, 8) first, then
  // to node 1.
  EXPECT_EQ(positions(p.subpaths[0]), (std::vector<Pt>{{0, 0}, {5, 8}, {10, 0}}));
  // Handles follow the walking direction: edge stored b -> a.
  p = open_net("nodes[(0,0,0),(1,10,0)],edges[(0,1,0,1,2,3,4)]");
  // Node 0 is the edge's b end, so hb leaves it and ha arrives at node 1.
  EXPECT_EQ(p.subpaths[0].nodes[0].handle_out, (Pt{3, 4}));
  EXPECT_EQ(p.subpaths[0].nodes[1].handle_in, (Pt{1, 2}));
  // The closed flag closes a single open chain, and only then.
  EXPECT_TRUE(
      open_net("nodes[(0,0,0),(1,10,0),(2,5,8)],edges[(0,0,1),(1,1,2)],closed").subpaths[0].closed);
  EditPath two = open_net("nodes[(0,0,0),(1,10,0),(2,5,8),(3,9,9)],edges[(0,0,1),(1,2,3)],closed");
  ASSERT_EQ(two.subpaths.size(), 2u);
  EXPECT_FALSE(two.subpaths[0].closed);
  EXPECT_FALSE(two.subpaths[1].closed);
}

TEST(EditFromNetwork, ImplicitHandlesAndKinds) {
  // Both nodes are chain ends with one edge each, so the automatic handles are zero and the stored
  // kind mi settles to Straight.
  EditPath p = open_net("nodes[(0,0,0,mi),(1,10,0,mi)],edges[(0,0,1)]");
  EXPECT_EQ(p.subpaths[0].nodes[0].handle_out, Pt{});
  EXPECT_EQ(p.subpaths[0].nodes[0].kind, NT::Straight);
  p = open_net("nodes[(0,0,0),(1,10,0,mi),(2,20,12)],edges[(0,0,1),(1,1,2)]");
  const EditSubpath& s = p.subpaths[0];
  EXPECT_EQ(s.nodes[1].handle_in, (Pt{-20.0 / 6, -2}));
  EXPECT_EQ(s.nodes[1].handle_out, (Pt{20.0 / 6, 2}));
  EXPECT_EQ(s.nodes[1].kind, NT::Mirrored);
  EXPECT_EQ(s.nodes[0].kind, NT::Straight);
  EXPECT_EQ(s.nodes[2].kind, NT::Straight);
  // Absent and unknown kinds are inferred from the handles.
  p = open_net("nodes[(0,0,0),(1,10,0,zz),(2,20,0)],edges[(0,0,1,0,0,-2,0),(1,1,2,3,0,0,0)]");
  EXPECT_EQ(p.subpaths[0].nodes[1].kind, NT::Asymmetric);
}

TEST(EditFromNetwork, RegionLinks) {
  const std::string square_nodes = "nodes[(0,0,0),(1,10,0),(2,10,10),(3,0,10)]";
  const std::string square_edges = "edges[(0,0,1),(1,1,2),(2,2,3),(3,3,0)]";
  // Two regions with the same edge set: the first wins.
  EditPath p = open_net(square_nodes + "," + square_edges + ",regions[(9+),(3-2-1+0+),(0+1+2+3+)]");
  // Region 0 names an edge the chain does not have. Region 1 lists the chain's four ids in another
  // order and with a minus sign, neither of which affects the sorted key.
  ASSERT_TRUE(p.subpaths[0].region);
  EXPECT_EQ(p.subpaths[0].region->index, 1u);
  EXPECT_FALSE(p.subpaths[0].region->hole);
  // Holes: index 0 has no parent, index 3 after solid 0 and holes 1, 2 names 0.
  p = open_net(square_nodes + "," + square_edges + ",regions[(0+1+2+3+,hole)]");
  EXPECT_EQ(p.subpaths[0].region, (SubpathRegion{0, true, std::nullopt}));
  // Without a parent, the hole's own index is the region to fill.
  EXPECT_EQ(p.subpaths[0].fill_region(), 0u);
  p = open_net(square_nodes + "," + square_edges +
               ",regions[(7+),(8+,hole),(9+,hole),(0+1+2+3+,hole)]");
  EXPECT_EQ(p.subpaths[0].region, (SubpathRegion{3, true, 0u}));
  EXPECT_EQ(p.subpaths[0].fill_region(), 0u);
}

TEST(EditPathViews, PushIntoReboxAndTransform) {
  EditSubpath s;
  // Adding 1e-300 to 5 gives exactly 5 in double precision, so the control point falls on the node
  // and the segment counts as straight.
  s.nodes = {PathNode{{}, {5, 0}, {}, {1e-300, 0}, NT::Disconnected},
             PathNode{{}, {10, 0}, {}, {}, NT::Straight}};
  Path out;
  s.push_into(out);
  ASSERT_EQ(out.segs.size(), 2u);
  EXPECT_TRUE(
      std::holds_alternative<Seg::Line>(out.segs[1].v));  // a handle too small to move the point
  s.nodes[0].handle_out = {0, 5};
  out = {};
  s.push_into(out);
  EXPECT_TRUE(std::holds_alternative<Seg::Cubic>(out.segs[1].v));

  EditPath p;
  p.subpaths.push_back(EditSubpath{
      {PathNode{{}, {10, 20}, {}, {}, NT::Straight}, PathNode{{}, {30, 60}, {}, {}, NT::Straight}},
      {},
      false});
  // Copied before rebox() moves p, so to_content() starts from the unmoved path.
  EditPath copy = p;
  auto box = p.rebox();
  ASSERT_TRUE(box);
  // The old corner (10, 20), then 30 - 10 and 60 - 20 as the size.
  EXPECT_EQ(*box, (std::array<double, 4>{10, 20, 20, 40}));
  EXPECT_EQ(p.bounds(), (Box{0, 0, 20, 40}));
  auto content = copy.to_content();
  ASSERT_TRUE(content);
  auto& [cnet, x, y, w, h] = *content;
  EXPECT_EQ(std::tuple(x, y, w, h), std::tuple(10.0, 20.0, 20.0, 40.0));
  EXPECT_EQ(cnet.nodes[1].x, 20);
  EXPECT_EQ(cnet.nodes[1].y, 40);
  EditPath lone;
  lone.subpaths.push_back(EditSubpath{{PathNode{}}, {}, false});
  // A single node draws nothing, so it makes no content, yet its bounds are a box of zero size.
  EXPECT_FALSE(lone.to_content());
  EXPECT_FALSE(EditPath{}.rebox());
  EXPECT_EQ(lone.bounds(), (Box{0, 0, 0, 0}));

  p.subpaths[0].nodes[0].handle_out = {1, 0};
  // After the rebox the first node is at (0, 0): doubled and shifted it lands on (5, 5), while its
  // handle is doubled but not shifted.
  p.transform({2, 0, 0, 2, 5, 5});
  EXPECT_EQ(p.subpaths[0].nodes[0].pos, (Pt{5, 5}));
  EXPECT_EQ(p.subpaths[0].nodes[0].handle_out, (Pt{2, 0}));
}

// --- Write-back ---------------------------------------------------------------------------

EditSubpath square(double x0, double y0, double size,
                   std::optional<SubpathRegion> link = std::nullopt) {
  // A square has four straight edges. In a path made of squares, number k is written with edge ids
  // 4k to 4k + 3, and the tests below find a loop's number by dividing by 4.
  EditSubpath s;
  for (Pt p : {Pt{x0, y0}, Pt{x0 + size, y0}, Pt{x0 + size, y0 + size}, Pt{x0, y0 + size}}) {
    s.nodes.push_back(PathNode{{}, p, {}, {}, NT::Straight});
  }
  s.closed = true;
  s.region = link;
  return s;
}

std::vector<std::pair<uint32_t, bool>> edges_from(uint32_t first, uint32_t n) {
  std::vector<std::pair<uint32_t, bool>> out;
  for (uint32_t i = 0; i < n; ++i) out.emplace_back(first + i, true);
  return out;
}

std::vector<doc::FillLayer> fill_named(std::string alias) {
  // The alias serves as a label that shows where a fill ended up after renumbering.
  doc::FillLayer f;
  f.alias = std::move(alias);
  return {f};
}

TEST(EditWriteBack, OpenChainsOnlyHaveNoRegions) {
  // Node indexes 5, 9, 2 and edge ids 4, 8 come back as 0, 1, 2 and 0, 1. A negative zero survives
  // in a position but not in a handle.
  EditPath p = open_net("nodes[(5,0,0),(9,10,0),(2,20,-0)],edges[(4,5,9,-0,0,0,0),(8,9,2)]");
  VectorNetwork n = net("nodes[(0,0,0)],closed");
  // The target's fills, icon and closed flag must all go: the written path has no region that
  // could carry the fill.
  n.region_fills = {{1, fill_named("a")}};
  n.icon = "star";
  p.write_into(n);
  EXPECT_TRUE(n.regions.empty());
  EXPECT_TRUE(n.no_regions);
  EXPECT_TRUE(n.region_fills.empty());
  EXPECT_FALSE(n.icon);
  EXPECT_FALSE(n.closed);
  EXPECT_EQ(doc::bl::fmt_vector(n),
            "v(nodes[(0,0,0,st),(1,10,0,st),(2,20,-0,st)],edges[(0,0,1,0,0,0,0),(1,1,2,0,0,0,0)],"
            "regions[])");
}

TEST(EditWriteBack, NegativeZeroHandlesWriteAsZero) {
  EditPath p;
  EditSubpath s = square(0, 0, 10);
  s.nodes[0].handle_out = {-0.0, 0};
  s.nodes[1].handle_in = {0, -0.0};
  p.subpaths.push_back(s);
  VectorNetwork n = p.to_network();
  // std::signbit is needed because -0.0 == 0.0 holds, so an equality check would pass either way.
  EXPECT_FALSE(std::signbit(n.edges[0].ha.first));
  EXPECT_FALSE(std::signbit(n.edges[0].hb.second));
}

TEST(EditWriteBack, LinkedSolidsTakeTheFastPathAndCarryFills) {
  EditPath p;
  p.subpaths = {square(0, 0, 10, SubpathRegion{3, false, {}}),
                square(20, 0, 10, SubpathRegion{1, false, {}})};
  auto [n, origins] = p.network_and_origins();
  // Linked regions come back in the order of their old indexes, so the second square, linked to
  // region 1, goes before the first, linked to 3.
  EXPECT_EQ(origins, (RegionOrigins{1u, 3u}));
  ASSERT_EQ(n.regions.size(), 2u);
  EXPECT_EQ(n.regions[0].edges, edges_from(4, 4));
  EXPECT_EQ(n.regions[1].edges, edges_from(0, 4));
  VectorNetwork target;
  // Fill keys are region positions plus one. Key 2 is old region 1, now region 0, and becomes key
  // 1; key 4 is old region 3 and becomes key 2. Keys 0, 3 and 99 name no kept region and are
  // dropped.
  target.region_fills = {{0, fill_named("zero")}, {2, fill_named("old1")},
                         {4, fill_named("old3")}, {3, fill_named("old2")},
                         {99, fill_named("far")}, {2, fill_named("again")}};
  p.write_into(target);
  ASSERT_EQ(target.region_fills.size(), 3u);
  EXPECT_EQ(target.region_fills[0].first, 1u);
  EXPECT_EQ(target.region_fills[0].second[0].alias, "old1");
  EXPECT_EQ(target.region_fills[1].first, 2u);
  EXPECT_EQ(target.region_fills[1].second[0].alias, "old3");
  EXPECT_EQ(target.region_fills[2].first, 1u);  // a repeated key moves with its region too
  EXPECT_EQ(target.region_fills[2].second[0].alias, "again");
}

TEST(EditWriteBack, RegionOrderingTable) {
  struct Case {
    const char* name;
    std::vector<EditSubpath> subpaths;
    std::vector<std::pair<size_t, bool>> want;  // per region: its loop's first edge / 4, hole
    RegionOrigins origins;
  };
  // Nesting depth decides the flag of an unlinked loop: 0 and 2 are filled, 1 is a hole. When two
  // chains claim one region, the first drawn keeps the origin and the other gets none.
  const Case cases[] = {
      {"outer drawn first",
       {square(0, 0, 100), square(10, 10, 20)},
       {{0, false}, {1, true}},
       {{}, {}}},
      {"inner drawn first",
       {square(10, 10, 20), square(0, 0, 100)},
       {{1, false}, {0, true}},
       {{}, {}}},
      {"three nested",
       {square(0, 0, 100), square(10, 10, 50), square(20, 20, 10)},
       {{0, false}, {1, true}, {2, false}},
       {{}, {}, {}}},
      // Filled loops go in drawing order, each followed by its holes.
      {"three nested, inner first",
       {square(20, 20, 10), square(0, 0, 100), square(10, 10, 50)},
       {{0, false}, {1, false}, {2, true}},
       {{}, {}, {}}},
      {"two chains linked to one region",
       {square(0, 0, 10, SubpathRegion{0, false, {}}),
        square(20, 0, 10, SubpathRegion{0, false, {}})},
       {{0, false}, {1, false}},
       {0u, {}}},
      {"lone chain linked to a hole",
       {square(0, 0, 10, SubpathRegion{2, true, 0u})},
       {{0, false}},
       {2u}},
      {"linked hole inside its parent",
       {square(10, 10, 20, SubpathRegion{1, true, 0u}),
        square(0, 0, 100, SubpathRegion{0, false, {}})},
       {{1, false}, {0, true}},
       {0u, 1u}},
      {"linked hole outside its parent is filled",
       {square(200, 0, 20, SubpathRegion{1, true, 0u}),
        square(0, 0, 100, SubpathRegion{0, false, {}})},
       {{1, false}, {0, false}},
       {0u, 1u}},
  };
  for (const Case& c : cases) {
    EditPath p;
    p.subpaths = c.subpaths;
    auto [n, origins] = p.network_and_origins();
    ASSERT_EQ(n.regions.size(), c.want.size()) << c.name;
    for (size_t r = 0; r < c.want.size(); ++r) {
      EXPECT_EQ(n.regions[r].edges, edges_from(static_cast<uint32_t>(c.want[r].first * 4), 4))
          << c.name << " " << r;
      EXPECT_EQ(n.regions[r].hole, c.want[r].second) << c.name << " " << r;
    }
    EXPECT_EQ(origins, c.origins) << c.name;
  }
}

// Many loops spread over the page (so the containment search looks at few boxes per point):
// 400 stacks of three nested squares inside one square around them all, in shuffled drawing
// order. Depth decides: even depths are filled, odd ones are holes right after their owner.
TEST(EditWriteBack, ManyNestedLoopsKeepTheirDepth) {
  EditPath p;
  std::vector<int> depth;
  // The square runs from -5 to 800 and the last stack ends at 40 * 19 + 30 = 790, so it surrounds
  // them all.
  p.subpaths.push_back(square(-5, -5, 40 * 20 + 5));
  depth.push_back(0);
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j) {
      for (int d = 1; d <= 3; ++d) {
        // Insets 0, 5 and 10 leave sides of 30, 20 and 10, so a square of level d has exactly d
        // others around it.
        double inset = 5.0 * (d - 1);
        p.subpaths.push_back(square(40 * i + inset, 40 * j + inset, 30 - 2 * inset));
        depth.push_back(d);
      }
    }
  }
  // The depths are swapped along with the squares and the seed is fixed, so the expectation
  // follows each loop and a failure repeats.
  base::SplitMix64 rng{19};
  for (size_t i = p.subpaths.size() - 1; i > 0; --i) {
    size_t k = rng.next() % (i + 1);
    std::swap(p.subpaths[i], p.subpaths[k]);
    std::swap(depth[i], depth[k]);
  }
  auto [n, origins] = p.network_and_origins();
  ASSERT_EQ(n.regions.size(), p.subpaths.size());
  // Depth of the latest filled loop. At -1, a hole listed before anything filled would fail the
  // check, as no hole has depth 0.
  int prev_depth = -1;
  for (size_t r = 0; r < n.regions.size(); ++r) {
    size_t loop = n.regions[r].edges[0].first / 4;
    EXPECT_EQ(n.regions[r].hole, depth[loop] % 2 == 1) << r;
    if (n.regions[r].hole) {
      EXPECT_EQ(depth[loop], prev_depth + 1) << r;  // follows its owner
    } else {
      prev_depth = depth[loop];
    }
  }
}

TEST(EditWriteBack, WithoutOriginsKeysInRangeStay) {
  EditPath p;
  p.subpaths = {square(0, 0, 100), square(10, 10, 20)};
  VectorNetwork n;
  // The chains have no links, so a key stays as it is while its region exists: with two regions, 1
  // and 2 remain in their old order and 0 and 3 go.
  n.region_fills = {{0, fill_named("z")},
                    {2, fill_named("two")},
                    {3, fill_named("three")},
                    {1, fill_named("one")}};
  p.write_into(n);
  ASSERT_EQ(n.region_fills.size(), 2u);
  EXPECT_EQ(n.region_fills[0].first, 2u);
  EXPECT_EQ(n.region_fills[1].first, 1u);
}

// --- Round trip ---------------------------------------------------------------------------

// One segment as its four cubic points.
using Seg4 = std::array<double, 8>;

Seg4 seg4(Pt a, Pt b, Pt c, Pt d) {
  return {a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y};
}

// A path's drawing as a sorted list of subpaths, each reduced to its segments in a canonical
// rotation and direction, so that subpath order and start node do not matter.
std::vector<std::vector<Seg4>> canonical(const Path& path) {
  std::vector<std::vector<Seg4>> out;
  for (const Subpath& sp : path.subpaths()) {
    std::vector<Seg4> segs;
    Pt at = sp.start;
    for (const Edge& e : sp.edges) {
      // A line becomes a cubic with its control points on its ends, so a line and a cubic of the
      // same points compare equal.
      if (const auto* l = std::get_if<Edge::Line>(&e.v)) segs.push_back(seg4(at, at, l->to, l->to));
      if (const auto* c = std::get_if<Edge::Cubic>(&e.v))
        segs.push_back(seg4(at, c->c1, c->c2, c->to));
      at = e.end();
    }
    // A path may leave its closing segment to close() or draw it; adding it when the end is off
    // the start makes both forms equal.
    if (sp.closed && !(at == sp.start)) segs.push_back(seg4(at, at, sp.start, sp.start));
    std::vector<Seg4> rev;
    for (auto it = segs.rbegin(); it != segs.rend(); ++it) {
      const Seg4& s = *it;
      // Walking a cubic backwards turns its four points end for end, with x staying before y in
      // each pair.
      rev.push_back({s[6], s[7], s[4], s[5], s[2], s[3], s[0], s[1]});
    }
    std::vector<Seg4> best = segs;
    for (const std::vector<Seg4>* v : {&segs, &rev}) {
      // An open subpath has no rotations, only two directions. A closed one of 3 segments gives 3
      // rotations in 2 directions, 6 candidates, and the lexicographically smallest is kept.
      size_t turns = sp.closed ? v->size() : 1;
      for (size_t r = 0; r < turns; ++r) {
        std::vector<Seg4> cand(v->begin() + static_cast<std::ptrdiff_t>(r), v->end());
        cand.insert(cand.end(), v->begin(), v->begin() + static_cast<std::ptrdiff_t>(r));
        best = std::min(best, cand);
      }
    }
    out.push_back(best);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Equal within 1e-9: automatic handles may round differently on the two roads.
bool same_drawing(const std::vector<std::vector<Seg4>>& a,
                  const std::vector<std::vector<Seg4>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t j = 0; j < a[i].size(); ++j) {
      for (size_t k = 0; k < 8; ++k) {
        if (std::fabs(a[i][j][k] - b[i][j][k]) > 1e-9) return false;
      }
    }
  }
  return true;
}

// A random junction-free network: open and closed chains with shuffled node and edge lists,
// stored and implicit handles, region links (holes with parents) and fills per region.
VectorNetwork random_network(base::SplitMix64& rng) {
  VectorNetwork n;
  std::vector<uint32_t> ids;
  size_t chains = 1 + rng.next() % 4;
  struct Pending {
    std::vector<uint32_t> edge_ids;
  };
  std::vector<Pending> loops;
  // Indexes start at 100 and skip up to two numbers. With at most 24 nodes the table limit is 64,
  // so opening this network looks nodes up in the hash map; the written network, numbered from 0,
  // uses the table.
  uint32_t next_index = 100, next_edge = 50;
  for (size_t c = 0; c < chains; ++c) {
    bool closed = rng.next() % 2;
    // Between 2 and 6 nodes; a closed chain of 2 has two edges between the same pair.
    size_t count = (closed ? 2 : 2) + rng.next() % 5;
    std::vector<uint32_t> idx;
    for (size_t i = 0; i < count; ++i) {
      const char* kinds[] = {"", "mi", "as", "di", "st", "qq"};
      doc::VNode v{next_index, testing::uniform(rng, -100, 100), testing::uniform(rng, -100, 100),
                   std::nullopt, std::nullopt};
      std::string k = kinds[rng.next() % 6];
      // The empty string leaves the kind unset, so it must be inferred from the handles.
      if (!k.empty()) v.kind = doc::bl::parse_node_kind(k);
      if (rng.next() % 5 == 0) v.cap = "round";
      idx.push_back(next_index);
      next_index += 1 + static_cast<uint32_t>(rng.next() % 3);
      n.nodes.push_back(v);
    }
    Pending loop;
    size_t segs = closed ? count : count - 1;
    for (size_t i = 0; i < segs; ++i) {
      doc::VEdge e;
      e.id = next_edge++;
      bool flip = rng.next() % 2;
      // The last edge of a closed chain wraps to its first node. A flipped edge is stored against
      // the chain, which makes the walk exchange its handles.
      e.a = idx[flip ? (i + 1) % count : i];
      e.b = idx[flip ? i : (i + 1) % count];
      switch (rng.next() % 3) {
        case 0:
          e.implicit_handles = true;
          break;
        case 1:
          e.ha = {testing::uniform(rng, -20, 20), testing::uniform(rng, -20, 20)};
          e.hb = {testing::uniform(rng, -20, 20), testing::uniform(rng, -20, 20)};
          break;
        default:
          break;
      }
      loop.edge_ids.push_back(e.id);
      n.edges.push_back(e);
    }
    if (closed) loops.push_back(loop);
  }
  // Shuffle nodes and edges so that list order and chain order differ.
  for (size_t i = n.nodes.size(); i > 1; --i) std::swap(n.nodes[i - 1], n.nodes[rng.next() % i]);
  for (size_t i = n.edges.size(); i > 1; --i) std::swap(n.edges[i - 1], n.edges[rng.next() % i]);
  for (const Pending& l : loops) {
    if (rng.next() % 4 == 0) continue;  // an unlinked loop
    doc::VRegion r;
    // Random direction flags and the reversed order must not matter to the link.
    for (uint32_t id : l.edge_ids) r.edges.emplace_back(id, rng.next() % 2);
    std::reverse(r.edges.begin(), r.edges.end());
    // The first region is never a hole, so a hole has an earlier solid region as its parent.
    r.hole = !n.regions.empty() && rng.next() % 3 == 0;
    n.regions.push_back(r);
  }
  // Key k belongs to region k - 1.
  for (uint32_t k = 1; k <= n.regions.size(); ++k)
    n.region_fills.emplace_back(k, fill_named("r" + std::to_string(k)));
  return n;
}

TEST(EditRoundTrip, RandomNetworksKeepDrawingAndFills) {
  base::SplitMix64 rng{19};
  for (int round = 0; round < 300; ++round) {
    VectorNetwork src = random_network(rng);
    std::optional<EditPath> ep = EditPath::from_network(src);
    ASSERT_TRUE(ep) << doc::bl::fmt_vector(src);
    std::optional<EdgeGraph> graph = VectorGeom(src).edge_graph();
    ASSERT_TRUE(graph);
    EXPECT_TRUE(same_drawing(canonical(ep->to_path()), canonical(graph->path)))
        << doc::bl::fmt_vector(src);

    // Every region's fill lands on the region drawn by the same closed chain.
    std::vector<std::pair<std::vector<uint32_t>, std::string>> want;  // sorted node indexes -> fill
    // Write-back renumbers nodes and edges, so a region is identified by its node positions.
    // Neighbouring edges share a node, and the duplicates are removed.
    auto region_nodes = [](const VectorNetwork& n, const doc::VRegion& r) {
      std::vector<std::pair<double, double>> pts;
      for (const auto& [id, fwd] : r.edges) {
        for (const doc::VEdge& e : n.edges) {
          if (e.id != id) continue;
          for (uint32_t ix : {e.a, e.b}) {
            for (const doc::VNode& v : n.nodes) {
              if (v.index == ix) pts.emplace_back(v.x, v.y);
            }
          }
        }
      }
      std::sort(pts.begin(), pts.end());
      pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
      return pts;
    };
    std::vector<std::pair<std::vector<std::pair<double, double>>, std::string>> before, after;
    for (const auto& [key, fills] : src.region_fills)
      before.emplace_back(region_nodes(src, src.regions[key - 1]), *fills[0].alias);
    // write_into() carries over the fills it finds in its target, so the target starts as a copy
    // of the source.
    VectorNetwork out = src;
    ep->write_into(out);
    for (const auto& [key, fills] : out.region_fills) {
      ASSERT_GE(key, 1u);
      ASSERT_LE(key, out.regions.size());
      after.emplace_back(region_nodes(out, out.regions[key - 1]), *fills[0].alias);
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after) << doc::bl::fmt_vector(src);
    for (size_t i = 0; i < out.nodes.size(); ++i) EXPECT_EQ(out.nodes[i].index, i);
    for (size_t i = 0; i < out.edges.size(); ++i) EXPECT_EQ(out.edges[i].id, i);

    // A second round trip is the identity.
    std::optional<EditPath> again = EditPath::from_network(out);
    ASSERT_TRUE(again);
    VectorNetwork out2 = out;
    again->write_into(out2);
    // After one pass the numbering and kinds are settled, so another must change nothing.
    EXPECT_TRUE(out2 == out) << doc::bl::fmt_vector(out) << "\n" << doc::bl::fmt_vector(out2);
  }
}

TEST(EditFromNetwork, LongChainsNeedNoStack) {
  VectorNetwork n;
  // One cycle of a million nodes: a recursive call per node could exhaust the stack, while the
  // chain search and the walk use loops. The last node's edge wraps to node 0.
  const uint32_t count = 1'000'000;
  n.nodes.reserve(count);
  n.edges.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    n.nodes.push_back(
        {i, std::cos(i * 1e-5) * 1000, std::sin(i * 1e-5) * 1000, std::nullopt, std::nullopt});
    n.edges.push_back(doc::VEdge{i, i, (i + 1) % count, {}, {}, true, {false, false}});
  }
  n.regions.push_back(doc::VRegion{edges_from(0, count), false});
  std::optional<EditPath> ep = EditPath::from_network(n);
  ASSERT_TRUE(ep);
  ASSERT_EQ(ep->subpaths.size(), 1u);
  EXPECT_EQ(ep->subpaths[0].nodes.size(), count);
  EXPECT_EQ(ep->subpaths[0].region->index, 0u);
  ep->write_into(n);
  EXPECT_EQ(n.regions.size(), 1u);
}

}  // namespace
}  // namespace pelm::geom
