// Small helpers for token names, shared by the catalog, the inheritance and the checks.
//
//   drop_dollar("$color.brand")               // "color.brand"
//   in_family("font.size.lg", "font.size")    // true
//   in_family("font.sizes", "font.size")      // false
#pragma once

#include <string_view>

namespace pelm::doc::ds {

// The name without one leading "$".
inline std::string_view drop_dollar(std::string_view name) {
  if (!name.empty() && name.front() == '$') name.remove_prefix(1);
  return name;
}

// Whether the name is the family itself or starts with the family followed by ".".
inline bool in_family(std::string_view name, std::string_view family) {
  return name.starts_with(family) && (name.size() == family.size() || name[family.size()] == '.');
}

}  // namespace pelm::doc::ds
