#include "text/shape/glyph_raster.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "text/fonts/fonts.h"
#include "text/fonts/library.h"
#include "text/layout/device_text.h"
#include "text/layout/layout.h"

namespace pelm::text::shape {
namespace {

size_t coverage(const GlyphImage& img) {
  size_t n = 0;
  for (uint8_t v : img.data) n += v > 0;
  return n;
}

TEST(GlyphRaster, RendersOutlineMasksPerKey) {
  auto lib = fonts::Library::bundled();
  GlyphRasterizer raster(lib);
  fonts::FaceId id = lib->entries()[0].id;
  uint16_t a = *lib->face(0)->glyph_for(U'A');
  auto k = make_glyph_key(id, a, 32, 10, 40, 400, GLYPH_NO_HINTING);
  const GlyphImage* img = raster.image(k.key);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->content, GlyphImage::Content::Mask);
  EXPECT_EQ(img->data.size(), size_t{img->width} * img->height);
  EXPECT_GT(coverage(*img), 50u);
  // A capital sits on the baseline: about 0.73 em above it, nothing far below.
  EXPECT_NEAR(img->top, 0.727 * 32, 2.0);
  EXPECT_LE(static_cast<int64_t>(img->height) - img->top, 1);
  EXPECT_EQ(raster.image(k.key), img);  // cached
  EXPECT_EQ(raster.cache_size(), 1u);
  // A quarter-pixel offset renders its own image.
  EXPECT_NE(raster.image(make_glyph_key(id, a, 32, 10, 40.25f, 400, 2).key), img);

  // The synthetic italic leans right: the top of the right stem of "H" moves by the slant
  // times the cap height (0.249328 * 23 px).
  uint16_t h = *lib->face(0)->glyph_for(U'H');
  const GlyphImage* upright = raster.image(make_glyph_key(id, h, 32, 10, 40, 400, 2).key);
  const GlyphImage* slanted = raster.image(
      make_glyph_key(id, h, 32, 10, 40, 400, GLYPH_NO_HINTING | GLYPH_FAKE_ITALIC).key);
  ASSERT_TRUE(upright && slanted);
  EXPECT_NEAR(static_cast<double>(slanted->width) - upright->width, 0.249328 * 23.3, 1.5);

  // A space has nothing to draw; bad sizes and unknown faces give nothing.
  uint16_t space = *lib->face(0)->glyph_for(U' ');
  const GlyphImage* blank = raster.image(make_glyph_key(id, space, 32, 0, 0, 400, 2).key);
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->data.empty());
  EXPECT_FALSE(raster.image(make_glyph_key(id, a, 0, 0, 0, 400, 2).key));
  EXPECT_FALSE(raster.image(make_glyph_key(id, a, 1e6f, 0, 0, 400, 2).key));
  EXPECT_FALSE(raster.image(make_glyph_key(id + 1000, a, 16, 0, 0, 400, 2).key));
}

TEST(GlyphRaster, ColourPixelsAreReorderedNotPremultipliedAgain) {
  // FreeType's BGRA is premultiplied already: (B, G, R, A) = (25, 50, 100, 128) stays
  // (100, 50, 25, 128); premultiplying again would give (50, 25, 13, 128).
  std::vector<uint8_t> bgra = {25, 50, 100, 128, 0, 0, 0, 0, 9, 9, 9, 9};
  auto rgba = internal::bgra_to_rgba(bgra, 1, 1, 12);
  EXPECT_EQ(rgba, (std::vector<uint8_t>{100, 50, 25, 128}));

  // Area-averaging keeps premultiplied pixels premultiplied.
  std::vector<uint8_t> two = {200, 100, 50, 200, 0, 0, 0, 0};  // 2 x 1, RGBA
  EXPECT_EQ(internal::resample(two, 2, 1, 4, 1, 1), (std::vector<uint8_t>{100, 50, 25, 100}));
}

TEST(GlyphRaster, EmojiBitmapsComeOutPremultipliedAndScaled) {
  std::filesystem::path folder = "/usr/share/fonts/truetype/noto";
  if (!std::filesystem::exists(folder / "NotoColorEmoji.ttf")) GTEST_SKIP() << "no emoji font";
  fonts::IndexOptions opts;
  opts.roots = {folder};
  auto lib = fonts::Library::system(opts);
  auto family = lib->family_index("Noto Color Emoji");
  ASSERT_TRUE(family);
  size_t face_index = lib->families()[*family].faces[0];
  const fonts::Face* face = lib->face(face_index);
  ASSERT_TRUE(face && face->color);
  uint16_t grin = *face->glyph_for(U'\U0001F600');
  ASSERT_TRUE(face->is_color_glyph(grin));

  GlyphRasterizer raster(lib);
  const GlyphImage* img = raster.image(
      make_glyph_key(lib->entries()[face_index].id, grin, 32, 0, 0, 400, GLYPH_NO_HINTING).key);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->content, GlyphImage::Content::Color);
  EXPECT_NEAR(img->width, 32 * 136 / 109.0, 2);  // the 109 ppem strike scaled to 32
  size_t translucent = 0, opaque_yellow = 0;
  for (size_t i = 0; i + 4 <= img->data.size(); i += 4) {
    uint8_t r = img->data[i], g = img->data[i + 1], b = img->data[i + 2], a = img->data[i + 3];
    ASSERT_LE(std::max({r, g, b}), a);  // premultiplied
    translucent += a > 0 && a < 255;
    opaque_yellow += a == 255 && r > 200 && g > 150 && b < 100;
  }
  EXPECT_GT(translucent, 0u);      // anti-aliased rim
  EXPECT_GT(opaque_yellow, 100u);  // the face itself
}

TEST(GlyphRaster, ReachedThroughTheFontSet) {
  fonts::Fonts fonts = fonts::Fonts::bundled();
  TextLayout l = layout(fonts, TextSpec{.text = "g", .size = 20}, false, 0);
  doc::Element e(doc::Id{1}, doc::ElementKind::Text{});
  auto dt = device_text(l, fonts, e, Transform{.a = 2, .d = 2});
  auto key = dt->lines[0].runs[0].glyphs[0].cache_key();
  ASSERT_TRUE(key);
  auto ctx = fonts.font_system();
  const GlyphImage* img = ctx->rasterizer().image(key->key);
  ASSERT_TRUE(img);
  EXPECT_GT(img->height, static_cast<uint32_t>(img->top));  // the descender hangs below
}

}  // namespace
}  // namespace pelm::text::shape
