/*
 * Checks line breaking, glyph placement, span styling, the clamp and alignment against real font
 * sets. Most tests use the bundled fonts, whose known metrics allow exact heights and baselines.
 * Box widths are often measured by laying out a sample word first, so that they follow the font's
 * advances. The choice of covering ranges is tested without fonts, and the test of emoji and
 * script fallback needs system fonts and skips itself when the colour emoji family is absent.
 */
#include "text/layout/layout.h"

#include <gtest/gtest.h>

#include "text/fonts/font_library.h"

namespace pelm::text {
namespace {

// Both terms are exact binary fractions and sum to 1.2099609375. Expected heights and baselines
// are computed from them, so they must match the bundled font's metrics.
constexpr double K = 0.96875 + 0.2412109375;  // Inter's ascent + descent

class Layout : public ::testing::Test {
 protected:
  fonts::Fonts fonts = fonts::Fonts::bundled();
  // Cuts by the line's byte offsets, so text must be the very string that was laid out; after a
  // clamp that is the shortened copy and not the spec's text.
  std::string line_text(const TextLayout& l, size_t i, const std::string& text) {
    return text.substr(l.lines[i].start, l.lines[i].end - l.lines[i].start);
  }
};

TEST_F(Layout, EmptyTextHasOneLineAndAnAnchor) {
  TextSpec spec{.size = 20, .snap_line_height = true, .align = 2};
  TextLayout l = layout(fonts, spec, true, 200);
  ASSERT_EQ(l.lines.size(), 1u);
  EXPECT_TRUE(l.glyphs.empty());
  EXPECT_EQ(l.lines[0].height, 24);  // 20 * 1.21 = 24.2, snapped
  EXPECT_EQ(l.height, 24);
  // Snapping takes about 0.2 off the natural height of 24.2, and half of that comes off the ascent
  // of 19.375, which puts the baseline near 19.275.
  EXPECT_DOUBLE_EQ(l.lines[0].baseline, 0.96875 * 20 + (24 - K * 20) * 0.5);
  EXPECT_EQ(l.anchor_x, 200);
  EXPECT_EQ(l.lines[0].x, 200);
  EXPECT_EQ(l.width, 0);
  EXPECT_EQ(layout(fonts, spec, false, 200).anchor_x, 0);  // not wrapping
  spec.align = 1;
  EXPECT_EQ(layout(fonts, spec, true, 200).anchor_x, 100);
}

TEST_F(Layout, AutomaticLineHeight) {
  TextSpec spec{.text = "Hg", .size = 13, .snap_line_height = true};
  EXPECT_EQ(layout(fonts, spec, false, 0).lines[0].height, 16);  // 15.73 rounded
  // The function returns a factor and not a height: 16 / 13 times the size of 13 gives back the
  // whole 16.
  EXPECT_DOUBLE_EQ(*auto_line_height(fonts, spec), 16.0 / 13.0);
  spec.snap_line_height = false;
  EXPECT_DOUBLE_EQ(layout(fonts, spec, false, 0).lines[0].height, K * 13);
  // An explicit factor replaces the font's metrics altogether: 1.5 * 13 = 19.5.
  spec.line_height = 1.5;
  EXPECT_DOUBLE_EQ(layout(fonts, spec, false, 0).lines[0].height, 19.5);
}

TEST_F(Layout, PlacesGlyphsOnLinesAndParagraphs) {
  std::string text = "ab\ncd";
  TextLayout l = layout(fonts, TextSpec{.text = text}, false, 0);
  ASSERT_EQ(l.lines.size(), 2u);
  // The line break is byte 2 and belongs to neither line: the first covers bytes 0 to 2 with the
  // end excluded, the second begins at 3. It makes no glyph either, hence four glyphs for five
  // bytes.
  EXPECT_EQ(l.lines[0].start, 0u);
  EXPECT_EQ(l.lines[0].end, 2u);
  EXPECT_EQ(l.lines[1].start, 3u);
  EXPECT_EQ(l.lines[1].end, 5u);
  EXPECT_EQ(l.lines[1].glyph_end, 5u);
  EXPECT_EQ(l.glyphs.size(), 4u);
  EXPECT_EQ(l.lines[1].first_glyph, 2u);
  EXPECT_DOUBLE_EQ(l.lines[1].top, l.lines[0].height);
  // Glyph offsets count from the start of the whole text; relative to its paragraph, "c" would be
  // at 0.
  EXPECT_EQ(l.glyphs[2].start, 3u);
  EXPECT_EQ(l.glyphs[0].face, 0u);
  EXPECT_GT(l.glyphs[1].x, l.glyphs[0].x);
  EXPECT_DOUBLE_EQ(l.glyphs[0].baseline, l.lines[0].baseline);
  EXPECT_DOUBLE_EQ(l.height, l.lines[0].height * 2);

  // A final line break adds no line of its own.
  EXPECT_EQ(layout(fonts, TextSpec{.text = "ab\n"}, false, 0).lines.size(), 1u);
}

TEST_F(Layout, WrapsAtWordsAndFallsBackToGlyphs) {
  std::string text = "hello world";
  double w = layout(fonts, TextSpec{.text = "hello"}, false, 0).width;
  double ww = layout(fonts, TextSpec{.text = "world"}, false, 0).width;
  // The box holds either word with 5 units to spare but not both, so the only fitting break is at
  // the space.
  TextLayout l = layout(fonts, TextSpec{.text = text}, true, std::max(w, ww) + 5);
  ASSERT_EQ(l.lines.size(), 2u);
  // The space stays in the first line's text because that line ends where the next one starts, at
  // byte 6.
  EXPECT_EQ(line_text(l, 0, text), "hello ");
  EXPECT_EQ(line_text(l, 1, text), "world");
  EXPECT_NEAR(l.lines[0].width, w, 1e-9);  // the hanging space does not count
  EXPECT_EQ(l.lines[1].x, 0);

  std::string word = "abcdefghij";
  // A single word offers no space to break at, so the lines have to break between its letters.
  TextLayout g = layout(fonts, TextSpec{.text = word}, true, w / 2);
  EXPECT_GT(g.lines.size(), 1u);
  for (const auto& line : g.lines) EXPECT_LE(line.width, w / 2 + 1e-6);
  EXPECT_EQ(g.lines.back().end, word.size());
}

TEST_F(Layout, LaterSpansWinAndNestedSpansSplit) {
  std::string text = "aaaa bbbb";
  TextSpec spec{.text = text, .size = 16};
  spec.spans.push_back(SpanRun{.size = 20, .start = 0, .end = 9, .span = 0});
  spec.spans.push_back(SpanRun{.size = 30, .start = 0, .end = 4, .span = 1});
  spec.spans.push_back(
      SpanRun{.size = 10, .start = 2, .end = 3, .span = 2, .weight = 700, .underline = true});
  TextLayout l = layout(fonts, spec, false, 0);
  ASSERT_EQ(l.glyphs.size(), 9u);
  // The spans cut the text at bytes 0, 2, 3, 4 and 9. Span 2 wins only byte 2, span 1 takes back
  // byte 3, and span 0 shows where nothing later covers it.
  const double sizes[] = {30, 30, 10, 30, 20, 20, 20, 20, 20};
  const size_t spans[] = {1, 1, 2, 1, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(l.glyphs[i].size, sizes[i]) << i;
    EXPECT_EQ(l.glyphs[i].span, std::optional<size_t>(spans[i])) << i;
  }
  // The bundled fonts resolve the requested 700 to 600, and the glyph reports the resolved weight.
  EXPECT_EQ(l.glyphs[2].weight, 600);
  EXPECT_EQ(l.glyphs[2].face, 2u);
  EXPECT_TRUE(l.glyphs[2].underline);
  EXPECT_FALSE(l.glyphs[3].underline);
  // The largest size on the line places the baseline.
  EXPECT_DOUBLE_EQ(l.lines[0].baseline, (l.lines[0].height - K * 30) * 0.5 + 0.96875 * 30);
}

TEST_F(Layout, SpanSwitchesAndLetterSpacing) {
  std::string text = "abc";
  TextLayout plain = layout(fonts, TextSpec{.text = text}, false, 0);
  TextSpec spec{.text = text, .letter_spacing = 2, .italic = true};
  spec.spans.push_back(
      SpanRun{.letter_spacing = 5, .start = 2, .end = 3, .span = 0, .strike = true});
  TextLayout l = layout(fonts, spec, false, 0);
  // The spec's spacing of 2 is added to the plain advance. The span's 5 replaces it and is not
  // added on top, so the last glyph grows by 5 and not by 7.
  EXPECT_NEAR(l.glyphs[0].advance, plain.glyphs[0].advance + 2, 1e-9);
  EXPECT_NEAR(l.glyphs[2].advance, plain.glyphs[2].advance + 5, 1e-9);
  EXPECT_TRUE(l.glyphs[0].slant);  // Inter has no italic face
  EXPECT_TRUE(l.glyphs[2].strike);
  EXPECT_FALSE(l.glyphs[0].strike);
}

TEST_F(Layout, ClampShortensWithAnEllipsis) {
  std::string text = "alpha beta gamma delta";
  double w = layout(fonts, TextSpec{.text = "gamma"}, false, 0).width;
  TextSpec spec{.text = text, .clamp = 2};
  // The raw layout ignores the clamp and so shows how many lines the full text takes. Without at
  // least three, the clamp to two would have nothing to cut.
  TextLayout full = layout_raw(fonts, spec, text, true, w + 1);
  ASSERT_GE(full.lines.size(), 3u);
  TextLayout l = layout(fonts, spec, true, w + 1);
  ASSERT_EQ(l.lines.size(), 2u);
  // The result is the kept text, without trailing spaces, followed by "…"; glyph offsets refer to
  // it.
  size_t cut = l.glyphs.back().start;
  // The ellipsis takes three bytes in UTF-8, and its start is the length of the kept text.
  EXPECT_EQ(l.glyphs.back().end, cut + 3);
  std::string kept = text.substr(0, cut);
  ASSERT_FALSE(kept.empty());
  EXPECT_NE(kept.back(), ' ');
  // Equality with a direct layout of the shortened text compares every glyph and line, so the
  // clamp may leave no other trace in the result.
  EXPECT_EQ(l, layout_raw(fonts, spec, kept + "\xE2\x80\xA6", true, w + 1));
  // One more character would not fit in two lines.
  std::string longer = text.substr(0, cut + (text[cut] == ' ' ? 2 : 1)) + "\xE2\x80\xA6";
  // When the cut falls before a space, the longer text takes the space and the letter after it,
  // because the clamp trims trailing spaces and would not try the space alone.
  EXPECT_GT(layout_raw(fonts, spec, longer, true, w + 1).lines.size(), 2u);
  // Zero switches the clamp off, so the full line count returns.
  spec.clamp = 0;
  EXPECT_EQ(layout(fonts, spec, true, w + 1).lines.size(), full.lines.size());
}

TEST_F(Layout, RightToLeftLine) {
  std::string text = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc";  // "שלום abc"
  TextLayout l = layout(fonts, TextSpec{.text = text}, false, 0);
  ASSERT_EQ(l.lines.size(), 1u);
  EXPECT_TRUE(l.lines[0].rtl);
  // The first logical letter stands rightmost of the Hebrew word; "abc" stands left of it.
  const PlacedGlyph* first = nullptr;
  const PlacedGlyph* latin = nullptr;
  // The four Hebrew letters take two bytes each and the space is byte 8, so "a" starts at 9.
  // Searching by byte offset avoids assuming any order of the glyphs.
  for (const auto& g : l.glyphs) {
    if (g.start == 0) first = &g;
    if (g.start == 9) latin = &g;
  }
  ASSERT_TRUE(first && latin);
  // Direction is kept per glyph: the Latin word stays left-to-right inside a line that is
  // right-to-left as a whole.
  EXPECT_TRUE(first->rtl);
  EXPECT_FALSE(latin->rtl);
  EXPECT_LT(latin->x, first->x);
  for (const auto& g : l.glyphs) {
    if (g.rtl && &g != first) {
      EXPECT_LT(g.x, first->x);
    }
  }
  EXPECT_FALSE(layout(fonts, TextSpec{.text = "abc"}, false, 0).lines[0].rtl);
}

TEST_F(Layout, AlignLinesAndInkBounds) {
  TextLayout l = layout(fonts, TextSpec{.text = "Hello"}, false, 0);
  double w = l.width;
  TextLayout right = l;
  // A box of 0 is widened to the layout's own width, so the only line has no room to move, yet the
  // anchor still goes to the right edge.
  right.align_lines(2, 0);
  EXPECT_EQ(right.glyphs, l.glyphs);
  EXPECT_DOUBLE_EQ(right.anchor_x, w);
  TextLayout wide = l;
  // The 80 spare units all go to the left of a right-aligned line; centring below puts 40 there.
  wide.align_lines(2, w + 80);
  EXPECT_DOUBLE_EQ(wide.glyphs[0].x, l.glyphs[0].x + 80);
  EXPECT_DOUBLE_EQ(wide.lines[0].x, l.lines[0].x + 80);
  TextLayout centred = l;
  centred.align_lines(1, w + 80);
  EXPECT_DOUBLE_EQ(centred.glyphs[0].x, l.glyphs[0].x + 40);
  TextLayout left = l;
  // Justifying (3) is no shift, so the layout must come back unchanged, anchor included.
  left.align_lines(3, w + 80);
  EXPECT_EQ(left, l);

  EXPECT_FALSE(TextLayout::ink_bounds({}).has_value());
  PlacedGlyph g{.x = 10, .y = 20, .baseline = 20, .size = 10, .advance = 5};
  // With size 10 the margins are 5 left, 14 above, 6 right and 7 below: 10 - 5 = 5, 20 - 14 = 6,
  // 10 + 5 + 6 = 21 and 20 + 7 = 27.
  EXPECT_EQ(TextLayout::ink_bounds({&g, 1}), (InkBox{5, 6, 21, 27}));
}

// Wrapped lines that mix directions stay inside the box in every alignment: the blanks a wrapped
// line ends with go to its visual end (right of a left-to-right line, left of a right-to-left
// one), where they hang outside the line's width; every other glyph lies within [0, width], and
// the line's width is the extent of those glyphs.
TEST_F(Layout, WrappedMixedDirectionLinesStayInTheBox) {
  struct Case {
    std::string text;
    double width;
  };
  const Case cases[] = {
      {"abc \u05D0\u05D1\u05D2 \u05D3\u05D4\u05D5 \u05D6\u05D7\u05D8", 70},
      {"\u05E9\u05DC\u05D5\u05DD English text more", 95},
      {"one two \u05E9\u05DC\u05D5\u05E9 \u05D0\u05E8\u05D1\u05E2 five six", 60},
      {"\u05D0\u05D1 cd \u05D2\u05D3 ef \u05D4\u05D5 gh", 45},
  };
  for (const Case& c : cases) {
    for (uint8_t align : {0, 1, 2, 3}) {
      const TextLayout l = layout(fonts, TextSpec{.text = c.text, .align = align}, true, c.width);
      ASSERT_GT(l.lines.size(), 1u) << c.text;
      for (const LineBox& line : l.lines) {
        // The blanks that end the line's text hang; everything before them is its content.
        size_t content_end = line.end;
        while (content_end > line.start && c.text[content_end - 1] == ' ') --content_end;
        // These starting values make a line without any content glyph fail the width check below
        // instead of passing unnoticed.
        double lo = 1e9, hi = -1e9;
        for (size_t i = line.first_glyph; i < line.end_glyph; ++i) {
          const PlacedGlyph& g = l.glyphs[i];
          // Glyphs are told apart by text offset and not by position, since the hanging blanks
          // stand at the left of a right-to-left line.
          if (g.start >= content_end) continue;
          // The stored x includes the shaping offset. Taking it out gives the pen position, so a
          // mark shifted over its letter does not distort the extent.
          const double pen = g.x - g.x_offset;
          lo = std::min(lo, pen);
          hi = std::max(hi, pen + g.advance);
        }
        const std::string where =
            c.text + " align " + std::to_string(align) + " line at " + std::to_string(line.start);
        EXPECT_GE(lo, -1e-9) << where;
        EXPECT_LE(hi, c.width + 1e-9) << where;
        // The extent must equal the reported width under justification too, where the gaps may be
        // stretched.
        EXPECT_NEAR(hi - lo, line.width, 1e-9) << where;
      }
    }
  }
}

TEST(LastCovering, LaterRangesWin) {
  std::vector<std::pair<size_t, size_t>> ranges = {{0, 10}, {2, 4}, {0, 10}, {6, 8}};
  std::vector<size_t> bounds = {0, 2, 4, 6, 8, 10, 12};
  auto got = last_covering(ranges, bounds);
  // Range 1 covers 2 to 4, but the later range 2 does as well and wins. Range 3 wins only 6 to 8;
  // after it ends, range 2 returns for 8 to 10, and nothing reaches 12, so the last piece stays
  // empty.
  EXPECT_EQ(got, (std::vector<std::optional<size_t>>{2, 2, 2, 3, 2, std::nullopt}));
}

// With the system fonts (installed by `make deps`): emoji take the colour emoji family, other
// scripts fall back per script, and glyphs remember the family their run asked for.
TEST(SystemLayout, EmojiAndScriptFallback) {
  fonts::Fonts fonts = fonts::Fonts::system();
  if (!fonts.lib().emoji()) GTEST_SKIP() << "Noto Color Emoji is not installed";
  std::string text = "I \xE2\x9D\xA4\xEF\xB8\x8F you";
  TextLayout l = layout(fonts, TextSpec{.text = text}, false, 0);
  const PlacedGlyph* heart = nullptr;
  for (const auto& g : l.glyphs) {
    // "I" and the space take bytes 0 and 1, so the heart's cluster starts at byte 2.
    if (g.start == 2) heart = &g;
  }
  ASSERT_NE(heart, nullptr);
  EXPECT_EQ(*fonts.face(heart->face)->family, *fonts.lib().emoji());
  EXPECT_TRUE(heart->color);
  EXPECT_EQ(heart->run_face, 0u);  // the run asked for Inter
  EXPECT_EQ(l.glyphs.front().face, 0u);
  EXPECT_FALSE(l.glyphs.front().color);

  TextLayout han = layout(fonts, TextSpec{.text = "a\xE4\xBD\xA0"}, false, 0);  // "a你"
  ASSERT_EQ(han.glyphs.size(), 2u);
  // The fallback changes the face that shaped the glyph but not the face its run asked for, so
  // renderers can still tell the requested font.
  EXPECT_NE(han.glyphs[1].face, 0u);
  EXPECT_EQ(han.glyphs[1].run_face, 0u);

  // Every script draws on a standard install: no missing glyph in a sentence of each.
  const std::string_view sentences[] = {
      "The quick brown fox",
      "\u0393\u03B5\u03B9\u03AC \u03C3\u03BF\u03C5 \u03BA\u03CC\u03C3\u03BC\u03B5",
      "\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440",
      "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
      "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
      "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E",
      "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E0A\u0E32\u0E27\u0E42\u0E25\u0E01",
      "\u4F60\u597D\uFF0C\u4E16\u754C",
      "\uC548\uB155\uD558\uC138\uC694 \uC138\uACC4",
      "\u3053\u3093\u306B\u3061\u306F \u30AB\u30BF\u30AB\u30CA",
      "\u0BB5\u0BA3\u0B95\u0BCD\u0B95\u0BAE\u0BCD",
      "\u1230\u120B\u121D \u12A0\u1208\u121D",
  };
  for (std::string_view s : sentences) {
    const TextLayout l = layout(fonts, TextSpec{.text = std::string(s)}, false, 0);
    ASSERT_FALSE(l.glyphs.empty()) << s;
    for (const PlacedGlyph& g : l.glyphs) {
      // Glyph 0 is the font's placeholder for a character it lacks, so any zero means that no
      // suitable fallback was found.
      EXPECT_NE(g.glyph_id, 0) << s << " at byte " << g.start << " in "
                               << *fonts.face(g.face)->family;
    }
  }

  // Without system fonts the emoji is shaped in the run's own family.
  fonts::Fonts bundled = fonts::Fonts::bundled();
  TextLayout b = layout(bundled, TextSpec{.text = "\xF0\x9F\x98\x80"}, false, 0);
  ASSERT_FALSE(b.glyphs.empty());
  // Only the face is checked here and not the glyph id, since the run's own family need not
  // contain the emoji.
  EXPECT_LT(b.glyphs[0].face, 3u);
}

}  // namespace
}  // namespace pelm::text
