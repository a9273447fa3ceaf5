// Name helpers shared by the editor's areas (not part of the library's interface): the last
// component and extension of a "/"-separated path, and ASCII case-insensitive equality.
//
//   internal::last_component("a/b/Home.vyx/")   // "Home.vyx"
//   internal::extension_of("Archive.2024.bl")   // "bl"
//   internal::ascii_iequal("PNG", "png")        // true
#pragma once

#include <optional>
#include <string_view>

namespace pelm::editor::internal {

// Equal when ASCII letters are compared without case.
inline bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The last component of a "/"-separated path (trailing "/" ignored); empty for "." and "..".
inline std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return {};
  return name;
}

// The text after the last "." of the last component, unless that "." is the name's first byte;
// nothing when there is none.
inline std::optional<std::string_view> extension_of(std::string_view path) {
  const std::string_view name = last_component(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace pelm::editor::internal
