/*
 * Tests how a text element becomes SVG: as live text with embedded faces, as outline paths, or as
 * a mix of both. The first tests and the character map call the writer's helpers directly with
 * hand-made glyphs; the others export elements and examine the parsed tags and the raw markup. A
 * glyph stays live only if it can be matched to a character and its face is built in, and
 * otherwise joins the outline path of its paint group. Several tests feed odd sizes, far positions
 * and characters XML cannot hold, and check that output and caches stay bounded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "export/svg/svg_testing.h"
#include "export/svg/writer.h"
#include "base/base64.h"

namespace pelm::exporter::svg {
namespace {

using namespace testing;
using K = doc::ElementKind;
using doc::Color;
using doc::Id;

constexpr Color RED{255, 0, 0, 255};
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The box stays 400 by 60 whatever the size, and the size is stored as given, so NaN, infinite and
// negative values reach the layout unaltered.
doc::Element text_el(uint64_t id, std::string content, double size = 12) {
  doc::Element t = el(id, K::Text{doc::TextStyle{.content = std::move(content)}}, 0, 0, 400, 60);
  t.kind.get_if<K::Text>()->style->size = doc::Bound<double>{size};
  return t;
}

// Keeps the tag next to its attributes, in the order of the parsed elements; tests that compare
// paint groups depend on that order.
std::vector<std::pair<std::string, std::map<std::string, std::string>>> tagged(const Doc& d,
                                                                               std::string_view tag) {
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> out;
  for (const auto& e : d.parsed.elements)
    if (e.first == tag) out.push_back(e);
  return out;
}

TEST(SvgTextTest, PxOfAndSkippableCharacters) {
  struct Px {
    std::array<double, 4> in;
    std::array<int64_t, 4> out;
  };
  // Left and top round down, right and bottom round up, so 0.2 … 10.1 becomes 0 … 11. A box whose
  // right lies before its left, or with a NaN, becomes all zeros, and huge or infinite edges are
  // held at ±2^28 (268435456).
  for (const Px& c : std::vector<Px>{{{0.2, 0.2, 10.1, 10.0}, {0, 0, 11, 10}},
                                     {{5, 5, 4, 6}, {0, 0, 0, 0}},
                                     {{NaN, 0, 1, 1}, {0, 0, 0, 0}},
                                     {{-1.5, -0.5, -0.25, 0}, {-2, -1, 0, 0}},
                                     {{-1e300, -INF, 1e300, INF}, {-268435456, -268435456, 268435456, 268435456}}})
    EXPECT_EQ(px_of(c.in[0], c.in[1], c.in[2], c.in[3]), c.out) << c.in[0];

  // The two lists meet at the edges of the skipped ranges: U+00A0 is skipped and U+00A1 is not,
  // likewise U+200F and U+2010, U+2064 and U+2065, U+FE0F and U+FE10. Combining accents such as
  // U+0301 are not skipped.
  for (char32_t c : {U'\t', U'\n', U'\r', U' ', U'\x01', U'\x7f', U'\x85', U'\xa0', U'\xad', U'\u1680', U'\u2000',
                     U'\u200a', U'\u200b', U'\u200f', U'\u2028', U'\u202f', U'\u205f', U'\u2064', U'\u3000',
                     U'\ufe00', U'\ufe0f', U'\ufeff'})
    EXPECT_TRUE(skippable(c)) << static_cast<uint32_t>(c);
  for (char32_t c : {U'a', U'!', U'\xa1', U'\u0301', U'\u2010', U'\u2026', U'\u2065', U'\ufe10', U'\ufffe'})
    EXPECT_FALSE(skippable(c)) << static_cast<uint32_t>(c);
}

TEST(SvgTextTest, GlyphOutlinesAreReadOnceAndMapped) {
  Source s = Source::create(page({text_el(1, "H")}), std::nullopt);
  W w(s, s.layout, {}, 100, 100);
  const text::fonts::Face* face = s.renderer.fonts().face(0);
  ASSERT_NE(face, nullptr);
  const uint16_t h = face->glyph_for(U'H').value();
  const uint16_t space = face->glyph_for(U' ').value();

  const auto outline = w.glyph_outline(0, h, 400);
  ASSERT_TRUE(outline);
  EXPECT_EQ(outline, w.glyph_outline(0, h, 400)) << "read once per face and glyph";
  EXPECT_FALSE(w.glyph_outline(0, space, 400)) << "a space has no outline";
  EXPECT_FALSE(w.glyph_outline(100000, h, 400)) << "a face missing from the set";
  // Three different glyphs were asked for and two entries remain: the space is remembered although
  // it has no outline, so it is not looked up again, while the missing face leaves nothing behind.
  EXPECT_EQ(w.outlines.size(), 2u);

  // (s, 0, s·k, −s, x, y): scaled, flipped, slanted and moved to the origin.
  text::OutlineGlyph g{.face = 0, .scale = 0.01, .slant = 0.25, .x = 10, .y = 20, .glyph_id = h};
  // A glyph without an outline, under a NaN scale, can still carry decorations: the first must be
  // drawn, and the second, of width 0, must not.
  text::OutlineGlyph blank{.decorations = {{.x = 1, .y = 2, .width = 3, .thickness = 0.5},
                                           {.x = 1, .y = 2, .width = 0, .thickness = 0.5}},
                           .face = 0, .scale = NaN, .x = 1, .y = 2, .glyph_id = space};
  text::OutlineGlyph other = g;
  // A paint of its own puts this glyph in group 3, and the infinite scale then removes its
  // outline. The group must stay in the map with an empty path.
  other.paint = 3;
  other.scale = INF;
  const auto paths = w.glyph_paths({g, blank, other});
  ASSERT_EQ(paths.size(), 2u);
  // The map is ordered by an optional key, and an empty optional sorts before every value, so the
  // element's own group is written ahead of the spans.
  EXPECT_FALSE(paths.begin()->first) << "the text's own style first";
  // Segments are compared one by one, so the order counts: the glyph's outline first, then the
  // decoration from its top left corner clockwise, from (1, 2) to (1 + 3, 2 + 0.5) = (4, 2.5).
  geom::Path expected = outline->transform({0.01, 0, 0.0025, -0.01, 10, 20});
  expected.move_to(1, 2);
  expected.line_to(4, 2);
  expected.line_to(4, 2.5);
  expected.line_to(1, 2.5);
  expected.close();
  EXPECT_EQ(paths.at(std::nullopt).segs, expected.segs) << "one decoration: the empty one is left out";
  EXPECT_TRUE(paths.at(3).is_empty()) << "an outline under an infinite scale is dropped";
}

TEST(SvgTextTest, TextIsWrittenAsOutlinePathsPerPaintGroup) {
  doc::Element plain = text_el(1, "Hello World");
  doc::Element spans = text_el(2, "Hello World");
  spans.fills.push_back(solid(Color{0, 0, 255, 255}));
  spans.spans.push_back(doc::Span{.text = "World", .paint = doc::Paint::Solid{doc::ColorSpec::Hex{RED}, std::nullopt},
                                  .opacity = doc::Bound<double>{0.5}});
  doc::Element none = text_el(3, "Hello");
  // The key with an empty list of fills means the fills were removed, so nothing is painted;
  // without the key a text with no fills is drawn black, as the first element shows.
  none.keys.push_back("f");
  doc::Element empty = text_el(4, "");
  doc::Element italic = text_el(5, "Slanted");
  italic.kind.get_if<K::Text>()->style->italic = true;
  doc::Element stroked = text_el(6, "Hi");
  stroked.keys.push_back("f");
  doc::StrokeLayer sl;
  sl.paint = doc::Paint::Solid{doc::ColorSpec::Hex{RED}, std::nullopt};
  sl.width = doc::StrokeWidth::Uniform{doc::Bound<double>{2}};
  stroked.strokes.push_back(sl);
  Source s = Source::create(page({plain, spans, none, empty, italic, stroked}), std::nullopt);

  struct Case {
    uint64_t id;
    // An entry without fill-opacity ends in a bare slash, so an opacity written where none is due
    // also fails the comparison.
    std::vector<std::string> fills;  // fill and fill-opacity of each path, in order
  };
  for (const Case& c : std::vector<Case>{{1, {"#000000/"}},
                                         {2, {"#0000ff/", "#ff0000/0.5"}},
                                         {3, {}},
                                         {4, {}},
                                         {5, {"#000000/"}},
                                         {6, {"none/"}}}) {
    auto d = export_checked(s, ExportTarget::Element{Id{c.id}}, SvgOptions{.outline_text = true});
    ASSERT_TRUE(d) << c.id;
    std::vector<std::string> got;
    for (auto& [tag, a] : tagged(*d, "path")) {
      // Reading with the index operator creates an empty entry when the attribute is absent, so
      // this one check catches a missing path as well as an empty one.
      EXPECT_FALSE(a["d"].empty());
      // A stroke-only path counts as "none" whether the fill is written as none or left out beside
      // a stroke; a path with neither attribute shows up as a question mark.
      got.push_back((a.contains("fill") ? a["fill"] : a.contains("stroke") ? "none" : "?") + "/" +
                    (a.contains("fill-opacity") ? a["fill-opacity"] : ""));
    }
    EXPECT_EQ(got, c.fills) << c.id << "\n" << d->text;
    EXPECT_EQ(d->text.find("<text"), std::string::npos);
    const bool warned = std::ranges::count(d->warnings, std::string(
        "italic text (a synthesized slant, no italic faces bundled) exported as glyph outlines")) == 1;
    // The slant warning belongs to the italic element alone; the others are outlined too, but at
    // the caller's request, which calls for no warning.
    EXPECT_EQ(warned, c.id == 5) << c.id;
  }
}

TEST(SvgTextTest, TextInBooleansAndHostileTextsStayWellFormed) {
  doc::Element b = el(0xa1, K::Boolean{doc::BoolOp::Union}, 0, 0, 400, 60);
  b.fills.push_back(solid(RED));
  b.children = {text_el(0xb1, "Hi")};
  std::vector<doc::Element> roots{b};
  // The length is given because the string holds a zero byte, at which a plain C string would end
  // after the first letter.
  const std::vector<std::string> hostile{"]]><a>&amp;\"'", std::string("a\0b\x01\x1f", 5), "\xEF\xBF\xBE\u202e\u2066x",
                                         std::string(100000, 'W'), "\xff\xfe broken"};
  for (size_t i = 0; i < hostile.size(); ++i) {
    doc::Element t = text_el(0xc0 + i, hostile[i], i == 3 ? 2 : 14);
    t.kind.get_if<K::Text>()->style->underline = true;
    roots.push_back(t);
  }
  doc::Element many = text_el(0xd0, std::string(3000, 'x'));
  // Each span covers two of three characters, the second one 3 and 4 for example, and leaves the
  // next to the element. The end of a range is exclusive; otherwise no character would be left for
  // the element's own group.
  for (int i = 0; i < 1000; ++i)
    many.spans.push_back(doc::Span{.paint = doc::Paint::Solid{doc::ColorSpec::Hex{RED}, std::nullopt},
                                   .range = std::pair<uint32_t, uint32_t>(3 * i, 3 * i + 2)});
  roots.push_back(many);
  Source s = Source::create(page(roots), std::nullopt);

  auto d = export_checked(s, ExportTarget::Element{Id{0xa1}});
  ASSERT_TRUE(d);
  const auto paths = tagged(*d, "path");
  ASSERT_EQ(paths.size(), 1u) << d->text;
  // Each closed contour starts with its own move command: one for the H and two for the i.
  EXPECT_GE(std::ranges::count(paths[0].second.at("d"), 'M'), 3) << "H and i (with its dot) as outlines";

  for (bool outline : {false, true})
    for (uint64_t id = 0xc0; id < 0xc0 + hostile.size(); ++id) {
      auto h = export_checked(s, ExportTarget::Element{Id{id}}, SvgOptions{.outline_text = outline});
      ASSERT_TRUE(h) << id;
    }
  auto m = export_checked(s, ExportTarget::Element{Id{0xd0}});
  ASSERT_TRUE(m);
  // One thousand spans plus the element's own group. Spans with equal paints are not merged,
  // although all of them are the same red.
  EXPECT_EQ(tagged(*m, "text").size(), 1001u) << "one text element per paint group";
}

TEST(SvgTextTest, BadSizesAndPositionsStayWellFormed) {
  std::vector<doc::Element> roots;
  uint64_t id = 0x10;
  for (double size : {0.0, NaN, INF, 1e9, -5.0})
    for (double x : {0.0, 536870912.0, -536870912.0}) {
      // Ids are handed out one after another, so after the loops the counter is one past the last
      // of the 15 elements and serves as the end of the export loop.
      doc::Element t = text_el(id++, "Hello fi", size);
      t.position = doc::Position{doc::Coord::Value{x}, doc::Coord::Value{x}};
      roots.push_back(t);
    }
  Source s = Source::create(page(roots), std::nullopt);
  for (bool outline : {false, true})
    for (uint64_t i = 0x10; i < id; ++i) {
      auto d = export_checked(s, ExportTarget::Element{Id{i}}, SvgOptions{.outline_text = outline});
      if (!d) continue;  // an empty or unbounded target is refused as an error, never a broken document
      // Leaves room for a few embedded faces but not for markup that grows with a size of 1e9 or a
      // far position.
      EXPECT_LT(d->text.size(), 2000000u) << i << " (an embedded face is about 0.45 MB)";
    }
}

TEST(SvgTextTest, CharacterMap) {
  Source s = Source::create(page({text_el(1, "H")}), std::nullopt);
  W w(s, s.layout, {}, 100, 100);
  const text::fonts::Face* face = s.renderer.fonts().face(0);
  ASSERT_NE(face, nullptr);
  // Every character used in the cases must exist in the first face, since taking the value of an
  // empty result throws.
  const auto glyph = [&](char32_t c) { return text::OutlineGlyph{.face = 0, .glyph_id = face->glyph_for(c).value()}; };
  // None of the strings below contains a Z, so this glyph can never match by accident.
  const text::OutlineGlyph lig = glyph(U'Z');  // stands for a shaped glyph no character maps to
  // A glyph whose face is unknown gets no character and uses none up: the letters after it still
  // match from the start of the string.
  const text::OutlineGlyph missing{.face = 100000, .glyph_id = 1};
  using M = std::vector<std::optional<char32_t>>;
  struct Case {
    std::u32string chars;
    std::vector<text::OutlineGlyph> glyphs;
    M want;
  };
  // An unmatched glyph leaves a gap and the next one searches ahead for its character. The reach
  // is limited: after the q, the b is found at index 7 and no longer at index 8. Zero-width
  // characters are passed over, and an ellipsis glyph maps to U+2026 even though the string holds
  // no such character, as in cut-off text. A space glyph drawn for a tab maps back to the tab,
  // while for other control characters it maps to nothing.
  const std::vector<Case> cases{
      {U"Hello", {glyph('H'), glyph('e'), glyph('l'), glyph('l'), glyph('o')}, {U'H', U'e', U'l', U'l', U'o'}},
      {U"afib", {glyph('a'), lig, glyph('b')}, {U'a', std::nullopt, U'b'}},
      {U"abcdef", {glyph('a'), glyph('b'), glyph(U'\u2026')}, {U'a', U'b', U'\u2026'}},
      {U"a\ufe0f\u200bb", {glyph('a'), glyph('b')}, {U'a', U'b'}},
      {U"e\u0301\u0302b", {glyph(U'\u00e9'), glyph('b')}, {std::nullopt, U'b'}},
      {U"qxxxxxxb", {lig, glyph('b')}, {std::nullopt, U'b'}},
      {U"qxxxxxxxb", {lig, glyph('b')}, {std::nullopt, std::nullopt}},
      {U"ab", {missing, glyph('a'), glyph('b')}, {std::nullopt, U'a', U'b'}},
      {U"a b", {glyph('a'), glyph(' '), glyph('b')}, {U'a', U' ', U'b'}},
      // The text engine draws a tab and other control characters with the space glyph.
      {U"b\tc", {glyph('b'), glyph(' '), glyph('c')}, {U'b', U'\t', U'c'}},
      {U"a\x01\x7f b", {glyph('a'), glyph(' '), glyph(' '), glyph(' '), glyph('b')},
       {U'a', std::nullopt, std::nullopt, U' ', U'b'}},
  };
  for (const Case& c : cases) EXPECT_EQ(w.map_chars(c.glyphs, c.chars), c.want) << c.chars.size();

  // Every glyph failing to match stays linear: each search stops at the first character.
  std::u32string worst(100000, U'x');
  std::vector<text::OutlineGlyph> ligs(100000, lig);
  EXPECT_EQ(w.map_chars(ligs, worst), M(100000));
}

TEST(SvgTextTest, LiveTextRunsAndEmbeddedFaces) {
  doc::Element hello = text_el(1, "Hello");
  doc::Element under = text_el(2, "Hi");
  under.kind.get_if<K::Text>()->style->underline = true;
  doc::Element span = text_el(3, "Hello World");
  span.spans.push_back(doc::Span{.text = "World", .paint = doc::Paint::Solid{doc::ColorSpec::Hex{RED}, std::nullopt},
                                 .opacity = doc::Bound<double>{0.5}});
  doc::Element hostile = text_el(4, std::string("a<b&c]]>\"d\0e\x01" "f", 13) + "\xEF\xBF\xBEg\u202eh");
  doc::Element frame = el(5, K::Frame{}, 0, 0, 400, 60);
  frame.fills.push_back(solid(RED));
  doc::Element unpainted = text_el(6, "Hidden");
  // The only text in the frame has its fills removed, so exporting the frame must not embed a face
  // for glyphs that are never drawn.
  unpainted.keys.push_back("f");
  frame.children = {unpainted};
  // The literal is split because a hex escape takes all the hex digits that follow: joined, the c
  // would become part of the escape and vanish from the text.
  doc::Element tabbed = text_el(7, "a\tb\x01" "c");
  Source s = Source::create(page({hello, under, span, hostile, frame, tabbed}), std::nullopt);

  auto d = export_checked(s, ExportTarget::Element{Id{1}});
  ASSERT_TRUE(d);
  const auto texts = tagged(*d, "text");
  const auto spans = tagged(*d, "tspan");
  ASSERT_EQ(texts.size(), 1u) << d->text;
  ASSERT_EQ(spans.size(), 1u) << d->text;
  EXPECT_TRUE(tagged(*d, "path").empty());
  EXPECT_EQ(texts[0].second.at("font-family"), "Inter");
  // The parser replaces the xml prefix by its namespace address, so the attribute is looked up
  // under its expanded name.
  EXPECT_EQ(texts[0].second.at("http://www.w3.org/XML/1998/namespace|space"), "preserve");
  EXPECT_EQ(texts[0].second.at("style"), "white-space:pre");
  EXPECT_EQ(texts[0].second.at("fill"), "#000000");
  const doc::Element& el1 = s.doc.roots[0];
  // A second writer lays out the same element in the same box, which gives the positions the
  // exported markup must contain.
  W w(s, s.layout, {}, 400, 60);
  const auto laid = w.text_layout(el1, *el1.kind.get_if<K::Text>()->style, std::make_shared<const doc::ds::DsScope>(),
                                  400, 60);
  const auto glyphs = text::outline_glyphs(laid->layout, s.renderer.fonts(), el1, {});
  ASSERT_EQ(glyphs.size(), 5u);
  std::string xs;
  // One x per glyph, rounded to three decimals and separated by blanks. A reader places each
  // character at its own x, so its spacing rules cannot move the letters away from where the
  // layout put them.
  for (const auto& g : glyphs) xs += (xs.empty() ? "" : " ") + num(g.x, 3);
  EXPECT_EQ(spans[0].second.at("x"), xs);
  EXPECT_NE(d->text.find(">Hello</tspan></text>"), std::string::npos) << d->text;
  const text::fonts::Face* face = s.renderer.fonts().face(glyphs[0].face);
  ASSERT_NE(face, nullptr);
  // The rule carries the whole face, unchanged, under the family name and weight that the text
  // refers to; a mismatch would make a reader fall back to another font.
  const std::string rule = "@font-face{font-family:'Inter';font-style:normal;font-weight:" +
                           std::to_string(face->weight) + ";src:url(data:font/ttf;base64," +
                           base::base64(face->data) + ") format('truetype');}\n";
  // Matching from the opening to the closing defs tag also proves that the style is the only
  // definition in the document.
  EXPECT_NE(d->text.find("<defs>\n<style type=\"text/css\"><![CDATA[\n" + rule + "]]></style>\n</defs>\n"),
            std::string::npos);

  auto bare = export_checked(s, ExportTarget::Element{Id{1}}, SvgOptions{.embed_fonts = false});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->text.find("<style"), std::string::npos);
  // With no face to embed nothing else needs a definition, so the whole block must go and not
  // remain empty.
  EXPECT_EQ(bare->text.find("<defs"), std::string::npos);

  // An underline stays text, its rectangle an outline path with the same fill.
  auto u = export_checked(s, ExportTarget::Element{Id{2}});
  ASSERT_TRUE(u);
  ASSERT_EQ(tagged(*u, "path").size(), 1u) << u->text;
  EXPECT_EQ(tagged(*u, "path")[0].second.at("fill"), "#000000");
  EXPECT_NE(u->text.find(">Hi</tspan></text>"), std::string::npos);
  // Base64 has no @ in its alphabet, so the character can only come from a font rule, even with
  // the whole face in the document.
  EXPECT_EQ(std::ranges::count(u->text, '@'), 1) << "one face, embedded once";

  // A span with its own paint is its own text element.
  auto sp = export_checked(s, ExportTarget::Element{Id{3}});
  ASSERT_TRUE(sp);
  const auto st = tagged(*sp, "text");
  ASSERT_EQ(st.size(), 2u) << sp->text;
  EXPECT_EQ(st[1].second.at("fill"), "#ff0000");
  EXPECT_EQ(st[1].second.at("fill-opacity"), "0.5");
  EXPECT_NE(sp->text.find(">World</tspan>"), std::string::npos) << sp->text;

  // Characters XML cannot hold are left out; the rest reads back escaped.
  auto h = export_checked(s, ExportTarget::Element{Id{4}});
  ASSERT_TRUE(h);
  // Joins the raw, still escaped content of the tspans. It works on the markup because the parsed
  // elements are used here for their attributes, and it can look for the plain closing tag since a
  // < inside the content is escaped.
  const auto tspan_text = [](const std::string& doc) {
    std::string content;
    for (size_t at = doc.find("<tspan"); at != std::string::npos; at = doc.find("<tspan", at + 1)) {
      const size_t open = doc.find('>', at) + 1;
      content += doc.substr(open, doc.find("</tspan>", open) - open);
    }
    return content;
  };
  const std::string content = tspan_text(h->text);
  EXPECT_EQ(content.find('\0'), std::string::npos);
  EXPECT_EQ(content.find("\xEF\xBF\xBE"), std::string::npos);
  // The closing angle bracket is escaped as well, so the sequence ]]>, which XML forbids in
  // character data, cannot appear.
  EXPECT_NE(content.find("a&lt;b&amp;c]]&gt;"), std::string::npos) << content;

  // A text that draws nothing names no face: none is embedded.
  auto f = export_checked(s, ExportTarget::Element{Id{5}});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->text.find("<text"), std::string::npos);
  EXPECT_EQ(f->text.find("@font-face"), std::string::npos) << f->text.substr(0, 400);

  // Characters after a tab or a control character stay live text.
  auto tab = export_checked(s, ExportTarget::Element{Id{7}}, SvgOptions{.embed_fonts = false});
  ASSERT_TRUE(tab);
  // The tab survives and the control character is dropped, yet the c after it is still matched to
  // its glyph; with the match lost there, it would have moved to an outline path.
  EXPECT_EQ(tspan_text(tab->text), "a\tbc") << tab->text;
  EXPECT_TRUE(tagged(*tab, "path").empty()) << tab->text;
}

// A glyph the face shapes from several characters (Inter draws "->" as one arrow) goes into the
// outline path; its neighbours stay live text.
TEST(SvgTextTest, ShapedGlyphGoesToOutlines) {
  Source s = Source::create(page({text_el(1, "a->b")}), std::nullopt);
  auto d = export_checked(s, ExportTarget::Element{Id{1}});
  ASSERT_TRUE(d);
  const auto spans = tagged(*d, "tspan");
  // The arrow interrupts the run, so the letters on either side need a tspan each, within the one
  // text element.
  ASSERT_EQ(spans.size(), 2u) << d->text;
  EXPECT_NE(d->text.find(">a</tspan><tspan"), std::string::npos) << d->text;
  EXPECT_NE(d->text.find(">b</tspan></text>"), std::string::npos);
  const auto paths = tagged(*d, "path");
  ASSERT_EQ(paths.size(), 1u) << "the arrow";
  EXPECT_EQ(paths[0].second.at("fill"), "#000000");
  // The arrow lies between the two letters.
  const double arrow = std::stod(paths[0].second.at("d").substr(1));
  EXPECT_GT(arrow, std::stod(spans[0].second.at("x")));
  EXPECT_LT(arrow, std::stod(spans[1].second.at("x")));
}

// Unresolved number and weight tokens reach the warning set once each, though the bounds, the
// text writer and a boolean operand all use the text.
TEST(SvgTextTest, ResolverWarningsArriveOnce) {
  doc::Element t = text_el(2, "Tokens");
  auto& style = *t.kind.get_if<K::Text>()->style;
  // Holds a token name without a usable number, and the page defines no such token, so the size
  // cannot be resolved; the weight below is a name with no known value.
  style.size = doc::Bound<double>{doc::TOKEN_ONLY, "size.body"};
  style.weight = doc::Weight{doc::Weight::Named{"heavy"}};
  doc::Element frame = el(1, K::Frame{}, 0, 0, 400, 200);
  doc::Element b = el(3, K::Boolean{doc::BoolOp::Union}, 0, 80, 400, 60);
  b.children = {t};
  // The same text appears twice, once drawn directly and once as a copy inside the boolean, so its
  // tokens are resolved along several paths.
  frame.children = {t, b};
  Source s = Source::create(page({frame}), std::nullopt);
  for (bool outline : {false, true}) {
    auto d = export_checked(s, ExportTarget::Element{Id{1}}, SvgOptions{.outline_text = outline});
    ASSERT_TRUE(d);
    EXPECT_EQ(std::ranges::count(d->warnings, std::string("unresolved number token $size.body: ignored")), 1);
    EXPECT_EQ(std::ranges::count(d->warnings, std::string("unresolved weight heavy: using 400")), 1);
    // Counting everything that starts with "unresolved" catches a variant of the two messages that
    // the exact comparisons above would miss.
    EXPECT_EQ(std::ranges::count_if(d->warnings, [](const std::string& w) { return w.starts_with("unresolved"); }), 2);
  }
}

// Far positions and bad sizes stay linear: each glyph outline is read once per face and glyph,
// the glyph images stay a handful, and twice the text writes at most about twice the markup.
TEST(SvgTextTest, HostileInputsStayLinear) {
  // Adds whole units of nine characters until the length is reached, so 2000 gives 2007 characters
  // and 4000 gives 4005: the longer text is just under twice the shorter one.
  const auto text = [](size_t n) {
    std::string t;
    while (t.size() < n) t += "fi Hello ";
    return t;
  };
  std::vector<doc::Element> roots;
  uint64_t id = 1;
  for (double size : {0.0, NaN, INF, 1e9, 14.0})
    for (double x : {0.0, 536870912.0, -536870912.0})
      for (size_t n : {2000, 4000}) {
        doc::Element t = text_el(id++, text(n), size);
        t.position = doc::Position{doc::Coord::Value{x}, doc::Coord::Value{x}};
        doc::EffectParams p;
        p.y = 1;
        t.fills = {solid(RED), doc::FillLayer{.paint = doc::Paint::InnerShadow{p}}};
        roots.push_back(t);
      }
  Source s = Source::create(page(roots), std::nullopt);
  for (bool outline : {false, true}) {
    for (size_t i = 0; i < s.doc.roots.size(); i += 2) {
      std::array<size_t, 2> bytes{};
      for (size_t k = 0; k < 2; ++k) {
        const doc::Element& e = s.doc.roots[i + k];
        // A fresh writer for each text starts with empty caches, so the limits below count what a
        // single text adds.
        W w(s, s.layout, SvgOptions{.outline_text = outline}, 400, 60);
        const doc::layout::Placement* p = s.layout.get(e.id);
        ASSERT_NE(p, nullptr);
        // Moves the text to where the layout placed it, so the far positions really reach the
        // glyph and ink code instead of being drawn at the origin.
        const Affine world{1, 0, 0, 1, p->local.x, p->local.y};
        w.world = world;
        std::string out;
        w.text(out, e, world, std::make_shared<const doc::ds::DsScope>(), 400, 60);
        EXPECT_LE(w.outlines.size(), 7u) << "f, i, H, e, l, o and the space (none)";
        // The image cache need not exist: a text whose glyphs are never rasterised leaves it
        // unset.
        if (w.glyph_images) {
          // Seven glyphs at 4 by 4 quarter-pixel positions make at most 112 images, however long
          // the text is.
          EXPECT_LE(w.glyph_images->cache_size(), 7u * 16) << "glyphs × quarter-pixel bins";
        }
        bytes[k] = out.size();
      }
      // Allows a factor of 2.1 and 4096 bytes on top: a short text of 10,000 bytes permits 25,096
      // for the long one. The fixed part covers pairs whose output is small or empty, where a
      // ratio alone would mean little.
      EXPECT_LE(bytes[1], bytes[0] * 21 / 10 + 4096) << "element " << i << (outline ? " outlined" : "");
    }
  }
}

// Glyphs of a face that is not built in are written as outlines: the text element holds no tspan
// and its face is not embedded.
TEST(SvgTextTest, SystemFaceGlyphsBecomeOutlines) {
  doc::Element t = text_el(1, "Hello");
  t.kind.get_if<K::Text>()->style->family = doc::Bound<std::string>{"DejaVu Sans"};
  // The face is added to the source's font set explicitly, so the family name resolves to it and
  // the text is not laid out in a built-in face.
  std::optional<Source> s = with_faces(page({t}), {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}, "svg_dejavu_face");
  if (!s) GTEST_SKIP() << "no DejaVu Sans here";
  auto d = export_checked(*s, ExportTarget::Element{Id{1}});
  ASSERT_TRUE(d);
  EXPECT_TRUE(tagged(*d, "tspan").empty()) << d->text;
  ASSERT_EQ(tagged(*d, "text").size(), 1u);
  const auto paths = tagged(*d, "path");
  ASSERT_EQ(paths.size(), 1u);
  // A lower bound, one contour for each letter; counters add more, and the exact number is left to
  // the font's drawing.
  EXPECT_GE(std::ranges::count(paths[0].second.at("d"), 'M'), 5) << "H, e, l, l, o (and the o's counter)";
  EXPECT_EQ(d->text.find("@font-face"), std::string::npos);
}

}  // namespace
}  // namespace pelm::exporter::svg
