/*
 * Checks arcs from the single point up to whole ellipse outlines. The first tests pin point and
 * push_arc, whose results later serve as known ground: exact axis points, the number of cubics,
 * and the inputs that append nothing. The remaining tests run circle_geometry over sweeps, starts,
 * sizes and ring ratios, comparing whole results where two inputs must mean the same and otherwise
 * looking at segments, subpaths and signed areas.
 */
#include "geom/shape/arc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/path/cubic.h"
#include "geom/testing/fixtures.h"

namespace pelm::geom {
namespace {

using namespace testing;

// Keeps the last of the path's points, which for a path ending in a cubic is that cubic's end
// point; an empty path gives (0, 0).
Pt last_point(const Path& p) {
  Pt last{};
  for (Pt q : p.points()) last = q;
  return last;
}

TEST(ArcPoint, ExactOnTheAxes) {
  EXPECT_EQ(point(50, 50, 50, 20, 0), (Pt{100, 50}));
  EXPECT_EQ(point(50, 50, 50, 20, 90), (Pt{50, 30}));  // up on screen
  EXPECT_EQ(point(50, 50, 50, 20, -90), (Pt{50, 70}));
  // 540 reduces to 180, the leftmost point: x = 50 − 50 = 0.
  EXPECT_EQ(point(50, 50, 50, 20, 540), (Pt{0, 50}));
  const Pt p = point(0, 0, 1, 1, 45);
  EXPECT_NEAR(p.x, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(p.y, -std::sqrt(0.5), 1e-15);
}

TEST(PushArc, PiecesPerQuarterTurn) {
  struct Case {
    double start, end;
    size_t cubics;
  };
  // The piece count is the span over 90, rounded up: 91 needs two, and a span of 0 still gets one.
  // The last case sits exactly on the limit of 4,096 quarter turns, which is still accepted.
  const Case cases[] = {{0, 90, 1}, {0, 91, 2}, {0, -360, 4}, {30, 30, 1}, {0, 4096 * 90, 4096}};
  for (const Case& c : cases) {
    Path p;
    push_arc(p, true, 0, 0, 10, 10, c.start, c.end);
    // The extra segment is the move that move_first asks for.
    ASSERT_EQ(p.segs.size(), c.cubics + 1) << c.end;
    const Pt want = point(0, 0, 10, 10, c.end);
    EXPECT_NEAR(last_point(p).x, want.x, 1e-9);
    EXPECT_NEAR(last_point(p).y, want.y, 1e-9);
  }
  // A quarter arc stays on the circle within the usual cubic error.
  Path q;
  push_arc(q, true, 0, 0, 100, 100, 0, 90);
  // The cubic segment stores no start point, so the arc's start (100, 0) is supplied by hand.
  const Cubic c{{100, 0},
                std::get<Seg::Cubic>(q.segs[1].v).c1,
                std::get<Seg::Cubic>(q.segs[1].v).c2,
                std::get<Seg::Cubic>(q.segs[1].v).to};
  for (int i = 0; i <= 16; ++i) EXPECT_NEAR(c.at(i / 16.0).len(), 100, 0.03);

  // Non-finite angles and runaway spans append nothing.
  for (auto [a, b] :
       {std::pair{NaN, 90.0}, {0.0, INF}, {-INF, 0.0}, {0.0, 4097.0 * 90}, {0, 1e300}}) {
    Path none;
    push_arc(none, true, 0, 0, 10, 10, a, b);
    // Not even the move may appear, since push_arc checks the angles and the span before it
    // writes.
    EXPECT_TRUE(none.segs.empty()) << a << " " << b;
  }
}

TEST(CircleGeometry, SweepsStartsAndRings) {
  // Sweep 25 from 0 ends at −90 degrees: the bottom centre.
  const std::optional<CircleGeom> pie = circle_geometry(doc::Arc{0, 25}, false, 100, 100, 0);
  ASSERT_TRUE(pie.has_value());
  EXPECT_FALSE(pie->open);
  ASSERT_TRUE(pie->fill.has_value());
  EXPECT_EQ(pie->stroke.segs[0], Seg(Seg::Move{{50, 50}}));
  EXPECT_EQ(pie->stroke.segs[1], Seg(Seg::Line{{100, 50}}));
  // The end angle is 0 − 3.6 · 25 = −90, an exact axis direction, so plain equality holds without
  // a tolerance.
  EXPECT_EQ(std::get<Seg::Cubic>(pie->stroke.segs[2].v).to, (Pt{50, 100}));

  // Start 725 acts as 5.
  EXPECT_EQ(circle_geometry(doc::Arc{725, 25}, false, 100, 100, 0),
            circle_geometry(doc::Arc{5, 25}, false, 100, 100, 0));
  // −355 leaves −355 after fmod and becomes 5 when 360 is added, so both paths are built from
  // identical numbers.
  EXPECT_EQ(circle_geometry(doc::Arc{-355, 25}, false, 100, 100, 0),
            circle_geometry(doc::Arc{5, 25}, false, 100, 100, 0));
  // Sweep −5 gives none; NaN is a full ellipse, like no arc at all; NaN start counts as 0.
  EXPECT_FALSE(circle_geometry(doc::Arc{0, -5}, false, 100, 100, 0).has_value());
  EXPECT_FALSE(circle_geometry(doc::Arc{0, 0}, false, 100, 100, 0).has_value());
  const std::optional<CircleGeom> full = circle_geometry(std::nullopt, false, 100, 100, 0);
  EXPECT_EQ(circle_geometry(doc::Arc{0, NaN}, false, 100, 100, 0), full);
  EXPECT_EQ(circle_geometry(doc::Arc{0, 150}, false, 100, 100, 0), full);
  EXPECT_EQ(circle_geometry(doc::Arc{NaN, 25}, false, 100, 100, 0), pie);
  for (double bad : {0.0, -1.0, NaN, INF}) {
    EXPECT_FALSE(circle_geometry(std::nullopt, false, bad, 100, 0).has_value());
  }
}

TEST(CircleGeometry, RingRatios) {
  struct Case {
    const char* name;
    std::optional<doc::Arc> arc;
    bool ring;
    double ratio;
    bool has_fill, open;
    size_t subpaths;
  };
  const Case cases[] = {
      {"ratio 1 on a full circle: the outline only", std::nullopt, true, 1.0, false, false, 1},
      {"ratio 1 on a quarter: an open arc", doc::Arc{0, 25}, true, 1.0, false, true, 1},
      {"ratio 0.5: a ring with its hole", std::nullopt, true, 0.5, true, false, 2},
      {"ratio 0.5 on a quarter: a ring sector", doc::Arc{0, 25}, true, 0.5, true, false, 1},
      {"ratio NaN counts as 0", std::nullopt, true, NaN, true, false, 1},
      {"ratio absent", std::nullopt, false, 0.5, true, false, 1},
      {"ratio negative", doc::Arc{0, 25}, true, -2, true, false, 1},
      {"ratio infinite: no ring", std::nullopt, true, INF, true, false, 1},
  };
  for (const Case& c : cases) {
    const std::optional<CircleGeom> g = circle_geometry(c.arc, c.ring, 100, 60, c.ratio);
    ASSERT_TRUE(g.has_value()) << c.name;
    EXPECT_EQ(g->fill.has_value(), c.has_fill) << c.name;
    EXPECT_EQ(g->open, c.open) << c.name;
    // A full ring holds two separate ellipses, while a ring sector joins its outer and inner arcs
    // into a single loop.
    EXPECT_EQ(g->stroke.subpaths().size(), c.subpaths) << c.name;
    if (g->fill) {
      EXPECT_EQ(*g->fill, g->stroke) << c.name;
    }
  }
  // The ring's inner ellipse runs against the outer one, so non-zero filling leaves the hole.
  const std::optional<CircleGeom> ring = circle_geometry(std::nullopt, true, 100, 100, 0.5);
  const std::vector<Subpath> subs = ring->stroke.subpaths();
  // Shoelace sum over the flattened subpath. With y growing downwards a positive result means
  // clockwise on screen. The modulo pairs the last point with the first, so the loop counts as
  // closed.
  auto signed_area = [](const Subpath& sp) {
    Path p;
    sp.push_into(p);
    const std::vector<Pt> pts = p.flatten(0.01)[0].points;
    double a = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const Pt u = pts[i], v = pts[(i + 1) % pts.size()];
      a += u.x * v.y - v.x * u.y;
    }
    return a / 2;
  };
  // The radii are 50 and 25, so the areas are 2500π and 625π, with opposite signs for opposite
  // directions. The tolerance of 5 leaves room for flattening.
  EXPECT_NEAR(signed_area(subs[0]), M_PI * 2500, 5);
  EXPECT_NEAR(signed_area(subs[1]), -M_PI * 625, 5);
}

}  // namespace
}  // namespace pelm::geom
