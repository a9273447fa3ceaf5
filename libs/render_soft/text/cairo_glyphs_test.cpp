// Glyph coverage against Cairo: single glyphs at whole-pixel positions, drawn by `draw_text` and
// by cairo_show_glyphs with the same FreeType face, glyph id, grey anti-aliasing and no hinting.
// Sizes stay below 40 px, above which the coverage route softens its glyphs.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "render_soft/render/text_layout.h"
#include "render_soft/text/draw_text.h"

namespace pelm::soft {
namespace {

TEST(CairoGlyphsTest, SingleGlyphsAgreeWithCairo) {
  text::fonts::Fonts fonts = text::fonts::Fonts::bundled();
  FT_Library ft = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  std::map<size_t, cairo_font_face_t*> cairo_faces;
  constexpr int W = 120, H = 100;
  int compared = 0;
  for (const char* ch : {"H", "a", "g", "&", "W", "e", "Q"}) {
    for (double size : {11.0, 17.0, 23.0, 31.0, 39.0}) {
      doc::TextStyle style;
      style.content = ch;
      style.size = doc::Bound<double>{size, std::nullopt};
      doc::Element el(doc::Id{1}, doc::ElementKind::Text{std::move(style)});
      el.fills = {doc::FillLayer{.paint = doc::Paint::Solid{
                                     .color = doc::ColorSpec::Hex{doc::Color{0, 0, 0, 255}}}}};
      Cx cx{nullptr, nullptr};
      cx.fonts = &fonts;
      Warnings warnings;
      GlyphsSlot slot;
      const Affine m = Affine::translate(7, 5);
      Surface ours = *Surface::create({0, 0, W, H});
      draw_text(TextJob{&cx, warnings, slot.get(fonts), fonts, ours, m, nullptr, 100, 90, 1,
                        nullptr, nullptr},
                el);
      // Where our glyph landed, and with which face and id.
      auto layout = text_layout(cx, warnings, el, 100, 90);
      ASSERT_TRUE(layout);
      auto dt = text::device_text(*layout, fonts, el, {1, 0, 0, 1, 7, 5});
      ASSERT_TRUE(dt && dt->lines.size() == 1 && dt->lines[0].runs.size() == 1);
      const text::DeviceGlyph& g = dt->lines[0].runs[0].glyphs.at(0);
      const auto key = g.cache_key();
      ASSERT_TRUE(key);
      if (key->key.x_bin != 0 || key->key.y_bin != 0) continue;  // not on whole pixels
      const text::fonts::Face* face = fonts.face(g.face);
      ASSERT_NE(face, nullptr);

      cairo_font_face_t*& cf = cairo_faces[g.face];
      if (!cf) {
        FT_Face ft_face = nullptr;
        ASSERT_EQ(
            FT_New_Memory_Face(ft, face->data.data(), FT_Long(face->data.size()), 0, &ft_face), 0);
        cf = cairo_ft_font_face_create_for_ft_face(ft_face, 0);
        // Cairo may keep the face in its caches: the FreeType face goes when Cairo lets it go.
        static cairo_user_data_key_t key;
        cairo_font_face_set_user_data(cf, &key, ft_face,
                                      [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); });
      }
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
      cairo_t* cr = cairo_create(surface);
      cairo_set_font_face(cr, cf);
      cairo_set_font_size(cr, g.size);
      cairo_set_font_options(cr, options);
      cairo_set_source_rgba(cr, 0, 0, 0, 1);
      cairo_glyph_t glyph{g.glyph_id, double(key->x), double(key->y)};
      cairo_show_glyphs(cr, &glyph, 1);
      cairo_surface_flush(surface);
      const uint8_t* cp = cairo_image_surface_get_data(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      int worst = 0, inked = 0;
      std::span<const uint8_t> op = ours.pixmap.data();
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const int theirs = cp[y * stride + x * 4 + 3];  // ARGB32 in native order: alpha last
          const int mine = op[(size_t(y) * W + x) * 4 + 3];
          worst = std::max(worst, std::abs(theirs - mine));
          inked += mine > 0;
        }
      EXPECT_LE(worst, 2) << "'" << ch << "' at " << size;
      EXPECT_GT(inked, 10) << "'" << ch << "' at " << size;
      ++compared;
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
  }
  EXPECT_GT(compared, 20);
  for (auto& [index, cf] : cairo_faces) cairo_font_face_destroy(cf);
  cairo_font_options_destroy(options);
  cairo_debug_reset_static_data();  // drops Cairo's cached faces before FreeType goes
  FT_Done_FreeType(ft);
}

}  // namespace
}  // namespace pelm::soft
