// Colour values: named colours, #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(), rgba(), hsl(), hsla(),
// `transparent` and `currentColor`.
//
//   parse_color("rgba(255, 0, 0, 50%)")  -> {{255, 0, 0}, 0.5}
//   parse_color("currentColor")           -> {.current = true}
#pragma once

#include <optional>
#include <string_view>

#include "svg/tree/tree.h"

namespace pelm::svg::internal {

struct ColorValue {
  Color color;
  float alpha = 1;
  // `currentColor`: the colour is the element's `color` property.
  bool current = false;
  friend bool operator==(const ColorValue&, const ColorValue&) = default;
};

// The whole text as one colour (white space around it allowed); none when it is not one.
std::optional<ColorValue> parse_color(std::string_view text);

}  // namespace pelm::svg::internal
