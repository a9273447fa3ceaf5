#include "geom/shape/outline.h"

#include <gtest/gtest.h>

#include <thread>

#include "geom/stroke/outline.h"
#include "geom/testing/fixtures.h"

namespace pelm::geom {
namespace {

using namespace testing;

using Kind = doc::ElementKind;

ElementGeom geom_of(const Kind& kind, const ModelCaps& caps = std::nullopt,
                    const std::optional<LineGeom>& line = std::nullopt,
                    std::optional<doc::Arc> arc = std::nullopt, bool ring = false,
                    double ratio = 0) {
  return element_geom(kind, {4, 4, 4, 4}, arc, ring, caps, line, 100, 40, ratio);
}

Kind other(const char* head) {
  return Kind::Other{doc::Box<std::pair<std::string, std::string>>{std::pair{head, ""}}};
}

TEST(ElementGeom, BoxKinds) {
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
  for (const Kind& kind : {Kind(Kind::Group{}), Kind(Kind::Text{}), Kind(Kind::Svg{}),
                           Kind(Kind::Mask{}), Kind(Kind::Boolean{}), Kind(Kind::Directive{}),
                           Kind(Kind::Vector{}), other("line"), Kind(Kind::Line{})}) {
    EXPECT_EQ(geom_of(kind), ElementGeom{}) << kind.name();
  }
}

TEST(ElementGeom, Ellipses) {
  const ElementGeom full = geom_of(Kind::Circle{});
  ASSERT_EQ(full.fills.size(), 1u);
  ASSERT_TRUE(full.stroke.has_value());
  EXPECT_EQ(full.stroke->path, full.fills[0]);
  EXPECT_TRUE(full.stroke->caps.empty());
  EXPECT_TRUE(full.closed);

  // An open arc carries the element's caps, unset ones as None.
  const ModelCaps caps = std::pair{std::optional(doc::Cap::Arrow), std::optional<doc::Cap>()};
  const ElementGeom arc = geom_of(Kind::Circle{}, caps, {}, doc::Arc{0, 25}, true, 1.0);
  EXPECT_TRUE(arc.fills.empty());
  ASSERT_TRUE(arc.stroke.has_value());
  EXPECT_EQ(arc.stroke->caps, (std::vector<CapPair>{{Cap::Arrow, Cap::None}}));
  EXPECT_FALSE(arc.closed);
  // A ring of ratio 1 on a full ellipse: the outline only, closed.
  const ElementGeom ring = geom_of(Kind::Circle{}, caps, {}, std::nullopt, true, 1.0);
  EXPECT_TRUE(ring.fills.empty());
  EXPECT_TRUE(ring.closed);
  EXPECT_TRUE(ring.stroke->caps.empty());
  EXPECT_EQ(geom_of(Kind::Circle{}, {}, {}, doc::Arc{0, -5}), ElementGeom{});
}

TEST(ElementGeom, LinesTakeElementCapsOverDefaults) {
  LineGeom line;
  line.path.move_to(0, 0);
  line.path.line_to(10, 0);
  line.path.move_to(0, 5);
  line.path.line_to(10, 5);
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
    l.cap_start = c.default_start;
    const ElementGeom g = geom_of(kind, c.caps, l);
    ASSERT_TRUE(g.stroke.has_value()) << c.name;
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
        for (const Path& f : g.fills) EXPECT_LT(f.segs.size(), 64u);
        if (!g.stroke) continue;
        StrokeStyle st;
        st.dash = std::vector<double>{a, b};
        st.caps = CapPair{Cap::Arrow, Cap::Circle};
        for (double w : {a, b}) {
          drawn += stroke_outline(*g.stroke, st, w, static_cast<float>(std::fabs(b))).has_value();
        }
      }
      doc::Connector c{.from = doc::Endpoint::Point{a, b},
                       .to = doc::Endpoint::Point{b, a},
                       .route = doc::Route::Bezier};
      const std::optional<LineGeom> lg =
          line_geometry(doc::LineSpec::Connector{c}, NoAnchors{}, a, b);
      if (lg) {
        for (Pt q : lg->path.points()) EXPECT_TRUE(q.is_finite());
      }
      line_geometry(doc::LineSpec::Vector{a, b}, NoAnchors{}, 0, 0);
      line_geometry(doc::LineSpec::Box{a, b}, NoAnchors{}, 0, 0);
    }
  }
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
  const std::vector<Input> inputs = {
      {Kind::Rect{}, {}, false, 0, {}},
      {Kind::Circle{}, doc::Arc{30, 40}, true, 0.5, {}},
      {Kind::Circle{}, doc::Arc{10, 60}, true, 1.0, {}},
      {Kind::Line{}, {}, false, 0, line},
      {Kind::Frame{}, {}, false, 0, {}},
  };
  StrokeStyle dashed;
  dashed.dash = std::vector<double>{6, 3};
  auto run = [&] {
    std::vector<std::pair<ElementGeom, std::optional<raster::Path>>> out;
    for (int rep = 0; rep < 20; ++rep) {
      for (const Input& in : inputs) {
        ElementGeom g =
            element_geom(in.kind, {6, 6, 6, 6}, in.arc, in.ring, {}, in.line, 100, 40, in.ratio);
        const StrokeSource src = g.stroke ? *g.stroke : StrokeSource{g.fills.at(0), {}};
        std::optional<raster::Path> outline =
            stroke_outline(src, rep % 2 ? dashed : StrokeStyle{}, 3, 2);
        out.emplace_back(std::move(g), std::move(outline));
      }
    }
    return out;
  };
  const auto want = run();
  std::vector<decltype(run())> got(8);
  {
    std::vector<std::jthread> threads;
    for (auto& slot : got) threads.emplace_back([&slot, &run] { slot = run(); });
  }
  for (const auto& g : got) EXPECT_TRUE(g == want);
}

}  // namespace
}  // namespace pelm::geom
