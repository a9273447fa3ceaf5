/*
 * Tests the renderer on small pages built by hand with a layout beside them, checking the bytes,
 * messages or warnings that come out. An element takes part through its place in the tree and a
 * placement under its id; the two are filled in separately, and an element missing from the layout
 * is a case of its own. The later tests call the geometry and bounds helpers directly, without
 * rendering.
 */
#include "render_soft/render/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "render_soft/render/bounds.h"
#include "render_soft/render/geometry.h"

namespace pelm::soft {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using doc::layout::Layout;
using doc::layout::Placement;

doc::FillLayer solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return doc::FillLayer{.paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{r, g, b, a}}}};
}

Element rect(uint64_t id, std::vector<doc::FillLayer> fills = {}) {
  Element e(Id{id}, ElementKind::Rect{});
  e.fills = std::move(fills);
  return e;
}

// A page and its layout built by hand: `place` records an element's box within its parent and
// its world box (parents' offsets added, rotations not).
struct Page {
  doc::Document doc;
  Layout layout;
  // Takes the box within the parent first and the world corner last, while Placement stores the
  // world box first; the size serves both. Placements are keyed by id, so placing an element again
  // replaces its box, and copies of the element share it.
  void place(const Element& e, double x, double y, double w, double h, double wx, double wy, double rot = 0) {
    layout.placed.insert_or_assign(e.id, Placement{{wx, wy, w, h}, {x, y, w, h}, rot});
  }
};

// Four bytes a pixel, red to alpha and premultiplied, so opaque red at half opacity reads 128 in
// both red and alpha.
const uint8_t* px(const raster::Pixmap& p, int x, int y) { return p.row(y).data() + 4 * x; }

TEST(RenderErrorTest, Texts) {
  const Id id{0xa3};
  struct Row {
    RenderError e;
    const char* text;
  } rows[] = {
      {RenderError::NoElement{id}, "no element 00000000000000a3"},
      {RenderError::NoLayout{id}, "element 00000000000000a3 has no layout"},
      {RenderError::BadScale{-1.5}, "scale must be a positive number, got -1.5"},
      {RenderError::BadScale{std::nan("")}, "scale must be a positive number, got NaN"},
      {RenderError::Empty{id, 0, 3}, "element 00000000000000a3 renders empty (0x3)"},
      {RenderError::TooLarge{id, 20000, 20000},
       "element 00000000000000a3 would render 20000x20000 px, over the size limit"},
  };
  for (const auto& r : rows) EXPECT_EQ(message(r.e), r.text);
}

TEST(RenderTest, EntryChecks) {
  Page pg;
  Element a = rect(1, {solid(255, 0, 0)});
  Element zero = rect(2, {solid(255, 0, 0)});
  Element huge = rect(3, {solid(255, 0, 0)});
  Element small = rect(4, {solid(255, 0, 0)});
  // Not given to place, so the page knows it and the layout does not.
  Element unplaced = rect(5);
  pg.place(a, 0, 0, 10, 10, 0, 0);
  pg.place(zero, 0, 0, 0, 10, 0, 0);
  pg.place(huge, 0, 0, 20000, 20000, 0, 0);
  pg.place(small, 0, 0, 0.4, 0.4, 0, 0);
  pg.doc.roots = {a, zero, huge, small, unplaced};
  Renderer r;
  const double sub = std::numeric_limits<double>::denorm_min();
  for (double bad : {0.0, -0.0, -1.0, std::nan(""), double(INFINITY)}) {
    auto out = r.render(pg.doc, pg.layout, Id{1}, bad);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().get_if<RenderError::BadScale>());
  }
  // A positive subnormal scale passes the check (each side rounds up to one pixel).
  EXPECT_TRUE(r.render(pg.doc, pg.layout, Id{1}, sub));
  EXPECT_EQ(message(r.render(pg.doc, pg.layout, Id{9}, 1).error()), "no element 0000000000000009");
  EXPECT_EQ(message(r.render(pg.doc, pg.layout, Id{5}, 1).error()), "element 0000000000000005 has no layout");
  EXPECT_EQ(message(r.render(pg.doc, pg.layout, Id{2}, 1).error()),
            "element 0000000000000002 renders empty (0x10)");
  // 20000 x 20000 is 400,000,000 pixels, over the 268,435,456 allowed; the check comes before any
  // pixmap is made.
  EXPECT_TRUE(r.render(pg.doc, pg.layout, Id{3}, 1).error().get_if<RenderError::TooLarge>());
  auto one = r.render(pg.doc, pg.layout, Id{4}, 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->width(), 1);
  EXPECT_EQ(one->height(), 1);
}

TEST(RenderTest, PixelExactBoxAndFadedGroup) {
  Page pg;
  Element frame(Id{1}, ElementKind::Frame{});
  frame.opacity = doc::Bound<double>{0.5};
  Element c1 = rect(2, {solid(255, 0, 0)});
  Element c2 = rect(3, {solid(255, 0, 0)});
  pg.place(frame, 0, 0, 20, 10, 0, 0);
  pg.place(c1, 0, 0, 12, 10, 0, 0);
  // The children share columns 8 to 11, so pixel 10 lies under both and pixel 2 under one. Fading
  // each child by itself would give the shared part alpha 1 - 0.5 * 0.5 = 0.75, about 191, and not
  // 128.
  pg.place(c2, 8, 0, 12, 10, 8, 0);
  frame.children = {c1, c2};
  pg.doc.roots = {frame};
  Renderer r;
  auto out = r.render(pg.doc, pg.layout, Id{1}, 1);
  ASSERT_TRUE(out);
  // Faded as one: the overlap of the two opaque children is no darker than either alone.
  EXPECT_EQ(px(*out, 10, 5)[3], px(*out, 2, 5)[3]);
  EXPECT_EQ(px(*out, 2, 5)[0], 128);
  EXPECT_EQ(px(*out, 2, 5)[3], 128);
  // A single solid at half opacity is drawn directly with its alpha scaled.
  Page single;
  Element one = rect(7, {solid(255, 0, 0)});
  one.opacity = doc::Bound<double>{0.5};
  single.place(one, 0, 0, 4, 4, 0, 0);
  single.doc.roots = {one};
  auto half = r.render(single.doc, single.layout, Id{7}, 1);
  ASSERT_TRUE(half);
  EXPECT_EQ(px(*half, 0, 0)[0], 128);
  EXPECT_EQ(px(*half, 3, 3)[3], 128);
  EXPECT_TRUE(r.take_warnings().empty());
}

// The solid fast path (whole pixels) and the path fill write the same bytes for the same colour.
TEST(RenderTest, SolidFastPathEqualsPathFill) {
  for (uint8_t alpha : {uint8_t{255}, uint8_t{200}}) {
    Page pg;
    Element box = rect(1, {solid(30, 140, 220, alpha)});
    Element rounded = rect(2, {solid(30, 140, 220, alpha)});
    // Far too small to see, but it keeps the box off the whole-pixel path.
    rounded.radius = doc::CornerRadius{.radii = doc::Radii::Uniform{doc::Bound<double>{0.001}}};
    pg.place(box, 0, 0, 16, 16, 0, 0);
    pg.place(rounded, 0, 0, 16, 16, 0, 0);
    pg.doc.roots = {box, rounded};
    Renderer r;
    auto a = r.render(pg.doc, pg.layout, Id{1}, 1);
    auto b = r.render(pg.doc, pg.layout, Id{2}, 1);
    ASSERT_TRUE(a && b);
    // Away from the rounded corners' anti-aliasing, every byte agrees.
    for (int y = 1; y < 15; ++y)
      for (int x = 1; x < 15; ++x)
        for (int c = 0; c < 4; ++c) ASSERT_EQ(px(*a, x, y)[c], px(*b, x, y)[c]) << x << "," << y;
  }
}

TEST(RenderTest, CoveredLayersAndClipping) {
  Page pg;
  Element frame(Id{1}, ElementKind::Frame{});
  frame.flags.clip = true;
  frame.fills = {solid(0, 255, 0), solid(0, 0, 255)};
  Element child = rect(2, {solid(255, 0, 0)});
  pg.place(frame, 0, 0, 10, 10, 0, 0);
  // Reaches to 25 on each axis, past the clipping frame's 10. Pixel (1, 1) lies outside the child
  // and shows the frame's fills; (9, 9) lies inside it.
  pg.place(child, 5, 5, 20, 20, 5, 5);
  frame.children = {child};
  pg.doc.roots = {frame};
  Renderer r;
  auto out = r.render(pg.doc, pg.layout, Id{1}, 1);
  ASSERT_TRUE(out);
  EXPECT_EQ(px(*out, 1, 1)[2], 255);  // the top opaque layer covers the green one
  EXPECT_EQ(px(*out, 1, 1)[1], 0);
  EXPECT_EQ(px(*out, 9, 9)[0], 255);  // the child inside the frame
  EXPECT_EQ(out->width(), 10);        // and nothing outside it exists to be drawn
}

TEST(RenderTest, WarningsOfThePrePassAndDrawing) {
  Page pg;
  Element frame(Id{1}, ElementKind::Frame{});
  Element skewed = rect(2, {solid(1, 2, 3)});
  // The only warning here that comes from the pass over the page before drawing; the others are
  // added as the elements are drawn.
  skewed.rare.mut().skew = std::pair{10.0, 0.0};
  Element widget(Id{3}, ElementKind::Other{std::pair<std::string, std::string>{"widget", ""}});
  widget.fills = {solid(9, 9, 9)};
  Element comp(Id{4}, ElementKind::Other{std::pair<std::string, std::string>{"comp", ""}});
  Element glass = rect(5, {doc::FillLayer{.paint = doc::Paint::Glass{}}});
  // The renderer has no styles, so the token cannot resolve. This is the last child with a
  // placement and it covers the earlier ones, which is why pixel (5, 5) shows its magenta.
  Element token = rect(6, {doc::FillLayer{.paint = doc::Paint::Solid{.color = doc::ColorSpec::Token{"brand.red", {}}}}});
  Element lost = rect(7, {solid(1, 2, 3)});
  // lost is left out, which produces the warning about a missing layout: a child without one is
  // skipped, whereas a target without one fails the render.
  for (const Element* e : {&frame, &skewed, &widget, &comp, &glass, &token}) pg.place(*e, 0, 0, 10, 10, 0, 0);
  frame.children = {skewed, widget, comp, glass, token, lost};
  pg.doc.roots = {frame};
  Renderer r;
  auto out = r.render(pg.doc, pg.layout, Id{1}, 1);
  ASSERT_TRUE(out);
  // The second render meets the same problems, yet each text is expected once, as the warnings
  // form a set that lasts across renders until taken.
  ASSERT_TRUE(r.render(pg.doc, pg.layout, Id{1}, 1));
  EXPECT_EQ(px(*out, 5, 5)[0], 255);  // the unresolved colour draws magenta
  EXPECT_EQ(px(*out, 5, 5)[2], 255);
  const std::vector<std::string> want = {
      "element 0000000000000007 has no layout: skipped",
      "glass fills are not rendered: skipped",
      "skew(...) not rendered yet: ignored",
      "unknown element type widget drawn as a frame",
      "unresolved color token $brand.red: drawn magenta",
  };
  EXPECT_EQ(r.take_warnings(), want);
  EXPECT_TRUE(r.take_warnings().empty());
}

TEST(RenderTest, OffLayersAreDroppedFromACopy) {
  Page pg;
  Element box = rect(1, {solid(0, 0, 255)});
  box.fills.push_back(solid(255, 0, 0));
  box.fills.back().off = true;
  pg.place(box, 0, 0, 4, 4, 0, 0);
  pg.doc.roots = {box};
  Renderer r;
  auto out = r.render(pg.doc, pg.layout, Id{1}, 1);
  ASSERT_TRUE(out);
  EXPECT_EQ(px(*out, 1, 1)[2], 255);
  EXPECT_EQ(pg.doc.roots[0].fills.size(), 2u);  // the caller's page keeps the layer
}

// A deep chain, a moved ancestor, bands, culling off and a second thread all give the same bytes.
TEST(RenderTest, SameInputSameBytes) {
  // dx moves the root and the world boxes but no other local box. render cancels the target's own
  // offset, so pages built with 0 and 37 must give equal bytes.
  auto build = [](double dx, int depth, Page& pg) {
    Element root(Id{1}, ElementKind::Frame{});
    root.fills = {solid(240, 240, 240)};
    pg.place(root, dx, 0, 64, 200, dx, 0);
    // A chain of nested groups, each slightly inset, with a rotated translucent box at the bottom.
    std::vector<Element> chain;
    for (int i = 0; i < depth; ++i) {
      Element g(Id{uint64_t(100 + i)}, ElementKind::Group{});
      pg.place(g, 0, 0, 64, 200, dx, 0);
      chain.push_back(std::move(g));
    }
    Element leaf(Id{2}, ElementKind::Circle{});
    leaf.fills = {solid(200, 30, 30, 180), solid(20, 30, 200, 90)};
    leaf.opacity = doc::Bound<double>{0.7};
    // The fractional offset and the 30 degree turn give partly covered edge pixels over most of
    // the height, where a seam between bands or a wrong cull would show.
    pg.place(leaf, 7.5, 13.25, 40, 150, dx + 7.5, 13.25, 30);
    chain.back().children.push_back(std::move(leaf));
    // Linked from the deepest group up: each one must have its child before it is moved into its
    // parent, since pushing to a moved-from entry would lose the branch.
    for (int i = depth - 1; i > 0; --i) chain[i - 1].children.push_back(std::move(chain[i]));
    root.children.push_back(std::move(chain[0]));
    pg.doc.roots = {std::move(root)};
  };
  for (double scale : {1.0, 2.0}) {
    Page a, b;
    build(0, 3, a);
    build(37, 3, b);
    Renderer r;
    auto pa = r.render(a.doc, a.layout, Id{1}, scale);
    auto pb = r.render(b.doc, b.layout, Id{1}, scale);
    ASSERT_TRUE(pa && pb);
    EXPECT_TRUE(std::ranges::equal(pa->data(), pb->data()));
    Renderer banded;
    // The estimate cannot fit in one byte, so the page is drawn in bands of the least height; the
    // layers inside a band may still use MIN_LIVE_BYTES.
    banded.budget = 1;
    auto pc = banded.render(a.doc, a.layout, Id{1}, scale);
    ASSERT_TRUE(pc);
    EXPECT_TRUE(std::ranges::equal(pa->data(), pc->data()));
    Renderer uncut;
    uncut.cull = false;
    auto pd = uncut.render(a.doc, a.layout, Id{1}, scale);
    EXPECT_TRUE(std::ranges::equal(pa->data(), pd->data()));
    std::optional<raster::Pixmap> other;
    std::thread t([&] {
      Renderer r2;
      auto p = r2.render(a.doc, a.layout, Id{1}, scale);
      if (p) other = std::move(*p);
    });
    auto again = r.render(a.doc, a.layout, Id{1}, scale);
    // Joined before the assertions: other must not be read earlier, and a failed ASSERT would
    // return and destroy a thread still joinable, which ends the process.
    t.join();
    ASSERT_TRUE(other && again);
    EXPECT_TRUE(std::ranges::equal(pa->data(), other->data()));
    EXPECT_TRUE(std::ranges::equal(pa->data(), again->data()));
  }
}

// 10,000 nested elements render on a thread with a 1 MiB stack.
TEST(RenderTest, DeepChainNeedsNoRecursion) {
  Page pg;
  const int depth = 10000;
  std::vector<Element> chain;
  for (int i = 0; i < depth; ++i) {
    Element g = rect(uint64_t(1 + i), {solid(uint8_t(i), 0, 0)});
    // Each level but the last has a child, so its opacity needs a layer: the estimate is 9999 * 4
    // + 2 = 39998 bytes a pixel. With the 8 that render adds, 40006 * 64 pixels is about 2.6 MB,
    // within the default budget, so the page is drawn in one pass with the layers nested.
    g.opacity = doc::Bound<double>{0.99};
    pg.place(g, 0, 0, 8, 8, 0, 0);
    chain.push_back(std::move(g));
  }
  for (int i = depth - 1; i > 0; --i) chain[i - 1].children.push_back(std::move(chain[i]));
  pg.doc.roots = {std::move(chain[0])};
  bool ok = false;
  // std::thread cannot choose a stack size, hence the pthread calls. A walk that recursed once per
  // level would have only about 100 bytes for each call.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  struct Arg {
    Page* pg;
    bool* ok;
  } arg{&pg, &ok};
  pthread_t th;
  ASSERT_EQ(pthread_create(
                &th, &attr,
                [](void* p) -> void* {
                  auto* a = static_cast<Arg*>(p);
                  Renderer r;
                  *a->ok = r.render(a->pg->doc, a->pg->layout, Id{1}, 1).has_value() &&
                           r.peak_bytes(a->pg->layout, a->pg->doc.roots[0], true) > 0 &&
                           backdrop_reach(a->pg->doc.roots[0]) == 0;
                  return nullptr;
                },
                &arg),
            0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(ok);
}

TEST(GeometryTest, PixelRectAndLocalTransform) {
  // A corner within rounding error of a whole pixel counts as whole; 10.3 does not, and a box
  // without width has no rectangle.
  EXPECT_EQ(pixel_rect(Affine::translate(10.0000001, 20), 5, 5), (raster::IntRect{10, 20, 15, 25}));
  EXPECT_EQ(pixel_rect(Affine::translate(10.3, 20), 5, 5), std::nullopt);
  EXPECT_EQ(pixel_rect(Affine::translate(10, 20), 0, 5), std::nullopt);
  Element e = rect(1);
  for (double rot : {std::nan(""), double(INFINITY), 360.0, -720.0}) {
    Affine m = local_transform(Placement{{}, {3, 4, 10, 6}, rot}, e);
    EXPECT_EQ(m, Affine::translate(3, 4)) << rot;
  }
  Affine q = local_transform(Placement{{}, {0, 0, 10, 6}, -90}, e);  // 270: exact
  // Compared exactly: a cosine computed from radians would leave a tiny remainder here, so quarter
  // turns need exact values to keep boxes on whole pixels.
  EXPECT_EQ(q.a, 0);
  EXPECT_EQ(q.b, -1);
  EXPECT_EQ(DRect::of_local(Affine{std::nan(""), 0, 0, 1, 0, 0}, 0, 0, 1, 1), std::nullopt);
}

TEST(BoundsTest, ReachAndBounds) {
  doc::Effect shadow = doc::Effect::Shadow{doc::EffectParams{.x = 10, .y = 0, .blur = 8, .spread = 2}};
  EXPECT_EQ(effect_reach({shadow}, Affine{}, Affine{}).outset, 27);
  Reach lb = effect_reach({doc::Effect::LayerBlur{20.0, {}}}, Affine{}, Affine{2, 0, 0, 2, 0, 0});
  EXPECT_TRUE(lb.blurred);
  EXPECT_EQ(lb.sigma, 20);
  EXPECT_EQ(lb.blur_pad, 61);

  Page pg;
  Element frame(Id{1}, ElementKind::Frame{});
  Element child = rect(2, {solid(1, 1, 1)});
  Element deep = rect(3);
  deep.fills = {doc::FillLayer{.paint = doc::Paint::BackgroundBlur{10}}};
  pg.place(frame, 0, 0, 100, 50, 0, 0);
  // Reaches from (90, 40) to (120, 70), over the frame's corner at (100, 50): unclipped the bounds
  // keep it whole, clipped they stop at the frame, and a child moved to x = 200 leaves nothing.
  pg.place(child, 90, 40, 30, 30, 90, 40);
  pg.place(deep, 0, 0, 5, 5, 90, 40);
  child.children = {deep};
  frame.children = {child};
  Warnings w;
  struct Row {
    bool clip;
    double cx, cy;
    std::optional<DRect> want;
  } rows[] = {
      {false, 90, 40, DRect{90, 40, 120, 70}},
      {true, 90, 40, DRect{90, 40, 100, 50}},
      {true, 200, 40, std::nullopt},
  };
  for (const auto& row : rows) {
    frame.flags.clip = row.clip;
    // The frame sits at the origin, so local and world corners are equal. children[0] is a copy of
    // child with the same id, so this replaces its earlier placement.
    pg.place(frame.children[0], row.cx, row.cy, 30, 30, row.cx, row.cy);
    Cx cx{&pg.doc, &pg.layout};
    auto got = content_bounds(cx, w, frame, Affine{});
    ASSERT_EQ(got.has_value(), row.want.has_value());
    if (got) {
      EXPECT_EQ(std::tie(got->x0, got->y0, got->x1, got->y1),
                std::tie(row.want->x0, row.want->y0, row.want->x1, row.want->y1));
    }
  }
  // Found two levels down, and from the elements alone: the function takes no layout, so the last
  // row's position outside the clip changes nothing.
  EXPECT_EQ(backdrop_reach(frame), 17);
  Cx cx{&pg.doc, &pg.layout};
  EXPECT_TRUE(needs_backdrop(cx, frame));
  frame.flags.hidden = true;
  EXPECT_EQ(visual_bounds(cx, w, frame, Affine{}), std::nullopt);
}

}  // namespace
}  // namespace pelm::soft

namespace pelm::soft {
namespace {

// A text's own box is the ink of its laid-out text (none without glyphs), so an empty text is
// culled and a text with words has bounds near its glyphs.
TEST(BoundsTest, TextInk) {
  doc::TextStyle words;
  words.content = "Ink";
  doc::Element t(doc::Id{1}, doc::ElementKind::Text{std::move(words)});
  t.fills = {solid(0, 0, 0)};
  doc::Element empty(doc::Id{2}, doc::ElementKind::Text{doc::TextStyle{}});
  doc::Document page;
  Layout layout;
  layout.placed.insert_or_assign(t.id, Placement{{10, 10, 200, 40}, {10, 10, 200, 40}, 0});
  layout.placed.insert_or_assign(empty.id, Placement{{10, 10, 200, 40}, {10, 10, 200, 40}, 0});
  page.roots = {t, empty};
  Renderer r;
  Cx cx{&page, &layout};
  // render hands the fonts to its context itself; this one is made by hand and needs them to lay
  // out the text.
  cx.fonts = &r.fonts();
  Warnings w;
  const std::optional<DRect> vb = visual_bounds(cx, w, page.roots[0], Affine{});
  ASSERT_TRUE(vb);
  EXPECT_LT(vb->x1, 10 + 100);  // three letters, far narrower than the box
  EXPECT_GT(vb->x1, 10 + 10);
  EXPECT_FALSE(visual_bounds(cx, w, page.roots[1], Affine{}));
  // Both texts leave an entry, the empty one included.
  EXPECT_EQ(cx.texts.size(), 2u);
}

}  // namespace
}  // namespace pelm::soft
