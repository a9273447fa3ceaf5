// Small text helpers shared by the areas of llm (not part of its interface).
#pragma once

#include <string>
#include <string_view>

namespace pelm::llm::internal {

constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

constexpr std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Appends `text` as a debug string literal: in double quotes, with quotes, backslashes and
// control characters escaped ("\"", "\\", "\n", "\r", "\t", "\0", "\u{1b}").
void append_debug_quoted(std::string& out, std::string_view text);

// Appends the debug text of a duration given in nanoseconds: "1.5s", "250ms", "3µs", "0ns".
void append_debug_duration(std::string& out, long long nanos);

// Replaces each invalid UTF-8 sequence with U+FFFD (one per maximal invalid subpart).
std::string valid_utf8(std::string_view bytes);
// True when `bytes` is valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The first CR or LF in [p, end), or `end`.
const char* find_line_end(const char* p, const char* end);

}  // namespace pelm::llm::internal
