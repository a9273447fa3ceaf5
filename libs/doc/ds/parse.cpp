/*
 * Turns source text into a design system by lexing it, parsing statements with recovery and
 * lowering them through a `Builder`. `parse_recovering` returns the system together with the
 * errors, while `parse` gives up the system as soon as there is one error.
 */
#include "doc/ds/parse.h"

#include <algorithm>

#include "doc/ds/lower.h"
#include "doc/ds/parser.h"

namespace pelm::doc::ds {
namespace {

// Where parsing resumes after a failed statement: a token that starts a line outside every
// bracket and does not close one.
bool resumes_here(const Tok& t) {
  return t.first_on_line && t.depth == 0 && !t.kind.is<Kind::RBrace>() &&
         !t.kind.is<Kind::RBracket>() && !t.kind.is<Kind::RParen>();
}

}  // namespace

ParsedStatements parse_statements(std::string_view src) {
  Lexed lexed = lex(src);
  Parser p(std::move(lexed.tokens));
  ParsedStatements out;
  while (!p.peek().kind.is<Kind::Eof>()) {
    // Read before `statement()` consumes tokens, so the row gets the line where its statement
    // starts.
    size_t line = p.peek().line;
    auto st = p.statement();
    if (st) {
      out.statements.emplace_back(line, std::move(*st));
      continue;
    }
    if (st.error().error) p.errors.push_back(std::move(*st.error().error));
    // Guarantees progress: a failure that consumed nothing, at a token where parsing may resume,
    // would otherwise repeat forever.
    p.bump();
    while (!p.peek().kind.is<Kind::Eof>() && !resumes_here(p.peek())) p.bump();
  }
  out.errors = std::move(lexed.errors);
  out.errors.insert(out.errors.end(), std::make_move_iterator(p.errors.begin()),
                    std::make_move_iterator(p.errors.end()));
  // Stable sorting keeps lexer errors ahead of parser errors on the same line, and makes the front
  // error the one `parse` reports.
  std::stable_sort(out.errors.begin(), out.errors.end(),
                   [](const DsError& a, const DsError& b) { return a.line < b.line; });
  return out;
}

ParseOutcome parse_recovering(std::string_view src) {
  ParsedStatements parsed = parse_statements(src);
  Builder b;
  for (const auto& [line, st] : parsed.statements) b.statement(st, line);
  return ParseOutcome{std::move(b).finish(), std::move(parsed.errors)};
}

std::expected<DesignSystem, DsError> parse(std::string_view src) {
  ParseOutcome out = parse_recovering(src);
  if (!out.errors.empty()) return std::unexpected(std::move(out.errors.front()));
  return std::move(out.system);
}

}  // namespace pelm::doc::ds
