// TokenValue: the resolved value of a design token, as the catalog gives it (doc/ds/catalog.h).
// A colour, a number, a text, a flag, a record (typography), a list (shadow layers) or a call.
//
//   std::optional<TokenValue> v = catalog.resolve("typography.body", scope);
//   if (v) {
//     v->text();                                   // "{ fontSize: 16, fontFamily: Inter }"
//     if (const TokenValue* size = v->field("fontSize")) ...
//   }
//
// Equality is structural: colours by their four bytes, numbers as floating point (a NaN never
// equals itself), texts byte for byte, records, lists and call arguments element by element.
// Resolution nests values at most three deep (a list of records of colours); `text` keeps its
// own work list, so deeper values built by hand print too.
#pragma once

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

struct TokenValue : Tagged<TokenValue> {
  struct Color {
    doc::Color color;
    friend bool operator==(const Color&, const Color&) = default;
  };
  struct Number {
    double value = 0;
    friend bool operator==(const Number&, const Number&) = default;
  };
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Bool {
    bool value = false;
    friend bool operator==(const Bool&, const Bool&) = default;
  };
  // Typography: (field name, value) in order.
  struct Record {
    std::vector<std::pair<std::string, TokenValue>> fields;
    friend bool operator==(const Record&, const Record&);  // below TokenValue
  };
  // Shadow layers: one record per layer.
  struct List {
    std::vector<TokenValue> items;
    friend bool operator==(const List&, const List&);  // below TokenValue
  };
  // A call with optional argument names; resolution never produces one.
  struct Call {
    std::string name;
    std::vector<std::pair<std::optional<std::string>, TokenValue>> args;
    friend bool operator==(const Call&, const Call&);  // below TokenValue
  };

  using Variant = std::variant<Color, Number, Text, Bool, Record, List, Call>;
  Variant v;

  TokenValue() = default;
  template <CaseOf<TokenValue, Variant> C>
  TokenValue(C&& c) : v(std::forward<C>(c)) {}

  // The display form: "#RRGGBB" (or "#RRGGBBAA" when alpha is not 255), the shortest decimal
  // number without exponent, the text itself, true or false, "{ name: value, ... }",
  // "[ item, ... ]", name(arg, key: arg). Empty records and lists print "{  }" and "[  ]".
  std::string text() const;

  // The value of the first field with exactly that name of a record; null for a missing field
  // and for every other case.
  //   typography.field("fontSize")
  const TokenValue* field(std::string_view name) const;

  friend bool operator==(const TokenValue&, const TokenValue&) = default;
};

inline bool operator==(const TokenValue::Record& a, const TokenValue::Record& b) {
  return a.fields == b.fields;
}
inline bool operator==(const TokenValue::List& a, const TokenValue::List& b) {
  return a.items == b.items;
}
inline bool operator==(const TokenValue::Call& a, const TokenValue::Call& b) {
  return a.name == b.name && a.args == b.args;
}

}  // namespace pelm::doc::ds
