/*
 * Checks how text_spec resolves numbers, applies the case transform and places spans. The tests
 * build an element from a style and optional spans, pass it through spec_of with the plain
 * callbacks, and compare the resulting spec. Expected span positions are byte offsets in the
 * transformed text, so several texts are chosen to make source and display offsets easy to tell
 * apart.
 */
#include "text/layout/element_spec.h"

#include <gtest/gtest.h>

namespace pelm::text {
namespace {

using doc::Bound;
using doc::TextCase;

doc::Element text_element(doc::TextStyle style, std::vector<doc::Span> spans = {}) {
  doc::Element e(doc::Id{1}, doc::ElementKind::Text{std::move(style)});
  e.spans = std::move(spans);
  return e;
}

// Uses the callback that knows no weight names, so a named weight always falls back here. A test
// that needs a resolved name has to call text_spec itself.
TextSpec spec_of(const doc::Element& e) {
  const auto* t = e.kind.get_if<doc::ElementKind::Text>();
  return text_spec(e, *t->style, plain_number, no_named_weight);
}

TEST(ElementSpec, ResolvesNumbersWithTheirRules) {
  // With size 16, 24 is above 3 and becomes 24 / 16 = 1.5, while 1.5 and exactly 3 are kept as
  // multipliers. A negative value gives 0, and only the automatic case sets the snap flag.
  struct Case {
    std::optional<double> line_height;  // a multiplier value; none: automatic
    double want;
    bool snap;
  } cases[] = {
      {24, 1.5, false}, {1.5, 1.5, false}, {3, 3, false}, {-2, 0, false}, {std::nullopt, 0, true}};
  for (const auto& c : cases) {
    doc::TextStyle st{.content = "x", .size = Bound<double>{16, {}}};
    if (c.line_height) {
      st.line_height = doc::LineHeight::Multiplier{Bound<double>{*c.line_height, {}}};
    } else {
      st.line_height = doc::LineHeight::Auto{15};
    }
    TextSpec s = spec_of(text_element(st));
    EXPECT_DOUBLE_EQ(s.line_height, c.want) << c.line_height.value_or(-1);
    EXPECT_EQ(s.snap_line_height, c.snap);
  }
  // In em mode the spacing scales with the size, 0.05 * 20 = 1.0. With the flag off the same 0.05
  // is taken as it is.
  doc::TextStyle em{.content = "x",
                    .size = Bound<double>{20, {}},
                    .letter_spacing = Bound<double>{0.05, {}},
                    .letter_spacing_em = true};
  EXPECT_DOUBLE_EQ(spec_of(text_element(em)).letter_spacing, 1.0);
  em.letter_spacing_em = false;
  EXPECT_DOUBLE_EQ(spec_of(text_element(em)).letter_spacing, 0.05);

  // Each unusable value here has its own outcome: size -3 becomes 16, the unknown weight name
  // becomes 400, and the empty family and zero clamp stay unset.
  doc::TextStyle odd{.content = "x",
                     .family = Bound<std::string>{"", {}},
                     .size = Bound<double>{-3, {}},
                     .weight = doc::Weight::Named{"$weight.bold"},
                     .align = doc::TextAlign::Right,
                     .valign = doc::VAlign::Bottom,
                     .clamp = 0};
  TextSpec s = spec_of(text_element(odd));
  EXPECT_EQ(s.size, 16);
  EXPECT_EQ(s.weight, 400);
  EXPECT_FALSE(s.family.has_value());
  EXPECT_FALSE(s.clamp.has_value());
  EXPECT_EQ(s.align, 2);
  EXPECT_EQ(s.valign, 2);
  // The same style with a callback that knows the name yields 700, which shows that the 400 above
  // came from the lookup and not from the style.
  auto named = [](std::string_view n) -> std::optional<uint16_t> {
    return n == "$weight.bold" ? std::optional<uint16_t>(700) : std::nullopt;
  };
  doc::Element e = text_element(odd);
  EXPECT_EQ(
      text_spec(e, *e.kind.get_if<doc::ElementKind::Text>()->style, plain_number, named).weight,
      700);
}

TEST(ElementSpec, AppliesTheCase) {
  EXPECT_EQ(spec_of(text_element({.content = "hello world", .case_ = TextCase::Title})).text,
            "Hello World");
  // The sharp s grows from one letter to two under upper case, so the text gains a letter. The
  // literal is split so that the following "e" is not read as part of the hex escape.
  EXPECT_EQ(spec_of(text_element({.content = "Stra\xC3\x9F"
                                             "e",
                                  .case_ = TextCase::Upper}))
                .text,
            "STRASSE");
}

// The first span asks for match 2 and makes the locator find all three; asking for match 3 then
// exhausts the search. Later spans still get matches 0 and 1 from the cache, at bytes 0 to 2 and 3
// to 5.
TEST(ElementSpec, PlacesSpans) {
  std::vector<doc::Span> spans = {
      {.text = "ab", .occurrence = 2},
      {.text = "ab", .occurrence = 3},
      {.text = "ab", .bold = true},
      {.text = "ab",
       .occurrence = 1,
       .bold = true,
       .weight = doc::Weight::Numeric{Bound<uint16_t>{300, {}}}},
      {.text = "", .range = std::pair<uint32_t, uint32_t>{5, 2}},
      {.text = "zz"},
      {.text = "x",
       .family = Bound<std::string>{"  Mono  ", {}},
       .range = std::pair<uint32_t, uint32_t>{0, 1}},
  };
  TextSpec s = spec_of(text_element({.content = "ab ab ab"}, spans));
  ASSERT_EQ(s.spans.size(), 4u);
  EXPECT_EQ((ByteRange{s.spans[0].start, s.spans[0].end}), (ByteRange{6, 8}));
  EXPECT_EQ((ByteRange{s.spans[1].start, s.spans[1].end}), (ByteRange{0, 2}));
  EXPECT_EQ(s.spans[1].weight, std::optional<uint16_t>(700));
  EXPECT_EQ((ByteRange{s.spans[2].start, s.spans[2].end}), (ByteRange{3, 5}));
  EXPECT_EQ(s.spans[2].weight, std::optional<uint16_t>(300));
  // The run records the index in the element's span list, so it is 3 here although this is the
  // third placed run.
  EXPECT_EQ(s.spans[2].span, 3u);
  EXPECT_EQ(s.spans[3].family, std::optional<std::string>("Mono"));
  EXPECT_EQ((ByteRange{s.spans[3].start, s.spans[3].end}), (ByteRange{0, 1}));
  // Failures keep the order of the spans. A text span is listed by its text and a ranged one by
  // its numbers.
  EXPECT_EQ(s.unmatched, (std::vector<std::string>{"ab", "(5,2)", "zz"}));
}

// In the source, units 4 to 5 cover the sharp s, which is bytes 4 to 6. In "STRASSE!" they map to
// the two letters at bytes 4 to 6. The text span is transformed before the search, so its
// lower-case "s" still matches.
TEST(ElementSpec, SpansFollowTheCaseTransform) {
  std::vector<doc::Span> spans = {
      {.text = "stra\xC3\x9F"
               "e"},
      {.text = "", .range = std::pair<uint32_t, uint32_t>{4, 5}},  // "ß" by UTF-16 range
  };
  TextSpec s = spec_of(text_element({.content = "Stra\xC3\x9F"
                                                "e!",
                                     .case_ = TextCase::Upper},
                                    spans));
  ASSERT_EQ(s.spans.size(), 2u);
  EXPECT_EQ((ByteRange{s.spans[0].start, s.spans[0].end}), (ByteRange{0, 7}));
  EXPECT_EQ((ByteRange{s.spans[1].start, s.spans[1].end}), (ByteRange{4, 6}));  // "SS"
}

// The first span has its own size, so 0.1 em is 0.1 * 20 = 2.0. The second has none and uses the
// base size, 0.1 * 10 = 1.0.
TEST(ElementSpec, SpanLetterSpacingUsesTheSpanSizeForEm) {
  doc::TextStyle st{.content = "abc", .size = Bound<double>{10, {}}, .letter_spacing_em = true};
  std::vector<doc::Span> spans = {
      {.text = "a", .size = Bound<double>{20, {}}, .letter_spacing = Bound<double>{0.1, {}}},
      {.text = "b", .letter_spacing = Bound<double>{0.1, {}}}};
  TextSpec s = spec_of(text_element(st, spans));
  EXPECT_DOUBLE_EQ(*s.spans[0].letter_spacing, 2.0);
  EXPECT_DOUBLE_EQ(*s.spans[1].letter_spacing, 1.0);
}

}  // namespace
}  // namespace pelm::text
