/*
 * Checks how parse_statements() splits a text into statements, which errors it reports and how
 * much survives a failure. Each result pairs a statement with the line it starts on, next to a
 * list of errors. Valid texts go through ok(), which also demands an empty error list, and the
 * expected statements are built by hand with the small value helpers. The error tests are tables
 * that compare the complete messages together with what still parsed, so an extra message or a
 * lost statement fails them too.
 */
#include <gtest/gtest.h>

#include "doc/ds/parse.h"
#include "doc/ds/test_support.h"

namespace pelm::doc::ds {
namespace {

using testing::Strings;
using testing::texts;

// Drops the line numbers, so that expected lists can be written as plain statements.
std::vector<Statement> statements(const ParsedStatements& ps) {
  std::vector<Statement> out;
  for (const auto& [line, st] : ps.statements) out.push_back(st);
  return out;
}

// The statements of a text that must parse without errors.
std::vector<Statement> ok(const std::string& src) {
  // EXPECT is used because gtest's ASSERT macros return without a value, which a function with a
  // result does not allow.
  ParsedStatements ps = parse_statements(src);
  EXPECT_EQ(texts(ps.errors), Strings{}) << src;
  return statements(ps);
}

Ast num(double v) {
  return Ast::Number{v, false};
}
Ast word(const char* w) {
  return Ast::Word{w};
}
// The fourth channel is fixed at 255, the value expected for six-digit hex colors.
Ast color(uint8_t r, uint8_t g, uint8_t b) {
  return Ast::Color{{r, g, b, 255}};
}

TEST(DsStatement, Forms) {
  EXPECT_EQ(ok("ds:v1"), (std::vector<Statement>{Statement::Token{"ds", word("v1"), {}}}));
  EXPECT_EQ(ok(""), (std::vector<Statement>{}));
  EXPECT_EQ(ok("  // only a comment\n/* and a block */\n"), (std::vector<Statement>{}));
  EXPECT_EQ(ok("a: #FFFFFF { hover: #EEEEEE, 500: #DDDDDD }"),
            (std::vector<Statement>{Statement::Token{
                "a",
                color(255, 255, 255),
                {{"hover", color(0xEE, 0xEE, 0xEE)}, {"500", color(0xDD, 0xDD, 0xDD)}}}}));
  // Stops are not merged: both "sm" entries stay, in written order. The quoted key "x" ends up as
  // the same text a bare one would.
  EXPECT_EQ(
      ok("a: number(4) { sm: 2, \"x\": 3, sm: 4 }"),
      (std::vector<Statement>{Statement::Token{"a",
                                               Ast::Call{"number", {{std::nullopt, num(4)}}, 1},
                                               {{"sm", num(2)}, {"x", num(3)}, {"sm", num(4)}}}}));
  EXPECT_EQ(ok("color.text { light: #111111, dark: #EEEEEE }"),
            (std::vector<Statement>{Statement::Moded{
                "color.text",
                {{{"light"}, color(0x11, 0x11, 0x11)}, {{"dark"}, color(0xEE, 0xEE, 0xEE)}}}}));
  // A key without a colon joins the next one, so this is a single branch with two keys.
  EXPECT_EQ(ok("x { light, compact: 4 }"),
            (std::vector<Statement>{Statement::Moded{"x", {{{"light", "compact"}, num(4)}}}}));
  // The second theme replaces the values but keeps the first position, and its name is listed as
  // redeclared. No comma is needed before density, and its empty list is valid.
  EXPECT_EQ(
      ok("modes { theme: [light, dark], theme: [dim] density: [] }"),
      (std::vector<Statement>{Statement::Modes{{{"theme", {"dim"}}, {"density", {}}}, {"theme"}}}));
  EXPECT_EQ(ok("hide: color.debug.*, spacing.x\npin: a"),
            (std::vector<Statement>{Statement::Hide{{"color.debug.*", "spacing.x"}},
                                    Statement::Pin{{"a"}}}));
  // A number counts as a path segment, and the missing comma behind the 3 does not matter.
  EXPECT_EQ(ok("unset { a.b, *.hover, 3 *.theme.dark }"),
            (std::vector<Statement>{Statement::Unset{{"a.b", "*.hover", "3", "*.theme.dark"}}}));
  EXPECT_EQ(ok("file(\"base.ds\")"), (std::vector<Statement>{Statement::File{"base.ds"}}));
  // Followed by a colon, these two keywords are ordinary token names.
  EXPECT_EQ(ok("file: 1\nunset: 2"),
            (std::vector<Statement>{Statement::Token{"file", num(1), {}},
                                    Statement::Token{"unset", num(2), {}}}));
  EXPECT_EQ(
      ok("active { brand: acme, modes: { theme: dark } brand: b.c }"),
      (std::vector<Statement>{Statement::Active{{{"brand", word("acme")},
                                                 {"modes", Ast::Record{{{"theme", word("dark")}}}},
                                                 {"brand", word("b.c")}}}}));
}

TEST(DsStatement, StatementsNeedNoLineBreaksAndMaySpanLines) {
  ParsedStatements ps = parse_statements("a: 1 b: 2\nc: [1,\n2]\nd: 4");
  EXPECT_TRUE(ps.errors.empty());
  ASSERT_EQ(ps.statements.size(), 4u);
  EXPECT_EQ(ps.statements[0].first, 1u);
  EXPECT_EQ(ps.statements[1].first, 1u);
  EXPECT_EQ(ps.statements[2].first, 2u);
  EXPECT_EQ(ps.statements[3].first, 4u);
  EXPECT_EQ(ps.statements[2].second,
            Statement(Statement::Token{"c", Ast::List{{num(1), num(2)}}, {}}));
}

TEST(DsStatement, Errors) {
  struct Case {
    const char* src;
    Strings errors;
    size_t statements;  // how many still parse
  };
  const Case cases[] = {
      {"a: [1, 2] { x: 1 }", {"line 1: expected statement, got lbrace \"{\""}, 1},
      {"a: { y: 1 } { x: 1 }", {"line 1: expected statement, got lbrace \"{\""}, 1},
      {"modes { theme: [light,] }", {"line 1: expected a mode value, got rbracket \"]\""}, 0},
      {"modes: { }", {"line 1: expected '{' after 'modes', got colon \":\""}, 0},
      {"modes { theme: [1, 2] }", {"line 1: expected a mode value, got integer \"1\""}, 0},
      {"modes { 1: [a] }", {"line 1: expected a mode axis name or '}', got integer \"1\""}, 0},
      {"modes { theme [a] }",
       {"line 1: expected ':' after mode axis 'theme', got lbracket \"[\""},
       0},
      {"modes { theme: a }", {"line 1: expected '[' after 'theme:', got identifier \"a\""}, 0},
      {"modes { theme: [a b] }",
       {"line 1: expected ',' or ']' in mode values, got identifier \"b\""},
       0},
      {"modes {\n theme: [a,\n", {"line 2: expected closing ']'"}, 0},
      {"modes {\n theme: [a]\n", {"line 1: expected closing '}'"}, 0},
      {"hide color.x", {"line 1: expected ':' after 'hide', got identifier \"color\""}, 0},
      {"hide: a,", {"line 1: expected a name pattern, got end of file"}, 0},
      {"pin.x: 1", {"line 1: expected ':' after 'pin', got dot \".\""}, 0},
      {"unset { a", {"line 1: expected closing '}'"}, 0},
      {"file(base)", {"line 1: expected a quoted path in file(...), got identifier \"base\""}, 0},
      {"file(\"a\" \"b\")", {"line 1: expected ')' after file path, got string \"b\""}, 0},
      {"active { mode: x }",
       {"line 1: unknown active field \"mode\" (expected 'brand' or 'modes')"},
       0},
      {"active: { }", {"line 1: expected '{' after 'active', got colon \":\""}, 0},
      {"active { 1: x }", {"line 1: expected an active field or '}', got integer \"1\""}, 0},
      {"active { brand acme }", {"line 1: expected ':' after 'brand', got identifier \"acme\""}, 0},
      {"active { brand: \"acme\" }", {"line 1: expected a brand name, got string \"acme\""}, 0},
      {"active { modes: dark }", {"line 1: expected '{' after 'modes:'"}, 0},
      {"active {\n brand: a\n", {"line 1: expected closing '}'"}, 0},
      {"a { x: 1", {"line 1: expected closing '}'"}, 0},
      {"a { x 1 }", {"line 1: expected ':' after mode key, got integer \"1\""}, 0},
      {"a { 50%: 1 }", {"line 1: expected a mode key, got decimal \"50%\""}, 0},
      {"a: 1 { b 2 }", {"line 1: expected ':' after stop key 'b', got integer \"2\""}, 0},
      {"a: 1 { b.c: 2 }", {"line 1: expected ':' after stop key 'b', got dot \".\""}, 0},
      {"a: 1 { [: 2 }", {"line 1: expected a stop key or '}', got lbracket \"[\""}, 0},
      {"a: 1 {\n b: 2", {"line 1: expected closing '}'"}, 0},
      {"a 1", {"line 1: expected ':' or '{' after 'a'"}, 0},
      {"1: x", {"line 1: expected statement, got integer \"1\""}, 0},
      {"\"a\": x", {"line 1: expected statement, got string \"a\""}, 0},
      {"a.b.: x", {"line 1: expected ':' or '{' after 'a.b'"}, 0},
  };
  for (const Case& c : cases) {
    ParsedStatements ps = parse_statements(c.src);
    EXPECT_EQ(texts(ps.errors), c.errors) << c.src;
    EXPECT_EQ(ps.statements.size(), c.statements) << c.src;
  }
}

// An unset block with nothing valid in it still yields a statement, just with no paths.
TEST(DsStatement, BadUnsetEntriesAreRecordedAndTheGoodOnesKept) {
  ParsedStatements ps = parse_statements("unset { \"x\" }");
  EXPECT_EQ(texts(ps.errors), Strings{"line 1: expected dotted path inside 'unset { ... }'"});
  EXPECT_EQ(statements(ps), (std::vector<Statement>{Statement::Unset{}}));

  ps = parse_statements("unset {\n a, *, 50%\n *.x, #fff, = b.c }");
  EXPECT_EQ(texts(ps.errors), (Strings{"line 2: expected dotted path inside 'unset { ... }'",
                                       "line 2: expected dotted path inside 'unset { ... }'",
                                       "line 3: unexpected character \"=\"",
                                       "line 3: expected dotted path inside 'unset { ... }'"}));
  EXPECT_EQ(statements(ps), (std::vector<Statement>{Statement::Unset{{"a", "*.x", "b.c"}}}));
}

// After a failure, parsing goes on at the next line that starts outside brackets. In "a: #12 b:
// 1\nc: 1" the b is skipped because it shares the failing line, and in the second row b starts a
// line but is still inside the braces of a. Statements finished before the failure stay, as "a"
// does in the last row, where parsing also recovers once and then fails again.
TEST(DsStatement, RecoveryResumesAtTheNextLineStartOutsideBrackets) {
  struct Case {
    const char* src;
    Strings errors;
    Strings names;  // the token names that still parse, in order
  };
  const Case cases[] = {
      {"a: ,\nb: 2", {"line 1: expected value, got comma \",\""}, {"b"}},
      {"a { x: ,\nb: 1 }\nc: 2", {"line 1: expected value, got comma \",\""}, {"c"}},
      // A value may continue on the next line, so "a:" swallows "b" there.
      {"a:\nb: 2\nc: 3", {"line 2: expected statement, got colon \":\""}, {"a", "c"}},
      // An unclosed bracket keeps the depth above 0: nothing after the failure parses.
      {"a: [1,\nb: 2\nc: 3", {"line 2: expected ',' or ']' in list, got colon \":\""}, {}},
      {"x: 1\n}\ny: 2", {"line 2: expected statement, got rbrace \"}\""}, {"x", "y"}},
      // A closing bracket at a line start is no place to resume.
      {"a: {\n b: ,\n}\nc: 1", {"line 2: expected value, got comma \",\""}, {"c"}},
      {"a: #12 b: 1\nc: 1", {"line 1: hex color must be 3, 4, 6, or 8 hex digits (got 2)"}, {"c"}},
      {"a: 1 b 2\nc: 3 d: ,",
       {"line 1: expected ':' or '{' after 'b'", "line 2: expected value, got comma \",\""},
       {"a", "c"}},
  };
  for (const Case& c : cases) {
    ParsedStatements ps = parse_statements(c.src);
    EXPECT_EQ(texts(ps.errors), c.errors) << c.src;
    Strings names;
    // Only tokens have their names collected here, so another kind of statement would go unnoticed
    // by this check.
    for (const auto& [line, st] : ps.statements)
      if (auto* t = st.get_if<Statement::Token>()) names.push_back(t->name);
    EXPECT_EQ(names, c.names) << c.src;
  }
}

TEST(DsStatement, ErrorsAreSortedByLineLexicalFirst) {
  // A lexical error on line 3, grammar errors on lines 1 and 3.
  ParsedStatements ps = parse_statements("a: ,\nb: 1\nc: [1 2] = \n");
  EXPECT_EQ(texts(ps.errors), (Strings{"line 1: expected value, got comma \",\"",
                                       "line 3: unexpected character \"=\"",
                                       "line 3: expected ',' or ']' in list, got integer \"2\""}));
}

}  // namespace
}  // namespace pelm::doc::ds
