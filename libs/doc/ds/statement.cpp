// The statement half of the parser: one statement of a design-system file at a time.
#include <algorithm>
#include <unordered_map>

#include "doc/ds/parser.h"
#include "doc/ds/parser_internal.h"

namespace pelm::doc::ds {

using internal::fail;
using internal::fail_got;
using internal::is_segment;
using internal::unclosed;

// Picks the statement form from the first word without consuming it, so each method below starts
// at its own keyword. "file" and "unset" are keywords only before "(" and "{", which keeps "file:
// 1" a token. The other four words are taken whatever follows, so "pin.x: 1" is an error and not a
// token.
ParseResult<Statement> Parser::statement() {
  const Tok& t = peek();
  auto* id = t.kind.get_if<Kind::Ident>();
  if (!id) return fail_got("expected statement, got ", t);
  const std::string& word = id->text;
  if (word == "hide" || word == "pin") return patterns_statement();
  if (word == "file" && peek_at(1).kind.is<Kind::LParen>()) return file_statement();
  if (word == "modes") return modes_statement();
  if (word == "active") return active_statement();
  if (word == "unset" && peek_at(1).kind.is<Kind::LBrace>()) return unset();
  return path_statement();
}

// Reads hide and pin alike; the keyword decides the result only at the end. No mark closes the
// list: it ends at the first pattern without a comma behind it, and a comma at the end of "hide:
// a," demands another pattern.
ParseResult<Statement> Parser::patterns_statement() {
  std::string keyword = bump().kind.get_if<Kind::Ident>()->text;
  if (!peek().kind.is<Kind::Colon>())
    return fail_got("expected ':' after '" + keyword + "', got ", peek());
  bump();
  std::vector<std::string> patterns;
  for (;;) {
    auto p = pattern();
    if (!p) return std::unexpected(std::move(p.error()));
    patterns.push_back(std::move(*p));
    if (!peek().kind.is<Kind::Comma>()) break;
    bump();
  }
  if (keyword == "hide") return Statement::Hide{std::move(patterns)};
  return Statement::Pin{std::move(patterns)};
}

// The first two tokens are skipped unchecked, because statement() comes here only after seeing
// both.
ParseResult<Statement> Parser::file_statement() {
  bump();  // file
  bump();  // (
  auto* s = peek().kind.get_if<Kind::Str>();
  if (!s) return fail_got("expected a quoted path in file(...), got ", peek());
  std::string path = s->text;
  bump();
  if (!eat()) return fail_got("expected ')' after file path, got ", peek());
  return Statement::File{std::move(path)};
}

ParseResult<Statement> Parser::modes_statement() {
  bump();  // modes
  if (!peek().kind.is<Kind::LBrace>()) return fail_got("expected '{' after 'modes', got ", peek());
  // Kept for unclosed(), which names the line of the opening brace and not the end of the text.
  size_t open_line = bump().line;
  Statement::Modes out;
  std::unordered_map<std::string, size_t> index;  // axis name -> position in out.axes
  for (;;) {
    // A comma between two axes has to be dealt with by this call, as the rest of the loop expects
    // an axis name at once.
    if (block_closes()) return out;
    const Tok& t = peek();
    auto* axis_id = t.kind.get_if<Kind::Ident>();
    if (!axis_id) {
      if (t.kind.is<Kind::Eof>()) return unclosed('}', open_line);
      return fail_got("expected a mode axis name or '}', got ", t);
    }
    std::string axis = axis_id->text;
    bump();
    if (!peek().kind.is<Kind::Colon>())
      return fail_got("expected ':' after mode axis '" + axis + "', got ", peek());
    bump();
    if (!peek().kind.is<Kind::LBracket>())
      return fail_got("expected '[' after '" + axis + ":', got ", peek());
    size_t list_line = bump().line;
    std::vector<std::string> values;
    // An empty list is allowed, but a comma must be followed by another value, so "[light,]"
    // fails.
    if (peek().kind.is<Kind::RBracket>()) {
      bump();
    } else {
      for (;;) {
        const Tok& v = peek();
        auto* value_id = v.kind.get_if<Kind::Ident>();
        if (!value_id) {
          if (v.kind.is<Kind::Eof>()) return unclosed(']', list_line);
          return fail_got("expected a mode value, got ", v);
        }
        values.push_back(value_id->text);
        bump();
        const Tok& sep = peek();
        if (sep.kind.is<Kind::RBracket>()) {
          bump();
          break;
        }
        if (sep.kind.is<Kind::Comma>()) {
          bump();
          continue;
        }
        if (sep.kind.is<Kind::Eof>()) return unclosed(']', list_line);
        return fail_got("expected ',' or ']' in mode values, got ", sep);
      }
    }
    // The size is taken before the push, so it is the position a new axis will get. For "theme:
    // [light, dark], theme: [dim]" the second theme finds position 0, replaces the values with
    // [dim] and is noted in redeclared. The map holds its own copy of the name, so axis can be
    // moved afterwards.
    auto [it, fresh] = index.try_emplace(axis, out.axes.size());
    if (fresh) {
      out.axes.push_back(ModeAxis{std::move(axis), std::move(values)});
    } else {
      out.axes[it->second].values = std::move(values);
      out.redeclared.push_back(std::move(axis));
    }
  }
}

// Collects the fields in written order and keeps repeats, leaving it to the reader of the
// statement to choose between two brands. A brand is read as a path, so "b.c" becomes a single
// word and a quoted name is refused.
ParseResult<Statement> Parser::active_statement() {
  bump();  // active
  if (!peek().kind.is<Kind::LBrace>()) return fail_got("expected '{' after 'active', got ", peek());
  size_t open_line = bump().line;
  Statement::Active out;
  for (;;) {
    if (block_closes()) return out;
    const Tok& t = peek();
    auto* field_id = t.kind.get_if<Kind::Ident>();
    if (!field_id) {
      if (t.kind.is<Kind::Eof>()) return unclosed('}', open_line);
      return fail_got("expected an active field or '}', got ", t);
    }
    std::string field = field_id->text;
    if (field != "brand" && field != "modes")
      return fail("unknown active field \"" + field + "\" (expected 'brand' or 'modes')", t.line);
    bump();
    if (!peek().kind.is<Kind::Colon>())
      return fail_got("expected ':' after '" + field + "', got ", peek());
    bump();
    if (field == "brand") {
      auto brand = path("a brand name");
      if (!brand) return std::unexpected(std::move(brand.error()));
      out.fields.emplace_back(std::move(field), Ast::Word{std::move(*brand)});
    } else {
      const Tok& open = peek();
      if (!open.kind.is<Kind::LBrace>()) {
        if (open.kind.is<Kind::Invalid>()) return internal::silent();
        return fail("expected '{' after 'modes:'", open.line);
      }
      // The "{" was only looked at, not consumed, since value() needs it to read the record.
      auto v = value();
      if (!v) return std::unexpected(std::move(v.error()));
      out.fields.emplace_back(std::move(field), std::move(*v));
    }
  }
}

// Bad entries are added to errors and the loop goes on, so the good paths survive. Only a missing
// "}" or a failing path() loses the statement. Commas are optional: "3 *.theme.dark" gives two
// paths.
ParseResult<Statement> Parser::unset() {
  bump();  // unset
  size_t open_line = bump().line;
  Statement::Unset out;
  for (;;) {
    const Tok& t = peek();
    if (is_segment(t.kind)) {
      auto p = path("a path");
      if (!p) return std::unexpected(std::move(p.error()));
      out.paths.push_back(std::move(*p));
    } else if (t.kind.is<Kind::Comma>() || t.kind.is<Kind::Invalid>()) {
      // An Invalid token adds no error here. For "= b.c" the tests expect just the lexical
      // message, and b.c is kept.
      bump();
    } else if (t.kind.is<Kind::Star>()) {
      bump();
      if (peek().kind.is<Kind::Dot>() && is_segment(peek_at(1).kind)) {
        std::string text = "*";
        // Looking two tokens ahead makes it certain that segment() has something to read. In "*.a.
        // }" the last dot stays behind and is reported by the final branch.
        while (peek().kind.is<Kind::Dot>() && is_segment(peek_at(1).kind)) {
          bump();
          text += '.';
          text += *segment();
        }
        out.paths.push_back(std::move(text));
      } else {
        errors.push_back(DsError{"expected dotted path inside 'unset { ... }'", peek().line});
      }
    } else if (t.kind.is<Kind::RBrace>()) {
      bump();
      return out;
    } else if (t.kind.is<Kind::Eof>()) {
      return unclosed('}', open_line);
    } else {
      errors.push_back(DsError{"expected dotted path inside 'unset { ... }'", t.line});
      // Without this step the loop would meet the same token forever.
      bump();
    }
  }
}

// Reads the name, then lets the next token decide: ":" leads to a value with an optional stop
// block, "{" to a block of mode keys.
ParseResult<Statement> Parser::path_statement() {
  auto name = path("a token name");
  if (!name) return std::unexpected(std::move(name.error()));
  const Tok& t = peek();
  if (t.kind.is<Kind::Colon>()) {
    bump();
    auto v = value();
    if (!v) return std::unexpected(std::move(v.error()));
    return stop_block(std::move(*name), std::move(*v));
  }
  if (t.kind.is<Kind::LBrace>()) return moded_block(std::move(*name));
  if (t.kind.is<Kind::Invalid>()) return internal::silent();
  return fail("expected ':' or '{' after '" + *name + "'", t.line);
}

// Takes over a name and value already read and adds the stops, if a block follows. A stop key is a
// single token, so in "b.c: 2" the key is "b" and the dot fails the check for a colon. Repeated
// keys are kept in order.
ParseResult<Statement> Parser::stop_block(std::string name, Ast value) {
  Statement::Token out{.name = std::move(name), .value = std::move(value), .stops = {}};
  // A record or list value never takes a stop block: a "{" after it starts the next statement.
  if (out.value.is<Ast::Record>() || out.value.is<Ast::List>() || !peek().kind.is<Kind::LBrace>())
    return out;
  size_t open_line = bump().line;
  for (;;) {
    if (block_closes()) return out;
    const Tok& t = peek();
    auto key = internal::key_text(t.kind, false);
    if (!key) {
      if (t.kind.is<Kind::Eof>()) return unclosed('}', open_line);
      return fail_got("expected a stop key or '}', got ", t);
    }
    bump();
    if (!peek().kind.is<Kind::Colon>())
      return fail_got("expected ':' after stop key '" + *key + "', got ", peek());
    bump();
    // The parameter value hides the method of that name and has already been moved from, hence
    // this->.
    auto v = this->value();
    if (!v) return std::unexpected(std::move(v.error()));
    out.stops.emplace_back(std::move(*key), std::move(*v));
  }
}

// Each round reads one or more keys, a colon and a value. "light: #111111, dark, compact: #EEEEEE"
// gives two branches, {light} and {dark, compact}.
ParseResult<Statement> Parser::moded_block(std::string name) {
  size_t open_line = bump().line;
  Statement::Moded out{.name = std::move(name), .branches = {}};
  for (;;) {
    if (block_closes()) return out;
    // Checked before path(), so a block that is cut off is reported as unclosed and not as lacking
    // a mode key.
    if (peek().kind.is<Kind::Eof>()) return unclosed('}', open_line);
    std::vector<std::string> keys;
    for (;;) {
      auto k = path("a mode key");
      if (!k) return std::unexpected(std::move(k.error()));
      keys.push_back(std::move(*k));
      if (!peek().kind.is<Kind::Comma>()) break;
      bump();
    }
    const Tok& colon = peek();
    if (!colon.kind.is<Kind::Colon>()) {
      if (colon.kind.is<Kind::Eof>()) return unclosed('}', open_line);
      return fail_got("expected ':' after mode key, got ", colon);
    }
    bump();
    auto v = value();
    if (!v) return std::unexpected(std::move(v.error()));
    out.branches.emplace_back(std::move(keys), std::move(*v));
  }
}

}  // namespace pelm::doc::ds
