/*
 * Turns the text of a number field into a flat expression tree and evaluates that tree against the
 * values a field supplies. `parse` decodes the text, unifies minus signs and decimal commas, then
 * chooses between a lone token, a leading operator with its operand, and a plain sum; the cursor
 * class reads these and appends nodes in post-order. Evaluation is one forward pass over the
 * nodes, resolving units and tokens through the context. Failures travel as `ExprError` values
 * whose positions count decoded characters, while each character keeps its byte range so that a
 * message can quote the original text.
 */
#include "editor/command/expr.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "editor/internal/article.h"

namespace pelm::editor::expr {

namespace {

using Kind = ExprError::Kind;

// Stands for a byte sequence that is not UTF-8; it matches no character of the grammar.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// `parse` may rewrite `cp`, for example a comma to a point, but leaves the byte range alone, so
// `unexpected` can still cut the original bytes out of the text.
struct Char {
  char32_t cp = 0;
  uint32_t offset = 0;  // where its bytes start in the original text
  uint32_t length = 0;
};

// One character per UTF-8 sequence; a malformed sequence (its longest valid-looking start, or a
// single stray byte) is one `kInvalid` character.
std::vector<Char> decode(std::string_view s) {
  std::vector<Char> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back({b, static_cast<uint32_t>(i), 1});
      ++i;
      continue;
    }
    size_t need = 0;
    // `lo` and `hi` bound the next continuation byte. The lead bytes E0 and F0 raise `lo` to
    // refuse overlong forms, ED lowers `hi` to refuse surrogates, and F4 lowers it to refuse
    // values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2, cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3, cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    // `k` counts the bytes taken so far, lead byte included, and on failure becomes the length of
    // the bad character. E2 82 at the end of the text stops at k = 2 and gives one character of
    // two bytes; a stray FF has `need` = 0, skips the loop and gives one of a single byte.
    size_t k = 1;
    bool ok = need > 0;
    for (; ok && k <= need; ++k) {
      if (i + k >= s.size()) {
        ok = false;
        break;
      }
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (c < lo || c > hi) {
        ok = false;
        break;
      }
      // The narrowed range holds for the second byte alone; later ones may be anything from 80 to
      // BF.
      lo = 0x80, hi = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      out.push_back({kInvalid, static_cast<uint32_t>(i), static_cast<uint32_t>(k)});
      i += k;
      continue;
    }
    out.push_back({cp, static_cast<uint32_t>(i), static_cast<uint32_t>(need + 1)});
    i += need + 1;
  }
  return out;
}

// The range ends at U+200A, so the zero-width space U+200B is no blank and is refused as an
// unexpected character.
bool is_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The cursor over the prepared characters. Every grammar level returns false after storing the
// first error in `error`; nodes are appended to `nodes` in post-order. Nothing recurses.
class Parser {
 public:
  // Every node takes at least one character, so the nodes never outgrow the text.
  Parser(std::string_view text, std::vector<Char> chars) : text_(text), c_(std::move(chars)) {
    nodes.reserve(c_.size());
  }

  size_t pos = 0;
  size_t depth = 0;
  std::vector<Expr::Node> nodes;
  ExprError error;

  bool end() const { return pos >= c_.size(); }
  // A NUL character in the text also reads as 0, so code that must tell it from the end of the
  // text asks `end()` as well.
  char32_t peek() const { return end() ? 0 : c_[pos].cp; }
  char32_t at(size_t i) const { return i < c_.size() ? c_[i].cp : 0; }

  void ws() {
    while (!end() && is_space(c_[pos].cp)) ++pos;
  }

  bool fail(Kind k, size_t at) {
    error = ExprError{.kind = k, .at = at};
    return false;
  }

  // Needs a character at the cursor, because `c_[pos]` is read unchecked; both callers test
  // `end()` first.
  bool unexpected() {
    error = ExprError{.kind = Kind::Unexpected, .at = pos};
    // Preparing the text only ever turns a character into an ASCII one; any other character is
    // shown as its own bytes. A malformed sequence is shown as U+FFFD, so that the message stays
    // valid UTF-8 wherever it is shown or sent.
    const Char& ch = c_[pos];
    if (ch.cp == kInvalid)
      error.found.assign("\xEF\xBF\xBD");
    else if (ch.cp < 0x80)
      error.found.assign(1, static_cast<char>(ch.cp));
    else
      error.found.assign(text_.substr(ch.offset, ch.length));
    return false;
  }

  // The newest node is the root of the operand just completed, thanks to post-order. At least one
  // node must exist, or the subtraction wraps.
  uint32_t last() const { return static_cast<uint32_t>(nodes.size() - 1); }

  // One nesting level: the whole text, or the inside of a parenthesis. It holds the pending left
  // operands of the sum and the product being read, and the signs of the operand being read.
  struct Level {
    size_t open = 0;  // the "(" that opened it
    size_t signs = 0;
    // One pending operator of each kind is enough per level: operators group to the left, so the
    // earlier one is folded into a node before the next is stored.
    std::optional<Op> sum_op, product_op;
    uint32_t sum_left = 0, product_left = 0;
  };

  // A sum (or, with `product_only`, a product) at the cursor. Iterative: parentheses push a level
  // instead of recursing, so the machine stack stays flat on any text.
  bool expression(bool product_only) {
    // For "2 + 3 * 4", nodes 0 and 1 hold 2 and 3, and the "*" keeps 1 as `product_left`. After 4
    // becomes node 2, the product is node 3 = {Mul, 1, 2}; the end of the text then closes the sum
    // as node 4 = {Add, 0, 3}.
    std::vector<Level> levels(1);
    for (;;) {
      // An operand: signs, then a token, a number or an opening parenthesis.
      Level* l = &levels.back();
      for (;;) {
        ws();
        while (peek() == '+' && !end()) {
          ++pos;
          ws();
        }
        if (peek() != '-' || end()) break;
        if (depth == kMaxDepth) return fail(Kind::TooDeep, pos);
        // A "-" stays counted in `depth` until its operand is complete, whereas a "+" is skipped
        // above at no cost and leaves no node.
        ++depth, ++l->signs, ++pos;
      }
      if (end()) return fail(Kind::ExpectedNumber, pos);
      const char32_t c = peek();
      if (c == '(') {
        if (depth == kMaxDepth) return fail(Kind::TooDeep, pos);
        ++depth;
        // Growing the vector may move the levels and leave `l` dangling; the `continue` goes back
        // to where it is fetched again.
        levels.push_back(Level{.open = pos++});
        continue;
      }
      if (c == '$') {
        std::string name;
        if (!token(name)) return false;
        nodes.emplace_back(Expr::Token{std::move(name)});
      } else if (is_digit(c) || c == '.') {
        if (!number()) return false;
      } else {
        return unexpected();
      }
      // The operand is complete; close as many levels as it completes.
      for (;;) {
        l = &levels.back();
        // Signs bind tighter than products, so they are applied before the pending product. Each
        // Neg takes the newest node as its operand: "- - 3" within a sum gives Neg{0} and then
        // Neg{1}.
        for (; l->signs > 0; --l->signs, --depth) nodes.emplace_back(Expr::Neg{last()});
        if (l->product_op) {
          nodes.emplace_back(Expr::Infix{*l->product_op, l->product_left, last()});
          l->product_op.reset();
        }
        const size_t save = pos;
        ws();
        const char32_t m = end() ? 0 : peek();
        // An "x" reaches this test only after `number` has taken a unit, so "3pxx2" is 3px times
        // 2, and "0x10" is 0 times 10.
        if (m == '*' || m == 'x' || m == 'X' || m == U'×' || m == '/' || m == U'÷') {
          l->product_op = (m == '/' || m == U'÷') ? Op::Div : Op::Mul;
          l->product_left = last();
          ++pos;
          break;
        }
        pos = save;
        // The limit applies to the outermost level alone: a parenthesis inside a product may still
        // hold a sum, as in "(1 + 2) * 3".
        if (product_only && levels.size() == 1) return true;
        if (l->sum_op) {
          nodes.emplace_back(Expr::Infix{*l->sum_op, l->sum_left, last()});
          l->sum_op.reset();
        }
        ws();
        if (!end() && (peek() == '+' || peek() == '-')) {
          l->sum_op = peek() == '+' ? Op::Add : Op::Sub;
          l->sum_left = last();
          ++pos;
          break;
        }
        pos = save;
        if (levels.size() == 1) return true;
        ws();
        // Whatever stands here instead of ")" is blamed on the opening parenthesis: "(1 2" reports
        // position 0, not the position of the 2.
        if (end() || peek() != ')') return fail(Kind::Unclosed, l->open);
        ++pos, --depth;
        // The loop now runs again for the outer level, whose signs and pending product apply to
        // the whole group, since the group's root is the newest node.
        levels.pop_back();
      }
    }
  }

  bool sum() { return expression(false); }
  bool product() { return expression(true); }

  // At a "$": the name after it.
  bool token(std::string& name) {
    const size_t dollar = pos++;
    const size_t start = pos;
    while (!end()) {
      const char32_t c = peek();
      // A "-" belongs to the name when a letter follows it: "$spacing-md" is one name, while
      // "$a-1" is $a minus 1.
      if (is_letter(c) || is_digit(c) || c == '.' || c == '_' || (c == '-' && is_letter(at(pos + 1))))
        ++pos;
      else
        break;
    }
    while (pos > start && c_[pos - 1].cp == '.') --pos;
    // Trailing points have been handed back by now, so "$." fails here too, while "$a.." yields
    // the name a with the cursor on the first point.
    if (pos == start) return fail(Kind::ExpectedNumber, dollar);
    name.reserve(pos - start);
    for (size_t i = start; i < pos; ++i) name += static_cast<char>(c_[i].cp);
    return true;
  }

  [[gnu::noinline]] bool number() {
    const size_t start = pos;
    size_t count = 0;
    uint64_t whole = 0;  // the digits' value while it is exact
    for (; !end() && is_digit(peek()); ++pos, ++count) whole = whole * 10 + (peek() - '0');
    // Up to 15 digits stay below 2^53, where a double holds every integer exactly. With more
    // digits `whole` may wrap, but `value` is then read again from the digits.
    bool plain = count <= 15;
    if (!end() && peek() == '.') {
      plain = false;
      ++pos;
      for (; !end() && is_digit(peek()); ++pos) ++count;
    }
    if (count == 0) return fail(Kind::ExpectedNumber, start);
    const size_t mantissa_end = pos;
    // The "e" is an exponent when a digit follows, directly or after a sign. "1e3" is 1000; in
    // "2em" the cursor stays on the "e" so that `unit` can read it.
    if (peek() == 'e' || peek() == 'E') {
      size_t p = pos + 1;
      if (at(p) == '+' || at(p) == '-') ++p;
      if (p < c_.size() && is_digit(c_[p].cp)) {
        plain = false;
        for (; p < c_.size() && is_digit(c_[p].cp); ++p) {
        }
        pos = p;
      }
    }
    double value = static_cast<double>(whole);
    if (!plain) {
      std::string digits;
      digits.reserve(pos - start);
      for (size_t i = start; i < pos; ++i) {
        const char32_t c = c_[i].cp;
        if (i > mantissa_end && c == '+') continue;  // the reader takes no "+" in the exponent
        digits += static_cast<char>(c == 'E' ? 'e' : c);
      }
      // `from_chars` leaves `value` unmodified when the result is out of range, hence the second
      // reader. "1e999" is stored as infinity, which evaluation refuses, and "1e-999" as 0.
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // Beyond the float range: overflow reads as infinity, underflow as zero (or a subnormal).
      if (r.ec == std::errc::result_out_of_range) value = std::strtod(digits.c_str(), nullptr);
    }
    nodes.emplace_back(Expr::Number{value, unit()});
    return true;
  }

  std::optional<Unit> unit() {
    const size_t after = pos;
    ws();
    // Looks ahead at up to three characters with ASCII capitals lowered, so "PX" matches as well.
    // Places past the end of the text stay 0.
    char32_t w[3] = {0, 0, 0};
    size_t n = 0;
    for (; n < 3 && pos + n < c_.size(); ++n) {
      char32_t c = c_[pos + n].cp;
      if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
      w[n] = c;
    }
    auto take = [&](size_t k, Unit u) {
      pos += k;
      return u;
    };
    if (n >= 1 && w[0] == '%') return take(1, Unit::Percent);
    if (n >= 1 && w[0] == U'°') return take(1, Unit::Degrees);
    if (n == 3 && w[0] == 'd' && w[1] == 'e' && w[2] == 'g') return take(3, Unit::Degrees);
    if (n >= 2 && w[0] == 'p' && w[1] == 'x') return take(2, Unit::Px);
    if (n >= 2 && w[0] == 'e' && w[1] == 'm') return take(2, Unit::Em);
    // Without a unit the blanks are given back too, leaving the cursor right behind the digits.
    pos = after;
    return std::nullopt;
  }

  Expr take_expr() { return Expr{std::move(nodes)}; }

 private:
  std::string_view text_;
  std::vector<Char> c_;
};

std::expected<double, ExprError> finite(double v) {
  if (!std::isfinite(v)) return std::unexpected(ExprError::of(Kind::NotFinite));
  return v;
}

std::expected<double, ExprError> resolve(const FieldContext& ctx, std::string_view name) {
  // Calling an empty `std::function` would throw, so a missing lookup is turned into an error
  // first.
  if (!ctx.tokens) return std::unexpected(ExprError::of(Kind::NoTokens));
  return ctx.tokens(name);
}

std::expected<double, ExprError> apply(Op op, double a, double b) {
  switch (op) {
    case Op::Add: return finite(a + b);
    case Op::Sub: return finite(a - b);
    case Op::Mul: return finite(a * b);
    case Op::Div:
      if (b == 0) return std::unexpected(ExprError::of(Kind::DivisionByZero));
      return finite(a / b);
  }
  return finite(a);
}

// A unit is accepted when the context supplies its size. With `percent_of` = 200, "50%" is 50 /
// 100 * 200 = 100; with `em` = 16, "2em" is 32. Degrees pass through unscaled.
std::expected<double, ExprError> number(const FieldContext& ctx, const Expr::Number& n) {
  if (!n.unit) return finite(n.value);
  const auto not_taken = [&] {
    ExprError e = ExprError::of(Kind::UnitNotTaken);
    e.unit = *n.unit;
    return std::unexpected(e);
  };
  switch (*n.unit) {
    case Unit::Px:
      if (!ctx.px) return not_taken();
      return finite(n.value * *ctx.px);
    case Unit::Percent:
      if (!ctx.percent_of) return not_taken();
      return finite(n.value / 100 * *ctx.percent_of);
    case Unit::Degrees:
      if (!ctx.degrees) return not_taken();
      return finite(n.value);
    case Unit::Em:
      if (!ctx.em) return not_taken();
      return finite(n.value * *ctx.em);
  }
  return finite(n.value);
}

}  // namespace

ExprError ExprError::unknown_token(std::string_view name) {
  ExprError e = of(Kind::UnknownToken);
  e.name = name;
  return e;
}

ExprError ExprError::wrong_kind(std::string_view name, std::string_view type,
                                std::string_view expected) {
  ExprError e = of(Kind::WrongKind);
  e.name = name;
  e.type = type;
  e.expected = expected;
  return e;
}

std::string_view unit_word(Unit u) {
  switch (u) {
    case Unit::Px: return "px";
    case Unit::Percent: return "%";
    case Unit::Degrees: return "°";
    case Unit::Em: return "em";
  }
  return "px";
}

std::string ExprError::message() const {
  const std::string i = std::to_string(at);
  switch (kind) {
    case Kind::Empty: return "nothing to evaluate";
    case Kind::Unexpected: return "unexpected `" + found + "` at " + i;
    case Kind::ExpectedNumber: return "expected a number at " + i;
    case Kind::Unclosed: return "unclosed parenthesis opened at " + i;
    case Kind::DivisionByZero: return "division by zero";
    case Kind::NotFinite: return "the result is not a finite number";
    case Kind::UnknownToken: return "unknown token $" + name;
    case Kind::WrongKind:
      return "$" + name + " is " + internal::with_article(type) + " token, not " + internal::with_article(expected);
    case Kind::UnitNotTaken: return "this field does not take " + std::string(unit_word(unit));
    case Kind::NoCurrent: return "no current value to apply this to";
    case Kind::NoTokens: return "this field does not take tokens";
    case Kind::TooDeep: return "expression nested too deeply at " + i;
  }
  return "nothing to evaluate";
}

std::expected<double, ExprError> Expr::eval(const FieldContext& ctx) const {
  if (nodes.empty()) return std::unexpected(ExprError::of(Kind::Empty));
  // `v[i]` holds the value of node i. One pass suffices because operands precede their node; the
  // indices are not checked, so a tree built by hand must keep that order.
  std::vector<double> v(nodes.size());
  const auto not_finite = [] { return std::unexpected(ExprError::of(Kind::NotFinite)); };
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    double x = 0;
    if (const auto* in = std::get_if<Infix>(&n)) {
      const double a = v[in->left], b = v[in->right];
      switch (in->op) {
        case Op::Add: x = a + b; break;
        case Op::Sub: x = a - b; break;
        case Op::Mul: x = a * b; break;
        case Op::Div:
          if (b == 0) return std::unexpected(ExprError::of(Kind::DivisionByZero));
          x = a / b;
          break;
      }
    } else if (const auto* neg = std::get_if<Neg>(&n)) {
      x = -v[neg->operand];
    } else if (const auto* num = std::get_if<Number>(&n); num && !num->unit) {
      x = num->value;
    } else {
      const auto* t = std::get_if<Token>(&n);
      auto r = t ? resolve(ctx, t->name) : number(ctx, std::get<Number>(n));
      if (!r) return r;
      x = *r;
    }
    // Testing each node keeps an infinity from being hidden by a later step: "1 / (1e308 * 10)" is
    // an error, not 0.
    if (!std::isfinite(x)) return not_finite();
    v[i] = x;
  }
  return v.back();
}

bool Expr::uses_percent() const {
  for (const Node& n : nodes) {
    if (const auto* num = std::get_if<Number>(&n); num && num->unit == Unit::Percent) return true;
  }
  return false;
}

std::expected<double, ExprError> Field::eval(const FieldContext& ctx) const {
  if (const auto* t = std::get_if<Token>(&value)) return resolve(ctx, t->name);
  const auto& e = std::get<Expr>(value);
  if (!e.op) return e.expr.eval(ctx);
  // With a current value of 10, "-4" gives 6 where the minus is relative; otherwise the operand is
  // just negated and no current value is needed.
  if (*e.op == Op::Sub && !ctx.minus_is_relative) {
    auto r = e.expr.eval(ctx);
    if (!r) return r;
    return -*r;
  }
  // Tested before evaluation, so a missing current value is reported even when the expression
  // would fail as well.
  if (!ctx.current) return std::unexpected(ExprError::of(Kind::NoCurrent));
  auto r = e.expr.eval(ctx);
  if (!r) return r;
  return apply(*e.op, *ctx.current, *r);
}

std::expected<Field, ExprError> parse(std::string_view text) {
  std::vector<Char> chars = decode(text);
  bool comma = false, point = false;
  for (Char& c : chars) {
    if (c.cp == U'−') c.cp = '-';
    comma |= c.cp == ',';
    point |= c.cp == '.';
  }
  // A comma is a decimal sign when the text has no point: "1,5" is 1.5, but in "1,5+1.5" it stays
  // a comma and is refused at position 1.
  if (comma && !point) {
    for (Char& c : chars)
      if (c.cp == ',') c.cp = '.';
  }
  Parser p(text, std::move(chars));
  p.ws();
  if (p.end()) return std::unexpected(ExprError::of(Kind::Empty));
  if (p.peek() == '$') {
    const size_t save = p.pos;
    std::string name;
    if (!p.token(name)) return std::unexpected(p.error);
    p.ws();
    // A lone reference is kept as a token, so callers can tell it from an expression that merely
    // contains one.
    if (p.end()) return Field{Field::Token{std::move(name)}};
    p.pos = save;
  }
  std::optional<Op> op;
  // "x" is no leading operator, so "x3" falls through to `sum` and is refused at position 0.
  const char32_t c = p.peek();
  if (c == '+') op = Op::Add;
  if (c == '*' || c == U'×') op = Op::Mul;
  if (c == '/' || c == U'÷') op = Op::Div;
  if (op) {
    ++p.pos;
    p.ws();
  } else if (c == '-') {
    const size_t save = p.pos;
    ++p.pos;
    p.ws();
    // A leading minus counts as an operator when one product fills the rest. "-2*3" becomes Sub
    // applied to 2*3; in "-4+1" the product stops at the "+", and the text is read again as a sum
    // worth -3.
    if (p.product()) {
      p.ws();
      if (p.end()) return Field{Field::Expr{Op::Sub, p.take_expr()}};
    }
    // Not a single product: the minus is the sign of an ordinary sum.
    p.pos = save;
    // The abandoned attempt may have left `depth` raised and nodes behind; kept, they would use up
    // the nesting allowance and remain in the tree.
    p.depth = 0;
    p.nodes.clear();
  }
  if (!p.sum()) return std::unexpected(p.error);
  p.ws();
  if (!p.end()) {
    p.unexpected();
    return std::unexpected(p.error);
  }
  return Field{Field::Expr{op, p.take_expr()}};
}

}  // namespace pelm::editor::expr
