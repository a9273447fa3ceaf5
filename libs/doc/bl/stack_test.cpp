/*
 * Runs tables of stack, effect and blend text through the parsers and printers and compares the
 * result with the one expected spelling. For stacks, a helper parses the text, prints it, strips
 * the outer brackets and parses again, so a row checks both the printed form and that no value was
 * lost on the way. Other tests compare two spellings that must read alike, and walk the blend
 * modes there and back.
 */
#include "doc/bl/stack.h"

#include <gtest/gtest.h>

#include "doc/bl/paint.h"

namespace pelm::doc::bl {
namespace {

// One table row; an empty `printed` means the parser must refuse `text`.
struct Case {
  std::string_view text;
  std::optional<std::string_view> printed;
};

// Gives the printed form, or nothing when the text is refused, so the caller can compare both
// outcomes with one check.
std::optional<std::string> fill_round(std::string_view text) {
  const auto s = parse_fill_stack(text);
  if (!s) return std::nullopt;
  std::string printed =
      s->index() == 0 ? fmt_fills(std::get<0>(*s)) : fmt_fill_edits(std::get<1>(*s));
  // Drops the two characters of "f[" and the closing "]": "f[(#FFF)]" has 9 characters, so 6 from
  // position 2 give "(#FFF)".
  const auto back = parse_fill_stack(printed.substr(2, printed.size() - 3));
  EXPECT_EQ(back, s) << text << " -> " << printed;
  return printed;
}

std::optional<std::string> stroke_round(std::string_view text) {
  const auto s = parse_stroke_stack(text);
  if (!s) return std::nullopt;
  std::string printed =
      s->index() == 0 ? fmt_strokes(std::get<0>(*s)) : fmt_stroke_edits(std::get<1>(*s));
  // The opening "st[" is one character longer than "f[", hence 3 and 4 here.
  const auto back = parse_stroke_stack(printed.substr(3, printed.size() - 4));
  EXPECT_EQ(back, s) << text << " -> " << printed;
  return printed;
}

TEST(BlStack, Fills) {
  // A short colour such as #FFF is refused bare but kept inside brackets, edits cannot be mixed
  // with plain layers, and repeated options are printed again in their order.
  const Case cases[] = {
      {"", "f[]"},
      {"#0F172A", "f[(#0F172A)]"},
      {"(5b0e91d2c4a87f13,#FFFFFF)", "f[(5b0e91d2c4a87f13,#FFFFFF)]"},
      {"(bg,#FFFFFF)", "f[(bg,#FFFFFF)]"},
      {"(#FFF)", "f[(#FFF)]"},
      {"#FFF", {}},
      {"+(#22C55E)", "f[+(#22C55E)]"},
      {"-(#22C55E)", "f[-(#22C55E)]"},
      {"(#22C55E)->(#16A34A)", "f[(#22C55E)->(#16A34A)]"},
      {"+(#22C55E),(#000000)", {}},
      {"+#22C55E", {}},
      {"()", "f[()]"},
      {"(#000000,blend(multiply),off)", "f[(#000000,off,blend(multiply))]"},
      {"(#000000,blend(sideways))", {}},
      {"(#000000,#FFFFFF)", {}},
      {"(a,b,c)", {}},
      {"(k,off,off)", "f[(k,off,off)]"},
      {"(k,blend(multiply),blend(screen))", "f[(k,blend(multiply),blend(screen))]"},
      {"(#000000),,(#FFFFFF)", {}},
      {"(x,)", "f[(x,)]"},
      {"glass, linear(#000000)", "f[(glass),(linear(180,#000000))]"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_round(c.text), c.printed) << c.text;
  const auto layers = parse_fills("(bg,#FFFFFF)");
  ASSERT_TRUE(layers);
  EXPECT_EQ((*layers)[0].alias, "bg");
  EXPECT_FALSE(parse_fills("+(#FFFFFF)"));
}

TEST(BlStack, Strokes) {
  // A missing width prints as w(1), and a width that does not read, such as w(1,2), is printed
  // after the known options while the default takes its usual place.
  const Case cases[] = {
      {"(#D4D4D8,w(1),pos(i))", "st[(#D4D4D8,w(1),pos(i))]"},
      {"(#D4D4D8)", "st[(#D4D4D8,w(1))]"},
      {"(#000000,w(0,0,1,0))", "st[(#000000,w(0,0,1,0))]"},
      {"(#000000,w(1,2),pos(o))", "st[(#000000,w(1),pos(o),w(1,2))]"},
      {"(#000000,cap(r),join(r))", "st[(#000000,w(1),join(r),cap(r))]"},
      {"(edge,#000000,off)", "st[(edge,#000000,w(1),off)]"},
      {"(edge,off)", "st[(edge,w(1),off)]"},
      {"(#000000,dash(4,2),miter(4),dashcap(r),blend(screen),w(2:$stroke.md))",
       "st[(#000000,w(2:$stroke.md),miter(4),dash(4,2),dashcap(r),blend(screen))]"},
      {"(#000000,dash(a),pos(x),w(1),w(2),off,off)",
       "st[(#000000,w(1),off,dash(a),pos(x),w(2),off)]"},
      {"(1x,#000000)", {}},
      {"+(#000000,w(2))", "st[+(#000000,w(2))]"},
      {"(#000000,dash())", "st[(#000000,w(1),dash())]"},
  };
  for (const auto& c : cases) EXPECT_EQ(stroke_round(c.text), c.printed) << c.text;
  const auto s = parse_stroke_layer("edge,#000000");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->alias, "edge");
  EXPECT_TRUE(s->paint.is<Paint::Solid>());
}

// One plain colour layer (with a plain width for strokes) is read on a short path; a blank after
// the opening bracket or the comma sends the same layer down the general one, which must agree,
// on the edges of the short path too.
TEST(BlStack, PlainColourLayersReadAsTheGeneralPath) {
  // Six and eight digits are joined by counts of five and seven and by a letter that is not a hex
  // digit.
  for (const std::string_view colour : {"#8AA83B", "#8AA83B80", "#8AA83", "#8AA83BZ", "#8AA83B8"}) {
    const std::string layer = std::string(colour);
    EXPECT_EQ(parse_fill_stack("(" + layer + ")"), parse_fill_stack("( " + layer + ")")) << colour;
    for (const std::string_view width : {"1", "1.5", "1.", "01", ".", "..", "1.2.3", "", "1e2"}) {
      const std::string w = "w(" + std::string(width) + ")";
      EXPECT_EQ(parse_stroke_stack("(" + layer + "," + w + ")"),
                parse_stroke_stack("(" + layer + ", " + w + ")"))
          << colour << " " << width;
    }
  }
  EXPECT_EQ(parse_stroke_stack("(#F5C118,w(1),pos(c))"),
            parse_stroke_stack("(#F5C118, w(1),pos(c))"));
}

TEST(BlStack, Effects) {
  // Parameters print in a fixed order whatever order they came in; a second colour or a second
  // x(...) is kept after the known ones.
  const Case cases[] = {
      {"shadow(#0F172A,o(0.08),y(2),blur(6))", "shadow(#0F172A,o(0.08),y(2),blur(6))"},
      {"shadow(blur(6),y(2),#0F172A,off,behind,sp(1),x(1),density(2),blend(multiply))",
       "shadow(#0F172A,x(1),y(2),blur(6),sp(1),blend(multiply),density(2),behind,off)"},
      {"shadow(#000000,#FFFFFF,x(1),x(2),x(q))", "shadow(#000000,x(1),#FFFFFF,x(2),x(q))"},
      {"shadow(id(00000000000000a1),id(00000000000000b2))",
       "shadow(id(00000000000000a1),id(00000000000000b2))"},
      {"outerglow()", "outerglow()"},
      {"eblur(4)", "eblur(4)"},
      {"eblur(4,#000000)", "eblur(4,#000000)"},
      {"eblur()", "eblur()"},
      {"eblur(4,)", "eblur(4,)"},
      {"eblur(,5)", "eblur(,5)"},
      {"eblur(x,5)", "eblur(x,5)"},
      {"blur(4)", {}},
      {"shadow", {}},
  };
  for (const auto& c : cases) {
    const auto e = parse_effect(c.text);
    // A fatal check, because the lines below dereference the parsed effect and the expected text.
    ASSERT_EQ(e.has_value(), c.printed.has_value()) << c.text;
    if (!e) continue;
    EXPECT_EQ(fmt_effect(*e), *c.printed) << c.text;
    EXPECT_EQ(parse_effect(fmt_effect(*e)), e) << c.text;
  }
  // A lone number reads as an element blur; one more argument makes it a layer blur.
  EXPECT_TRUE(parse_effect("eblur(4)")->is<Effect::ElementBlur>());
  EXPECT_TRUE(parse_effect("eblur(4,#000000)")->is<Effect::LayerBlur>());
  // A layer blur with a radius and nothing else keeps its case when printed and read again.
  const Effect lb = Effect::LayerBlur{4.0, {}};
  // "eblur(4)" would read back as an element blur, so the printed text has to differ from it.
  EXPECT_EQ(parse_effect(fmt_effect(lb)), lb);
}

TEST(BlStack, BlendWords) {
  for (std::string_view w : {"COLORDODGE", "color-dodge", "color_Dodge", " colorDodge "}) {
    EXPECT_EQ(parse_blend(w), BlendMode::ColorDodge) << w;
  }
  EXPECT_EQ(fmt_blend(BlendMode::ColorDodge), "colorDodge");
  EXPECT_FALSE(parse_blend("dodge"));
  // The cast relies on the modes being numbered from 0 to 15 without gaps.
  for (size_t i = 0; i < 16; ++i)
    EXPECT_EQ(parse_blend(fmt_blend(static_cast<BlendMode>(i))), static_cast<BlendMode>(i));
}

}  // namespace
}  // namespace pelm::doc::bl
