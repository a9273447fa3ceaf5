// Colour models of the colour picker: hue/saturation/brightness and hue/saturation/lightness
// channels over the document's 8-bit RGBA colour, the six hex digits the panel shows, and the
// hex parser for what users type. `Hsb::of_near` keeps the hue (and, for black, the saturation)
// the user chose when the colour itself no longer carries them.
//
//   Hsb h = Hsb::of(doc::Color{255, 0, 0});   // {0, 1, 1, 1}
//   h.to_color();                             // #FF0000
//   hex6(c);                                  // "FF0000"
//   parse_hex(" #abc ");                      // #AABBCC
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "doc/model/color.h"

namespace pelm::editor::props {

struct Hsb {
  double h = 0;  // degrees, 0 ≤ h < 360
  double s = 0;
  double b = 0;
  double a = 1;

  static Hsb of(doc::Color c);
  // `of`, but a grey keeps near's hue and black near's saturation when the colour is exactly the
  // one near gives.
  static Hsb of_near(doc::Color c, const Hsb& near);
  doc::Color to_color() const;
};

struct Hsl {
  double h = 0;
  double s = 0;
  double l = 0;
  double a = 1;

  static Hsl of(doc::Color c);
  doc::Color to_color() const;
};

// Six upper-case hex digits "RRGGBB", without "#" and alpha.
std::string hex6(doc::Color c);

struct HexError {
  enum class Kind : uint8_t { Empty, BadDigit, BadLength };
  Kind kind = Kind::Empty;
  std::string digit;   // BadDigit: the whole offending character (one UTF-8 sequence)
  size_t length = 0;   // BadLength: the number of digits
  friend bool operator==(const HexError&, const HexError&) = default;
};

// "#", blanks around; 1 or 2 digits give a grey, 3, 4, 6 or 8 digits RGB(A).
std::expected<doc::Color, HexError> parse_hex(std::string_view text);

}  // namespace pelm::editor::props
