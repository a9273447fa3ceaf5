// Ast: a parsed design-system value before lowering. Record fields and call arguments keep their
// written order; record keys are unique (a repeated key replaces the earlier value in place).
//
//   Ast::Call{.name = "number", .args = {{std::nullopt, Ast::Number{4}}}, .line = 3}
//
// The parser refuses values nested deeper than 32, so recursive copies, comparisons and
// destruction of an `Ast` stay shallow.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "doc/ds/tagged.h"
#include "doc/model/color.h"

namespace pelm::doc::ds {

struct Ast : Tagged<Ast> {
  struct Color {
    doc::Color color;
    friend bool operator==(const Color&, const Color&) = default;
  };
  struct Str {
    std::string text;
    friend bool operator==(const Str&, const Str&) = default;
  };
  struct Number {
    double value = 0;
    bool percent = false;
    friend bool operator==(const Number&, const Number&) = default;
  };
  // A bare word or dotted path, dots included ("color.brand.500").
  struct Word {
    std::string text;
    friend bool operator==(const Word&, const Word&) = default;
  };
  struct Record {
    std::vector<std::pair<std::string, Ast>> fields;
    friend bool operator==(const Record&, const Record&);  // below Ast
  };
  struct List {
    std::vector<Ast> items;
    friend bool operator==(const List&, const List&);  // below Ast
  };
  // name(args): a positional argument has no name; `line` is the line of the name token.
  struct Call {
    std::string name;
    std::vector<std::pair<std::optional<std::string>, Ast>> args;
    size_t line = 0;
    friend bool operator==(const Call&, const Call&);  // below Ast
  };

  using Variant = std::variant<Color, Str, Number, Word, Record, List, Call>;
  Variant v;

  Ast() = default;
  template <CaseOf<Ast, Variant> C>
  Ast(C&& c) : v(std::forward<C>(c)) {}

  friend bool operator==(const Ast&, const Ast&) = default;
};

inline bool operator==(const Ast::Record& a, const Ast::Record& b) {
  return a.fields == b.fields;
}
inline bool operator==(const Ast::List& a, const Ast::List& b) {
  return a.items == b.items;
}
inline bool operator==(const Ast::Call& a, const Ast::Call& b) {
  return a.name == b.name && a.args == b.args && a.line == b.line;
}

// The (optional name, value) arguments of a call.
using CallArgs = std::vector<std::pair<std::optional<std::string>, Ast>>;

}  // namespace pelm::doc::ds
