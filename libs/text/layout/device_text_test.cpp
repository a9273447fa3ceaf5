#include "text/layout/device_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelm::text {
namespace {

PlacedGlyph glyph(double x, double baseline, double y, double size = 10) {
  PlacedGlyph g;
  g.x = x;
  g.baseline = baseline;
  g.y = y;
  g.size = size;
  g.advance = 6;
  g.glyph_id = 36;
  return g;
}

// A one-line layout over the given glyphs.
TextLayout line_of(std::vector<PlacedGlyph> glyphs, double top = 0, double height = 20) {
  TextLayout l;
  l.glyphs = std::move(glyphs);
  LineBox line;
  line.top = top;
  line.height = height;
  line.baseline = l.glyphs.empty() ? 15 : l.glyphs[0].baseline;
  line.first_glyph = 0;
  line.end_glyph = l.glyphs.size();
  line.width = 50;
  l.lines.push_back(line);
  return l;
}

doc::Element text_element() {
  return doc::Element(doc::Id{1}, doc::ElementKind::Text{});
}

class DeviceText : public ::testing::Test {
 protected:
  fonts::Fonts fonts = fonts::Fonts::bundled();
  doc::Element element = text_element();
};

TEST_F(DeviceText, PlacesGlyphsOnWholePixels) {
  TextLayout l = line_of({glyph(3.2, 12.3, 12.3), glyph(3.2, 12.3, 13.3)});
  auto dt = device_text(l, fonts, element, Transform{.a = 2, .d = 2, .e = 10.4, .f = 20.6});
  ASSERT_TRUE(dt);
  EXPECT_EQ(dt->scale, 2);
  ASSERT_EQ(dt->lines.size(), 1u);
  const DeviceLine& line = dt->lines[0];
  EXPECT_EQ(line.baseline, 45);  // 45.2 rounded
  EXPECT_DOUBLE_EQ(line.top, 20.6);
  EXPECT_EQ(line.height, 40);
  EXPECT_EQ(line.width, 100);
  ASSERT_EQ(line.runs.size(), 1u);
  const auto& g = line.runs[0].glyphs;
  EXPECT_EQ(g[0].x, 17);  // 16.8 rounded
  EXPECT_EQ(g[0].baseline, 45);
  EXPECT_EQ(g[0].y, 45);
  EXPECT_EQ(g[1].y, 47);  // one unit below the baseline, scaled
  EXPECT_EQ(g[0].size, 20);
  EXPECT_EQ(g[0].font_id, fonts.lib().entries()[0].id);

  // Halves round away from zero.
  for (auto [e, want] : {std::pair{16.5, 17.0}, std::pair{-16.5, -17.0}}) {
    auto d = device_text(line_of({glyph(0, 10, 10)}), fonts, element, Transform{.e = e});
    EXPECT_EQ(d->lines[0].runs[0].glyphs[0].x, want) << e;
  }
}

TEST_F(DeviceText, AcceptsOnlyUniformScaleWithTranslation) {
  TextLayout l = line_of({glyph(3.3, 12.3, 12.3)});
  for (Transform t : {Transform{.a = 2, .d = 1}, Transform{.b = 0.5}, Transform{.c = 0.5},
                      Transform{.a = -1, .d = -1}, Transform{.a = 0, .d = 0}}) {
    EXPECT_FALSE(device_text(l, fonts, element, t)) << t.a << " " << t.b << " " << t.c;
    EXPECT_EQ(outline_glyphs(l, fonts, element, t).size(), 1u);
  }
  EXPECT_TRUE(device_text(l, fonts, element, Transform{.a = 2, .d = 2 + 1e-10}));

  // Outlines snap the origin and baseline to whole device pixels under an axis-aligned
  // transform, and not under a shear.
  auto snapped = outline_glyphs(l, fonts, element, Transform{.a = 2, .d = 2, .e = 0.5, .f = 0.1});
  EXPECT_DOUBLE_EQ(0.5 + 2 * snapped[0].x, 7);   // 7.1 -> 7
  EXPECT_DOUBLE_EQ(0.1 + 2 * snapped[0].y, 25);  // 24.7 -> 25
  auto sheared = outline_glyphs(l, fonts, element, Transform{.c = 0.3, .e = 0.5, .f = 0.1});
  EXPECT_EQ(sheared[0].x, 3.3);
  EXPECT_EQ(sheared[0].y, 12.3);
  EXPECT_DOUBLE_EQ(sheared[0].scale, 10.0 / 2048);
}

TEST_F(DeviceText, SoftensLargeGlyphsButNotColourOnes) {
  PlacedGlyph colour = glyph(10, 10, 10, 20);
  colour.color = true;
  TextLayout l = line_of({glyph(0, 10, 10, 20), colour});
  auto at2 = device_text(l, fonts, element, Transform{.a = 2, .d = 2});
  EXPECT_TRUE(at2->lines[0].runs[0].glyphs[0].soften);  // 40 device pixels
  EXPECT_FALSE(at2->lines[0].runs[0].glyphs[1].soften);
  auto below = device_text(l, fonts, element, Transform{.a = 1.99, .d = 1.99});
  EXPECT_FALSE(below->lines[0].runs[0].glyphs[0].soften);
}

TEST_F(DeviceText, DecorationsFromTheRunFace) {
  const fonts::Face* inter = fonts.face(0);
  ASSERT_TRUE(inter);
  PlacedGlyph g = glyph(4, 30, 30, 5);
  g.underline = true;
  g.strike = true;
  TextLayout l = line_of({g});
  auto dt = device_text(l, fonts, element, Transform{});
  const auto& decs = dt->lines[0].runs[0].glyphs[0].decorations;
  ASSERT_EQ(decs.size(), 2u);
  // A thin underline at a small size keeps the minimum thickness of 0.5.
  ASSERT_LT(inter->underline_thickness * 5, 0.5);
  EXPECT_EQ(decs[0].kind, DECORATION_UNDERLINE);
  EXPECT_EQ(decs[0].thickness, 0.5);
  EXPECT_DOUBLE_EQ(decs[0].y, 30 - inter->underline_position * 5 - 0.25);
  EXPECT_EQ(decs[0].x, 4);
  EXPECT_EQ(decs[0].width, 6);
  EXPECT_EQ(decs[1].kind, DECORATION_STRIKE);
  EXPECT_DOUBLE_EQ(decs[1].y, 30 - inter->strikeout_position * 5 - decs[1].thickness / 2);

  // At scale 3 and size 100 the metrics scale; outlines use design units and follow the glyph's
  // own y (here 2 above its baseline).
  g.size = 100;
  g.y = 28;
  auto big = device_text(line_of({g}), fonts, element, Transform{.a = 3, .d = 3});
  EXPECT_DOUBLE_EQ(big->lines[0].runs[0].glyphs[0].decorations[0].thickness,
                   std::max(3 * inter->underline_thickness * 100, 0.5));
  auto outline = outline_glyphs(line_of({g}), fonts, element, Transform{});
  double t = std::max(inter->underline_thickness * 100, 0.5);
  EXPECT_DOUBLE_EQ(outline[0].decorations[0].y, 28 - inter->underline_position * 100 - t / 2);

  // A face that cannot be had gives no decorations.
  g.run_face = 999;
  EXPECT_TRUE(device_text(line_of({g}), fonts, element, Transform{})
                  ->lines[0]
                  .runs[0]
                  .glyphs[0]
                  .decorations.empty());
}

// A run of neighbouring glyphs with the same decoration draws as one segment, held by its first
// glyph, whose ends fall on whole pixels: no seams or overlaps where glyph edges round.
TEST_F(DeviceText, DecorationsAreOneSegmentPerRun) {
  std::vector<PlacedGlyph> glyphs;
  for (double x : {4.0, 10.0, 16.0}) {
    PlacedGlyph g = glyph(x, 30, 30, 10);
    g.underline = true;
    glyphs.push_back(g);
  }
  glyphs[2].size = 20;  // a thicker underline starts a segment of its own
  auto dt = device_text(line_of(glyphs), fonts, element, Transform{.a = 1.5, .d = 1.5, .e = 0.3});
  const auto& g = dt->lines[0].runs[0].glyphs;
  ASSERT_EQ(g[0].decorations.size(), 1u);
  EXPECT_TRUE(g[1].decorations.empty());
  ASSERT_EQ(g[2].decorations.size(), 1u);
  EXPECT_EQ(g[0].decorations[0].x, std::round(0.3 + 1.5 * 4));
  EXPECT_EQ(g[0].decorations[0].x + g[0].decorations[0].width, std::round(0.3 + 1.5 * 16));
  EXPECT_EQ(g[2].decorations[0].x, g[0].decorations[0].x + g[0].decorations[0].width);
  EXPECT_GT(g[2].decorations[0].thickness, g[0].decorations[0].thickness);

  // Outlines get the same segments in design units.
  auto outline = outline_glyphs(line_of(glyphs), fonts, element, Transform{});
  ASSERT_EQ(outline[0].decorations.size(), 1u);
  EXPECT_EQ(outline[0].decorations[0].width, 12);
  EXPECT_TRUE(outline[1].decorations.empty());
}

// Wrapped right- and centre-aligned lines decorate their text but not the blanks that hang past
// the box: one underline and one strikethrough per line, inside [0, width].
TEST_F(DeviceText, DecorationsStayInsideTheBox) {
  const double width = 60;
  for (uint8_t align : {1, 2}) {
    TextSpec spec{.text = "aaa bbb ccc ddd eee", .underline = true, .strike = true, .align = align};
    const TextLayout l = layout(fonts, spec, true, width);
    ASSERT_GT(l.lines.size(), 1u);
    auto dt = device_text(l, fonts, element, Transform{});
    for (const DeviceLine& line : dt->lines) {
      size_t underlines = 0, strikes = 0;
      for (const GlyphRun& run : line.runs) {
        for (const DeviceGlyph& g : run.glyphs) {
          for (const Decoration& d : g.decorations) {
            (d.kind == DECORATION_UNDERLINE ? underlines : strikes) += 1;
            EXPECT_GE(d.x, 0);
            EXPECT_LE(d.x + d.width, width) << "align " << int(align);
          }
        }
      }
      EXPECT_EQ(underlines, 1u);
      EXPECT_EQ(strikes, 1u);
    }
  }
}

TEST_F(DeviceText, GroupsGlyphsIntoPaintRuns) {
  element.spans.resize(2);
  element.spans[0].text = "painted";
  element.spans[0].paint =
      doc::Paint{doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{255, 0, 0, 255}}}};
  element.spans[1].text = "plain";
  EXPECT_EQ(paint_key(element, 0), 0u);
  EXPECT_EQ(paint_key(element, 1), std::nullopt);
  EXPECT_EQ(paint_key(element, 7), std::nullopt);  // past the span list
  element.spans[1].opacity = doc::Bound<double>{0.5, std::nullopt};
  EXPECT_EQ(paint_key(element, 1), 1u);
  element.spans[1].opacity.reset();

  std::vector<PlacedGlyph> gs;
  for (std::optional<size_t> span :
       {std::optional<size_t>(0), std::optional<size_t>(0), std::optional<size_t>(1),
        std::optional<size_t>(), std::optional<size_t>(7)}) {
    PlacedGlyph g = glyph(gs.size() * 6.0, 10, 10);
    g.span = span;
    gs.push_back(g);
  }
  auto dt = device_text(line_of(gs), fonts, element, Transform{});
  const auto& runs = dt->lines[0].runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].paint, 0u);
  EXPECT_EQ(runs[0].glyphs.size(), 2u);
  EXPECT_EQ(runs[1].paint, std::nullopt);
  EXPECT_EQ(runs[1].glyphs.size(), 3u);
  EXPECT_EQ(runs[1].glyphs[0].span, 1u);
  auto outlines = outline_glyphs(line_of(gs), fonts, element, Transform{});
  EXPECT_EQ(outlines[1].paint, 0u);
  EXPECT_EQ(outlines[2].paint, std::nullopt);
}

TEST_F(DeviceText, ClipDropsLinesAndGlyphsOutside) {
  TextLayout l;
  l.glyphs = {glyph(0, 15, 15), glyph(500, 15, 15), glyph(0, 35, 35)};
  l.lines.push_back(
      LineBox{.top = 0, .height = 20, .baseline = 15, .first_glyph = 0, .end_glyph = 2});
  l.lines.push_back(
      LineBox{.top = 20, .height = 20, .baseline = 35, .first_glyph = 2, .end_glyph = 3});
  // An empty line, and one whose glyph range is inverted.
  l.lines.push_back(
      LineBox{.top = 40, .height = 20, .baseline = 55, .first_glyph = 3, .end_glyph = 3});
  l.lines.push_back(
      LineBox{.top = 60, .height = 20, .baseline = 75, .first_glyph = 3, .end_glyph = 1});

  auto all = device_text(l, fonts, element, Transform{});
  ASSERT_EQ(all->lines.size(), 4u);  // without a clip every line stays, empty ones too
  EXPECT_TRUE(all->lines[2].runs.empty());
  EXPECT_TRUE(all->lines[3].runs.empty());

  auto clipped = device_text_in(l, fonts, element, Transform{}, Clip{0, 0, 100, 100, 2});
  ASSERT_EQ(clipped->lines.size(), 2u);
  EXPECT_EQ(clipped->lines[0].runs[0].glyphs.size(), 1u);  // x 500 is right of the clip

  // Only the first line meets a clip that ends at y 14 (the second starts at 20 - margin 2).
  auto top = device_text_in(l, fonts, element, Transform{}, Clip{0, 0, 100, 14, 2});
  ASSERT_EQ(top->lines.size(), 1u);
  // A glyph ending left of the clip is dropped: x 0 + advance 6 + margin 1 < 10.
  auto right = device_text_in(l, fonts, element, Transform{}, Clip{10, 0, 100, 100, 1});
  ASSERT_EQ(right->lines.size(), 0u);
}

TEST_F(DeviceText, SyntheticItalicSlantsOutlinesAndKeys) {
  TextSpec spec{.text = "I", .size = 100, .italic = true};
  TextLayout l = layout(fonts, spec, false, 0);
  ASSERT_EQ(l.glyphs.size(), 1u);
  ASSERT_TRUE(l.glyphs[0].slant);
  auto dt = device_text(l, fonts, element, Transform{});
  const DeviceGlyph& dg = dt->lines[0].runs[0].glyphs[0];
  EXPECT_TRUE(dg.slant);
  auto key = dg.cache_key();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->key.flags, shape::GLYPH_NO_HINTING | shape::GLYPH_FAKE_ITALIC);

  auto outlines = outline_glyphs(l, fonts, element, Transform{});
  EXPECT_EQ(outlines[0].slant, 0.249328);
  TextSpec upright_spec = spec;
  upright_spec.italic = false;
  TextLayout ul = layout(fonts, upright_spec, false, 0);
  auto upright = outline_glyphs(ul, fonts, element, Transform{});
  EXPECT_EQ(upright[0].slant, 0);
  EXPECT_EQ(upright[0].scale, 100.0 / 2048);

  // The stem of "I" is a rectangle: its top edge moves right by the slant times its height,
  // its baseline edge stays.
  auto slanted_path = outline_path(fonts, outlines[0]);
  auto upright_path = outline_path(fonts, upright[0]);
  ASSERT_TRUE(slanted_path && upright_path);
  auto sb = slanted_path->bounds(), ub = upright_path->bounds();
  double height = outlines[0].y - ub.top;  // above the baseline, design units
  EXPECT_NEAR(sb.right - ub.right, 0.249328 * height, 0.01);
  EXPECT_NEAR(sb.left, ub.left, 0.01);
  EXPECT_NEAR(sb.top, ub.top, 1e-4);

  // A space has no outline.
  TextLayout space = layout(fonts, TextSpec{.text = " "}, false, 0);
  EXPECT_FALSE(outline_path(fonts, outline_glyphs(space, fonts, element, Transform{})[0]));
}

TEST_F(DeviceText, CacheKeysQuantiseToQuarterPixels) {
  DeviceGlyph g;
  g.x = 17;
  g.y = 45.3;  // a superscript offset from its baseline
  g.size = 32;
  g.glyph_id = 5;
  EXPECT_FALSE(g.cache_key());  // no font id
  g.font_id = 3;
  auto k = g.cache_key();
  ASSERT_TRUE(k);
  EXPECT_EQ(k->x, 17);
  EXPECT_EQ(k->key.x_bin, 0);
  EXPECT_EQ(k->y, 45);
  EXPECT_EQ(k->key.y_bin, 1);
  EXPECT_EQ(k->key.size(), 32.0f);
  EXPECT_EQ(k->key.flags, shape::GLYPH_NO_HINTING);

  for (auto [v, whole, bin] :
       {std::tuple{-0.25f, -1, 3}, std::tuple{0.125f, 0, 1}, std::tuple{-0.125f, -1, 3},
        std::tuple{2.875f, 3, 0}, std::tuple{-3.0f, -3, 0}}) {
    auto q = shape::make_glyph_key(1, 1, 10, v, 0, 400, 0);
    EXPECT_EQ(q.x, whole) << v;
    EXPECT_EQ(q.key.x_bin, bin) << v;
  }
  auto far = shape::make_glyph_key(1, 1, 10, 1e30f, std::nanf(""), 400, 0);
  EXPECT_EQ(far.x, INT32_MAX);
  EXPECT_EQ(far.y, 0);
}

}  // namespace
}  // namespace pelm::text
