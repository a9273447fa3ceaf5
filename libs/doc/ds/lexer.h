// The lexer of design-system files: cuts ".ds" text into tokens with their line, bracket depth
// and byte span, and reports lexical errors without ever stopping. The token list always ends
// with exactly one `Kind::Eof` token; a bad stretch of text becomes a `Kind::Invalid` token (and
// one error) so that the parser can fail silently there.
//
//   Lexed out = lex("brand: #3366FF { 500: #2255EE }");
//   out.tokens[0].kind.get_if<Kind::Ident>()->text;   // "brand"
//   describe(out.tokens[2].kind);                     // hexColor "#3366FF"
//   out.errors.empty();                               // true
//
// Whitespace, line and block comments carry no meaning; there are no escapes in strings. The text
// should be UTF-8: bytes that are not, outside comments, are reported as errors.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "doc/ds/tagged.h"
#include "doc/model/color.h"

namespace pelm::doc::ds {

// A lexical or grammar error of a design-system file, shown as "line <n>: <message>".
struct DsError {
  std::string message;
  size_t line = 0;
  std::string text() const;
  friend bool operator==(const DsError&, const DsError&) = default;
};

// What a token is, with its payload.
struct Kind : Tagged<Kind> {
  struct Ident {
    std::string text;
    friend bool operator==(const Ident&, const Ident&) = default;
  };
  struct Number {
    std::string text;  // as written, a leading "+" or "-" and a trailing "%" included
    double value = 0;  // the decimal text read as the nearest double ("+" and "%" left out)
    bool percent = false;
    bool integer = false;  // no fraction and no "%"
    friend bool operator==(const Number&, const Number&) = default;
  };
  struct Str {
    std::string text;  // between the quotes, verbatim
    friend bool operator==(const Str&, const Str&) = default;
  };
  struct HexColor {
    doc::Color color;
    friend bool operator==(const HexColor&, const HexColor&) = default;
  };
  // Punctuation, the end of the text, and a stretch the lexer already reported.
  struct Colon {
    friend bool operator==(const Colon&, const Colon&) = default;
  };
  struct Comma {
    friend bool operator==(const Comma&, const Comma&) = default;
  };
  struct Dot {
    friend bool operator==(const Dot&, const Dot&) = default;
  };
  struct Star {
    friend bool operator==(const Star&, const Star&) = default;
  };
  struct LBrace {
    friend bool operator==(const LBrace&, const LBrace&) = default;
  };
  struct RBrace {
    friend bool operator==(const RBrace&, const RBrace&) = default;
  };
  struct LBracket {
    friend bool operator==(const LBracket&, const LBracket&) = default;
  };
  struct RBracket {
    friend bool operator==(const RBracket&, const RBracket&) = default;
  };
  struct LParen {
    friend bool operator==(const LParen&, const LParen&) = default;
  };
  struct RParen {
    friend bool operator==(const RParen&, const RParen&) = default;
  };
  struct Eof {
    friend bool operator==(const Eof&, const Eof&) = default;
  };
  struct Invalid {
    friend bool operator==(const Invalid&, const Invalid&) = default;
  };

  using Variant = std::variant<Ident, Number, Str, HexColor, Colon, Comma, Dot, Star, LBrace,
                               RBrace, LBracket, RBracket, LParen, RParen, Eof, Invalid>;
  Variant v;

  Kind() = default;
  template <CaseOf<Kind, Variant> C>
  Kind(C&& c) : v(std::forward<C>(c)) {}

  friend bool operator==(const Kind&, const Kind&) = default;
};

// One token.
struct Tok {
  Kind kind;
  size_t line = 1;   // 1-based line of the first character; lines end at each line feed
  size_t depth = 0;  // bracket depth outside the token: an opening bracket gets the depth before
                     // it, a closing bracket the depth after it; Eof gets 0
  size_t start = 0;  // byte offset of the first byte
  size_t end = 0;    // byte offset just past the last byte
  bool first_on_line = false;  // the line differs from the previous token's; true for Eof
  friend bool operator==(const Tok&, const Tok&) = default;
};

struct Lexed {
  std::vector<Tok> tokens;      // ends with exactly one Kind::Eof
  std::vector<DsError> errors;  // in the order found
};

// Cuts the whole text into tokens in one forward pass. Never fails and never stops early.
Lexed lex(std::string_view src);

// The token as messages name it: identifier "a", integer "5", decimal "1.5", string "x",
// hexColor "#AABBCC", colon ":", ..., end of file, invalid token.
std::string describe(const Kind& kind);

// Hex digits without "#": 3 (RGB), 4 (RGBA), 6 (RRGGBB) or 8 (RRGGBBAA) digits of either case;
// nothing for any other text.
//   hex_color("abc")  // {0xAA, 0xBB, 0xCC, 0xFF}
std::optional<doc::Color> hex_color(std::string_view digits);

}  // namespace pelm::doc::ds
