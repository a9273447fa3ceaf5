/*
 * Checks how element payloads become an ordered list of paints, how a transform sets the
 * flattening tolerance, and which vector networks count as heavy. Small builders make layers and
 * payloads with just the fields a case needs; the tests pass them to `element_paths` and read back
 * the recipes of the resulting shapes. A `Log` goes into every such call, because skipped or
 * simplified layers are reported there and not in the paints.
 */
#include "engine/paths/element_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "doc/delta/payload.h"
#include "engine/log/log.h"
#include "engine/paths/path_shape.h"

namespace pelm::engine {
namespace {

using doc::delta::ElementPayload;
using K = doc::ElementKindCases;
using P = doc::PaintCases;

doc::Paint solid(uint8_t r, uint8_t g, uint8_t b) {
  return P::Solid{doc::ColorSpecCases::Hex{doc::Color{r, g, b, 255}}, std::nullopt};
}

doc::FillLayer fill(doc::Paint p, bool off = false) {
  doc::FillLayer f;
  f.paint = std::move(p);
  f.off = off;
  return f;
}

doc::StrokeLayer stroke(double width, std::optional<doc::StrokePos> pos = std::nullopt) {
  doc::StrokeLayer s;
  s.paint = solid(0, 0, 0);
  s.width = doc::StrokeWidthCases::Uniform{doc::Bound<double>{width}};
  s.pos = pos;
  return s;
}

// A 100 × 50 ellipse, a ring when `ratio` is set, an open arc when `sweep` is.
ElementPayload ellipse(std::optional<double> ratio = 0.5, std::optional<double> sweep = {}) {
  ElementPayload p{.kind = K::Circle{}};
  p.rect = {0, 0, 100, 50};
  p.ratio = ratio;
  // The arc starts at 0 and is set only with a sweep, so the default payload stays a closed ring.
  if (sweep) p.arc = doc::Arc{0, *sweep};
  return p;
}

// `std::get` throws when the shape holds a fill, so paints in an unexpected order fail the test
// instead of being misread. The paint must have a shape.
const StrokeRecipe& stroke_recipe(const PathPaint& p) {
  return std::get<StrokeRecipe>(p.shape->recipe());
}

TEST(ToleranceFor, KeepsAboutThreeHundredthsOfACanvasUnit) {
  struct Case {
    std::array<double, 6> m;
    double want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The wanted values fit 0.03 divided by the square root of the determinant, kept between 1e-6
  // and 1000. For {4, 0, 0, 1} that is 0.03 / 2 = 0.015; a scale of 1e-6 would give 30000 and is
  // held at 1000, while 1e9 would give 3e-11 and is raised to 1e-6. A zero, NaN or overflowing
  // scale falls back to 0.03.
  const Case cases[] = {
      {{1, 0, 0, 1, 5, 5}, 0.03},   {{0, 0, 0, 0, 0, 0}, 0.03},   {{1000, 0, 0, 1000, 0, 0}, 3e-5},
      {{1e-6, 0, 0, 1e-6, 0, 0}, 1000}, {{nan, 0, 0, 1, 0, 0}, 0.03}, {{4, 0, 0, 1, 0, 0}, 0.015},
      {{1e300, 0, 0, 1e300, 0, 0}, 0.03},  // the scale overflows: not finite
      {{1e9, 0, 0, 1e9, 0, 0}, 1e-6},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(tolerance_for(c.m), c.want) << c.m[0];
}

TEST(ElementPaths, EllipseFillsThenStrokesWithRingWidths) {
  Log log;
  ElementPayload p = ellipse();
  p.fills = {fill(solid(255, 0, 0)), fill(solid(0, 255, 0), true)};
  p.strokes = {stroke(4, doc::StrokePos::Outside), stroke(0), stroke(2)};
  auto look = element_paths(p, log);
  ASSERT_TRUE(look);
  ASSERT_EQ(look->paints.size(), 3u);  // one fill (the other is off), two strokes (width 0 none)
  EXPECT_EQ(look->paints[0].color, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_TRUE(std::holds_alternative<FillRecipe>(look->paints[0].shape->recipe()));
  // The outside stroke is recorded at twice its layer's width, 2 × 4 = 8, while the stroke without
  // a position keeps its width of 2.
  EXPECT_EQ(stroke_recipe(look->paints[1]).width, 8);
  EXPECT_EQ(stroke_recipe(look->paints[1]).pos, 2);
  EXPECT_EQ(stroke_recipe(look->paints[2]).width, 2);
  EXPECT_EQ(stroke_recipe(look->paints[2]).pos, 0);
  EXPECT_TRUE(log.entries().empty());

  // On an open arc the outside stroke is a plain one of the layer's width.
  ElementPayload arc = ellipse(1.0, 25);  // ratio 1 with a sweep: the bare open arc
  arc.strokes = {stroke(4, doc::StrokePos::Outside)};
  auto arc_look = element_paths(arc, log);
  ASSERT_TRUE(arc_look);
  ASSERT_EQ(arc_look->paints.size(), 1u);
  EXPECT_EQ(stroke_recipe(arc_look->paints[0]).width, 4);
  EXPECT_EQ(stroke_recipe(arc_look->paints[0]).pos, 0);
}

TEST(ElementPaths, LensesEffectsAndSkippedLayers) {
  Log log;
  ElementPayload p = ellipse();
  // The blur of 8 becomes a sigma of 4 and the zero blur gives no paint, so these three fills
  // yield two paints.
  p.fills = {fill(P::Glass{}), fill(P::BackgroundBlur{8}), fill(P::BackgroundBlur{0})};
  doc::StrokeLayer per_side = stroke(1);
  per_side.width = doc::StrokeWidthCases::PerSide{};
  doc::StrokeLayer blended = stroke(1);
  blended.blend = doc::BlendMode::Multiply;
  // Two layers with the same unsupported width check that the message is logged once; neither
  // gives a paint. The blended layer is still drawn and becomes the third paint.
  p.strokes = {per_side, per_side, blended};
  auto look = element_paths(p, log);
  ASSERT_TRUE(look);
  ASSERT_EQ(look->paints.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<PathPaint::Lens>(look->paints[0].kind));
  ASSERT_TRUE(std::holds_alternative<PathPaint::Blur>(look->paints[1].kind));
  EXPECT_EQ(std::get<PathPaint::Blur>(look->paints[1].kind).sigma, 4);
  EXPECT_TRUE(std::holds_alternative<PathPaint::Plain>(look->paints[2].kind));
  EXPECT_TRUE(log.seen("per-side stroke widths on a non-box shape: skipped"));
  EXPECT_TRUE(log.seen("per-layer blend(...) on strokes is not rendered yet: drawn as normal"));
  int per_side_lines = 0;
  for (const std::string& e : log.entries())
    per_side_lines += e == "per-side stroke widths on a non-box shape: skipped";
  EXPECT_EQ(per_side_lines, 1);
}

doc::VectorNetwork square_network() {
  doc::VectorNetwork n;
  n.nodes = {{0, 0, 0}, {1, 10, 0}, {2, 10, 10}, {3, 0, 10}};
  // The modulo closes the square: edge 3 runs from node 3 back to node 0.
  for (uint32_t i = 0; i < 4; ++i) n.edges.push_back(doc::VEdge{i, i, (i + 1) % 4});
  n.regions = {doc::VRegion{{{0, true}, {1, true}, {2, true}, {3, true}}, false}};
  return n;
}

TEST(ElementPaths, VectorRegionsThatNameNoRegionAreSkippedOnce) {
  Log log;
  doc::VectorNetwork n = square_network();
  // Region numbers start at 1 here, so with one region only 1 matches. Both 0 and 7 are out of
  // range, and the second 7 must not log again.
  n.region_fills = {{0, {fill(solid(1, 2, 3))}}, {1, {fill(solid(4, 5, 6))}},
                    {7, {fill(solid(1, 2, 3))}}, {7, {fill(solid(1, 2, 3))}}};
  ElementPayload p{.kind = K::Vector{n}};
  p.rect = {0, 0, 10, 10};
  p.fills = {fill(solid(9, 9, 9), true)};  // all off: no fill shape
  p.strokes = {stroke(1)};
  auto look = element_paths(p, log);
  ASSERT_TRUE(look);
  ASSERT_EQ(look->paints.size(), 2u);  // region 1, then the stroke
  // A red of 4 / 255 identifies the fill given for region 1, as the other region fills have a red
  // of 1.
  EXPECT_FLOAT_EQ(look->paints[0].color[0], 4 / 255.0f);
  EXPECT_TRUE(std::holds_alternative<StrokeRecipe>(look->paints[1].shape->recipe()));
  EXPECT_EQ(log.entries(), (std::deque<std::string>{"vector vr(r0) names no region: skipped",
                                                    "vector vr(r7) names no region: skipped"}));
}

TEST(ElementPaths, LineDrawsItsIntentStrokeWhenNoLayerIsOn) {
  Log log;
  doc::Connector c{.from = doc::EndpointCases::Point{0, 0}, .to = doc::EndpointCases::Point{50, 0},
                   .intent = doc::Intent::Flow};
  ElementPayload p{.kind = K::Line{doc::LineSpec{doc::LineSpecCases::Connector{c}}}};
  p.rect = {0, 0, 50, 1};
  // The only layer is off, so the one paint expected below has to come from the connector's
  // intent.
  doc::StrokeLayer off = stroke(3);
  off.off = true;
  p.strokes = {off};
  auto look = element_paths(p, log);
  ASSERT_TRUE(look);
  ASSERT_EQ(look->paints.size(), 1u);
  EXPECT_EQ(look->paints[0].color[3], 1.0f);
  EXPECT_GT(stroke_recipe(look->paints[0]).width, 0);
  // Without intent and with every layer off, nothing is drawn.
  c.intent.reset();
  p.kind = K::Line{doc::LineSpec{doc::LineSpecCases::Connector{c}}};
  EXPECT_FALSE(element_paths(p, log));
  // Other kinds have no path look.
  EXPECT_FALSE(element_paths(ElementPayload{.kind = K::Rect{}}, log));
}

TEST(HeavyNetwork, SizeAndRegionTests) {
  doc::VectorNetwork big;
  big.nodes.resize(10001);
  big.edges.resize(10000);
  EXPECT_TRUE(heavy_network(big));  // counted, nothing built
  // 32 edges with a hole: never heavy by the region test.
  doc::VectorNetwork n;
  for (uint32_t i = 0; i < 32; ++i) {
    // Indices 16 to 31 go round the circle a second time at radius 50, so node 16 lies in the same
    // direction as node 0.
    double a = 6.283185307179586 * i / 16, r = i < 16 ? 100 : 50;
    n.nodes.push_back({i, r * std::cos(a), r * std::sin(a)});
  }
  for (uint32_t i = 0; i < 16; ++i) n.edges.push_back({i, i, (i + 1) % 16});
  // The modulo is taken before the offset, so the last inner edge runs from 31 back to 16 and the
  // two rings stay separate.
  for (uint32_t i = 0; i < 16; ++i) n.edges.push_back({16 + i, 16 + i, 16 + (i + 1) % 16});
  doc::VRegion outer, hole;
  for (uint32_t i = 0; i < 16; ++i) outer.edges.push_back({i, true});
  for (uint32_t i = 0; i < 16; ++i) hole.edges.push_back({16 + i, true});
  hole.hole = true;
  n.regions = {outer, hole};
  EXPECT_FALSE(heavy_network(n));
  // The same rings as 3,000 curved edges each: past 2,048 points.
  doc::VectorNetwork fine;
  // Two rings of 1500 points make 3000 in all, which passes 2,048 only when both rings are
  // counted.
  const uint32_t k = 1500;
  for (uint32_t i = 0; i < 2 * k; ++i) {
    double a = 6.283185307179586 * (i % k) / k, r = i < k ? 100 : 50;
    fine.nodes.push_back({i, r * std::cos(a), r * std::sin(a)});
  }
  doc::VRegion o2, h2;
  for (uint32_t i = 0; i < k; ++i) {
    fine.edges.push_back({i, i, (i + 1) % k});
    o2.edges.push_back({i, true});
  }
  for (uint32_t i = 0; i < k; ++i) {
    fine.edges.push_back({k + i, k + i, k + (i + 1) % k});
    h2.edges.push_back({k + i, true});
  }
  h2.hole = true;
  fine.regions = {o2, h2};
  EXPECT_TRUE(heavy_network(fine));
  fine.regions[1].hole = false;  // no outer region with holes: not heavy
  EXPECT_FALSE(heavy_network(fine));
}

}  // namespace
}  // namespace pelm::engine
