// Value: one design-system source value as a file writes it, after lowering and before any token
// is resolved. A colour, a number, a percentage, a quoted text, a bare word (a reference to
// another token or a keyword), a record, a list or a call.
//
//   Value v = Value::Record{{{"fontSize", Value::Word{"font.size.md"}},
//                            {"fontWeight", Value::Number{600}}}};
//   if (auto* r = v.get_if<Value::Record>()) r->fields.size();  // 2
//
// Equality is structural: numbers compare as floating point (a NaN never equals itself), texts
// byte for byte, records, lists and call arguments pairwise in order.
//
// Values nest at most as deep as the grammar allows (32 levels), so copying, comparing and
// destroying them recursively is bounded.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "doc/ds/tagged.h"
#include "doc/model/color.h"

namespace pelm::doc::ds {

struct Value : Tagged<Value> {
  // A hex colour, or an rgb, rgba or oklch call converted while lowering.
  struct Color {
    doc::Color color;
    friend bool operator==(const Color&, const Color&) = default;
  };
  // A plain number.
  struct Number {
    double value = 0;
    friend bool operator==(const Number&, const Number&) = default;
  };
  // A number written with "%", held as written: 50 for 50%.
  struct Percent {
    double value = 0;
    friend bool operator==(const Percent&, const Percent&) = default;
  };
  // A quoted string, without its quotes.
  struct Str {
    std::string text;
    friend bool operator==(const Str&, const Str&) = default;
  };
  // A bare word or dotted path, with or without a leading "$".
  struct Word {
    std::string text;
    friend bool operator==(const Word&, const Word&) = default;
  };
  // "{ key: value, ... }" in written order.
  struct Record {
    std::vector<std::pair<std::string, Value>> fields;
    friend bool operator==(const Record&, const Record&);  // below Value
  };
  // "[ value, ... ]".
  struct List {
    std::vector<Value> items;
    friend bool operator==(const List&, const List&);  // below Value
  };
  // "name(arg, key: arg)": positional arguments have no name.
  struct Call {
    std::string name;
    std::vector<std::pair<std::optional<std::string>, Value>> args;
    friend bool operator==(const Call&, const Call&);  // below Value
  };

  using Variant = std::variant<Color, Number, Percent, Str, Word, Record, List, Call>;
  Variant v;

  Value() = default;
  template <CaseOf<Value, Variant> C>
  Value(C&& c) : v(std::forward<C>(c)) {}

  friend bool operator==(const Value&, const Value&) = default;
};

inline bool operator==(const Value::Record& a, const Value::Record& b) {
  return a.fields == b.fields;
}
inline bool operator==(const Value::List& a, const Value::List& b) {
  return a.items == b.items;
}
inline bool operator==(const Value::Call& a, const Value::Call& b) {
  return a.name == b.name && a.args == b.args;
}

}  // namespace pelm::doc::ds
