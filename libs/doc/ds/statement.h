// Statement: one parsed statement of a design-system file, before lowering.
//
//   file("base.ds")                                   Statement::File
//   modes { theme: [light, dark] }                    Statement::Modes
//   active { brand: acme, modes: { theme: dark } }    Statement::Active
//   hide: color.debug.*, spacing.x                    Statement::Hide
//   pin: color.brand.*                                Statement::Pin
//   unset { radius.xl, *.hover }                      Statement::Unset
//   brand: color(#3366FF) { 500: #2255EE }            Statement::Token (with one stop)
//   text { light: #111111, dark, compact: #EEEEEE }   Statement::Moded
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "doc/ds/ast.h"
#include "doc/ds/mode_key.h"
#include "doc/ds/tagged.h"

namespace pelm::doc::ds {

struct Statement : Tagged<Statement> {
  struct File {
    std::string path;
    friend bool operator==(const File&, const File&) = default;
  };
  struct Modes {
    std::vector<ModeAxis> axes;
    std::vector<std::string> redeclared;  // axes declared again within the statement
    friend bool operator==(const Modes&, const Modes&) = default;
  };
  // Fields named "brand" (a word) or "modes" (a record), in written order, repeats kept.
  struct Active {
    std::vector<std::pair<std::string, Ast>> fields;
    friend bool operator==(const Active&, const Active&) = default;
  };
  struct Hide {
    std::vector<std::string> patterns;
    friend bool operator==(const Hide&, const Hide&) = default;
  };
  struct Pin {
    std::vector<std::string> patterns;
    friend bool operator==(const Pin&, const Pin&) = default;
  };
  // Dotted paths, some starting "*.".
  struct Unset {
    std::vector<std::string> paths;
    friend bool operator==(const Unset&, const Unset&) = default;
  };
  // name: value, with the stop block { key: value, ... } that may follow (repeats kept).
  struct Token {
    std::string name;
    Ast value;
    std::vector<std::pair<std::string, Ast>> stops;
    friend bool operator==(const Token&, const Token&) = default;
  };
  // name { keys: value, ... }: each branch has the key texts written before its colon.
  struct Moded {
    std::string name;
    std::vector<std::pair<std::vector<std::string>, Ast>> branches;
    friend bool operator==(const Moded&, const Moded&) = default;
  };

  using Variant = std::variant<File, Modes, Active, Hide, Pin, Unset, Token, Moded>;
  Variant v;

  Statement() = default;
  template <CaseOf<Statement, Variant> C>
  Statement(C&& c) : v(std::forward<C>(c)) {}

  friend bool operator==(const Statement&, const Statement&) = default;
};

}  // namespace pelm::doc::ds
