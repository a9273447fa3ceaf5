// The design-system model: what a ".ds" file says, as an ordered list of rows (one or more per
// statement, in source order, each with its line) plus the warnings of lowering. The model
// resolves nothing; later rows override earlier ones, so every query that looks for one value
// scans from the last row to the first, and queries that collect keep source order.
//
//   auto ds = pelm::doc::ds::parse(text);              // see doc/ds/parse.h
//   if (ds) {
//     const Entry* e = ds->get("color.brand");         // the last definition of the name
//     for (const std::string& n : ds->names()) ...     // every token name, once
//     bool hidden = ds->is_hidden("color.debug.red");
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "doc/ds/mode_key.h"
#include "doc/ds/tagged.h"
#include "doc/ds/value.h"

namespace pelm::doc::ds {

class Catalog;  // doc/ds/catalog.h

// A per-mode change of which stop a scale's role token names.
struct Transform : Tagged<Transform> {
  // The first cases of unions carry no member initialisers: a variant can default-construct only
  // a case whose defaults are usable while the enclosing type is still incomplete.
  // Value-initialised, they are zero.

  // shift(N): move N stops.
  struct Shift {
    int64_t n;
    friend bool operator==(const Shift&, const Shift&) = default;
  };
  // mirror: the stop at the same distance from the other end.
  struct Mirror {
    friend bool operator==(const Mirror&, const Mirror&) = default;
  };
  // outward(N), N >= 0: move N stops away from the middle.
  struct Outward {
    int64_t n = 0;
    friend bool operator==(const Outward&, const Outward&) = default;
  };
  using Variant = std::variant<Shift, Mirror, Outward>;
  Variant v;

  Transform() = default;
  template <CaseOf<Transform, Variant> C>
  Transform(C&& c) : v(std::forward<C>(c)) {}
  friend bool operator==(const Transform&, const Transform&) = default;
};

// The per-mode stop transforms of a scale.
struct Transforms : Tagged<Transforms> {
  // No transforms argument: the family's default program applies.
  struct Default {
    friend bool operator==(const Default&, const Default&) = default;
  };
  // transforms: none, and every plain generator.
  struct Off {
    friend bool operator==(const Off&, const Off&) = default;
  };
  // transforms: { axis.value: op, ... } in written order.
  struct Table {
    std::vector<std::pair<ModeKey, Transform>> entries;
    friend bool operator==(const Table&, const Table&) = default;
  };
  using Variant = std::variant<Default, Off, Table>;
  Variant v;

  Transforms() = default;
  template <CaseOf<Transforms, Variant> C>
  Transforms(C&& c) : v(std::forward<C>(c)) {}
  friend bool operator==(const Transforms&, const Transforms&) = default;
};

// The seed a scale's stops are generated from.
struct ScaleBase : Tagged<ScaleBase> {
  // A colour seed in OKLCH.
  struct Oklch {  // no member initialisers, as with Transform::Shift
    double l;
    double c;
    double h;
    friend bool operator==(const Oklch&, const Oklch&) = default;
  };
  // Numbers listed in the source: number([4, 8, 12]).
  struct List {
    std::vector<double> values;
    friend bool operator==(const List&, const List&) = default;
  };
  // Numbers computed from a seed, a count and a ramp: number(4, 8).
  struct Ramp {
    std::vector<double> values;
    friend bool operator==(const Ramp&, const Ramp&) = default;
  };
  // One seed number; also the base of linear and modular.
  struct Number {
    double value = 0;
    friend bool operator==(const Number&, const Number&) = default;
  };
  // A text seed (only a font family seed may be text).
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  using Variant = std::variant<Oklch, List, Ramp, Number, Text>;
  Variant v;

  ScaleBase() = default;
  template <CaseOf<ScaleBase, Variant> C>
  ScaleBase(C&& c) : v(std::forward<C>(c)) {}
  friend bool operator==(const ScaleBase&, const ScaleBase&) = default;
};

// The stop-name family of a scale. The numbers are stored and compared.
enum class ScaleKind : uint8_t { Boldness = 0, Tshirt = 1, Looseness = 2, Plain = 3 };

// A generated scale: the payload of `Entry::Scale`.
struct Scale {
  ScaleBase base;
  // Stops fixed by the generator's min record, in written order; a repeated stop keeps its last
  // value at its first position.
  std::vector<std::pair<std::string, double>> min;
  // Stops fixed by the max record, applied after those of `min`.
  std::vector<std::pair<std::string, double>> max;
  Transforms transforms;
  ScaleKind kind = ScaleKind::Plain;
  friend bool operator==(const Scale&, const Scale&) = default;
};

// A brand and mode selection: an `active` statement, or the merge of all of them.
struct Active {
  std::optional<std::string> brand;
  std::vector<std::pair<std::string, std::string>> modes;
  friend bool operator==(const Active&, const Active&) = default;
};

// What one row declares. The case order is binding wherever a case index is stored or compared.
struct Entry : Tagged<Entry> {
  // file("base.ds").
  struct File {
    std::string path;
    friend bool operator==(const File&, const File&) = default;
  };
  // The header key ds: the word after the colon, such as v1.
  struct Version {
    std::string text;
    friend bool operator==(const Version&, const Version&) = default;
  };
  // modes { axis: [values], ... }.
  struct Modes {
    std::vector<ModeAxis> axes;
    friend bool operator==(const Modes&, const Modes&) = default;
  };
  // A token whose value is a generator (color, scale, number, linear, modular, boldness, tshirt,
  // looseness).
  struct Scale {
    ds::Scale scale;
    std::string name;
    friend bool operator==(const Scale&, const Scale&) = default;
  };
  // A token with one value.
  struct Token {
    std::string name;
    Value value;
    friend bool operator==(const Token&, const Token&) = default;
  };
  // A token block with $default and mode-branch keys.
  struct Moded {
    std::string name;
    std::vector<std::pair<ModeKey, Value>> branches;
    friend bool operator==(const Moded&, const Moded&) = default;
  };
  // A $type key inside a token block; names a token without defining it.
  struct Type {
    std::string name;
    std::string type;
    friend bool operator==(const Type&, const Type&) = default;
  };
  // hide: patterns.
  struct Hide {
    std::vector<std::string> patterns;
    friend bool operator==(const Hide&, const Hide&) = default;
  };
  // pin: patterns.
  struct Pin {
    std::vector<std::string> patterns;
    friend bool operator==(const Pin&, const Pin&) = default;
  };
  // root: true or false.
  struct Root {
    bool value = false;
    friend bool operator==(const Root&, const Root&) = default;
  };
  // inherits: default (true) or none (false).
  struct Inherits {
    bool value = true;
    friend bool operator==(const Inherits&, const Inherits&) = default;
  };
  // active { brand: ..., modes: { ... } }.
  struct Active {
    ds::Active active;
    friend bool operator==(const Active&, const Active&) = default;
  };
  // unset { paths }.
  struct Unset {
    std::vector<std::string> paths;
    friend bool operator==(const Unset&, const Unset&) = default;
  };

  using Variant = std::variant<File, Version, Modes, Scale, Token, Moded, Type, Hide, Pin, Root,
                               Inherits, Active, Unset>;
  Variant v;

  Entry() = default;
  template <CaseOf<Entry, Variant> C>
  Entry(C&& c) : v(std::forward<C>(c)) {}

  // The token name of a `Scale`, `Token` or `Moded` entry; nothing for every other case.
  const std::string* name() const;

  // Replaces one value in place and reports whether it did. With a canonical key, the last branch
  // of a `Moded` entry whose key has exactly those canonical parts (see `canon_parts`); without
  // one, the last `$default` branch of a `Moded` entry or the value of a `Token` entry. Every
  // other case leaves the entry as it is and returns false.
  //   entry.replace_value(ModeParts{{"theme", "dark"}}, axes, Value::Number{2});
  bool replace_value(const std::optional<ModeParts>& key, std::span<const ModeAxis> axes,
                     Value value);

  friend bool operator==(const Entry&, const Entry&) = default;
};

// One lowered statement result with the source line of its statement (0 for rows made up by
// inheritance).
struct Row {
  Entry entry;
  size_t line = 0;
  friend bool operator==(const Row&, const Row&) = default;
};

// A warning of lowering, shown as "line <n>: <message>".
struct DsWarning {
  std::string message;
  size_t line = 0;
  std::string text() const;
  friend bool operator==(const DsWarning&, const DsWarning&) = default;
};

// A finding of the checks; `halts` marks those that stop a design system from being used as
// written.
struct DsDiagnostic {
  std::string message;
  size_t line = 0;
  bool halts = false;
  std::string text() const;
  friend bool operator==(const DsDiagnostic&, const DsDiagnostic&) = default;
};

struct DesignSystem {
  std::vector<Row> rows;
  std::vector<DsWarning> warnings;

  // The entry of the last `Scale`, `Token` or `Moded` row named exactly `name`, or null.
  const Entry* get(std::string_view name) const;
  // The distinct names of all `Scale`, `Token` and `Moded` rows, in order of first occurrence.
  std::vector<std::string> names() const;
  // The declared axes merged by name: a later declaration of an axis replaces the whole value
  // list of an earlier one at the earlier one's position.
  std::vector<ModeAxis> modes() const;
  // The merge of every `Active` row in order; nothing when there is none.
  std::optional<ds::Active> active() const;
  // Whether the last `hide` row's patterns match the name; false without such a row.
  bool is_hidden(std::string_view name) const;
  // Whether the last `pin` row's patterns match the name; false without such a row.
  bool is_pinned(std::string_view name) const;
  // The flag of the last `inherits` row; true without one.
  bool inherits_base() const;

  // The token catalog of this design system (doc/ds/catalog.h).
  Catalog catalog() const;
  // This design system laid over `parent`, unless its last `inherits` key says none
  // (doc/ds/inherit.h).
  DesignSystem inherit(const DesignSystem& parent) const;
  // The diagnostics of the checks that stop this design system from being used as written, each
  // as its message and line (doc/ds/check.h).
  std::vector<DsWarning> halts() const;

  friend bool operator==(const DesignSystem&, const DesignSystem&) = default;
};

// Merges one selection into a held one: the row's brand, when it has one, replaces the held
// brand; each of its (axis, value) pairs replaces the held value of that axis in place or is
// appended.
void merge_active(ds::Active& held, const ds::Active& row);

// True as soon as one pattern matches the name. A pattern of two or more characters ending in
// ".*" matches its prefix P itself and every name that starts with P and "."; any other pattern
// matches only the identical name.
//   pattern_match({"color.*"}, "color.brand.500")  // true
//   pattern_match({"color.*"}, "colors")           // false
bool pattern_match(std::span<const std::string> patterns, std::string_view name);

}  // namespace pelm::doc::ds
