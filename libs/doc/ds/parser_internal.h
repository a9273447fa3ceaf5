// Helpers shared by the value and statement halves of the parser. Not part of the API.
#pragma once

#include <string>

#include "doc/ds/parser.h"

namespace pelm::doc::ds::internal {

inline std::unexpected<ParseFail> fail(std::string message, size_t line) {
  return std::unexpected(ParseFail{DsError{std::move(message), line}});
}

inline std::unexpected<ParseFail> silent() {
  return std::unexpected(ParseFail{});
}

// Fails at `tok`: silently when the lexer already reported it, else with `prefix` and the
// token's description, on the token's line.
inline std::unexpected<ParseFail> fail_got(const std::string& prefix, const Tok& tok) {
  if (tok.kind.is<Kind::Invalid>()) return silent();
  return fail(prefix + describe(tok.kind), tok.line);
}

inline std::unexpected<ParseFail> unclosed(char bracket, size_t line) {
  return fail(std::string("expected closing '") + bracket + "'", line);
}

// A Kind::Ident or a Kind::Number without percent: what may follow a "." in a path.
inline bool is_segment(const Kind& k) {
  if (k.is<Kind::Ident>()) return true;
  auto* n = k.get_if<Kind::Number>();
  return n && !n->percent;
}

// The key text of a record field or a stop: an identifier's or a string's text, or a number as
// written (record fields take integers only, stop keys any number without "%").
inline std::optional<std::string> key_text(const Kind& k, bool integers_only) {
  if (auto* id = k.get_if<Kind::Ident>()) return id->text;
  if (auto* s = k.get_if<Kind::Str>()) return s->text;
  if (auto* n = k.get_if<Kind::Number>(); n && (integers_only ? n->integer : !n->percent))
    return n->text;
  return std::nullopt;
}

}  // namespace pelm::doc::ds::internal
