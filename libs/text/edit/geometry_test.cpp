#include "text/edit/geometry.h"

#include <gtest/gtest.h>

#include "text/fonts/fonts.h"

namespace pelm::text {
namespace {

struct G {
  size_t start, end;
  double x, advance;
  bool rtl = false;
};

// A hand-made layout: each line is (start, end, glyphs), 20 high, baseline 15 below its top.
TextLayout make_layout(std::vector<std::tuple<size_t, size_t, std::vector<G>>> lines,
                       bool rtl = false) {
  TextLayout l;
  double top = 0;
  for (auto& [s, e, gs] : lines) {
    LineBox line;
    line.top = top;
    line.height = 20;
    line.baseline = top + 15;
    line.start = s;
    line.end = e;
    line.rtl = rtl;
    line.first_glyph = l.glyphs.size();
    double min_x = 0, max_x = 0;
    for (const G& g : gs) {
      PlacedGlyph p;
      p.start = g.start;
      p.end = g.end;
      p.x = g.x;
      p.advance = g.advance;
      p.rtl = g.rtl;
      p.baseline = line.baseline;
      p.y = line.baseline;
      l.glyphs.push_back(p);
      min_x = std::min(min_x, g.x);
      max_x = std::max(max_x, g.x + g.advance);
    }
    line.end_glyph = l.glyphs.size();
    line.width = max_x - min_x;
    line.x = gs.empty() ? 0 : min_x;
    l.width = std::max(l.width, line.width);
    l.lines.push_back(line);
    top += 20;
  }
  l.height = top;
  return l;
}

// One glyph of width 10 per byte of [start, end), starting at x0.
std::vector<G> mono(size_t start, size_t end, double x0 = 0) {
  std::vector<G> out;
  for (size_t i = start; i < end; ++i) out.push_back({i, i + 1, x0 + 10.0 * (i - start), 10});
  return out;
}

constexpr auto KEEP = doc::TextCase::Unchanged;

TEST(Geometry, EmptyText) {
  fonts::Fonts fonts = fonts::Fonts::bundled();
  TextLayout l = layout(fonts, TextSpec{.size = 16, .align = 1}, true, 200);
  TextGeometry g = TextGeometry::make(l, "", KEEP, 200);
  ASSERT_EQ(g.lines().size(), 1u);
  Caret c = g.caret(5, false);
  EXPECT_EQ(c.offset, 0u);
  EXPECT_EQ(c.x, 100);
  EXPECT_FALSE(c.cell);
  EXPECT_TRUE(g.selection_rects(0, 0).empty());
  EXPECT_TRUE(g.selection_rects(0, 9).empty());
  EXPECT_EQ(g.hit_line(3, 50).offset, 0u);

  // A layout without lines still gives one line at the anchor.
  TextLayout none;
  none.anchor_x = 7;
  TextGeometry n = TextGeometry::make(none, "", KEEP, 0);
  ASSERT_EQ(n.lines().size(), 1u);
  EXPECT_EQ(n.caret(0, false).x, 7);
  EXPECT_EQ(n.caret(0, false).height, 0);
}

TEST(Geometry, FinalLineBreakGetsAnEmptyLine) {
  TextGeometry g = TextGeometry::make(make_layout({{0, 2, mono(0, 2)}}), "ab\n", KEEP, 100);
  ASSERT_EQ(g.lines().size(), 2u);
  Caret c = g.caret(3, false);
  EXPECT_EQ(c.line, 1u);
  EXPECT_EQ(c.top, 20);
  EXPECT_EQ(c.baseline, 35);
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(g.caret(2, false).x, 20);  // after "b", on the first line
  auto rects = g.selection_rects(1, 3);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0], (Rect{10, 0, 90, 20}));  // from b's left edge to the box's edge

  // "\r\n" counts as one break; a break inside the text does not add a line.
  EXPECT_EQ(TextGeometry::make(make_layout({{0, 2, mono(0, 2)}}), "ab\r\n", KEEP, 0).lines().size(),
            2u);
  EXPECT_EQ(TextGeometry::make(make_layout({{0, 2, mono(0, 2)}}), "ab\nc", KEEP, 0).lines().size(),
            1u);
}

TEST(Geometry, SoftWrapAffinity) {
  fonts::Fonts fonts = fonts::Fonts::bundled();
  std::string text = "hello world";
  TextSpec spec{.text = text, .size = 16};
  double w = std::max(layout(fonts, TextSpec{.text = "hello", .size = 16}, false, 0).width,
                      layout(fonts, TextSpec{.text = "world", .size = 16}, false, 0).width) +
             5;
  TextLayout l = layout(fonts, spec, true, w);
  ASSERT_EQ(l.lines.size(), 2u);
  TextGeometry g = TextGeometry::make(l, text, KEEP, w);
  EXPECT_TRUE(g.lines()[0].soft);
  EXPECT_FALSE(g.lines()[1].soft);

  Caret down = g.caret(6, false);
  EXPECT_EQ(down.line, 1u);
  EXPECT_NEAR(down.x, 0, 1e-9);
  Caret up = g.caret(6, true);
  EXPECT_EQ(up.line, 0u);
  EXPECT_NEAR(up.x, l.glyphs[5].x + l.glyphs[5].advance, 1e-9);  // after the hanging space

  Hit right = g.hit_line(0, w + 50);
  EXPECT_EQ(right.offset, 6u);
  EXPECT_TRUE(right.upstream);
  EXPECT_EQ(right.start, 5u);
  Hit left = g.hit_line(1, -10);
  EXPECT_EQ(left.offset, 6u);
  EXPECT_FALSE(left.upstream);
  EXPECT_EQ(g.line_start(1), 6u);
  EXPECT_EQ(g.line_end(0), (std::pair<size_t, bool>{6, true}));
  EXPECT_EQ(g.line_end(9), (std::pair<size_t, bool>{11, false}));  // clamped to the last line

  // A selection across the wrap: two rectangles, the first running to the box's edge.
  auto rects = g.selection_rects(2, 8);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].y, l.lines[0].top);
  EXPECT_EQ(rects[1].y, l.lines[1].top);
  EXPECT_NEAR(rects[0].x + rects[0].w, w, 1e-9);
  EXPECT_NEAR(rects[1].x, 0, 1e-9);

  // Bounds of that range: the first line, from the start caret to the line's right end.
  Rect b = g.bounds_for_range(8, 2);
  EXPECT_NEAR(b.x, g.caret(2, false).x, 1e-9);
  EXPECT_NEAR(b.x + b.w, w, 1e-9);
  EXPECT_EQ(b.y, l.lines[0].top);
  Rect one = g.bounds_for_range(1, 3);
  EXPECT_NEAR(one.x, g.caret(1, false).x, 1e-9);
  EXPECT_NEAR(one.x + one.w, g.caret(3, false).x, 1e-9);
  Rect caret = g.bounds_for_range(4, 4);
  EXPECT_EQ(caret.w, 0);
  EXPECT_NEAR(caret.x, g.caret(4, false).x, 1e-9);
}

TEST(Geometry, LigatureCellHasAStopPerGrapheme) {
  // "fi" shaped as one glyph 20 wide, then "x".
  TextLayout l = make_layout({{0, 3, {{0, 2, 0, 20}, {2, 3, 20, 10}}}});
  TextGeometry g = TextGeometry::make(l, "fix", KEEP, 0);
  ASSERT_EQ(g.cells().size(), 2u);
  EXPECT_EQ(g.caret(1, false).x, 10);
  EXPECT_EQ(g.caret(2, false).x, 20);
  EXPECT_EQ(g.hit_line(0, 16).offset, 2u);  // last quarter of the cell
  EXPECT_EQ(g.hit_line(0, 6).offset, 1u);   // between the first and third quarter
  EXPECT_EQ(g.hit_line(0, 14).offset, 1u);
  EXPECT_EQ(g.hit_line(0, 3).offset, 0u);
  EXPECT_EQ(g.hit_line(0, 14).start, 1u);  // the grapheme under the point
  EXPECT_EQ(g.hit_line(0, 99).offset, 3u);

  // Two glyphs of one cluster merge into one cell that spans both.
  TextLayout merged = make_layout({{0, 1, {{0, 1, 0, 8}, {0, 1, 8, 4}}}});
  TextGeometry m = TextGeometry::make(merged, "e", KEEP, 0);
  ASSERT_EQ(m.cells().size(), 1u);
  EXPECT_EQ(m.cells()[0].right, 12);
  EXPECT_EQ(m.caret(1, false).x, 12);
}

TEST(Geometry, CaseTransformOffsets) {
  // Upper case of "\uFB01x" is "FIX": the ligature becomes two letters.
  std::string source = "\xEF\xAC\x81x";
  TextLayout l = make_layout({{0, 3, mono(0, 3)}});
  TextGeometry g = TextGeometry::make(l, source, doc::TextCase::Upper, 0);
  EXPECT_EQ(g.display(), "FIX");
  EXPECT_EQ(g.caret(3, false).x, 20);  // after the ligature: the left edge of "X"
  EXPECT_EQ(g.caret(4, false).x, 30);
  EXPECT_EQ(g.caret(1, false).offset, 1u);
  // A hit between "F" and "I" maps back to the start of the ligature; one after "I" to its end.
  EXPECT_EQ(g.hit_line(0, 11).offset, 0u);
  EXPECT_EQ(g.hit_line(0, 19).offset, 3u);
  auto rects = g.selection_rects(0, 3);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0], (Rect{0, 0, 20, 20}));
}

TEST(Geometry, SelectionsOverLinesAndRightToLeft) {
  // Two left-to-right lines "abc\ndef".
  TextGeometry g = TextGeometry::make(make_layout({{0, 3, mono(0, 3)}, {4, 7, mono(4, 7)}}),
                                      "abc\ndef", KEEP, 50);
  auto rects = g.selection_rects(1, 6);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (Rect{10, 0, 40, 20}));
  EXPECT_EQ(rects[1], (Rect{0, 20, 20, 20}));
  EXPECT_EQ(g.selection_rects(6, 1), rects);
  EXPECT_EQ(g.caret(4, false).line, 1u);
  EXPECT_EQ(g.caret(3, false).line, 0u);

  // A right-to-left line: glyphs in visual order, the first character rightmost.
  TextLayout rl =
      make_layout({{0, 6, {{4, 6, 0, 10, true}, {2, 4, 10, 10, true}, {0, 2, 20, 10, true}}},
                   {7, 9, {{7, 9, 0, 10, true}}}},
                  true);
  std::string hebrew = "\u05D0\u05D1\u05D2\n\u05D3";
  TextGeometry r = TextGeometry::make(rl, hebrew, KEEP, 50);
  EXPECT_EQ(r.caret(0, false).x, 30);
  EXPECT_EQ(r.caret(2, false).x, 20);
  auto rr = r.selection_rects(2, 8);
  ASSERT_EQ(rr.size(), 2u);
  EXPECT_EQ(rr[0], (Rect{0, 0, 20, 20}));  // extends left to x 0 over the line break
  EXPECT_EQ(r.hit_line(0, 28).offset, 0u);
  EXPECT_EQ(r.hit_line(0, 99).offset, 0u);  // right of a right-to-left line: its start
  EXPECT_EQ(r.hit_line(0, -5).offset, 6u);  // left of it: its end
}

}  // namespace
}  // namespace pelm::text
