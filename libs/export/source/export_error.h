// The error of every export: what went wrong, with the sentence shown to the user.
//
//   ExportError e = ExportError::Invalid{"a width or a height is needed"};
//   std::string text = message(e);   // "invalid export: a width or a height is needed"
#pragma once

#include <string>
#include <variant>

#include "doc/model/id.h"

namespace pelm::exporter {

struct ExportError {
  struct Invalid {
    std::string text;
  };
  struct NoElement {
    doc::Id id;
  };
  struct Render {
    std::string text;
  };
  struct Encode {
    std::string text;
  };
  struct Other {
    std::string text;
  };
  std::variant<Invalid, NoElement, Render, Encode, Other> v;

  template <class C>
  ExportError(C c) : v(std::move(c)) {}
  template <class C>
  const C* get_if() const {
    return std::get_if<C>(&v);
  }
};

// "invalid export: {}", "no element {}" (16 hex digits), "render failed: {}",
// "encode failed: {}", or the text itself.
std::string message(const ExportError& error);

}  // namespace pelm::exporter
