/*
 * Checks which SVG texts become editable Text elements and which end up as Vector outlines with a
 * warning. Each test wraps a fragment with svg_doc, runs it through import_ok, then finds the text
 * in the resulting tree with first_text and reads it with style_of. Placement is checked against a
 * separate layout by the text engine, so no glyph metrics are written into the expectations. Only
 * the excerpt checks at the end call the lettering code directly.
 */
#include "editor/import/svg/text.h"

#include <gtest/gtest.h>

#include "editor/import/svg/import_test_support.h"
#include "text/layout/layout.h"

namespace pelm::editor::import {
namespace {

using testing::import_ok;
using testing::svg_doc;

// The element must be a Text element: the result of get_if is dereferenced without a test. The
// reference points into the element, so the import result has to outlive it.
const doc::TextStyle& style_of(const doc::Element& e) {
  return *e.kind.get_if<doc::ElementKind::Text>()->style;
}

// The first text element in walk order, or null.
const doc::Element* first_text(const doc::Element& root) {
  const doc::Element* found = nullptr;
  root.walk([&](const doc::Element& e) {
    // The walk goes on after a match, so the test on found is what keeps the first text instead of
    // the last.
    if (!found && e.kind.is<doc::ElementKind::Text>()) found = &e;
  });
  return found;
}

TEST(SvgText, SimpleTextBecomesATextElement) {
  SvgImport r = import_ok(
      svg_doc(R"~(<text x="30" y="50" font-family="Inter" font-size="16">Hello</text>)~"));
  ASSERT_TRUE(r.warnings.empty());
  const doc::Element& e = r.element;
  // The root itself is the text: a document with one element gets no group around it.
  ASSERT_TRUE(e.kind.is<doc::ElementKind::Text>());
  const doc::TextStyle& s = style_of(e);
  EXPECT_EQ(s.content, "Hello");
  EXPECT_EQ(s.family->value, "Inter");
  EXPECT_EQ(s.size->value, 16.0);
  // The SVG gives no weight, and the initial value, normal, is 400.
  EXPECT_EQ(s.weight->get_if<doc::Weight::Numeric>()->weight.value, 400);
  EXPECT_FALSE(e.rare->rotation.has_value());
  EXPECT_EQ(e.name, "Test");  // the only element takes the import's name
  // The engine's first glyph sits on the SVG's baseline at the SVG's x.
  text::fonts::Fonts fonts = text::fonts::Fonts::bundled();
  // Same content, family and size as the SVG, so the offsets inside the box match those of the
  // imported element.
  text::TextSpec spec{.text = "Hello", .family = "Inter", .size = 16};
  const text::TextLayout l = text::layout(fonts, spec, false, 0);
  // The element's position is that of its box, not of the glyph. Adding the first glyph's offset
  // inside the box must give the SVG's x of 30, and adding the first line's baseline must give its
  // y of 50.
  EXPECT_NEAR(e.position->x.get_if<doc::Coord::Value>()->value + l.glyphs[0].x, 30, 1e-3);
  EXPECT_NEAR(e.position->y.get_if<doc::Coord::Value>()->value + l.lines[0].baseline, 50, 1e-3);
  ASSERT_EQ(e.fills.size(), 1u);
}

TEST(SvgText, ScaleAndRotation) {
  SvgImport big = import_ok(svg_doc(
      R"~(<text x="10" y="20" font-family="Inter" font-size="16" transform="scale(2)">Hi</text>)~",
      R"~(width="200" height="200")~"));
  // An even scale goes into the font size: 16 × 2 = 32.
  EXPECT_EQ(style_of(*first_text(big.element)).size->value, 32.0);
  SvgImport turned = import_ok(svg_doc(
      R"~(<text x="40" y="50" font-family="Inter" font-size="16" transform="rotate(45 50 50)">Hi</text>)~"));
  const doc::Element* t = first_text(turned.element);
  ASSERT_NE(t, nullptr);
  // A rotation leaves the size alone and is kept as the element's own angle.
  EXPECT_EQ(style_of(*t).size->value, 16.0);
  EXPECT_EQ(t->rare->rotation, 45.0);
}

TEST(SvgText, RefusedTextsBecomeOutlines) {
  // Each entry breaks one condition for plain text: two fills, text on a path, a stroke, a shift
  // between glyphs, a generic family in place of a named one, and a 2 by 1 scale that no single
  // font size can express.
  const char* refused[] = {
      R"~(<text x="5" y="50" font-family="Inter"><tspan fill="red">Two</tspan><tspan fill="blue">Tone</tspan></text>)~",
      R"~(<path id="p" d="M0 50 H100"/><text font-family="Inter"><textPath href="#p">Along</textPath></text>)~",
      R"~(<text x="5" y="50" font-family="Inter" stroke="black">Stroked</text>)~",
      R"~(<text x="5" y="50" dx="0 3" font-family="Inter">Shifted</text>)~",
      R"~(<text x="5" y="50" font-family="sans-serif">Generic</text>)~",
      R"~(<text x="5" y="50" font-family="Inter" transform="scale(2 1)">Wide</text>)~",
  };
  for (const char* body : refused) {
    SCOPED_TRACE(body);
    SvgImport r = import_ok(svg_doc(body, R"~(width="300" height="100")~"));
    EXPECT_EQ(first_text(r.element), nullptr);
    ASSERT_EQ(r.warnings.size(), 1u);
    // Start and end are compared separately because the excerpt between them differs with each
    // body.
    EXPECT_TRUE(r.warnings[0].starts_with("text \"")) << r.warnings[0];
    EXPECT_TRUE(r.warnings[0].ends_with("\" converted to outlines"));
    size_t vectors = 0;
    r.element.walk(
        [&](const doc::Element& e) { vectors += e.kind.is<doc::ElementKind::Vector>(); });
    EXPECT_GT(vectors, 0u);
  }
}

TEST(SvgText, FamilyNames) {
  // Differing only in letter case keeps the name as written; a fallback face gives its own.
  SvgImport lower = import_ok(svg_doc(R"~(<text x="5" y="50" font-family="inter">a</text>)~"));
  EXPECT_EQ(style_of(*first_text(lower.element)).family->value, "inter");
  SvgImport missing =
      import_ok(svg_doc(R"~(<text x="5" y="50" font-family="No Such Family">a</text>)~"));
  // An unknown family name still yields a Text element, unlike the generic sans-serif refused
  // above.
  EXPECT_EQ(style_of(*first_text(missing.element)).family->value, "Inter");
}

TEST(SvgText, NamesAndExcerpts) {
  // The name comes from the content with outer spaces removed and at most 40 characters kept: the
  // second content has 60, and its 20 letters are dropped.
  struct Case {
    const char* content;
    const char* name;
  };
  const Case cases[] = {
      {"  word  ", "word"},
      {"0123456789012345678901234567890123456789ABCDEFGHIJKLMNOPQRST",
       "0123456789012345678901234567890123456789"},
  };
  for (const Case& c : cases) {
    // xml:space keeps the outer spaces in the content, so it is the naming that has to trim them.
    // The rect is there because a lone element would take the import's name instead.
    SvgImport r = import_ok(
        svg_doc(std::string(R"~(<text x="5" y="50" xml:space="preserve" font-family="Inter">)~") +
                c.content + "</text><rect x=\"80\" width=\"5\" height=\"5\"/>"));
    const doc::Element* t = first_text(r.element);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, c.name);
  }
  svg::Text thirty;
  // 30 characters: the first 24, a to x, stay and the ellipsis is added.
  thirty.chunks.push_back(svg::TextChunk{.text = "abcdefghijklmnopqrstuvwxyz1234"});
  EXPECT_EQ(lettering::excerpt(thirty), "abcdefghijklmnopqrstuvwx\u2026");
  svg::Text exact;
  // 24 characters but 25 bytes in UTF-8, so a limit counted in bytes would wrongly cut this one.
  exact.chunks.push_back(svg::TextChunk{.text = "ab\u00e9defghijklmnopqrstuvwx"});
  EXPECT_EQ(lettering::excerpt(exact), "ab\u00e9defghijklmnopqrstuvwx");
}

}  // namespace
}  // namespace pelm::editor::import
