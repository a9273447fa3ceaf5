// The recursive-descent parser of design-system files, over the token list of `lex`: a cursor
// that never moves past the final `Kind::Eof`, dotted paths and name patterns, values, and the
// statements built from them. Most callers want `parse` or `parse_recovering` (doc/ds/parse.h);
// this is the layer below, for tools that read the grammar one piece at a time.
//
//   Parser p(lex("a: { x: 1, y: [2, 3] }").tokens);
//   auto st = p.statement();   // Statement::Token named "a" holding an Ast::Record
//
// A failure carries one `DsError`, or nothing when parsing stopped at a `Kind::Invalid` token,
// whose stretch the lexer has already reported. Some errors are only recorded in
// `Parser::errors` while parsing goes on (a missing comma between call arguments, a bad entry
// inside `unset { ... }`).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/ds/ast.h"
#include "doc/ds/lexer.h"
#include "doc/ds/statement.h"

namespace pelm::doc::ds {

// How deeply values may nest inside one another; the value of a statement is the first level.
inline constexpr size_t MAX_NESTING = 32;

// A failed parse: the error, or nothing when the failure sits on an already reported token.
struct ParseFail {
  std::optional<DsError> error;
};

template <class T>
using ParseResult = std::expected<T, ParseFail>;

struct Parser {
  std::vector<Tok> tokens;      // from `lex`, ending with Kind::Eof
  std::vector<DsError> errors;  // recorded while parsing goes on
  size_t pos = 0;               // index of the current token
  size_t nesting = 0;           // number of `value` calls open

  // `tokens` must end with a Kind::Eof token, as `lex` makes them; an empty list gets one.
  explicit Parser(std::vector<Tok> tokens);

  // The current token (the last one once `pos` is past the end).
  const Tok& peek() const;
  // The token `ahead` places after the current one, clamped to the last.
  const Tok& peek_at(size_t ahead) const;
  // Returns the current token and moves on, never past Kind::Eof.
  const Tok& bump();
  // Consumes a ")" and returns true; else consumes nothing.
  bool eat();
  // The current Kind::Ident's text or Kind::Number's text (without percent), consumed.
  std::optional<std::string> segment();
  // A dotted path such as "color.brand.500"; `what` names it in the error
  // ("expected <what>, got <token>").
  ParseResult<std::string> path(std::string_view what);
  // A dotted name, optionally ending in ".*".
  ParseResult<std::string> pattern();
  // One value: a colour, number, string, word, record, list or call.
  ParseResult<Ast> value();
  // A record; the current token must be "{".
  ParseResult<Ast> record();
  // One statement; leaves `pos` on the first token after it.
  ParseResult<Statement> statement();
  // The entries of unset { ... }; the current token must be "unset" and the next "{".
  ParseResult<Statement> unset();

 private:
  // At the head of each entry of a braced block: skips one optional ",", then consumes a "}"
  // and returns true, or returns false.
  bool block_closes();
  ParseResult<Ast> value_inner();
  ParseResult<Ast> list();
  ParseResult<Ast> call();
  ParseResult<Statement> patterns_statement();
  ParseResult<Statement> file_statement();
  ParseResult<Statement> modes_statement();
  ParseResult<Statement> active_statement();
  ParseResult<Statement> path_statement();
  ParseResult<Statement> stop_block(std::string name, Ast value);
  ParseResult<Statement> moded_block(std::string name);
};

}  // namespace pelm::doc::ds
