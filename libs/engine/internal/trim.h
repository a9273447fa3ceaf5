// White space trimmed from both ends of a parameter or argument text (ASCII blanks, as the
// Blueprint number reader trims them).
#pragma once

#include <string_view>

namespace pelm::engine::internal {

inline std::string_view trim(std::string_view s) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace pelm::engine::internal
