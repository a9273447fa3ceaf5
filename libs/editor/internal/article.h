// The indefinite article before a word in the editor's messages ("a colour token", "an opacity
// token"), chosen by the word's first letter (not part of the library's interface).
//
//   internal::with_article("opacity")   // "an opacity"
//   internal::with_article("color")     // "a color"
#pragma once

#include <string>
#include <string_view>

namespace pelm::editor::internal {

// "an" before a vowel, "a" before anything else (an empty word too).
inline std::string with_article(std::string_view word) {
  const char c = word.empty() ? '\0' : static_cast<char>(word.front() | 0x20);
  const bool vowel = c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
  std::string out = vowel ? "an " : "a ";
  out += word;
  return out;
}

}  // namespace pelm::editor::internal
