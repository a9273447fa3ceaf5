// Small helpers shared by the files of the source editor (source_index.cpp, patch.cpp and the
// edit_*.cpp files); not part of the library's API.
//
//   return internal::fail(internal::quoted(name) + " exists already");  // "`x` exists already"
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "doc/ds/source_index.h"

namespace pelm::doc::ds::internal {

// A refused edit with its message.
inline std::unexpected<EditError> fail(std::string message) {
  return std::unexpected(EditError{std::move(message)});
}

// A name as messages show it: in backticks.
inline std::string quoted(std::string_view name) {
  return "`" + std::string(name) + "`";
}

// The entry has exactly one key, and it is `key`.
inline bool only_key(const Field& f, std::string_view key) {
  return f.keys.size() == 1 && f.keys[0].text == key;
}

// Whether the lexer would read the character as part of a word, number or path next to another
// such character: text put beside it must be kept apart by a space.
inline bool continues_token(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '$' || c == '.' || c == '%';
}

// A space or a tab.
inline bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace pelm::doc::ds::internal
