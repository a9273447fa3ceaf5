/*
 * Paints strokes on small surfaces and checks pixel alpha, whole pixmaps and warning texts. Most
 * tests make a Canvas and go through paint(), which converts the path and calls paint_strokes with
 * a single layer; the tests on pieces and memory call paint_strokes themselves, so that they can
 * change the job or the context first. One test compares strokes with masks drawn by Cairo. The
 * last ones build a document and its layout by hand with Page, then run the whole Renderer or
 * query LayoutAnchors directly.
 */
#include "render_soft/paint/stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "geom/shape/shapes.h"
#include "geom/stroke/raster_bridge.h"
#include "raster/testing/cairo_reference.h"
#include "render_soft/paint/stroke_element.h"
#include "render_soft/render/renderer.h"

namespace pelm::soft {
namespace {

constexpr int32_t SIDE = 96;

doc::Paint black() {
  return doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{0, 0, 0, 255}}};
}

doc::StrokeLayer layer(double width, doc::StrokePos pos = doc::StrokePos::Center) {
  doc::StrokeLayer l;
  l.paint = black();
  l.width = doc::StrokeWidth::Uniform{doc::Bound<double>{width, std::nullopt}};
  l.pos = pos;
  return l;
}

// A transparent surface, a context and the job that paints on it.
struct Canvas {
  Surface surface = *Surface::create({0, 0, SIDE, SIDE});
  Cx cx;
  Warnings warnings;
  // The job points into this Canvas, so the Canvas has to stay alive and in place for as long as
  // the job is used.
  StrokeJob job(double w = 0, double h = 0) {
    return StrokeJob{&cx, warnings, surface, Affine::identity(), nullptr, w, h};
  }
  // The layers are opaque black on a transparent surface, so the alpha byte alone tells the
  // stroke's coverage, from 0 for none to 255 for full.
  uint8_t alpha(int32_t x, int32_t y) const {
    return surface.pixmap.row(y)[static_cast<size_t>(x) * 4 + 3];
  }
};

void paint(Canvas& c, const doc::StrokeLayer& l, const geom::Path& shape,
           std::optional<geom::Radii> radii = {}, std::vector<geom::CapPair> caps = {},
           bool alignable = true, double w = 0, double h = 0) {
  // A failed ASSERT leaves this helper only: the calling test carries on with an unpainted canvas,
  // and its later checks may fail as well.
  std::optional<raster::Path> rp = geom::to_raster_path(shape);
  ASSERT_TRUE(rp);
  paint_strokes(c.job(w, h), std::span<const doc::StrokeLayer>(&l, 1), *rp,
                geom::StrokeSource{shape, std::move(caps)}, alignable, radii);
}

TEST(StrokeTest, AlignmentIsExact) {
  // A 40 × 40 box at (28, 28): inside covers 28..31, outside 24..27, centred 26..29.
  struct Row {
    doc::StrokePos pos;
    // The range is half-open: from 28 to 32 means columns 28, 29, 30 and 31.
    int32_t from, to;  // columns fully covered on the middle row, left edge
  } rows[] = {{doc::StrokePos::Inside, 28, 32},
              {doc::StrokePos::Outside, 24, 28},
              {doc::StrokePos::Center, 26, 30}};
  for (const Row& r : rows) {
    Canvas c;
    geom::Path box = *geom::box_path({0, 0, 0, 0}, 40, 40);
    geom::Path placed = box.transform({1, 0, 0, 1, 28, 28});
    paint(c, layer(4, r.pos), placed);
    // Row 48 is the middle of the box, which spans 28 to 68. Stopping at column 47 keeps the right
    // edge at 68 out of the scan, and whole-number edges allow exact values with no tolerance.
    for (int32_t x = 0; x < SIDE / 2; ++x) {
      const uint8_t want = x >= r.from && x < r.to ? 255 : 0;
      EXPECT_EQ(c.alpha(x, 48), want) << int(r.pos) << " x " << x;
    }
  }
}

TEST(StrokeTest, OpenPathsStrokeCentredAndBadWidthsDrawNothing) {
  geom::Path line;
  line.move_to(10, 40);
  line.line_to(80, 40);
  Canvas centred;
  paint(centred, layer(4), line, {}, {{geom::Cap::None, geom::Cap::None}}, false);
  Canvas inside;
  // An open path has no inside, so with alignable off this position must give the same pixels as
  // the centred stroke.
  paint(inside, layer(4, doc::StrokePos::Inside), line, {}, {{geom::Cap::None, geom::Cap::None}},
        false);
  EXPECT_EQ(centred.surface.pixmap, inside.surface.pixmap);
  // Width 4 centred on y = 40 covers y 38 to 42, which is rows 38 to 41; row 42 is the first empty
  // one.
  EXPECT_EQ(centred.alpha(40, 38), 255);
  EXPECT_EQ(centred.alpha(40, 41), 255);
  EXPECT_EQ(centred.alpha(40, 42), 0);
  // NaN and infinity need cases of their own: neither is caught by a plain test for width <= 0.
  for (double bad : {std::nan(""), 0.0, -1.0, double(INFINITY)}) {
    Canvas c;
    paint(c, layer(bad), line, {}, {{geom::Cap::None, geom::Cap::None}}, false);
    for (int32_t y = 0; y < SIDE; ++y)
      for (int32_t x = 0; x < SIDE; ++x) ASSERT_EQ(c.alpha(x, y), 0) << bad;
  }
  // An unresolved width token counts as absent.
  Canvas tok;
  doc::StrokeLayer t = layer(std::nan(""));
  // The value is NaN as before, but the token name beside it must also produce a warning.
  t.width = doc::StrokeWidth::Uniform{doc::Bound<double>{std::nan(""), std::string("w")}};
  paint(tok, t, line, {}, {{geom::Cap::None, geom::Cap::None}}, false);
  EXPECT_EQ(tok.alpha(40, 40), 0);
  EXPECT_EQ(tok.warnings.take(), std::vector<std::string>{"unresolved number token $w: ignored"});
}

TEST(StrokeTest, HugeWidthsFinish) {
  geom::Path box = *geom::box_path({4, 4, 4, 4}, 40, 30);
  Canvas wide;
  // Half of 1e30 is so large that adding a box coordinate to it changes nothing even in double
  // precision. The stroke must still cover the whole surface, hence the checks at two opposite
  // corners.
  paint(wide, layer(1e30), box.transform({1, 0, 0, 1, 20, 20}));
  EXPECT_EQ(wide.alpha(0, 0), 255);
  EXPECT_EQ(wide.alpha(SIDE - 1, SIDE - 1), 255);
}

TEST(StrokeTest, NaNMitersAndEndlessDashes) {
  geom::Path box = *geom::box_path({4, 4, 4, 4}, 40, 30);
  doc::StrokeLayer nan_miter = layer(3);
  nan_miter.miter = std::nan("");
  nan_miter.join = doc::StrokeJoin::Miter;
  Canvas m;
  paint(m, nan_miter, box.transform({1, 0, 0, 1, 20, 20}));
  // The left edge lies at x = 20, so a width of 3 covers 18.5 to 21.5 and fills column 20. A NaN
  // miter limit must not make the stroke vanish.
  EXPECT_EQ(m.alpha(20, 40), 255);
  // A million dashes are beyond the dasher: the stroke is drawn solid.
  doc::StrokeLayer dashed = layer(2);
  // The rounded outline is about 133 units long, so steps of 1e-5 would cut it into more than 13
  // million parts.
  dashed.dash = std::vector<double>{1e-5};
  Canvas d, solid;
  paint(d, dashed, box.transform({1, 0, 0, 1, 20, 20}));
  paint(solid, layer(2), box.transform({1, 0, 0, 1, 20, 20}));
  EXPECT_EQ(d.surface.pixmap, solid.surface.pixmap);
}

TEST(StrokeTest, PerSideWidths) {
  Canvas c;
  doc::StrokeLayer l = layer(1);
  // Only the third entry, the bottom side, has a width. Drawn inside a box 20 high, it covers y 19
  // to 20, so row 19 alone has ink and the zero sides leave none.
  l.width = doc::StrokeWidth::PerSide{{doc::Bound<double>{0, {}}, doc::Bound<double>{0, {}},
                                       doc::Bound<double>{1, {}}, doc::Bound<double>{0, {}}}};
  l.pos = doc::StrokePos::Inside;
  geom::Path box = *geom::box_path({0, 0, 0, 0}, 40, 20);
  paint(c, l, box, geom::Radii{0, 0, 0, 0}, {}, true, 40, 20);
  for (int32_t y = 0; y < 24; ++y) EXPECT_EQ(c.alpha(10, y), y == 19 ? 255 : 0) << y;
  EXPECT_EQ(c.alpha(0, 10), 0);
  Canvas e;
  // Passing no radii is what marks the shape as not a box. The layer is then skipped with a
  // warning instead of being drawn with some uniform width.
  paint(e, l, *geom::ellipse_path(40, 20), std::nullopt, {}, true, 40, 20);
  EXPECT_EQ(e.alpha(20, 19), 0);
  EXPECT_EQ(e.warnings.take(),
            std::vector<std::string>{"per-side stroke widths on a non-box shape: skipped"});
}

// Squares of side 2 on a grid of 30 × 20, 3 units apart: their strokes of width 0.5 never share
// a pixel.
geom::Path many_squares(size_t n) {
  geom::Path p;
  for (size_t i = 0; i < n; ++i) {
    // With 600 squares the last column starts at x = 89 and the last row at y = 78, so all fit on
    // the surface. A stroke reaching 0.25 outwards takes the first square to 1.75..3.75 in x while
    // its neighbour begins at 4.75, so no pixel gets coverage from two squares.
    const double x = 2.0 + 3.0 * double(i % 30), y = 2.0 + 4.0 * double(i / 30);
    p.move_to(x, y);
    p.line_to(x + 1.5, y);
    p.line_to(x + 1.5, y + 1.5);
    p.line_to(x, y + 1.5);
    p.close();
  }
  return p;
}

TEST(StrokeTest, PiecesGiveTheBytesOfOneStroke) {
  // 600 subpaths at 256 a piece need three pieces, so the joins between pieces are exercised.
  const geom::Path shape = many_squares(600);
  std::optional<raster::Path> rp = geom::to_raster_path(shape);
  for (doc::StrokePos pos :
       {doc::StrokePos::Center, doc::StrokePos::Inside, doc::StrokePos::Outside}) {
    const doc::StrokeLayer l = layer(0.25, pos);
    Canvas pieces, whole;
    paint_strokes(pieces.job(), std::span<const doc::StrokeLayer>(&l, 1), *rp,
                  geom::StrokeSource{shape, {}}, true, std::nullopt);
    StrokeJob one = whole.job();
    // The largest size_t is past any subpath count, so this job strokes the path in one go.
    one.chunk = std::numeric_limits<size_t>::max();
    paint_strokes(one, std::span<const doc::StrokeLayer>(&l, 1), *rp, geom::StrokeSource{shape, {}},
                  true, std::nullopt);
    EXPECT_EQ(pieces.surface.pixmap, whole.surface.pixmap) << int(pos);
    // Two blank pixmaps would also be equal; the byte sum proves that something was drawn.
    uint64_t ink = 0;
    for (uint8_t b : pieces.surface.pixmap.data()) ink += b;
    EXPECT_GT(ink, 0u);
  }
}

TEST(StrokeTest, HundredThousandSubpathsFinish) {
  // Squares spread over 3000 × 3000 units; only the few pieces near the 96 × 96 band are outlined.
  geom::Path p;
  // Subpaths run row by row, so neighbours in the list are neighbours on the plane and a piece
  // stays compact enough to be skipped. Rows are 9 units apart, so only the first 11, 3630
  // subpaths, reach the surface: at most 15 of the 391 pieces.
  for (size_t i = 0; i < 100000; ++i) {
    const double x = 2.0 + 9.0 * double(i % 330), y = 2.0 + 9.0 * double(i / 330);
    p.move_to(x, y);
    p.line_to(x + 4, y);
    p.line_to(x + 4, y + 4);
    p.close();
  }
  std::optional<raster::Path> rp = geom::to_raster_path(p);
  ASSERT_TRUE(rp);
  const doc::StrokeLayer l = layer(1);
  Canvas c;
  paint_strokes(c.job(), std::span<const doc::StrokeLayer>(&l, 1), *rp, geom::StrokeSource{p, {}},
                true, std::nullopt);
  // The edge at x = 6 is stroked from 5.5 to 6.5, which covers half of column 6: 128 of 255.
  EXPECT_EQ(c.alpha(6, 2), 128);
  // Whatever the stroke mask counted against the context must be given back once the layer is
  // painted.
  EXPECT_EQ(c.cx.live_bytes, 0u);
}

TEST(StrokeTest, PieceMaskCountsAgainstTheMemoryLimit) {
  // 300 is above the piece size of 256, so the stroke goes through the shared mask.
  const geom::Path shape = many_squares(300);
  std::optional<raster::Path> rp = geom::to_raster_path(shape);
  const doc::StrokeLayer l = layer(0.5);
  Canvas c;
  // One byte less than a surface-sized mask takes at a byte per pixel: 9215 against 96 × 96 =
  // 9216.
  c.cx.live_limit = SIDE * SIDE - 1;
  paint_strokes(c.job(), std::span<const doc::StrokeLayer>(&l, 1), *rp,
                geom::StrokeSource{shape, {}}, true, std::nullopt);
  // This pixel lies on the first square's corner and would have ink if the layer were drawn. The
  // layer is dropped and reported, and the refused mask leaves nothing counted.
  EXPECT_EQ(c.alpha(2, 2), 0);
  EXPECT_EQ(
      c.warnings.take(),
      std::vector<std::string>{"some layers were not drawn: the render reached its memory limit"});
  EXPECT_EQ(c.cx.live_bytes, 0u);
}

// Centred strokes against Cairo's supersampled reference.
TEST(StrokeTest, AgreesWithCairo) {
  // Fractional sizes and offsets put edges inside pixels, so partial coverage is compared as well
  // as full.
  geom::Path rounded =
      geom::box_path({14, 3, 20, 0}, 61.3, 47.7)->transform({1, 0, 0, 1, 17.4, 21.2});
  geom::Path oval = geom::ellipse_path(70.5, 41.2)->transform({1, 0, 0, 1, 12.2, 27.7});
  geom::Path open;
  open.move_to(12.5, 70.2);
  open.line_to(40.1, 14.3);
  open.cubic_to(60, 5, 90, 40, 55.5, 60.3);
  open.line_to(84.2, 81.7);
  struct Join {
    doc::StrokeJoin doc;
    raster::LineJoin cairo;
  } joins[] = {{doc::StrokeJoin::Miter, raster::LineJoin::Miter},
               {doc::StrokeJoin::Round, raster::LineJoin::Round},
               {doc::StrokeJoin::Bevel, raster::LineJoin::Bevel}};
  struct Cap {
    geom::Cap geom;
    raster::LineCap cairo;
  } caps[] = {{geom::Cap::None, raster::LineCap::Butt},
              {geom::Cap::Round, raster::LineCap::Round},
              {geom::Cap::Square, raster::LineCap::Square}};
  struct Shape {
    const char* name;
    const geom::Path* path;
    bool closed;
  } shapes[] = {
      {"rounded box", &rounded, true}, {"ellipse", &oval, true}, {"open path", &open, false}};
  for (const Shape& s : shapes) {
    for (const Join& j : joins) {
      for (const Cap& cp : caps) {
        for (bool dashed : {false, true}) {
          // Closed shapes run with the plain cap only, which leaves 12 cases for them and 18 for
          // the open path.
          if (s.closed && cp.geom != geom::Cap::None) continue;
          doc::StrokeLayer l = layer(5.5);
          l.join = j.doc;
          if (dashed) l.dash = std::vector<double>{9, 4.5};
          Canvas c;
          paint(c, l, *s.path, std::nullopt, {{cp.geom, cp.geom}}, !s.closed ? false : true);
          raster::testing::CairoStroke cs;
          // Neither side sets a miter limit, so the miter cases also rely on both defaults
          // treating these corners alike.
          cs.style.width = 5.5f;
          cs.style.line_join = j.cairo;
          cs.style.line_cap = cp.cairo;
          if (dashed) cs.dashes = {9.0f, 4.5f};
          const raster::Path rp = *geom::to_raster_path(*s.path);
          raster::Mask ref = raster::testing::cairo_render(rp, raster::Transform::identity(), SIDE,
                                                           SIDE, raster::FillRule::NonZero, cs);
          // The largest difference over the whole surface is kept, so a single stray pixel is
          // enough to fail a case.
          int worst = 0;
          for (int32_t y = 0; y < SIDE; ++y)
            for (int32_t x = 0; x < SIDE; ++x)
              worst = std::max(worst, std::abs(int(c.alpha(x, y)) - int(ref.at(x, y))));
          // Dash ends on curves sit where the arc length says; the two flattenings measure it a
          // hair apart, which moves an edge by a few hundredths of a pixel.
          EXPECT_LE(worst, dashed ? 4 : 2) << s.name << " join " << int(j.doc) << " cap "
                                           << int(cp.geom) << " dashed " << dashed;
        }
      }
    }
  }
}

TEST(StrokeTest, LineBoundsAndIsLine) {
  geom::LineGeom g;
  g.path.move_to(0, 5);
  g.path.line_to(10, 5);
  // A horizontal line has a box of zero height, which still counts as a box and not as none.
  EXPECT_EQ(line_bounds(g), (geom::Box{0, 5, 10, 5}));
  geom::Path fill;
  fill.move_to(-2, 0);
  fill.line_to(3, 8);
  g.fill = fill;
  // Minimum and maximum corners are merged: the fill gives -2, 0 and the lower edge 8, the path
  // gives the right edge 10.
  EXPECT_EQ(line_bounds(g), (geom::Box{-2, 0, 10, 8}));
  doc::Element line(doc::Id{1},
                    doc::ElementKind::Line{doc::LineSpec{doc::LineSpec::Vector{.len = 10}}});
  doc::Element other(doc::Id{2},
                     doc::ElementKind::Other{std::pair<std::string, std::string>{"line", "x"}});
  doc::Element rect(doc::Id{3}, doc::ElementKind::Rect{});
  EXPECT_TRUE(is_line(line));
  EXPECT_TRUE(is_line(other));
  EXPECT_FALSE(is_line(rect));
}

// A page and its layout built by hand (world boxes with the parents' offsets added).
struct Page {
  doc::Document doc;
  doc::layout::Layout layout;
  uint64_t next = 1;
  // Placements are stored by id, so copies of the returned element still find their box.
  // Coordinates are those of the page, not relative to a parent.
  doc::Element make(doc::ElementKind kind, double x, double y, double w, double h) {
    doc::Element e(doc::Id{next++}, std::move(kind));
    layout.placed.insert_or_assign(e.id, doc::layout::Placement{{x, y, w, h}, {x, y, w, h}, 0});
    return e;
  }
};

doc::Connector connector(doc::Target to) {
  doc::Connector c;
  c.from = doc::Endpoint::Point{0, 0};
  c.to = doc::Endpoint::Anchor{.target = std::move(to)};
  return c;
}

TEST(StrokeTest, WarningTexts) {
  Page pg;
  doc::Element frame = pg.make(doc::ElementKind::Frame{}, 0, 0, 100, 100);
  doc::Element oval = pg.make(doc::ElementKind::Circle{}, 10, 10, 30, 20);
  doc::StrokeLayer sides = layer(1);
  sides.width = doc::StrokeWidth::PerSide{{doc::Bound<double>{1, {}}, doc::Bound<double>{1, {}},
                                           doc::Bound<double>{1, {}}, doc::Bound<double>{1, {}}}};
  oval.strokes.push_back(sides);
  doc::Element smooth = pg.make(doc::ElementKind::Rect{}, 50, 10, 30, 20);
  smooth.radius =
      doc::CornerRadius{.radii = doc::Radii::Uniform{doc::Bound<double>{12, {}}}, .smooth = 0.6};
  smooth.strokes.push_back(layer(2));
  doc::Element bad = pg.make(
      doc::ElementKind::Other{std::pair<std::string, std::string>{"line", "???"}}, 0, 50, 10, 10);
  bad.strokes.push_back(layer(1));
  // The target is a placed element, so this connector resolves and raises the avoidance text, not
  // the one about a missing anchor.
  doc::Connector avoid = connector(doc::Target::Id{smooth.id});
  avoid.avoid = doc::Avoid::All;
  doc::Element routed = pg.make(
      doc::ElementKind::Line{doc::LineSpec{doc::LineSpec::Connector{avoid}}}, 0, 60, 10, 10);
  routed.strokes.push_back(layer(1));
  doc::Element zero = pg.make(
      doc::ElementKind::Line{doc::LineSpec{doc::LineSpec::Vector{.len = 0}}}, 0, 80, 10, 10);
  zero.strokes.push_back(layer(1));
  // The list copies the elements, so strokes and radii have to be set before this point; changes
  // to the locals afterwards would not be rendered.
  frame.children = {oval, smooth, bad, routed, zero};
  pg.doc.roots = {frame};
  Renderer r;
  ASSERT_TRUE(r.render(pg.doc, pg.layout, frame.id, 1.0));
  // The texts are expected in alphabetical order, not in child order: the oval is the first child,
  // yet its per-side warning comes last.
  EXPECT_EQ(r.take_warnings(),
            (std::vector<std::string>{
                "corner smoothing (smooth(N)) approximated with circular arcs",
                "line avoid(...) is not routed around elements: drawn without avoidance",
                "line(...) with arguments that do not parse: skipped",
                "line(...) with zero length or an anchor that does not resolve: skipped",
                "per-side stroke widths on a non-box shape: skipped",
            }));
}

TEST(StrokeTest, AnchorsFindHandlesWordsAndNames) {
  Page pg;
  doc::Element root = pg.make(doc::ElementKind::Frame{}, 0, 0, 200, 200);
  doc::Element first = pg.make(doc::ElementKind::Rect{}, 10, 10, 20, 20);
  first.rare.mut().handle = std::string("card");
  doc::Element second = pg.make(doc::ElementKind::Rect{}, 50, 10, 20, 20);
  second.rare.mut().handle = std::string("card");
  doc::Element named = pg.make(doc::ElementKind::Rect{}, 90, 40, 30, 10);
  named.name = std::string("Card");
  root.children = {first, second, named};
  pg.doc.roots = {root};
  Cx cx{&pg.doc, &pg.layout};
  // The origin is subtracted from page positions: the first card at (10, 10) becomes (5, 5) and
  // the named box at (90, 40) becomes (85, 35).
  LayoutAnchors anchors(cx, 5, 5);
  // Two elements share this handle and the first in the tree wins; the second is reached by its id
  // below.
  EXPECT_EQ(anchors.rect(doc::Target::Handle{"card"}), (geom::AnchorRect{5, 5, 20, 20}));
  EXPECT_EQ(anchors.rect(doc::Target::Handle{"##card"}), (geom::AnchorRect{5, 5, 20, 20}));
  // A word can match a name or a handle, and case matters: "Card" finds the named box, "card" the
  // first handle.
  EXPECT_EQ(anchors.rect(doc::Target::Word{"Card"}), (geom::AnchorRect{85, 35, 30, 10}));
  EXPECT_EQ(anchors.rect(doc::Target::Word{"card"}), (geom::AnchorRect{5, 5, 20, 20}));
  EXPECT_EQ(anchors.rect(doc::Target::Name{"Card"}), (geom::AnchorRect{85, 35, 30, 10}));
  EXPECT_EQ(anchors.rect(doc::Target::Id{second.id}), (geom::AnchorRect{45, 5, 20, 20}));
  EXPECT_EQ(anchors.rect(doc::Target::Name{"nobody"}), std::nullopt);
  // A connector drawn from (0, 0) to the card: ink appears between them.
  doc::Element line = pg.make(doc::ElementKind::Line{doc::LineSpec{doc::LineSpec::Connector{
                                  connector(doc::Target::Handle{"card"})}}},
                              0, 0, 1, 1);
  line.strokes.push_back(layer(2));
  // The page holds its own copy of the root, so the connector must be added there and not to the
  // local variable.
  pg.doc.roots[0].children.push_back(line);
  Renderer r;
  auto px = r.render(pg.doc, pg.layout, root.id, 1.0);
  ASSERT_TRUE(px);
  uint64_t ink = 0;
  // The card starts at (10, 10) and neither it nor the frame has fills or strokes, so ink in this
  // corner can only come from the connector.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) ink += px->row(y)[size_t(x) * 4 + 3];
  EXPECT_GT(ink, 0u);
}

}  // namespace
}  // namespace pelm::soft
