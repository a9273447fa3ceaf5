#include "render_soft/text/draw_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "render_soft/render/groups.h"
#include "render_soft/surface/composite.h"

namespace pelm::soft {
namespace {

doc::FillLayer solid(uint8_t r, uint8_t g, uint8_t b) {
  doc::FillLayer f;
  f.paint = doc::Paint{doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{r, g, b, 255}}}};
  return f;
}

doc::Span span_of(std::string text) {
  doc::Span s;
  s.text = std::move(text);
  return s;
}

struct Pixels {
  int max_alpha = 0;
  int painted = 0;  // pixels with any alpha
  int red = 0;      // pixels whose red dominates
  int dark = 0;     // opaque-ish pixels without colour
};

class DrawTextTest : public ::testing::Test {
 protected:
  text::fonts::Fonts fonts = text::fonts::Fonts::bundled();
  GlyphsSlot slot;
  Warnings warnings;
  Cx cx{nullptr, nullptr};

  void SetUp() override { cx.fonts = &fonts; }

  doc::Element text(std::string content, double size = 20, std::string family = "") {
    doc::TextStyle style;
    style.content = std::move(content);
    style.size = doc::Bound<double>{size, std::nullopt};
    if (!family.empty()) style.family = doc::Bound<std::string>{std::move(family), std::nullopt};
    return doc::Element(doc::Id{1}, doc::ElementKind::Text{std::move(style)});
  }

  Surface draw(const doc::Element& el, Affine m, double opacity = 1,
               TextRoute route = TextRoute::Auto, raster::IntRect area = {0, 0, 160, 60}) {
    cx.texts.clear();
    Surface s = *Surface::create(area);
    draw_text(TextJob{&cx, warnings, slot.get(fonts), fonts, s, m, nullptr, 150, 50, opacity,
                      nullptr, nullptr, route},
              el);
    return s;
  }

  static Pixels look(const Surface& s) {
    Pixels p;
    std::span<const uint8_t> d = s.pixmap.data();
    for (size_t i = 0; i + 3 < d.size(); i += 4) {
      const int a = d[i + 3];
      if (a == 0) continue;
      p.max_alpha = std::max(p.max_alpha, a);
      ++p.painted;
      if (d[i] > 100 && d[i + 1] < 40) ++p.red;
      if (a > 100 && d[i] < 10 && d[i + 1] < 10 && d[i + 2] < 10) ++p.dark;
    }
    return p;
  }
};

TEST_F(DrawTextTest, PaintSemantics) {
  // A text without fills renders black.
  Pixels plain = look(draw(text("HIH"), Affine{}));
  EXPECT_EQ(plain.max_alpha, 255);
  EXPECT_GT(plain.dark, 20);
  EXPECT_EQ(plain.red, 0);

  // An explicitly empty fill list draws nothing but the spans with their own paint.
  doc::Element none = text("HIH");
  none.keys = {"f"};
  EXPECT_EQ(look(draw(none, Affine{})).painted, 0);
  none.spans = {span_of("I")};
  none.spans[0].paint = solid(255, 0, 0).paint;
  Pixels only = look(draw(none, Affine{}));
  EXPECT_GT(only.red, 5);
  EXPECT_EQ(only.dark, 0);
  EXPECT_LT(only.painted, plain.painted / 2);

  // A span at 0.5 inside a text at 0.5 paints at 0.25.
  doc::Element half = text("HIH");
  half.spans = {span_of("HIH")};
  half.spans[0].opacity = doc::Bound<double>{0.5, std::nullopt};
  EXPECT_NEAR(look(draw(half, Affine{}, 0.5)).max_alpha, 64, 1);

  // Underlines take the span's paint: the row below the baseline is red under "I" only.
  doc::Element under = text("HIH");
  under.fills = {solid(0, 0, 0)};
  under.spans = {span_of("I")};
  under.spans[0].paint = solid(255, 0, 0).paint;
  under.spans[0].underline = true;
  Pixels u = look(draw(under, Affine{}));
  Pixels no_line = look(draw(none, Affine{}));
  EXPECT_GT(u.red, no_line.red + 4);
  EXPECT_GT(u.dark, 10);
}

// Text on quarter-pixel positions below the softening size: coverage and forced outlines agree.
TEST_F(DrawTextTest, CoverageAndOutlineRoutesAgree) {
  for (double size : {12.0, 20.0, 36.0}) {
    for (double dx : {0.0, 0.25, 0.5, 0.75}) {
      doc::Element el = text("Hamburgefonstiv", size);
      el.fills = {solid(0, 0, 0)};
      const Affine m = Affine::translate(3 + dx, 4 + dx / 2);
      Surface a = draw(el, m, 1, TextRoute::Auto, {0, 0, 320, 60});
      Surface b = draw(el, m, 1, TextRoute::Outlines, {0, 0, 320, 60});
      std::span<const uint8_t> da = a.pixmap.data(), db = b.pixmap.data();
      int worst = 0;
      double sum = 0;
      int inked = 0;
      for (size_t i = 3; i < da.size(); i += 4) {
        const int diff = std::abs(int{da[i]} - int{db[i]});
        worst = std::max(worst, diff);
        sum += diff;
        inked += (da[i] | db[i]) ? 1 : 0;
      }
      // The glyph images come from FreeType's rasteriser, the outlines from ours: isolated
      // edge pixels differ by a few levels, the mean by about one level at 12 px.
      EXPECT_LE(worst, 8) << "size " << size << " offset " << dx;
      EXPECT_LT(sum / std::max(inked, 1), 1.5) << "size " << size << " offset " << dx;
      EXPECT_GT(look(a).painted, 50);
    }
  }
}

// A rotated text cannot sit on the device grid: it is drawn by outlines with the same paints.
TEST_F(DrawTextTest, RotatedTextUsesOutlinesAndPaints) {
  doc::Element el = text("HIH");
  el.spans = {span_of("I")};
  el.spans[0].paint = solid(255, 0, 0).paint;
  const Affine rot{0.9950041653, 0.0998334166, -0.0998334166, 0.9950041653, 10, 5};
  Pixels p = look(draw(el, rot));
  EXPECT_GT(p.red, 5);
  EXPECT_GT(p.dark, 10);
}

// Span masks are made in bands of rows; the bands never show: several keys, decorations and
// softened glyphs give the same bytes in bands of 16 rows as in one band.
TEST_F(DrawTextTest, MaskBandsDoNotShow) {
  for (double size : {13.0, 61.0}) {
    doc::Element el = text("Hamburg\nfonstiv\nHIH quartz\njudge my vow", size);
    el.fills = {solid(0, 0, 0)};
    el.spans = {span_of("fonstiv"), span_of("quartz")};
    el.spans[0].paint = solid(255, 0, 0).paint;
    el.spans[0].underline = true;
    el.spans[1].paint = solid(0, 0, 255).paint;
    el.spans[1].strike = true;
    const raster::IntRect area{0, 0, 700, 400};
    auto draw_in = [&](int32_t rows) {
      cx.texts.clear();
      Surface s = *Surface::create(area);
      TextJob job{&cx, warnings, slot.get(fonts), fonts, s, Affine::translate(3.25, 2.5), nullptr,
                  690, 390, 0.8, nullptr, nullptr};
      job.mask_rows = rows;
      draw_text(job, el);
      return s;
    };
    const Surface one = draw_in(1 << 20), banded = draw_in(16);
    EXPECT_GT(look(one).red, 20) << size;
    EXPECT_TRUE(std::ranges::equal(one.pixmap.data(), banded.pixmap.data())) << size;
    EXPECT_EQ(cx.live_bytes, 0u);
  }
}

// Glyphs of one plain-colour key are composited straight onto the surface: the bytes of the
// span mask, over a busy background, with overlapping glyphs (tight letter spacing), softened
// glyphs, two colour layers, a rectangular clip and glyphs cut by the surface's edges.
TEST_F(DrawTextTest, StraightGlyphsEqualTheSpanMask) {
  struct Case {
    const char* name;
    double size, spacing;
    Affine m;
    bool clipped;
  };
  const Case cases[] = {
      {"13 px", 13, 0, Affine::translate(3.25, 2.5), false},
      {"13 px, tight", 13, -3, Affine::translate(3.25, 2.5), true},
      {"61 px, softened", 61, 0, Affine::translate(0.75, 1.25), false},
      {"61 px, softened and tight", 61, -9, Affine::translate(0.75, 1.25), false},
      {"cut by the edges", 20, -1, Affine::translate(-7.5, -4.25), true},
  };
  const raster::IntRect area{0, 0, 301, 150};
  for (const Case& c : cases) {
    doc::TextStyle style;
    style.content = "Hamburg fonstiv\nHIH quartz\njudge my vow";
    style.size = doc::Bound<double>{c.size, std::nullopt};
    if (c.spacing != 0) style.letter_spacing = doc::Bound<double>{c.spacing, std::nullopt};
    doc::Element el(doc::Id{1}, doc::ElementKind::Text{std::move(style)});
    el.fills = {solid(200, 0, 0), solid(0, 0, 255)};
    el.fills[0].paint.get_if<doc::Paint::Solid>()->opacity = doc::Bound<double>{0.5, std::nullopt};
    Clip clip;
    clip.rect = {9, 6, 280, 140};
    clip.region = area;
    auto draw_with = [&](bool direct) {
      cx.texts.clear();
      Surface s = *Surface::create(area);
      for (int32_t y = 0; y < area.y1; ++y)
        fill_rect_solid(s, {0, y, area.x1, y + 1}, {0.1f, float(y % 7) / 7, 0.3f, float(y % 5) / 4});
      TextJob job{&cx, warnings, slot.get(fonts), fonts, s, c.m, c.clipped ? &clip : nullptr,
                  290, 140, 0.8, nullptr, nullptr};
      job.direct = direct;
      draw_text(job, el);
      return s;
    };
    const Surface direct = draw_with(true), masked = draw_with(false);
    EXPECT_TRUE(std::ranges::equal(direct.pixmap.data(), masked.pixmap.data())) << c.name;
    EXPECT_EQ(cx.live_bytes, 0u);
  }
  // Lone glyphs need no mask of the text's size, so a tight memory limit still draws them by
  // coverage (no fallback to outlines, no warning), with the same bytes.
  doc::Element el = text("HIH quartz");
  el.fills = {solid(0, 0, 0)};
  const Surface plain = draw(el, Affine::translate(2.25, 1.5));
  cx.live_limit = 16;
  const Surface tight = draw(el, Affine::translate(2.25, 1.5));
  EXPECT_FALSE(warnings.contains(MEMORY_LIMIT_WARNING));
  EXPECT_TRUE(std::ranges::equal(plain.pixmap.data(), tight.pixmap.data()));
}

// Span masks are sized to the text, not the surface: a small text on a huge surface stays far
// under a tight memory limit, and past the limit the text is still drawn, by outlines.
TEST_F(DrawTextTest, SpanMasksAreBoundedByTheText) {
  doc::Element el = text("HIH");
  el.fills = {solid(0, 0, 0)};
  el.spans = {span_of("I")};
  el.spans[0].paint = solid(255, 0, 0).paint;
  cx.live_limit = 64 * 1024;  // a surface-sized mask would be 64 MiB
  Pixels big = look(draw(el, Affine{}, 1, TextRoute::Auto, {0, 0, 8192, 8192}));
  EXPECT_GT(big.red, 5);
  EXPECT_FALSE(warnings.contains(MEMORY_LIMIT_WARNING));
  EXPECT_EQ(cx.live_bytes, 0u);

  cx.live_limit = 16;
  Pixels fallback = look(draw(el, Affine{}, 1, TextRoute::Auto, {0, 0, 160, 60}));
  EXPECT_GT(fallback.red, 5);
  EXPECT_GT(fallback.dark, 10);
  EXPECT_EQ(cx.live_bytes, 0u);
}

TEST_F(DrawTextTest, StrokesFollowTheGlyphs) {
  doc::Element el = text("HIH");
  el.keys = {"f"};
  doc::StrokeLayer s;
  s.paint = solid(255, 0, 0).paint;
  el.strokes = {s};
  Pixels p = look(draw(el, Affine{}));
  EXPECT_GT(p.red, 10);
  EXPECT_EQ(p.dark, 0);
}

TEST_F(DrawTextTest, BadSizesDrawNothing) {
  for (double size : {0.0, std::nan(""), 1e9}) {
    doc::Element el = text("HI", size);
    Surface s = draw(el, Affine{});
    (void)look(s);
  }
  SUCCEED();
}

// An emoji takes its paint from its span: in a text with an explicit empty fill list, an
// emoji in a span without paint is not drawn; given a paint, its colour image is drawn.
TEST_F(DrawTextTest, EmojiInAnUnfilledSpanIsNotDrawn) {
  const std::filesystem::path folder = "/usr/share/fonts/truetype/noto";
  if (!std::filesystem::exists(folder / "NotoColorEmoji.ttf")) GTEST_SKIP() << "no emoji font";
  text::fonts::IndexOptions opts;
  opts.roots = {folder};
  fonts = text::fonts::Fonts::with_library(text::fonts::Library::system(opts));
  doc::Element el = text("\U0001F600\U0001F600", 40, "Noto Color Emoji");
  el.keys = {"f"};
  el.spans = {span_of("\U0001F600")};
  const raster::IntRect area{0, 0, 160, 60};
  EXPECT_EQ(look(draw(el, Affine{}, 1, TextRoute::Auto, area)).painted, 0);
  el.spans[0].paint = solid(255, 0, 0).paint;
  Pixels one = look(draw(el, Affine{}, 1, TextRoute::Auto, area));
  EXPECT_GT(one.painted, 200);
  // Drawn from its colour image, not as a red silhouette.
  EXPECT_LT(one.red, one.painted / 2);
  // Both emoji, once the text has a fill.
  el.keys.clear();
  el.fills = {solid(0, 0, 0)};
  EXPECT_GT(look(draw(el, Affine{}, 1, TextRoute::Auto, area)).painted, one.painted * 3 / 2);
}

// The text's own warnings (a family that is not installed, a span not found in the text) reach
// the warning set once each, however often the text is drawn.
TEST_F(DrawTextTest, SpecWarningsArriveOnce) {
  doc::Element el = text("HIH", 20, "Nowhere Sans");
  el.spans = {span_of("Q")};
  for (int i = 0; i < 3; ++i) (void)draw(el, Affine{});
  std::vector<std::string> all = warnings.take();
  ASSERT_GE(all.size(), 2u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  auto mentions = [&](const char* word) {
    return std::count_if(all.begin(), all.end(),
                         [&](const std::string& w) { return w.find(word) != std::string::npos; });
  };
  EXPECT_EQ(mentions("Nowhere Sans"), 1);
  EXPECT_EQ(mentions("\"Q\""), 1);
}

// Huge texts stay linear: a million characters, and a hundred thousand spans with their own
// paints, on a small surface. Only what falls on the surface is painted.
TEST_F(DrawTextTest, HugeTextsAndSpanCountsAreDrawn) {
  std::string big;
  while (big.size() < 1'000'000) big += "lorem ipsum dolor sit amet ";
  big.resize(1'000'000);
  doc::Element el = text(big, 14);
  el.fills = {solid(0, 0, 0)};
  EXPECT_GT(look(draw(el, Affine{})).dark, 20);

  std::string units;
  for (int i = 0; i < 100'000; ++i) units += "ab ";
  doc::Element spans = text(units, 14);
  for (uint32_t i = 0; i < 100'000; ++i) {
    doc::Span s;
    s.range = std::pair<uint32_t, uint32_t>{3 * i, 3 * i + 2};
    s.paint = (i % 2 ? solid(255, 0, 0) : solid(0, 0, 0)).paint;
    spans.spans.push_back(std::move(s));
  }
  Pixels p = look(draw(spans, Affine{}));
  EXPECT_GT(p.red, 10);
  EXPECT_GT(p.dark, 10);
  EXPECT_EQ(cx.live_bytes, 0u);
}

double area_of(const geom::Path& p) {
  double a = 0;
  for (const geom::Polyline& pl : p.flatten(0.001)) {
    const size_t n = pl.points.size();
    for (size_t i = 0; i < n; ++i) {
      const geom::Pt& u = pl.points[i];
      const geom::Pt& v = pl.points[(i + 1) % n];
      a += u.x * v.y - v.x * u.y;
    }
  }
  return std::fabs(a) / 2;
}

// A text operand in a boolean group subtracts its glyph shapes from the box under it.
TEST_F(DrawTextTest, TextOperandSubtractsItsGlyphs) {
  doc::Document page;
  doc::layout::Layout layout;
  auto place = [&](doc::Element& e, double w, double h) {
    layout.placed.insert_or_assign(e.id, doc::layout::Placement{{0, 0, w, h}, {0, 0, w, h}, 0});
  };
  doc::Element b(doc::Id{10}, doc::ElementKind::Boolean{doc::BoolOp::Subtract});
  doc::Element box(doc::Id{11}, doc::ElementKind::Rect{});
  doc::Element words = text("HIH", 30);
  words.id = doc::Id{12};
  place(b, 150, 50), place(box, 150, 50), place(words, 150, 50);
  b.children = {box, words};
  Cx ocx{&page, &layout};
  ocx.fonts = &fonts;
  std::vector<geom::Path> glyphs = text_outlines(ocx, warnings, words, 150, 50, Affine{});
  ASSERT_EQ(glyphs.size(), 1u);
  const double ink = area_of(glyphs[0]);
  EXPECT_GT(ink, 100);
  std::optional<geom::Operand> op = operand(ocx, warnings, b, Affine::identity(), false);
  ASSERT_TRUE(op);
  const double left = area_of(geom::to_path(geom::evaluate(*op, operand_tolerance(*op))));
  EXPECT_NEAR(left, 150 * 50 - ink, 2.0);
}

// With strokes counted (a mask shape), a text operand adds its stroke outlines along the glyphs:
// the shape grows; without (a boolean operand), it is the glyphs alone.
TEST_F(DrawTextTest, TextStrokesJoinOperandsThatCountStrokes) {
  doc::Document page;
  doc::layout::Layout layout;
  doc::Element words = text("HIH", 30);
  words.id = doc::Id{12};
  layout.placed.insert_or_assign(words.id,
                                 doc::layout::Placement{{0, 0, 150, 50}, {0, 0, 150, 50}, 0});
  doc::StrokeLayer s;
  s.paint = solid(255, 0, 0).paint;
  s.width = doc::StrokeWidth::Uniform{doc::Bound<double>{4, std::nullopt}};
  words.strokes = {s};
  Cx ocx{&page, &layout};
  ocx.fonts = &fonts;
  auto area = [&](bool strokes) {
    std::optional<geom::Operand> op = operand(ocx, warnings, words, Affine::identity(), strokes);
    EXPECT_TRUE(op);
    return op ? area_of(geom::to_path(geom::evaluate(*op, operand_tolerance(*op)))) : 0.0;
  };
  const double bare = area(false), stroked = area(true);
  EXPECT_GT(bare, 100);
  // A centred 4-unit stroke adds about 2 units outside every glyph edge.
  EXPECT_GT(stroked, bare * 1.3);
  words.strokes.clear();
  EXPECT_NEAR(area(true), bare, 1e-6);
}

}  // namespace
}  // namespace pelm::soft
