/*
 * Tests element outlines kind by kind, then under stress. The early tests call element_geom
 * through geom_of and compare fills, caps and the closed flag with values worked out by hand. Two
 * broader tests feed extreme numbers and run eight threads over shared inputs, taking the outlines
 * on through stroke_outline. The last ones build small vector networks with vnode and vedge to pin
 * how caps are chosen, and compare a rectangular network with a plain rectangle by rasterising
 * both.
 */
#include "geom/shape/outline.h"

#include <gtest/gtest.h>

#include <thread>

#include "geom/stroke/outline.h"
#include "geom/stroke/raster_bridge.h"
#include "geom/testing/fixtures.h"
#include "raster/testing/test_support.h"

namespace pelm::geom {
namespace {

using namespace testing;

using Kind = doc::ElementKind;

// Fixes the radii at 4 and the size at 100 × 40, so a case spells out only what matters to it.
// Expected boxes must be built from the same numbers.
ElementGeom geom_of(const Kind& kind, const ModelCaps& caps = std::nullopt,
                    const std::optional<LineGeom>& line = std::nullopt,
                    std::optional<doc::Arc> arc = std::nullopt, bool ring = false,
                    double ratio = 0) {
  return element_geom(kind, {4, 4, 4, 4}, arc, ring, caps, line, 100, 40, ratio);
}

// Builds an element of unknown kind from its head text alone; the second string stays empty.
Kind other(const char* head) {
  return Kind::Other{doc::Box<std::pair<std::string, std::string>>{std::pair{head, ""}}};
}

TEST(ElementGeom, BoxKinds) {
  // Built straight from box_path with the numbers that geom_of uses, so the comparison covers the
  // dispatch and not the shape of the box.
  const Path box = *box_path({4, 4, 4, 4}, 100, 40);
  for (const Kind& kind : {Kind(Kind::Frame{}), Kind(Kind::Rect{}), Kind(Kind::AutoLayout{}),
                           Kind(Kind::Instance{}), Kind(Kind::Clone{}), other("widget")}) {
    const ElementGeom g = geom_of(kind);
    EXPECT_EQ(g.fills, std::vector<Path>{box}) << kind.name();
    EXPECT_FALSE(g.stroke.has_value());
    EXPECT_TRUE(g.closed);
  }
  // A box with a bad size keeps its closed flag but has nothing to fill.
  const ElementGeom bad = element_geom(Kind::Rect{}, {}, {}, false, {}, {}, -1, 40, 0);
  EXPECT_TRUE(bad.fills.empty());
  EXPECT_TRUE(bad.closed);
}

TEST(ElementGeom, EmptyKinds) {
  for (const Kind& kind :
       {Kind(Kind::Group{}), Kind(Kind::Text{}), Kind(Kind::Svg{}), Kind(Kind::Mask{}),
        Kind(Kind::Boolean{}), Kind(Kind::Directive{}), other("line"), Kind(Kind::Line{})}) {
    EXPECT_EQ(geom_of(kind), ElementGeom{}) << kind.name();
  }
  // A vector element without edges has nothing to fill or stroke, and counts as closed.
  EXPECT_EQ(geom_of(Kind::Vector{}), (ElementGeom{{}, std::nullopt, true}));
}

TEST(ElementGeom, Ellipses) {
  const ElementGeom full = geom_of(Kind::Circle{});
  ASSERT_EQ(full.fills.size(), 1u);
  ASSERT_TRUE(full.stroke.has_value());
  EXPECT_EQ(full.stroke->path, full.fills[0]);
  // An empty list, not a pair of None: only an open arc adds a pair.
  EXPECT_TRUE(full.stroke->caps.empty());
  EXPECT_TRUE(full.closed);

  // An open arc carries the element's caps, unset ones as None.
  const ModelCaps caps = std::pair{std::optional(doc::Cap::Arrow), std::optional<doc::Cap>()};
  // Ring ratio 1 with a sweep of 25 is the combination that yields an open arc; with a smaller
  // ratio the same sweep closes into a sector or a pie.
  const ElementGeom arc = geom_of(Kind::Circle{}, caps, {}, doc::Arc{0, 25}, true, 1.0);
  EXPECT_TRUE(arc.fills.empty());
  ASSERT_TRUE(arc.stroke.has_value());
  EXPECT_EQ(arc.stroke->caps, (std::vector<CapPair>{{Cap::Arrow, Cap::None}}));
  EXPECT_FALSE(arc.closed);
  // A ring of ratio 1 on a full ellipse: the outline only, closed.
  const ElementGeom ring = geom_of(Kind::Circle{}, caps, {}, std::nullopt, true, 1.0);
  EXPECT_TRUE(ring.fills.empty());
  EXPECT_TRUE(ring.closed);
  // The caps passed in are dropped here, because a full turn has no ends to put them on.
  EXPECT_TRUE(ring.stroke->caps.empty());
  // A sweep of −5 gives no geometry, so the result is the plain default with closed false, unlike
  // a box of bad size.
  EXPECT_EQ(geom_of(Kind::Circle{}, {}, {}, doc::Arc{0, -5}), ElementGeom{});
}

TEST(ElementGeom, LinesTakeElementCapsOverDefaults) {
  LineGeom line;
  line.path.move_to(0, 0);
  line.path.line_to(10, 0);
  // A second move starts a second subpath, which lets the test see that caps are repeated per
  // subpath.
  line.path.move_to(0, 5);
  line.path.line_to(10, 5);
  // None here is a default that is present. Leaving cap_start empty would switch off the Arrow at
  // the end as well, which the "no defaults" case checks.
  line.cap_start = Cap::None;
  line.cap_end = Cap::Arrow;
  const Kind kind = Kind::Line{};
  struct Case {
    const char* name;
    ModelCaps caps;
    std::optional<Cap> default_start;
    CapPair want;
  };
  const Case cases[] = {
      {"defaults", std::nullopt, Cap::None, {Cap::None, Cap::Arrow}},
      {"element start only",
       std::pair{std::optional(doc::Cap::Round), std::optional<doc::Cap>()},
       Cap::None,
       {Cap::Round, Cap::Arrow}},
      // The model lists Round first; the outline must read it as Round, not as None.
      {"both set",
       std::pair{std::optional(doc::Cap::Round), std::optional(doc::Cap::None)},
       Cap::None,
       {Cap::Round, Cap::None}},
      {"no defaults", std::nullopt, std::nullopt, {Cap::None, Cap::None}},
  };
  for (const Case& c : cases) {
    LineGeom l = line;
    // cap_end stays Arrow in every case, so a None at the end comes either from the element's own
    // cap or from the missing default start.
    l.cap_start = c.default_start;
    const ElementGeom g = geom_of(kind, c.caps, l);
    ASSERT_TRUE(g.stroke.has_value()) << c.name;
    // The line has two subpaths, so the expected pair appears twice.
    EXPECT_EQ(g.stroke->caps, (std::vector<CapPair>{c.want, c.want})) << c.name;
    EXPECT_FALSE(g.closed);
    EXPECT_TRUE(g.fills.empty());
  }
  LineGeom boxed = line;
  boxed.fill = *box_path({}, 10, 5);
  EXPECT_EQ(geom_of(kind, {}, boxed).fills.size(), 1u);
}

TEST(ElementGeom, HostileNumbersDrawLessNeverCrash) {
  // Every outline, and its stroke with every cap and a dash, for sizes, radii, arcs, ratios,
  // widths and dash entries taken from a table of hostile numbers: results stay bounded and
  // nothing fails loudly (the sanitizers watch the arithmetic).
  const double hostile[] = {NaN, INF, -INF, 1e300, -1e300, 0, -1, 4.9e-324, 3.5e38, 7};
  size_t drawn = 0;
  for (double a : hostile) {
    for (double b : hostile) {
      for (const Kind& kind : {Kind(Kind::Rect{}), Kind(Kind::Circle{})}) {
        const ElementGeom g =
            element_geom(kind, {a, b, a, b}, doc::Arc{a, b}, true,
                         std::pair{std::optional(doc::Cap::Arrow), std::optional(doc::Cap::Circle)},
                         std::nullopt, a, b, b);
        // Extreme sizes or angles must not inflate an outline; a sweep is cut off at a full turn,
        // so the number of segments stays small.
        for (const Path& f : g.fills) EXPECT_LT(f.segs.size(), 64u);
        // Boxes leave here because they carry no stroke source, so only ellipses reach the
        // stroking below.
        if (!g.stroke) continue;
        StrokeStyle st;
        st.dash = std::vector<double>{a, b};
        st.caps = CapPair{Cap::Arrow, Cap::Circle};
        // Each of the two numbers also takes a turn as the stroke width.
        for (double w : {a, b}) {
          drawn += stroke_outline(*g.stroke, st, w, static_cast<float>(std::fabs(b))).has_value();
        }
      }
      doc::Connector c{.from = doc::Endpoint::Point{a, b},
                       .to = doc::Endpoint::Point{b, a},
                       .route = doc::Route::Bezier};
      const std::optional<LineGeom> lg =
          line_geometry(doc::LineSpec::Connector{c}, NoAnchors{}, a, b);
      // Having no geometry is an acceptable answer to such input, but any path that does come back
      // must hold finite points only.
      if (lg) {
        for (Pt q : lg->path.points()) EXPECT_TRUE(q.is_finite());
      }
      // The results are dropped on purpose: these two calls only have to return.
      line_geometry(doc::LineSpec::Vector{a, b}, NoAnchors{}, 0, 0);
      line_geometry(doc::LineSpec::Box{a, b}, NoAnchors{}, 0, 0);
    }
  }
  // Guards against a test that passes because everything was refused. With a = b = 7, for
  // instance, the sweep is 7 and the ratio is above 1, so an open arc with a stroke source comes
  // out.
  EXPECT_GT(drawn, 0u);
}

TEST(ElementGeom, SameResultsOnEightThreads) {
  // Outlines and stroke outlines of a mix of kinds, computed on eight threads at once over the
  // same inputs, equal the single-threaded results.
  struct Input {
    Kind kind;
    std::optional<doc::Arc> arc;
    bool ring;
    double ratio;
    std::optional<LineGeom> line;
  };
  LineGeom line;
  line.path.move_to(0, 0);
  line.path.cubic_to(30, 0, 70, 40, 100, 40);
  line.cap_start = Cap::Circle;
  line.cap_end = Cap::Arrow;
  // The mix reaches different branches: the two boxes have no stroke source, Arc{30, 40} at ratio
  // 0.5 is a ring sector, Arc{10, 60} at ratio 1 is an open arc, and the line brings default caps.
  const std::vector<Input> inputs = {
      {Kind::Rect{}, {}, false, 0, {}},
      {Kind::Circle{}, doc::Arc{30, 40}, true, 0.5, {}},
      {Kind::Circle{}, doc::Arc{10, 60}, true, 1.0, {}},
      {Kind::Line{}, {}, false, 0, line},
      {Kind::Frame{}, {}, false, 0, {}},
  };
  StrokeStyle dashed;
  dashed.dash = std::vector<double>{6, 3};
  // Shares `inputs` and `dashed` by reference but only reads them, while `out` is local to the
  // call. The threads therefore have no common data that this lambda writes.
  auto run = [&] {
    std::vector<std::pair<ElementGeom, std::optional<raster::Path>>> out;
    for (int rep = 0; rep < 20; ++rep) {
      for (const Input& in : inputs) {
        ElementGeom g =
            element_geom(in.kind, {6, 6, 6, 6}, in.arc, in.ring, {}, in.line, 100, 40, in.ratio);
        // Boxes have no stroke source, so their fill is stroked instead. at(0) relies on the valid
        // 100 × 40 size, which gives each box one fill.
        const StrokeSource src = g.stroke ? *g.stroke : StrokeSource{g.fills.at(0), {}};
        // Odd rounds are dashed and even rounds solid, so both styles run on every input ten
        // times.
        std::optional<raster::Path> outline =
            stroke_outline(src, rep % 2 ? dashed : StrokeStyle{}, 3, 2);
        out.emplace_back(std::move(g), std::move(outline));
      }
    }
    return out;
  };
  const auto want = run();
  // Sized before the threads start, so the reference each thread holds to its slot stays valid and
  // no two threads write to the same one.
  std::vector<decltype(run())> got(8);
  {
    // The inner scope matters: each jthread joins when the vector is destroyed, so all results are
    // complete before they are compared.
    std::vector<std::jthread> threads;
    for (auto& slot : got) threads.emplace_back([&slot, &run] { slot = run(); });
  }
  for (const auto& g : got) EXPECT_TRUE(g == want);
}

// The fourth field stays unset; `cap` is the raw text that vector_stroke parses.
doc::VNode vnode(uint32_t i, double x, double y, std::optional<std::string> cap = std::nullopt) {
  return {i, x, y, std::nullopt, std::move(cap)};
}

// Sets only the id and the two end nodes and leaves the other fields at their defaults.
doc::VEdge vedge(uint32_t id, uint32_t a, uint32_t b) {
  doc::VEdge e;
  e.id = id;
  e.a = a;
  e.b = b;
  return e;
}

TEST(VectorStroke, ElementCapsOnlyAtTheOuterLeaves) {
  // Two chains: 1-2-3 (open) and 4-5 (open), plus a closed triangle 7-8-9.
  doc::VectorNetwork n;
  n.nodes = {vnode(1, 0, 0),           vnode(2, 10, 0, "square"),
             vnode(3, 20, 0, "arrow"), vnode(4, 0, 10),
             vnode(5, 10, 10, "dot"),  vnode(7, 0, 20),
             vnode(8, 10, 20),         vnode(9, 5, 30)};
  n.edges = {vedge(0, 1, 2), vedge(1, 2, 3), vedge(2, 4, 5),
             vedge(3, 7, 8), vedge(4, 8, 9), vedge(5, 9, 7)};
  const VectorGeom g(n);
  const ModelCaps both = std::pair{std::optional(doc::Cap::Round), std::optional(doc::Cap::Arrow)};
  const ModelCaps start_only = std::pair{std::optional(doc::Cap::Round), std::optional<doc::Cap>()};
  // Node 3 is an open end but neither the first leaf nor the last, so it keeps its own arrow in
  // every case. Node 4 has no text and takes the fallback, square. Node 5 shows its own dot as
  // Circle unless the element sets an end cap.
  struct Case {
    ModelCaps caps;
    std::vector<CapPair> want;
  } cases[] = {
      // The first leaf is 1, the last 5; node 2 (square) is the first node with cap text.
      {both, {{Cap::Round, Cap::Arrow}, {Cap::Square, Cap::Arrow}, {Cap::None, Cap::None}}},
      {start_only, {{Cap::Round, Cap::Arrow}, {Cap::Square, Cap::Circle}, {Cap::None, Cap::None}}},
      {std::nullopt,
       {{Cap::Square, Cap::Arrow}, {Cap::Square, Cap::Circle}, {Cap::None, Cap::None}}},
  };
  for (const Case& c : cases) {
    const auto got = vector_stroke(g, c.caps);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first.caps, c.want);
    // One open chain is enough to make the whole network open, although the triangle is closed.
    EXPECT_FALSE(got->second);
  }
  // Without any cap text the fallback is None; a closed network alone is closed.
  doc::VectorNetwork tri;
  tri.nodes = {vnode(7, 0, 20), vnode(8, 10, 20), vnode(9, 5, 30)};
  // Two edges over three nodes leave 7 and 9 as open ends. The start takes the element's Round;
  // the end has no cap from the element, the node or a fallback, so it is None.
  tri.edges = {vedge(3, 7, 8), vedge(4, 8, 9)};
  auto got = vector_stroke(VectorGeom(tri), start_only);
  EXPECT_EQ(got->first.caps, (std::vector<CapPair>{{Cap::Round, Cap::None}}));
  // The flag alone closes the chain, without a third edge, and both of the element's caps then
  // stop applying.
  tri.closed = true;
  got = vector_stroke(VectorGeom(tri), both);
  EXPECT_EQ(got->first.caps, (std::vector<CapPair>{{Cap::None, Cap::None}}));
  EXPECT_TRUE(got->second);
  const doc::VectorNetwork none;
  // A network without edges has no edge graph, so there is no stroke at all, whatever caps are
  // passed.
  EXPECT_FALSE(vector_stroke(VectorGeom(none), both));
}

TEST(VectorStroke, RectangleNetworkCoversLikeTheRect) {
  const double w = 60, h = 30;
  // Default radii give square corners, as the network has, so the two shapes can match pixel for
  // pixel.
  const ElementGeom rect = element_geom(Kind::Rect{}, {}, {}, false, {}, {}, w, h, 0);
  doc::VectorNetwork n;
  n.nodes = {vnode(0, 0, 0), vnode(1, w, 0), vnode(2, w, h), vnode(3, 0, h)};
  n.edges = {vedge(0, 0, 1), vedge(1, 1, 2), vedge(2, 2, 3), vedge(3, 3, 0)};
  // The pass without regions must come first, since the second pass adds one to the same network
  // and never removes it. Both have to give exactly one fill.
  for (bool region : {false, true}) {
    SCOPED_TRACE(region);
    if (region) n.regions = {doc::VRegion{{{0, true}, {1, true}, {2, true}, {3, true}}, false}};
    const ElementGeom vec = element_geom(Kind::Vector{n}, {}, {}, false, {}, {}, w, h, 0);
    ASSERT_EQ(vec.fills.size(), 1u);
    EXPECT_TRUE(vec.closed);
    // Shifting by 10 keeps the whole stroke at positive coordinates: a width of 6 reaches 3 beyond
    // the outline, so the drawing starts at 7.
    auto mask = [](const raster::Path& p) {
      return raster::testing::filled(p, 100, 60, raster::FillRule::NonZero,
                                     raster::Transform::from_translate(10, 10));
    };
    // Fills must agree exactly, whereas the strokes below may differ by one level.
    EXPECT_EQ(raster::testing::mask_diff(mask(*to_raster_path(vec.fills[0])),
                                         mask(*to_raster_path(rect.fills[0])))
                  .max,
              0);
    // The rectangle has no stroke source of its own, so its fill is used without caps, as the
    // header prescribes for an absent stroke.
    const StrokeSource rect_src{rect.fills[0], {}};
    for (StrokeStyle style : {StrokeStyle{}, StrokeStyle{.width = 6, .join = Join::Miter}}) {
      const std::optional<raster::Path> a = stroke_outline(*vec.stroke, style, style.width, 1);
      const std::optional<raster::Path> b = stroke_outline(rect_src, style, style.width, 1);
      ASSERT_TRUE(a && b);
      EXPECT_LE(raster::testing::mask_diff(mask(*a), mask(*b)).max, 1);
    }
  }
}

}  // namespace
}  // namespace pelm::geom
