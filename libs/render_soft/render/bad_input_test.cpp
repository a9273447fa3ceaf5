/*
 * Renders deliberately extreme and randomly generated pages and checks that each render finishes
 * with the stated size, pixels or error. A page here is an element tree plus a layout that holds
 * each element's placement under its id, so an element and its placement have to be added
 * together. The first two tests feed in broken numbers, sizes and scales. The last one compares a
 * normal render with one made without culling, then holds every inked pixel against the box that
 * visual_bounds computes for the drawn element.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "base/splitmix64.h"
#include "render_soft/render/bounds.h"
#include "render_soft/render/renderer.h"
#include "render_soft/surface/png.h"

namespace pelm::soft {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using P = doc::Paint;
namespace fs = std::filesystem;

// Every ordered comparison with NaN is false, so a check such as !(w > 0) catches it while w <= 0
// lets it through.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// The colour is fixed, so callers vary only the position and, when they need to, the opacity.
doc::Stop stop(double pos, double opacity = 1) {
  return doc::Stop{.color = doc::ColorSpec::Hex{doc::Color{10, 200, 30, 255}},
                   .opacity = doc::Bound<double>{opacity},
                   .pos = pos};
}

// Non-finite and huge numbers in every field the renderer reads: each render finishes with the
// stated result, whatever it draws.
TEST(BadInputTest, NumbersEverywhere) {
  // 1e300 is finite and passes an isfinite check, yet its square overflows to infinity, so it
  // reaches arithmetic that the first three values may not.
  const double bad[] = {NaN, Inf, -Inf, 1e300, -1e300};
  for (double v : bad) {
    doc::Document page;
    doc::layout::Layout layout;
    Element root(Id{1}, ElementKind::Frame{});
    layout.placed.insert_or_assign(root.id,
                                   doc::layout::Placement{{0, 0, 64, 64}, {0, 0, 64, 64}, 0});
    std::vector<Element> kids;
    // The placement is stored first because e.id has to be read before e is moved into kids.
    auto add = [&](Element e, doc::layout::Placement p) {
      layout.placed.insert_or_assign(e.id, p);
      kids.push_back(std::move(e));
    };
    // An ordinary placement for elements whose bad value sits in some other field, so that they
    // are not dropped for their position or size.
    const doc::layout::Placement box{{4, 4, 20, 20}, {4, 4, 20, 20}, 0};
    // Placements and rotations.
    add(Element(Id{10}, ElementKind::Rect{}), {{v, 4, 20, 20}, {v, 4, 20, 20}, 0});
    // Here v is the width, so the negative values give a box whose right edge lies left of its
    // left edge.
    add(Element(Id{11}, ElementKind::Rect{}), {{4, 4, v, 20}, {4, 4, v, 20}, 0});
    add(Element(Id{12}, ElementKind::Circle{}), {{4, 4, 20, 20}, {4, 4, 20, 20}, v});
    // Radii, opacities, gradients (angles, stops, positions, percentages).
    Element r(Id{13}, ElementKind::Rect{});
    r.radius = doc::CornerRadius{.radii = doc::Radii::Uniform{doc::Bound<double>{v}}};
    // element_opacity reads NaN as 1 and clamps other numbers to the range 0 to 1; a result of 0
    // means the element is not drawn at all.
    r.opacity = doc::Bound<double>{v};
    // The stops run v, 0.5, -v: for 1e300 the positions descend, for -1e300 they ascend, so both
    // sorted and unsorted lists are covered.
    r.fills = {
        doc::FillLayer{.paint = P::Linear{.angle = v, .stops = {stop(v, v), stop(0.5), stop(-v)}}}};
    add(std::move(r), box);
    Element g(Id{14}, ElementKind::Frame{});
    g.flags.clip = true;
    g.fills = {
        doc::FillLayer{.paint = P::Radial{.cx = v, .cy = v, .r = v, .stops = {stop(0), stop(1)}}},
        doc::FillLayer{.paint = P::Radial{.stops = {stop(0)}, .pos = doc::GradientPos{v, v, v, v}}},
        doc::FillLayer{.paint = P::Diamond{.cx = v, .ex = v, .stops = {stop(0), stop(1)}}},
        doc::FillLayer{.paint = P::Angular{.stops = {stop(v)}}},
        doc::FillLayer{.paint = P::Solid{.color = doc::ColorSpec::Hex{doc::Color{1, 2, 3, 255}},
                                         .opacity = doc::Bound<double>{v}}}};
    // A valid opacity above zero keeps this frame drawn, so the walk goes on to its bad fills and
    // its child.
    g.opacity = doc::Bound<double>{0.5};
    Element inner(Id{15}, ElementKind::Rect{});
    inner.fills = {
        doc::FillLayer{.paint = P::Solid{.color = doc::ColorSpec::Hex{doc::Color{9, 9, 9, 255}}}}};
    // This child is placed directly rather than through add, which would also make it a child of
    // the root.
    layout.placed.insert_or_assign(inner.id, doc::layout::Placement{{v, v, v, v}, {v, v, v, v}, v});
    g.children = {inner};
    add(std::move(g), box);
    // A singular transform: a flipped zero-width box holding a child.
    Element s(Id{16}, ElementKind::Frame{});
    s.flip = std::pair<bool, bool>{true, false};
    s.children = {Element(Id{17}, ElementKind::Rect{})};
    layout.placed.insert_or_assign(Id{17}, box);
    // The box has no width, so it covers no area, while its child 17 still has a normal 20 by 20
    // placement beneath it.
    add(std::move(s), {{4, 4, 0, 20}, {4, 4, 0, 20}, 45});
    root.children = std::move(kids);
    page.roots = {root};
    Renderer rd;
    // The root is 64 units wide, so at scale 2 the picture must be 128 pixels wide whatever its
    // children hold.
    auto out = rd.render(page, layout, Id{1}, 2.0);
    ASSERT_TRUE(out) << v;
    EXPECT_EQ(out->width(), 128);
    Renderer banded;
    // The smallest nonzero budget must still give the same bytes as the default one, even with
    // these numbers.
    banded.budget = 1;
    auto parts = banded.render(page, layout, Id{1}, 2.0);
    ASSERT_TRUE(parts) << v;
    EXPECT_TRUE(std::ranges::equal(out->data(), parts->data())) << v;
    // Each element alone: a result or the entry's error, never a crash.
    for (uint64_t id = 10; id <= 17; ++id) (void)rd.render(page, layout, Id{id}, 1.0);
  }
}

// Neither element has a fill, so the outcomes depend on size and scale alone. Both are roots, and
// the id passed to render picks which one is drawn.
TEST(BadInputTest, TargetSizesAndScales) {
  doc::Document page;
  doc::layout::Layout layout;
  Element big(Id{1}, ElementKind::Rect{});
  Element zero(Id{2}, ElementKind::Rect{});
  layout.placed.insert_or_assign(
      big.id, doc::layout::Placement{{0, 0, 16385, 16385}, {0, 0, 16385, 16385}, 0});
  layout.placed.insert_or_assign(zero.id, doc::layout::Placement{{0, 0, 0, 0}, {0, 0, 0, 0}, 0});
  page.roots = {big, zero};
  Renderer r;
  EXPECT_EQ(message(r.render(page, layout, Id{1}, 1).error()),
            "element 0000000000000001 would render 16385x16385 px, over the size limit");
  EXPECT_EQ(message(r.render(page, layout, Id{2}, 1).error()),
            "element 0000000000000002 renders empty (0x0)");
  // Infinity times 16385 would be oversized too, so getting BadScale shows that the scale error
  // takes precedence over the size error.
  for (double scale : {0.0, -0.0, NaN, Inf}) {
    EXPECT_TRUE(r.render(page, layout, Id{1}, scale).error().get_if<RenderError::BadScale>());
  }
  // A subnormal scale passes the check and renders one pixel.
  auto tiny = r.render(page, layout, Id{1}, std::numeric_limits<double>::denorm_min());
  ASSERT_TRUE(tiny);
  // 16385 times the smallest subnormal is about 8e-320, still above zero, so the width comes out
  // as one pixel and not as an empty render.
  EXPECT_EQ(tiny->width(), 1);
  // A huge scale on a small box is over the size limit, not an overflow.
  EXPECT_TRUE(r.render(page, layout, Id{1}, 1e300).error().get_if<RenderError::TooLarge>());
}

// A random vector network: a closed curved loop (one region) of four nodes and an open tail,
// with handles reaching past the nodes and some smooth nodes, inside about (−20, −20)–(70, 70).
doc::VectorNetwork random_network(const std::function<double(double, double)>& uniform,
                                  uint64_t bits) {
  doc::VectorNetwork n;
  for (uint32_t i = 0; i < 5; ++i) {
    doc::VNode node{.index = i, .x = uniform(-10, 60), .y = uniform(-10, 60)};
    // Bits 0 to 4 choose the mirrored nodes and bits 8 to 12 the edges with implicit handles. With
    // bits = 0x104, node 2 is mirrored and edge 0 has implicit handles.
    if ((bits >> i) & 1) node.kind = doc::NodeKind{doc::NodeKind::Mirrored{}};
    n.nodes.push_back(node);
  }
  doc::VRegion region;
  for (uint32_t k = 0; k < 5; ++k) {
    // Edges 0 to 3 join 0-1, 1-2, 2-3 and 3-0, since (3 + 1) % 4 is 0. Edge 4 ends at node 4 and
    // starts at node 2 after the next line, which makes the open tail.
    doc::VEdge e{.id = k, .a = k, .b = k < 4 ? (k + 1) % 4 : 4};
    if (k == 4) e.a = 2;
    e.ha = {uniform(-25, 25), uniform(-25, 25)};
    e.hb = {uniform(-25, 25), uniform(-25, 25)};
    e.implicit_handles = (bits >> (8 + k)) & 1;
    n.edges.push_back(e);
    // Only the four loop edges bound the region; the tail stays outside it.
    if (k < 4) region.edges.push_back({k, true});
  }
  n.regions.push_back(std::move(region));
  return n;
}

// Random elements of every kind drawn here (boxes, ellipses, vectors, lines), with rotations, flips,
// clips, opacities, blends, gradients, image fills and strokes, placed in a larger frame: no
// pixel outside an element's visual bounds is touched, and rendering without culling gives the
// same bytes.
TEST(VisualBoundsTest, ConservativeForRandomElements) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("pelm_vb_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  raster::Pixmap img = *raster::Pixmap::create(9, 7);
  for (int32_t y = 0; y < 7; ++y) {
    for (int32_t x = 0; x < 9; ++x) {
      uint8_t* q = img.row(y).data() + 4 * x;
      // The largest values are 8 * 28 = 224 and 6 * 36 = 216, so neither channel wraps around.
      q[0] = uint8_t(x * 28), q[1] = uint8_t(y * 36), q[2] = 90, q[3] = 255;
    }
  }
  ASSERT_TRUE(save_png((dir / "i.png").string(), img));
  // The fixed seed gives the same pages on every run. An added or removed draw changes everything
  // generated after it, so a round number from an old failure then means another page.
  base::SplitMix64 rng{7};
  std::function<double(double, double)> uniform = [&](double lo, double hi) {
    // The shift keeps 53 bits, which a double holds exactly, so the fraction lies in [0, 1). A raw
    // value of 2^63 gives 0.5, and uniform(4, 50) is then 27.
    return lo + (hi - lo) * double(rng.next() >> 11) / double(1ull << 53);
  };
  uint64_t lines_inked = 0;
  for (int round = 0; round < 130; ++round) {
    doc::Document page;
    doc::layout::Layout layout;
    Element root(Id{1}, ElementKind::Frame{});
    layout.placed.insert_or_assign(root.id,
                                   doc::layout::Placement{{0, 0, 160, 160}, {0, 0, 160, 160}, 0});
    // The last rounds draw lines: a vector of some length and angle, or a box diagonal, with
    // arrow or circle ends now and then.
    const uint64_t shape = round < 90 ? rng.next() % 3 : 3;
    Element e = shape == 0 ? Element(Id{2}, ElementKind::Circle{})
                : shape == 1
                    ? Element(Id{2}, ElementKind::Frame{})
                : shape == 2
                    ? Element(Id{2}, ElementKind::Vector{random_network(uniform, rng.next())})
                : rng.next() % 2
                    ? Element(Id{2}, ElementKind::Line{doc::LineSpec{doc::LineSpec::Vector{
                                         .len = uniform(2, 60), .angle = uniform(-180, 180)}}})
                    : Element(Id{2}, ElementKind::Line{doc::LineSpec{
                                         doc::LineSpec::Box{uniform(2, 50), uniform(-50, 50)}}});
    if (shape == 3 && rng.next() % 2) {
      const doc::Cap ends[] = {doc::Cap::Arrow, doc::Cap::Circle, doc::Cap::Round,
                               doc::Cap::Square};
      e.rare.mut().caps = std::pair<std::optional<doc::Cap>, std::optional<doc::Cap>>{ends[rng.next() % 4],
                                                                          ends[rng.next() % 4]};
    }
    const double w = uniform(4, 50), h = uniform(4, 50);
    // Both boxes share one size but have separate origins, and the angle may pass a full turn in
    // either direction.
    const doc::layout::Placement p{
        {60, 60, w, h}, {uniform(40, 80), uniform(40, 80), w, h}, uniform(-400, 400)};
    layout.placed.insert_or_assign(e.id, p);
    if (rng.next() % 2) e.flip = std::pair<bool, bool>{bool(rng.next() % 2), bool(rng.next() % 2)};
    if (rng.next() % 2)
      e.radius =
          doc::CornerRadius{.radii = doc::Radii::Uniform{doc::Bound<double>{uniform(0, 30)}}};
    if (rng.next() % 2) e.opacity = doc::Bound<double>{uniform(0.1, 1)};
    if (rng.next() % 3 == 0) e.blend = doc::BlendMode(rng.next() % 16);
    // Visual bounds cut the children to the element's box only when this flag is set, so both
    // cases need to occur.
    e.flags.clip = rng.next() % 2;
    const uint64_t kind = rng.next() % 5;
    doc::ImageFill image{.src = "i.png", .mode = doc::ImageMode(rng.next() % 4)};
    if (rng.next() % 2) image.scale = uniform(0.2, 3);
    e.fills = {kind == 0   ? doc::FillLayer{.paint = P::Linear{.angle = uniform(0, 360),
                                                               .stops = {stop(0), stop(1)}}}
               : kind == 1 ? doc::FillLayer{.paint = P::Radial{.r = uniform(10, 90),
                                                               .stops = {stop(0), stop(1, 0.5)}}}
               : kind == 2 ? doc::FillLayer{.paint = P::Angular{.stops = {stop(0), stop(1)}}}
               : kind == 3 ? doc::FillLayer{.paint = P::Image{std::move(image)}}
                           : doc::FillLayer{.paint = P::Solid{.color = doc::ColorSpec::Hex{
                                                                  doc::Color{200, 20, 20, 200}}}}};
    // Line rounds always get an opaque stroke, because the count at the end relies on their ink.
    if (rng.next() % 3 == 0 || shape == 3) {
      doc::StrokeLayer st{
          .paint = P::Solid{.color = doc::ColorSpec::Hex{doc::Color{20, 20, 200, 255}}},
          .width = doc::StrokeWidth::Uniform{doc::Bound<double>{uniform(0.5, 6)}},
          .join = doc::StrokeJoin(rng.next() % 3)};
      // stroke_extent assumes a miter of 4 when none is set: a width of 6 then reaches 24 units,
      // but 60 with a miter of 10.
      if (rng.next() % 2) st.miter = uniform(1, 10);
      e.strokes = {std::move(st)};
    }
    Element child(Id{3}, ElementKind::Rect{});
    child.fills = {doc::FillLayer{.paint = P::Diamond{.stops = {stop(0), stop(1)}}}};
    layout.placed.insert_or_assign(
        child.id,
        doc::layout::Placement{
            {0, 0, 30, 30}, {uniform(-20, 40), uniform(-20, 40), 30, 30}, uniform(0, 90)});
    // The child can lie partly or wholly outside e, which makes clipped and unclipped bounds
    // differ.
    if (rng.next() % 2) e.children = {child};
    root.children = {e};
    page.roots = {root};
    const double scale = rng.next() % 2 ? 1.0 : 1.5;
    Renderer r = Renderer().with_base_dir(dir);
    auto out = r.render(page, layout, Id{1}, scale);
    Renderer uncut = Renderer().with_base_dir(dir);
    // If some bounds were too small, culling would drop visible pixels and the two pictures would
    // differ.
    uncut.cull = false;
    auto all = uncut.render(page, layout, Id{1}, scale);
    ASSERT_TRUE(out && all);
    EXPECT_TRUE(std::ranges::equal(out->data(), all->data())) << round;
    // visual_bounds caches its results by element id, and ids repeat in every round, so each round
    // needs a fresh Cx.
    Cx cx{&page, &layout};
    Warnings wn;
    // The root sits unrotated at the origin, so its transform is just the scale and can serve as
    // the parent transform of e.
    const Affine base{scale, 0, 0, scale, 0, 0};
    const std::optional<DRect> vb = visual_bounds(cx, wn, page.roots[0].children[0], base);
    const raster::IntRect box = vb ? outward(*vb) : raster::IntRect{};
    for (int32_t y = 0; y < out->height(); ++y) {
      for (int32_t x = 0; x < out->width(); ++x) {
        // The root has no fill, so any alpha above zero comes from e or its child.
        if (out->row(y)[4 * x + 3] == 0) continue;
        lines_inked += shape == 3;
        ASSERT_TRUE(x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1)
            << "round " << round << " at " << x << "," << y;
      }
    }
  }
  // Rounds 90 to 129 draw lines, so the total must pass 800 pixels, over 20 a round on average.
  // Lines that drew nothing would pass every check above.
  EXPECT_GT(lines_inked, 40 * 20);  // the line rounds drew something
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, so cleanup cannot fail the
  // test.
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace pelm::soft
