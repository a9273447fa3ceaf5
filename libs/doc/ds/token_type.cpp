/*
 * Converts between token types and their written names through one array indexed by the enum's
 * number, so both directions agree. Aliases work on reading only: "number" reads as Opacity, which
 * is written back as "opacity".
 */
#include "doc/ds/token_type.h"

#include <array>

namespace pelm::doc::ds {
namespace {

// The order must follow the enumerators: "fontSize" sits at index 6 because TokenType::FontSize is
// 6.
constexpr std::array<std::string_view, 14> NAMES{
    "color",         "string",      "boolean",    "opacity",    "spacing",
    "radius",        "fontSize",    "fontFamily", "fontWeight", "lineHeight",
    "letterSpacing", "strokeWidth", "typography", "shadow"};

}  // namespace

std::optional<TokenType> token_type_from_name(std::string_view name) {
  for (size_t i = 0; i < NAMES.size(); ++i)
    if (NAMES[i] == name) return static_cast<TokenType>(i);
  if (name == "bool") return TokenType::Boolean;
  if (name == "number") return TokenType::Opacity;
  return std::nullopt;
}

std::string_view token_type_name(TokenType type) {
  auto i = static_cast<size_t>(type);
  // A number of 14 or more cast to the enum gives an empty view instead of a read past the array.
  return i < NAMES.size() ? NAMES[i] : std::string_view{};
}

bool is_numeric(TokenType type) {
  switch (type) {
    case TokenType::Opacity:
    case TokenType::Spacing:
    case TokenType::Radius:
    case TokenType::FontSize:
    case TokenType::FontWeight:
    case TokenType::LineHeight:
    case TokenType::LetterSpacing:
    case TokenType::StrokeWidth:
      return true;
    default:
      return false;
  }
}

}  // namespace pelm::doc::ds
