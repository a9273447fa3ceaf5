/*
 * Checks `TextLook::create` by laying out short strings with the bundled fonts and comparing the
 * resulting groups, fills, boxes and log entries with known values. A test sets the style fields
 * first, then calls `text_payload`, which writes the content into that style and boxes it, and
 * then adds fills, spans or strokes to the payload. `make` passes payload and style to `create`
 * with the fixture's fonts and log, so looks built in one test share that log.
 */
#include "engine/text/text_look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "doc/delta/payload.h"
#include "engine/log/log.h"
#include "engine/paths/path_shape.h"
#include "text/fonts/fonts.h"
#include "text/layout/layout.h"

namespace pelm::engine {
namespace {

using P = doc::PaintCases;
using K = doc::ElementKindCases;

// Channels are given as 0 to 255 and come back in `Fill::Solid` as 0 to 1: the tests expect 255 to
// read as 1.0.
doc::Paint solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return P::Solid{doc::ColorSpecCases::Hex{doc::Color{r, g, b, a}}, std::nullopt};
}

// With `off` set the layer stays in the list but must not be drawn, which lets a test tell a
// disabled fill from no fill at all.
doc::FillLayer layer(doc::Paint p, bool off = false) {
  doc::FillLayer l;
  l.paint = std::move(p);
  l.off = off;
  return l;
}

// Writes the content into the caller's `style` before boxing it, so the payload and the style
// handed to `make` hold the same text. Set size, underline and the like on `style` before this
// call.
doc::delta::ElementPayload text_payload(doc::TextStyle& style, std::string content, double w = 400,
                                        double h = 100) {
  style.content = std::move(content);
  doc::delta::ElementPayload p;
  p.kind = K::Text{doc::Box<doc::TextStyle>(style)};
  p.rect = {0, 0, w, h};
  return p;
}

// The range is half open and counts from 0: in "abcdef", `ranged(4, 6)` covers glyphs 4 and 5.
// Paint and opacity stay unset for the test to fill in.
doc::Span ranged(uint32_t from, uint32_t to) {
  doc::Span s;
  s.range = std::pair<uint32_t, uint32_t>{from, to};
  return s;
}

// GoogleTest builds a new fixture for each test, so the log starts empty and its counts cover one
// test only.
class TextLookTest : public ::testing::Test {
 protected:
  TextLook make(const doc::delta::ElementPayload& p, const doc::TextStyle& style) {
    return TextLook::create(p, style, fonts, log);
  }
  text::fonts::Fonts fonts = text::fonts::Fonts::bundled();
  Log log;
};

// Null when the fill is a gradient, a lens or anything else but a flat colour. The pointer leads
// into `f`, so the look must outlive it.
const Fill::Solid* solid_of(const Fill& f) { return std::get_if<Fill::Solid>(&f.v); }

TEST_F(TextLookTest, DefaultBlackOnlyWhenTheElementAsksForIt) {
  struct Case {
    const char* name;
    std::vector<doc::FillLayer> fills;
    std::optional<bool> box_default;  // none: no text box
    bool black;
    size_t fills_drawn;
  };
  // A disabled layer still counts as a fill, so the second case gets no black. Without any layer,
  // a text box decides through `default_fill`. In the last case the red layer wins although the
  // default is allowed, and only one fill is drawn.
  const Case cases[] = {
      {"no fills, no text box", {}, std::nullopt, true, 1},
      {"only fill disabled", {layer(solid(255, 0, 0), true)}, std::nullopt, false, 0},
      {"text box without default fill", {}, false, false, 0},
      {"text box with default fill", {}, true, true, 1},
      {"one red fill", {layer(solid(255, 0, 0))}, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::TextStyle style;
    doc::delta::ElementPayload p = text_payload(style, "Hi");
    p.fills = c.fills;
    if (c.box_default) {
      doc::delta::TextBox box;
      box.default_fill = *c.box_default;
      p.text_box = box;
    }
    TextLook look = make(p, style);
    // The group exists even when nothing paints it: two cases expect zero fills but still two
    // glyphs.
    ASSERT_EQ(look.groups.size(), 1u);
    const TextLook::Group& g = look.groups[0];
    EXPECT_EQ(g.key, (PaintKey{false, 0}));
    ASSERT_EQ(g.fills.size(), c.fills_drawn);
    EXPECT_EQ(g.glyphs.size(), 2u);
    if (c.fills_drawn == 1) {
      const Fill::Solid* s = solid_of(g.fills[0]);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->color[0], c.black ? 0.0f : 1.0f);
      EXPECT_EQ(s->color[3], 1.0f);
    }
  }
}

TEST_F(TextLookTest, SpanPaintsMakeGroupsSortedElementFirst) {
  doc::TextStyle style;
  doc::delta::ElementPayload p = text_payload(style, "abcdef");
  p.fills = {layer(solid(0, 0, 255))};
  // Span 0 styles the end of the text and span 1 its middle, so glyph order differs from key
  // order; the plain start keeps the element's paint.
  p.spans = {ranged(4, 6), ranged(2, 4)};
  // With these paints glyphs 0 and 1 keep key {false, 0}, glyphs 4 and 5 get {true, 0}, and glyphs
  // 2 and 3 get {true, 1}.
  p.spans[0].paint = solid(255, 0, 0);
  p.spans[1].paint = solid(0, 255, 0);
  TextLook look = make(p, style);
  ASSERT_EQ(look.groups.size(), 3u);
  EXPECT_EQ(look.groups[0].key, (PaintKey{false, 0}));
  EXPECT_EQ(look.groups[1].key, (PaintKey{true, 0}));
  EXPECT_EQ(look.groups[2].key, (PaintKey{true, 1}));
  // Rows follow key order, not reading order: the element's blue, span 0's red, span 1's green.
  const float expect[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  for (size_t i = 0; i < 3; ++i) {
    const TextLook::Group& g = look.groups[i];
    ASSERT_EQ(g.fills.size(), 1u);
    const Fill::Solid* s = solid_of(g.fills[0]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ((std::array<float, 3>{s->color[0], s->color[1], s->color[2]}),
              (std::array<float, 3>{expect[i][0], expect[i][1], expect[i][2]}));
    EXPECT_EQ(g.glyphs.size(), 2u);
    ASSERT_TRUE(g.bounds);
  }
  // Every glyph index belongs to the group of its own span.
  EXPECT_EQ(look.groups[1].glyphs, (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(look.groups[2].glyphs, (std::vector<uint32_t>{2, 3}));
}

// The spans here set an opacity and no paint, yet the group is keyed to the span, so opacity alone
// separates it from the element. What is drawn is the default black, since the payload has neither
// fills nor a text box.
TEST_F(TextLookTest, SpanOpacityIsClampedAndEmptyFlatColoursAreDropped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double opacity;
    float opacity_used;
    size_t fills;
  };
  // 1.7 is cut to 1 and -0.5 to 0, where the flat fill vanishes but its group stays. NaN counts as
  // fully opaque.
  const Case cases[] = {{1.7, 1, 1}, {-0.5, 0, 0}, {0.25, 0.25f, 1}, {nan, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity);
    doc::TextStyle style;
    doc::delta::ElementPayload p = text_payload(style, "ab");
    p.spans = {ranged(0, 2)};
    p.spans[0].opacity = doc::Bound<double>{c.opacity};
    TextLook look = make(p, style);
    ASSERT_EQ(look.groups.size(), 1u);
    const TextLook::Group& g = look.groups[0];
    EXPECT_EQ(g.key, (PaintKey{true, 0}));
    EXPECT_EQ(g.opacity, c.opacity_used);
    ASSERT_EQ(g.fills.size(), c.fills);
    if (c.fills) {
      // The opacity is already part of the flat colour's alpha: opaque black at 0.25 has alpha
      // 0.25, the same number as `g.opacity`.
      EXPECT_EQ(solid_of(g.fills[0])->color[3], c.opacity_used);
    }
  }
}

// Size 0.5 exercises the minimum, because a line thinner than the text itself would fall below
// 0.5. The wide box keeps the five letters on one line even at size 200; a line break would fail
// the abutting check.
TEST_F(TextLookTest, UnderlineIsOneRectanglePerGlyphAtLeastHalfAUnitThick) {
  for (double size : {0.5, 16.0, 200.0}) {
    SCOPED_TRACE(size);
    doc::TextStyle style;
    style.underline = true;
    style.size = doc::Bound<double>{size};
    doc::delta::ElementPayload p = text_payload(style, "Hello", 4000, 1000);
    TextLook look = make(p, style);
    EXPECT_TRUE(look.decorated);
    EXPECT_EQ(look.max_size, size);
    ASSERT_EQ(look.groups.size(), 1u);
    const auto& decorations = look.groups[0].decorations;
    ASSERT_EQ(decorations.size(), 5u);
    for (size_t i = 0; i < decorations.size(); ++i) {
      EXPECT_GE(decorations[i][3], 0.5);
      // Abutting: each starts where the glyph before it ends.
      if (i > 0) {
        EXPECT_NEAR(decorations[i][0], decorations[i - 1][0] + decorations[i - 1][2], 1e-6);
      }
    }
    // The bounds take in decorations as well as ink, so they must reach from the underline's top
    // to its bottom.
    const auto& b = *look.groups[0].bounds;
    EXPECT_LE(b[1], decorations[0][1]);
    EXPECT_GE(b[3], decorations[0][1] + decorations[0][3]);
  }
}

TEST_F(TextLookTest, SyntheticSlantWidensTheInkBoxByAQuarterOfTheSize) {
  // Returns the box by value because `look` ends with the lambda. `at` throws when a group or box
  // is absent, since the EXPECT checks before it do not stop the run.
  auto first_box = [&](bool italic) {
    doc::TextStyle style;
    style.italic = italic;
    style.size = doc::Bound<double>{40};
    doc::delta::ElementPayload p = text_payload(style, "H");
    TextLook look = make(p, style);
    EXPECT_EQ(look.groups.size(), 1u);
    EXPECT_EQ(look.layout->glyphs.size(), 1u);
    // Confirms that italic is made by slanting the upright glyph; a true italic face would make
    // the width comparison below meaningless.
    EXPECT_EQ(look.layout->glyphs[0].slant, italic);
    return look.groups.at(0).glyph_boxes.at(0);
  };
  const std::array<float, 4> upright = first_box(false), slanted = first_box(true);
  // A quarter of size 40 is 10. The shear moves ink sideways only, so the height must not change.
  EXPECT_FLOAT_EQ(slanted[2] - upright[2], 10.0f);
  EXPECT_EQ(slanted[3], upright[3]);
}

TEST_F(TextLookTest, SpacesAddNoInkBox) {
  doc::TextStyle style;
  doc::delta::ElementPayload p = text_payload(style, "a b");
  TextLook look = make(p, style);
  ASSERT_EQ(look.groups.size(), 1u);
  // The space keeps its index 1 in the layout but appears in no group, so group indices can have
  // gaps.
  EXPECT_EQ(look.groups[0].glyphs, (std::vector<uint32_t>{0, 2}));
}

TEST_F(TextLookTest, UnsupportedFeaturesWarnOncePerLog) {
  doc::TextStyle style;
  style.paragraph_spacing = 4.0;
  doc::delta::ElementPayload p = text_payload(style, "Hi");
  doc::StrokeLayer stroke;
  stroke.paint = solid(0, 0, 0);
  p.strokes = {stroke};
  make(p, style);
  make(p, style);
  p.fills = {layer(P::Other{"nonsense", {}})};
  make(p, style);
  make(p, style);
  // Four looks were built on one log: all of them met the spacing and the stroke, the last two
  // also the unknown paint. Each message must still appear once.
  const std::vector<std::string> entries = log.take();
  // Compares whole entries, so a change in a message's wording has to be made here too.
  auto count = [&](const std::string& text) { return std::ranges::count(entries, text); };
  EXPECT_EQ(count("text ps/pi/li/lsp/feat not rendered yet: ignored"), 1);
  EXPECT_EQ(count("text strokes are not rendered yet: skipped"), 1);
  EXPECT_EQ(count("text paints other than colors, gradients and effect fills are not rendered yet: "
                  "skipped"),
            1);
}

TEST_F(TextLookTest, NonFiniteBoxLaysOutInAnEmptyBox) {
  const double inf = std::numeric_limits<double>::infinity();
  doc::TextStyle style;
  doc::delta::ElementPayload zero = text_payload(style, "Hello world");
  zero.rect = {0, 0, 0, 0};
  // The reference layout in a 0 by 0 box, which every non-finite width must reproduce although the
  // height is then 50.
  const TextLook base = make(zero, style);
  for (double w : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
    doc::delta::ElementPayload p = zero;
    p.rect.w = w;
    p.rect.h = 50;
    TextLook look = make(p, style);
    ASSERT_EQ(look.layout->glyphs.size(), base.layout->glyphs.size());
    for (size_t i = 0; i < base.layout->glyphs.size(); ++i) {
      // Exact comparison also catches NaN leaking into a position, as NaN equals nothing.
      EXPECT_EQ(look.layout->glyphs[i].x, base.layout->glyphs[i].x);
      EXPECT_EQ(look.layout->glyphs[i].y, base.layout->glyphs[i].y);
    }
  }
}

TEST_F(TextLookTest, OnlyLensGroupsCarryAnOutlineShape) {
  doc::TextStyle style;
  style.size = doc::Bound<double>{20};
  style.underline = true;
  doc::delta::ElementPayload p = text_payload(style, "abcd");
  p.fills = {layer(solid(0, 0, 0))};
  p.spans = {ranged(2, 4)};
  p.spans[0].paint = P::Glass{};
  TextLook look = make(p, style);
  ASSERT_EQ(look.groups.size(), 2u);
  EXPECT_EQ(look.groups[0].shape, nullptr);
  const TextLook::Group& lens = look.groups[1];
  ASSERT_EQ(lens.fills.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Fill::Lens>(lens.fills[0].v));
  ASSERT_NE(lens.shape, nullptr);
  // The outline covers the two glyphs of the span and their underline, nothing of the others.
  const auto b = lens.shape->bounds();
  const auto& g = *lens.bounds;
  // The outline and the group's bounds are computed separately, so they may differ by up to 2
  // units.
  EXPECT_NEAR(b[0], g[0], 2.0);
  EXPECT_NEAR(b[2], g[2], 2.0);
  // Glyph 2 is the first of the span; an outline that included "a" or "b" would start further
  // left.
  EXPECT_GE(b[0], look.layout->glyphs[2].x - 2.0);
}

// Guards the cost of grouping as well as its result: comparing each glyph with every span would
// take 10^10 steps. Each letter is two bytes in UTF-8 but one step in a span's range.
TEST_F(TextLookTest, ManySpansEachWithItsOwnPaintRightToLeft) {
  constexpr uint32_t N = 100000;
  doc::TextStyle style;
  style.rtl = true;
  std::string content;
  for (uint32_t i = 0; i < N; ++i) content += "\xD7\x90";  // Hebrew alef
  doc::delta::ElementPayload p = text_payload(style, content, 1e6, 1e6);
  for (uint32_t i = 0; i < N; ++i) {
    p.spans.push_back(ranged(i, i + 1));
    // Colours repeat after 65536 spans: spans 0 and 65536 are both black. They must still form two
    // groups, because the key is the span's index and not its colour.
    p.spans.back().paint = solid(uint8_t(i), uint8_t(i >> 8), 0);
  }
  TextLook look = make(p, style);
  ASSERT_EQ(look.groups.size(), N);
  for (size_t i = 0; i < N; ++i) {
    ASSERT_EQ(look.groups[i].key, (PaintKey{true, i}));
    // The glyph may land in either list, depending on whether its font draws it in colour.
    ASSERT_EQ(look.groups[i].glyphs.size() + look.groups[i].color_glyphs.size(), 1u);
  }
}

}  // namespace
}  // namespace pelm::engine
