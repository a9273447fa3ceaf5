/*
 * Checks `line_geometry` and `resolve` against fixed expected results for vectors, boxes and
 * connectors. The connector cases build a `doc::Connector` from plain points or from ends made by
 * `anchor`, find anchored boxes through a `Boxes` map, and read the route back with `points_of`.
 * The tests share no state, as each sets up the boxes it needs. Nearly all points are compared
 * exactly, so a change in the arithmetic of routing can fail a test even when the shape of the
 * route stays the same.
 */
#include "geom/line/line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "geom/testing/fixtures.h"

namespace pelm::geom {
namespace {

using namespace testing;

using doc::Endpoint;
using doc::Side;

// Anchors keyed by handle.
class Boxes : public Anchors {
 public:
  explicit Boxes(std::map<std::string, AnchorRect> boxes) : boxes_(std::move(boxes)) {}
  // Only handle targets are looked up. Any other kind of target, or a handle not in the map, gives
  // no box, which makes an end anchored to it unresolvable.
  std::optional<AnchorRect> rect(const doc::Target& t) const override {
    const auto* h = t.get_if<doc::Target::Handle>();
    if (!h) return std::nullopt;
    const auto it = boxes_.find(h->handle);
    return it == boxes_.end() ? std::nullopt : std::optional(it->second);
  }

 private:
  std::map<std::string, AnchorRect> boxes_;
};

// Leaving out `side` lets `resolve` pick the side from the point it faces, and leaving out `frac`
// puts the end at the middle of that side.
Endpoint anchor(const char* handle, std::optional<Side> side = {},
                std::optional<double> frac = {}) {
  return Endpoint::Anchor{.target = doc::Target::Handle{handle}, .side = side, .frac = frac};
}

std::vector<Pt> points_of(const LineGeom& g) {
  return g.path.points();
}

TEST(LineGeometry, VectorLines) {
  // The origin (7, 7) must have no effect here: a vector starts at its own (0, 0), and only
  // connector points are made relative to the origin.
  const std::optional<LineGeom> down =
      line_geometry(doc::LineSpec::Vector{.len = 100, .angle = 90}, NoAnchors{}, 7, 7);
  // ASSERT rather than EXPECT, because the lines below dereference the optional and must not run
  // when it is empty.
  ASSERT_TRUE(down.has_value());
  const std::vector<Pt> pts = points_of(*down);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0], (Pt{0, 0}));
  // The cosine of 90° in radians comes out near 6e-17 rather than 0, so x needs a tolerance, while
  // the sine rounds to exactly 1 and y can be compared exactly.
  EXPECT_NEAR(pts[1].x, 0, 1e-12);
  EXPECT_EQ(pts[1].y, 100);  // downwards on screen
  EXPECT_FALSE(down->intent_style || down->fill || down->cap_start);
  // A negative length is valid and runs backwards along the angle; only zero and non-finite
  // lengths are refused, as the loop below checks.
  EXPECT_EQ(points_of(*line_geometry(doc::LineSpec::Vector{.len = -5}, NoAnchors{}, 0, 0))[1],
            (Pt{-5, 0}));
  for (auto [len, angle] :
       {std::pair{0.0, 0.0}, {NaN, 0.0}, {INF, 0.0}, {10.0, NaN}, {10.0, INF}}) {
    EXPECT_FALSE(
        line_geometry(doc::LineSpec::Vector{.len = len, .angle = angle}, NoAnchors{}, 0, 0))
        << len << " " << angle;
  }
}

TEST(LineGeometry, BoxLines) {
  const std::optional<LineGeom> wide =
      line_geometry(doc::LineSpec::Box{100, 20}, NoAnchors{}, 0, 0);
  ASSERT_TRUE(wide.has_value());
  // The rule runs along the longer side, halfway across the shorter one: 100 × 20 gives y = 20 / 2
  // = 10.
  EXPECT_EQ(points_of(*wide), (std::vector<Pt>{{0, 10}, {100, 10}}));
  ASSERT_TRUE(wide->fill.has_value());
  EXPECT_EQ(wide->fill->bounds(), (Box{0, 0, 100, 20}));
  EXPECT_EQ(wide->fill->subpaths()[0].closed, true);

  // A zero width is still a valid box. The rule turns vertical because the height is larger, and
  // the fill is absent because the rectangle has no area.
  const std::optional<LineGeom> thin = line_geometry(doc::LineSpec::Box{0, 50}, NoAnchors{}, 0, 0);
  ASSERT_TRUE(thin.has_value());
  EXPECT_EQ(points_of(*thin), (std::vector<Pt>{{0, 0}, {0, 50}}));
  EXPECT_FALSE(thin->fill.has_value());
  for (auto [w, h] : {std::pair{-1.0, 5.0}, {NaN, 5.0}, {5.0, INF}}) {
    EXPECT_FALSE(line_geometry(doc::LineSpec::Box{w, h}, NoAnchors{}, 0, 0)) << w << " " << h;
  }
}

TEST(Resolve, AnchorsOnSides) {
  // "bad" is found in the map but has a NaN y, so it covers the rejection of a non-finite box
  // separately from that of an unknown handle.
  const Boxes boxes({{"box", {0, 0, 200, 20}}, {"bad", {0, NaN, 10, 10}}});
  // Facing (250, −40): horizontal ratio 150/200 = 0.75, vertical 50/20 = 2.5, so the top side.
  EXPECT_EQ(resolve(anchor("box"), boxes, {250, -40}), (ResolvedEnd{{100, 0}, Pt{0, -1}}));
  struct Case {
    Endpoint end;
    Pt faces;
    std::optional<ResolvedEnd> want;
  };
  // The first three cases name no side: facing (100, 500) the vertical ratio is 490/20 = 24.5
  // against 0, so the bottom wins. In the cases with a side `faces` plays no part. There, `frac`
  // 1.5 clamps to 1 and gives x = 200, NaN falls back to 0.5 and gives x = 100, and 0.25 of the
  // height 20 gives y = 5. The centre and the corners lie on no single side, so they carry no
  // direction.
  const Case cases[] = {
      {anchor("box"), {300, 10}, ResolvedEnd{{200, 10}, Pt{1, 0}}},
      {anchor("box"), {-300, 10}, ResolvedEnd{{0, 10}, Pt{-1, 0}}},
      {anchor("box"), {100, 500}, ResolvedEnd{{100, 20}, Pt{0, 1}}},
      {anchor("box", Side::Top, 1.5), {}, ResolvedEnd{{200, 0}, Pt{0, -1}}},
      {anchor("box", Side::Bottom, NaN), {}, ResolvedEnd{{100, 20}, Pt{0, 1}}},
      {anchor("box", Side::Left, 0.25), {}, ResolvedEnd{{0, 5}, Pt{-1, 0}}},
      {anchor("box", Side::Center), {}, ResolvedEnd{{100, 10}, std::nullopt}},
      {anchor("box", Side::BottomRight), {}, ResolvedEnd{{200, 20}, std::nullopt}},
      {anchor("box", Side::TopRight), {}, ResolvedEnd{{200, 0}, std::nullopt}},
      {anchor("missing"), {}, std::nullopt},
      {anchor("bad"), {}, std::nullopt},
      {Endpoint::Point{3, 4}, {}, ResolvedEnd{{3, 4}, std::nullopt}},
      {Endpoint::Point{NaN, 4}, {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.end, boxes, c.faces), c.want);
}

TEST(LineGeometry, ConnectorRoutes) {
  const Boxes boxes({{"a", {0, 0, 100, 50}}, {"b", {300, 200, 100, 50}}});
  // Route and intent stay unset unless a case passes them, so the same helper covers both the
  // defaults and the explicit choices.
  auto connect = [&](Endpoint from, Endpoint to, std::optional<doc::Route> route = {},
                     std::optional<doc::Intent> intent = {}, Pt origin = {}) {
    doc::Connector c{
        .from = std::move(from), .to = std::move(to), .route = route, .intent = intent};
    return line_geometry(doc::LineSpec::Connector{c}, boxes, origin.x, origin.y);
  };
  // Two points without route or intent: straight, relative to the origin.
  const auto straight = connect(Endpoint::Point{10, 10}, Endpoint::Point{50, 30}, {}, {}, {10, 10});
  ASSERT_TRUE(straight.has_value());
  EXPECT_EQ(points_of(*straight), (std::vector<Pt>{{0, 0}, {40, 20}}));
  EXPECT_FALSE(straight->intent_style || straight->cap_start || straight->fill);

  // An anchored end turns it into an elbow leaving the right side horizontally.
  const auto elbow = connect(anchor("a"), Endpoint::Point{400, 60});
  ASSERT_TRUE(elbow.has_value());
  // From the centre (50, 25) of "a" the ratios are 350/100 = 3.5 across and 35/50 = 0.7 down, so
  // the right side is taken.
  EXPECT_EQ(points_of(*elbow), (std::vector<Pt>{{100, 25}, {400, 25}, {400, 60}}));
  // Facing a point far below, the anchor takes the bottom side and leaves vertically.
  const auto down = connect(anchor("a"), Endpoint::Point{400, 300});
  // Here the ratios are 3.5 across and 275/50 = 5.5 down, so the same box is left from its bottom
  // side and the corner keeps x = 50.
  EXPECT_EQ(points_of(*down), (std::vector<Pt>{{50, 50}, {50, 300}, {400, 300}}));

  // Ends aligned horizontally: the elbow's corner repeats an end and drops out.
  const auto flat = connect(Endpoint::Point{0, 5}, Endpoint::Point{80, 5}, doc::Route::Elbow);
  EXPECT_EQ(points_of(*flat).size(), 2u);

  // The two-corner elbow splits the longer extent in the middle: 100 across against 40 down turns
  // at x = 50, while 10 against 40 in the next case turns at y = 20.
  const auto two = connect(Endpoint::Point{0, 0}, Endpoint::Point{100, 40}, doc::Route::Elbow2);
  EXPECT_EQ(points_of(*two), (std::vector<Pt>{{0, 0}, {50, 0}, {50, 40}, {100, 40}}));
  const auto tall = connect(Endpoint::Point{0, 0}, Endpoint::Point{10, 40}, doc::Route::Elbow2);
  EXPECT_EQ(points_of(*tall), (std::vector<Pt>{{0, 0}, {0, 20}, {10, 20}, {10, 40}}));

  // Bézier: 17 points; with both ends on right sides both handles point to +x.
  const auto curve =
      connect(anchor("a", Side::Right), anchor("b", Side::Right), doc::Route::Bezier);
  ASSERT_TRUE(curve.has_value());
  const std::vector<Pt> pts = points_of(*curve);
  ASSERT_EQ(pts.size(), 17u);
  EXPECT_EQ(pts.front(), (Pt{100, 25}));
  EXPECT_EQ(pts.back(), (Pt{400, 225}));
  EXPECT_GT(pts[1].x, 100);
  // The last handle lies to the right of "b", so the curve overshoots x = 400 and comes back to
  // its end from outside the box.
  EXPECT_GT(pts[15].x, 400);

  // Intents: default route, stroke and caps.
  const auto flow = connect(Endpoint::Point{0, 0}, Endpoint::Point{100, 40}, {}, doc::Intent::Flow);
  EXPECT_EQ(points_of(*flow).size(), 3u);
  EXPECT_EQ(flow->intent_style, (IntentStyle{2.0, {0x1F, 0x29, 0x37}}));
  // A present `Cap::None` differs from an absent one: it says that the line has default caps, and
  // only then is `cap_end` used. The annotation below has no default caps at all.
  EXPECT_EQ(flow->cap_start, Cap::None);
  EXPECT_EQ(flow->cap_end, Cap::Arrow);
  const auto dep =
      connect(Endpoint::Point{0, 0}, Endpoint::Point{100, 40}, {}, doc::Intent::Dependency);
  EXPECT_EQ(dep->intent_style, (IntentStyle{1.0, {0x9C, 0xA3, 0xAF}}));
  const auto note =
      connect(Endpoint::Point{0, 0}, Endpoint::Point{100, 40}, {}, doc::Intent::Annotation);
  EXPECT_EQ(points_of(*note).size(), 2u);
  EXPECT_EQ(note->intent_style, (IntentStyle{0.5, {0x9C, 0xA3, 0xAF}}));
  EXPECT_FALSE(note->cap_start.has_value());
}

TEST(LineGeometry, ConnectorFailures) {
  const Boxes boxes({{"a", {0, 0, 100, 50}}, {"huge", {0, 0, 1e308, 1e308}}});
  // `anchors` is a parameter so that the same end can be tried with and without a known box. The
  // route is fixed to the two-corner elbow because it needs a midpoint, on which the overflow case
  // below depends.
  auto connect = [&](Endpoint from, Endpoint to, const Anchors& anchors, Pt origin = {}) {
    doc::Connector c{.from = std::move(from), .to = std::move(to), .route = doc::Route::Elbow2};
    return line_geometry(doc::LineSpec::Connector{c}, anchors, origin.x, origin.y);
  };
  EXPECT_FALSE(connect(anchor("a"), Endpoint::Point{400, 300}, NoAnchors{}));
  EXPECT_FALSE(connect(anchor("gone"), Endpoint::Point{400, 300}, boxes));
  EXPECT_FALSE(connect(Endpoint::Point{5, 5}, Endpoint::Point{5, 5}, boxes));  // all coincide
  EXPECT_FALSE(connect(Endpoint::Point{0, 0}, Endpoint::Point{1, 1}, boxes, {NaN, 0}));
  EXPECT_FALSE(connect(Endpoint::Point{0, 0}, Endpoint::Point{INF, 1}, boxes));
  // A midpoint that overflows is not a route.
  EXPECT_FALSE(connect(Endpoint::Point{1e308, 0}, Endpoint::Point{1.7e308, 1}, boxes));
}

}  // namespace
}  // namespace pelm::geom
