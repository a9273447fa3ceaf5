#include "geom/pencil/pencil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geom/testing/fixtures.h"

namespace pelm::geom {
namespace {

using NT = NodeType;

// Samples along a polyline of corners, one every `step` units, with times `dt` apart.
Pencil draw(const std::vector<Pt>& corners, double step = 1, double zoom = 1, double dt = 8) {
  Pencil p(corners[0], 0.0, PencilParams{}, zoom);
  double t = 0;
  for (size_t i = 1; i < corners.size(); ++i) {
    Pt a = corners[i - 1], b = corners[i];
    int n = std::max(1, static_cast<int>(std::ceil((b - a).len() / step)));
    for (int k = 1; k <= n; ++k) p.push(a + (b - a) * (k / static_cast<double>(n)), t += dt);
  }
  return p;
}

std::vector<Pt> circle(Pt c, double r, double from_deg, double to_deg, int n) {
  std::vector<Pt> out;
  for (int i = 0; i <= n; ++i) {
    double a = (from_deg + (to_deg - from_deg) * i / n) * std::numbers::pi / 180;
    out.push_back(c + Pt{std::cos(a), std::sin(a)} * r);
  }
  return out;
}

TEST(PencilSampling, StepScalesWithZoomAndRestsMarkCorners) {
  Pencil z(Pt{0, 0}, 0.0, PencilParams{}, 2);
  EXPECT_FALSE(z.push({0.1, 0}, 1.0));
  EXPECT_TRUE(z.push({0.3, 0}, 2.0));
  EXPECT_FALSE(z.push({testing::NaN, 0}, 3.0));
  EXPECT_EQ(z.points.size(), 2u);

  Pencil p(Pt{0, 0}, 0.0, PencilParams{}, 1);
  p.push({1, 0}, 100);
  EXPECT_TRUE(p.corners.empty());
  p.push({1.5, 0}, 200);  // rested 200 ms within 2 px of (0, 0)
  EXPECT_EQ(p.corners, (std::vector<size_t>{0}));
  p.push({1.5, 0.5}, 400);
  EXPECT_EQ(p.corners, (std::vector<size_t>{0}));  // once
  p.push({4.5, 0.5}, 410);                         // left the circle: a new rest starts here
  p.push({5, 0.5}, 500);
  p.push({5, 1}, 600);
  EXPECT_EQ(p.corners, (std::vector<size_t>{0, 4}));
  PencilParams no_dwell;
  no_dwell.dwell = 0;
  Pencil q(Pt{0, 0}, 0.0, no_dwell, 1);
  q.push({1, 0}, 500);
  q.push({1, 1}, 1000);
  EXPECT_TRUE(q.corners.empty());
  Pencil untimed(Pt{0, 0}, std::nullopt, PencilParams{}, 1);
  untimed.push({1, 0}, std::nullopt);
  untimed.push({1, 1}, 5000);
  EXPECT_TRUE(untimed.corners.empty());
  EXPECT_EQ(untimed.preview().segs.size(), 3u);
}

TEST(PencilStrokes, ClicksLinesAndL) {
  EXPECT_FALSE(Pencil(Pt{0, 0}, 0.0, PencilParams{}, 1).finish());
  EXPECT_FALSE(draw({{0, 0}, {1.5, 0}}, 0.5).finish());
  std::optional<EditPath> line = draw({{0, 0}, {100, 0}}).finish();
  ASSERT_TRUE(line);
  ASSERT_EQ(line->subpaths[0].nodes.size(), 2u);
  for (const PathNode& n : line->subpaths[0].nodes) EXPECT_EQ(n.kind, NT::Straight);
  std::optional<EditPath> ell = draw({{0, 0}, {100, 0}, {100, 100}}).finish();
  ASSERT_TRUE(ell);
  const EditSubpath& s = ell->subpaths[0];
  ASSERT_EQ(s.nodes.size(), 3u);
  EXPECT_EQ(s.nodes[1].pos, (Pt{100, 0}));
  for (const PathNode& n : s.nodes) EXPECT_EQ(n.kind, NT::Straight);
  EXPECT_FALSE(s.closed);
}

TEST(PencilStrokes, ClosingSquaresLoopsAndTeardrops) {
  // 200 px of drawing ending 8 px from the start closes; node 0 takes the last cubic's handle.
  std::vector<Pt> arc = circle({0, 0}, 34, 0, 346.5, 200);
  std::optional<EditPath> loop = draw(arc).finish();
  ASSERT_TRUE(loop);
  const EditSubpath& l = loop->subpaths[0];
  EXPECT_TRUE(l.closed);
  for (const PathNode& n : l.nodes) EXPECT_NE(n.kind, NT::Disconnected);
  EXPECT_NE(l.nodes[0].handle_in, Pt{});
  // The same ending after 30 px stays open.
  std::optional<EditPath> short_arc = draw(circle({0, 0}, 6, 0, 280, 60), 0.5).finish();
  ASSERT_TRUE(short_arc);
  EXPECT_FALSE(short_arc->subpaths[0].closed);

  std::optional<EditPath> sq = draw({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 2}}).finish();
  ASSERT_TRUE(sq);
  const EditSubpath& s = sq->subpaths[0];
  EXPECT_TRUE(s.closed);
  ASSERT_EQ(s.nodes.size(), 4u);
  for (const PathNode& n : s.nodes) EXPECT_EQ(n.kind, NT::Straight);

  // A teardrop: one sharp corner, one run fitted by one cubic, split into two.
  // A teardrop: a sharp start and one smooth run back to it.
  std::vector<Pt> pts{{0, 0}};
  for (Pt q : circle({60, 0}, 30, 225, 495, 120)) pts.push_back(q);
  pts.push_back({0, 0});
  Pencil tp = draw(pts);
  std::optional<EditSubpath> t = fit_stroke(tp.points, {}, PencilParams{}, 1);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->closed);
  // The run starts and ends on the corner, so it never fits as one cubic: it splits at its
  // worst point and comes back as a few smooth pieces.
  EXPECT_GE(t->nodes.size(), 2u);
  EXPECT_LE(t->nodes.size(), 6u);
  EXPECT_EQ(t->nodes[0].kind, NT::Disconnected);
  for (size_t i = 1; i < t->nodes.size(); ++i) EXPECT_NE(t->nodes[i].kind, NT::Disconnected) << i;
}

TEST(PencilStrokes, RestsMakeCornersAndRestingTailsGo) {
  // A smooth arc with a 180 ms rest half-way: a corner node there.
  Pencil p = draw(circle({0, 0}, 100, 180, 270, 60), 1);
  double t = 10'000;
  size_t rest_at = p.points.size() - 1;
  p.push(p.points.back() + Pt{0.5, 0}, t += 100);
  p.push(p.points.back() + Pt{0.5, 0}, t += 100);
  ASSERT_FALSE(p.corners.empty());
  EXPECT_EQ(p.corners.back(), rest_at);
  for (Pt q : circle({0, 200}, 100, 270, 360, 60)) p.push(q + Pt{0, -100} + Pt{0, -100}, t += 8);
  std::optional<EditPath> out = p.finish();
  ASSERT_TRUE(out);
  bool corner_at_rest = false;
  for (const PathNode& n : out->subpaths[0].nodes) {
    if ((n.pos - p.points[rest_at]).len() < 1e-9)
      corner_at_rest = n.kind == NT::Disconnected || n.kind == NT::Straight;
  }
  EXPECT_TRUE(corner_at_rest);

  // Jitter after a final rest is dropped.
  std::vector<Pt> stroke;
  for (int i = 0; i <= 100; ++i) stroke.push_back({double(i), 0});
  for (int i = 0; i < 50; ++i) stroke.push_back({100 + (i % 3) * 0.5, (i % 2) * 0.9});
  std::optional<EditSubpath> s = fit_stroke(stroke, std::vector<size_t>{100}, PencilParams{}, 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->nodes.back().pos, (Pt{100, 0}));
}

TEST(PencilStrokes, BadInputStaysBounded) {
  std::vector<Pt> many;
  for (int i = 0; i < 100'000; ++i) {
    double a = i * 2 * std::numbers::pi / 100'000;
    many.push_back({std::cos(a) * 5000 + (i % 7) * 0.3, std::sin(a) * 5000});
  }
  std::vector<size_t> corners;
  for (size_t i = 1; i < many.size(); i += 997) corners.push_back(i);
  std::optional<EditSubpath> s = fit_stroke(many, corners, PencilParams{}, 1);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->closed);
  std::vector<Pt> same(100'000, Pt{3, 3});
  EXPECT_FALSE(fit_stroke(same, {}, PencilParams{}, 1));
  std::vector<Pt> huge{{0, 0}, {1e300, 0}, {1e300, 1e300}, {testing::INF, 0}, {0, 1e300}};
  (void)fit_stroke(huge, {}, PencilParams{}, testing::NaN);
  PencilParams bad{testing::NaN, testing::NaN, testing::NaN, testing::NaN};
  (void)fit_stroke(many, {}, bad, 0);
}

}  // namespace
}  // namespace pelm::geom
