/*
 * Lays out short strings through one ShapeContext and checks how they split into paragraphs and
 * lines, how lines are aligned and justified, and how long shaped text stays cached. The fixture's
 * `run` gives the whole text one set of attributes, and `advance` reads back the first line's
 * width. Expected positions are built from such measured widths, so they don't depend on the
 * font's exact metrics.
 */
#include "text/shape/context.h"

#include <gtest/gtest.h>

#include "text/fonts/font_library.h"
#include "text/fonts/library.h"

namespace pelm::text::shape {
namespace {

class Facility : public ::testing::Test {
 protected:
  ShapeContext ctx{fonts::bundled_library(), Fallback::facility_default(), "en-US"};
  Attrs base{.family = "Inter", .font_size = 10, .line_height = 12};

  const BufferLayout& run(std::string_view text, Wrap wrap = Wrap::None, double width = 0,
                          Align align = Align::Left) {
    runs_ = {AttrsRun{0, text.size(), base}};
    return ctx.layout({.text = text,
                       .runs = runs_,
                       .defaults = &base,
                       .wrap = wrap,
                       .width = width,
                       .align = align});
  }
  double advance(std::string_view text) { return run(text).lines[0].width; }
  std::vector<AttrsRun> runs_;
};

TEST_F(Facility, SplitsParagraphsLikeLayoutExpects) {
  using P = std::vector<std::pair<size_t, size_t>>;
  EXPECT_EQ(paragraph_ranges(""), (P{{0, 0}}));
  EXPECT_EQ(paragraph_ranges("a\r\nb"), (P{{0, 1}, {3, 4}}));
  // A closing newline ends its paragraph without opening an empty one, while empty text still
  // counts as one paragraph.
  EXPECT_EQ(paragraph_ranges("a\n"), (P{{0, 1}}));
  EXPECT_EQ(paragraph_ranges("a\n\nb"), (P{{0, 1}, {2, 2}, {3, 4}}));
  // U+2029 takes three bytes, so the next paragraph starts at 1 + 3 = 4. The literal is split
  // because the hex escape would otherwise take `b` as another digit.
  EXPECT_EQ(paragraph_ranges("a\xE2\x80\xA9"
                             "b\x1C"),
            (P{{0, 1}, {4, 5}}));
  const BufferLayout& l = run("a\n\nb");
  ASSERT_EQ(l.lines.size(), 3u);
  EXPECT_EQ(l.lines[1].paragraph, 1u);
  EXPECT_EQ(l.lines[1].first_glyph, l.lines[1].end_glyph);
  EXPECT_EQ(l.lines[1].line_height, 12);
}

TEST_F(Facility, MandatoryBreaksAndControls) {
  const BufferLayout& l =
      run("a\xE2\x80\xA8"
          "b\x0B"
          "c");  // LS and VT break the line
  ASSERT_EQ(l.lines.size(), 3u);
  for (const auto& line : l.lines) EXPECT_EQ(line.paragraph, 0u);
  double space = advance(" ");
  // Taking away "ab" leaves the tab alone: a fixed four spaces, not a jump to the next stop, which
  // would be shorter after "a".
  EXPECT_NEAR(advance("a\tb") - advance("ab"), 4 * space, 1e-9);
  const BufferLayout& t = run("\t");
  EXPECT_NE(t.glyphs[0].glyph_id, 0);  // never the missing-glyph box
}

TEST_F(Facility, WrapsWithHangingSpacesAndAligns) {
  double hello = advance("hello");
  // The line has 20 to spare once its space hangs outside the width, so right alignment starts at
  // 20 and centring at 10.
  double width = hello + 20;
  const BufferLayout& l = run("hello hello", Wrap::WordOrGlyph, width, Align::Right);
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_NEAR(l.lines[0].width, hello, 1e-9);
  EXPECT_NEAR(l.glyphs[l.lines[0].first_glyph].x, 20, 1e-9);
  const BufferLayout& c = run("hello hello", Wrap::WordOrGlyph, width, Align::Center);
  EXPECT_NEAR(c.glyphs[c.lines[1].first_glyph].x, 10, 1e-9);
  // Without a wrap width nothing is aligned.
  EXPECT_EQ(run("hello", Wrap::None, width, Align::Right).glyphs[0].x, 0);
}

TEST_F(Facility, JustifiesSoftWrappedLines) {
  double w = advance("aa bb cc") + 30;
  const BufferLayout& l = run("aa bb cc dddddddd", Wrap::WordOrGlyph, w, Align::Justified);
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_DOUBLE_EQ(l.lines[0].width, w);
  // The last glyph of the first line ends at the right edge; the last line stays left.
  const LayoutGlyph& last = l.glyphs[l.lines[0].end_glyph - 2];  // before the hanging space
  EXPECT_NEAR(last.x + last.w, w, 1e-6);
  EXPECT_EQ(l.glyphs[l.lines[1].first_glyph].x, 0);
}

TEST_F(Facility, ShapeCacheKeepsRecentGenerations) {
  run("first");
  EXPECT_EQ(ctx.cache_size(), 1u);
  // An entry outlives four trims after its last use and goes at the fifth. "first" has seen four
  // when the size is 2 and five when it is 1; "second" has then seen two.
  for (int i = 0; i < 3; ++i) ctx.trim_cache(4);
  run("second");
  ctx.trim_cache(4);
  EXPECT_EQ(ctx.cache_size(), 2u);
  ctx.trim_cache(4);  // "first" was last used 4 generations ago
  EXPECT_EQ(ctx.cache_size(), 1u);
}

}  // namespace
}  // namespace pelm::text::shape
