/*
 * Checks when text wraps, where it lands in its box, how literals are quoted and which warning
 * sentences come out. The layout tests compare `layout_in_box` and `measure` with a plain `layout`
 * call on the same spec, so they expect differences rather than absolute font metrics. The warning
 * tests fill a `TextSpec` by hand and run it against two font sets: the bundled one and a library
 * indexed from generated font files. They compare whole vectors in most cases, which pins the
 * order and the merging of repeats as well as the wording.
 */
#include "text/layout/block.h"

#include <gtest/gtest.h>

#include "text/fonts/library.h"
#include "text/testing/font_builder.h"

namespace pelm::text {
namespace {

// The element's size stays unset, which counts as hugging; tests that need another sizing assign
// `size` afterwards.
doc::Element text_element(doc::TextStyle style = {}) {
  return doc::Element(doc::Id{1}, doc::ElementKind::Text{std::move(style)});
}

TEST(Block, WrapWidth) {
  doc::Element e = text_element();
  EXPECT_FALSE(wrap_width(e, 100));  // no size: hugs
  e.size = doc::Size{doc::Dim::Fixed{120}, doc::Dim::Hug{}};
  EXPECT_TRUE(wrap_width(e, 100));
  e.size = doc::Size{doc::Dim::Fill{}, doc::Dim::Hug{}};
  EXPECT_TRUE(wrap_width(e, 100));
  e.size = doc::Size{doc::Dim::Hug{}, doc::Dim::Hug{}};
  EXPECT_FALSE(wrap_width(e, 100));
  // With a maximum of 200 the threshold is 200 - 1e-9: 199.9999999995 is only 5e-10 short and
  // still wraps, while 150 is an offer the maximum did not clamp.
  e.rare.mut().max = doc::OptionalPair{200.0, std::nullopt};
  EXPECT_TRUE(wrap_width(e, 200));
  EXPECT_TRUE(wrap_width(e, 199.9999999995));
  EXPECT_FALSE(wrap_width(e, 150));
  // An infinite maximum is no limit, so even an offered width of 1e300 leaves the text unwrapped.
  e.rare.mut().max = doc::OptionalPair{std::numeric_limits<double>::infinity(), std::nullopt};
  EXPECT_FALSE(wrap_width(e, 1e300));
  e.rare.mut().max = doc::OptionalPair{std::nullopt, 50.0};  // only a height limit
  EXPECT_FALSE(wrap_width(e, 1e9));
}

TEST(Block, AlignsInTheBox) {
  fonts::Fonts fonts = fonts::Fonts::bundled();
  doc::Element hug = text_element();
  TextSpec spec{.text = "Short", .size = 16, .align = 1};
  // The natural width makes the expected shift independent of the font: a box 120 wider leaves 120
  // / 2 = 60 on the left.
  double w = layout(fonts, spec, false, 0).width;

  // A centred text that does not wrap moves to the middle of its box.
  TextLayout l = layout_in_box(fonts, hug, spec, w + 120, 100);
  EXPECT_NEAR(l.lines[0].x, 60, 1e-9);
  // Glyphs hold their own x, so they must move along with their line.
  EXPECT_NEAR(l.glyphs[0].x - layout(fonts, spec, false, 0).glyphs[0].x, 60, 1e-9);

  // Wider than its box: the box grows to the widest line, the shorter line centres on it.
  spec.text = "A much longer first line\nShort";
  // A hugging element ignores the box width of 10 when breaking, so the newline alone makes the
  // second line.
  l = layout_in_box(fonts, hug, spec, 10, 100);
  EXPECT_NEAR(l.lines[0].x, 0, 1e-9);
  EXPECT_NEAR(l.lines[1].x, (l.lines[0].width - l.lines[1].width) / 2, 1e-9);

  // Vertical placement moves lines and glyphs; the height stays.
  spec = TextSpec{.text = "Hi", .size = 16, .line_height = 30.0 / 16};
  // The line is 16 * 30/16 = 30 high in a box of 100, leaving 70 spare: none, half (35) or all of
  // it goes above the text.
  for (auto [valign, dy] : {std::pair{0, 0.0}, std::pair{1, 35.0}, std::pair{2, 70.0}}) {
    spec.valign = static_cast<uint8_t>(valign);
    // Serves as the zero point: the differences below equal dy because plain `layout` leaves
    // `valign` unapplied.
    TextLayout top = layout(fonts, spec, false, 0);
    TextLayout boxed = layout_in_box(fonts, hug, spec, 200, 100);
    EXPECT_NEAR(boxed.lines[0].top, dy, 1e-9) << valign;
    EXPECT_NEAR(boxed.lines[0].baseline - top.lines[0].baseline, dy, 1e-9);
    EXPECT_NEAR(boxed.glyphs[0].y - top.glyphs[0].y, dy, 1e-9);
    // A glyph's baseline is stored apart from its y, and both have to shift by the same amount.
    EXPECT_NEAR(boxed.glyphs[0].baseline - top.glyphs[0].baseline, dy, 1e-9);
    EXPECT_EQ(boxed.height, top.height);
  }

  // A fixed-width element wraps at its width.
  doc::Element fixed = text_element();
  fixed.size = doc::Size{doc::Dim::Fixed{60}, doc::Dim::Hug{}};
  spec = TextSpec{.text = "one two three four", .size = 16};
  EXPECT_GT(layout_in_box(fonts, fixed, spec, 60, 100).lines.size(), 1u);
  // Same spec and same box as the line above; the element's sizing alone decides whether the text
  // breaks.
  EXPECT_EQ(layout_in_box(fonts, hug, spec, 60, 100).lines.size(), 1u);
  // `measure` takes the wrap flag directly instead of an element, and must agree exactly with the
  // layout it reports on.
  auto [mw, mh] = measure(fonts, spec, true, 60);
  TextLayout wrapped = layout(fonts, spec, true, 60);
  EXPECT_EQ(mw, wrapped.width);
  EXPECT_EQ(mh, wrapped.height);
}

TEST(Block, QuotesLiterals) {
  EXPECT_EQ(quoted_literal("Foo"), "\"Foo\"");
  EXPECT_EQ(quoted_literal("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\u{1}\"");
  // UTF-8 bytes above 0x7f pass through unchanged; they must not be mistaken for control
  // characters where `char` is signed.
  EXPECT_EQ(quoted_literal("Größe"), "\"Größe\"");
}

// The font files and their index are built once for the suite, while each test gets its own
// `Fonts` objects over them.
class Warnings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    testing::write_font(dir_->path() / "helv.ttf", {.family = "Helvetica"});
    testing::write_font(dir_->path() / "serif.ttf", {.family = "Plain Serif"});
    // A real 700 face lets this family satisfy a heavy weight; neither of its faces is italic,
    // which the slant warning relies on.
    testing::write_font(dir_->path() / "serif-bold.ttf", {.family = "Plain Serif", .weight = 700});
    fonts::IndexOptions opts;
    opts.roots = {dir_->path()};
    lib_ = new std::shared_ptr<const fonts::Library>(fonts::Library::system(opts));
  }
  static void TearDownTestSuite() {
    // Released in reverse order of creation, so this reference to the index goes before the
    // directory it was built from.
    delete lib_;
    delete dir_;
  }
  static testing::TempDir* dir_;
  static std::shared_ptr<const fonts::Library>* lib_;
  fonts::Fonts bundled = fonts::Fonts::bundled();
  // Dereferences `lib_`, which works because the suite set-up runs before any fixture object is
  // constructed.
  fonts::Fonts system = fonts::Fonts::with_library(*lib_);
};
testing::TempDir* Warnings::dir_ = nullptr;
std::shared_ptr<const fonts::Library>* Warnings::lib_ = nullptr;

TEST_F(Warnings, Families) {
  doc::TextStyle style;
  TextSpec spec{.text = "x", .family = "Helvetica"};
  // Differs from the spec's family only in case, so it must not add a second sentence; the
  // spelling met first is the one quoted.
  spec.spans.push_back(SpanRun{.family = "helvetica", .start = 0, .end = 1});
  EXPECT_EQ(spec_warnings(system, style, spec),
            std::vector<std::string>{
                "font family \"Helvetica\" is a system face (rendered with the installed one): "
                "pin Inter for output that renders the same everywhere"});
  // Not installed anywhere: the set decides between the two sentences.
  spec = TextSpec{.text = "x", .family = "Foo"};
  // A different missing family gets a sentence of its own, after the one for the spec's family.
  spec.spans.push_back(SpanRun{.family = "Bar", .start = 0, .end = 1});
  EXPECT_EQ(spec_warnings(bundled, style, spec),
            (std::vector<std::string>{"font family \"Foo\" not bundled: rendered with Inter",
                                      "font family \"Bar\" not bundled: rendered with Inter"}));
  EXPECT_EQ(spec_warnings(system, style, spec)[0],
            "font family \"Foo\" not installed: rendered with Inter");
  // Installed, not a look-alike, or the built-in family itself: nothing to say.
  EXPECT_TRUE(spec_warnings(system, style, TextSpec{.text = "x", .family = "Plain Serif"}).empty());
  EXPECT_TRUE(spec_warnings(bundled, style, TextSpec{.text = "x", .family = "Inter"}).empty());
}

TEST_F(Warnings, WeightsItalicsTypographyAndSpans) {
  doc::TextStyle style;
  TextSpec spec{.text = "bold bold", .weight = 700};
  spec.spans.push_back(SpanRun{.start = 0, .end = 4, .weight = 800});
  // Three weights above 600 in one text still give a single sentence.
  spec.spans.push_back(SpanRun{.start = 5, .end = 9, .weight = 900});
  const std::string heavy =
      "weights above 600 render with the Inter 600 face (only 400/500/600 are bundled)";
  EXPECT_EQ(spec_warnings(bundled, style, spec), std::vector<std::string>{heavy});
  // With the base weight back at 400, the spans' 800 and 900 are enough to raise the warning.
  spec.weight = 400;
  EXPECT_EQ(spec_warnings(bundled, style, spec), std::vector<std::string>{heavy});  // spans
  // A heavy weight of an installed family that has it is fine.
  EXPECT_TRUE(
      spec_warnings(system, style, TextSpec{.text = "x", .family = "Plain Serif", .weight = 700})
          .empty());

  const std::string builtin_slant =
      "italic text is synthesized with a 14° slant (no italic faces bundled)";
  spec = TextSpec{.text = "ab", .italic = true};
  spec.spans.push_back(SpanRun{.start = 0, .end = 1, .italic = true});
  EXPECT_EQ(spec_warnings(bundled, style, spec), std::vector<std::string>{builtin_slant});
  // Sets no italic itself but takes it from the spec, so the slant is also reported for this
  // family.
  spec.spans.push_back(SpanRun{.family = "Plain Serif", .start = 1, .end = 2});
  // Uses the family's 700 face, yet the italic sentence is per family and is not repeated; no
  // heavy-weight warning appears either, since that face exists.
  spec.spans.push_back(SpanRun{.family = "Plain Serif", .start = 0, .end = 2, .weight = 700});
  EXPECT_EQ(spec_warnings(system, style, spec),
            (std::vector<std::string>{builtin_slant,
                                      "italic text is synthesized with a 14° slant (font family "
                                      "\"Plain Serif\" has no italic face)"}));

  // The token name is read from the style, not from the spec, so the two are set separately.
  style.typography = "heading";
  spec = TextSpec{.text = "abc"};
  // Each entry is quoted as it stands and gets its own sentence, in list order, after the
  // typography one.
  spec.unmatched = {"xyz", "(5,2)"};
  EXPECT_EQ(spec_warnings(bundled, style, spec),
            (std::vector<std::string>{
                "typography composite tokens are not applied; the row's own size/weight are used",
                "span \"xyz\" not found in its text: ignored",
                "span \"(5,2)\" not found in its text: ignored"}));
}

}  // namespace
}  // namespace pelm::text
