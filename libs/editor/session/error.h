// EditorError: the one error type of editor operations (commands, gestures, undo and redo,
// property and token edits, component commands, page operations, file access). Each case carries
// what its message needs; `message()` is a lower-case sentence fragment without a final full
// stop, shown as a status line or returned to the agent as the reason a call failed.
//
//   std::expected<void, EditorError> r = std::unexpected(EditorError::NoElement{id});
//   status("Not saved: " + r.error().message());
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "doc/bl/parse.h"
#include "doc/model/id.h"

namespace pelm::editor::session {

// The error of a numeric field expression. The expression evaluator fills in its own text; the
// editor shows it unchanged.
struct ExprError {
  std::string text;

  std::string message() const { return text; }
  friend bool operator==(const ExprError&, const ExprError&) = default;
};

struct EditorError {
  struct Io {
    std::string path;
    std::string error;  // the system error's text
  };
  struct Parse {
    doc::bl::ParseError error;
    std::optional<std::string> path;
  };
  struct NoElement {
    doc::Id id;
  };
  struct NotContainer {
    doc::Id id;
  };
  struct IdInUse {
    doc::Id id;
  };
  struct NotFinite {
    std::string_view what;
    double value = 0;
  };
  struct TooDeep {
    uint64_t depth = 0;
    uint64_t maximum = 0;
  };
  struct WrongValueKind {
    std::string_view what;
  };
  struct TransactionOpen {};
  struct NoTransaction {};
  struct NoFilePath {};
  struct NotAvailable {
    std::string_view what;
  };
  struct PageNameTaken {
    std::string name;
  };
  struct UnknownToken {
    std::string name;
  };
  struct WrongTokenKind {
    std::string name;
    std::string_view kind;
  };
  struct TakesNoTokens {
    std::string_view what;
  };
  struct NothingSelected {};
  struct NotSiblings {};
  struct Expr {
    ExprError error;
  };
  struct Refused {
    std::string_view sentence;
  };
  struct SlotContent {
    uint64_t count = 0;
  };
  struct Design {
    std::string sentence;
  };
  struct Other {
    std::string sentence;
  };

  std::variant<Io, Parse, NoElement, NotContainer, IdInUse, NotFinite, TooDeep, WrongValueKind,
               TransactionOpen, NoTransaction, NoFilePath, NotAvailable, PageNameTaken,
               UnknownToken, WrongTokenKind, TakesNoTokens, NothingSelected, NotSiblings, Expr,
               Refused, SlotContent, Design, Other>
      v;

  template <class C>
  EditorError(C c) : v(std::move(c)) {}

  template <class C>
  bool is() const {
    return std::holds_alternative<C>(v);
  }

  // The display text.
  std::string message() const;
};

template <class T>
using EditorResult = std::expected<T, EditorError>;

}  // namespace pelm::editor::session
