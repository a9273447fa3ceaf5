/*
 * Turns a token list into `Ast` values by recursive descent, deciding with the current token and
 * at most one beyond it. `value` guards the depth and `value_inner` picks the form; lists, calls
 * and records then call `value` again for each element. A failure is returned up through all open
 * levels without rewinding `pos`, while a missing comma between arguments goes into `errors` and
 * parsing continues. The methods hold references into `tokens`, so that vector must not change
 * once parsing has begun.
 */
#include "doc/ds/parser.h"

#include <algorithm>
#include <unordered_map>

#include "doc/ds/parser_internal.h"

namespace pelm::doc::ds {

using internal::fail;
using internal::fail_got;
using internal::is_segment;
using internal::silent;
using internal::unclosed;

Parser::Parser(std::vector<Tok> toks) : tokens(std::move(toks)) {
  if (tokens.empty() || !tokens.back().kind.is<Kind::Eof>()) {
    size_t end = tokens.empty() ? 0 : tokens.back().end;
    size_t line = tokens.empty() ? 1 : tokens.back().line;
    tokens.push_back(Tok{.kind = Kind::Eof{},
                         .line = line,
                         .depth = 0,
                         .start = end,
                         .end = end,
                         .first_on_line = true});
  }
}

const Tok& Parser::peek() const {
  return tokens[std::min(pos, tokens.size() - 1)];
}

// `ahead` is capped before the addition so that a huge value cannot overflow. With two tokens and
// `pos` 0, `peek_at(5)` gives min(0 + min(5, 2), 1) = 1, the last token.
const Tok& Parser::peek_at(size_t ahead) const {
  size_t i = std::min(pos, tokens.size() - 1);
  return tokens[std::min(i + std::min(ahead, tokens.size()), tokens.size() - 1)];
}

const Tok& Parser::bump() {
  const Tok& t = peek();
  if (pos + 1 < tokens.size()) ++pos;
  return t;
}

bool Parser::eat() {
  if (!peek().kind.is<Kind::RParen>()) return false;
  bump();
  return true;
}

// Consumes nothing when it returns nullopt, so callers can still report the current token.
std::optional<std::string> Parser::segment() {
  const Kind& k = peek().kind;
  if (auto* id = k.get_if<Kind::Ident>()) {
    std::string text = id->text;
    bump();
    return text;
  }
  if (auto* n = k.get_if<Kind::Number>(); n && !n->percent) {
    std::string text = n->text;
    bump();
    return text;
  }
  return std::nullopt;
}

ParseResult<std::string> Parser::path(std::string_view what) {
  auto first = segment();
  if (!first) return fail_got("expected " + std::string(what) + ", got ", peek());
  std::string text = std::move(*first);
  // A dot is taken only when a segment follows, which leaves the dot of ".*" for `pattern`.
  // `is_segment` must accept no kind that `segment` refuses, or the dereference below would read
  // an empty optional.
  while (peek().kind.is<Kind::Dot>() && is_segment(peek_at(1).kind)) {
    bump();
    text += '.';
    text += *segment();
  }
  return text;
}

ParseResult<std::string> Parser::pattern() {
  auto p = path("a name pattern");
  if (!p) return p;
  if (peek().kind.is<Kind::Dot>() && peek_at(1).kind.is<Kind::Star>()) {
    bump();
    bump();
    *p += ".*";
  }
  return p;
}

// Commas between entries are optional, so "{ a: 1 b: 2 }" and "{ a: 1, }" both read. Only one is
// skipped: the second of two commas reaches the caller as a bad entry.
bool Parser::block_closes() {
  if (peek().kind.is<Kind::Comma>()) bump();
  if (!peek().kind.is<Kind::RBrace>()) return false;
  bump();
  return true;
}

ParseResult<Ast> Parser::value() {
  // This bounds the recursion, and with it the stack. When the 33rd nested value begins, `nesting`
  // is already 32 and the call fails before counting itself.
  if (nesting >= MAX_NESTING)
    return fail("values nest deeper than " + std::to_string(MAX_NESTING), peek().line);
  ++nesting;
  auto result = value_inner();
  // Failures are returned as values, so this line also runs after a failed parse and the count
  // stays balanced.
  --nesting;
  return result;
}

ParseResult<Ast> Parser::value_inner() {
  const Tok& t = peek();
  if (auto* c = t.kind.get_if<Kind::HexColor>()) {
    Ast a = Ast::Color{c->color};
    bump();
    return a;
  }
  if (auto* n = t.kind.get_if<Kind::Number>()) {
    Ast a = Ast::Number{n->value, n->percent};
    bump();
    return a;
  }
  if (auto* s = t.kind.get_if<Kind::Str>()) {
    Ast a = Ast::Str{s->text};
    bump();
    return a;
  }
  if (t.kind.is<Kind::LBrace>()) return record();
  if (t.kind.is<Kind::LBracket>()) return list();
  if (t.kind.is<Kind::Ident>()) {
    if (peek_at(1).kind.is<Kind::LParen>()) return call();
    auto p = path("a value");
    if (!p) return std::unexpected(std::move(p.error()));
    return Ast::Word{std::move(*p)};
  }
  return fail_got("expected value, got ", t);
}

ParseResult<Ast> Parser::list() {
  size_t open_line = bump().line;
  Ast::List out;
  for (;;) {
    // Checking for "]" before each item admits an empty list and a trailing comma. A leading comma
    // falls through to `value`, which rejects it.
    if (peek().kind.is<Kind::RBracket>()) {
      bump();
      return out;
    }
    auto item = value();
    if (!item) return item;
    out.items.push_back(std::move(*item));
    const Tok& t = peek();
    if (t.kind.is<Kind::RBracket>()) {
      bump();
      return out;
    }
    if (t.kind.is<Kind::Comma>()) {
      bump();
      continue;
    }
    if (t.kind.is<Kind::Eof>()) return unclosed(']', open_line);
    return fail_got("expected ',' or ']' in list, got ", t);
  }
}

ParseResult<Ast> Parser::call() {
  const Tok& name_tok = bump();
  Ast::Call out{
      .name = name_tok.kind.get_if<Kind::Ident>()->text, .args = {}, .line = name_tok.line};
  size_t open_line = bump().line;
  for (;;) {
    if (peek().kind.is<Kind::RParen>()) {
      bump();
      return out;
    }
    // Tested before the next argument too, so a text ending after "f(1," is blamed on the open
    // parenthesis rather than on a missing value.
    if (peek().kind.is<Kind::Eof>()) return unclosed(')', open_line);
    std::optional<std::string> arg_name;
    // The colon tells a named argument from a word used as a value: `x: 1` against plain `x`.
    if (auto* id = peek().kind.get_if<Kind::Ident>(); id && peek_at(1).kind.is<Kind::Colon>()) {
      arg_name = id->text;
      bump();
      bump();
    }
    // Each round consumes a token here or returns, so the loop ends even when commas are missing.
    auto v = value();
    if (!v) return v;
    out.args.emplace_back(std::move(arg_name), std::move(*v));
    const Tok& t = peek();
    if (t.kind.is<Kind::RParen>()) {
      bump();
      return out;
    }
    if (t.kind.is<Kind::Comma>()) {
      bump();
      continue;
    }
    if (t.kind.is<Kind::Eof>()) return unclosed(')', open_line);
    if (t.kind.is<Kind::Invalid>()) return silent();
    // A forgotten comma: note it and read the token as the start of the next argument.
    errors.push_back(DsError{"expected ',' between arguments", t.line});
  }
}

ParseResult<Ast> Parser::record() {
  size_t open_line = bump().line;
  Ast::Record out;
  std::unordered_map<std::string, size_t> index;  // key -> position in out.fields
  for (;;) {
    if (block_closes()) return out;
    const Tok& t = peek();
    // The first part of a key may be an integer but not a decimal, so `1.5` is refused while `2.a`
    // passes. Later parts go through `segment`, which takes decimals, as in `a.b.1.5`.
    auto first = internal::key_text(t.kind, true);
    if (!first) {
      if (t.kind.is<Kind::Eof>()) return unclosed('}', open_line);
      return fail_got("expected a field name or '}', got ", t);
    }
    std::string key = std::move(*first);
    bump();
    while (peek().kind.is<Kind::Dot>() && is_segment(peek_at(1).kind)) {
      bump();
      key += '.';
      key += *segment();
    }
    const Tok& colon = peek();
    if (!colon.kind.is<Kind::Colon>()) {
      if (colon.kind.is<Kind::Eof>()) return unclosed('}', open_line);
      return fail_got("expected ':' after field '" + key + "', got ", colon);
    }
    bump();
    auto v = value();
    if (!v) return v;
    // A repeated key replaces the earlier value where it stands.
    auto [it, fresh] = index.try_emplace(key, out.fields.size());
    // `try_emplace` copied the key, so it can be moved into the field. In "{ b: 1, a: 2, b: 3 }"
    // the last `b` finds position 0, giving b = 3, then a = 2.
    if (fresh)
      out.fields.emplace_back(std::move(key), std::move(*v));
    else
      out.fields[it->second].second = std::move(*v);
  }
}

}  // namespace pelm::doc::ds
