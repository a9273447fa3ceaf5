// Text helpers shared by the project files (not part of the library's interface).
//
//   internal::valid_utf8("caf\xc3\xa9")          // true
//   internal::lossy_utf8("a\xff")                // "a\uFFFD"
//   internal::trim_white_space("\u00a0 Home \n") // "Home"
//   std::string out; internal::append_json_string(out, "a\"b");   // "\"a\\\"b\""
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editor/internal/path_name.h"

namespace pelm::editor::project::internal {

// The character at byte `i` (below s.size()) and its length; an ill-formed byte reads as U+FFFD
// of length one.
struct Decoded {
  char32_t c;
  size_t len;
};
Decoded decode_utf8(std::string_view s, size_t i);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view s);

// The text with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed part).
std::string lossy_utf8(std::string_view s);

// The text without leading and trailing Unicode White_Space characters.
std::string_view trim_white_space(std::string_view s);

// Appends `s` as a compact JSON string literal: quotation mark, backslash and control characters
// below U+0020 escaped, everything else written as it is; ill-formed UTF-8 is written as U+FFFD
// so the result is always valid JSON.
void append_json_string(std::string& out, std::string_view s);

// Exactly 16 hexadecimal digits (either case), read in base 16.
std::optional<uint64_t> parse_hex16(std::string_view s);

// Whether every byte is an ASCII hexadecimal digit (true for the empty text).
bool all_hex(std::string_view s);

// The 16 lower-case hexadecimal digits of `v`, zero-padded.
std::string hex16(uint64_t v);

// Shared with the other areas of the library.
using editor::internal::ascii_iequal;
using editor::internal::extension_of;
using editor::internal::last_component;

}  // namespace pelm::editor::project::internal
