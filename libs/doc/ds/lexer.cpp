/*
 * Cuts design-system text into tokens in one forward pass, and turns tokens, errors and hex digits
 * into the forms messages and the model need. The loop in run() calls step(), which picks a
 * scanner by the next character; each scanner moves pos_ forward by at least one byte, so the loop
 * ends on any input. Scanners hand their result to push(), which stamps it with the current line_
 * and depth_, so neither may run ahead of the token being added. Bad text goes through invalid(),
 * which pairs one error with one token; an unterminated block comment gives only the error.
 */
#include "doc/ds/lexer.h"

#include <charconv>
#include <system_error>

namespace pelm::doc::ds {
namespace {

// Plain range tests do not depend on the locale, and bytes from 0x80 up, which may be negative as
// char, simply fail them.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// The "-" counts, so high-contrast is one word, and 5-3 is one stretch that number() has to judge
// as a whole.
bool is_word(char c) {
  return is_digit(c) || is_alpha(c) || c == '_' || c == '-';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not one
// (overlong forms, surrogates, values above U+10FFFF, truncated sequences).
size_t utf8_len(std::string_view s, size_t i) {
  // char may be signed, so the bytes must be made unsigned before they are compared with values
  // such as 0xC2.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  // These limits apply to the second byte only. After 0xE0 it must be at least 0xA0, or the form
  // is overlong; after 0xED at most 0x9F, which shuts out surrogates; 0xF0 and 0xF4 bound the
  // four-byte range in the same way. Later bytes need only be 0x80 to 0xBF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before the bytes after i are read; i itself has to be in range already.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

// Holds the state of one pass. src_ is only a view, so the text must outlive the object, and run()
// moves the result out, so an instance serves for one run.
class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}

  Lexed run() {
    while (pos_ < src_.size()) step();
    // Built here and not through push(), because its depth is 0 even when brackets are still open
    // and it counts as first on its line whatever came before.
    Tok eof{.kind = Kind::Eof{},
            .line = line_,
            .depth = 0,
            .start = src_.size(),
            .end = src_.size(),
            .first_on_line = true};
    out_.tokens.push_back(std::move(eof));
    return std::move(out_);
  }

 private:
  // Past the end this gives a NUL, which none of the lookahead tests accept, so callers need no
  // bounds check of their own.
  char at(size_t i) const { return i < src_.size() ? src_[i] : '\0'; }

  void error(std::string message, size_t line) {
    out_.errors.push_back(DsError{std::move(message), line});
  }

  // Adds a token starting at `start` on the current line.
  void push(Kind kind, size_t start, size_t end) {
    // An opening bracket takes the depth before it is counted, a closing one the depth after: in
    // "{ a }" the tokens get 0, 1, 0. All three bracket kinds share the counter, and a surplus
    // closing bracket leaves it at 0 instead of wrapping round.
    size_t depth = depth_;
    if (kind.is<Kind::LBrace>() || kind.is<Kind::LBracket>() || kind.is<Kind::LParen>()) {
      ++depth_;
    } else if (kind.is<Kind::RBrace>() || kind.is<Kind::RBracket>() || kind.is<Kind::RParen>()) {
      if (depth_ > 0) --depth_;
      depth = depth_;
    }
    // Must be worked out before the new token is added, while back() is still the previous one. No
    // token contains a line feed, so comparing line_ is enough.
    bool first = out_.tokens.empty() || out_.tokens.back().line != line_;
    out_.tokens.push_back(Tok{.kind = std::move(kind),
                              .line = line_,
                              .depth = depth,
                              .start = start,
                              .end = end,
                              .first_on_line = first});
  }

  void invalid(std::string message, size_t start, size_t end) {
    error(std::move(message), line_);
    push(Kind::Invalid{}, start, end);
  }

  void step() {
    char c = src_[pos_];
    switch (c) {
      case ' ':
      case '\t':
      case '\r':
        ++pos_;
        return;
      case '\n':
        ++pos_;
        ++line_;
        return;
      case '/':
        if (at(pos_ + 1) == '/') return line_comment();
        if (at(pos_ + 1) == '*') return block_comment();
        // A lone "/" leaves the switch, passes the tests below it and ends in unexpected().
        break;
      case '"':
        return string();
      case '#':
        return hex();
      case ':':
        return punct(Kind::Colon{});
      case ',':
        return punct(Kind::Comma{});
      case '.':
        return punct(Kind::Dot{});
      case '*':
        return punct(Kind::Star{});
      case '{':
        return punct(Kind::LBrace{});
      case '}':
        return punct(Kind::RBrace{});
      case '[':
        return punct(Kind::LBracket{});
      case ']':
        return punct(Kind::RBracket{});
      case '(':
        return punct(Kind::LParen{});
      case ')':
        return punct(Kind::RParen{});
      default:
        break;
    }
    // A "-" goes to number() even when no digit follows, and is reported there. A "+" goes only
    // with a digit behind it, so number() can read the byte after it without a bounds check.
    if (is_digit(c) || c == '-' || (c == '+' && is_digit(at(pos_ + 1)))) return number();
    // "$" can start an identifier but not continue one: $default is one token, a$b is two.
    if (is_alpha(c) || c == '_' || c == '$') return ident();
    unexpected();
  }

  void punct(Kind kind) {
    push(std::move(kind), pos_, pos_ + 1);
    ++pos_;
  }

  void line_comment() {
    while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
  }

  void block_comment() {
    size_t start_line = line_;
    size_t i = pos_ + 2;
    while (i < src_.size()) {
      if (src_[i] == '*' && at(i + 1) == '/') {
        pos_ = i + 2;
        return;
      }
      // line_ moves on inside the comment so that later tokens get the right line, which is why
      // the error needs the saved start_line.
      if (src_[i] == '\n') ++line_;
      ++i;
    }
    pos_ = src_.size();
    error("unterminated block comment", start_line);
  }

  void string() {
    size_t start = pos_;
    size_t i = pos_ + 1;
    while (i < src_.size() && src_[i] != '"' && src_[i] != '\n') ++i;
    if (i < src_.size() && src_[i] == '"') {
      // pos_ is moved before the UTF-8 check, so a string rejected there is still skipped as a
      // whole.
      pos_ = i + 1;
      std::string_view text = src_.substr(start + 1, i - start - 1);
      // Texts enter the model only as valid UTF-8: a string with stray bytes (a file saved in
      // another encoding) is reported instead of carried along.
      for (size_t k = 0, n = 0; k < text.size(); k += n)
        if ((n = utf8_len(text, k)) == 0) return invalid("invalid UTF-8 in string", start, pos_);
      push(Kind::Str{std::string(text)}, start, pos_);
      return;
    }
    invalid("unterminated string", start, i);
    pos_ = i;  // at the line feed (or the end), which then counts its line
  }

  void hex() {
    size_t start = pos_;
    // Takes as many hex digits as there are and only then checks the count: "#12345" is one
    // invalid token, while "#abcg" gives the color #abc and then the identifier g.
    size_t i = pos_ + 1;
    while (i < src_.size() && hex_digit(src_[i]) >= 0) ++i;
    std::string_view digits = src_.substr(start + 1, i - start - 1);
    pos_ = i;
    if (auto color = hex_color(digits)) {
      push(Kind::HexColor{*color}, start, i);
      return;
    }
    invalid(
        "hex color must be 3, 4, 6, or 8 hex digits (got " + std::to_string(digits.size()) + ")",
        start, i);
  }

  void number() {
    size_t first = pos_;
    // s is past a "+", and w is past a "-" as well, so e == w below means that no word character
    // followed the sign.
    size_t s = src_[pos_] == '+' ? pos_ + 1 : pos_;
    size_t w = src_[s] == '-' ? s + 1 : s;
    size_t e = w;
    bool letters = false, dash = false;
    while (e < src_.size() && is_word(src_[e])) {
      if (is_alpha(src_[e]) || src_[e] == '_') letters = true;
      if (src_[e] == '-') dash = true;
      ++e;
    }
    pos_ = e;
    // Letters anywhere in the run make it an identifier, so 2xl is a name, and so is 1e5: no
    // exponent reaches the number code.
    if (letters) {
      if (src_[s] == '-') return invalid("identifier cannot start with \"-\"", first, e);
      return push(Kind::Ident{std::string(src_.substr(s, e - s))}, s, e);
    }
    if (e == w || dash)
      return invalid("unexpected character \"" + std::string(src_.substr(first, e - first)) + "\"",
                     first, e);
    bool integer = true;
    // The dot belongs to the number only with a digit after it. "5." gives 5 and a dot token, and
    // "1.5.2" gives 1.5, a dot and 2.
    if (at(e) == '.' && is_digit(at(e + 1))) {
      integer = false;
      e += 2;
      while (e < src_.size() && is_digit(src_[e])) ++e;
    }
    // Starts at s because from_chars does not accept a leading "+".
    std::string_view decimal = src_.substr(s, e - s);
    bool percent = false;
    // The value is not scaled: 50% keeps 50 and sets the flag, and it does not count as an
    // integer.
    if (at(e) == '%') {
      percent = true;
      integer = false;
      ++e;
    }
    pos_ = e;
    double value = 0;
    auto r = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
      // Out of range both ways: too large is an error, too small is the nearest double, zero.
      bool large = false;
      // from_chars reports both cases with the same code. Without exponents, a nonzero digit
      // before the point means a magnitude of at least 1, which can only be too large.
      for (char d : decimal) {
        if (d == '.') break;
        if (d >= '1' && d <= '9') large = true;
      }
      if (large) return invalid("number `" + std::string(decimal) + "` is out of range", first, e);
      value = decimal.front() == '-' ? -0.0 : 0.0;
    }
    push(Kind::Number{.text = std::string(src_.substr(first, e - first)),
                      .value = value,
                      .percent = percent,
                      .integer = integer},
         first, e);
  }

  void ident() {
    size_t start = pos_;
    size_t e = pos_ + 1;
    while (e < src_.size() && is_word(src_[e])) ++e;
    pos_ = e;
    push(Kind::Ident{std::string(src_.substr(start, e - start))}, start, e);
  }

  void unexpected() {
    size_t n = utf8_len(src_, pos_);
    size_t start = pos_;
    // A byte that starts no valid UTF-8 character is named by U+FFFD, so that every message
    // stays valid UTF-8; its token covers that one byte.
    std::string shown = n ? std::string(src_.substr(pos_, n)) : std::string("\xEF\xBF\xBD");
    // Moves by at least one byte even when the sequence is invalid; otherwise run() would loop
    // forever here.
    pos_ += n ? n : 1;
    invalid("unexpected character \"" + shown + "\"", start, pos_);
  }

  std::string_view src_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t depth_ = 0;
  Lexed out_;
};

void append_hex(std::string& s, uint8_t v) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  // High half first and always two digits, so 10 gives "0A".
  s.push_back(DIGITS[v >> 4]);
  s.push_back(DIGITS[v & 0xf]);
}

}  // namespace

std::string DsError::text() const {
  return "line " + std::to_string(line) + ": " + message;
}

Lexed lex(std::string_view src) {
  return Lexer(src).run();
}

std::string describe(const Kind& kind) {
  // Needs one overload for each case of Kind; std::visit does not compile when a case has none.
  struct Visit {
    std::string operator()(const Kind::Ident& k) const { return "identifier \"" + k.text + "\""; }
    std::string operator()(const Kind::Number& k) const {
      return (k.integer ? "integer \"" : "decimal \"") + k.text + "\"";
    }
    std::string operator()(const Kind::Str& k) const { return "string \"" + k.text + "\""; }
    std::string operator()(const Kind::HexColor& k) const {
      std::string s = "hexColor \"#";
      append_hex(s, k.color.r);
      append_hex(s, k.color.g);
      append_hex(s, k.color.b);
      // An opaque alpha is left out, so #abc, #AABBCC and #AABBCCFF are all shown as "#AABBCC".
      if (k.color.a != 255) append_hex(s, k.color.a);
      return s + "\"";
    }
    std::string operator()(const Kind::Colon&) const { return "colon \":\""; }
    std::string operator()(const Kind::Comma&) const { return "comma \",\""; }
    std::string operator()(const Kind::Dot&) const { return "dot \".\""; }
    std::string operator()(const Kind::Star&) const { return "star \"*\""; }
    std::string operator()(const Kind::LBrace&) const { return "lbrace \"{\""; }
    std::string operator()(const Kind::RBrace&) const { return "rbrace \"}\""; }
    std::string operator()(const Kind::LBracket&) const { return "lbracket \"[\""; }
    std::string operator()(const Kind::RBracket&) const { return "rbracket \"]\""; }
    std::string operator()(const Kind::LParen&) const { return "lparen \"(\""; }
    std::string operator()(const Kind::RParen&) const { return "rparen \")\""; }
    std::string operator()(const Kind::Eof&) const { return "end of file"; }
    std::string operator()(const Kind::Invalid&) const { return "invalid token"; }
  };
  return std::visit(Visit{}, kind.v);
}

std::optional<doc::Color> hex_color(std::string_view d) {
  size_t n = d.size();
  // Also keeps the loop below within the eight places of v.
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  int v[8] = {};
  for (size_t i = 0; i < n; ++i) {
    v[i] = hex_digit(d[i]);
    if (v[i] < 0) return std::nullopt;
  }
  auto u8 = [](int x) { return static_cast<uint8_t>(x); };
  // A short digit stands for itself doubled, and 17 is 0x11: a is 10, and 10 * 17 = 170 = 0xAA.
  // Without alpha digits either form is opaque, 255.
  if (n <= 4)
    return doc::Color{u8(v[0] * 17), u8(v[1] * 17), u8(v[2] * 17), u8(n == 4 ? v[3] * 17 : 255)};
  return doc::Color{u8(v[0] * 16 + v[1]), u8(v[2] * 16 + v[3]), u8(v[4] * 16 + v[5]),
                    u8(n == 8 ? v[6] * 16 + v[7] : 255)};
}

}  // namespace pelm::doc::ds
