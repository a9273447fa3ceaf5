/*
 * Pins down the lexer's contract by running `lex` on short source texts and comparing the tokens
 * and errors it returns. A table covers most of the grammar through printed tokens, where `toks`
 * turns the token list into strings and `texts` does the same for errors. Separate tests then look
 * at what that printed form leaves out: number payloads, byte spans, nesting depth and the
 * first-on-line flag. `hex_color` is checked directly, without going through `lex`.
 */
#include "doc/ds/lexer.h"

#include <gtest/gtest.h>

#include "doc/ds/test_support.h"

namespace pelm::doc::ds {
namespace {

// Every token but the final Eof, as "<describe>@<line>".
std::vector<std::string> toks(const Lexed& l) {
  std::vector<std::string> out;
  // Writing the bound as `i + 1 < size` keeps an empty token list from wrapping around, as `size -
  // 1` would on an unsigned type.
  for (size_t i = 0; i + 1 < l.tokens.size(); ++i)
    out.push_back(describe(l.tokens[i].kind) + "@" + std::to_string(l.tokens[i].line));
  return out;
}

using testing::Strings;
using testing::texts;

// Each case lists the exact tokens and errors for one source, so an extra or missing error fails
// it as surely as a wrong token.
TEST(DsLexer, Table) {
  struct Case {
    std::string src;
    Strings tokens;
    Strings errors;
  };
  const Case cases[] = {
      {"a-b", {"identifier \"a-b\"@1"}, {}},
      {"$type $default font-family text_2",
       {"identifier \"$type\"@1", "identifier \"$default\"@1", "identifier \"font-family\"@1",
        "identifier \"text_2\"@1"},
       {}},
      {"-x", {"invalid token@1"}, {"line 1: identifier cannot start with \"-\""}},
      {"-", {"invalid token@1"}, {"line 1: unexpected character \"-\""}},
      {"5-3", {"invalid token@1"}, {"line 1: unexpected character \"5-3\""}},
      {"--5", {"invalid token@1"}, {"line 1: unexpected character \"--5\""}},
      {"+5", {"integer \"+5\"@1"}, {}},
      {"+x", {"invalid token@1", "identifier \"x\"@1"}, {"line 1: unexpected character \"+\""}},
      {"+2xl 3d 1_000",
       {"identifier \"2xl\"@1", "identifier \"3d\"@1", "identifier \"1_000\"@1"},
       {}},
      {"50% 007 -1.25", {"decimal \"50%\"@1", "integer \"007\"@1", "decimal \"-1.25\"@1"}, {}},
      {"1e3 1.5e3", {"identifier \"1e3\"@1", "decimal \"1.5\"@1", "identifier \"e3\"@1"}, {}},
      {"1. .5 1.5.3",
       {"integer \"1\"@1", "dot \".\"@1", "dot \".\"@1", "integer \"5\"@1", "decimal \"1.5\"@1",
        "dot \".\"@1", "integer \"3\"@1"},
       {}},
      {"\"a\\b\"", {"string \"a\\b\"@1"}, {}},
      {"\"open\nx", {"invalid token@1", "identifier \"x\"@2"}, {"line 1: unterminated string"}},
      {"\"open", {"invalid token@1"}, {"line 1: unterminated string"}},
      {"#ABC #aabbccdd", {"hexColor \"#AABBCC\"@1", "hexColor \"#AABBCCDD\"@1"}, {}},
      {"#12345g",
       {"invalid token@1", "identifier \"g\"@1"},
       {"line 1: hex color must be 3, 4, 6, or 8 hex digits (got 5)"}},
      {"# x",
       {"invalid token@1", "identifier \"x\"@1"},
       {"line 1: hex color must be 3, 4, 6, or 8 hex digits (got 0)"}},
      {"a /* one\ntwo */ b // c\nd",
       {"identifier \"a\"@1", "identifier \"b\"@2", "identifier \"d\"@3"},
       {}},
      {"/*/ x */ y", {"identifier \"y\"@1"}, {}},
      {"a\n/* never\nclosed", {"identifier \"a\"@1"}, {"line 2: unterminated block comment"}},
      {"a / b",
       {"identifier \"a\"@1", "invalid token@1", "identifier \"b\"@1"},
       {"line 1: unexpected character \"/\""}},
      {"\xC3\xA9 = x",
       {"invalid token@1", "invalid token@1", "identifier \"x\"@1"},
       {"line 1: unexpected character \"\xC3\xA9\"", "line 1: unexpected character \"=\""}},
      {"\xFF\xC3(",
       {"invalid token@1", "invalid token@1", "lparen \"(\"@1"},
       {"line 1: unexpected character \"\xEF\xBF\xBD\"",
        "line 1: unexpected character \"\xEF\xBF\xBD\""}},
      {"\"caf\xE9\" \"caf\xC3\xA9\" /* \xFF */",
       {"invalid token@1", "string \"caf\xC3\xA9\"@1"},
       {"line 1: invalid UTF-8 in string"}},
      {": , . * { } [ ] ( )",
       {"colon \":\"@1", "comma \",\"@1", "dot \".\"@1", "star \"*\"@1", "lbrace \"{\"@1",
        "rbrace \"}\"@1", "lbracket \"[\"@1", "rbracket \"]\"@1", "lparen \"(\"@1",
        "rparen \")\"@1"},
       {}},
      {"a\r\nb\r\n", {"identifier \"a\"@1", "identifier \"b\"@2"}, {}},
  };
  // The source is printed with a failure to tell which case broke, and the remaining cases still
  // run.
  for (const Case& c : cases) {
    Lexed l = lex(c.src);
    EXPECT_EQ(toks(l), c.tokens) << c.src;
    EXPECT_EQ(texts(l.errors), c.errors) << c.src;
    // `toks` drops the last token unseen, so this is what proves that the dropped token was the
    // Eof.
    EXPECT_TRUE(l.tokens.back().kind.is<Kind::Eof>());
  }
}

TEST(DsLexer, EmptyTextIsOneEofOnLineOne) {
  Lexed l = lex("");
  ASSERT_EQ(l.tokens.size(), 1u);
  EXPECT_EQ(l.tokens[0], (Tok{Kind::Eof{}, 1, 0, 0, 0, true}));
  EXPECT_TRUE(l.errors.empty());
}

// A percentage keeps the number as written, 50 and not 0.5, and does not count as an integer. The
// text keeps its sign and leading zeros, as in `007` with value 7.
TEST(DsLexer, NumberPayload) {
  Lexed l = lex("50% 007 +2.5");
  auto* pct = l.tokens[0].kind.get_if<Kind::Number>();
  ASSERT_TRUE(pct);
  EXPECT_EQ(*pct, (Kind::Number{"50%", 50, true, false}));
  EXPECT_EQ(*l.tokens[1].kind.get_if<Kind::Number>(), (Kind::Number{"007", 7, false, true}));
  EXPECT_EQ(*l.tokens[2].kind.get_if<Kind::Number>(), (Kind::Number{"+2.5", 2.5, false, false}));
}

TEST(DsLexer, NumbersOutOfRange) {
  // A one followed by 320 zeros is 1e320, beyond the largest double of about 1.8e308.
  std::string big = "1" + std::string(320, '0');
  Lexed l = lex("x " + big);
  // This must stop the test on failure, because the next line indexes the first error.
  ASSERT_EQ(l.errors.size(), 1u);
  EXPECT_EQ(l.errors[0].message, "number `" + big + "` is out of range");
  EXPECT_TRUE(l.tokens[1].kind.is<Kind::Invalid>());
  // Too small is not an error: it reads as the nearest double, zero.
  Lexed tiny = lex("0." + std::string(400, '0') + "1");
  EXPECT_TRUE(tiny.errors.empty());
  EXPECT_EQ(tiny.tokens[0].kind.get_if<Kind::Number>()->value, 0.0);
}

TEST(DsLexer, SpansDepthAndFirstOnLine) {
  Lexed l = lex("a: { b: [1, (2)] }\n  c\n+2xl ]");
  struct Want {
    size_t start, end, depth, line;
    bool first;
  };
  const Want want[] = {
      {0, 1, 0, 1, true},     // a
      {1, 2, 0, 1, false},    // :
      {3, 4, 0, 1, false},    // {
      {5, 6, 1, 1, false},    // b
      {6, 7, 1, 1, false},    // :
      {8, 9, 1, 1, false},    // [
      {9, 10, 2, 1, false},   // 1
      {10, 11, 2, 1, false},  // ,
      {12, 13, 2, 1, false},  // (
      {13, 14, 3, 1, false},  // 2
      {14, 15, 2, 1, false},  // )
      {15, 16, 1, 1, false},  // ]
      {17, 18, 0, 1, false},  // }
      {21, 22, 0, 2, true},   // c
      {24, 27, 0, 3, true},   // 2xl, the "+" left out of its span
      {28, 29, 0, 3, false},  // ] never goes below depth 0
      {29, 29, 0, 3, true},   // Eof
  };
  // The loop indexes both lists by the same position, so a difference in length has to end the
  // test here.
  ASSERT_EQ(l.tokens.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const Tok& t = l.tokens[i];
    EXPECT_EQ(t.start, want[i].start) << i;
    EXPECT_EQ(t.end, want[i].end) << i;
    EXPECT_EQ(t.depth, want[i].depth) << i;
    EXPECT_EQ(t.line, want[i].line) << i;
    EXPECT_EQ(t.first_on_line, want[i].first) << i;
  }
}

TEST(DsLexer, InvalidTokensCoverTheirText) {
  Lexed l = lex("\"ab\ncd");
  EXPECT_EQ(l.tokens[0].start, 0u);
  EXPECT_EQ(l.tokens[0].end, 3u);  // up to, not including, the line feed
  // The invalid color covers `#` and its five digits, bytes 0 to 6. The `g` is left to become the
  // next token.
  Lexed h = lex("#12345g");
  EXPECT_EQ(h.tokens[0].end, 6u);
  Lexed p = lex("+5-3");
  EXPECT_EQ(p.tokens[0].start, 0u);
  EXPECT_EQ(p.tokens[0].end, 4u);
  EXPECT_EQ(p.errors[0].message, "unexpected character \"+5-3\"");
}

// Short forms double each digit, so `abc` reads as `aabbcc`, and a missing alpha becomes 0xFF.
TEST(DsLexer, HexColor) {
  EXPECT_EQ(hex_color("abc"), (doc::Color{0xAA, 0xBB, 0xCC, 0xFF}));
  EXPECT_EQ(hex_color("ABC"), hex_color("aabbcc"));
  EXPECT_EQ(hex_color("abcd"), (doc::Color{0xAA, 0xBB, 0xCC, 0xDD}));
  EXPECT_EQ(hex_color("11223344"), (doc::Color{0x11, 0x22, 0x33, 0x44}));
  // The last two have an accepted length, three and six characters, and fail only because of a
  // character that is not a hex digit.
  for (const char* bad : {"", "1", "12", "12345", "1234567", "123456789", "ggg", "12 456"})
    EXPECT_FALSE(hex_color(bad)) << bad;
}

}  // namespace
}  // namespace pelm::doc::ds
