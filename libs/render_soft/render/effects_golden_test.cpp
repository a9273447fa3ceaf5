// Golden renders of element effects and a luminance mask: 64 × 64 premultiplied RGBA8, raw,
// row after row. The GPU effect passes are compared against the same files. Set
// PELM_UPDATE_GOLDEN=1 to rewrite them after a deliberate change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "render_soft/render/renderer.h"

namespace pelm::soft {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;

// Side of the square canvas in pixels; a fixture therefore holds 64 × 64 × 4 = 16384 bytes.
constexpr int32_t SIDE = 64;

doc::FillLayer solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return doc::FillLayer{
      .paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{r, g, b, a}}}};
}

// Leaves colour, opacity and blend at their defaults; a scene that needs others sets them on the
// returned value.
doc::EffectParams params(double x, double y, double blur, double spread) {
  doc::EffectParams p;
  p.x = x, p.y = y, p.blur = blur, p.spread = spread;
  return p;
}

// Builds elements and draws them. An element has to be drawn by the scene that made it, because
// its placement is stored in that scene's layout under an id that other scenes use as well.
struct Scene {
  doc::Document doc;
  doc::layout::Layout layout;
  uint64_t next = 1;
  Element make(ElementKind kind, double x, double y, double w, double h,
               std::vector<doc::FillLayer> fills = {}) {
    Element e(Id{next++}, std::move(kind));
    e.fills = std::move(fills);
    // Both rectangles get the same numbers. The groups below sit unrotated at (0, 0), so a child's
    // position in its group is also its position on the page.
    layout.placed.insert_or_assign(e.id, doc::layout::Placement{{x, y, w, h}, {x, y, w, h}, 0});
    return e;
  }
  // The background goes in first so that effects have something to blend with. The root is moved
  // into the document before drawing, and the renderer is given that stored element.
  raster::Pixmap draw(Element root) {
    Surface s = *Surface::create({0, 0, SIDE, SIDE});
    fill_rect_solid_background(s);
    doc.roots = {std::move(root)};
    Cx cx{&doc, &layout};
    Renderer r;
    r.draw_element(cx, s, doc.roots[0], Affine::identity(), nullptr);
    return std::move(s.pixmap);
  }
  // A light grey page, so that screen and source-over both show.
  static void fill_rect_solid_background(Surface& s) {
    // Alpha is 255, so the premultiplied value equals the plain grey 200.
    for (size_t i = 0; i < s.pixmap.data().size(); i += 4) {
      s.pixmap.data()[i] = s.pixmap.data()[i + 1] = s.pixmap.data()[i + 2] = 200;
      s.pixmap.data()[i + 3] = 255;
    }
  }
};

// The vertical offset of 4.5 ends on half a pixel, which brings the bilinear placement of the
// shadow plane into the fixture.
raster::Pixmap drop_shadow() {
  Scene sc;
  Element card = sc.make(ElementKind::Rect{}, 16, 14, 28, 24, {solid(40, 120, 220)});
  card.effects.push_back(doc::Effect(doc::Effect::Shadow{params(3, 4.5, 6, 0)}));
  return sc.draw(std::move(card));
}

raster::Pixmap outer_glow() {
  Scene sc;
  Element card = sc.make(ElementKind::Circle{}, 18, 18, 28, 28, {solid(30, 30, 30)});
  doc::EffectParams p = params(0, 0, 8, 1);
  p.color = doc::ColorSpec::Hex{doc::Color{255, 200, 40, 255}};
  card.effects.push_back(doc::Effect(doc::Effect::OuterGlow{p}));
  return sc.draw(std::move(card));
}

// The inner shadow is a fill paint, not an entry in the effects list, and follows the solid fill
// so that it darkens it.
raster::Pixmap inner_shadow() {
  Scene sc;
  Element card = sc.make(ElementKind::Rect{}, 10, 10, 44, 40, {solid(240, 240, 250)});
  doc::EffectParams p = params(2, 3, 5, 1);
  p.opacity = doc::Bound<double>{0.7, std::nullopt};
  card.fills.push_back(doc::FillLayer{.paint = doc::Paint::InnerShadow{p}});
  card.radius =
      doc::CornerRadius{.radii = doc::Radii::Uniform{doc::Bound<double>{8, std::nullopt}}};
  return sc.draw(std::move(card));
}

// No sideways offset: the spread of 5 alone widens the shadow from x 20..44 to 15..49 before the
// blur.
raster::Pixmap spread_shadow() {
  Scene sc;
  Element card = sc.make(ElementKind::Rect{}, 20, 20, 24, 20, {solid(220, 60, 60)});
  card.effects.push_back(doc::Effect(doc::Effect::Shadow{params(0, 2, 4, 5)}));
  return sc.draw(std::move(card));
}

// The blur sits on the group, so the overlapping rectangle and disc are softened as one picture.
raster::Pixmap layer_blur() {
  Scene sc;
  Element group = sc.make(ElementKind::Group{}, 0, 0, 64, 64);
  group.children.push_back(sc.make(ElementKind::Rect{}, 12, 12, 20, 30, {solid(200, 30, 90)}));
  group.children.push_back(sc.make(ElementKind::Circle{}, 28, 24, 26, 26, {solid(30, 160, 90)}));
  group.effects.push_back(doc::Effect(doc::Effect::LayerBlur{8.0, {}}));
  return sc.draw(std::move(group));
}

raster::Pixmap luminance_mask() {
  Scene sc;
  Element mask = sc.make(ElementKind::Mask{doc::MaskMode::Luminance}, 0, 0, 64, 64);
  mask.children.push_back(sc.make(ElementKind::Rect{}, 4, 4, 56, 56, {solid(20, 90, 200)}));
  Element ramp = sc.make(ElementKind::Group{}, 0, 0, 64, 64);
  for (int i = 0; i < 64; ++i) {
    // Falls by 4 per column, from 255 at the left to 255 − 63 × 4 = 3 at the right, so it does not
    // wrap.
    const auto v = uint8_t(255 - i * 4);
    ramp.children.push_back(sc.make(ElementKind::Rect{}, i, 0, 1, 64, {solid(v, v, v)}));
  }
  mask.children.push_back(std::move(ramp));
  return sc.draw(std::move(mask));
}

// Compares byte for byte, without tolerance. A failed ASSERT leaves just this helper, so the
// remaining fixtures are still checked.
void check_golden(const std::string& name, const raster::Pixmap& px) {
  const std::string path = std::string(PELM_TESTDATA) + "/testdata/golden/" + name + ".rgba";
  std::span<const uint8_t> bytes = px.data();
  if (std::getenv("PELM_UPDATE_GOLDEN")) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is read back below.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Has to come before the comparison, which walks as many bytes as the file holds.
  ASSERT_EQ(want.size(), size_t(SIDE) * SIDE * 4) << name;
  EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.begin())) << name;
}

TEST(EffectsGoldenTest, RendersMatchTheCommittedFixtures) {
  check_golden("fx_drop_shadow", drop_shadow());
  check_golden("fx_outer_glow", outer_glow());
  check_golden("fx_inner_shadow", inner_shadow());
  check_golden("fx_spread_shadow", spread_shadow());
  check_golden("fx_layer_blur", layer_blur());
  check_golden("fx_luminance_mask", luminance_mask());
}

TEST(EffectsGoldenTest, FixturesShowTheirEffect) {
  // Sanity of what the fixtures hold: a shadow darkens below-right of the card, a glow lights
  // around the disc, the inner shadow darkens the card's top-left edge inside.
  const raster::Pixmap s = drop_shadow();
  // Pixel (40, 40) lies two rows below the card, which ends at y = 38, on a page of grey 200.
  EXPECT_LT(s.row(40)[size_t(40) * 4], 200);
  const raster::Pixmap g = outer_glow();
  // Green at (15, 32), three pixels left of the disc, which begins at x = 18.
  EXPECT_GT(g.row(32)[size_t(15) * 4 + 1], 200);
  const raster::Pixmap i = inner_shadow();
  // Compares a pixel two columns inside the left edge with one near the middle of the card.
  EXPECT_LT(i.row(20)[size_t(12) * 4], i.row(30)[size_t(32) * 4]);
}

}  // namespace
}  // namespace pelm::soft
