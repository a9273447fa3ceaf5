// Token types: what kind of value a design token holds. The numbers are stored and compared; the
// names are what "$type" keys write.
//
//   token_type_from_name("fontSize");           // TokenType::FontSize
//   token_type_from_name("number");             // TokenType::Opacity (an alias)
//   token_type_name(TokenType::LetterSpacing);  // "letterSpacing"
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelm::doc::ds {

enum class TokenType : uint8_t {
  Color = 0,
  String = 1,
  Boolean = 2,
  Opacity = 3,  // also the type of plain numbers
  Spacing = 4,
  Radius = 5,
  FontSize = 6,
  FontFamily = 7,
  FontWeight = 8,
  LineHeight = 9,
  LetterSpacing = 10,
  StrokeWidth = 11,
  Typography = 12,
  Shadow = 13,
};

// Exact, case-sensitive match against the type names and the aliases "bool" (Boolean) and
// "number" (Opacity).
std::optional<TokenType> token_type_from_name(std::string_view name);

// The name a "$type" key writes for the type.
std::string_view token_type_name(TokenType type);

// Whether tokens of the type hold a number (opacity, spacing, radius, font size and weight, line
// height, letter spacing, stroke width).
bool is_numeric(TokenType type);

}  // namespace pelm::doc::ds
