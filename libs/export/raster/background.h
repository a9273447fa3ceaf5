// The background an export is put on, parsed from a setting text.
//
//   Background::parse(" Transparent ");   // Transparent
//   Background::parse("#FF000080");       // half-transparent red
//   Background::parse("#FFF");            // none
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "doc/model/color.h"

namespace pelm::exporter {

struct Background {
  struct Transparent {
    friend bool operator==(Transparent, Transparent) = default;
  };
  std::variant<Transparent, doc::Color> v;

  // "none", "clear", "transparent" (any case) or "#RRGGBB" / "#RRGGBBAA", trimmed; else none.
  static std::optional<Background> parse(std::string_view text);
  friend bool operator==(const Background&, const Background&) = default;
};

}  // namespace pelm::exporter
