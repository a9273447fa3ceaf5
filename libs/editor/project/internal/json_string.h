// Reading one JSON string literal with the JSON reader's own error descriptions (not part of the
// library's interface).
//
//   internal::read_json_string("\"Home\"")   // "Home"
//   internal::read_json_string("\"a\" x")    // error: the reader's description
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pelm::editor::project::internal {

// The decoded value of `text` when it is one JSON string literal followed by nothing but white
// space; otherwise the reader's description of the failure (or "expected a string, found ...").
std::expected<std::string, std::string> read_json_string(std::string_view text);

// The reader's message without its "[json.exception...] " prefix.
std::string json_reason(const char* what);

}  // namespace pelm::editor::project::internal
