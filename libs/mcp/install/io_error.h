// The error of the MCP library's file and socket work: the system's error kind, and for the
// errors this library makes itself, a sentence. `text()` is what a person is shown.
//
//   IoError e = IoError::made(std::errc::permission_denied, "/x belongs to another user");
//   e.text();   // "/x belongs to another user"
#pragma once

#include <string>
#include <system_error>

namespace pelm::mcp {

struct IoError {
  std::error_code code;
  std::string message;  // empty for the system's own errors

  static IoError system(int err) { return IoError{std::error_code(err, std::generic_category()), {}}; }
  static IoError made(std::errc kind, std::string message) {
    return IoError{std::make_error_code(kind), std::move(message)};
  }
  // The sentence, or the system's text for its kind.
  std::string text() const { return message.empty() ? code.message() : message; }
  bool is(std::errc kind) const { return code == std::make_error_condition(kind); }
  bool operator==(const IoError&) const = default;
};

}  // namespace pelm::mcp
