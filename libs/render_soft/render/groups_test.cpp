/*
 * Checks mask and boolean groups at three levels: pixels read back from small renders, areas of
 * result paths against formulas, and bounds against hand-worked rectangles. Page supplies a
 * document with a hand-written layout, so the tests place elements directly and pass both to the
 * renderer or to the operand functions through a Cx. Randomised tests draw from fixed seeds and
 * compare either with analytic areas or with a second render that has culling off. The last tests
 * build very deep and very wide groups to show that the work finishes.
 */
#include "render_soft/render/groups.h"

#include "geom/boolean/budget.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <numbers>
#include <string>

#include "base/splitmix64.h"
#include "geom/boolean/budget.h"
#include "render_soft/render/bounds.h"
#include "render_soft/render/renderer.h"

namespace pelm::soft {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;

doc::FillLayer solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return doc::FillLayer{
      .paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{r, g, b, a}}}};
}

// Placements are stored by element id in this Page's layout, so an element must be made by the
// Page that draws it. Copies of an element keep its id and share its placement.
struct Page {
  doc::Document doc;
  doc::layout::Layout layout;
  uint64_t next = 1;
  // An element placed at (x, y) in its parent, of size w × h (world boxes are not read here).
  Element make(ElementKind kind, double x, double y, double w, double h,
               std::vector<doc::FillLayer> fills = {}) {
    Element e(Id{next++}, std::move(kind));
    e.fills = std::move(fills);
    layout.placed.insert_or_assign(e.id, doc::layout::Placement{{x, y, w, h}, {x, y, w, h}, 0});
    return e;
  }
  // Renders a copy of `root` under the identity transform, replacing the document's roots. Changes
  // to the element after the call therefore show only in another draw. Each call has its own Cx,
  // so the memory limit applies to that draw alone.
  Surface draw(const Element& root, int32_t side = 64, uint64_t limit = MAX_LIVE_BYTES,
               std::vector<std::string>* warnings = nullptr) {
    Surface s = *Surface::create({0, 0, side, side});
    doc.roots = {root};
    Cx cx{&doc, &layout};
    cx.live_limit = limit;
    Renderer r;
    r.draw_element(cx, s, doc.roots[0], Affine::identity(), nullptr);
    if (warnings) *warnings = r.take_warnings();
    // Layers must give back what they counted against the limit, also when a group was given up
    // for lack of memory.
    EXPECT_EQ(cx.live_bytes, 0u);
    return s;
  }
};

// Four bytes per pixel in the order red, green, blue, alpha. The coordinates are not checked, so
// they must lie inside the surface.
std::array<uint8_t, 4> at(const Surface& s, int32_t x, int32_t y) {
  const uint8_t* p = s.pixmap.row(y).data() + size_t(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

ElementKind mask_kind(std::optional<doc::MaskMode> mode) {
  return ElementKind::Mask{mode};
}

TEST(GroupsTest, LastVisibleChildMasksTheOthers) {
  Page pg;
  Element mask = pg.make(mask_kind(std::nullopt), 0, 0, 64, 64);
  mask.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(255, 0, 0)}));   // A
  mask.children.push_back(pg.make(ElementKind::Rect{}, 0, 40, 64, 24, {solid(0, 255, 0)}));  // B
  mask.children.push_back(
      pg.make(ElementKind::Rect{}, 0, 0, 32, 64, {solid(0, 0, 255)}));  // C: the mask
  // Comes last in the list but is hidden, so the mask role falls to C. Were it taken as the mask,
  // its full-size box would let the right half show.
  Element hidden = pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(9, 9, 9)});
  hidden.flags.hidden = true;
  mask.children.push_back(hidden);
  Surface s = pg.draw(mask);
  // C covers x below 32. There A shows at the top and B over it from y = 40, while C's own blue
  // appears nowhere; at x = 40 the mask lets nothing through.
  EXPECT_EQ(at(s, 10, 10), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(s, 10, 50), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(at(s, 40, 10), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(at(s, 40, 50), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  // With one visible child nothing is drawn, whatever the mode.
  for (std::optional<doc::MaskMode> mode :
       {std::optional<doc::MaskMode>{}, std::optional{doc::MaskMode::Alpha}}) {
    Element one = pg.make(mask_kind(mode), 0, 0, 64, 64);
    one.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(255, 0, 0)}));
    // The hidden element is not counted, which leaves one visible child where a plan needs two: a
    // mask and some content.
    one.children.push_back(hidden);
    Surface t = pg.draw(one);
    EXPECT_EQ(at(t, 10, 10)[3], 0);
  }
  // A mask child without area draws nothing.
  Element flat = pg.make(mask_kind(std::nullopt), 0, 0, 64, 64);
  flat.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(255, 0, 0)}));
  flat.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 0, 64, {solid(0, 0, 255)}));
  EXPECT_EQ(at(pg.draw(flat), 0, 10)[3], 0);
}

TEST(GroupsTest, AlphaLuminanceOutlineAndOpacity) {
  Page pg;
  // The mask child: 64 columns from white to black (a stepped white-to-black ramp).
  auto ramp = [&](ElementKind kind) {
    Element g = pg.make(std::move(kind), 0, 0, 64, 64);
    for (int i = 0; i < 64; ++i) {
      // Runs from 255 in column 0 to 255 - 63 × 4 = 3 in column 63, so the value stays within a
      // byte and each column has its own grey.
      const auto v = uint8_t(255 - i * 4);
      g.children.push_back(pg.make(ElementKind::Rect{}, i, 0, 1, 64, {solid(v, v, v)}));
    }
    return g;
  };
  Element lum = pg.make(mask_kind(doc::MaskMode::Luminance), 0, 0, 64, 64);
  lum.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(255, 0, 0)}));
  lum.children.push_back(ramp(ElementKind::Group{}));
  Surface s = pg.draw(lum);
  for (int x = 0; x < 64; x += 7) {
    // The luminance of an opaque grey is its value, and the content is opaque, so the result's
    // alpha is the grey of the column: 227 at x = 7. A difference of 1 is left for rounding.
    const int want = 255 - x * 4;
    EXPECT_NEAR(at(s, x, 30)[3], want, 1) << x;
  }
  // Alpha mode reads the mask's alpha, not its colour: every column is opaque.
  Element alpha = pg.make(mask_kind(doc::MaskMode::Alpha), 0, 0, 64, 64);
  alpha.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(255, 0, 0)}));
  alpha.children.push_back(ramp(ElementKind::Group{}));
  // Column 60 holds the dark grey 15, so luminance read by mistake would give an alpha near 15
  // here.
  EXPECT_EQ(at(pg.draw(alpha), 60, 30)[3], 255);
  // An outline mask counts the stroke of a circle without fills.
  Element ring = pg.make(mask_kind(std::nullopt), 0, 0, 64, 64);
  ring.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(0, 255, 0)}));
  // Centre (32, 32) and radius 16, so the edge is at y = 16 and a stroke of 8 reaches y = 12. Row
  // 13 lies in the stroke and row 8 beyond it. The disc counts although it has no fill, because an
  // outline mask uses geometry and not paint.
  Element circle = pg.make(ElementKind::Circle{}, 16, 16, 32, 32);
  doc::StrokeLayer stroke;
  stroke.paint = solid(0, 0, 0).paint;
  stroke.width = doc::StrokeWidth::Uniform{doc::Bound<double>{8, std::nullopt}};
  circle.strokes.push_back(stroke);
  ring.children.push_back(circle);
  Surface r = pg.draw(ring);
  EXPECT_EQ(at(r, 32, 32)[3], 255);  // the disc
  EXPECT_EQ(at(r, 32, 13)[3], 255);  // the stroke's outer half
  EXPECT_EQ(at(r, 32, 8)[3], 0);
  // At opacity 0.5 the masked content shows at half alpha.
  Element half = pg.make(mask_kind(std::nullopt), 0, 0, 64, 64);
  half.opacity = doc::Bound<double>{0.5, std::nullopt};
  half.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 64, 64, {solid(255, 0, 0)}));
  half.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 32, 64, {solid(0, 0, 255)}));
  // Half of 255 is 127.5, which rounds up to 128.
  EXPECT_EQ(at(pg.draw(half), 10, 10)[3], 128);
  // Past the memory limit the group is not drawn, with the one warning.
  std::vector<std::string> warnings;
  // The limit holds one 64 × 64 surface at four bytes per pixel, 16,384 bytes, and 10 bytes more.
  // Luminance mode draws content and mask into separate surfaces, so the second does not fit.
  Surface none = pg.draw(lum, 64, 64 * 64 * 4 + 10, &warnings);
  EXPECT_EQ(at(none, 1, 30)[3], 0);
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "some layers were not drawn: the render reached its memory limit"});
}

TEST(GroupsTest, BooleanSubtractFillsTheDifferenceWithItsOwnPaints) {
  Page pg;
  Element b =
      pg.make(ElementKind::Boolean{doc::BoolOp::Subtract}, 0, 0, 64, 64, {solid(0, 0, 255)});
  b.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 40, 40, {solid(255, 0, 0)}));
  b.children.push_back(pg.make(ElementKind::Rect{}, 20, 20, 40, 40, {solid(0, 255, 0)}));
  Surface s = pg.draw(b);
  // The first box spans 0 to 40 and the second 20 to 60 on both axes. (10, 10) is in the first
  // alone and takes the group's blue, (30, 30) is cut away, and (50, 50) belongs to the second
  // alone, which a subtraction never adds.
  EXPECT_EQ(at(s, 10, 10), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(at(s, 30, 30)[3], 0);
  EXPECT_EQ(at(s, 50, 50)[3], 0);
  // All children hidden: nothing.
  for (Element& c : b.children) c.flags.hidden = true;
  EXPECT_EQ(at(pg.draw(b), 10, 10)[3], 0);
}

// The shoelace sum over all contours. Signs are kept until the end, so a hole wound against its
// outer contour is subtracted, and the final fabs makes the overall direction irrelevant. Contours
// of one direction that overlap are counted twice, so such a path has to be normalized first.
double area_of(const geom::Path& p) {
  double a = 0;
  for (const geom::Polyline& pl : p.flatten(0.001)) {
    const size_t n = pl.points.size();
    for (size_t i = 0; i < n; ++i) {
      const geom::Pt& u = pl.points[i];
      // The wrap to point 0 closes the contour. If the polyline already repeats its first point,
      // the extra term is zero.
      const geom::Pt& v = pl.points[(i + 1) % n];
      a += u.x * v.y - v.x * u.y;
    }
  }
  return std::fabs(a) / 2;
}

// The area shared by two circles whose centres are `d` apart: the two sectors less the kite
// between the centres and the crossing points. Two unit circles at distance 1 share 2 × acos(0.5)
// - √3 / 2, about 1.228.
double lens(double r1, double r2, double d) {
  if (d >= r1 + r2) return 0;
  // One circle lies inside the other. Taking d = 0 here as well keeps the divisions by `d` below
  // from dividing by zero.
  if (d <= std::fabs(r1 - r2)) return std::numbers::pi * std::min(r1, r2) * std::min(r1, r2);
  const double a = r1 * r1 * std::acos((d * d + r1 * r1 - r2 * r2) / (2 * d * r1));
  const double b = r2 * r2 * std::acos((d * d + r2 * r2 - r1 * r1) / (2 * d * r2));
  return a + b - 0.5 * std::sqrt((-d + r1 + r2) * (d + r1 - r2) * (d - r1 + r2) * (d + r1 + r2));
}

TEST(GroupsTest, BooleanAreasMatchTheAnalyticAreas) {
  base::SplitMix64 rng{34};
  auto u = [&](double lo, double hi) {
    // The top 53 bits scaled by 2^-53 give a double from 0 up to but not including 1, so `hi` is
    // an open end.
    return lo + (hi - lo) * double(rng.next() >> 11) * 0x1p-53;
  };
  for (int round = 0; round < 24; ++round) {
    Page pg;
    // Odd rounds use circles and even ones boxes, while the operation steps through the values 0
    // to 3; 24 rounds give each value six turns.
    const bool circles = round % 2 == 1;
    const auto op = doc::BoolOp(round % 4);
    double ax = u(0, 40), ay = u(0, 40), aw = u(10, 60), ah = u(10, 60);
    double bx = u(0, 40), by = u(0, 40), bw = u(10, 60), bh = u(10, 60);
    // The formulas below take half the width as the radius, which holds only for a square box.
    if (circles) ah = aw, bh = bw;
    Element b = pg.make(ElementKind::Boolean{op}, 0, 0, 100, 100, {solid(0, 0, 0)});
    b.children.push_back(
        pg.make(circles ? ElementKind(ElementKind::Circle{}) : ElementKind(ElementKind::Rect{}), ax,
                ay, aw, ah));
    b.children.push_back(
        pg.make(circles ? ElementKind(ElementKind::Circle{}) : ElementKind(ElementKind::Rect{}), bx,
                by, bw, bh));
    pg.doc.roots = {b};
    Cx cx{&pg.doc, &pg.layout};
    Warnings w;
    std::optional<geom::Path> path = boolean_result(cx, w, pg.doc.roots[0]);
    double A, B, I;
    if (circles) {
      A = std::numbers::pi * aw * aw / 4, B = std::numbers::pi * bw * bw / 4;
      I = lens(aw / 2, bw / 2, std::hypot(ax + aw / 2 - bx - bw / 2, ay + aw / 2 - by - bw / 2));
    } else {
      A = aw * ah, B = bw * bh;
      // Each overlap is clamped by itself. For boxes apart on both axes the two lengths would be
      // negative, and their product a positive area.
      I = std::max(0.0, std::min(ax + aw, bx + bw) - std::max(ax, bx)) *
          std::max(0.0, std::min(ay + ah, by + bh) - std::max(ay, by));
    }
    // Inclusion and exclusion: a union counts the shared part once, and an exclude removes it from
    // both operands, hence twice `I`.
    const double want = op == doc::BoolOp::Union       ? A + B - I
                        : op == doc::BoolOp::Subtract  ? A - I
                        : op == doc::BoolOp::Intersect ? I
                                                       : A + B - 2 * I;
    // An empty result comes back as none, for instance when operands that do not touch are
    // intersected, and counts as area 0.
    const double got = path ? area_of(*path) : 0;
    EXPECT_NEAR(got, want, 1.0) << "round " << round;
  }
}

// Operands stacked exactly over each other (a lattice whose positions repeat) cancel in pairs
// under exclude: the group draws what the unpaired operands draw. Stacks like these once sent the
// polygon work into minutes of joining coincident edges.
TEST(GroupsTest, ExcludeOfStackedOperandsDrawsTheUnpairedOnes) {
  auto lattice = [](uint64_t count, uint64_t first) {
    Page pg;
    Element b = pg.make(ElementKind::Boolean{doc::BoolOp::Exclude}, 0, 0, 500, 500, {solid(0, 0, 0)});
    for (uint64_t i = first; i < count; ++i) {
      // 24 columns by 20 rows at a pitch of 20, with circles 40 wide, so neighbours overlap as
      // well. From i = 480 on the positions repeat exactly.
      const uint64_t k = i % 480;
      b.children.push_back(pg.make(ElementKind::Circle{}, double(k % 24) * 20, double(k / 24) * 20, 40, 40));
    }
    pg.doc.roots = {b};
    return pg;
  };
  // 520 operands: the first 40 positions twice (they cancel), the other 440 once; and 1,000
  // operands: positions 0-39 three times, the rest twice.
  const Page stacked = lattice(520, 0), unpaired = lattice(480, 40);
  // 1,000 is 2 × 480 + 40. Under exclude the pairs vanish and one circle stays at each of the
  // positions 0 to 39, which is what `odd` is built from.
  const Page deep = lattice(1000, 0);
  Page odd = lattice(40, 0);
  auto stacked_px = Renderer().render(stacked.doc, stacked.layout, stacked.doc.roots[0].id, 1.0);
  auto unpaired_px = Renderer().render(unpaired.doc, unpaired.layout, unpaired.doc.roots[0].id, 1.0);
  auto deep_px = Renderer().render(deep.doc, deep.layout, deep.doc.roots[0].id, 1.0);
  auto odd_px = Renderer().render(odd.doc, odd.layout, odd.doc.roots[0].id, 1.0);
  ASSERT_TRUE(stacked_px && unpaired_px && deep_px && odd_px);
  // The polygon work snaps to a grid fitted to all operands, so edges may move by 2^-20 px.
  auto worst = [](const raster::Pixmap& a, const raster::Pixmap& b) {
    int d = 0;
    for (size_t i = 0; i < a.data().size(); ++i) d = std::max(d, std::abs(int(a.data()[i]) - int(b.data()[i])));
    return d;
  };
  EXPECT_LE(worst(*stacked_px, *unpaired_px), 1);
  EXPECT_LE(worst(*deep_px, *odd_px), 1);
  // Keeps the comparisons from passing on blank pictures. The fill is black, so only alpha bytes
  // are non-zero and the count is that of inked pixels.
  EXPECT_GT(std::ranges::count_if(unpaired_px->data(), [](uint8_t v) { return v != 0; }), 100000);
}

// A boolean whose operands lie nearly on top of each other (each repeat of a 480-place lattice
// moved by 1e-9) stops at its work budget: one warning, and the operands' union is drawn. Ordinary
// booleans of as many operands, and a single near pair, are computed as before.
TEST(GroupsTest, BooleansPastTheirWorkBudgetDrawTheUnion) {
  enum class Layout { NearLattice, Grid, Concentric };
  struct Case {
    const char* name;
    doc::BoolOp op;
    Layout layout;
    uint64_t count;
    // Whether the work budget is expected to run out, which decides between the two sets of checks
    // below.
    bool stops;
  };
  const Case cases[] = {
      {"2,000 nearly stacked circles", doc::BoolOp::Exclude, Layout::NearLattice, 2000, true},
      {"600 nearly stacked circles", doc::BoolOp::Exclude, Layout::NearLattice, 600, true},
      {"union of 1,000 nearly stacked", doc::BoolOp::Union, Layout::NearLattice, 1000, true},
      {"one nearly stacked pair", doc::BoolOp::Exclude, Layout::NearLattice, 481, false},
      {"400 overlapping icons", doc::BoolOp::Exclude, Layout::Grid, 400, false},
      {"40 concentric rings", doc::BoolOp::Exclude, Layout::Concentric, 40, false},
  };
  auto build = [](Page& pg, const Case& c) {
    Element b = pg.make(ElementKind::Boolean{c.op}, 0, 0, 500, 500, {solid(0, 0, 0)});
    for (uint64_t i = 0; i < c.count; ++i) {
      const uint64_t k = i % 480;
      if (c.layout == Layout::NearLattice) {
        // Integer division: the first 480 circles are not moved, the next 480 move by 1e-9 on both
        // axes, then by 2e-9. A count of 481 thus makes exactly one near pair, at position 0.
        const double d = 1e-9 * double(i / 480);
        b.children.push_back(pg.make(ElementKind::Circle{}, double(k % 24) * 20 + d, double(k / 24) * 20 + d, 40, 40));
      } else if (c.layout == Layout::Grid) {
        // Shapes 24 wide at a pitch of 18 overlap their neighbours by 6, with boxes and circles
        // taking turns along a row of 20.
        const ElementKind kind = i % 2 ? ElementKind(ElementKind::Circle{}) : ElementKind(ElementKind::Rect{});
        b.children.push_back(pg.make(kind, double(i % 20) * 18, double(i / 20) * 18, 24, 24));
      } else {
        // Radii run from 10 to 205 for 40 rings about (250, 250), so the widest spans 45 to 455
        // and stays inside the group.
        const double r = 10 + 5 * double(i);
        b.children.push_back(pg.make(ElementKind::Circle{}, 250 - r, 250 - r, 2 * r, 2 * r));
      }
    }
    return b;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page pg;
    pg.doc.roots = {build(pg, c)};
    Cx cx{&pg.doc, &pg.layout};
    Warnings w;
    std::optional<geom::Path> p = boolean_result(cx, w, pg.doc.roots[0]);
    ASSERT_TRUE(p);
    const std::vector<std::string> said = w.take();
    Case as_union = c;
    as_union.op = doc::BoolOp::Union;
    // The first 480 places already cover the whole lattice, and later repeats widen it only by
    // about 1e-9. Leaving them out keeps near pairs out of the reference. The other layouts have
    // fewer than 480 operands and keep them all.
    as_union.count = std::min<uint64_t>(c.count, 480);
    Page upg;
    upg.doc.roots = {build(upg, as_union)};
    Cx ucx{&upg.doc, &upg.layout};
    Warnings uw;
    const double union_area = area_of(*boolean_result(ucx, uw, upg.doc.roots[0]));
    if (c.stops) {
      ASSERT_EQ(said.size(), 1u);
      // The warning names the number of operands; all children are placed and visible, so that is
      // `count`.
      EXPECT_EQ(said[0], geom::too_complex_warning(c.count));
      // The operands' own contours, overlapping: their area counted once is the union's.
      EXPECT_NEAR(area_of(geom::to_path(geom::normalize(*p, 0.01))), union_area, union_area * 1e-6);
    } else {
      EXPECT_TRUE(said.empty());
      if (c.op == doc::BoolOp::Exclude) {
        // The overlaps have to be missing from the result. The union, drawn in place of a stopped
        // boolean, would have the full area and fail here.
        EXPECT_LT(area_of(*p), union_area * 0.9);
      }
    }
  }
}

doc::StrokeLayer stroke_of(double width) {
  doc::StrokeLayer s;
  s.paint = solid(0, 0, 0).paint;
  s.width = doc::StrokeWidth::Uniform{doc::Bound<double>{width, std::nullopt}};
  return s;
}

// Turns the rectangle into an array, which can be compared with == and is printed when a check
// fails; DRect declares no comparison.
std::optional<std::array<double, 4>> corners(const std::optional<DRect>& r) {
  if (!r) return std::nullopt;
  return std::array<double, 4>{r->x0, r->y0, r->x1, r->y1};
}

// Shape bounds cover outlines, strokes and children, grown by 2 device pixels, and skip
// effects, opacity and paints; a mask group's content is what lies inside its mask child's
// bounds; a boolean covers its operands' shapes grown by its strokes.
TEST(BoundsTest, ShapeMaskAndBooleanBounds) {
  using B = std::optional<std::array<double, 4>>;
  Page pg;
  Element stroked = pg.make(ElementKind::Rect{}, 0, 0, 100, 50);
  stroked.strokes = {stroke_of(1)};  // stroke extent 4 (miter limit 4)
  Element faded = pg.make(ElementKind::Rect{}, 0, 0, 10, 10, {solid(1, 1, 1)});
  faded.opacity = doc::Bound<double>{0};
  faded.effects = {doc::Effect::LayerBlur{20.0, {}}};
  Element hidden = pg.make(ElementKind::Rect{}, 0, 0, 10, 10);
  hidden.flags.hidden = true;
  Element group = pg.make(ElementKind::Group{}, 5, 5, 1, 1, {solid(1, 1, 1)});
  group.children = {pg.make(ElementKind::Rect{}, 10, 10, 20, 20), hidden};
  // The stroke extent scales with the parent and the margin of 2 does not: the stroked box grows
  // by 4 + 2 = 6 unscaled, and by 4 × 2 + 2 = 10 under the scale of 2. The group's child sits at 5
  // + 10 = 15 and ends at 35, giving 13 to 37; the group's own box and fill do not count.
  struct Row {
    const char* what;
    const Element* el;
    Affine parent;
    B shape;
  } rows[] = {
      {"stroked box", &stroked, Affine{}, B{{-6, -6, 106, 56}}},
      {"scaled by 2", &stroked, Affine{2, 0, 0, 2, 0, 0}, B{{-10, -10, 210, 110}}},
      {"transparent, blurred", &faded, Affine{}, B{{-2, -2, 12, 12}}},
      {"hidden", &hidden, Affine{}, std::nullopt},
      {"group: children only", &group, Affine{}, B{{13, 13, 37, 37}}},
  };
  pg.doc.roots = {stroked, faded, hidden, group};
  Warnings w;
  for (const Row& row : rows) {
    Cx cx{&pg.doc, &pg.layout};
    EXPECT_EQ(corners(shape_bounds(cx, w, *row.el, row.parent)), row.shape) << row.what;
  }
  Cx cx{&pg.doc, &pg.layout};
  // The same stroke extent of 4, but content bounds add no margin of 2 pixels.
  EXPECT_EQ(corners(content_bounds(cx, w, stroked, Affine{})), (B{{-4, -4, 104, 54}}));
  // An opacity of 0 leaves nothing to see, so there are no visual bounds, although the shape
  // bounds above exist.
  EXPECT_EQ(visual_bounds(cx, w, faded, Affine{}), std::nullopt);

  // Mask groups over a 100 × 100 filled content box.
  auto masked = [&](std::optional<doc::MaskMode> mode, double mx, bool fill, bool content = true) {
    Element m = pg.make(mask_kind(mode), 0, 0, 100, 100);
    if (content) m.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 100, 100, {solid(9, 9, 9)}));
    // The mask child covers 30 × 30 units from (mx, 20). At mx = 20 it lies inside the content
    // box, and at 150 wholly to the right of it.
    Element child = pg.make(ElementKind::Circle{}, mx, 20, 30, 30);
    if (fill) child.fills = {solid(0, 0, 0)};
    m.children.push_back(child);
    return m;
  };
  Element nothing = pg.make(mask_kind(std::nullopt), 0, 0, 100, 100);
  nothing.children = {pg.make(ElementKind::Rect{}, 0, 0, 100, 100, {solid(9, 9, 9)}),
                      pg.make(ElementKind::Group{}, 0, 0, 10, 10)};
  // A boolean with a stroke (extent 4) over two boxes, under a parent stretching x by 2: the
  // stroke reaches 4 × 2 device pixels.
  Element boolean = pg.make(ElementKind::Boolean{doc::BoolOp::Union}, 0, 0, 1, 1, {solid(1, 2, 3)});
  boolean.strokes = {stroke_of(1)};
  boolean.children = {pg.make(ElementKind::Rect{}, 0, 0, 10, 10), pg.make(ElementKind::Rect{}, 20, 0, 10, 10)};
  Element bare = boolean;
  bare.strokes.clear();
  bare.children.clear();
  // The outline mask's circle, 20 to 50, is grown by the shape margin to 18 to 52; the alpha mask
  // uses visual bounds and stays at 20 to 50. For the stroked boolean, x from 0 to 30 becomes 0 to
  // 60, then grows by 8 for the stroke and 2 for the margin to -10 to 70. In y the growth is the
  // same 10, although that axis is not stretched.
  struct Content {
    const char* what;
    Element el;
    Affine parent;
    B want;
  } contents[] = {
      {"outline mask: its shape", masked(std::nullopt, 20, false), Affine{}, B{{18, 18, 52, 52}}},
      {"alpha mask: what it paints", masked(doc::MaskMode::Alpha, 20, true), Affine{}, B{{20, 20, 50, 50}}},
      {"alpha mask without paints", masked(doc::MaskMode::Alpha, 20, false), Affine{}, std::nullopt},
      {"mask beside the content", masked(std::nullopt, 150, true), Affine{}, std::nullopt},
      {"mask child alone", masked(std::nullopt, 20, true, false), Affine{}, std::nullopt},
      {"mask without geometry", nothing, Affine{}, std::nullopt},
      {"stroked boolean", boolean, Affine{2, 0, 0, 1, 0, 0}, B{{-10, -10, 70, 20}}},
      {"boolean without operands", bare, Affine{}, std::nullopt},
  };
  for (const Content& c : contents) {
    pg.doc.roots = {c.el};
    Cx fresh{&pg.doc, &pg.layout};
    // content_bounds takes the element's own world transform, while visual_bounds takes the
    // parent's and applies the placement itself. None of these elements has opacity or effects, so
    // both must give the same rectangle.
    const Affine world = *world_of(pg.layout, c.el, c.parent);
    EXPECT_EQ(corners(content_bounds(fresh, w, c.el, world)), c.want) << c.what;
    Cx walked{&pg.doc, &pg.layout};
    EXPECT_EQ(corners(visual_bounds(walked, w, c.el, c.parent)), c.want) << c.what;
  }
}

// Rotated and flipped mask groups of each mode and stroked booleans, with stroked and nested
// mask children: culling with the tighter bounds changes no pixel, and nothing is drawn
// outside an element's visual bounds.
TEST(BoundsTest, MaskAndBooleanCullingChangesNoPixel) {
  base::SplitMix64 rng{11};
  int rounds_inked = 0;
  auto uniform = [&](double lo, double hi) {
    return lo + (hi - lo) * double(rng.next() >> 11) / double(1ull << 53);
  };
  for (int round = 0; round < 48; ++round) {
    Page pg;
    Element root = pg.make(ElementKind::Frame{}, 0, 0, 120, 120);
    // Overwrites the placement that make() stored under the same id, adding a rotation of up to
    // 200 degrees either way. About half the elements are flipped as well.
    auto place = [&](Element& e, double x, double y, double w, double h) {
      pg.layout.placed.insert_or_assign(
          e.id, doc::layout::Placement{{x, y, w, h}, {x, y, w, h}, uniform(-200, 200)});
      if (rng.next() % 2) e.flip = std::pair<bool, bool>{bool(rng.next() % 2), true};
    };
    // Every fourth round is a Boolean; the others go through outline, alpha and luminance masks,
    // so 48 rounds give 12 of each.
    Element group = round % 4 == 3 ? pg.make(ElementKind::Boolean{doc::BoolOp(rng.next() % 4)}, 0, 0, 1, 1,
                                             {solid(200, 30, 30)})
                    : pg.make(mask_kind(round % 4 == 0   ? std::optional<doc::MaskMode>{}
                                        : round % 4 == 1 ? std::optional{doc::MaskMode::Alpha}
                                                         : std::optional{doc::MaskMode::Luminance}),
                              0, 0, 1, 1);
    place(group, uniform(30, 60), uniform(30, 60), uniform(20, 50), uniform(20, 50));
    if (round % 4 == 3) group.strokes = {stroke_of(uniform(1, 5))};
    // A faded or blended group draws into a layer sized by its content bounds.
    if (rng.next() % 3 == 0) group.opacity = doc::Bound<double>{0.7};
    else if (rng.next() % 3 == 0) group.blend = doc::BlendMode::Multiply;
    // A wide box under the mask child, so that most of what the mask child covers shows.
    Element under = pg.make(ElementKind::Rect{}, 0, 0, 1, 1, {solid(20, 240, 20)});
    place(under, -40, -40, 120, 120);
    group.children.push_back(under);
    // Two more children follow the wide box. The one added at k = 2 is the last and so acts as the
    // mask child, or as the last operand of a Boolean. The circles are partly transparent, which
    // gives the alpha and luminance modes coverage between none and full.
    for (int k = 1; k < 3; ++k) {
      Element c = rng.next() % 2 ? pg.make(ElementKind::Circle{}, 0, 0, 1, 1, {solid(250, 250, 250, 200)})
                                 : pg.make(ElementKind::Rect{}, 0, 0, 1, 1, {solid(20, 240, 20)});
      place(c, uniform(-30, 30), uniform(-30, 30), uniform(5, 40), uniform(5, 40));
      if (rng.next() % 4) c.strokes = {stroke_of(uniform(2, 12))};
      if (k == 2 && rng.next() % 2) {
        // A nested group as the last child: a mask child (or operand) made of its children.
        Element inner = pg.make(ElementKind::Group{}, 0, 0, 1, 1);
        place(inner, uniform(-10, 10), uniform(-10, 10), 1, 1);
        inner.children = {c};
        group.children.push_back(inner);
      } else {
        group.children.push_back(c);
      }
    }
    root.children = {group};
    pg.doc.roots = {root};
    Renderer cut;
    Renderer all;
    // The reference render: with culling off, an element wrongly judged out of view would still be
    // drawn here and show up as a difference.
    all.cull = false;
    auto a = cut.render(pg.doc, pg.layout, root.id, 1.5);
    auto b = all.render(pg.doc, pg.layout, root.id, 1.5);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(std::ranges::equal(a->data(), b->data())) << "round " << round;
    Cx cx{&pg.doc, &pg.layout};
    Warnings w;
    // The frame is placed at the origin without rotation, so the render scale of 1.5 is by itself
    // the group's parent transform.
    const std::optional<DRect> vb = visual_bounds(cx, w, pg.doc.roots[0].children[0], Affine{1.5, 0, 0, 1.5, 0, 0});
    const raster::IntRect box = vb ? outward(*vb) : raster::IntRect{};
    int inked = 0;
    for (int32_t y = 0; y < a->height(); ++y) {
      for (int32_t x = 0; x < a->width(); ++x) {
        // The frame has no fill, so any pixel with alpha was drawn by the group and must lie
        // within its bounds.
        if (a->row(y)[4 * x + 3] == 0) continue;
        ++inked;
        ASSERT_TRUE(x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1)
            << "round " << round << " at " << x << "," << y;
      }
    }
    rounds_inked += inked > 0;
  }
  // More than half the rounds must leave ink, or the comparisons could hold merely because both
  // pictures are blank.
  EXPECT_GT(rounds_inked, 24);
}

// A chain of `depth` groups alternating Mask and Boolean, each holding the next and a square.
Page deep_nest(int depth) {
  Page pg;
  Element leaf = pg.make(ElementKind::Rect{}, 0, 0, 10, 10);
  // Builds from the inside out. The square is added after the nest, so in a Mask it is the mask
  // child and the nest is the content. All the squares coincide, so the outline stays 10 × 10 at
  // any depth.
  for (int i = 0; i < depth; ++i) {
    Element g = pg.make(
        i % 2 ? ElementKind(ElementKind::Boolean{doc::BoolOp::Union}) : mask_kind(std::nullopt), 0,
        0, 10, 10);
    // Moved, not copied: a copy would duplicate the whole nest at each level.
    g.children.push_back(std::move(leaf));
    g.children.push_back(pg.make(ElementKind::Rect{}, 0, 0, 10, 10));
    leaf = std::move(g);
  }
  pg.doc.roots.push_back(std::move(leaf));
  return pg;
}

TEST(GroupsTest, DeepNestsBuildOnASmallStack) {
  Page pg = deep_nest(10000);
  // Carries the input to the thread and the results back; the checks run on the test's own thread
  // after the join.
  struct Job {
    Page* pg;
    bool built = false;
    double area = 0;
  } job{&pg};
  auto run = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    Cx cx{&j->pg->doc, &j->pg->layout};
    Warnings w;
    std::optional<geom::Operand> op = operand(cx, w, j->pg->doc.roots[0], Affine::identity(), true);
    j->built = op.has_value();
    // Goes further than the call above: the nested operand is also evaluated and turned into a
    // path within the small stack.
    std::optional<geom::Path> p = mask_path(cx, w, j->pg->doc.roots[0]);
    j->area = p ? area_of(*p) : 0;
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KiB over 10,000 levels is about 26 bytes a level, too little for a walk that takes a call
  // frame per level.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, run, &job), 0);
  // `job` lives in this function and the thread writes to it, so the join must come before the
  // results are read.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(job.built);
  EXPECT_NEAR(job.area, 100, 1e-6);
}

TEST(GroupsTest, ManyOperandsFinish) {
  Page pg;
  Element b = pg.make(ElementKind::Boolean{doc::BoolOp::Union}, 0, 0, 400, 400, {solid(0, 0, 0)});
  // A 100 × 100 grid of 3 × 3 boxes at a pitch of 4. They never touch, so the union's area is
  // 10,000 × 9 = 90,000.
  for (int i = 0; i < 10000; ++i)
    b.children.push_back(pg.make(ElementKind::Rect{}, i % 100 * 4, i / 100 * 4, 3, 3));
  pg.doc.roots = {b};
  Cx cx{&pg.doc, &pg.layout};
  Warnings w;
  std::optional<geom::Path> p = boolean_result(cx, w, pg.doc.roots[0]);
  ASSERT_TRUE(p);
  EXPECT_NEAR(area_of(*p), 90000, 1e-3);
}

}  // namespace
}  // namespace pelm::soft
