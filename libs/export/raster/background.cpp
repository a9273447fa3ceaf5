/*
 * Turns a setting text into a background: trims it, tries the keywords in lower case, then checks
 * the hex form before parsing it.
 */
#include "export/raster/background.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace pelm::exporter {

std::optional<Background> Background::parse(std::string_view text) {
  // The cast matters because isspace is undefined for negative char values.
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  if (lower == "none" || lower == "clear" || lower == "transparent")
    return Background{Transparent{}};
  // Also turns away the empty text, for which front() below would be undefined.
  if (text.size() != 7 && text.size() != 9) return std::nullopt;
  if (text.front() != '#') return std::nullopt;
  if (!std::all_of(text.begin() + 1, text.end(),
                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  std::optional<doc::Color> c = doc::Color::parse_hex(text);
  if (!c) return std::nullopt;
  return Background{*c};
}

}  // namespace pelm::exporter
