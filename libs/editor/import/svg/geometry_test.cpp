/*
 * Checks how `geometry::shape` turns paths, paints and transforms into vector elements. Small
 * builders make paths and styles, and the tests read back the pieces: the nodes, edges and regions
 * of the network, the stroke layers, the unrotated box and the warnings gathered in the `Cx`
 * passed in. Fixed cases cover placement, holes, dashes and caps, and two large inputs exercise
 * the loop and crossing limits. The last test works end to end: it reads SVG text, rasterizes both
 * the source path and the produced regions, and compares the two masks. Warnings add up within one
 * `Cx`, so a test that checks them per case makes a new one inside its loop.
 */
#include "editor/import/svg/geometry.h"
#include "editor/import/svg/import_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "geom/stroke/raster_bridge.h"
#include "geom/vector/network.h"
#include "raster/fill.h"
#include "raster/mask.h"
#include "svg/read/reader.h"

namespace pelm::editor::import {
namespace {

using geometry::Piece;

// The element must be a vector with a network: neither pointer is checked, so another kind of
// element would crash the test here.
const doc::VectorNetwork& net(const doc::Element& e) {
  return *e.kind.get_if<doc::ElementKind::Vector>()->network;
}

// The directions are as seen with y pointing down. Both orders start at (x, y) and draw three
// sides; the fourth comes from the close.
geom::Path rect_path(double x, double y, double w, double h, bool clockwise = true) {
  geom::Path p;
  p.move_to(x, y);
  if (clockwise) {
    p.line_to(x + w, y);
    p.line_to(x + w, y + h);
    p.line_to(x, y + h);
  } else {
    p.line_to(x, y + h);
    p.line_to(x + w, y + h);
    p.line_to(x + w, y);
  }
  p.close();
  return p;
}

// A circle as four cubics, clockwise or not.
void push_circle(geom::Path& p, double cx, double cy, double r, bool clockwise) {
  // The handle length that makes a cubic follow a quarter circle closely, 4/3 · (√2 − 1) times the
  // radius.
  const double k = 0.5522847498 * r;
  // Flips the y offsets. With 1 the path goes from the rightmost point to (cx, cy + r) first,
  // which is clockwise with y down; with -1 it goes to (cx, cy - r) first.
  const double s = clockwise ? 1 : -1;
  p.move_to(cx + r, cy);
  p.cubic_to(cx + r, cy + s * k, cx + k, cy + s * r, cx, cy + s * r);
  p.cubic_to(cx - k, cy + s * r, cx - r, cy + s * k, cx - r, cy);
  p.cubic_to(cx - r, cy - s * k, cx - k, cy - s * r, cx, cy - s * r);
  p.cubic_to(cx + k, cy - s * r, cx + r, cy - s * k, cx + r, cy);
  p.close();
}

ShapeStyle fill_style(svg::Paint paint = svg::Color{0, 0, 0}) {
  return ShapeStyle{.fill = std::move(paint)};
}

// The translation (5, 7) must show up in the box alone. A stroke without a fill keeps the four
// corners as nodes and must not produce any fill region.
TEST(SvgShapes, StrokedRectangleWithoutFill) {
  Cx cx;
  svg::Stroke stroke{.paint = svg::Color{0, 0, 255}, .width = 2};
  const geom::Path p = rect_path(0, 0, 30, 20);
  std::vector<Piece> out =
      geometry::shape(p, nullptr, {1, 0, 0, 1, 5, 7}, ShapeStyle{.stroke = &stroke}, "Path", cx);
  ASSERT_EQ(out.size(), 1u);
  const doc::VectorNetwork& n = net(out[0].element);
  EXPECT_EQ(n.nodes.size(), 4u);
  EXPECT_EQ(n.edges.size(), 4u);
  for (const doc::VEdge& e : n.edges) EXPECT_EQ(e.ha, (std::pair<double, double>{0, 0}));
  EXPECT_TRUE(n.regions.empty());
  // An empty region list is not enough: the network must also carry the flag.
  EXPECT_TRUE(n.no_regions);
  ASSERT_EQ(out[0].element.strokes.size(), 1u);
  EXPECT_EQ(out[0].box, (Box4{5, 7, 30, 20}));
}

TEST(SvgShapes, ContoursCloseAndSplit) {
  Cx cx;
  // A full circle as one closed cubic splits into two nodes and two curved edges.
  geom::Path loop;
  loop.move_to(0, 0);
  loop.cubic_to(50, -50, 50, 50, 0, 0);
  loop.close();
  auto circle = geometry::shape(loop, nullptr, IDENTITY, fill_style(), "Path", cx);
  ASSERT_EQ(circle.size(), 1u);
  EXPECT_EQ(net(circle[0].element).nodes.size(), 2u);
  EXPECT_EQ(net(circle[0].element).edges.size(), 2u);

  // A closed subpath repeating its start gets no closing edge; one that does not, gets one.
  geom::Path repeat;
  repeat.move_to(0, 0);
  repeat.line_to(10, 0);
  repeat.line_to(10, 10);
  // This line already ends at the start point, so the close has no distance left to cover and the
  // count stays at three edges.
  repeat.line_to(0, 0);
  repeat.close();
  EXPECT_EQ(net(geometry::shape(repeat, nullptr, IDENTITY, fill_style(), "P", cx)[0].element)
                .edges.size(),
            3u);
  geom::Path open = repeat;
  // Segment 0 is the move, so index 3 is the last line. Ending it at (0, 10) instead of the start
  // leaves a gap, and closing that gap takes the fourth edge.
  open.segs[3] = geom::Seg::Line{{0, 10}};
  EXPECT_EQ(
      net(geometry::shape(open, nullptr, IDENTITY, fill_style(), "P", cx)[0].element).edges.size(),
      4u);
}

// One way to draw two concentric circles. `{false, true}` in `holes` means an outer region
// followed by its hole; a lone `false` means the inner circle cuts nothing out.
struct RingCase {
  bool same_direction;
  bool even_odd;
  std::vector<bool> holes;  // the hole flag of each region, in order
};

TEST(SvgShapes, RingRegions) {
  // Under the non-zero rule, opposite directions give the middle a winding of 1 − 1 = 0, a hole,
  // while equal directions give 2, which is filled. Under even-odd a ray from the middle crosses
  // two outlines whatever their direction, so it is a hole in both cases.
  const RingCase cases[] = {
      {false, false, {false, true}},
      {true, false, {false}},
      {false, true, {false, true}},
      {true, true, {false, true}},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "same " << c.same_direction << " even-odd " << c.even_odd);
    Cx cx;
    geom::Path ring;
    push_circle(ring, 50, 50, 40, true);
    // The outer circle is clockwise in every case, so passing the flag as the direction makes the
    // inner one match it exactly when `same_direction` is set.
    push_circle(ring, 50, 50, 20, c.same_direction);
    ring.even_odd = c.even_odd;
    auto out = geometry::shape(ring, nullptr, IDENTITY, fill_style(), "Ring", cx);
    ASSERT_EQ(out.size(), 1u);
    std::vector<bool> holes;
    for (const doc::VRegion& r : net(out[0].element).regions) holes.push_back(r.hole);
    EXPECT_EQ(holes, c.holes);
    EXPECT_TRUE(cx.warnings.list().empty());
  }
}

// A five-pointed star drawn in one stroke: each step of 144° skips a corner, so the sides cross.
// The first point is at −90°, the top. The pentagon in the middle has winding 2, which even-odd
// leaves empty.
geom::Path star() {
  geom::Path p;
  for (int i = 0; i < 5; ++i) {
    const double a = (i * 144 - 90) * std::numbers::pi / 180;
    if (i == 0)
      p.move_to(50 + 40 * std::cos(a), 50 + 40 * std::sin(a));
    else
      p.line_to(50 + 40 * std::cos(a), 50 + 40 * std::sin(a));
  }
  p.close();
  p.even_odd = true;
  return p;
}

TEST(SvgShapes, EvenOddStarIsCutIntoPolygons) {
  Cx cx;
  svg::Stroke stroke{.paint = svg::Color{0, 0, 0}, .width = 1};
  const ShapeStyle style{.fill = svg::Paint{svg::Color{255, 0, 0}}, .stroke = &stroke};
  auto out = geometry::shape(star(), nullptr, IDENTITY, style, "Star", cx);
  // Fill and stroke come apart here, since the fill's network holds the cut polygons and no longer
  // the star's own outline. The fill is first, so the stroke is painted over it.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].element.fills.size(), 1u);
  EXPECT_TRUE(out[0].element.strokes.empty());
  EXPECT_FALSE(net(out[0].element).regions.empty());
  EXPECT_TRUE(out[1].element.fills.empty());
  EXPECT_EQ(out[1].element.strokes.size(), 1u);
  EXPECT_EQ(
      cx.warnings.list(),
      (std::vector<std::string>{"an even-odd fill whose contours cross was cut into polygons"}));
}

TEST(SvgShapes, Placement) {
  Cx cx;
  // Rotated 30° about (40, 30): an unrotated network of the rectangle's own size.
  const double a = 30 * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  // The last two numbers are p − R·p for p = (40, 30), which keeps that point fixed. It is also
  // the centre of the 40 × 20 rectangle at (20, 20).
  const Affine rot{c, s, -s, c, 40 - c * 40 + s * 30, 30 - s * 40 - c * 30};
  auto out = geometry::shape(rect_path(20, 20, 40, 20), nullptr, rot, fill_style(), "R", cx);
  ASSERT_EQ(out.size(), 1u);
  // Compared exactly, so noise from the sine and cosine must not reach the stored rotation or
  // size. The box is unrounded and gets a tolerance instead.
  EXPECT_EQ(out[0].element.rare->rotation, 30.0);
  EXPECT_EQ(out[0].element.size->w.get_if<doc::Dim::Fixed>()->value, 40.0);
  EXPECT_EQ(out[0].element.size->h.get_if<doc::Dim::Fixed>()->value, 20.0);
  EXPECT_NEAR(out[0].box[0], 20, 1e-9);  // the centre stays put, so the box does too
  EXPECT_NEAR(out[0].box[1], 20, 1e-9);

  // Stroke first: the stroke element comes before the fill element.
  svg::Stroke stroke{.paint = svg::Color{0, 0, 0}, .width = 2};
  ShapeStyle first{
      .fill = svg::Paint{svg::Color{255, 0, 0}}, .stroke = &stroke, .stroke_first = true};
  auto order = geometry::shape(rect_path(0, 0, 10, 10), nullptr, IDENTITY, first, "R", cx);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0].element.strokes.size(), 1u);
  EXPECT_EQ(order[1].element.fills.size(), 1u);

  // A degenerate transform gives nothing and no warning.
  EXPECT_TRUE(
      geometry::shape(rect_path(0, 0, 10, 10), nullptr, {1, 0, 2, 0, 0, 0}, fill_style(), "R", cx)
          .empty());
  // The matrix above has determinant 1 · 0 − 0 · 2 = 0 and flattens the square onto a line. The
  // context is shared by all three shapes, so this also shows that the first two gave no warning.
  EXPECT_TRUE(cx.warnings.list().empty());
}

// With x scaled by 3 and y by 1, a stroke of width 2 would be 6 wide on vertical sides and 2 on
// horizontal ones. A single uniform width cannot express that, so the stroke turns into a filled
// shape of its own.
TEST(SvgShapes, StrokeUnderNonUniformScaleBecomesAnOutline) {
  Cx cx;
  svg::Stroke stroke{.paint = svg::Color{0, 0, 0}, .width = 2};
  // Three points for four verbs, because a close takes no point.
  svg::PathData data{{svg::Verb::Move, svg::Verb::Line, svg::Verb::Line, svg::Verb::Close},
                     {{0, 0}, {10, 0}, {10, 10}}};
  const ShapeStyle style{.fill = svg::Paint{svg::Color{255, 0, 0}}, .stroke = &stroke};
  auto out = geometry::shape(path_of(data, svg::FillRule::NonZero), &data, {3, 0, 0, 1, 0, 0},
                             style, "Tri", cx);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].element.name, "Tri");
  EXPECT_EQ(out[1].element.name, "Tri stroke");
  EXPECT_EQ(out[1].element.fills.size(), 1u);
  EXPECT_TRUE(out[1].element.strokes.empty());
  EXPECT_EQ(cx.warnings.list(),
            (std::vector<std::string>{
                "a stroke under a skew or non-uniform scale was converted to a filled outline"}));
}

// A stroke's dash input and what must come out. `dash` is in units before the transform's scale,
// with no value for a solid line; `warnings` lists just those that follow the join warning.
struct DashCase {
  std::vector<float> array;
  float offset;
  svg::LineCap cap;
  std::optional<std::vector<double>> dash;
  std::vector<std::string> warnings;
};

TEST(SvgShapes, ZeroLengthSubpathsDrawTheirCaps) {
  // "M x y Z" and "M x y L x y" have no length: round caps draw a dot of the stroke's width,
  // square caps a square; butt caps draw nothing. Subpaths with a length are stroked as usual.
  struct Case {
    svg::LineCap cap;
    const char* d;
    // The number of elements in all; the caps, when there are any, are the last one.
    size_t pieces;
    double w, h;  // of the caps piece
  };
  // With width 6, a dot at x = 10 spans 7 to 13. Dots at 10 and 30 share one piece from 7 to 33,
  // hence 26 wide. When a real line follows, its stroke is one piece and the dot another.
  const Case cases[] = {
      {svg::LineCap::Round, "M10 10 Z", 1, 6, 6},
      {svg::LineCap::Square, "M10 10 L10 10", 1, 6, 6},
      {svg::LineCap::Round, "M10 10 Z M30 10 Z", 1, 26, 6},
      {svg::LineCap::Round, "M10 10 Z M20 20 L40 20", 2, 6, 6},
      {svg::LineCap::Butt, "M10 10 Z", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    svg::PathData data;
    geom::Path path;
    // Parse the tiny fixtures by hand: moves, lines and closes only.
    std::string_view d = c.d;
    double x = 0, y = 0;
    while (!d.empty()) {
      const char cmd = d[0];
      d.remove_prefix(1);
      if (cmd == ' ') continue;
      if (cmd == 'Z') {
        data.verbs.push_back(svg::Verb::Close);
        path.close();
        continue;
      }
      x = std::strtod(d.data(), nullptr);
      // Drops the x value and the space after it. This needs fixtures with no space between the
      // command letter and its number: in "M 10 10" the first space would come before x, and y
      // would read x again.
      d.remove_prefix(d.find(' ') + 1);
      y = std::strtod(d.data(), nullptr);
      // Jumps to the next command letter, or empties the view after the last number, which ends
      // the loop.
      const size_t next = d.find_first_of("MLZ");
      d.remove_prefix(next == std::string_view::npos ? d.size() : next);
      // Both forms are built in step, because `shape` takes the path and the outline source as two
      // descriptions of the same shape.
      data.verbs.push_back(cmd == 'M' ? svg::Verb::Move : svg::Verb::Line);
      data.points.push_back({static_cast<float>(x), static_cast<float>(y)});
      cmd == 'M' ? path.move_to(x, y) : path.line_to(x, y);
    }
    svg::Stroke stroke{.paint = svg::Color{200, 0, 0}, .width = 6, .cap = c.cap};
    ShapeStyle style;
    style.stroke = &stroke;
    Cx cx;
    auto out = geometry::shape(path, &data, IDENTITY, style, "P", cx);
    ASSERT_EQ(out.size(), c.pieces);
    // A butt cap yields no pieces, so there is no last one to look at.
    if (c.pieces == 0) continue;
    const Piece& caps = out.back();
    ASSERT_EQ(caps.element.fills.size(), 1u);
    EXPECT_TRUE(caps.element.strokes.empty());
    EXPECT_NEAR(caps.box[2], c.w, 1e-6);
    EXPECT_NEAR(caps.box[3], c.h, 1e-6);
    // The first dot is centred at x = 10 with a radius of 3, so its left edge is at 7 in every
    // case that draws.
    EXPECT_NEAR(caps.box[0], 7, 1e-6);
    EXPECT_EQ(net(caps.element).edges.size(), c.w > 6 ? 8u : 4u);  // four sides or arcs a cap
  }
}

TEST(SvgShapes, StrokeLayers) {
  const std::string folded =
      "a dash offset was folded into its dash pattern (a dash it splits loses its join there)";
  // An odd list is repeated to an even count, and an all-zero list means a solid line. Offset 6 is
  // a whole period of {4, 2} and changes nothing. Offset 1 leaves 3 of the first dash, and the
  // missing 1 moves to the end. Offset 5 starts with 1 of the gap left, so the pattern opens with
  // a dash of 0, which a round cap would still show as a dot; hence the second warning.
  const DashCase cases[] = {
      {{3, 1, 2}, 0, svg::LineCap::Butt, std::vector<double>{3, 1, 2, 3, 1, 2}, {}},
      {{0, 0}, 0, svg::LineCap::Butt, std::nullopt, {}},
      {{4, 2}, 6, svg::LineCap::Butt, std::vector<double>{4, 2}, {}},
      {{4, 2}, 1, svg::LineCap::Butt, std::vector<double>{3, 2, 1, 0}, {folded}},
      {{4, 2},
       5,
       svg::LineCap::Round,
       std::vector<double>{0, 1, 4, 1},
       {folded, "a dash offset inside a gap of a capped dash pattern is approximate"}},
  };
  for (const DashCase& c : cases) {
    Cx cx;
    svg::Stroke stroke{.paint = svg::Color{0, 0, 0},
                       .width = 2,
                       .cap = c.cap,
                       .join = svg::LineJoin::MiterClip,
                       .miter_limit = 10,
                       .dasharray = c.array,
                       .dashoffset = c.offset};
    // The scale is the same in both directions, so the stroke stays a stroke layer with its width
    // doubled from 2 to 4, and no outline source is needed.
    auto out = geometry::shape(rect_path(0, 0, 10, 10), nullptr, {2, 0, 0, 2, 0, 0},
                               ShapeStyle{.stroke = &stroke}, "R", cx);
    ASSERT_EQ(out.size(), 1u);
    const doc::StrokeLayer& s = out[0].element.strokes.at(0);
    std::optional<std::vector<double>> want = c.dash;
    if (want) {
      for (double& v : *want) v *= 2;  // the frame scale
    }
    EXPECT_EQ(s.dash, want);
    EXPECT_EQ(s.width.get_if<doc::StrokeWidth::Uniform>()->width.value, 4.0);
    EXPECT_EQ(s.join, doc::StrokeJoin::Miter);
    // The miter limit is a ratio to the width, so the scale leaves it alone.
    EXPECT_EQ(s.miter, 10.0);
    // The order is part of the check: the join warning comes before those about dashes.
    std::vector<std::string> warnings{"miter-clip joins drawn as miter joins"};
    warnings.insert(warnings.end(), c.warnings.begin(), c.warnings.end());
    EXPECT_EQ(cx.warnings.list(), warnings);
  }
}

// The gradient's transform maps the unit circle to an ellipse with half axes 40 and 20, turned by
// 30° about (50, 50). The shape itself has no rotation, so the 30° on the element can come from
// the paint alone.
TEST(SvgShapes, TurnedRadialGradientTurnsTheElement) {
  Cx cx;
  const double a = 30 * std::numbers::pi / 180;
  const auto c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
  // An ellipse twice as wide as tall, turned by 30°.
  svg::RadialGradient rg{.cx = 0,
                         .cy = 0,
                         .r = 1,
                         .fx = 0,
                         .fy = 0,
                         .transform = {40 * c, 40 * s, -20 * s, 20 * c, 50, 50},
                         .stops = {{0, {255, 255, 255}, 1}, {1, {0, 0, 0}, 1}}};
  auto out = geometry::shape(rect_path(0, 0, 100, 100), nullptr, IDENTITY, fill_style(rg), "G", cx);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].element.rare->rotation, 30.0);
  EXPECT_TRUE(cx.warnings.list().empty());
}

// ---- Budgets ---------------------------------------------------------------------------------

geom::Path squares(size_t n, double step, double side) {
  geom::Path p;
  for (size_t i = 0; i < n; ++i) {
    // Rows of 100: the remainder gives the column and the whole division the row. The squares stay
    // apart as long as `step` is larger than `side`.
    const double x = static_cast<double>(i % 100) * step, y = static_cast<double>(i / 100) * step;
    p.push_path(rect_path(x, y, side, side));
  }
  return p;
}

TEST(SvgShapes, LoopBudgets) {
  // Up to 4000 disjoint loops get one region each; one more and the non-zero fill takes one.
  for (const auto& [n, regions] : {std::pair<size_t, size_t>{4000, 4000}, {4001, 1}}) {
    Cx cx;
    // With step 3 and side 1 there is a gap of 2, so no loops touch and the loop limit alone
    // decides. One region is still right past it, as separate squares drawn in the same direction
    // fill alike under the non-zero rule.
    auto out = geometry::shape(squares(n, 3, 1), nullptr, IDENTITY, fill_style(), "Dots", cx);
    EXPECT_EQ(net(out.at(0).element).regions.size(), regions);
  }
  // 100,000 overlapping even-odd squares: the crossing count stops the sweep.
  Cx cx;
  geom::Path pile;
  // Each square is moved by 0.001 along both axes, so it crosses the one before it twice. The
  // limit of 513 crossings is passed within a small part of the pile.
  for (int i = 0; i < 100000; ++i) pile.push_path(rect_path(i * 1e-3, i * 1e-3, 10, 10));
  pile.even_odd = true;
  auto out = geometry::shape(pile, nullptr, IDENTITY, fill_style(), "Pile", cx);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(net(out[0].element).regions.size(), 1u);
  // Finding the text at position 0 tests for a prefix, which leaves the rest of the message free
  // to change.
  EXPECT_EQ(cx.warnings.list().at(0).rfind("an even-odd fill crossing itself too often", 0), 0u);
}

TEST(SvgShapes, MillionSegmentPath) {
  Cx cx;
  geom::Path zig;
  // A scribble: chords of a circle turning by about 137°, crossing each other everywhere.
  zig.move_to(90, 50);
  for (int i = 1; i < 1000000; ++i) {
    // The radius shrinks from 40 towards 20, so the scribble does not retrace its chords.
    const double r = 40 - 20.0 * i / 1000000;
    zig.line_to(50 + r * std::cos(i * 2.4), 50 + r * std::sin(i * 2.4));
  }
  zig.close();
  zig.even_odd = true;
  auto out = geometry::shape(zig, nullptr, IDENTITY, fill_style(), "Zig", cx);
  ASSERT_EQ(out.size(), 1u);
  // One move and 999,999 lines, plus the closing edge that joins the last point to the start. The
  // outline is kept whole, and just the cutting into polygons is given up.
  EXPECT_EQ(net(out[0].element).edges.size(), 1000000u);
  EXPECT_EQ(net(out[0].element).regions.size(), 1u);
  ASSERT_EQ(cx.warnings.list().size(), 1u);
  EXPECT_EQ(cx.warnings.list()[0].rfind("an even-odd fill crossing itself too often", 0), 0u);
}

// ---- Property: the regions cover what the SVG path covers -----------------------------------

TEST(SvgShapes, PropertyRegionsCoverTheSvgFill) {
  // The shapes mix rotation, mirroring, skew, arcs, curves and nested holes under both fill rules.
  // None may need cutting or splitting, since the loop below expects one piece and no warnings.
  const char* corpus[] = {
      R"~(<rect x="20" y="20" width="50" height="30" transform="rotate(30 45 35)"/>)~",
      R"~(<ellipse cx="50" cy="40" rx="30" ry="15" transform="translate(0 100) scale(1 -1)"/>)~",
      R"~(<path d="M10 50 A30 20 0 0 1 90 50 A40 40 0 0 1 10 50 Z" transform="scale(1 0.6) rotate(-20 50 50)"/>)~",
      R"~(<path d="M10 10 H90 V90 H10 Z M30 30 V70 H70 V30 Z"/>)~",
      R"~(<path d="M10 10 H90 V90 H10 Z M30 30 H70 V70 H30 Z" fill-rule="evenodd"/>)~",
      R"~(<path d="M5 5 H95 V95 H5 Z M20 20 H80 V80 H20 Z M35 35 H65 V65 H35 Z" fill-rule="evenodd" transform="skewX(15)"/>)~",
      R"~(<rect x="10" y="10" width="60" height="40" rx="12" transform="matrix(1.2 0.3 -0.4 0.9 10 5)"/>)~",
      R"~(<path d="M10 80 Q50 -20 90 80 T 50 90 Z" transform="rotate(200 50 50) scale(0.9)"/>)~",
      R"~(<polygon points="50,5 61,40 98,40 68,62 79,96 50,75 21,96 32,62 2,40 39,40"/>)~",
      R"~(<circle cx="50" cy="50" r="40"/><circle cx="50" cy="50" r="25" fill-rule="evenodd"/>)~",
  };
  for (const char* body : corpus) {
    SCOPED_TRACE(body);
    const std::string text =
        std::string(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)~") +
        body + "</svg>";
    auto tree = svg::read(text);
    ASSERT_TRUE(tree.has_value());
    for (const svg::Node& node : tree->nodes) {
      const auto* p = std::get_if<svg::Path>(&node);
      // A node that is not a path, or has no fill, has no filled area to compare.
      if (!p || !p->fill) continue;
      Cx cx;
      const Affine t = affine_of(p->abs_transform);
      auto pieces = geometry::shape(path_of(p->data, p->fill->rule), &p->data, t,
                                    fill_style(p->fill->paint), "P", cx);
      ASSERT_TRUE(cx.warnings.list().empty());
      ASSERT_EQ(pieces.size(), 1u);
      const Piece& piece = pieces[0];
      // Element space into root space: the box at its position, turned about its centre.
      const double th = piece.element.rare->rotation.value_or(0) * std::numbers::pi / 180;
      const double c = std::cos(th), s = std::sin(th), w = piece.box[2], h = piece.box[3];
      const double cxr = piece.box[0] + w / 2, cyr = piece.box[1] + h / 2;
      // Turns about the box centre: the element's (w/2, h/2) lands on (cxr, cyr) whatever the
      // angle. The box is stored unrotated, so its corner alone would not place a turned element.
      const Affine place{c, s, -s, c, cxr - c * w / 2 + s * h / 2, cyr - s * w / 2 - c * h / 2};
      const double k = 2;  // two pixels per unit
      // The shift of 40 pixels leaves room for shapes that reach past the origin: −20 units lands
      // on pixel 0.
      const Affine zoom{k, 0, 0, k, 40, 40};
      const geom::VectorGeom vg(net(piece.element));
      const raster::Mask got = testing::coverage(vg.fill_shapes(), compose(zoom, place), 300);
      // The expected mask comes straight from the source path with its full transform and does not
      // pass through `shape`, so an error there shows up as a difference.
      const raster::Mask want = testing::coverage({path_of(p->data, p->fill->rule)}, compose(zoom, t), 300);
      const auto [diff, area] = testing::mask_difference(got, want);
      // Two empty masks would also agree, so the shape must cover a real area before the
      // difference means anything.
      EXPECT_GT(area, 100);
      // Half a percent leaves room for small differences along the edges, while a lost hole or a
      // wrong turn goes well past it.
      EXPECT_LE(diff, area * 0.005);
    }
  }
}

}  // namespace
}  // namespace pelm::editor::import
