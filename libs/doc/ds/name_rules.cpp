/*
 * Classifies names by plain ASCII tests that do not depend on the locale. The checks build on each
 * other, from segment to path to token name, so a change to the segment rule reaches all three.
 */
#include "doc/ds/name_rules.h"

#include <array>

namespace pelm::doc::ds {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool is_segment(std::string_view text) {
  if (text.empty() || text.front() == '-') return false;
  bool all_digits = true, letter = false;
  for (char c : text) {
    if (!is_digit(c) && !is_letter(c) && c != '_' && c != '-') return false;
    if (!is_digit(c)) all_digits = false;
    if (is_letter(c) || c == '_') letter = true;
  }
  // For "1-2" the hyphen clears `all_digits` and `letter` stays false, so it fails; "2xl" passes
  // through its letters and "500" as all digits.
  return !is_digit(text.front()) || all_digits || letter;
}

bool is_path(std::string_view text) {
  if (text.empty()) return false;
  size_t from = 0;
  for (;;) {
    size_t dot = text.find('.', from);
    // A leading, trailing or doubled dot produces an empty part, which `is_segment` rejects.
    if (!is_segment(text.substr(from, dot == std::string_view::npos ? dot : dot - from)))
      return false;
    if (dot == std::string_view::npos) return true;
    from = dot + 1;
  }
}

bool is_reserved_word(std::string_view text) {
  static constexpr std::array<std::string_view, 9> RESERVED = {
      "ds", "pin", "hide", "root", "file", "modes", "unset", "active", "inherits"};
  for (std::string_view r : RESERVED)
    if (text == r) return true;
  return false;
}

bool is_token_name(std::string_view text) {
  // `is_path` must run first: it rejects empty text, for which `front()` would be invalid.
  return is_path(text) && !is_digit(text.front()) && !is_reserved_word(text);
}

bool under(std::string_view name, std::string_view prefix) {
  return name.starts_with(prefix) && (name.size() == prefix.size() || name[prefix.size()] == '.');
}

}  // namespace pelm::doc::ds
