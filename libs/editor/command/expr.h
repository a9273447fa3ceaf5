// The small arithmetic language of the inspector's number fields: sums, products, parentheses,
// a leading operator that applies the rest to the field's current value, the units px, %, ° and
// em, design-token references written "$name", and a decimal comma. `parse` turns a field's text
// into a `Field`; `Field::eval` evaluates it against what that field supplies (`FieldContext`).
//
//   auto f = expr::parse("+8");                 // Field::Expr{op: Add, expr: 8}
//   f->eval({.current = 10});                   // 18
//   expr::parse("(12 + 4) * 2px")->eval(ctx);   // 32 × ctx.px
//
// Field text comes from users and from pasted text: parsing and evaluation take time linear in
// the text, nesting of parentheses and signs is capped (`kMaxDepth`), and trees are stored flat,
// so neither evaluation nor destruction recurses. Nothing here has state.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelm::editor::expr {

enum class Op : uint8_t { Add, Sub, Mul, Div };
enum class Unit : uint8_t { Px, Percent, Degrees, Em };

// The deepest nesting of parentheses and "-" signs a text may have.
inline constexpr size_t kMaxDepth = 256;

struct ExprError {
  enum class Kind : uint8_t {
    Empty,
    Unexpected,
    ExpectedNumber,
    Unclosed,
    DivisionByZero,
    NotFinite,
    UnknownToken,
    WrongKind,
    UnitNotTaken,
    NoCurrent,
    NoTokens,
    TooDeep,
  };
  Kind kind = Kind::Empty;
  std::string found;     // Unexpected: the character (its whole UTF-8 sequence)
  size_t at = 0;         // character position: Unexpected, ExpectedNumber, Unclosed, TooDeep
  std::string name;      // UnknownToken, WrongKind: the token's name
  std::string type;      // WrongKind: the token's type word
  std::string expected;  // WrongKind: the type word the field wants
  Unit unit = Unit::Px;  // UnitNotTaken

  static ExprError of(Kind k) { return ExprError{.kind = k}; }
  static ExprError unknown_token(std::string_view name);
  static ExprError wrong_kind(std::string_view name, std::string_view type,
                              std::string_view expected);
  std::string message() const;
  friend bool operator==(const ExprError&, const ExprError&) = default;
};

// "px", "%", "°" or "em".
std::string_view unit_word(Unit u);

using TokenLookup = std::function<std::expected<double, ExprError>(std::string_view name)>;

struct FieldContext {
  std::optional<double> current;     // the field's present value
  std::optional<double> percent_of;  // what 100% stands for; none: no %
  std::optional<double> px;          // what one px stands for; none: no px
  std::optional<double> em;          // the size of one em; none: no em
  TokenLookup tokens;                // resolves $name; empty: the field takes no tokens
  bool minus_is_relative = false;    // a leading "-" subtracts from `current`
  bool degrees = false;              // the field takes °/deg
};

// An expression tree, stored flat in post-order: every node's operands come before it, the root
// is the last node, and the left operand's nodes come before the right operand's.
class Expr {
 public:
  struct Number {
    double value = 0;
    std::optional<Unit> unit;
    friend bool operator==(const Number&, const Number&) = default;
  };
  struct Token {
    std::string name;
    friend bool operator==(const Token&, const Token&) = default;
  };
  struct Neg {
    uint32_t operand = 0;  // node index
    friend bool operator==(const Neg&, const Neg&) = default;
  };
  struct Infix {
    Op op = Op::Add;
    uint32_t left = 0;
    uint32_t right = 0;
    friend bool operator==(const Infix&, const Infix&) = default;
  };
  using Node = std::variant<Number, Token, Neg, Infix>;

  std::vector<Node> nodes;

  std::expected<double, ExprError> eval(const FieldContext& ctx) const;
  // Some number of the tree is a percentage (tokens count as no percentage).
  bool uses_percent() const;
  friend bool operator==(const Expr&, const Expr&) = default;
};

struct Field {
  struct Token {
    std::string name;
    friend bool operator==(const Token&, const Token&) = default;
  };
  struct Expr {
    std::optional<Op> op;  // set: the text began with it; applied to the current value
    ::pelm::editor::expr::Expr expr;
    friend bool operator==(const Expr&, const Expr&) = default;
  };
  std::variant<Token, Expr> value;

  std::expected<double, ExprError> eval(const FieldContext& ctx) const;
  friend bool operator==(const Field&, const Field&) = default;
};

std::expected<Field, ExprError> parse(std::string_view text);

}  // namespace pelm::editor::expr
