/*
 * Tests for `RichText`, its conversion between spans and runs, its edits and `StyleChange`. Small
 * builders make styles, spans, elements and run lists, so that expected values read as byte ranges
 * paired with styles. The conversion tests go from an element to runs and back to spans, or from
 * runs to spans and back, so a change on one side alone shows up as a mismatch. The editing tests
 * compare complete run lists, which pins merging and clamping as well as the resulting text.
 */
#include "text/edit/rich.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelm::text {
namespace {

RunStyle bold() {
  RunStyle s;
  s.bold = true;
  return s;
}
RunStyle italic() {
  RunStyle s;
  s.italic = true;
  return s;
}

// Without `occurrence` the span names the first match of its text. Occurrences count from zero, so
// 1 means the second match.
doc::Span text_span(std::string text, RunStyle style = bold(),
                    std::optional<uint32_t> occurrence = std::nullopt) {
  return style.to_span(std::move(text), occurrence);
}

doc::Element element(std::string content, std::vector<doc::Span> spans,
                     std::optional<doc::TextCase> kase = std::nullopt) {
  doc::TextStyle style;
  style.content = std::move(content);
  style.case_ = kase;
  doc::Element e(doc::Id{1}, doc::ElementKind::Text{std::move(style)});
  e.spans = std::move(spans);
  return e;
}

// The tuples put the range before the style, while `Run` declares its style first, so the members
// are reordered here.
std::vector<text::Run> runs(std::initializer_list<std::tuple<size_t, size_t, RunStyle>> list) {
  std::vector<text::Run> out;
  for (const auto& [s, e, st] : list) out.push_back(text::Run{st, s, e});
  return out;
}

TEST(RichText, FromElementAndBack) {
  auto rich = RichText::from_element(element("hello world", {text_span("world")}));
  ASSERT_TRUE(rich);
  // The unstyled gap before "world" gets a default run, so the runs cover the whole text.
  EXPECT_EQ(rich->runs, runs({{0, 6, RunStyle{}}, {6, 11, bold()}}));
  auto spans = rich->spans(doc::TextCase::Unchanged);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0], text_span("world"));

  // A non-text element yields no value at all, whereas empty text yields a `RichText` that has no
  // runs.
  EXPECT_FALSE(RichText::from_element(doc::Element(doc::Id{2}, doc::ElementKind::Rect{})));
  auto empty = RichText::from_element(element("", {}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->runs.empty());
}

TEST(RichText, LaterSpanWinsWhole) {
  RunStyle underlined;
  underlined.underline = true;
  // The spans overlap on "cd", bytes 2 to 4. The later one takes those bytes whole, so they are
  // underlined but not bold.
  auto rich = RichText::from_element(
      element("abcdef", {text_span("abcd", bold()), text_span("cdef", underlined)}));
  EXPECT_EQ(rich->runs, runs({{0, 2, bold()}, {2, 6, underlined}}));
}

TEST(RichText, WritesOccurrencesAndSplitsWhereTextIsAmbiguous) {
  struct Case {
    std::string text;
    std::vector<text::Run> runs;
    std::vector<doc::Span> want;
  };
  // In "aaa" the run 1 to 3 cannot be written as "aa", because matches are counted without overlap
  // and the only one is at 0 to 2. It is therefore cut into the second and third "a".
  const Case cases[] = {
      {"aa aa", runs({{3, 5, bold()}}), {text_span("aa", bold(), 1)}},
      {"aaa", runs({{1, 2, bold()}}), {text_span("a", bold(), 1)}},
      {"aaa", runs({{1, 3, bold()}}), {text_span("a", bold(), 1), text_span("a", bold(), 2)}},
      {"ab ab",
       runs({{0, 2, bold()}, {3, 5, italic()}}),
       {text_span("ab", bold()), text_span("ab", italic(), 1)}},
  };
  for (const Case& c : cases) {
    RichText r = RichText::from_runs(c.text, c.runs);
    EXPECT_TRUE(doc::same(r.spans(doc::TextCase::Unchanged), c.want)) << c.text;
    // Reading the written spans back gives the same runs (plus default runs around them).
    auto back = RichText::from_element(element(c.text, r.spans(doc::TextCase::Unchanged)));
    std::vector<text::Run> styled;
    // Reading back fills unstyled gaps with default runs, which the case table leaves out, so only
    // styled runs are compared.
    for (const text::Run& run : back->runs)
      if (!run.style.is_default()) styled.push_back(run);
    EXPECT_EQ(styled, c.runs) << c.text;
  }
}

TEST(RichText, WritesPositionsWhereTheCaseTransformHidesTheText) {
  // Title case: "ello" transforms to "Ello", which "Hello World" does not hold; its four
  // characters become one UTF-16 range.
  RichText r = RichText::from_runs("hello world", runs({{1, 5, bold()}}));
  auto spans = r.spans(doc::TextCase::Title);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].text, "");
  // The range is half-open. All characters before byte 5 are ASCII, so UTF-16 units and bytes
  // agree here.
  EXPECT_EQ(spans[0].range, (std::pair<uint32_t, uint32_t>{1, 5}));
  EXPECT_TRUE(spans[0].bold);
  EXPECT_FALSE(spans[0].occurrence);

  // Characters above U+FFFF count two UTF-16 units: "xa𐐨b" (Deseret small letter, which
  // title-cases to U+10400 on its own) styled over "a𐐨b".
  std::string text = "xa\U00010428b";
  // Bytes: x at 0, a at 1, the four-byte letter at 2 to 6, b at 6. In UTF-16 units the letter
  // takes 2 to 4 and b is at 4, so bytes 1 to 7 become units 1 to 5.
  RichText d = RichText::from_runs(text, runs({{1, 7, bold()}}));
  auto ds = d.spans(doc::TextCase::Title);
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds[0].range, (std::pair<uint32_t, uint32_t>{1, 5}));
  auto back = RichText::from_element(element(text, ds, doc::TextCase::Title));
  EXPECT_EQ(back->runs, runs({{0, 1, RunStyle{}}, {1, 7, bold()}}));
}

TEST(RichText, LooseSpansSurviveUntilTheirTextAppears) {
  doc::Span missing = text_span("xyz");
  auto rich = RichText::from_element(element("abc", {missing, text_span("b")}));
  // "xyz" does not occur in "abc", so its span goes to `loose` instead of becoming a run.
  ASSERT_EQ(rich->loose.size(), 1u);
  auto spans = rich->spans(doc::TextCase::Unchanged);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1], missing);  // written back unchanged, after the runs

  // Once the edited text holds "xyz", the loose span would suddenly style it: it is dropped
  // silently on write-back (it styled nothing before).
  RichText edited = rich->replace(3, 3, "xyz", RunStyle{});
  // Editing carries the loose span along. It is dropped only when `spans` finds that its text can
  // now be located.
  EXPECT_EQ(edited.loose.size(), 1u);
  auto after = edited.spans(doc::TextCase::Unchanged);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], text_span("b"));
}

TEST(RichText, Replace) {
  RichText r = RichText::from_runs("hello world", runs({{0, 6, RunStyle{}}, {6, 11, bold()}}));
  // Inserting nothing into an empty range must not leave an empty italic run behind, or the
  // equality would fail.
  EXPECT_EQ(r.replace(3, 3, "", italic()), r);
  // Offset 20 is clamped to the text length, 11.
  EXPECT_EQ(r.replace(20, 20, "", italic()), r);

  RichText in = RichText{}.replace(0, 0, "new", italic());
  EXPECT_EQ(in.text, "new");
  EXPECT_EQ(in.runs, runs({{0, 3, italic()}}));

  // Inside a run, across runs, with ends in either order, past the end.
  RichText a = r.replace(2, 2, "XY", italic());
  EXPECT_EQ(a.text, "heXYllo world");
  EXPECT_EQ(a.runs,
            runs({{0, 2, RunStyle{}}, {2, 4, italic()}, {4, 8, RunStyle{}}, {8, 13, bold()}}));
  // The ends are swapped, so bytes 4 to 8, "o wo", are replaced. The dash has the default style
  // and merges with "hell" into one run, 0 to 5.
  RichText b = r.replace(8, 4, "-", RunStyle{});
  EXPECT_EQ(b.text, "hell-rld");
  EXPECT_EQ(b.runs, runs({{0, 5, RunStyle{}}, {5, 8, bold()}}));
  RichText c = r.replace(9, 99, "", RunStyle{});
  EXPECT_EQ(c.text, "hello wor");
  EXPECT_EQ(c.runs, runs({{0, 6, RunStyle{}}, {6, 9, bold()}}));

  // Positions inside a character move down to its start.
  RichText e = RichText::plain("a\u00e9b");  // é is two bytes at 1
  // Offset 2 is the second byte of é, so the insertion moves down to 1 and the character stays
  // whole.
  RichText f = e.replace(2, 2, "x", RunStyle{});
  EXPECT_EQ(f.text, "ax\u00e9b");
}

TEST(RichText, ReplaceRichRestyleSliceSplitNormalize) {
  RichText r = RichText::from_runs("abcdef", runs({{0, 3, RunStyle{}}, {3, 6, bold()}}));
  // The reversed ends select bytes 2 to 5. The runs are cut to that range and shifted down by 2,
  // so that they count from the start of the slice.
  RichText piece = r.slice(5, 2);
  EXPECT_EQ(piece.text, "cde");
  EXPECT_EQ(piece.runs, runs({{0, 1, RunStyle{}}, {1, 3, bold()}}));
  EXPECT_TRUE(piece.loose.empty());

  RichText other = RichText::from_runs("XYZ", runs({{0, 1, italic()}, {1, 3, RunStyle{}}}));
  other.loose.push_back(text_span("gone"));
  // The default-style "YZ" lands at 2 to 4 and touches the default-style "bc" at 4 to 6, so both
  // end up in one run, 2 to 6.
  RichText rr = r.replace_rich(1, 1, other);
  EXPECT_EQ(rr.text, "aXYZbcdef");
  EXPECT_EQ(rr.runs,
            runs({{0, 1, RunStyle{}}, {1, 2, italic()}, {2, 6, RunStyle{}}, {6, 9, bold()}}));
  EXPECT_TRUE(rr.loose.empty());

  BaseStyle base;
  // The range crosses the run boundary at 3. Italic is added to each part separately, so "d" keeps
  // its bold.
  RichText rs = r.restyle(2, 4, StyleChange{StyleChange::Italic{true}}, base);
  RunStyle bold_italic = bold();
  bold_italic.italic = true;
  EXPECT_EQ(rs.runs,
            runs({{0, 2, RunStyle{}}, {2, 3, italic()}, {3, 4, bold_italic}, {4, 6, bold()}}));
  EXPECT_EQ(r.restyle(3, 3, StyleChange{StyleChange::Italic{true}}, base), r);
  EXPECT_EQ(rs.styles_in(1, 5), (std::vector<RunStyle>{RunStyle{}, italic(), bold_italic, bold()}));
  EXPECT_EQ(r.styles_in(0, 6), (std::vector<RunStyle>{RunStyle{}, bold()}));
  // An empty range reports the insertion style, here that of the preceding "d", which is bold.
  EXPECT_EQ(r.styles_in(4, 4), std::vector<RunStyle>{bold()});

  RichText s = r;
  // Splitting leaves two touching runs of equal style on purpose. They stay apart until
  // `normalize` merges them.
  s.split_at(4);
  EXPECT_EQ(s.runs, runs({{0, 3, RunStyle{}}, {3, 4, bold()}, {4, 6, bold()}}));
  s.split_at(3);  // a run boundary: nothing to split
  EXPECT_EQ(s.runs.size(), 3u);
  s.normalize();
  EXPECT_EQ(s, r);

  RichText n;
  n.text = "abcdef";
  // The empty run at 5 is dropped and the two bold runs merge. Nothing is added for the uncovered
  // byte 5.
  n.runs = runs({{0, 2, bold()}, {2, 5, bold()}, {5, 5, italic()}});
  n.normalize();
  EXPECT_EQ(n.runs, runs({{0, 5, bold()}}));
  // Byte 2 belongs to neither run, so equal styles alone are not enough to merge them.
  n.runs = runs({{0, 2, bold()}, {3, 5, bold()}});
  n.normalize();
  EXPECT_EQ(n.runs.size(), 2u);
}

TEST(RichText, InsertionStyle) {
  RichText r =
      RichText::from_runs("ab\ncd", runs({{0, 3, RunStyle{}}, {3, 4, bold()}, {4, 5, italic()}}));
  EXPECT_EQ(r.style_for_insert(3), bold());      // start of a paragraph: its first character
  EXPECT_EQ(r.style_for_insert(2), RunStyle{});  // end of "ab", before the break
  EXPECT_EQ(r.style_for_insert(5), italic());
  EXPECT_EQ(r.style_for_insert(99), italic());
  EXPECT_EQ(r.style_for_insert(0), RunStyle{});
  // `style_at` takes the run that starts at the position, while `style_for_insert` normally looks
  // at the character before it.
  EXPECT_EQ(r.style_at(4), italic());
  EXPECT_EQ(r.style_at(40), italic());
  EXPECT_EQ(RichText{}.style_for_insert(0), RunStyle{});

  // An empty paragraph takes its separator's style.
  RichText e =
      RichText::from_runs("a\n\nb", runs({{0, 2, italic()}, {2, 3, bold()}, {3, 4, RunStyle{}}}));
  // Position 2 lies between the two line breaks. The style comes from the break before it, at byte
  // 1, not from the bold one after it.
  EXPECT_EQ(e.style_for_insert(2), italic());
}

TEST(RichText, StyleChanges) {
  BaseStyle regular;
  BaseStyle heavy{.size = 16, .weight = 700};
  RunStyle plain;
  auto apply = [](StyleChange c, const RunStyle& s, const BaseStyle& b) { return c.apply(s, b); };

  RunStyle b = apply({StyleChange::Bold{true}}, plain, regular);
  EXPECT_TRUE(b.bold);
  EXPECT_FALSE(b.weight);
  // The base weight 700 is already at least 600, so the text is bold without a flag.
  RunStyle hb = apply({StyleChange::Bold{true}}, plain, heavy);
  EXPECT_FALSE(hb.bold);
  // Clearing the flag would still leave the base at 700, so turning bold off needs an explicit
  // weight of 400.
  RunStyle off = apply({StyleChange::Bold{false}}, bold(), heavy);
  EXPECT_FALSE(off.bold);
  ASSERT_TRUE(off.weight);
  EXPECT_EQ(off.weight->get_if<doc::Weight::Numeric>()->weight.value, 400);
  EXPECT_FALSE(apply({StyleChange::Bold{false}}, bold(), regular).weight);

  EXPECT_EQ(apply({StyleChange::Weight{300}}, bold(), regular)
                .weight->get_if<doc::Weight::Numeric>()
                ->weight.value,
            300);
  // A weight equal to the base weight needs no override and is stored as absent.
  EXPECT_FALSE(apply({StyleChange::Weight{400}}, bold(), regular).weight);
  // Choosing a numeric weight also clears the bold flag, so the two do not compete.
  EXPECT_FALSE(apply({StyleChange::Weight{300}}, bold(), regular).bold);

  EXPECT_EQ(apply({StyleChange::Size{24}}, plain, regular).size->value, 24);
  // Each value is applied over an existing size of 24, so the check proves that the override is
  // removed, not merely that none was added. 16 is the base size.
  for (std::optional<double> v :
       {std::optional<double>(0), std::optional<double>(16), std::optional<double>(-3),
        std::optional<double>(NAN), std::optional<double>()})
    EXPECT_FALSE(
        apply({StyleChange::Size{v}}, apply({StyleChange::Size{24}}, plain, regular), regular)
            .size);

  EXPECT_FALSE(apply({StyleChange::Family{""}}, plain, regular).family);
  EXPECT_EQ(apply({StyleChange::Family{"Mono"}}, plain, regular).family->value, "Mono");
  EXPECT_FALSE(apply({StyleChange::Family{"Mono"}}, plain, regular).family->token);
  EXPECT_FALSE(apply({StyleChange::Link{""}}, plain, regular).link);
  EXPECT_FALSE(apply({StyleChange::Opacity{INFINITY}}, plain, regular).opacity);
  // Negative spacing is kept, unlike a negative size, which clears the override.
  EXPECT_EQ(apply({StyleChange::LetterSpacing{-0.5}}, plain, regular).letter_spacing->value, -0.5);
  EXPECT_TRUE(apply({StyleChange::Strike{true}}, plain, regular).strike);
  EXPECT_EQ(apply({StyleChange::Clear{}}, bold(), regular), RunStyle{});
}

}  // namespace
}  // namespace pelm::text
