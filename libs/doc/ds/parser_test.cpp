/*
 * Checks the value grammar and the cursor below it. Most tests wrap a value as "v: ..." and go
 * through `parse_statements`, so lexing, parsing and error merging are covered together; the path
 * and cursor tests build a `Parser` straight from `lex` output to see where it stops. Errors are
 * compared as full text with their line, so a change of wording has to be made here as well.
 */
#include "doc/ds/parser.h"

#include <gtest/gtest.h>

#include "doc/ds/parse.h"
#include "doc/ds/test_support.h"

namespace pelm::doc::ds {
namespace {

using testing::Strings;
using testing::texts;

// The value of "v: <text>", which must parse without errors.
Ast value_of(const std::string& text) {
  ParsedStatements ps = parse_statements("v: " + text);
  EXPECT_EQ(texts(ps.errors), Strings{}) << text;
  // A failed parse has already been reported above; returning an empty `Ast` avoids indexing a
  // missing statement.
  if (ps.statements.size() != 1) return {};
  auto* t = ps.statements[0].second.get_if<Statement::Token>();
  return t ? t->value : Ast{};
}

Ast num(double v, bool percent = false) {
  return Ast::Number{v, percent};
}
Ast word(const char* w) {
  return Ast::Word{w};
}

TEST(DsParser, Values) {
  // Each digit of the short form is doubled, and alpha is 0xFF when it is not given.
  EXPECT_EQ(value_of("#abc"), Ast(Ast::Color{{0xAA, 0xBB, 0xCC, 0xFF}}));
  EXPECT_EQ(value_of("50%"), num(50, true));
  EXPECT_EQ(value_of("\"serif\""), Ast(Ast::Str{"serif"}));
  EXPECT_EQ(value_of("$spacing.md"), word("$spacing.md"));
  EXPECT_EQ(value_of("spacing.1.5"), word("spacing.1.5"));
  EXPECT_EQ(value_of("[]"), Ast(Ast::List{}));
  EXPECT_EQ(value_of("[1, 2,]"), Ast(Ast::List{{num(1), num(2)}}));
  EXPECT_EQ(value_of("{ a: 1, a: 2 }"), Ast(Ast::Record{{{"a", num(2)}}}));
  // The repeated `b` takes the new value but keeps its first position, ahead of `a`.
  EXPECT_EQ(value_of("{ b: 1, a: 2, b: 3 }"), Ast(Ast::Record{{{"b", num(3)}, {"a", num(2)}}}));
  // Covers a quoted key, a missing comma between fields, and dotted keys with numeric parts.
  EXPECT_EQ(value_of("{ \"x y\": 1 2.a: 2, a.b.1.5: 3 }"),
            Ast(Ast::Record{{{"x y", num(1)}, {"2.a", num(2)}, {"a.b.1.5", num(3)}}}));
  EXPECT_EQ(value_of("f(x: 1, 2,)"),
            Ast(Ast::Call{"f", {{"x", num(1)}, {std::nullopt, num(2)}}, 1}));
  EXPECT_EQ(value_of("f()"), Ast(Ast::Call{"f", {}, 1}));
  EXPECT_EQ(value_of("f(\n\n g(1))"),
            Ast(Ast::Call{"f", {{std::nullopt, Ast::Call{"g", {{std::nullopt, num(1)}}, 3}}}, 1}));
}

TEST(DsParser, PathStopsBeforeADotWithoutSegment) {
  Parser p(lex("a.:").tokens);
  EXPECT_EQ(p.path("a value"), "a");
  EXPECT_TRUE(p.peek().kind.is<Kind::Dot>());
  // A percentage cannot be a path segment, so the path ends before the dot.
  Parser q(lex("a.50%").tokens);
  EXPECT_EQ(q.path("a value"), "a");
  Parser r(lex("color.debug.*").tokens);
  EXPECT_EQ(r.pattern(), "color.debug.*");
  EXPECT_TRUE(r.peek().kind.is<Kind::Eof>());
}

TEST(DsParser, CursorNeverPassesEof) {
  Parser p(lex("a").tokens);
  EXPECT_TRUE(p.bump().kind.is<Kind::Ident>());
  EXPECT_TRUE(p.bump().kind.is<Kind::Eof>());
  EXPECT_TRUE(p.bump().kind.is<Kind::Eof>());
  // The list is one identifier and Eof; only the first `bump` moved the cursor, and the later two
  // returned Eof in place.
  EXPECT_EQ(p.pos, 1u);
  EXPECT_TRUE(p.peek_at(5).kind.is<Kind::Eof>());
  EXPECT_FALSE(p.eat());
  Parser empty({});
  EXPECT_TRUE(empty.peek().kind.is<Kind::Eof>());
}

TEST(DsParser, NestingLimit) {
  // Builds depth - 1 lists around a number, which is itself a level: `nested(32)` is 31 lists plus
  // the number, exactly at the limit.
  auto nested = [](int depth) {
    return std::string(depth - 1, '[') + "1" + std::string(depth - 1, ']');
  };
  ParsedStatements ok = parse_statements("v: " + nested(32));
  EXPECT_TRUE(ok.errors.empty());
  EXPECT_EQ(ok.statements.size(), 1u);
  ParsedStatements deep = parse_statements("v: " + nested(33));
  EXPECT_EQ(texts(deep.errors), Strings{"line 1: values nest deeper than 32"});
  EXPECT_TRUE(deep.statements.empty());
  // Records and calls count the same way, and a huge depth fails just as cleanly.
  ParsedStatements huge = parse_statements("v: " + std::string(100000, '[') + "\nw: 1");
  // The failure at level 33 passes up through the open lists without any of them adding an error
  // of its own, so one message remains.
  EXPECT_EQ(texts(huge.errors), Strings{"line 1: values nest deeper than 32"});
  std::string calls = "v: ";
  // None of the 40 calls is closed, yet the depth error comes first, since the 33rd is refused
  // before the parser reaches the end of the text.
  for (int i = 0; i < 40; ++i) calls += "f(";
  EXPECT_EQ(texts(parse_statements(calls).errors), Strings{"line 1: values nest deeper than 32"});
}

TEST(DsParser, ValueErrors) {
  struct Case {
    const char* src;
    Strings errors;
  };
  const Case cases[] = {
      {"v: [,]", {"line 1: expected value, got comma \",\""}},
      {"v: [1 2]", {"line 1: expected ',' or ']' in list, got integer \"2\""}},
      {"v: [1,\n\n", {"line 3: expected value, got end of file"}},
      {"v: [1\n\n", {"line 1: expected closing ']'"}},
      {"v: f(1,\n", {"line 1: expected closing ')'"}},
      {"v:\n f(1\n", {"line 2: expected closing ')'"}},
      {"v: { 1.5: x }", {"line 1: expected a field name or '}', got decimal \"1.5\""}},
      {"v: { 50%: x }", {"line 1: expected a field name or '}', got decimal \"50%\""}},
      {"v: { a 1 }", {"line 1: expected ':' after field 'a', got integer \"1\""}},
      {"v: {\n a: 1\n", {"line 1: expected closing '}'"}},
      {"v: { a.b\n", {"line 1: expected closing '}'"}},
      {"v: :", {"line 1: expected value, got colon \":\""}},
      {"v:", {"line 1: expected value, got end of file"}},
      {"v: f(a b)", {"line 1: expected ',' between arguments"}},
      // At an invalid token only the lexer reports.
      {"v: [#12]", {"line 1: hex color must be 3, 4, 6, or 8 hex digits (got 2)"}},
      {"v: f(1 =)", {"line 1: unexpected character \"=\""}},
      {"v: { a: 1, = }", {"line 1: unexpected character \"=\""}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(parse_statements(c.src).errors), c.errors) << c.src;
}

TEST(DsParser, MissingCommaBetweenArgumentsIsRecordedAndParsingGoesOn) {
  // `value_of` cannot be used here because it demands an empty error list. No colon follows `a` or
  // `b`, so both become unnamed arguments, and the statement is kept alongside its error.
  ParsedStatements ps = parse_statements("v: f(a b)");
  ASSERT_EQ(ps.statements.size(), 1u);
  auto* t = ps.statements[0].second.get_if<Statement::Token>();
  EXPECT_EQ(t->value,
            Ast(Ast::Call{"f", {{std::nullopt, word("a")}, {std::nullopt, word("b")}}, 1}));
  EXPECT_EQ(texts(ps.errors), Strings{"line 1: expected ',' between arguments"});
}

}  // namespace
}  // namespace pelm::doc::ds
