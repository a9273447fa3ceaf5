/*
 * Checks how plan_caps divides caps between the stroker and filled shapes, then tests trim_end and
 * push_circle on their own. The plan tests feed in small paths with cap pairs and compare the
 * trimmed path, the shapes and the cap left for the stroker. Apart from the invalid widths they
 * all use width 2, so each size in the header's multiples doubles: an arrow trims 4, its head is 8
 * long and 4 to each side, and a round cap has radius 1.
 */
#include "geom/stroke/cap_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/testing/fixtures.h"

namespace pelm::geom {
namespace {

using namespace testing;

StrokeStyle style() {
  return StrokeStyle{};
}

// The line stops at 100 - 2 * 2 = 96 while the head's base lies at 100 - 4 * 2 = 92, so line and
// head overlap by 4 and no gap can show between them.
TEST(PlanCaps, ArrowEndTrimsTheLineAndAddsTheHead) {
  const CapPlan plan = plan_caps({line({0, 0}, {100, 0}), {{Cap::None, Cap::Arrow}}}, style(), 2);
  EXPECT_EQ(plan.line_cap, Cap::None);
  EXPECT_EQ(plan.path, line({0, 0}, {96, 0}));
  ASSERT_EQ(plan.shapes.subpaths().size(), 1u);
  const std::vector<Pt> head = plan.shapes.points();
  ASSERT_EQ(head.size(), 3u);
  EXPECT_EQ(head[0], (Pt{100, 0}));
  // Both base corners, in the order that winds like the stroker's outlines.
  EXPECT_EQ(head[1], (Pt{92, -4}));
  EXPECT_EQ(head[2], (Pt{92, 4}));
  EXPECT_FALSE(plan.shapes.even_odd);
}

// The trim of 4 is longer than the line of 3, so the floor applies and 5 % of 3 = 0.15 remains.
// The tolerance allows for rounding in that product.
TEST(PlanCaps, ShortLineKeepsFivePercent) {
  const CapPlan plan = plan_caps({line({0, 0}, {3, 0}), {{Cap::None, Cap::Arrow}}}, style(), 2);
  const std::vector<Pt> pts = plan.path.points();
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_NEAR(pts[1].x, 0.15, 1e-12);
  // An arrow at the start trims from the start.
  const CapPlan start = plan_caps({line({0, 0}, {100, 0}), {{Cap::Arrow, Cap::None}}}, style(), 2);
  EXPECT_EQ(start.path, line({4, 0}, {100, 0}));
  EXPECT_EQ(start.shapes.points()[0], (Pt{0, 0}));
}

TEST(PlanCaps, WhoDrawsWhichCap) {
  // Two open subpaths give four ends, so the shape counts below show whether a rule reached both
  // subpaths or just the first.
  Path two = line({0, 0}, {10, 0});
  two.push_path(line({0, 10}, {10, 10}));
  struct Case {
    const char* name;
    std::vector<CapPair> caps;
    StrokeStyle style;
    Cap line_cap;
    size_t shapes;
    bool unchanged;
  };
  StrokeStyle dashed;
  dashed.dash = std::vector<double>{4, 2};
  dashed.dashcap = Cap::Square;
  StrokeStyle styled;
  styled.caps = CapPair{Cap::Arrow, Cap::Arrow};
  StrokeStyle dashed_start;
  dashed_start.dash = std::vector<double>{4, 2};
  dashed_start.caps = CapPair{Cap::Round, Cap::Arrow};
  // Each count is the number of ends whose cap the stroker does not draw. With square dash ends,
  // the two None ends add nothing and the two Round ends become shapes. In the last row the
  // stroker takes the start cap Round, which leaves the two arrow ends.
  const Case cases[] = {
      {"uniform round goes to the stroker",
       {{Cap::Round, Cap::Round}, {Cap::Round, Cap::Round}},
       {},
       Cap::Round,
       0,
       true},
      {"mixed plain caps become shapes",
       {{Cap::Round, Cap::Square}, {Cap::Round, Cap::Square}},
       {},
       Cap::None,
       4,
       false},
      {"missing pairs are None", {{Cap::Square, Cap::Square}}, {}, Cap::None, 2, false},
      {"no pairs at all: plain butt ends", {}, {}, Cap::None, 0, true},
      // None draws nothing of its own; the stroker's square dash ends stand in for it.
      {"the dash cap wins",
       {{Cap::None, Cap::Round}, {Cap::None, Cap::Round}},
       dashed,
       Cap::Square,
       2,
       false},
      {"the style's caps apply to every open subpath",
       {{Cap::None, Cap::None}},
       styled,
       Cap::None,
       2 * 2,
       false},
      {"a dashed stroke without dash cap takes the start cap",
       {},
       dashed_start,
       Cap::Round,
       2,
       false},
  };
  for (const Case& c : cases) {
    const CapPlan plan = plan_caps({two, c.caps}, c.style, 2);
    EXPECT_EQ(plan.line_cap, c.line_cap) << c.name;
    EXPECT_EQ(plan.shapes.subpaths().size(), c.shapes) << c.name;
    // A false flag makes no claim about the path, it just skips this comparison; trimmed
    // coordinates are checked in the arrow tests.
    if (c.unchanged) {
      EXPECT_EQ(plan.path, two) << c.name;
    }
  }
}

TEST(PlanCaps, DotAndSquareGeometry) {
  const CapPlan plan = plan_caps({line({0, 0}, {10, 0}), {{Cap::Round, Cap::Square}}}, style(), 2);
  EXPECT_EQ(plan.line_cap, Cap::None);
  const std::vector<Subpath> shapes = plan.shapes.subpaths();
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].start, (Pt{1, 0}));  // a circle of radius 0.5w at the start
  EXPECT_EQ(shapes[0].edges.size(), 4u);
  // The circle reaches 1 left of x = 0 and the square 0.5 * 2 = 1 right of x = 10; both span y
  // from -1 to 1.
  EXPECT_EQ(plan.shapes.bounds(), (Box{-1, -1, 11, 1}));
}

// Both subpaths ask for caps that would normally become shapes, so an empty result comes from the
// geometry alone: the first has no ends, the second no direction to point a cap in.
TEST(PlanCaps, ClosedAndDirectionlessSubpathsGetNoShapes) {
  Path p = line({0, 0}, {10, 0});
  p.line_to(10, 10);
  p.close();
  p.move_to(5, 5);
  p.line_to(5, 5);  // all points coincide: no direction
  const CapPlan plan =
      plan_caps({p, {{Cap::Arrow, Cap::Arrow}, {Cap::Arrow, Cap::Circle}}}, style(), 2);
  EXPECT_TRUE(plan.shapes.segs.empty());
  EXPECT_EQ(plan.path.subpaths(), p.subpaths());
}

// The start arrow would trim 4 at width 2, so comparing the path shows that trimming is skipped
// along with the shapes.
TEST(PlanCaps, NoShapesForAWidthThatDrawsNothing) {
  for (double w : {0.0, -2.0, NaN, std::numeric_limits<double>::infinity()}) {
    const CapPlan plan =
        plan_caps({line({0, 0}, {100, 0}), {{Cap::Arrow, Cap::Circle}}}, style(), w);
    EXPECT_TRUE(plan.shapes.segs.empty()) << w;
    EXPECT_EQ(plan.path, line({0, 0}, {100, 0})) << w;
  }
}

TEST(TrimEnd, WalksBackAlongTheCurve) {
  // Whole edges are dropped while the length covers them; the first edge always stays in part.
  const Subpath poly{
      {Edge::Line{{10, 0}}, Edge::Line{{10, 10}}, Edge::Line{{20, 10}}}, {0, 0}, true};
  // The edges are 10 long each. Cutting 15 uses up the last one and takes 5 off the second, which
  // then ends at (10, 5).
  const Subpath cut = trim_end(poly, 15);
  EXPECT_EQ(cut.edges, (std::vector<Edge>{Edge::Line{{10, 0}}, Edge::Line{{10, 5}}}));
  // Trimming keeps the closed flag as it was, even though the end has moved.
  EXPECT_TRUE(cut.closed);
  // Both later edges go, and the first keeps its minimum of 5 % of 10 = 0.5.
  EXPECT_EQ(trim_end(poly, 1000).edges, (std::vector<Edge>{Edge::Line{{0.5, 0}}}));
  for (double bad : {0.0, -1.0, NaN}) EXPECT_EQ(trim_end(poly, bad), poly);
  // A subpath without edges has nothing to shorten and comes back as it is.
  EXPECT_EQ(trim_end(Subpath{{}, {1, 1}, false}, 5), (Subpath{{}, {1, 1}, false}));

  // A quarter circle of radius 100 (length about 157.08) cut by 57.08 ends where 100 of its
  // length has run: at 100/157.08 of the angle.
  const double k = 0.5522847498307935 * 100;
  const Subpath arc{{Edge::Cubic{{100, k}, {k, 100}, {0, 100}}}, {100, 0}, false};
  const Subpath short_arc = trim_end(arc, 157.08 - 100);
  const Pt end = short_arc.end();
  const double angle = std::atan2(end.y, end.x);
  // An arc of length 100 on radius 100 spans about 1 radian, which is what this expression works
  // out to.
  EXPECT_NEAR(angle, 100.0 / 157.08 * M_PI / 2, 2e-3);
  // A cubic only approximates a circle, straying by up to about 0.027 at this radius, hence the
  // tolerance of 0.03.
  EXPECT_NEAR(end.len(), 100, 0.03);
  // The kept part follows the original curve.
  const auto* c = std::get_if<Edge::Cubic>(&short_arc.edges[0].v);
  ASSERT_NE(c, nullptr);
  // However large the cut, the only edge is shortened and not removed, for a curve as for a line.
  EXPECT_EQ(trim_end(Subpath{{Edge::Quad{{5, 5}, {10, 0}}}, {0, 0}, false}, 1e9).edges.size(), 1u);
}

TEST(PushCircle, ClockwiseOnScreen) {
  Path p;
  push_circle(p, 10, 20, 5);
  // One move, four cubics and one close.
  ASSERT_EQ(p.segs.size(), 6u);
  EXPECT_EQ(p.segs[0], Seg(Seg::Move{{15, 20}}));
  // The first quarter runs from the rightmost point to the one with the largest y. With y pointing
  // down that is the bottom, so the turn is clockwise on screen.
  EXPECT_EQ(std::get<Seg::Cubic>(p.segs[1].v).to, (Pt{10, 25}));
  EXPECT_EQ(p.bounds(), (Box{5, 15, 15, 25}));
  for (double bad : {0.0, -1.0, NaN}) {
    Path none;
    push_circle(none, 0, 0, bad);
    EXPECT_TRUE(none.segs.empty());
  }
}

}  // namespace
}  // namespace pelm::geom
