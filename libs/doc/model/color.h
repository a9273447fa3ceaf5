// Color: an RGBA colour with 8 bits per channel, written "#RRGGBB", or "#RRGGBBAA" when alpha is
// not 255.
//
//   auto c = pelm::doc::Color::parse_hex("#2563EB");   // {37, 99, 235, 255}
//   c->to_hex();                                      // "#2563EB"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelm::doc {

struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 255;

  // "#" and upper-case hex pairs; the alpha pair only when alpha is not 255.
  std::string to_hex() const;
  // An optional single leading "#", then exactly 6 or 8 hex digits of either case.
  static std::optional<Color> parse_hex(std::string_view text);

  friend constexpr bool operator==(Color, Color) = default;
};

}  // namespace pelm::doc
