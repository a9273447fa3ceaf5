#include "text/edit/case_map.h"

#include <gtest/gtest.h>

#include "text/edit/segment.h"

namespace pelm::text {
namespace {

using doc::TextCase;
using Pairs = std::vector<std::pair<size_t, size_t>>;

TEST(CaseMap, LigatureExpandsUnderUpper) {
  std::string s = "\xEF\xAC\x81x";  // U+FB01 then x
  EXPECT_EQ(apply_case(s, TextCase::Upper), "FIX");
  CaseMap m = CaseMap::make(s, TextCase::Upper);
  EXPECT_EQ(m.pairs(), (Pairs{{0, 0}, {3, 2}, {4, 3}}));
  EXPECT_EQ(m.source_offset(1), 0u);
  EXPECT_EQ(m.display_offset(3), 2u);
  EXPECT_EQ(m.display_offset(1), 0u);  // inside the source character
  EXPECT_TRUE(CaseMap::make(s, TextCase::Lower).empty());
}

TEST(CaseMap, TitleKeepsLengthsAndOnlyRaisesWordStarts) {
  EXPECT_EQ(apply_case("hello world", TextCase::Title), "Hello World");
  EXPECT_TRUE(CaseMap::make("hello world", TextCase::Title).empty());
  EXPECT_EQ(apply_case("(hello", TextCase::Title), "(hello");
  EXPECT_EQ(apply_case("'hello", TextCase::Title), "'hello");
  EXPECT_EQ(apply_case("hELLO", TextCase::Title), "HELLO");
  EXPECT_EQ(apply_case("\xC3\x9F"
                       "a b",
                       TextCase::Title),
            "SSa B");
}

// Every display offset a map yields lies on a character boundary of the display text, also when a
// mapping changes the number of characters, and the two directions agree at character starts.
TEST(CaseMap, OffsetsStayOnCharacterBoundaries) {
  struct Case {
    const char* text;
    TextCase kase;
  } cases[] = {
      {"Stra\xC3\x9F"
       "e \xC3\x9F!",
       TextCase::Upper},                                    // ß → SS
      {"\xC4\xB0stanbul", TextCase::Lower},                 // İ → i̇ (two characters)
      {"\xC5\x89 x \xEF\xAC\x81", TextCase::Title},         // ŉ → ʼN
      {"a\xEF\xAC\x83z\xF0\x9F\x98\x80", TextCase::Upper},  // ﬃ → FFI, emoji kept
  };
  for (const auto& c : cases) {
    std::string src = c.text;
    std::string shown = apply_case(src, c.kase);
    CaseMap m = CaseMap::make(src, c.kase);
    ASSERT_FALSE(m.empty()) << src;
    EXPECT_EQ(m.pairs().back(), (std::pair<size_t, size_t>{src.size(), shown.size()}));
    for (size_t i = 0; i <= src.size(); ++i) {
      size_t d = m.display_offset(i);
      EXPECT_EQ(floor_char(shown, d), d) << src << " at " << i;
      if (floor_char(src, i) == i) {
        EXPECT_EQ(m.source_offset(d), i) << src << " at " << i;
      }
    }
    for (size_t d = 0; d <= shown.size(); ++d) {
      size_t s = m.source_offset(d);
      EXPECT_EQ(floor_char(src, s), s) << src << " display " << d;
    }
  }
  std::string st =
      "Stra\xC3\x9F"
      "e";
  CaseMap m = CaseMap::make(st, TextCase::Upper);
  EXPECT_EQ(m.display_offset(6), 6u);  // after "ß" → after "SS"
  EXPECT_EQ(m.display_offset(7), 7u);
  EXPECT_EQ(m.source_offset(5), 4u);  // between the two S
}

}  // namespace
}  // namespace pelm::text
