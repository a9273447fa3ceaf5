/*
 * Pins down, with small literal strings, how the segment functions clamp and floor an index, step
 * over graphemes and words, find paragraphs, fold newlines and convert to and from UTF-16 offsets.
 * The tests call the functions directly and share no state, so their order does not matter.
 * Expected positions are byte offsets unless a UTF-16 result is checked, so changing a literal
 * means recounting its encoded bytes.
 */
#include "text/edit/segment.h"

#include <gtest/gtest.h>

#include "text/edit/grapheme.h"

namespace pelm::text {
namespace {

TEST(Segment, IndicesAreClampedAndFloored) {
  std::string s = "aé😀";  // a(0) é(1..3) 😀(3..7)
  EXPECT_EQ(floor_char(s, 2), 1u);
  EXPECT_EQ(floor_char(s, 5), 3u);
  EXPECT_EQ(floor_char(s, 99), s.size());
  EXPECT_EQ(next_grapheme(s, 99), s.size());
  EXPECT_EQ(prev_grapheme(s, 0), 0u);
  EXPECT_EQ(next_grapheme(s, 2), 3u);  // from inside é: its start is 1, next boundary 3
  EXPECT_EQ(floor_grapheme(s, 99), s.size());
  // Byte 5 floors to 3, and the two characters before it take one UTF-16 unit each although they
  // fill three bytes.
  EXPECT_EQ(byte_to_utf16(s, 5), 2u);
}

TEST(Segment, GraphemeClustersFollowCurrentRules) {
  struct Case {
    const char* text;
    size_t first_end;
  } cases[] = {
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7x", 8},                 // flag: two regional indicators
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9", 8},  // three indicators: pair, then one
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!",
       18},                                      // family ZWJ
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD.", 8},  // thumbs up + skin tone
      {"\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7"
       "a",
       9},                // क्ष: consonant virama consonant
      {"e\xCC\x81x", 3},  // e + combining acute
      {"\r\nx", 2},
      {"#\xEF\xB8\x8F\xE2\x83\xA3", 7},              // keycap #️⃣
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8z", 9},  // Hangul L V T
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grapheme_end(c.text, 0), c.first_end) << c.text;
    EXPECT_EQ(next_grapheme(c.text, 0), c.first_end) << c.text;
  }
  std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
  EXPECT_EQ(prev_grapheme(flag, 8), 0u);
  // Byte 5 first floors to 4, the character boundary between the two indicators, and then to 0
  // because the pair forms one cluster.
  EXPECT_EQ(floor_grapheme(flag, 5), 0u);
}

TEST(Segment, WordSteps) {
  std::string hw = "hello, world";
  EXPECT_EQ(next_word_end(hw, 5), 12u);
  EXPECT_EQ(next_word_end(hw, 2), 5u);
  EXPECT_EQ(next_word_end("  ,,  ", 0), 6u);
  EXPECT_EQ(prev_word_start(hw, 12), 7u);
  // An index already on the start of a word steps to the word before it, so 7 gives 0.
  EXPECT_EQ(prev_word_start(hw, 7), 0u);
  EXPECT_EQ(prev_word_start("?! ...", 6), 0u);
  EXPECT_FALSE(is_wordlike("_"));
  EXPECT_FALSE(is_wordlike("\xF0\x9F\x98\x80"));
  // An underscore alone is not wordlike, yet between letters it joins them into one word; likewise
  // the point in 3.14 does not split the number.
  EXPECT_EQ(word_at("foo_bar x", 1), (ByteRange{0, 7}));
  EXPECT_EQ(word_at("pi 3.14", 4), (ByteRange{3, 7}));
}

TEST(Segment, WordAtAndParagraphs) {
  EXPECT_EQ(word_at("a  b", 2), (ByteRange{1, 3}));
  EXPECT_EQ(word_at("hi, you", 2), (ByteRange{2, 3}));
  EXPECT_EQ(word_at("hi you", 6), (ByteRange{3, 6}));  // paragraph end: last segment
  EXPECT_EQ(word_at("a\n\nb", 2), (ByteRange{2, 2}));  // empty paragraph
  std::string crlf = "ab\r\ncd";
  EXPECT_EQ(paragraph_at(crlf, 1), (ByteRange{0, 4}));
  EXPECT_EQ(paragraph_content(crlf, 1), (ByteRange{0, 2}));
  EXPECT_EQ(paragraph_content(crlf, 6), (ByteRange{4, 6}));
  EXPECT_EQ(paragraph_at(crlf, 6), (ByteRange{4, 6}));
  EXPECT_EQ(paragraph_content(crlf, 3), (ByteRange{3, 3}));  // between CR and LF
  EXPECT_EQ(paragraph_content("a\xE2\x80\xA8"
                              "b",
                              4),
            (ByteRange{0, 5}));  // U+2028 is no separator
}

TEST(Segment, NewlinesAndUtf16) {
  // The literal is split because "d" is a hex digit and would otherwise be read as part of the
  // escape. The vertical tab is not folded.
  EXPECT_EQ(normalize_newlines("a\r\nb\rc\xE2\x80\xA8"
                               "d\x0B"),
            "a\nb\nc\nd\x0B");
  std::string e = "\xF0\x9F\x98\x80";
  EXPECT_EQ(utf16_range_to_bytes(e, 1, 2), (ByteRange{0, 4}));
  EXPECT_EQ(utf16_range_to_bytes(e, 2, 0), (ByteRange{0, 4}));
  EXPECT_EQ(byte_to_utf16(e, 2), 0u);
  EXPECT_EQ(utf16_len(e + "a"), 3u);
  EXPECT_EQ(byte_range_to_utf16(e + "a", 5, 0), (std::pair<size_t, size_t>{3, 0}));
}

}  // namespace
}  // namespace pelm::text
