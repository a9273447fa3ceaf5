// Why a render failed, with the sentence shown to the user.
//
//   RenderError e = RenderError::BadScale{0.0};
//   std::string text = message(e);   // "scale must be a positive number, got 0"
#pragma once

#include <string>
#include <variant>

#include "doc/model/id.h"

namespace pelm::soft {

struct RenderError {
  struct NoElement {
    doc::Id id;
  };
  struct NoLayout {
    doc::Id id;
  };
  struct BadScale {
    double scale = 0;
  };
  struct Empty {
    doc::Id id;
    double width = 0;
    double height = 0;
  };
  struct TooLarge {
    doc::Id id;
    double width = 0;
    double height = 0;
  };
  std::variant<NoElement, NoLayout, BadScale, Empty, TooLarge> v;

  template <class C>
  RenderError(C c) : v(std::move(c)) {}
  template <class C>
  const C* get_if() const {
    return std::get_if<C>(&v);
  }
};

// A number as the messages print it: the shortest text that reads back the same.
std::string format_number(double value);

std::string message(const RenderError& error);

}  // namespace pelm::soft
