/*
 * Checks which element a page point or a marquee lands on, by building small pages, laying them
 * out and comparing the hits with expected ids. Page runs a document through layout into a scene
 * index; the tests then query that index with points in page coordinates and turn the resulting
 * node indices back into element ids. Most tests use tables of probes just inside and just outside
 * a limit. Others compare two routes to the same answer: cached against fresh vector geometry, and
 * the indexed search against a plain scan. The last one bounds the time for a very large outline
 * and nests elements deeply.
 */
#include "editor/tool/hit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "doc/layout/compute.h"
#include "doc/layout/test_pages.h"
#include "editor/command/testing/geometry_pages.h"

namespace pelm::editor::hit {
namespace {

namespace lt = doc::layout::testing;
using doc::Element;
using doc::ElementKind;
using doc::Id;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Owns the document together with the index built from it, since the leaf queries need both. The
// index reflects the document as it was at construction, so finish all edits to elements before
// making a Page.
struct Page {
  doc::Document doc;
  session::SceneIndex index;

  // The body reads the member `doc`, already filled by the initializer, because `d` has been moved
  // from. In `doc::layout` the name before `::` is looked up among namespaces and types only, so
  // the member does not hide the namespace.
  explicit Page(doc::Document d) : doc(std::move(d)) {
    lt::FakeMeasurer m;
    const auto layout = doc::layout::compute_resumable(doc, m).first;
    index = session::SceneIndex::build(doc, layout);
  }
  // The result is dereferenced unchecked, so the id must be on the page.
  uint64_t node(uint64_t id) const { return *index.get(Id{id}); }
  // Gives the element id rather than the node index, so expectations don't depend on where layout
  // order puts a node.
  std::optional<uint64_t> id_at(double x, double y, double zoom = 1) const {
    const auto n = leaf_at(index, doc, x, y, zoom);
    if (!n) return std::nullopt;
    return index.nodes[*n].id.value;
  }
};

doc::FillLayer solid() {
  return doc::FillLayer{std::nullopt, std::nullopt, doc::Paint{}, false, std::nullopt};
}

// The corners run (0,0), (size,0), (size,size), (0,size), and edge i joins node i to the next one.
// The modulo closes the outline: edge 3 runs from node 3 back to node 0. The region names all four
// edges, but the inside is only hit once a fill is added.
doc::VectorNetwork square_path(double size) {
  doc::VectorNetwork n;
  n.nodes = {{0, 0, 0, std::nullopt, std::nullopt},
             {1, size, 0, std::nullopt, std::nullopt},
             {2, size, size, std::nullopt, std::nullopt},
             {3, 0, size, std::nullopt, std::nullopt}};
  for (uint32_t i = 0; i < 4; ++i) n.edges.push_back({i, i, (i + 1) % 4, {0, 0}, {0, 0}, false, {false, false}});
  n.regions.push_back({{{0, true}, {1, true}, {2, true}, {3, true}}, false});
  return n;
}

// The slop is 3 / zoom page units, added to a side shorter than twice that. Rect 1 is 1 high, so
// at zoom 1 it answers from y = -3 to 4, and at zoom 4 from -0.75. Rect 2 is 100 each way and gets
// nothing: its corner (100, 200) still counts, 100.01 does not. The rows with zoom 0, -2 and NaN
// expect a hit at a bad zoom too, with -3 still in reach, while a NaN coordinate hits nothing.
TEST(Hit, SlopWidensOnlyThinSides) {
  Page p(lt::page_of({lt::rect(1, 100, 1, std::pair{0.0, 0.0}),
                      lt::rect(2, 100, 100, std::pair{0.0, 100.0})}));
  struct Case {
    double x, y, zoom;
    std::optional<uint64_t> want;
  };
  const Case cases[] = {
      {50, -3, 1, 1},     {50, 4, 1, 1},       {50, -3.1, 1, std::nullopt},
      {50, -0.75, 4, 1},  {50, -0.8, 4, std::nullopt},
      {100, 200, 1, 2},   {0, 100, 1, 2},      {100.01, 150, 1, std::nullopt},
      {50, 150, NaN, 2},  {50, -3, 0, 1},      {50, -3, -2, 1},
      {NaN, 150, 1, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(p.id_at(c.x, c.y, c.zoom), c.want) << c.x << "," << c.y;
}

// Circle 1 is large enough to be tested by its curve, so (2, 2) misses although it is in the box.
// Circle 2 is 4 wide, under the 6 that calls for widening, so its box from x = 197 to 207 answers,
// even near a corner at (207, 39). Vectors answer within 3 of an edge: (50, 302.9) is 2.9 below
// the side at y = 300, and (303.5, 250) is 3.5 off.
TEST(Hit, EllipsesAndVectorsByTheirShape) {
  Element thin = lt::make(2, ElementKind::Circle{}, lt::fixed(4, 40), std::pair{200.0, 0.0});
  Element open = lt::make(3, ElementKind::Vector{square_path(100)}, lt::fixed(100, 100),
                          std::pair{0.0, 200.0});
  Element filled = open;
  filled.id = Id{4};
  filled.position = doc::Position{doc::Coord::Value{200}, doc::Coord::Value{200}};
  // Added after the copy, so `open` keeps no fill and its centre stays a miss.
  filled.fills.push_back(solid());
  Page p(lt::page_of({lt::make(1, ElementKind::Circle{}, lt::fixed(100, 100), std::pair{0.0, 0.0}),
                      std::move(thin), std::move(open), std::move(filled)}));
  struct Case {
    double x, y;
    std::optional<uint64_t> want;
  };
  const Case cases[] = {
      {50, 50, 1},   {2, 2, std::nullopt},  {-2, 20, std::nullopt},  // ellipse: not its corner
      {197, 20, 2},  {207, 39, 2},          {208, 20, std::nullopt},  // thin: the widened box
      {50, 250, std::nullopt}, {1, 250, 3}, {50, 302.9, 3},           // vector without fill
      {250, 250, 4}, {303.5, 250, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(p.id_at(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(Hit, CachedVectorGeometryFollowsEveryEdit) {
  Element v = lt::make(3, ElementKind::Vector{square_path(100)}, lt::fixed(100, 100),
                       std::pair{0.0, 0.0});
  // A reference into `v`, so the edits below change the element that vector_hit reads, not a copy.
  doc::VectorNetwork& net = *v.kind.get_if<ElementKind::Vector>()->network;
  VectorCache cache;
  // Each step edits the element in place (same id, same network object); the cached answer must
  // be the fresh one at every probe, and `want` pins the probe (150, 1) and the centre.
  struct Step {
    const char* what;
    std::function<void()> edit;
    bool edge_probe, centre;
  };
  // The edits add up, so the order matters. Moving node 1 to x = 200 stretches the top side to
  // (200, 0), which puts (150, 1) one unit from an edge. With a fill, the centre (50, 50) is hit
  // as well. The fourth step swaps the element's fill for a region fill and expects the same
  // answers. With no edges and no fills, both probes miss.
  const Step steps[] = {
      {"open square", [] {}, false, false},
      {"node moved", [&] { net.nodes[1].x = 200; }, true, false},
      {"filled", [&] { v.fills.push_back(solid()); }, true, true},
      {"region fill only", [&] {
         v.fills.clear();
         net.region_fills.push_back({1, {solid()}});
       }, true, true},
      {"no edges left", [&] {
         net.edges.clear();
         net.region_fills.clear();
       }, false, false},
  };
  const std::pair<double, double> probes[] = {{50, 50}, {1, 50}, {150, 1},   {103.5, 50},
                                              {-2.9, -2.9}, {200, 200}, {NaN, 1}};
  for (const Step& step : steps) {
    step.edit();
    // Either kind of fill counts. The region fill step empties `v.fills`, so testing that alone
    // would ask the cache for an unfilled shape.
    const bool fills = !v.fills.empty() || !net.region_fills.empty();
    // Asked for again after each edit, since the point is that the cache notices a change made
    // under an unchanged id.
    const VectorShape& shape = cache.shape(v.id, net, fills);
    for (const auto& [x, y] : probes)
      EXPECT_EQ(vector_hit(v, shape, x, y, 1), vector_hit(v, net, x, y, 1))
          << step.what << " " << x << "," << y;
    EXPECT_EQ(vector_hit(v, shape, 150, 1, 1), step.edge_probe) << step.what;
    EXPECT_EQ(vector_hit(v, shape, 50, 50, 1), step.centre) << step.what;
  }
  // All five steps used the same id, so they must have shared one entry.
  EXPECT_EQ(cache.size(), 1u);

  // Through the page queries: the same leaves with and without a cache, and the cache stays bounded.
  std::vector<Element> shapes;
  // Eight more shapes than the cache may hold, so one sweep across the page has to pass its limit.
  // Each shape is 10 wide with a gap of 10 after it.
  for (uint64_t i = 0; i < VectorCache::CAPACITY + 8; ++i)
    shapes.push_back(lt::make(10 + i, ElementKind::Vector{square_path(10)}, lt::fixed(10, 10),
                              std::pair{20.0 * double(i), 0.0}));
  Page p(lt::page_of(std::move(shapes)));
  // Steps of 2.5 land on edges, insides and gaps. The line y = 5 passes through the middle, where
  // only the left and right sides are within reach, and y = 0.5 runs along the top sides.
  for (double x = -5; x < 20.0 * (VectorCache::CAPACITY + 8); x += 2.5) {
    EXPECT_EQ(leaf_at(p.index, p.doc, x, 5, 1, &cache), leaf_at(p.index, p.doc, x, 5, 1)) << x;
    EXPECT_EQ(leaf_at(p.index, p.doc, x, 0.5, 1, &cache), leaf_at(p.index, p.doc, x, 0.5, 1)) << x;
    EXPECT_LE(cache.size(), VectorCache::CAPACITY);
  }
}

// Both frames are 50 wide with a child 100 wide, so x = 80 is on the child but outside the frame.
// The clipping frame gives nothing there, the other gives child 4. Later siblings lie in front,
// which is why the locked and hidden rects are listed after 11.
TEST(Hit, ClipsMasksLocksAndHiddenLetClicksThrough) {
  Element clip = lt::with_children(lt::make(1, ElementKind::Frame{}, lt::fixed(50, 50), std::pair{0.0, 0.0}),
                                   {lt::rect(2, 100, 20, std::pair{0.0, 0.0})});
  clip.flags.clip = true;
  Element loose = lt::with_children(lt::make(3, ElementKind::Frame{}, lt::fixed(50, 50), std::pair{0.0, 100.0}),
                                    {lt::rect(4, 100, 20, std::pair{0.0, 0.0})});
  // Under the mask group lies rect 5; the mask holds 6 (content) and 7 (the mask shape, 20 wide).
  Element mask(Id{8}, ElementKind::Mask{});
  mask.children.push_back(lt::rect(6, 100, 100, std::pair{0.0, 200.0}));
  mask.children.push_back(lt::rect(7, 20, 100, std::pair{0.0, 200.0}));
  Element locked = lt::rect(9, 100, 100, std::pair{0.0, 400.0});
  locked.flags.locked = true;
  Element hidden = lt::rect(10, 100, 100, std::pair{0.0, 400.0});
  hidden.flags.hidden = true;
  Page p(lt::page_of({std::move(clip), std::move(loose), lt::rect(5, 100, 100, std::pair{0.0, 200.0}),
                      std::move(mask), lt::rect(11, 100, 100, std::pair{0.0, 400.0}),
                      std::move(locked), std::move(hidden)}));
  EXPECT_EQ(p.id_at(80, 10), std::nullopt);
  EXPECT_EQ(p.id_at(10, 10), 2u);
  EXPECT_EQ(p.id_at(80, 110), 4u);
  EXPECT_EQ(p.id_at(10, 250), 6u);   // inside the mask shape: the masked content
  EXPECT_EQ(p.id_at(60, 250), 5u);   // outside it: what lies below
  EXPECT_EQ(p.id_at(50, 450), 11u);  // the locked and the hidden rect above are passed
  // The list starts with the front-most hit, and that must be the masked content rather than the
  // mask shape, although 7 comes after 6.
  const auto layers = layers_at(p.index, p.doc, 10, 250, 1);
  ASSERT_FALSE(layers.empty());
  EXPECT_EQ(p.index.nodes[layers[0]].id, Id{6});
}

// Rect 3 covers 10 to 30 and rect 4 covers 50 to 70 in x, both 10 to 30 in y. A plain pick at (15,
// 15) gives the group, and the same pick with the flag set gives the leaf. Entering the group, or
// having its child 3 selected, makes a plain pick on 4 give 4 itself.
TEST(Hit, ScopeResolveAndPick) {
  // Board 1 { group 2 { 3, 4 } }, loose rect 5.
  Element group(Id{2}, ElementKind::Group{});
  group.children.push_back(lt::rect(3, 20, 20, std::pair{10.0, 10.0}));
  group.children.push_back(lt::rect(4, 20, 20, std::pair{50.0, 10.0}));
  Element board = lt::with_children(lt::make(1, ElementKind::Frame{}, lt::fixed(200, 200), std::pair{0.0, 0.0}),
                                    {std::move(group)});
  Page p(lt::page_of({std::move(board), lt::rect(5, 10, 10, std::pair{500.0, 0.0})}));
  const Scope none(p.index, std::nullopt, {});
  // Turns a node index into an id and keeps "no hit" as it is; `p.node` goes the other way.
  const auto id = [&](std::optional<uint64_t> n) {
    return n ? std::optional(p.index.nodes[*n].id.value) : std::nullopt;
  };
  EXPECT_EQ(id(pick(p.index, p.doc, none, false, 15, 15, 1)), 2u);
  EXPECT_EQ(id(pick(p.index, p.doc, none, true, 15, 15, 1)), 3u);
  EXPECT_EQ(id(pick(p.index, p.doc, none, false, 150, 150, 1)), std::nullopt);  // background
  EXPECT_EQ(id(pick(p.index, p.doc, none, true, 150, 150, 1)), std::nullopt);
  EXPECT_EQ(id(pick(p.index, p.doc, none, false, 505, 5, 1)), 5u);
  const Scope entered = none.enter(p.index, p.node(2));
  EXPECT_EQ(id(pick(p.index, p.doc, entered, false, 55, 15, 1)), 4u);
  const Scope selected(p.index, std::nullopt, std::vector{Id{3}});
  EXPECT_EQ(id(pick(p.index, p.doc, selected, false, 55, 15, 1)), 4u);
  EXPECT_EQ(id(resolve(p.index, Scope{}, p.node(4))), 1u);  // nothing open: the top level
  // Leaf first, then its ancestors outwards.
  std::vector<uint64_t> want{p.node(4), p.node(2), p.node(1)};
  EXPECT_EQ(layers_at(p.index, p.doc, 55, 15, 1), want);
}

// Rects are x, y, width, height. A board with children is taken only when the marquee encloses it:
// -1 to 101 covers board 1 and gives the board alone, while a marquee that just overlaps it gives
// the children it touches. The loose rect 7 needs only an overlap, here 1 by 1.
TEST(Hit, Marquee) {
  Element board = lt::with_children(lt::make(1, ElementKind::Frame{}, lt::fixed(100, 100), std::pair{0.0, 0.0}),
                                    {lt::rect(2, 10, 10, std::pair{0.0, 0.0}),
                                     lt::rect(3, 10, 10, std::pair{80.0, 80.0})});
  // A clipping board turned by 45 degrees about its centre (250, 50), its child sticking out.
  Element turned = lt::with_children(lt::make(4, ElementKind::Frame{}, lt::fixed(100, 100), std::pair{200.0, 0.0}),
                                     {lt::rect(5, 10, 10, std::pair{-26.0, 116.0}),
                                      lt::rect(6, 10, 10, std::pair{45.0, 45.0})});
  turned.rare.mut().rotation = 45;
  turned.flags.clip = true;
  Page p(lt::page_of({std::move(board), std::move(turned), lt::rect(7, 10, 10, std::pair{0.0, 300.0})}));
  const auto ids = [&](doc::layout::Rect r) {
    std::vector<uint64_t> out;
    for (uint64_t n : marquee(p.index, r)) out.push_back(p.index.nodes[n].id.value);
    return out;
  };
  EXPECT_EQ(ids({-10, -10, 15, 15}), (std::vector<uint64_t>{2}));
  EXPECT_EQ(ids({85, 85, 100, 100}), (std::vector<uint64_t>{3}));
  EXPECT_EQ(ids({-1, -1, 102, 102}), (std::vector<uint64_t>{1}));
  EXPECT_EQ(ids({5, 305, 1, 1}), (std::vector<uint64_t>{7}));
  // Child 5 lies outside the turned board's clip; only 6 overlaps the part inside it.
  EXPECT_EQ(ids({140, 30, 200, 40}), (std::vector<uint64_t>{6}));
  EXPECT_TRUE(ids({NaN, 0, 1000, 1000}).empty());
}

TEST(Hit, LeafOracleOnRandomPages) {
  // The expected leaf comes from a plain scan that tests boxes only, which is why the pages are
  // made without circles.
  doc::delta::testing::Rng r{11};
  for (int page = 0; page < 20; ++page) {
    Page p(command::testing::geometry_page(r, 6, {.circles = false}));
    for (int k = 0; k < 200; ++k) {
      const double x = double(r.below(6000)) / 10 - 300, y = double(r.below(6000)) / 10 - 300;
      const double zoom = r.chance(50) ? 1 : 0.5;
      std::optional<uint64_t> want;
      // Runs from the last node to the first, so the first match is the front-most. The decrement
      // inside the test lets the unsigned index reach 0 without wrapping. Nodes whose matrix has
      // no inverse can't be hit.
      for (uint64_t i = p.index.nodes.size(); i-- > 0;) {
        const session::Node& n = p.index.nodes[i];
        if (n.hidden || n.locked || n.kind == session::Kind::Group || !n.inverse) continue;
        const auto& m = *n.inverse;
        const double lx = m[0] * x + m[2] * y + m[4], ly = m[1] * x + m[3] * y + m[5];
        const double slop = 3 / zoom;
        // Each side is judged separately: at zoom 0.5 the slop is 6, so a node 10 by 50 grows in
        // width only.
        const double sx = n.width < 2 * slop ? slop : 0, sy = n.height < 2 * slop ? slop : 0;
        if (lx >= -sx && lx <= n.width + sx && ly >= -sy && ly <= n.height + sy) {
          want = i;
          break;
        }
      }
      EXPECT_EQ(leaf_at(p.index, p.doc, x, y, zoom), want) << page << " " << x << "," << y;
    }
  }
}

// The outline is a circle of radius 500 about (500, 500). The point (1.5, 1.5) is in its box but
// about 705 from the centre, so the answer has to come from the shape itself.
TEST(Hit, BigNetworksAndDeepChainsStayQuick) {
  doc::VectorNetwork big;
  constexpr uint32_t EDGES = 100'000;
  for (uint32_t i = 0; i < EDGES; ++i) {
    const double a = 2 * M_PI * i / EDGES;
    big.nodes.push_back({i, 500 + 500 * std::cos(a), 500 + 500 * std::sin(a), std::nullopt, std::nullopt});
    big.edges.push_back({i, i, (i + 1) % EDGES, {0, 0}, {0, 0}, false, {false, false}});
  }
  doc::VRegion all;
  for (uint32_t i = 0; i < EDGES; ++i) all.edges.push_back({i, true});
  big.regions.push_back(std::move(all));
  Element v = lt::make(1, ElementKind::Vector{big}, lt::fixed(1000, 1000), std::pair{0.0, 0.0});
  v.fills.push_back(solid());
  Page p(lt::page_of({std::move(v)}));
  // Started after the page is built, so layout and indexing don't count towards the limit.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(p.id_at(500, 500), 1u);
  EXPECT_EQ(p.id_at(1.5, 1.5), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

  // 1,024 levels alternating clipping frames and masks; the innermost rect is hit through all.
  Element inner = lt::rect(5000, 10, 10, std::pair{0.0, 0.0});
  // Each round wraps the previous result, so level 0 is innermost. Wrappers take ids 1 to 1023,
  // mask shapes start at 3000 and the target is 5000, so no id repeats. The mask shape goes in
  // last, as the mask's last child.
  for (uint64_t level = 0; level < 1023; ++level) {
    if (level % 2 == 0) {
      Element m(Id{1 + level}, ElementKind::Mask{});
      m.children.push_back(std::move(inner));
      m.children.push_back(lt::rect(3000 + level, 10, 10, std::pair{0.0, 0.0}));
      inner = std::move(m);
    } else {
      Element f = lt::make(1 + level, ElementKind::Frame{}, lt::fixed(10, 10), std::pair{0.0, 0.0});
      f.flags.clip = true;
      f.children.push_back(std::move(inner));
      inner = std::move(f);
    }
  }
  Page deep(lt::page_of({std::move(inner)}));
  EXPECT_EQ(deep.id_at(5, 5), 5000u);
  // Every box is 10 wide, too large to be widened at zoom 1, so x = 50 is outside them all.
  EXPECT_EQ(deep.id_at(50, 5), std::nullopt);
}

}  // namespace
}  // namespace pelm::editor::hit
