/*
 * Checks how a VectorNetwork of nodes, edges and regions becomes drawable paths through
 * VectorGeom. Small helpers build networks by hand, and shape_of turns a path into letters so that
 * its structure can be compared as text. The first tests cover handles and the chaining of edges;
 * the later ones cover region loops, holes and fills. Where the outline alone cannot settle the
 * matter, cover and covered rasterise the path and compare painted area or pixels. The last test
 * feeds in absent, duplicate, huge and non-finite data.
 */
#include "geom/vector/network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <type_traits>

#include "base/splitmix64.h"
#include "geom/stroke/raster_bridge.h"
#include "geom/testing/fixtures.h"
#include "geom/vector/plain_holes.h"
#include "raster/testing/test_support.h"

namespace pelm::geom {
namespace {

using doc::NodeKind;
using doc::VectorNetwork;
using doc::VEdge;
using doc::VNode;
using doc::VRegion;
using testing::NaN;

static_assert(!std::is_constructible_v<VectorGeom, VectorNetwork&&>,
              "a VectorGeom must not refer to a temporary network");
// Keeps the constructor from a named network available, so the assertion above cannot hold merely
// because no constructor takes a network.
static_assert(std::is_constructible_v<VectorGeom, const VectorNetwork&>);

// The index i is what edges refer to, and it need not match the node's place in the vector: the
// triangle below uses 5, 6 and 7.
VNode node(uint32_t i, double x, double y, std::optional<NodeKind> kind = std::nullopt) {
  return {i, x, y, std::move(kind), std::nullopt};
}
// Handles keep their defaults here; tests that want a stored curve set ha or hb afterwards.
VEdge edge(uint32_t id, uint32_t a, uint32_t b, bool implicit = false) {
  VEdge e;
  e.id = id;
  e.a = a;
  e.b = b;
  e.implicit_handles = implicit;
  return e;
}

// Number of segments of each kind, as a short text: "M L C Z".
std::string shape_of(const Path& p) {
  // One letter is added per segment, in path order, so a move followed by two cubics reads "MCC".
  std::string s;
  for (const Seg& seg : p.segs) {
    s += std::visit(
        [](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Seg::Move>) return 'M';
          if constexpr (std::is_same_v<T, Seg::Line>) return 'L';
          if constexpr (std::is_same_v<T, Seg::Quad>) return 'Q';
          if constexpr (std::is_same_v<T, Seg::Cubic>) return 'C';
          // Whatever the tests above did not match lands here, so a new segment kind would also
          // read as Z until it gets its own line.
          return 'Z';
        },
        seg.v);
  }
  return s;
}

TEST(VectorNet, AutomaticHandlesThroughSmoothNodesOnly) {
  VectorNetwork n;
  n.nodes = {node(0, 0, 0), node(1, 10, 0, NodeKind::Mirrored{}), node(2, 20, 12)};
  n.edges = {edge(0, 0, 1, true), edge(1, 1, 2, true)};
  {
    const VectorGeom g(n);
    // Node 1 lies between (0, 0) and (20, 12). Its handle towards node 2 is a sixth of that
    // difference, (20/6, 2), and the one towards node 0 is the same vector negated.
    EXPECT_EQ(g.net().auto_handle(1, 2), (Pt{20.0 / 6, 2}));
    EXPECT_EQ(g.net().auto_handle(1, 0), (Pt{-20.0 / 6, -2}));
    EXPECT_EQ(g.net().auto_handle(0, 1), Pt{});
    const std::optional<Cubic> c = g.net().segment(n.edges[0], true);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->p1, c->p0);  // the end node has one neighbour: zero handle
    EXPECT_EQ(c->p2, (Pt{10 - 20.0 / 6, -2}));
    // Walking the edge backwards starts at node 1 and swaps the two control points, so the first
    // one here equals the second one of the forward walk.
    const std::optional<Cubic> back = g.net().segment(n.edges[0], false);
    EXPECT_EQ(back->p0, (Pt{10, 0}));
    EXPECT_EQ(back->p1, c->p2);
    EXPECT_EQ(shape_of(g.edge_graph()->path), "MCC");
  }
  // The inner block has ended the first VectorGeom, so the network can be edited and a fresh one
  // built. A straight middle node gives plain lines although both edges still ask for implicit
  // handles.
  n.nodes[1].kind = NodeKind::Straight{};
  EXPECT_EQ(shape_of(VectorGeom(n).edge_graph()->path), "MLL");
  // Stored handles win over the implicit flag.
  n.nodes[1].kind = NodeKind::Asymmetric{};
  n.edges[0].ha = {0, 5};
  const VectorGeom g(n);
  const std::optional<Cubic> c = g.net().segment(n.edges[0], true);
  EXPECT_EQ(c->p1, (Pt{0, 5}));
  // Only ha was stored, yet the far end loses its automatic handle too: p2 sits on node 1 at (10,
  // 0) instead of at (10 - 20/6, -2).
  EXPECT_EQ(c->p2, (Pt{10, 0}));
}

TEST(VectorNet, ChainsOfTrianglesOpenRunsAndSelfLoops) {
  VectorNetwork tri;
  tri.nodes = {node(5, 0, 0), node(6, 10, 0), node(7, 5, 8)};
  tri.edges = {edge(0, 6, 7), edge(1, 7, 5), edge(2, 5, 6)};
  std::optional<EdgeGraph> g = VectorGeom(tri).edge_graph();
  ASSERT_TRUE(g);
  // The chain begins at node 6, where the first edge starts, not at the lowest index 5, and it
  // returns there.
  EXPECT_EQ(g->chains, (std::vector<Chain>{{6, 6, true, true}}));
  EXPECT_EQ(shape_of(g->path), "MLLLZ");
  EXPECT_FALSE(g->open);

  VectorNetwork run;
  run.nodes = {node(0, 0, 0), node(1, 10, 0), node(2, 10, 10)};
  run.edges = {edge(0, 0, 1), edge(1, 1, 2)};
  // The closed flag ends a single open run with Z. The chain still records its two different ends,
  // 0 and 2.
  run.closed = true;
  g = VectorGeom(run).edge_graph();
  EXPECT_EQ(shape_of(g->path), "MLLZ");
  EXPECT_EQ(g->chains, (std::vector<Chain>{{0, 2, true, true}}));
  EXPECT_FALSE(g->open);
  // With a second, separate run the same closed flag no longer closes anything: both runs stay
  // open and the graph reports it.
  run.nodes.push_back(node(3, 50, 50));
  run.nodes.push_back(node(4, 60, 50));
  run.edges.push_back(edge(2, 3, 4));
  g = VectorGeom(run).edge_graph();
  EXPECT_EQ(shape_of(g->path), "MLLML");
  EXPECT_TRUE(g->open);

  VectorNetwork loop;
  loop.nodes = {node(1, 0, 0)};
  loop.edges = {edge(0, 1, 1)};
  loop.edges[0].ha = {10, 0};
  loop.edges[0].hb = {0, 10};
  const VectorGeom lg(loop);
  g = lg.edge_graph();
  EXPECT_EQ(g->chains, (std::vector<Chain>{{1, 1, true, true}}));
  EXPECT_EQ(shape_of(g->path), "MCZ");
  // A self loop lists its own node twice, once for each end of the edge. That gives node 1 two
  // neighbours, so it is not a leaf.
  EXPECT_EQ(std::vector<uint32_t>(lg.net().adjacent(1).begin(), lg.net().adjacent(1).end()),
            (std::vector<uint32_t>{1, 1}));
  EXPECT_TRUE(lg.leaves().empty());
}

TEST(VectorNet, StarChainsStartAtTheSmallestIndex) {
  for (uint32_t centre : {0u, 9u}) {
    SCOPED_TRACE(centre);
    // Picks leaf indices so that the centre is once the smallest index (0, with leaves 1 to 3) and
    // once the largest (9, with leaves 0 to 2).
    const uint32_t l0 = centre == 0 ? 1 : 0;
    VectorNetwork n;
    n.nodes = {node(centre, 0, 0), node(l0, 10, 0), node(l0 + 1, 0, 10), node(l0 + 2, -10, 0)};
    // Edge 1 is stored from leaf to centre, unlike the other two, which shows that the stored
    // direction does not decide where a chain starts.
    n.edges = {edge(0, centre, l0), edge(1, l0 + 1, centre), edge(2, centre, l0 + 2)};
    const VectorGeom g(n);
    const std::optional<EdgeGraph> eg = g.edge_graph();
    ASSERT_TRUE(eg);
    std::vector<Chain> want;
    for (uint32_t l = l0; l < l0 + 3; ++l) {
      want.push_back(centre == 0 ? Chain{centre, l, false, true} : Chain{l, centre, false, true});
    }
    EXPECT_EQ(eg->chains, want);
    EXPECT_TRUE(eg->open);
    EXPECT_EQ(g.leaves(), (std::vector<uint32_t>{l0, l0 + 1, l0 + 2}));
  }
}

// Adds a closed loop of straight edges through `pts` and a region over it.
void add_loop(VectorNetwork& n, const std::vector<Pt>& pts, bool hole) {
  // Numbering continues from the current sizes, so loops can be added one after another: a second
  // square gets nodes and edges 4 to 7. This needs a network whose earlier indices and ids equal
  // their positions.
  const auto first_node = static_cast<uint32_t>(n.nodes.size());
  const auto first_edge = static_cast<uint32_t>(n.edges.size());
  VRegion r;
  r.hole = hole;
  for (size_t i = 0; i < pts.size(); ++i) {
    n.nodes.push_back(node(first_node + static_cast<uint32_t>(i), pts[i].x, pts[i].y));
    const auto a = first_node + static_cast<uint32_t>(i);
    // The modulo joins the last point back to the first; for a square the last edge runs from its
    // fourth node to its first.
    const auto b = first_node + static_cast<uint32_t>((i + 1) % pts.size());
    n.edges.push_back(edge(first_edge + static_cast<uint32_t>(i), a, b));
    r.edges.push_back({first_edge + static_cast<uint32_t>(i), true});
  }
  n.regions.push_back(std::move(r));
}

std::vector<Pt> square_pts(double x, double y, double s) {
  return {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
}

TEST(VectorRegions, LoopsGapsAndRanges) {
  VectorNetwork n;
  add_loop(n, square_pts(0, 0, 10), false);
  add_loop(n, square_pts(2, 2, 3), true);
  add_loop(n, square_pts(20, 0, 10), false);
  const VectorGeom g(n);
  // Regions are numbered from 1, so with three regions both 0 and 4 are out of range and give
  // nothing.
  EXPECT_FALSE(g.region_loops(0));
  EXPECT_FALSE(g.region_loops(4));
  EXPECT_FALSE(g.region_path(0));
  EXPECT_FALSE(g.region_path(4));
  EXPECT_EQ(g.region_loops(1)->holes.size(), 1u);
  EXPECT_TRUE(g.region_loops(2)->holes.empty());  // a hole asked for directly: its own loop
  EXPECT_EQ(shape_of(g.region_loops(2)->outer), "MLLLLZ");
  EXPECT_EQ(solid_regions(n), (std::vector<size_t>{1, 3}));
  // Steps that do not join up make separate closed subpaths.
  Path p;
  // Edges 0 and 1 end at (10, 10) while edge 8 starts at (20, 0), so a new subpath begins there.
  // The unknown id 404 is skipped.
  push_region_loop(p, g.net(), {{0, true}, {1, true}, {8, true}, {9, true}, {404, true}});
  EXPECT_EQ(shape_of(p), "MLLZMLLZ");
  // A gap under 1e-6 still joins, one above it splits.
  VectorNetwork near;
  near.nodes = {node(0, 0, 0), node(1, 10, 0), node(2, 10 + 5e-7, 0), node(3, 10, 10),
                node(4, 10 + 1.5e-6, 0)};
  near.edges = {edge(0, 0, 1), edge(1, 2, 3), edge(2, 4, 3)};
  const VectorGeom ng(near);
  Path joined, split;
  push_region_loop(joined, ng.net(), {{0, true}, {1, true}});
  push_region_loop(split, ng.net(), {{0, true}, {2, true}});
  EXPECT_EQ(shape_of(joined), "MLLZ");
  EXPECT_EQ(shape_of(split), "MLZMLZ");
}

raster::Mask cover(const Path& p, int size = 120) {
  const std::optional<raster::Path> rp = to_raster_path(p);
  // A path that cannot be converted yields a fresh mask of the same size, so callers can still
  // measure or compare it.
  if (!rp) return raster::Mask::create(size, size).value();
  return raster::testing::filled(*rp, size, size,
                                 p.even_odd ? raster::FillRule::EvenOdd : raster::FillRule::NonZero,
                                 raster::Transform::from_translate(10, 10));
}

// The transform only shifts by 10, so area is in path units: a 100 by 100 square counts as about
// 10000, with a margin of 10 around it in the 120 pixel mask.
double covered(const Path& p) {
  return raster::testing::coverage_area(cover(p));
}

TEST(VectorRegions, PlainHolesAndTheBooleanRoad) {
  // Hole inside: the combined even-odd path.
  VectorNetwork inside;
  add_loop(inside, square_pts(0, 0, 100), false);
  add_loop(inside, square_pts(30, 30, 20), true);
  const std::optional<Path> in = VectorGeom(inside).region_path(1);
  ASSERT_TRUE(in);
  EXPECT_TRUE(in->even_odd);
  EXPECT_EQ(shape_of(*in), "MLLLLZMLLLLZ");
  EXPECT_NEAR(covered(*in), 10000 - 400, 1);
  // Hole outside: the subtraction, filled non-zero.
  VectorNetwork outside;
  add_loop(outside, square_pts(0, 0, 50), false);
  // This hole lies wholly right of the outer square, which ends at x = 50. Even-odd filling would
  // paint it and give 2900; subtracting it leaves 2500.
  add_loop(outside, square_pts(60, 0, 20), true);
  const std::optional<Path> out = VectorGeom(outside).region_path(1);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->even_odd);
  EXPECT_NEAR(covered(*out), 2500, 1);
  // A hole corner touching the outer edge: the even-odd reading agrees, so it is kept.
  VectorNetwork touch;
  add_loop(touch, square_pts(0, 0, 100), false);
  add_loop(touch, {{0, 50}, {30, 30}, {30, 70}}, true);
  const VectorGeom tg(touch);
  const RegionLoops loops = *tg.region_loops(1);
  // The tolerance, 100 / 16384, is what region_fill derives for an extent of 100. Touching counts
  // as meeting, so the quick test refuses and the boolean comparison must keep the combined path.
  EXPECT_FALSE(plain_holes(loops.outer, loops.holes, 100 * 0x1p-14));
  const std::optional<Path> t = tg.region_path(1);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->even_odd);
  EXPECT_EQ(shape_of(*t), "MLLLLZMLLLZ");
  // A hole loop crossing itself whose even-odd reading equals the subtraction.
  VectorNetwork bow;
  add_loop(bow, square_pts(0, 0, 100), false);
  // The ring crosses itself at (30, 30) and forms two triangles with base 20 and height 10, so 2 *
  // 100 = 200 is cut away.
  add_loop(bow, {{20, 20}, {40, 40}, {40, 20}, {20, 40}}, true);
  const std::optional<Path> b = VectorGeom(bow).region_path(1);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->even_odd);
  EXPECT_NEAR(covered(*b), 10000 - 200, 1);
}

TEST(PlainHoles, NonFinitePointsFailTheTest) {
  // Flattening drops non-finite points, so the ring would look clean without this check.
  Path outer;
  outer.move_to(0, 0);
  outer.line_to(100, 0);
  outer.line_to(100, 100);
  outer.line_to(0, 100);
  outer.close();
  // The value 0.0 marks the control case: it is replaced by 50 below, and plain_holes must then
  // accept the hole.
  for (double bad : {testing::INF, NaN, 0.0}) {
    Path hole;
    hole.move_to(30, 30);
    hole.line_to(50, 30);
    // Only a control point gets the bad value and the end points stay finite, so a check of end
    // points alone would miss it.
    hole.cubic_to(50, 30, 50, bad == 0.0 ? 50 : bad, 50, 50);
    hole.line_to(30, 50);
    hole.close();
    EXPECT_EQ(plain_holes(outer, {hole}, 0.01), bad == 0.0) << bad;
  }
}

TEST(VectorRegions, PlainHolesMatchTheBooleanRoad) {
  // The fixed seed gives the same 40 networks on each run, so a round named in a failure can be
  // repeated.
  base::SplitMix64 rng{106};
  int plain = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    VectorNetwork n;
    add_loop(n, square_pts(0, 0, 100), false);
    const int holes = 1 + static_cast<int>(rng.next() % 4);
    for (int h = 0; h < holes; ++h) {
      // Centres from 5 to 95 with radii from 3 to 20 let some holes cross the outer edge or each
      // other, so the rounds can fall on both sides of the quick test.
      const double cx = testing::uniform(rng, 5, 95), cy = testing::uniform(rng, 5, 95);
      const double r = testing::uniform(rng, 3, 20);
      std::vector<Pt> ring;
      const int k = 3 + static_cast<int>(rng.next() % 6);
      for (int i = 0; i < k; ++i) {
        const double a = 2 * std::numbers::pi * i / k;
        ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
      }
      add_loop(n, ring, true);
    }
    const VectorGeom g(n);
    const RegionLoops loops = *g.region_loops(1);
    const bool passes = plain_holes(loops.outer, loops.holes, 100 * 0x1p-14);
    const std::optional<Path> quick = g.region_path(1);
    const std::optional<Path> slow = g.region_path_boolean(1);
    ASSERT_TRUE(quick && slow);
    // A round that fails the quick test has nothing to compare, but both routes must already have
    // produced a path.
    if (!passes) continue;
    ++plain;
    EXPECT_TRUE(quick->even_odd);
    const raster::testing::MaskDiff d = raster::testing::mask_diff(cover(*quick), cover(*slow));
    EXPECT_LE(d.max, 1) << d.x << ", " << d.y;
  }
  // Guards against an empty success: if nearly all rounds were skipped, the comparisons above
  // would prove little.
  EXPECT_GT(plain, 5);
}

TEST(VectorFill, HolesOnlyBoundsAndBadInput) {
  VectorNetwork holes;
  add_loop(holes, square_pts(0, 0, 10), true);
  const VectorGeom hg(holes);
  const std::vector<Path> fills = hg.fill_shapes();
  ASSERT_EQ(fills.size(), 1u);
  // With holes only there is no solid region to fill, and the result is the path of the edges
  // themselves.
  EXPECT_EQ(fills[0], hg.edge_graph()->path);

  VectorNetwork missing;
  missing.nodes = {node(0, 1, 1)};
  // Node 7 does not exist, so the edge cannot be drawn: the chain stays at node 0 and there are no
  // bounds.
  missing.edges = {edge(0, 0, 7)};
  missing.regions = {VRegion{{{0, true}}, false}};
  const VectorGeom mg(missing);
  EXPECT_FALSE(mg.bounds());
  EXPECT_EQ(mg.edge_graph()->chains, (std::vector<Chain>{{0, 0, false, false}}));
  EXPECT_FALSE(mg.region_path(1));
  // Only the lone move is drawn: the fill has nothing to paint.
  const std::vector<Path> mf = mg.fill_shapes();
  ASSERT_EQ(mf.size(), 1u);
  EXPECT_TRUE(mf[0].is_empty());

  VectorNetwork empty;
  const VectorGeom eg(empty);
  EXPECT_FALSE(eg.edge_graph());
  EXPECT_FALSE(eg.bounds());
  EXPECT_TRUE(eg.fill_shapes().empty());
  EXPECT_TRUE(eg.leaves().empty());

  // Non-finite and huge coordinates, duplicate indices and ids, unknown steps.
  VectorNetwork bad;
  bad.nodes = {node(0, NaN, 0), node(1, 0, 0), node(2, 10, 0), node(2, 10, 10), node(3, 1e300, 5)};
  bad.edges = {edge(0, 0, 1), edge(1, 1, 2), edge(1, 2, 3), edge(2, 3, 1)};
  bad.edges[3].ha = {1e300, 1e300};
  // The first region mixes an edge from a NaN node, an unknown id and the same edge taken in both
  // directions.
  bad.regions = {VRegion{{{0, true}, {1, true}, {77, true}, {1, false}}, false},
                 VRegion{{{2, true}}, true}};
  const VectorGeom bg(bad);
  EXPECT_EQ(bg.net().node_map.at(2)->y, 10);  // the later node wins
  EXPECT_EQ(bg.net().edge_map.at(1)->a, 2u);  // the later edge wins
  const std::optional<Box> box = bg.bounds();
  ASSERT_TRUE(box);
  // Edge 3 starts at x = 1e300 and its handle is relative to that node, so the largest x is 1e300
  // + 1e300.
  EXPECT_EQ((*box)[2], 2e300);  // the handle counts too
  const std::optional<EdgeGraph> graph = bg.edge_graph();
  ASSERT_TRUE(graph);
  // Only finishing matters here; the flattened result is thrown away.
  for (Path p : bg.fill_shapes()) (void)p.flatten(0.25);
  EXPECT_FALSE(bg.region_path(0));
  EXPECT_FALSE(bg.region_path(3));
}

}  // namespace
}  // namespace pelm::geom
